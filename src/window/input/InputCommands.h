// The typed commands as the user sees them: each command word with its
// syntax and one line of help (for /help and for completing command words),
// and the commands the window plans itself before anything reaches the
// connection's interpreter: the ones it answers alone (/help, /query, /list,
// /ignore, /unignore) and the ones it fills in from the tab (/topic, /mode,
// /op, /deop, /voice, /devoice, /notice with its echo).
#pragma once

#include "InputSending.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct TCommandHelp
{
    const char *Word;   // "/join"
    const char *Syntax; // "<channel> [key]"
    const char *Help;   // what it does
};

// Every command, in the order /help shows them.
const std::vector<TCommandHelp> &CommandHelpList();

// The lines /help shows: "/join <channel> [key]: ..." one each.
QStringList CommandHelpLines();

// Every command word with its slash, aliases included, in lower case.
const QStringList &CommandWords();

// MODE lines that give (sign '+') or take ('-') a status letter to each
// nick, at most perLine nicks in one line (at least one).
QList<QByteArray> StatusModeLines(const QByteArray &channel, char sign, char letter, const QStringList &nicks,
                                  int perLine);

// Plans a command the window handles or fills in; false when the command is
// not one of them (the caller then plans it for the interpreter). word is the
// command word with its slash as typed, rest what follows its first blank.
bool PlanWindowCommand(const QString &word, const QString &rest, const TSendContext &context,
                       std::vector<TSendAction> &actions);

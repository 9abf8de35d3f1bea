// What happens to typed input when the user presses Enter, as a plan of
// actions that the input line then performs against its tab: the lines that
// begin with "/" go to the connection's command interpreter (last line
// first, with the tab's name put in where a command needs it), the other
// lines are sent to the tab's target and echoed.
//
// Nothing here touches a widget or a connection, so every rule can be
// checked on its own.
#pragma once

#include "ChatFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The kind of tab the input belongs to.
enum class TInputTabKind { Server, Channel, Query, DCCChat, Other };

// What the plan needs to know about the tab and its connection.
struct TSendContext
{
    TInputTabKind Kind = TInputTabKind::Other;
    // The tab's caption: the channel, the other user's nick, the server.
    QString Name;
    // The tab's name as the server knows it (a channel name exactly as
    // joined); empty means Name in UTF-8.
    QByteArray NameBytes;
    // The own nickname on the tab's connection.
    QString OwnNick;
    // The tab may send plain text (its connection is registered).
    bool Connected = false;
    // A DCC chat tab's own connection to the peer is open.
    bool ChatConnected = false;
    // How many nick parameters one MODE line may carry (the server's MODES).
    int ModesPerLine = 3;

    QByteArray TargetBytes() const { return NameBytes.isEmpty() ? Name.toUtf8() : NameBytes; }
};

enum class TSendActionKind {
    ClearView,      // empty the tab's view
    ExecuteCommand, // Data: a command line for the connection's interpreter
    Say,            // Target, Data: a message to a channel or user
    SendRaw,        // Data: a line sent to the server as it stands
    ChatSend,       // Data: a line sent over the tab's DCC chat connection
    Echo,           // EchoKind, EchoText, EchoNick: a line shown in the tab
    OpenQuery,      // Target: the nick whose query tab opens and comes to the front; Data: text sent there
    OpenChannelList, // the channel list browser on the tab's connection
    Ignore,         // Data: a mask added to the ignore list; empty: the list is shown
    Unignore,       // Data: a mask taken off the ignore list
};

struct TSendAction
{
    TSendActionKind Kind = TSendActionKind::Echo;
    QByteArray Target;
    QByteArray Data;
    TLineKind EchoKind = lkMessage;
    QString EchoText;
    QString EchoNick;
};

struct TSendPlan
{
    std::vector<TSendAction> Actions;
    // Messages that go to the tab's target (after long lines are split).
    int MessageCount = 0;
    // The input is emptied afterwards (the tab may send); otherwise it keeps
    // its text.
    bool ClearInput = false;
};

// More messages than this at once are sent only after the user agreed.
constexpr int MaxLinesWithoutQuestion = 5;
// "Send N lines to <target>?"
QString SendLinesQuestion(int count, const QString &target);

// The commands that take the tab's name as their first argument when the
// user left it out ("/kick", "/k", "/kickban", "/kb", "/ban", "/b", "/me",
// "/part"), letter case ignored.
bool IsNameTakingCommand(QStringView word);

// The plan for the given lines (IRC text with control codes, one per
// displayed row of the input).
TSendPlan PlanSending(const QStringList &lines, const TSendContext &context);

// ---------------------------------------------------------------------------
// Long messages

// Room left for the server's prefix (":nick!user@host ") when it relays a
// message: the own nick, a user name of up to 10 and a host of up to 63
// bytes, and never less than 100 bytes.
int PrefixAllowance(int nickBytes);

// The most bytes of text one message can carry when the line sent is
// head + text + tail (head such as "PRIVMSG #c :"), so that the line the
// server relays, with its prefix and CR LF, stays within 512 bytes.
int MessageTextBudget(int headBytes, int tailBytes, int nickBytes);

// Splits IRC text into pieces of at most maxBytes bytes of UTF-8 each. A
// piece ends at the last blank that fits (the blank itself is dropped), else
// at the last whole character; a character, a surrogate pair or a colour
// code with its digits is never cut. Each later piece begins with the codes
// that bring back the bold, underline, italic, reverse and colour state in
// effect where it starts. Text that fits is returned as it is.
QStringList SplitMessage(const QString &text, int maxBytes);

// Appends a colour code (0x03, the text colour index, and the background
// index when given) and, when the next character would be read as part of
// the code (a digit or a comma), two bold codes that close it without effect.
void AppendColorCode(QString &out, int foreIndex, int backIndex, QChar next);

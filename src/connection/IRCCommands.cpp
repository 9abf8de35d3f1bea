// The command-line interpreter: one typed slash command becomes one request.
//
// Words are cut one blank at a time: the word is the text up to the first
// blank and the rest is what follows that blank, so two blanks in a row give
// an empty word, and "the rest" keeps its blanks.
#include "IRCThreadUnit.h"

namespace {

struct TCutter {
    QByteArray Rest;
    QByteArray Next()
    {
        const qsizetype blank = Rest.indexOf(' ');
        QByteArray word;
        if (blank < 0) {
            word = Rest;
            Rest.clear();
        } else {
            word = Rest.left(blank);
            Rest = Rest.mid(blank + 1);
        }
        return word;
    }
};

// "+ooo a b c": one MODE line giving or taking a status letter to each nick.
QByteArray StatusModeLine(const QByteArray &channel, char sign, char letter, const QByteArray &nicks)
{
    QList<QByteArray> names;
    for (const QByteArray &nick : nicks.split(' '))
        if (!nick.isEmpty())
            names << nick;
    if (channel.isEmpty() || names.isEmpty())
        return {};
    QByteArray line = "MODE " + channel + ' ' + sign + QByteArray(names.size(), letter);
    for (const QByteArray &nick : names)
        line += ' ' + nick;
    return line;
}

int PortOf(const QByteArray &word)
{
    bool ok = false;
    const int port = word.toInt(&ok, 10);
    return ok ? port : 6667;
}

} // namespace

bool ParseCommandLine(const QByteArray &input, TIRCAction &a)
{
    if (input.isEmpty())
        return false;
    TCutter cut{input.startsWith('/') ? input.mid(1) : input};
    const QByteArray typed = cut.Next();
    const QByteArray word = typed.toLower();
    a = TIRCAction();

    if (word == "connect") {
        a.ActionType = atConnect;
        a.Host = cut.Next();
        a.Port = PortOf(cut.Next());
    } else if (word == "quit" || word == "bye") {
        a.ActionType = atQuit;
        a.Text = cut.Rest;
    } else if (word == "join" || word == "j") {
        a.ActionType = atJoin;
        a.Channel = cut.Next();
        if (!IsChannel(a.Channel))
            a.Channel.prepend('#');
        a.Text = cut.Rest;
    } else if (word == "part") {
        a.ActionType = atPart;
        a.Channel = cut.Next();
        a.Text = cut.Rest;
    } else if (word == "msg") {
        a.ActionType = atPrivateMessage;
        a.Target = cut.Next();
        a.Text = cut.Rest;
    } else if (word == "kick" || word == "k") {
        a.ActionType = atKick;
        a.Urgent = true;
        a.Channel = cut.Next();
        a.Target = cut.Next();
        a.Text = cut.Rest;
    } else if (word == "nick" || word == "n") {
        a.ActionType = atNickname;
        a.Target = cut.Next();
    } else if (word == "ban" || word == "b" || word == "kickban" || word == "kb") {
        a.ActionType = (word == "ban" || word == "b") ? atBan : atKickBan;
        a.Urgent = true;
        a.Channel = cut.Next();
        a.Target = cut.Next();
        a.Modes = "+b";
        a.Text = cut.Rest;
    } else if (typed == "me") {
        // Only "me" as typed in lower case is an action; "ME" or "Me" is a
        // CTCP query whose command is the first word of the rest.
        a.ActionType = atCTCPQuery;
        a.Target = cut.Next();
        a.Text = "ACTION " + cut.Rest;
    } else if (word == "ctcp" || word == "me") {
        a.ActionType = atCTCPQuery;
        a.Target = cut.Next();
        a.Text = cut.Rest;
    } else if (word == "invite" || word == "i") {
        a.ActionType = atInvite;
        a.Target = cut.Next();
        a.Channel = cut.Rest;
    } else if (word == "away") {
        a.ActionType = atAway;
        a.Text = cut.Rest;
    } else if (word == "who") {
        a.ActionType = atWho;
        a.Target = cut.Rest;
    } else if (word == "whois" || word == "w") {
        a.ActionType = atWhois;
        a.Target = cut.Rest;
    } else if (word == "whowas") {
        a.ActionType = atWhowas;
        a.Target = cut.Rest;
    } else if (word == "dns") {
        a.ActionType = atLookup;
        a.Target = cut.Next();
    } else if (word == "quote" || word == "raw") {
        a.ActionType = atRaw;
        a.Text = cut.Rest;
    } else if (word == "notice") {
        a.ActionType = atNotice;
        a.Target = cut.Next();
        a.Text = cut.Rest;
        if (a.Target.isEmpty())
            return false;
    } else if (word == "topic") {
        // Without a text the topic is asked for, never cleared.
        a.ActionType = atTopic;
        a.Channel = cut.Next();
        a.Text = cut.Rest;
        if (a.Channel.isEmpty())
            return false;
    } else if (word == "mode") {
        a.ActionType = atRaw;
        a.Text = "MODE " + cut.Rest;
    } else if (word == "op" || word == "deop" || word == "voice" || word == "devoice") {
        a.ActionType = atRaw;
        const QByteArray channel = cut.Next();
        a.Text = StatusModeLine(channel, word.startsWith("de") ? '-' : '+', word.endsWith("op") ? 'o' : 'v',
                                cut.Rest);
    } else if (word == "query") {
        // The tab is the window's; here only its text goes out.
        a.ActionType = atPrivateMessage;
        a.Target = cut.Next();
        a.Text = cut.Rest;
        if (a.Target.isEmpty() || a.Text.isEmpty())
            return false;
    } else if (word == "list") {
        a.ActionType = atList;
        a.Channel = cut.Rest;
    } else if (word == "help" || word == "ignore" || word == "unignore" || word == "clear" || typed.isEmpty()) {
        // The window's own commands: never sent to the server.
        return false;
    } else {
        // A command of the server's: the line as typed, without its slash.
        a.ActionType = atRaw;
        a.Text = input.startsWith('/') ? input.mid(1) : input;
    }
    if (a.ActionType == atRaw && a.Text.trimmed().isEmpty())
        return false;
    return true;
}

/*
 * Holds the table of typed commands and plans the commands the window answers or fills in itself.
 * CommandHelpList is the one table behind the rest: CommandHelpLines formats it for /help,
 * CommandWords adds the short aliases for Tab completion, and Usage looks a word up in it for
 * error echoes. PlanWindowCommand compares the lowered command word with a fixed set of words and
 * appends TSendAction values to the caller's vector. For any other word it returns false, and the
 * caller plans the line for the interpreter. The op and voice commands split their nicks into MODE
 * lines through StatusModeLines, sized by the context's ModesPerLine.
 */
#include "InputCommands.h"

#include "IdIRC.h"

namespace {

// The first word of text and what follows its first blank.
void Cut(const QString &text, QString &first, QString &rest)
{
    // Only the first blank splits, so "a  b" gives first "a" and rest " b", and rest keeps any
    // further blanks as typed. With no blank, the whole text is the first word and rest is a null
    // string.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    first = blank < 0 ? text : text.left(blank);
    rest = blank < 0 ? QString() : text.mid(blank + 1);
}

// Data and Target default to empty for kinds such as OpenChannelList that carry no payload.
TSendAction Make(TSendActionKind kind, const QByteArray &data = {}, const QByteArray &target = {})
{
    TSendAction action;
    action.Kind = kind;
    action.Data = data;
    action.Target = target;
    return action;
}

// An Echo action shows text in the tab under the given line kind; Data, Target and EchoNick stay
// default.
TSendAction EchoLine(TLineKind kind, const QString &text)
{
    TSendAction action;
    action.Kind = TSendActionKind::Echo;
    action.EchoKind = kind;
    action.EchoText = text;
    return action;
}

// The whole line, slash included, goes as UTF-8 to the connection's ExecuteCommand.
TSendAction Command(const QString &line)
{
    return Make(TSendActionKind::ExecuteCommand, line.toUtf8());
}

// "Usage: /op <nick> [nick...]" for a command typed without what it needs.
void Usage(const char *word, std::vector<TSendAction> &actions)
{
    // A linear search of the help table by exact, case-sensitive comparison. A word that is not in
    // the table echoes nothing. trimmed() drops the trailing blank left by an empty syntax, so
    // "/list" would give "Usage: /list".
    for (const TCommandHelp &help : CommandHelpList())
        if (qstrcmp(help.Word, word) == 0) {
            actions.push_back(EchoLine(lkError, QStringLiteral("Usage: %1 %2")
                                                    .arg(QLatin1String(help.Word), QLatin1String(help.Syntax))
                                                    .trimmed()));
            return;
        }
}

bool IsChannelWord(const QString &word)
{
    // An empty word is never a channel, and IsChannel is not asked about it.
    return !word.isEmpty() && IsChannel(word.toUtf8());
}

QStringList Words(const QString &text)
{
    // SkipEmptyParts drops runs of blanks: "  a  b " gives ["a", "b"].
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

const std::vector<TCommandHelp> &CommandHelpList()
{
    // A function-local static, built on the first call and then shared by every caller. The
    // aliases (/j, /k, ...) appear here only in the help texts; CommandWords adds them as words of
    // their own.
    static const std::vector<TCommandHelp> list = {
        {"/join", "<channel> [key]", "joins a channel (also /j)"},
        {"/part", "[channel] [reason]", "leaves a channel"},
        {"/msg", "<nick|channel> <text>", "sends a message without opening a tab"},
        {"/query", "<nick> [text]", "opens a private conversation and sends the text"},
        {"/notice", "<nick|channel> <text>", "sends a notice"},
        {"/me", "<text>", "sends an action"},
        {"/ctcp", "<nick> <command> [parameters]", "sends a CTCP query"},
        {"/nick", "<nick>", "changes your nick (also /n)"},
        {"/topic", "[channel] [text]", "shows or sets the channel's topic"},
        {"/mode", "[channel|nick] [modes] [parameters]", "shows or changes modes"},
        {"/op", "[channel] <nick> [nick...]", "gives channel operator status"},
        {"/deop", "[channel] <nick> [nick...]", "takes channel operator status"},
        {"/voice", "[channel] <nick> [nick...]", "gives voice"},
        {"/devoice", "[channel] <nick> [nick...]", "takes voice"},
        {"/kick", "[channel] <nick> [reason]", "kicks a user out of the channel (also /k)"},
        {"/ban", "[channel] <mask>", "bans a mask (also /b)"},
        {"/kickban", "[channel] <nick> [reason]", "bans and kicks a user (also /kb)"},
        {"/invite", "<nick> <channel>", "invites a user to a channel (also /i)"},
        {"/away", "[message]", "marks you away; without a message, back"},
        {"/who", "<mask>", "lists users matching a mask"},
        {"/whois", "<nick>", "shows who a user is (also /w)"},
        {"/whowas", "<nick>", "shows who a user was"},
        {"/list", "", "opens the channel list"},
        {"/ignore", "[nick|nick!user@host]", "ignores a sender (* and ? as wildcards); alone, lists the masks"},
        {"/unignore", "<nick|nick!user@host>", "stops ignoring a mask"},
        {"/quote", "<line>", "sends a line to the server as it stands (also /raw)"},
        {"/dns", "<name|address>", "looks up a host name or address"},
        {"/connect", "<host> [port]", "connects this tab's connection to a server"},
        {"/quit", "[reason]", "ends the connection (also /bye)"},
        {"/clear", "", "empties this tab's view"},
        {"/help", "", "shows this list"},
    };
    return list;
}

QStringList CommandHelpLines()
{
    QStringList lines;
    lines << QStringLiteral("Commands (any other command goes to the server as typed):");
    for (const TCommandHelp &help : CommandHelpList()) {
        QString line = QLatin1String(help.Word);
        // An empty syntax, as for "/list", leaves out the blank, so the line reads "/list: opens
        // the channel list".
        if (*help.Syntax)
            line += QLatin1Char(' ') + QLatin1String(help.Syntax);
        line += QLatin1String(": ") + QLatin1String(help.Help);
        lines << line;
    }
    return lines;
}

const QStringList &CommandWords()
{
    // Built once by an immediately invoked lambda. The aliases appended here are the ones the help
    // texts name. Sorting puts the words in order, so completion cycles through them
    // alphabetically.
    static const QStringList words = [] {
        QStringList list;
        for (const TCommandHelp &help : CommandHelpList())
            list << QLatin1String(help.Word);
        list << QStringLiteral("/j") << QStringLiteral("/k") << QStringLiteral("/b") << QStringLiteral("/kb")
             << QStringLiteral("/n") << QStringLiteral("/i") << QStringLiteral("/w") << QStringLiteral("/bye")
             << QStringLiteral("/raw");
        list.sort();
        return list;
    }();
    return words;
}

QList<QByteArray> StatusModeLines(const QByteArray &channel, char sign, char letter, const QStringList &nicks,
                                  int perLine)
{
    QList<QByteArray> lines;
    // A perLine of zero or less still puts one nick on each line, so the loop always advances.
    const int step = std::max(1, perLine);
    for (qsizetype i = 0; i < nicks.size(); i += step) {
        const qsizetype count = std::min<qsizetype>(step, nicks.size() - i);
        // QByteArray(count, letter) repeats the letter once for each nick. For channel "#a", sign
        // '+', letter 'o', nicks [x, y, z] and perLine 2, the lines are "MODE #a +oo x y" and
        // "MODE #a +o z".
        QByteArray line = "MODE " + channel + ' ' + sign + QByteArray(count, letter);
        for (qsizetype j = i; j < i + count; ++j)
            line += ' ' + nicks[j].toUtf8();
        lines << line;
    }
    return lines;
}

bool PlanWindowCommand(const QString &typed, const QString &rest, const TSendContext &context,
                       std::vector<TSendAction> &actions)
{
    // Only the word is matched case-insensitively; rest is passed along as typed.
    const QString word = typed.toLower();
    const bool inChannel = context.Kind == TInputTabKind::Channel;
    // Empty outside a channel tab. The op and voice branch tests this to demand an explicit
    // channel there.
    const QString channelName = inChannel ? QString::fromUtf8(context.TargetBytes()) : QString();

    if (word == QLatin1String("/help")) {
        for (const QString &line : CommandHelpLines())
            actions.push_back(EchoLine(lkNotice, line));
        return true;
    }
    if (word == QLatin1String("/query")) {
        QString nick, text;
        Cut(rest, nick, text);
        // A channel name in the nick's place is refused, just as a missing nick is.
        if (nick.isEmpty() || IsChannelWord(nick)) {
            Usage("/query", actions);
            return true;
        }
        // Target carries the nick and Data the text, which may be empty; an empty text only opens
        // the tab.
        actions.push_back(Make(TSendActionKind::OpenQuery, text.toUtf8(), nick.toUtf8()));
        return true;
    }
    if (word == QLatin1String("/list")) {
        actions.push_back(Make(TSendActionKind::OpenChannelList));
        return true;
    }
    if (word == QLatin1String("/ignore")) {
        // Empty Data, from a bare "/ignore", means listing the masks; anything else is one mask to
        // add.
        actions.push_back(Make(TSendActionKind::Ignore, rest.trimmed().toUtf8()));
        return true;
    }
    if (word == QLatin1String("/unignore")) {
        if (rest.trimmed().isEmpty())
            Usage("/unignore", actions);
        else
            actions.push_back(Make(TSendActionKind::Unignore, rest.trimmed().toUtf8()));
        return true;
    }
    if (word == QLatin1String("/notice")) {
        QString target, text;
        Cut(rest, target, text);
        // Both a target and some text are required; a target alone gets the usage line.
        if (target.isEmpty() || text.isEmpty()) {
            Usage("/notice", actions);
            return true;
        }
        // The interpreter receives the line as typed, and the echo "-> -target- text" is added
        // after it here.
        actions.push_back(Command(QStringLiteral("/notice ") + rest));
        actions.push_back(EchoLine(lkNotice, QStringLiteral("-> -%1- %2").arg(target, text)));
        return true;
    }
    if (word == QLatin1String("/topic")) {
        QString first, after;
        Cut(rest, first, after);
        // A line that names a channel goes through unchanged; otherwise the current channel's name
        // is put in front of rest.
        if (IsChannelWord(first)) {
            actions.push_back(Command(QStringLiteral("/topic ") + rest));
        } else if (inChannel) {
            // "/topic" alone asks for the topic; "/topic text" sets it.
            actions.push_back(Command(rest.isEmpty() ? QStringLiteral("/topic ") + channelName
                                                     : QStringLiteral("/topic %1 %2").arg(channelName, rest)));
        } else {
            Usage("/topic", actions);
        }
        return true;
    }
    if (word == QLatin1String("/mode")) {
        // Modes without a target are the current channel's.
        const bool modesOnly = rest.isEmpty() || rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-'));
        // When no channel can be put in, a blank rest gets the usage line and anything else goes
        // on as typed, for example "/mode nick +i".
        if (modesOnly && inChannel)
            actions.push_back(Command(rest.isEmpty() ? QStringLiteral("/mode ") + channelName
                                                     : QStringLiteral("/mode %1 %2").arg(channelName, rest)));
        else if (rest.trimmed().isEmpty())
            Usage("/mode", actions);
        else
            actions.push_back(Command(QStringLiteral("/mode ") + rest));
        return true;
    }
    const bool op = word == QLatin1String("/op"), deop = word == QLatin1String("/deop");
    const bool voice = word == QLatin1String("/voice"), devoice = word == QLatin1String("/devoice");
    if (op || deop || voice || devoice) {
        QStringList nicks = Words(rest);
        QString channel = channelName;
        // A leading channel word overrides the tab's channel: "/op #b x" typed in #a gives channel
        // #b and nicks [x].
        if (!nicks.isEmpty() && IsChannelWord(nicks.first()))
            channel = nicks.takeFirst();
        // Outside a channel tab, no channel is known unless one is typed.
        if (channel.isEmpty() || nicks.isEmpty()) {
            Usage(op ? "/op" : deop ? "/deop" : voice ? "/voice" : "/devoice", actions);
            return true;
        }
        const char sign = (op || voice) ? '+' : '-';
        const char letter = (op || deop) ? 'o' : 'v';
        for (const QByteArray &line : StatusModeLines(channel.toUtf8(), sign, letter, nicks, context.ModesPerLine))
            actions.push_back(Make(TSendActionKind::ExecuteCommand, "/quote " + line));
        return true;
    }
    // Every other word, including /join and the aliases, is left to the caller.
    return false;
}

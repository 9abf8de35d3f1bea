// The sending rules on their own: which actions a set of typed lines makes in
// each kind of tab, and how a long message is cut.
#include "InputCommands.h"
#include "InputSending.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace {

// An action as one readable text, so a whole plan compares as a list.
std::string Describe(const TSendAction &action)
{
    switch (action.Kind) {
    case TSendActionKind::ClearView: return "clear";
    case TSendActionKind::ExecuteCommand: return "command " + action.Data.toStdString();
    case TSendActionKind::Say: return "say " + action.Target.toStdString() + " " + action.Data.toStdString();
    case TSendActionKind::SendRaw: return "raw " + action.Data.toStdString();
    case TSendActionKind::ChatSend: return "chat " + action.Data.toStdString();
    case TSendActionKind::OpenQuery: return "query " + action.Target.toStdString() + " " + action.Data.toStdString();
    case TSendActionKind::OpenChannelList: return "channel list";
    case TSendActionKind::Ignore: return "ignore " + action.Data.toStdString();
    case TSendActionKind::Unignore: return "unignore " + action.Data.toStdString();
    case TSendActionKind::Echo:
        return std::string(action.EchoKind == lkAction ? "action " : action.EchoKind == lkError ? "error " : "echo ")
             + (action.EchoNick.isEmpty() ? "" : "<" + action.EchoNick.toStdString() + "> ")
             + action.EchoText.toStdString();
    }
    return "?";
}

std::vector<std::string> Plan(const QStringList &lines, const TSendContext &context)
{
    std::vector<std::string> out;
    for (const TSendAction &action : PlanSending(lines, context).Actions)
        out.push_back(Describe(action));
    return out;
}

TSendContext Tab(TInputTabKind kind, const QString &name, bool connected = true)
{
    TSendContext context;
    context.Kind = kind;
    context.Name = name;
    context.OwnNick = QStringLiteral("me");
    context.Connected = connected;
    return context;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(WindowInputPlan, CommandsRunLastFirstBeforeThePlainLines)
{
    const TSendContext channel = Tab(TInputTabKind::Channel, QStringLiteral("#chan"));
    EXPECT_EQ(Plan({"one", "/whois bob", "two", "/away gone"}, channel),
              (Lines{"command /away gone", "command /whois bob", "say #chan one", "echo <me> one", "say #chan two",
                     "echo <me> two"}));
}

TEST(WindowInputPlan, TabNameGoesWhereTheCommandNeedsIt)
{
    struct Case
    {
        TInputTabKind Kind;
        const char *Name;
        const char *Line;
        Lines Expected;
    };
    const Case cases[] = {
        // The channel name alone, after the command word, or not at all when
        // the user named a channel.
        {TInputTabKind::Channel, "#chan", "/part", {"command /part #chan"}},
        {TInputTabKind::Channel, "#chan", "/PART bye all", {"command /PART #chan bye all"}},
        {TInputTabKind::Channel, "#chan", "/part #other bye", {"command /part #other bye"}},
        {TInputTabKind::Channel, "#chan", "/kick bob flooding", {"command /kick #chan bob flooding"}},
        {TInputTabKind::Channel, "#chan", "/kb bob", {"command /kb #chan bob"}},
        {TInputTabKind::Channel, "#chan", "/b *!*@host", {"command /b #chan *!*@host"}},
        {TInputTabKind::Channel, "#chan", "/ban &local x", {"command /ban &local x"}},
        // In a query the other user's nick.
        {TInputTabKind::Query, "bob", "/part", {"command /part bob"}},
        // Other commands, and other tabs, take nothing.
        {TInputTabKind::Channel, "#chan", "/whois bob", {"command /whois bob"}},
        {TInputTabKind::Channel, "#chan", "/kickme now", {"command /kickme now"}},
        {TInputTabKind::Server, "irc.example.org", "/part", {"command /part"}},
        {TInputTabKind::Server, "irc.example.org", "/join #a", {"command /join #a"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Plan({QString::fromUtf8(c.Line)}, Tab(c.Kind, QString::fromUtf8(c.Name))), c.Expected) << c.Line;
}

TEST(WindowInputPlan, ClearInAnyLetterCaseClearsTheViewAndSendsNothing)
{
    const TSendContext channel = Tab(TInputTabKind::Channel, QStringLiteral("#chan"));
    EXPECT_EQ(Plan({"/CLEAR"}, channel), (Lines{"clear"}));
    EXPECT_EQ(Plan({"/Clear"}, Tab(TInputTabKind::Server, "srv")), (Lines{"clear"}));
    // Only the command alone: "/clearall" is an ordinary command line.
    EXPECT_EQ(Plan({"/clearall"}, channel), (Lines{"command /clearall"}));
}

TEST(WindowInputPlan, MeIsEchoedAsAnActionInChannelAndQuery)
{
    EXPECT_EQ(Plan({"/me waves at  all"}, Tab(TInputTabKind::Channel, "#chan")),
              (Lines{"action * me waves at  all", "command /me #chan waves at  all"}));
    EXPECT_EQ(Plan({"/me smiles"}, Tab(TInputTabKind::Query, "bob")),
              (Lines{"action * me smiles", "command /me bob smiles"}));
    // Echoed also while not connected: the command goes to the interpreter anyway.
    EXPECT_EQ(Plan({"/me waits"}, Tab(TInputTabKind::Channel, "#chan", false)),
              (Lines{"action * me waits", "command /me #chan waits"}));
    // A target of the user's own is kept; the echo shows the text.
    EXPECT_EQ(Plan({"/me #other hops"}, Tab(TInputTabKind::Channel, "#chan")),
              (Lines{"action * me hops", "command /me #other hops"}));
    // "/ME" is a CTCP query for the interpreter: no echo, but the name.
    EXPECT_EQ(Plan({"/ME waves"}, Tab(TInputTabKind::Channel, "#chan")), (Lines{"command /ME #chan waves"}));
    // "/meet" is no "/me".
    EXPECT_EQ(Plan({"/meet x"}, Tab(TInputTabKind::Channel, "#chan")), (Lines{"command /meet x"}));
}

TEST(WindowInputPlan, WhatEachTabDoesWithPlainLines)
{
    EXPECT_EQ(Plan({"PRIVMSG x :hi", "VERSION"}, Tab(TInputTabKind::Server, "srv")),
              (Lines{"raw PRIVMSG x :hi", "raw VERSION"}));
    EXPECT_EQ(Plan({"hello"}, Tab(TInputTabKind::Query, "bob")), (Lines{"say bob hello", "echo <me> hello"}));

    TSendContext chat = Tab(TInputTabKind::DCCChat, "bob");
    chat.ChatConnected = true;
    EXPECT_EQ(Plan({"hi", "/me nods"}, chat),
              (Lines{"action * me nods", "chat \x01" "ACTION nods\x01", "chat hi", "echo <me> hi"}));
    chat.ChatConnected = false;
    EXPECT_EQ(Plan({"hi", "/me nods"}, chat), Lines{});

    // Nothing plain leaves a tab that is not connected, and the input keeps
    // its text; commands still go to the interpreter.
    const TSendPlan down = PlanSending({"hello", "/nick other"}, Tab(TInputTabKind::Channel, "#chan", false));
    ASSERT_EQ(down.Actions.size(), 1u);
    EXPECT_EQ(Describe(down.Actions[0]), "command /nick other");
    EXPECT_FALSE(down.ClearInput);
    EXPECT_EQ(down.MessageCount, 0);
    EXPECT_TRUE(PlanSending({"hello"}, Tab(TInputTabKind::Channel, "#chan")).ClearInput);
}

TEST(WindowInputPlan, TextIsSentAsUtf8AndTheChannelByItsOwnBytes)
{
    TSendContext channel = Tab(TInputTabKind::Channel, QString::fromLatin1("#caf\xe9"));
    channel.NameBytes = QByteArray("#caf\xe9"); // joined under its Latin-1 name
    const TSendPlan plan = PlanSending({QString::fromUtf8("h\xc3\xa9 \xe2\x82\xac"), "/part"}, channel);
    ASSERT_EQ(plan.Actions.size(), 3u);
    EXPECT_EQ(plan.Actions[0].Data, QByteArray("/part #caf\xe9"));
    EXPECT_EQ(plan.Actions[1].Target, QByteArray("#caf\xe9"));
    EXPECT_EQ(plan.Actions[1].Data, QByteArray("h\xc3\xa9 \xe2\x82\xac"));
}

TEST(WindowInputPlan, CountsMessagesForTheQuestion)
{
    QStringList lines;
    for (int i = 0; i < 7; ++i)
        lines << QStringLiteral("line %1").arg(i);
    lines << QStringLiteral("/whois x");
    EXPECT_EQ(PlanSending(lines, Tab(TInputTabKind::Channel, "#chan")).MessageCount, 7);
    // A line too long for one message counts as its pieces.
    EXPECT_EQ(PlanSending({QString(1000, QLatin1Char('x'))}, Tab(TInputTabKind::Channel, "#chan")).MessageCount, 3);
    EXPECT_EQ(SendLinesQuestion(7, "#chan"), QStringLiteral("Send 7 lines to #chan?"));
}

// ---------------------------------------------------------------------------
// Long messages

namespace {

// Every piece fits, holds something and is made of whole characters.
void ExpectSplitSound(const QStringList &pieces, int maxBytes, const char *name)
{
    ASSERT_FALSE(pieces.isEmpty()) << name;
    for (const QString &piece : pieces) {
        EXPECT_LE(piece.toUtf8().size(), maxBytes) << name;
        EXPECT_FALSE(piece.isEmpty()) << name;
        // No lone surrogate: every piece is whole characters.
        EXPECT_EQ(QString::fromUtf8(piece.toUtf8()), piece) << name;
    }
}

} // namespace

TEST(WindowInputSplit, PiecesFitEndAtBlanksAndNeverCutACharacter)
{
    const QString euro = QString::fromUtf8("\xe2\x82\xac");        // 3 bytes
    const QString face = QString::fromUtf8("\xf0\x9f\x98\x80");    // 4 bytes, a surrogate pair
    struct Case
    {
        const char *Name;
        QString Text;
        int Max;
        QStringList Expected;
    };
    const Case cases[] = {
        {"fits", QStringLiteral("short text"), 20, {QStringLiteral("short text")}},
        {"exactly full", QString(20, QLatin1Char('a')), 20, {QString(20, QLatin1Char('a'))}},
        {"at the last blank",
         QStringLiteral("aaaa bbbb cccc dddd eeee"),
         16,
         {QStringLiteral("aaaa bbbb cccc"), QStringLiteral("dddd eeee")}},
        {"no blank", QString(40, QLatin1Char('x')), 16,
         {QString(16, QLatin1Char('x')), QString(16, QLatin1Char('x')), QString(8, QLatin1Char('x'))}},
        {"three-byte characters", euro.repeated(7), 16, {euro.repeated(5), euro.repeated(2)}},
        {"surrogate pairs", face.repeated(5), 17, {face.repeated(4), face}},
        {"mixed widths without blanks",
         QStringLiteral("ab") + euro + face + QStringLiteral("cdefghijkl") + face,
         16,
         {QStringLiteral("ab") + euro + face + QStringLiteral("cdefghi"), QStringLiteral("jkl") + face}},
        {"a colour code is never cut",
         QStringLiteral("aaaaaaaaaaaaa\x03" "04,12red text"),
         16,
         {QStringLiteral("aaaaaaaaaaaaa"), QStringLiteral("\x03" "04,12red text")}},
    };
    for (const Case &c : cases) {
        const QStringList pieces = SplitMessage(c.Text, c.Max);
        EXPECT_EQ(pieces, c.Expected) << c.Name;
        ExpectSplitSound(pieces, c.Max, c.Name);
    }
}

TEST(WindowInputSplit, LaterPiecesBringTheFormattingBack)
{
    // Bold and red from the start: the second piece starts bold and red
    // again; the third, after bold was switched off, only red.
    const QString text = QStringLiteral("\x02\x03" "4,2aaaa bbbb cccc\x02 dddd eeee");
    EXPECT_EQ(SplitMessage(text, 16), (QStringList{QStringLiteral("\x02\x03" "4,2aaaa bbbb"),
                                                   QStringLiteral("\x02\x03" "4,2cccc\x02 dddd"),
                                                   QStringLiteral("\x03" "4,2eeee")}));
    // A piece that starts with a digit gets its colour code closed off.
    const QStringList digits =
        SplitMessage(QStringLiteral("\x03" "4\x02\x02") + QString(30, QLatin1Char('7')), 16);
    ASSERT_EQ(digits.size(), 3);
    EXPECT_EQ(digits[1], QStringLiteral("\x03" "4\x02\x02") + QString(12, QLatin1Char('7')));
    // Plain (0x0F) ends it all.
    const QStringList plain = SplitMessage(QStringLiteral("\x02" "bold\x0f plain words here and more"), 16);
    ASSERT_GE(plain.size(), 2);
    EXPECT_FALSE(plain[1].startsWith(QChar(0x02)));
}

TEST(WindowInputSplit, SayPiecesStayWithinOneIrcLine)
{
    // Worst case relay: ":" nick "!" user(10) "@" host(63) " PRIVMSG " target
    // " :" text CR LF must stay within 512 bytes.
    const QString nick = QStringLiteral("somewhat_long_nick");
    const QString target = QStringLiteral("#a-channel-with-a-long-name");
    TSendContext channel = Tab(TInputTabKind::Channel, target);
    channel.OwnNick = nick;
    QString words;
    for (int i = 0; i < 200; ++i)
        words += QString::fromUtf8("w\xc3\xb6rd%1 ").arg(i);
    const TSendPlan plan = PlanSending({words}, channel);
    ASSERT_GT(plan.MessageCount, 1);
    const int prefix = 1 + int(nick.toUtf8().size()) + 1 + 10 + 1 + 63 + 1;
    const int head = int(sizeof("PRIVMSG ") - 1 + target.toUtf8().size() + 2);
    QStringList pieces;
    for (const TSendAction &action : plan.Actions) {
        if (action.Kind == TSendActionKind::Say) {
            EXPECT_LE(prefix + head + action.Data.size() + 2, 512);
            pieces << QString::fromUtf8(action.Data);
        }
    }
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_GT(pieces[i].toUtf8().size(), 300); // and not needlessly short
    EXPECT_EQ(pieces.join(QLatin1Char(' ')), words); // nothing lost but the blanks the pieces ended at

    // The same for a long action, which goes to the interpreter in pieces.
    const QByteArray command = "/me " + target.toUtf8() + ' ';
    const int actionHead = head + int(sizeof("\x01" "ACTION ") - 1);
    int commands = 0;
    for (const TSendAction &a : PlanSending({QStringLiteral("/me ") + words}, channel).Actions) {
        if (a.Kind == TSendActionKind::ExecuteCommand) {
            ++commands;
            ASSERT_TRUE(a.Data.startsWith(command));
            EXPECT_LE(prefix + actionHead + (a.Data.size() - command.size()) + 1 + 2, 512);
        }
    }
    EXPECT_GT(commands, 1);
}

// The commands the window answers or fills in from the tab, in a channel tab
// and in the server tab; everything else goes to the interpreter as typed.
TEST(WindowInputPlan, WindowCommandsFillInTheTabOrAnswerThemselves)
{
    TSendContext channel = Tab(TInputTabKind::Channel, QStringLiteral("#c"));
    channel.ModesPerLine = 2;
    const TSendContext server = Tab(TInputTabKind::Server, QStringLiteral("irc.test"));
    struct TCase
    {
        const char *Line;
        bool InChannel;
        Lines Expected;
    };
    const TCase cases[] = {
        {"/mode #c +o x", true, {"command /mode #c +o x"}},
        {"/mode +m", true, {"command /mode #c +m"}},
        {"/mode", true, {"command /mode #c"}},
        {"/mode me +i", true, {"command /mode me +i"}},
        {"/mode", false, {"error Usage: /mode [channel|nick] [modes] [parameters]"}},
        {"/topic t  two", true, {"command /topic #c t  two"}},
        {"/topic", true, {"command /topic #c"}},
        {"/topic #d new", true, {"command /topic #d new"}},
        {"/topic new", false, {"error Usage: /topic [channel] [text]"}},
        {"/op a b c", true, {"command /quote MODE #c +oo a b", "command /quote MODE #c +o c"}},
        {"/DEVOICE a", true, {"command /quote MODE #c -v a"}},
        {"/deop #d a", false, {"command /quote MODE #d -o a"}},
        {"/voice a", false, {"error Usage: /voice [channel] <nick> [nick...]"}},
        {"/op", true, {"error Usage: /op [channel] <nick> [nick...]"}},
        {"/notice bob hi  you", true, {"command /notice bob hi  you", "echo -> -bob- hi  you"}},
        {"/notice bob", true, {"error Usage: /notice <nick|channel> <text>"}},
        {"/query bob hello there", false, {"query bob hello there"}},
        {"/query bob", true, {"query bob "}},
        {"/query #c", true, {"error Usage: /query <nick> [text]"}},
        {"/list", false, {"channel list"}},
        {"/ignore", true, {"ignore "}},
        {"/ignore  bob!*@* ", true, {"ignore bob!*@*"}},
        {"/unignore bob", true, {"unignore bob"}},
        {"/unignore", true, {"error Usage: /unignore <nick|nick!user@host>"}},
        {"/frobnicate", true, {"command /frobnicate"}},
        {"/quote PRIVMSG #c :raw", true, {"command /quote PRIVMSG #c :raw"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(Plan({QString::fromUtf8(c.Line)}, c.InChannel ? channel : server), c.Expected);
    }

    // /help: one line per command, every command word listed.
    const std::vector<TSendAction> help = PlanSending({QStringLiteral("/help")}, server).Actions;
    ASSERT_EQ(help.size(), CommandHelpList().size() + 1);
    EXPECT_TRUE(help[1].EchoText.startsWith(QStringLiteral("/join <channel> [key]: ")));
    for (const TCommandHelp &command : CommandHelpList())
        EXPECT_TRUE(CommandWords().contains(QLatin1String(command.Word))) << command.Word;
}

TEST(WindowInputPlan, StatusModeLinesKeepToTheServersCount)
{
    const QStringList nicks{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    EXPECT_EQ(StatusModeLines("#c", '+', 'o', nicks, 3), (QList<QByteArray>{"MODE #c +ooo a b c", "MODE #c +o d"}));
    EXPECT_EQ(StatusModeLines("#c", '-', 'v', nicks, 4), (QList<QByteArray>{"MODE #c -vvvv a b c d"}));
    EXPECT_EQ(StatusModeLines("#c", '+', 'o', nicks.mid(0, 2), 0), (QList<QByteArray>{"MODE #c +o a", "MODE #c +o b"}));
    EXPECT_TRUE(StatusModeLines("#c", '+', 'o', {}, 3).isEmpty());
}

// Capability negotiation and the SASL PLAIN login: the state machine driven
// by scripted server lines, and the engine against a scripted loopback server
// (the debug view never shows the credentials, every wait is bounded).
#include "CapNegotiationUnit.h"
#include "ProtocolTestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Feeds one server line ("CAP * LS :a b", "AUTHENTICATE +", "904 me :text",
// or "timeout") and returns what was sent and noted, as text.
QList<QByteArray> Feed(TCapNegotiation &cap, const QByteArray &line, qint64 now)
{
    // Everything the state machine emits for this one line lands here; sent lines are listed
    // before notes, so each expected row gives its ">>" entries first.
    TCapOutput out;
    if (line == "timeout") {
        // The "timeout" pseudo-line calls TimedOut at the step's clock value rather than waiting
        // for DeadlineMs to pass.
        cap.TimedOut(now, out);
    } else if (line == "001") {
        // "001" stands for the welcome numeric; Registered has no output, so such a step always
        // expects an empty list.
        cap.Registered();
    } else {
        // The command ends at the first blank; a line with no blank, such as a bare "CAP", gets
        // empty params.
        const qsizetype blank = line.indexOf(' ');
        const QByteArray command = blank < 0 ? line : line.left(blank);
        // SplitLineParams then handles runs of blanks and the trailing ":" parameter of what
        // follows the blank.
        const TCapParams params = SplitLineParams(blank < 0 ? QByteArrayView() : QByteArrayView(line).sliced(blank + 1));
        // Anything that is neither CAP nor AUTHENTICATE is taken as a numeric (toInt gives 0 for
        // text); a false return from Numeric becomes the single marker "(not consumed)", so a case
        // can show which lines the negotiation leaves to the engine.
        if (command == "CAP")
            cap.Cap(params, now, out);
        else if (command == "AUTHENTICATE")
            cap.Authenticate(params, now, out);
        else if (!cap.Numeric(command.toInt(), params, now, out))
            return {"(not consumed)"};
    }
    QList<QByteArray> result;
    // Shown, when set, follows in braces; this is how the cases check that the debug text masks
    // credentials while Line still carries the real payload.
    for (const TCapSend &s : out.Send)
        result << ">> " + s.Line + (s.Shown.isEmpty() ? QByteArray() : " {" + s.Shown + "}");
    // Codes -1 and -2 appear here with empty text, for outcomes that have no server numeric of
    // their own.
    for (const TCapNote &n : out.Notes)
        result << "note " + QByteArray::number(n.Code) + " " + n.Text;
    return result;
}

// One scripted server line and the exact output it must produce; an empty Out asserts that nothing
// was sent or noted.
struct TStep {
    QByteArray Line;
    QList<QByteArray> Out;
};

// With Account and Password empty, sasl is never requested even when offered; Enabled is the
// capability list expected once the script has run.
struct TCapCase {
    const char *Name;
    QByteArray Account, Password;
    std::vector<TStep> Steps;
    QList<QByteArray> Enabled;
};

// gtest prints the parameter through this, so a failing instance is reported by its name instead
// of a byte dump.
void PrintTo(const TCapCase &c, std::ostream *os)
{
    *os << c.Name;
}

class CapNegotiation : public testing::TestWithParam<TCapCase> {};

TEST_P(CapNegotiation, ScriptedServer)
{
    const TCapCase &c = GetParam();
    TCapNegotiation cap;
    TCapOutput start;
    // Starting at time 1000 must send exactly "CAP LS 302" and set the deadline LsWaitMs later.
    cap.Start(c.Account, c.Password, 1000, start);
    ASSERT_EQ(start.Send.size(), 1u);
    EXPECT_EQ(start.Send[0].Line, "CAP LS 302");
    EXPECT_EQ(cap.DeadlineMs(), 1000 + TCapNegotiation::LsWaitMs);
    qint64 now = 1000;
    for (const TStep &step : c.Steps) {
        // Each step moves the clock 10 ms on, so every call sees a later time than the one before.
        now += 10;
        EXPECT_EQ(Feed(cap, step.Line, now), step.Out) << "after: " << step.Line.constData();
    }
    // Whichever way a script ends (CAP END sent, 001 seen or a timeout), the negotiation must be
    // over and its deadline cleared to 0.
    EXPECT_FALSE(cap.Negotiating());
    EXPECT_EQ(cap.DeadlineMs(), 0);
    EXPECT_EQ(cap.Enabled(), c.Enabled);
}

// The SASL PLAIN payload: an empty first field, a NUL, the account, a NUL and the password, 11
// bytes in all, base64-encoded.
const QByteArray KPayload = QByteArray("\0bob\0bob-pw", 11).toBase64(); // "AGJvYgBib2ItcHc="

// Only capabilities the client uses are requested, in the client's own order (MultiLineLs gets
// "multi-prefix server-time chghost" whatever the server's order); a continuation LS line with "*"
// sends nothing. Note -1 marks SASL being impossible (not offered, no PLAIN, refused by NAK) and
// -2 a SASL service that never answered, which is aborted with "AUTHENTICATE *".
const TCapCase KCapCases[] = {
    {"NoAccountTakesWhatWeUse", {}, {},
     {{"CAP * LS :away-notify multi-prefix sasl=PLAIN server-time", {">> CAP REQ :multi-prefix server-time"}},
      {"CAP me ACK :multi-prefix server-time", {">> CAP END"}}},
     {"multi-prefix", "server-time"}},
    {"MultiLineLs", {}, {},
     {{"CAP * LS * :away-notify chghost", {}},
      {"CAP * LS * :multi-prefix", {}},
      {"CAP * LS :server-time", {">> CAP REQ :multi-prefix server-time chghost"}},
      {"CAP * ACK :multi-prefix server-time chghost", {">> CAP END"}}},
     {"multi-prefix", "server-time", "chghost"}},
    {"NothingOfOursOffered", {}, {}, {{"CAP * LS :away-notify account-notify", {">> CAP END"}}}, {}},
    {"EmptyLs", {}, {}, {{"CAP * LS :", {">> CAP END"}}}, {}},
    {"NakEndsIt", {}, {}, {{"CAP * LS :multi-prefix", {">> CAP REQ :multi-prefix"}}, {"CAP * NAK :multi-prefix", {">> CAP END"}}}, {}},
    {"SaslSuccess", "bob", "bob-pw",
     {{"CAP * LS :multi-prefix sasl=EXTERNAL,PLAIN", {">> CAP REQ :multi-prefix sasl"}},
      {"CAP bob ACK :multi-prefix sasl", {">> AUTHENTICATE PLAIN"}},
      {"AUTHENTICATE +", {">> AUTHENTICATE " + KPayload + " {AUTHENTICATE [credentials hidden]}"}},
      {"900 bob bob!bob@127.0.0.1 bob :You are now logged in as bob", {"note 900 bob"}},
      {"903 bob :SASL authentication successful", {">> CAP END"}}},
     {"multi-prefix", "sasl"}},
    {"SaslWithoutMechanismList", "bob", "bob-pw",
     {{"CAP * LS :sasl", {">> CAP REQ :sasl"}}, {"CAP * ACK :sasl", {">> AUTHENTICATE PLAIN"}},
      {"AUTHENTICATE +", {">> AUTHENTICATE " + KPayload + " {AUTHENTICATE [credentials hidden]}"}},
      {"904 bob :SASL authentication failed", {">> CAP END", "note 904 SASL authentication failed"}}},
     {"sasl"}},
    {"SaslWrongPasswordThenRegistration", "bob", "wrong",
     {{"CAP * LS :sasl=PLAIN", {">> CAP REQ :sasl"}}, {"CAP * ACK :sasl", {">> AUTHENTICATE PLAIN"}},
      {"AUTHENTICATE +", {">> AUTHENTICATE " + QByteArray("\0bob\0wrong", 10).toBase64() + " {AUTHENTICATE [credentials hidden]}"}},
      {"904 bob :SASL authentication failed", {">> CAP END", "note 904 SASL authentication failed"}},
      {"001", {}}},
     {"sasl"}},
    {"NoPlainOffered", "bob", "pw",
     {{"CAP * LS :multi-prefix sasl=EXTERNAL", {">> CAP REQ :multi-prefix", "note -1 "}},
      {"CAP * ACK :multi-prefix", {">> CAP END"}}},
     {"multi-prefix"}},
    {"NoSaslOffered", "bob", "pw", {{"CAP * LS :server-time", {">> CAP REQ :server-time", "note -1 "}}, {"CAP * ACK server-time", {">> CAP END"}}}, {"server-time"}},
    {"SaslRefusedByNak", "bob", "pw", {{"CAP * LS :sasl", {">> CAP REQ :sasl"}}, {"CAP * NAK :sasl", {">> CAP END", "note -1 "}}}, {}},
    {"ChallengeForPlainAborts", "bob", "pw",
     {{"CAP * LS :sasl", {">> CAP REQ :sasl"}}, {"CAP * ACK :sasl", {">> AUTHENTICATE PLAIN"}},
      {"AUTHENTICATE Zm9v", {">> AUTHENTICATE *"}},
      {"906 bob :SASL authentication aborted", {">> CAP END", "note 906 SASL authentication aborted"}}},
     {"sasl"}},
    {"MechanismListThenFailure", "bob", "pw",
     {{"CAP * LS :sasl", {">> CAP REQ :sasl"}}, {"CAP * ACK :sasl", {">> AUTHENTICATE PLAIN"}},
      {"908 bob EXTERNAL :are available SASL mechanisms", {"note 908 are available SASL mechanisms"}},
      {"904 bob :SASL authentication failed", {">> CAP END", "note 904 SASL authentication failed"}}},
     {"sasl"}},
    {"SilentServerAfterLs", {}, {}, {{"timeout", {">> CAP END"}}}, {}},
    {"SilentServerAfterReq", {}, {}, {{"CAP * LS :multi-prefix", {">> CAP REQ :multi-prefix"}}, {"timeout", {">> CAP END"}}}, {}},
    {"SilentSaslService", "bob", "pw",
     {{"CAP * LS :sasl", {">> CAP REQ :sasl"}}, {"CAP * ACK :sasl", {">> AUTHENTICATE PLAIN"}},
      {"timeout", {">> AUTHENTICATE *", ">> CAP END", "note -2 "}}},
     {"sasl"}},
    {"OldServer421", {}, {}, {{"421 me CAP :Unknown command", {}}, {"001", {}}, {"421 me FOO :Unknown command", {"(not consumed)"}}}, {}},
    {"OldServer001WithoutCap", {}, {}, {{"001", {}}}, {}},
    {"InvalidCapCommand", {}, {}, {{"CAP * LS :multi-prefix", {">> CAP REQ :multi-prefix"}}, {"410 me FOO :Invalid CAP command", {">> CAP END"}}}, {}},
    {"NewAndDelLater", {}, {},
     {{"CAP * LS :multi-prefix", {">> CAP REQ :multi-prefix"}},
      {"CAP me ACK :multi-prefix", {">> CAP END"}},
      {"001", {}},
      {"CAP me NEW :server-time sasl=PLAIN", {">> CAP REQ :server-time"}},
      {"CAP me ACK :server-time", {}},
      {"CAP me DEL :multi-prefix", {}}},
     {"server-time"}},
    {"AckWithDisable", {}, {}, {{"CAP * LS :multi-prefix server-time", {">> CAP REQ :multi-prefix server-time"}}, {"CAP * ACK :multi-prefix -server-time", {">> CAP END"}}}, {"multi-prefix"}},
};

// Instances are named after their Name field, so every Name must be a valid gtest name of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, CapNegotiation, testing::ValuesIn(KCapCases),
                         [](const testing::TestParamInfo<TCapCase> &i) { return std::string(i.param.Name); });

// AuthenticateLines cuts the base64 text into pieces of at most 400 characters; a last piece of
// exactly 400 is followed by "AUTHENTICATE +", and an empty payload is sent as "+" alone.
TEST(CapNegotiation, PayloadInPiecesOf400)
{
    const struct {
        // For example 301 bytes give 4 * 101 = 404 characters, sent as 400 and 4; 700 bytes give 4
        // * 234 = 936, sent as 400, 400 and 136.
        qsizetype PayloadBytes; // base64 of n bytes is 4 * ceil(n / 3) characters
        QList<qsizetype> Pieces; // lengths after "AUTHENTICATE ", "+" as 0
    } rows[] = {
        {0, {0}},
        {10, {16}},
        {300, {400, 0}},      // exactly one piece: "+" follows
        {301, {400, 4}},
        {600, {400, 400, 0}}, // exact multiple
        {700, {400, 400, 136}},
    };
    for (const auto &r : rows) {
        const QList<QByteArray> lines = AuthenticateLines(QByteArray(r.PayloadBytes, 'x'));
        QList<qsizetype> pieces;
        QByteArray joined;
        for (const QByteArray &line : lines) {
            ASSERT_TRUE(line.startsWith("AUTHENTICATE "));
            // 13 is the length of "AUTHENTICATE " with its blank.
            const QByteArray piece = line.mid(13);
            // The "+" marker counts as a piece of length 0 and is left out of joined, so decoding
            // the joined pieces must give back the original bytes.
            pieces << (piece == "+" ? 0 : piece.size());
            if (piece != "+")
                joined += piece;
        }
        EXPECT_EQ(pieces, r.Pieces) << r.PayloadBytes;
        EXPECT_EQ(QByteArray::fromBase64(joined), QByteArray(r.PayloadBytes, 'x'));
    }
}

TEST(CapNegotiation, HostileLsIsBounded)
{
    TCapNegotiation cap;
    TCapOutput out;
    cap.Start({}, {}, 0, out);
    const QByteArray many = QByteArray("x-cap-padding ").repeated(600);
    for (int i = 0; i < 100; ++i)
        Feed(cap, "CAP * LS * :" + many, 1);
    // Once past the bound the offer is dropped, so even the multi-prefix offered here is not
    // requested and the negotiation simply ends.
    EXPECT_EQ(Feed(cap, "CAP * LS :multi-prefix", 2), QList<QByteArray>{">> CAP END"}); // past the bound
    // CAP lines with too few parameters produce nothing at all.
    EXPECT_EQ(Feed(cap, "CAP", 3), QList<QByteArray>{});
    EXPECT_EQ(Feed(cap, "CAP * ACK", 3), QList<QByteArray>{});
}

TEST(CapNegotiation, SplitLineParams)
{
    // A ":" starts a last parameter that keeps its blanks and may be empty; runs of blanks between
    // parameters collapse.
    EXPECT_EQ(SplitLineParams("* LS * :a b c"), (TCapParams{"*", "LS", "*", "a b c"}));
    EXPECT_EQ(SplitLineParams("  me   ACK :"), (TCapParams{"me", "ACK", ""}));
    EXPECT_EQ(SplitLineParams("+"), (TCapParams{"+"}));
    EXPECT_EQ(SplitLineParams(""), TCapParams{});
    // The optional count caps the number of parameters, the last one taking the rest of the text.
    EXPECT_EQ(SplitLineParams("a b c d", 3), (TCapParams{"a", "b", "c d"}));
}

// ---- the engine against a scripted server

struct EngineNegotiation : testing::Test {
    TEventLog Log;
    TIdIRC Irc;
    TFakeServer Server;

    // CAP LS 302 must go out before NICK and USER, and the server script relies on reading exactly
    // those three lines first.
    void Connect(const QByteArray &account = {}, const QByteArray &password = {})
    {
        Irc.SetNickname("bob");
        Irc.SetUsername("bob");
        Irc.SetRealName("Bob");
        Irc.SaslAccount = account;
        Irc.SaslPassword = password;
        Log.Attach(Irc, true);
        Irc.Connect("127.0.0.1", Server.Port());
        ASSERT_TRUE(Server.Accept());
        QList<QByteArray> lines;
        QByteArray line;
        while (lines.size() < 3 && Server.ReadLine(line))
            lines << line;
        ASSERT_EQ(lines, (QList<QByteArray>{"CAP LS 302", "NICK bob", "USER bob 0 * :Bob"}));
    }
};

TEST_F(EngineNegotiation, SaslLoginWithHiddenCredentials)
{
    Connect("bob", "bob-pw");
    // The LS line carries a tag section, which must be stripped before the CAP line is parsed.
    Server.Send("@time=2026-12-13T06:01:12.345Z :irc.test CAP * LS :multi-prefix sasl=PLAIN server-time");
    EXPECT_TRUE(Server.Expect("CAP REQ :multi-prefix server-time sasl"));
    Server.Send(":irc.test CAP bob ACK :multi-prefix server-time sasl");
    EXPECT_TRUE(Server.Expect("AUTHENTICATE PLAIN"));
    Server.Send("AUTHENTICATE +");
    // The wire carries the real payload while the logged text stays masked.
    EXPECT_TRUE(Server.Expect("AUTHENTICATE " + KPayload));
    Server.Send(":irc.test 900 bob bob!bob@127.0.0.1 bob :You are now logged in as bob");
    Server.Send(":irc.test 903 bob :SASL authentication successful");
    EXPECT_TRUE(Server.Expect("CAP END"));
    Server.Send(":irc.test 001 bob :Welcome");
    ASSERT_FALSE(Log.WaitFor("ServerWelcome(").isEmpty());
    EXPECT_EQ(Irc.EnabledCapabilities(), (QList<QByteArray>{"multi-prefix", "server-time", "sasl"}));
    const QList<QByteArray> events = Log.Events();
    EXPECT_TRUE(events.contains("LoggedIn(bob)"));
    // No event, raw or otherwise, may hold the base64 payload or the password itself.
    EXPECT_TRUE(events.contains("Raw(out|AUTHENTICATE [credentials hidden])"));
    for (const QByteArray &e : events) {
        EXPECT_FALSE(e.contains(KPayload)) << e.constData();
        EXPECT_FALSE(e.contains("bob-pw")) << e.constData();
        // the negotiation's numerics reach neither the error events nor a list
        EXPECT_FALSE(e.startsWith("ServerError(")) << e.constData();
    }
    Irc.Disconnect();
}

TEST_F(EngineNegotiation, CommandsWaitForTheEndOfTheNegotiation)
{
    Connect();
    // A server takes no JOIN before "CAP END": it waits, in order.
    Irc.Join("#early");
    // Both commands queue behind the negotiation, in the order given.
    Irc.Say("#early", "first words");
    Server.Send(":irc.test CAP * LS :multi-prefix");
    QByteArray line;
    ASSERT_TRUE(Server.ReadLine(line));
    EXPECT_EQ(line, "CAP REQ :multi-prefix");
    // NICK is part of registration, so it goes out at once although the negotiation is still
    // running.
    Irc.SetNickname("bob2"); // registration's own lines go at once
    ASSERT_TRUE(Server.ReadLine(line));
    EXPECT_EQ(line, "NICK bob2");
    Server.Send(":irc.test CAP bob ACK :multi-prefix");
    QList<QByteArray> after;
    while (after.size() < 3 && Server.ReadLine(line))
        after << line;
    // After the ACK, CAP END comes first and only then the queued commands.
    EXPECT_EQ(after, (QList<QByteArray>{"CAP END", "JOIN #early", "PRIVMSG #early :first words"}));
    // Afterwards nothing waits.
    Irc.Join("#later");
    ASSERT_TRUE(Server.ReadLine(line));
    EXPECT_EQ(line, "JOIN #later");
    Irc.Disconnect();
}

TEST_F(EngineNegotiation, SilentServerCostsTheBoundedWait)
{
    Connect();
    QElapsedTimer t;
    t.start();
    // Nothing answers: the engine gives up and ends the negotiation itself.
    EXPECT_TRUE(Server.Expect("CAP END", 5000));
    // The give-up time must be LsWaitMs, with 200 ms of slack below and 1500 ms above.
    EXPECT_GE(t.elapsed(), TCapNegotiation::LsWaitMs - 200);
    EXPECT_LE(t.elapsed(), TCapNegotiation::LsWaitMs + 1500);
    Irc.Disconnect();
}

TEST_F(EngineNegotiation, OldServerSeesNoCapEnd)
{
    Connect();
    // A 421 for CAP means the server does not know the command, so no CAP END may be sent to it.
    Server.Send(":old.test 421 bob CAP :Unknown command");
    Server.Send(":old.test 001 bob :Welcome");
    ASSERT_FALSE(Log.WaitFor("ServerWelcome(").isEmpty());
    Server.Send(":old.test PING :after");
    EXPECT_TRUE(Server.Expect("PONG after"));
    // Nothing was sent between the registration and the PONG, and the 421
    // was not shown as an error.
    QByteArray line;
    // Waiting 2500 ms must yield no further line.
    EXPECT_FALSE(Server.ReadLine(line, 2500));
    for (const QByteArray &e : Log.Events())
        EXPECT_FALSE(e.startsWith("ServerError(")) << e.constData();
    Irc.Disconnect();
}

} // namespace

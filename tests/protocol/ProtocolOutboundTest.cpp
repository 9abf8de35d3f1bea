// Outgoing lines: registration, every command's exact text, the channel check,
// the connected branch of the Nickname and Username setters, and PING answers.
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Runs action, then sends a marker line, and returns the lines the server got
// before the marker.
QList<QByteArray> LinesOf(TIdIRC &irc, TFakeServer &server, const std::function<void()> &action)
{
    // The action's lines go out before MARK on the same connection.
    action();
    irc.SendLine("MARK");
    QList<QByteArray> lines;
    QByteArray line;
    // Lines arrive in send order, so everything before MARK comes from the action, and a refused
    // command gives an empty list. A read timeout also ends the loop and returns what was read so
    // far.
    while (server.ReadLine(line, 5000) && line != "MARK")
        lines << line;
    return lines;
}

// One registration scenario: the test name, an optional password, the user modes and the exact
// lines the server must receive.
struct TRegistrationCase {
    const char *Name;
    QByteArray Password;
    TIdIRCUserMode Mode;
    QList<QByteArray> Lines;
};

class ProtocolRegistration : public testing::TestWithParam<TRegistrationCase> {};

TEST_P(ProtocolRegistration, SendsPassNickUser)
{
    const TRegistrationCase &c = GetParam();
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("nick");
    irc.SetUsername("user");
    irc.SetRealName("Real Name");
    irc.SetPassword(c.Password);
    irc.SetUserMode(c.Mode);
    // Passing true also records raw lines, which the expected events below list as Raw(out|…).
    log.Attach(irc, true);
    TFakeServer server;
    irc.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.Accept());
    QList<QByteArray> lines;
    QByteArray line;
    // Reading exactly the expected number of lines keeps the loop from waiting five seconds for a
    // line that never comes.
    while (lines.size() < c.Lines.size() && server.ReadLine(line, 5000))
        lines << line;
    EXPECT_EQ(lines, c.Lines);
    // OnConnected comes first, then every registration line through OnRaw.
    QList<QByteArray> expected{"Connected()"};
    for (const QByteArray &l : c.Lines)
        expected << "Raw(out|" + l + ")";
    EXPECT_EQ(log.Events(), expected);
    EXPECT_EQ(irc.Port(), server.Port());
}

INSTANTIATE_TEST_SUITE_P(
    ProtocolCases, ProtocolRegistration,
    testing::Values(TRegistrationCase{"Plain", {}, 0, {"CAP LS 302", "NICK nick", "USER user 0 * :Real Name"}},
                    TRegistrationCase{"Password", "secret", 0, {"CAP LS 302", "PASS secret", "NICK nick", "USER user 0 * :Real Name"}},
                    TRegistrationCase{"Modes", {}, TIdIRCUserMode(amInvisible | amWallops), {"CAP LS 302", "NICK nick", "USER user +iw * :Real Name"}},
                    TRegistrationCase{"AllModes",
                                      {},
                                      TIdIRCUserMode(amAway | amInvisible | amWallops | amRestricted | amOperator |
                                                     amLocalOperator | amReceiveServerNotices),
                                      {"CAP LS 302", "NICK nick", "USER user +aiwroOs * :Real Name"}}),
    [](const testing::TestParamInfo<TRegistrationCase> &i) { return std::string(i.param.Name); });

TEST(ProtocolOutbound, CommandsSendExactLines)
{
    TIdIRC irc;
    irc.SetNickname("nick");
    irc.SetUsername("user");
    irc.SetRealName("Real Name");
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    // CTCP payloads are wrapped in this 0x01 byte.
    const QByteArray c1 = "\x01";
    // Each row has a label, the call to make and the exact lines expected. An empty list means the
    // call sends nothing, as with channel names lacking a #, &, + or ! prefix. CTCP queries
    // upper-case the command, while replies keep its case. Formatting bytes and bytes that are not
    // UTF-8 go out unchanged.
    const struct {
        const char *Name;
        std::function<void()> Do;
        QList<QByteArray> Lines;
    } rows[] = {
        {"say", [&] { irc.Say("#c", "hello there"); }, {"PRIVMSG #c :hello there"}},
        {"notice", [&] { irc.Notice("bob", "psst"); }, {"NOTICE bob :psst"}},
        {"ctcp query upper-cases", [&] { irc.CTCPQuery("nick", "version", ""); }, {"PRIVMSG nick :" + c1 + "VERSION" + c1}},
        {"ctcp query params", [&] { irc.CTCPQuery("nick", "ping", "123"); }, {"PRIVMSG nick :" + c1 + "PING 123" + c1}},
        {"ctcp reply keeps case", [&] { irc.CTCPReply("nick", "version", "x"); }, {"NOTICE nick :" + c1 + "version x" + c1}},
        {"ctcp reply no params", [&] { irc.CTCPReply("nick", "TIME", ""); }, {"NOTICE nick :" + c1 + "TIME" + c1}},
        {"join", [&] { irc.Join("#chan"); }, {"JOIN #chan"}},
        {"join key", [&] { irc.Join("#chan", "key"); }, {"JOIN #chan key"}},
        {"join no channel", [&] { irc.Join("chan"); }, {}},
        {"join other prefixes", [&] { irc.Join("&a"); irc.Join("+b"); irc.Join("!c"); irc.Join(""); }, {"JOIN &a", "JOIN +b", "JOIN !c"}},
        {"part", [&] { irc.Part("#chan"); }, {"PART #chan"}},
        {"part reason", [&] { irc.Part("#chan", "bye all"); }, {"PART #chan :bye all"}},
        {"part no channel", [&] { irc.Part("chan", "x"); }, {}},
        {"kick", [&] { irc.Kick("#chan", "bob", "behave"); }, {"KICK #chan bob :behave"}},
        {"kick empty reason", [&] { irc.Kick("#chan", "nick", ""); }, {"KICK #chan nick :"}},
        {"kick no channel", [&] { irc.Kick("chan", "nick", "x"); }, {}},
        {"mode", [&] { irc.SetChannelMode("#chan", "+o", "bob"); }, {"MODE #chan +o bob"}},
        {"mode no params", [&] { irc.SetChannelMode("#chan", "+nt"); }, {"MODE #chan +nt"}},
        {"mode no channel", [&] { irc.SetChannelMode("nick", "+i"); }, {}},
        {"mode query of a nick", [&] { irc.ModeQuery("nick"); }, {"MODE nick"}},
        {"topic query", [&] { irc.GetTopic("#chan"); }, {"TOPIC #chan"}},
        {"topic set", [&] { irc.SetTopic("#chan", "new topic"); }, {"TOPIC #chan :new topic"}},
        {"topic no channel", [&] { irc.GetTopic("chan"); irc.SetTopic("chan", "x"); }, {}},
        {"away", [&] { irc.Away("gone fishing"); }, {"AWAY :gone fishing"}},
        {"away back", [&] { irc.Away(""); }, {"AWAY"}},
        {"list", [&] { irc.List("#a*"); }, {"LIST #a*"}},
        {"list filter", [&] { irc.List("#a*", ">5"); }, {"LIST #a* >5"}},
        {"list filter without mask", [&] { irc.List("", ">5"); }, {"LIST "}},
        {"invite", [&] { irc.Invite("bob", "#chan"); }, {"INVITE bob #chan"}},
        {"invite no channel", [&] { irc.Invite("#bob", "chan"); }, {}},
        {"who", [&] { irc.Who("#chan"); }, {"WHO #chan"}},
        {"who operators", [&] { irc.Who("#chan", true); }, {"WHO #chan o"}},
        {"whois", [&] { irc.Whois("bob"); }, {"WHOIS bob"}},
        {"whois server", [&] { irc.Whois("bob", "irc.example"); }, {"WHOIS bob irc.example"}},
        {"whowas", [&] { irc.Whowas("nick"); }, {"WHOWAS nick"}},
        {"whowas count", [&] { irc.Whowas("nick", 3); }, {"WHOWAS nick 3"}},
        {"whowas server", [&] { irc.Whowas("nick", -1, "srv"); }, {"WHOWAS nick srv"}},
        {"whowas both", [&] { irc.Whowas("nick", 3, "srv"); }, {}},
        {"pong", [&] { irc.Pong("tok"); }, {"PONG tok"}},
        {"pong two", [&] { irc.Pong("a", "b"); }, {"PONG a b"}},
        {"userhost", [&] { irc.Userhost("bob"); }, {"USERHOST bob"}},
        {"quit line", [&] { irc.QuitLine("bye now"); }, {"QUIT :bye now"}},
        {"nick line", [&] { irc.NickLine("other"); }, {"NICK other"}},
        {"user line", [&] { irc.UserLine("u2"); }, {"USER u2 0 * :Real Name"}},
        {"pass line", [&] { irc.PassLine("pw"); }, {"PASS pw"}},
        {"raw bytes pass unchanged", [&] { irc.SendLine("PRIVMSG #c :\x02\x03" "4,5\xc3\xa9\xff"); }, {"PRIVMSG #c :\x02\x03" "4,5\xc3\xa9\xff"}},
    };
    // All rows share one connection. LinesOf's marker keeps each row's lines apart, and the row
    // label shows which row failed.
    for (const auto &row : rows)
        EXPECT_EQ(LinesOf(irc, server, row.Do), row.Lines) << row.Name;
}

TEST(ProtocolOutbound, RefusedCommandRaisesNoRaw)
{
    TEventLog log;
    TIdIRC irc;
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    // The log is attached after connecting, so the registration lines are not in it.
    log.Attach(irc, true);
    EXPECT_EQ(LinesOf(irc, server, [&] { irc.Join("chan"); }), QList<QByteArray>{});
    // Only the marker's raw event appears, so the refused JOIN produced neither a line nor a Raw
    // event.
    EXPECT_EQ(log.Events(), QList<QByteArray>{"Raw(out|MARK)"});
}

TEST(ProtocolOutbound, NothingIsSentWhileDisconnected)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc, true);
    // Each call made before any connection is dropped without an event, but the setters still
    // store their values.
    irc.Say("#c", "x");
    irc.Join("#c");
    irc.SendLine("RAW");
    irc.CTCPQuery("bob", "VERSION", "");
    irc.Quit("bye");
    irc.SetNickname("stored");
    irc.SetUsername("stored_user");
    EXPECT_EQ(log.Events(), QList<QByteArray>{});
    EXPECT_FALSE(irc.Connected());
    EXPECT_EQ(irc.Nickname(), "stored");
    EXPECT_EQ(irc.Username(), "stored_user");

    // The same after a connection has ended.
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    irc.Disconnect();
    // Clearing after Disconnect drops the events of the ending, so only the later Say is checked.
    log.Clear();
    irc.Say("#c", "x");
    EXPECT_EQ(log.Events(), QList<QByteArray>{});
}

TEST(ProtocolOutbound, ConnectedSettersSendAndKeepValue)
{
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("nick");
    irc.SetUsername("user");
    irc.SetRealName("Real Name");
    log.Attach(irc);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    // While connected, the setter sends NICK but keeps the old value until the server confirms it.
    EXPECT_EQ(LinesOf(irc, server, [&] { irc.SetNickname("newnick"); }), QList<QByteArray>{"NICK newnick"});
    EXPECT_EQ(irc.Nickname(), "nick");
    // USER uses the new username with the stored real name, while Username() still returns user.
    EXPECT_EQ(LinesOf(irc, server, [&] { irc.SetUsername("other"); }), QList<QByteArray>{"USER other 0 * :Real Name"});
    EXPECT_EQ(irc.Username(), "user");
    // The server's confirmation changes the stored nickname.
    server.Send(":nick!user@host NICK :newnick");
    // The confirmation raises NicknameChange with the old nickname and user@host, and only then
    // does the stored nickname change.
    EXPECT_FALSE(log.WaitFor("NicknameChange(nick|user@host|newnick)").isEmpty());
    EXPECT_EQ(irc.Nickname(), "newnick");
}

TEST(ProtocolOutbound, PingIsAnsweredWithPong)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc, true);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    server.Send("PING");            // no parameter: nothing is sent, no event
    server.Send("PING :srv1");
    // With a source prefix and two parameters, only the first parameter is echoed in the PONG.
    server.Send(":srv PING tok2 :ignored");
    QByteArray line;
    ASSERT_TRUE(server.ReadLine(line));
    EXPECT_EQ(line, "PONG srv1");
    ASSERT_TRUE(server.ReadLine(line));
    EXPECT_EQ(line, "PONG tok2");
    // The Raw(out) event can be logged after the server has already read the line, so waiting for
    // it keeps the comparison below from racing.
    ASSERT_GE(log.WaitForIndex("Raw(out|PONG tok2)"), 0);
    QList<QByteArray> events = log.Events();
    // Registration events are dropped so only the ping traffic is compared. Raw(in) events show
    // the line without its source prefix or colon, so ":srv PING tok2 :ignored" becomes "PING tok2
    // ignored". PingPong follows each answered PING, and none follows the bare PING.
    events.removeIf([](const QByteArray &e) { return e.startsWith("Raw(out|NICK") || e.startsWith("Raw(out|USER") || e == "Connected()"; });
    EXPECT_EQ(events, (QList<QByteArray>{"Raw(in|PING)", "Raw(in|PING srv1)", "Raw(out|PONG srv1)", "PingPong()",
                                         "Raw(in|PING tok2 ignored)", "Raw(out|PONG tok2)", "PingPong()"}));
}

} // namespace

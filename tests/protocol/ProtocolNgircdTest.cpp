// Scenarios against a real ngircd: registration, channels, messages and CTCP
// between two engines, kicks, nick changes, quits, away, WHOIS, WHO, LIST, the
// ban list, PING and the error replies.
#include "NgircdServer.h"
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

#include <iostream>

using testsupport::NgircdOptions;
using testsupport::NgircdServer;

namespace {

// Wraps one engine and the log of every event it raises. Each test creates one per simulated user,
// and the destructor prints the log when the test has failed.
struct TClient {
    TEventLog Log; // declared first: it outlives the engine and its reading thread
    TIdIRC Irc;

    // Runs at scope end, so the dump comes after all of the test's assertions. At most the first
    // 300 events are printed.
    ~TClient()
    {
        if (testing::Test::HasFailure()) {
            std::cerr << "events of " << Irc.Nickname().constData() << ":\n";
            // Percent-encoding makes control bytes and other odd bytes visible. The listed
            // characters are left as they are, so the event text stays readable.
            for (const QByteArray &e : Log.Events().mid(0, 300))
                std::cerr << "  " << e.toPercentEncoding(" |()[]@!#*:.,=+~-_?").constData() << "\n";
        }
    }

    // Connects and waits for the end of the message of the day.
    bool Start(quint16 port, const QByteArray &nick)
    {
        // The identity has to be set before Connect, because registration sends it at once.
        Irc.SetNickname(nick);
        Irc.SetUsername(nick);
        Irc.SetRealName("Real " + nick);
        // The log is attached before Connect, so no event raised during registration is missed.
        Log.Attach(Irc);
        Irc.Connect("127.0.0.1", port);
        // An empty result means no MOTD event came within the wait time, and Start then returns
        // false.
        return !Log.WaitFor("MOTD(").isEmpty();
    }
    // The next event from index from on that starts with prefix.
    QByteArray Next(const QByteArray &prefix, qsizetype from = 0) { return Log.WaitFor(prefix, 5000, from); }
    // Sends a marker to itself and returns the events raised before it came back.
    QList<QByteArray> Until(const QByteArray &marker)
    {
        // Events before this index belong to earlier steps and are left out of the result.
        const qsizetype start = Log.Count();
        Irc.Say(Irc.Nickname(), marker);
        // The marker comes back as a private message to its own nickname. The server answers in
        // order, so every event caused by earlier commands arrives before it.
        const qsizetype end = Log.WaitForIndex("PrivateMessage(" + Irc.Nickname() + "|", 5000, start);
        const QList<QByteArray> all = Log.Events();
        // If the marker never returns, end is -1 and the slice runs to the end of the log.
        // Example: start 10 and end 14 give the four events at indexes 10 to 13.
        return all.mid(start, end < 0 ? -1 : end - start);
    }
};

// Each test gets a fresh server, started in SetUp. A failed start stops the test and shows the
// server's error text.
class ProtocolNgircd : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FIrcd.Start()) << FIrcd.Error().toStdString(); }
    NgircdServer FIrcd;
};

TEST_F(ProtocolNgircd, RegistrationChannelTopicAndModes)
{
    TClient alice;
    ASSERT_TRUE(alice.Start(FIrcd.Port(), "alice"));
    EXPECT_TRUE(alice.Next("ServerWelcome([alice Welcome to the Internet Relay Network alice!").size() > 0);
    EXPECT_TRUE(alice.Next("ServerInfo(alice irc.test.local ngircd").size() > 0);
    EXPECT_TRUE(alice.Next("MOTD(").contains("test server"));
    EXPECT_TRUE(alice.Irc.Connected());

    alice.Irc.Join("#test");
    EXPECT_EQ(alice.Next("Join("), "Join(alice|~alice@127.0.0.1|#test)");
    EXPECT_EQ(alice.Next("NicknamesListReceived("), "NicknamesListReceived(#test|[@alice])");
    alice.Irc.SetTopic("#test", "a fine topic");
    EXPECT_EQ(alice.Next("Topic("), "Topic(alice|~alice@127.0.0.1|#test|a fine topic)");
    alice.Irc.SetChannelMode("#test", "+tlk", "10 sesame");
    // The combined +tlk request is reported as one event per mode, and each is looked for by its
    // full text.
    EXPECT_FALSE(alice.Next("ChannelMode(alice|~alice@127.0.0.1|#test|+k|sesame)").isEmpty());
    EXPECT_FALSE(alice.Next("ChannelMode(alice|~alice@127.0.0.1|#test|+l|10)").isEmpty());
    alice.Irc.ModeQuery("#test");
    // The query makes the server report the channel's creation time along with its current modes.
    const QByteArray created = alice.Next("CreationTime(#test|");
    ASSERT_FALSE(created.isEmpty());
    // The prefix "CreationTime(#test|" is 19 bytes long, so mid(19) leaves the time and chopped(1)
    // drops the closing parenthesis. For example, "CreationTime(#test|12345)" gives 12345.
    EXPECT_GT(created.mid(19).chopped(1).toLongLong(), 0);
    const QList<QByteArray> events = alice.Log.Events();
    // Modes reported in answer to the query carry the server name as their source and an empty
    // user@host field.
    EXPECT_TRUE(events.contains("ChannelMode(irc.test.local||#test|+t|)"));
    EXPECT_TRUE(events.contains("ChannelMode(irc.test.local||#test|+k|sesame)"));
    EXPECT_TRUE(events.contains("ChannelMode(irc.test.local||#test|+l|10)"));

    TClient bob;
    ASSERT_TRUE(bob.Start(FIrcd.Port(), "bob"));
    // Bob needs the key set by +k above, or the join would be refused.
    bob.Irc.Join("#test", "sesame");
    // The topic sent on join comes from the server, so its source is the server name.
    EXPECT_EQ(bob.Next("Topic("), "Topic(irc.test.local||#test|a fine topic)");
    const QByteArray setBy = bob.Next("TopicWhoTime(");
    EXPECT_TRUE(setBy.startsWith("TopicWhoTime(alice||#test|")) << setBy.constData(); // ngircd names the nickname only
    // The names list marks alice, who created the channel, as operator with @.
    EXPECT_EQ(bob.Next("NicknamesListReceived("), "NicknamesListReceived(#test|[bob|@alice])");
    EXPECT_EQ(alice.Next("Join(bob"), "Join(bob|~bob@127.0.0.1|#test)");

    alice.Irc.Part("#test", "later");
    // The part reason does not appear in the event text.
    EXPECT_EQ(bob.Next("Part("), "Part(alice|~alice@127.0.0.1|#test)");
}

TEST_F(ProtocolNgircd, MessagesCtcpKickNickQuit)
{
    TClient alice, bob;
    ASSERT_TRUE(alice.Start(FIrcd.Port(), "alice"));
    ASSERT_TRUE(bob.Start(FIrcd.Port(), "bob"));
    alice.Irc.Join("#test");
    ASSERT_FALSE(alice.Next("NicknamesListReceived(").isEmpty());
    bob.Irc.Join("#test");
    // Waiting until alice sees bob's join makes sure both are in the channel before the channel
    // message is sent.
    ASSERT_FALSE(alice.Next("Join(bob").isEmpty());

    alice.Irc.Say("#test", "hello channel");
    EXPECT_EQ(bob.Next("PrivateMessage("), "PrivateMessage(alice|~alice@127.0.0.1|#test|hello channel)");
    bob.Irc.Say("alice", "hi alice, in private");
    EXPECT_EQ(alice.Next("PrivateMessage("), "PrivateMessage(bob|~bob@127.0.0.1|alice|hi alice, in private)");
    bob.Irc.Notice("alice", "a notice");
    EXPECT_EQ(alice.Next("Notice(bob"), "Notice(bob|~bob@127.0.0.1|alice|a notice)");

    alice.Irc.CTCPQuery("bob", "version", "");
    // Alice asked for "version", but bob sees VERSION, because queries are upper-cased on sending.
    EXPECT_EQ(bob.Next("CTCPQuery("), "CTCPQuery(alice|~alice@127.0.0.1|bob|bob|VERSION|)");
    bob.Irc.CTCPReply("alice", "VERSION", "Orvane IRC 0.1");
    EXPECT_EQ(alice.Next("CTCPReply("), "CTCPReply(bob|~bob@127.0.0.1|alice|alice|VERSION|Orvane IRC 0.1)");
    // An ACTION sent to a channel reaches other members as a CTCP query whose target is the
    // channel.
    alice.Irc.CTCPQuery("#test", "ACTION", "waves");
    EXPECT_EQ(bob.Next("CTCPQuery(alice|~alice@127.0.0.1|#test"), "CTCPQuery(alice|~alice@127.0.0.1|#test|#test|ACTION|waves)");
    // A DCC answer in a notice raises nothing.
    bob.Irc.CTCPReply("alice", "DCC", "REJECT SEND x");
    // Until collects everything alice receives up to her own marker, so a CTCP reply event raised
    // by the DCC notice would be among these events.
    const QList<QByteArray> quiet = alice.Until("marker");
    EXPECT_FALSE(std::any_of(quiet.begin(), quiet.end(), [](const QByteArray &e) { return e.startsWith("CTCPReply"); }));

    alice.Irc.SetNickname("alice2");
    // Alice's own change is reported with the old nickname as its source.
    EXPECT_EQ(alice.Next("NicknameChange("), "NicknameChange(alice|~alice@127.0.0.1|alice2)");
    EXPECT_EQ(alice.Irc.Nickname(), "alice2");
    EXPECT_EQ(bob.Next("NicknameChange("), "NicknameChange(alice|~alice@127.0.0.1|alice2)");
    EXPECT_EQ(bob.Irc.Nickname(), "bob");

    alice.Irc.Kick("#test", "bob", "enough for today");
    // The kicker appears under the new nickname, while the user part is still ~alice.
    EXPECT_EQ(bob.Next("Kick("), "Kick(alice2|~alice@127.0.0.1|#test|bob|enough for today)");
    EXPECT_EQ(alice.Next("Kick("), "Kick(alice2|~alice@127.0.0.1|#test|bob|enough for today)");

    bob.Irc.Join("#test");
    // The search starts at the Kick event, which skips bob's first Join, so only the rejoin
    // matches.
    ASSERT_FALSE(alice.Next("Join(bob", alice.Log.WaitForIndex("Kick(")).isEmpty());
    bob.Irc.Quit("going home now");
    // ngircd puts the reason in quotes.
    EXPECT_EQ(alice.Next("Quit("), "Quit(bob|~bob@127.0.0.1|\"going home now\")");
    EXPECT_FALSE(bob.Irc.Connected());
    // A deliberate quit must not raise ConnectionLost. The 300 ms wait gives a late event the
    // chance to appear.
    EXPECT_TRUE(bob.Log.WaitFor("ConnectionLost(", 300).isEmpty());
}

TEST_F(ProtocolNgircd, AwayWhoisWhoListAndBanList)
{
    TClient alice, bob;
    ASSERT_TRUE(alice.Start(FIrcd.Port(), "alice"));
    ASSERT_TRUE(bob.Start(FIrcd.Port(), "bob"));
    alice.Irc.Join("#test");
    ASSERT_FALSE(alice.Next("NicknamesListReceived(").isEmpty());
    bob.Irc.Join("#test");
    ASSERT_FALSE(bob.Next("NicknamesListReceived(").isEmpty());

    bob.Irc.Away("gone fishing");
    // Bob's own away reply carries the server's text, not his message.
    EXPECT_EQ(bob.Next("Away("), "Away(bob||You have been marked as being away|true)");
    alice.Irc.Say("bob", "are you there?");
    // Messaging a user who is away brings back that user's away message.
    EXPECT_EQ(alice.Next("Away("), "Away(bob||gone fishing|true)");
    EXPECT_EQ(alice.Irc.SenderNickname(), "bob");

    alice.Irc.Whois("bob");
    const QByteArray whois = alice.Next("WhoIs(");
    EXPECT_TRUE(whois.startsWith("WhoIs([bob ~bob 127.0.0.1 * Real bob|")) << whois.constData();
    // Bob's channel may be listed with or without the @ prefix, so both forms are accepted.
    EXPECT_TRUE(whois.contains("|bob #test|") || whois.contains("|bob @#test|")) << whois.constData();
    // An empty message clears away, and the last field of the reply turns false.
    bob.Irc.Away("");
    EXPECT_FALSE(bob.Next("Away(bob||You are no longer marked as being away|false)").isEmpty());

    alice.Irc.Who("#test");
    const QByteArray who = alice.Next("Who(");
    // H marks a user who is present. Alice has @ as channel operator, and bob, who joined second,
    // has no prefix.
    EXPECT_TRUE(who.contains("#test ~alice 127.0.0.1 irc.test.local alice H@ 0 Real alice")) << who.constData();
    EXPECT_TRUE(who.contains("#test ~bob 127.0.0.1 irc.test.local bob H 0 Real bob")) << who.constData();

    alice.Irc.SetTopic("#test", "listed topic");
    alice.Irc.List("");
    // An empty mask lists every channel. The 2 is the number of members in #test.
    EXPECT_EQ(alice.Next("ChannelListItem(#test"), "ChannelListItem(#test|listed topic|2)");
    EXPECT_FALSE(alice.Next("ChannelListItem(#predef").isEmpty());
    EXPECT_FALSE(alice.Next("ServerListReceived(").isEmpty());

    alice.Irc.SetChannelMode("#test", "+b", "*!*@banned.example");
    EXPECT_FALSE(bob.Next("ChannelMode(alice|~alice@127.0.0.1|#test|+b|*!*@banned.example)").isEmpty());
    // +b without a mask asks for the ban list instead of setting a ban.
    alice.Irc.SetChannelMode("#test", "+b");
    const QByteArray bans = alice.Next("BanListReceived(");
    // Each entry holds the channel, the mask and the setter's nickname, followed by a time that is
    // not checked.
    EXPECT_TRUE(bans.startsWith("BanListReceived(irc.test.local|[#test *!*@banned.example alice "))
        << bans.constData();
}

TEST_F(ProtocolNgircd, ErrorReplies)
{
    TClient alice, bob;
    ASSERT_TRUE(alice.Start(FIrcd.Port(), "alice"));
    ASSERT_TRUE(bob.Start(FIrcd.Port(), "bob"));

    alice.Irc.Say("nosuchnick", "hello?");
    // 401 is the reply for an unknown nickname. Only the start is checked, because the rest is
    // server text.
    EXPECT_TRUE(alice.Next("ServerError(401|nosuchnick ").size() > 0);
    alice.Irc.Part("#nowhere");
    EXPECT_TRUE(alice.Next("ServerError(403|#nowhere ").size() > 0);
    bob.Irc.SetNickname("alice");
    // 433 means the nickname is in use. The stored nickname stays bob, because a connected setter
    // only sends NICK.
    EXPECT_EQ(bob.Next("NicknameError("), "NicknameError(433)");
    EXPECT_EQ(bob.Irc.Nickname(), "bob");

    alice.Irc.Join("#locked");
    ASSERT_FALSE(alice.Next("NicknamesListReceived(#locked").isEmpty());
    // Waits until alice sees the change, so the server has made it before bob joins.
    const auto setMode = [&](const QByteArray &modes, const QByteArray &param) {
        const qsizetype from = alice.Log.Count();
        alice.Irc.SetChannelMode("#locked", modes, param);
        EXPECT_FALSE(alice.Log.WaitFor("ChannelMode(alice|~alice@127.0.0.1|#locked|" + modes + "|", 5000, from).isEmpty());
    };
    // Counting from the current log size keeps an earlier JoinError from matching the next
    // attempt.
    const auto joinError = [&](int code) {
        const qsizetype from = bob.Log.Count();
        bob.Irc.Join("#locked");
        EXPECT_EQ(bob.Log.WaitFor("JoinError(", 5000, from), "JoinError(" + QByteArray::number(code) + ")");
    };
    // Each lock is lifted before the next is set, so every join fails for one reason only: 475 bad
    // key, 473 invite only, 471 full, 474 banned.
    setMode("+k", "key");
    joinError(475);
    setMode("-k", "key");
    setMode("+i", {});
    joinError(473);
    setMode("-i", {});
    // A limit of 1 makes the channel full, because alice is already in it.
    setMode("+l", "1");
    joinError(471);
    setMode("-l", {});
    setMode("+b", "bob!*@*");
    joinError(474);
}

// The server's PING after an idle time is answered, so the connection stays.
TEST(ProtocolNgircdPing, ServerPingIsAnswered)
{
    NgircdOptions options;
    // Short limits make the server ping the idle client within seconds.
    options.Extra = "[Limits]\n\tPingTimeout = 2\n\tPongTimeout = 2\n";
    NgircdServer ircd(options);
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TClient alice;
    // Only PING and PONG lines are logged, tagged with their direction, so they can be awaited
    // like events.
    alice.Irc.OnRaw = [&](TIdIRC *, bool in, const QByteArray &line) {
        if (line.startsWith("PING") || line.startsWith("PONG"))
            alice.Log.Add((in ? "in " : "out ") + line);
    };
    ASSERT_TRUE(alice.Start(ircd.Port(), "alice"));
    // The 8000 ms wait leaves room for the two-second ping timeout and the server's own
    // scheduling.
    EXPECT_EQ(alice.Log.WaitFor("in PING", 8000), "in PING irc.test.local");
    EXPECT_EQ(alice.Next("out PONG"), "out PONG irc.test.local");
    EXPECT_FALSE(alice.Next("PingPong()").isEmpty());
    // Still registered after the pong time-out would have ended it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(alice.Irc.Connected());
    // Waiting only 10 ms is enough here, because the long sleep above has already given any
    // ConnectionLost event time to arrive.
    EXPECT_TRUE(alice.Log.WaitFor("ConnectionLost(", 10).isEmpty());
}

} // namespace

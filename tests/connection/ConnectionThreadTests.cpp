// TIRCThread against a real ngircd (and two small fake servers): requests and
// what the other side receives, pacing, quitting, and the ways a connection
// ends.
#include <gtest/gtest.h>

#include "ConfigUnit.h"
#include "ConnectionTestSupport.h"
#include "IRCThreadUnit.h"
#include "NgircdServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <thread>

using namespace conntest;
using testsupport::NgircdServer;

namespace {

// One connection with its events recorded on the window thread.
struct TConn {
    // Held by unique_ptr so a test can destroy the connection while it runs with reset(), as the
    // proxy-connect and answered-ping tests do. The handlers set up below capture this, so the
    // TConn must stay where it is while the connection can still call them.
    std::unique_ptr<TIRCThread> T = std::make_unique<TIRCThread>();
    QList<TIRCThreadState> States;
    // Filled from OnRaw only when its in flag is false, so it lists the lines the connection sent,
    // in the order the window thread was told of them. Tests compare positions in it, such as the
    // ban before the kick.
    QList<QByteArray> Out; // sent lines
    // Short text records such as "registered 3" or "whois 5"; WaitEvent matches them by prefix.
    QList<QByteArray> Events;
    bool Ended = false;
    QString EndError;
    // Stays -1 until OnTerminate runs, so a difference taken from it is meaningful only after
    // WaitEnd succeeded.
    qint64 EndedAt = -1;

    // Each handler only appends to the lists or sets the end fields. They run while a test pumps
    // the event loop, so a check made without pumping sees nothing new.
    explicit TConn(const QByteArray &nick)
    {
        T->ChangeNickname(nick);
        T->Username = "orvane";
        T->RealName = "Orvane Test";
        T->OnStateChange = [this](TIRCThread *, TIRCThreadState s) { States.append(s); };
        T->OnRaw = [this](TIRCThread *, bool in, TIRCUser *, const QByteArray &line) {
            if (!in)
                Out.append(line);
        };
        T->OnConnected = [this](TIRCThread *) { Events.append("connected"); };
        T->OnRegistered = [this](TIRCThread *, const QList<QByteArray> &lines) {
            Events.append("registered " + QByteArray::number(lines.size()));
        };
        T->OnUserInfo = [this](TIRCThread *, const QList<QByteArray> &lines) {
            Events.append("userinfo " + lines.value(0));
        };
        T->OnWhoIs = [this](TIRCThread *, const QList<QByteArray> &lines) {
            Events.append("whois " + QByteArray::number(lines.size()));
        };
        T->OnWho = [this](TIRCThread *, const QList<QByteArray> &lines) {
            Events.append("who " + QByteArray::number(lines.size()));
        };
        T->OnLookupDone = [this](TIRCThread *, const QByteArray &name, const QByteArray &result) {
            Events.append("lookup " + name + " " + result);
        };
        T->OnLookupFailed = [this](TIRCThread *, const QByteArray &name, const QByteArray &error) {
            // A failure reason is reduced to the word "reason" so the record does not depend on
            // the resolver's wording; the test only checks the "lookupfailed" prefix.
            Events.append("lookupfailed " + name + " " + (error.isEmpty() ? "" : "reason"));
        };
        T->OnTerminate = [this](TIRCThread *, const QString &error) {
            Ended = true;
            EndError = error;
            EndedAt = NowMs();
        };
    }

    // Returns false if Registered is not reached within 10 s. PumpUntil checks the condition once
    // more when time runs out, so a state reached at the very end still counts.
    bool Connect(quint16 port)
    {
        T->Connect("127.0.0.1", port);
        T->Start();
        return PumpUntil([&] { return T->State() == TIRCThreadState::Registered; }, 10000);
    }

    // QList::contains compares whole elements, so "MODE peer" matches only that exact line, never
    // "MODE peer +i".
    bool HasOut(const QByteArray &line) const { return Out.contains(line); }
    bool WaitOut(const QByteArray &line, int ms = 5000)
    {
        return PumpUntil([&] { return HasOut(line); }, ms);
    }
    // The prefix may carry a space to tell records apart: "who " matches "who 3" but not "whois
    // 3".
    bool WaitEvent(const QByteArray &prefix, int ms = 5000)
    {
        return PumpUntil(
            [&] {
                for (const QByteArray &e : Events)
                    if (e.startsWith(prefix))
                        return true;
                return false;
            },
            ms);
    }
    bool WaitEnd(int ms = 10000)
    {
        return PumpUntil([&] { return Ended; }, ms);
    }
};

// Every test gets a fresh ngircd; a failed start aborts the test in SetUp, before its body runs.
class ConnectionThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Server.Start()) << Server.Error().toStdString(); }
    NgircdServer Server;
};

TEST_F(ConnectionThread, RegistersAnnouncesStatesAndQuits)
{
    TPeer peer;
    ASSERT_TRUE(peer.Start(Server.Port(), "peer", {"#test"}));
    TConn c("orv");
    ASSERT_TRUE(c.Connect(Server.Port()));
    EXPECT_TRUE(c.WaitEvent("registered"));
    EXPECT_EQ(c.Events.value(0), QByteArray("connected"));
    EXPECT_EQ(c.States, (QList<TIRCThreadState>{TIRCThreadState::Connecting, TIRCThreadState::Connected,
                                                 TIRCThreadState::Registered}));
    EXPECT_TRUE(c.T->IsConnected());
    // The capability request and the nickname lead, in that order; USER and the later CAP lines
    // are checked only for presence.
    EXPECT_EQ(c.Out.value(0), QByteArray("CAP LS 302"));
    EXPECT_EQ(c.Out.value(1), QByteArray("NICK orv"));
    EXPECT_TRUE(c.Out.contains("USER orvane 0 * :Orvane Test"));
    // The server's capabilities were negotiated on the way (the reading
    // thread may answer its LS before USER has gone).
    EXPECT_TRUE(c.Out.contains("CAP REQ :multi-prefix")) << c.Out.join('\n').constData();
    EXPECT_TRUE(c.Out.contains("CAP END"));
    // Of the capabilities the server offered, only multi-prefix ends up enabled.
    EXPECT_EQ(c.T->Engine->EnabledCapabilities(), QList<QByteArray>{"multi-prefix"});

    c.T->Join("#test");
    ASSERT_FALSE(peer.WaitFor(":orv!").isEmpty());
    // The peer is known only once the join's user list has been handled on the window thread, so
    // the quit below has a channel to drop.
    ASSERT_TRUE(PumpUntil([&] { return c.T->IsKnownNickname("peer"); }));
    c.T->Quit("see you");
    // The state changes at once on the calling thread, before the server has answered the QUIT.
    EXPECT_EQ(c.T->State(), TIRCThreadState::Disconnecting);
    EXPECT_TRUE(c.T->QuitRequested());
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_TRUE(c.EndError.isEmpty()) << c.EndError.toStdString();
    EXPECT_TRUE(peer.WaitFor(" QUIT :").contains("see you"));
    EXPECT_FALSE(c.T->FindChannel("#test")); // the quit drops the channels
    // The thread has already ended, so this bounded wait returns true at once.
    EXPECT_TRUE(c.T->WaitFor(100));
}

TEST_F(ConnectionThread, EveryRequestReachesTheServer)
{
    TPeer peer;
    ASSERT_TRUE(peer.Start(Server.Port(), "peer"));
    TConn c("orv");
    c.T->ChangeNickname("orv2"); // before connecting: only the nickname to register with
    EXPECT_EQ(c.T->GetNickname(), QByteArray("orv2"));
    EXPECT_EQ(c.T->PendingRequests(), 0);
    c.T->PacingMs = 0; // pacing has its own test
    ASSERT_TRUE(c.Connect(Server.Port()));
    EXPECT_TRUE(c.HasOut("NICK orv2"));

    TIRCThread &t = *c.T;
    t.Join("#test");
    ASSERT_TRUE(c.WaitOut("JOIN #test"));
    peer.Send("JOIN #test");
    ASSERT_TRUE(PumpUntil([&] { return t.IsKnownNickname("peer"); }));

    // Requests and what the peer sees.
    struct TStep {
        std::function<void()> Do;
        QByteArray PeerSees;
    };
    // Each expected text is searched for inside the peer's received lines. The first includes the
    // full source prefix ngircd adds and keeps the double space. The CTCP steps show the command
    // word is uppercased: "ping 12345" goes out as "\001PING 12345\001".
    const QList<TStep> steps = {
        {[&] { t.Say("#test", "hello  there"); }, ":orv2!~orvane@127.0.0.1 PRIVMSG #test :hello  there"},
        {[&] { t.Say("peer", "direct"); }, "PRIVMSG peer :direct"},
        {[&] { t.SetTopic("#test", "a new topic"); }, "TOPIC #test :a new topic"},
        {[&] { t.VoiceUser("#test", "peer"); }, "MODE #test +v peer"},
        {[&] { t.DevoiceUser("#test", "peer"); }, "MODE #test -v peer"},
        {[&] { t.OpUser("#test", "peer"); }, "MODE #test +o peer"},
        {[&] { t.DeopUser("#test", "peer"); }, "MODE #test -o peer"},
        {[&] { t.BanMask("#test", "*!*@bad.example"); }, "MODE #test +b *!*@bad.example"},
        {[&] { t.UnbanMask("#test", "*!*@bad.example"); }, "MODE #test -b *!*@bad.example"},
        {[&] { t.CTCPQuery("peer", "version"); }, "PRIVMSG peer :\001VERSION\001"},
        {[&] { t.CTCPQuery("peer", "ping 12345"); }, "PRIVMSG peer :\001PING 12345\001"},
        {[&] { t.CTCPReply("peer", "VERSION Orvane IRC"); }, "NOTICE peer :\001VERSION Orvane IRC\001"},
        {[&] { t.SendRaw("PRIVMSG peer :raw line"); }, "PRIVMSG peer :raw line"},
        {[&] { t.ExecuteCommand("/me #test waves"); }, "PRIVMSG #test :\001ACTION waves\001"},
        {[&] { t.ExecuteCommand("/msg peer via command"); }, "PRIVMSG peer :via command"},
        {[&] { t.ExecuteCommand("/ban #test *!*@worse.example"); }, "MODE #test +b *!*@worse.example"},
        {[&] { t.Kick("#test", "peer", "out"); }, "KICK #test peer :out"},
    };
    // Peer.WaitFor scans every line received so far, not only new ones, so each step's expected
    // text must differ from the earlier ones.
    for (const TStep &s : steps) {
        s.Do();
        EXPECT_FALSE(peer.WaitFor(s.PeerSees).isEmpty()) << s.PeerSees.constData();
    }
    // A CTCP PING without a number carries the local time in seconds.
    const qint64 before = LocalUnixTime();
    peer.ClearLines();
    t.CTCPQuery("peer", "ping");
    const QByteArray ping = peer.WaitFor("\001PING ");
    // Takes the text after "PING " and drops the last character, the closing \001: "\001PING
    // 12345\001" gives 12345. The bounds show the stamp falls between the two local times read
    // around the request.
    const qint64 stamp = ping.mid(ping.indexOf("PING ") + 5).chopped(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, LocalUnixTime());

    peer.ClearLines();
    peer.Send("JOIN #test");
    ASSERT_FALSE(peer.WaitFor("366 peer #test").isEmpty());
    // /kb sends two lines, the ban on the nickname and then the kick with the reason; the line
    // after next checks their order in Out.
    t.ExecuteCommand("/kb #test peer spamming");
    EXPECT_FALSE(peer.WaitFor("KICK #test peer :spamming").isEmpty());
    EXPECT_TRUE(c.HasOut("MODE #test +b peer"));
    EXPECT_LT(c.Out.indexOf("MODE #test +b peer"), c.Out.indexOf("KICK #test peer :spamming"));
    peer.Send("JOIN #test"); // banned: refused, nothing more

    // Requests checked by the line sent and the reply event.
    t.Invite("peer", "#test");
    EXPECT_TRUE(c.WaitOut("INVITE peer #test"));
    // An empty mode sends the bare query line "MODE peer". An empty topic and a bare /away below
    // likewise send just "TOPIC #test" and "AWAY".
    t.SetMode("peer", "");
    EXPECT_TRUE(c.WaitOut("MODE peer"));
    t.SetTopic("#test", "");
    EXPECT_TRUE(c.WaitOut("TOPIC #test"));
    t.ListChannels("#test", "");
    EXPECT_TRUE(c.WaitOut("LIST #test"));
    t.Userhost("peer");
    EXPECT_TRUE(c.WaitOut("USERHOST peer"));
    EXPECT_TRUE(c.WaitEvent("userinfo"));
    t.Whois("peer");
    EXPECT_TRUE(c.WaitEvent("whois"));
    t.ExecuteCommand("/who #test");
    EXPECT_TRUE(c.WaitEvent("who "));
    t.ExecuteCommand("/whowas somebody");
    EXPECT_TRUE(c.WaitOut("WHOWAS somebody"));
    t.ExecuteCommand("/away gone fishing");
    EXPECT_TRUE(c.WaitOut("AWAY :gone fishing"));
    t.ExecuteCommand("/away");
    EXPECT_TRUE(c.WaitOut("AWAY"));
    t.ExecuteCommand("/dns localhost");
    EXPECT_TRUE(c.WaitEvent("lookup localhost 127.0.0.1"));
    // /dns without a name still gives an event, the failure one.
    t.ExecuteCommand("/dns");
    EXPECT_TRUE(c.WaitEvent("lookupfailed"));

    // Nickname changes while connected: the same one sends nothing.
    t.ChangeNickname("orv2");
    // Changing to the current nickname queues no request.
    EXPECT_EQ(t.PendingRequests(), 0);
    t.ChangeNickname("orv3");
    EXPECT_TRUE(c.WaitOut("NICK orv3"));
    // The own nickname changes right after the line has gone out.
    EXPECT_TRUE(PumpUntil([&] { return t.GetNickname() == QByteArray("orv3"); }));
    t.Part("#test", "bye now");
    EXPECT_TRUE(c.WaitOut("PART #test :bye now"));
    // The channel is removed from the model only after the PART has been handled, hence the pumped
    // wait.
    EXPECT_TRUE(PumpUntil([&] { return !t.FindChannel("#test"); }));

    // None of the requests above may have ended the connection.
    EXPECT_FALSE(c.Ended) << c.EndError.toStdString();
}

TEST_F(ConnectionThread, PacingUrgencyAndQueueOrder)
{
    TPeer peer;
    ASSERT_TRUE(peer.Start(Server.Port(), "peer", {"#test"}));
    TConn c("orv");
    ASSERT_TRUE(c.Connect(Server.Port()));
    TIRCThread &t = *c.T;
    t.Join("#test");
    ASSERT_FALSE(peer.WaitFor("JOIN :#test").isEmpty());
    // Over a second passes after the join before the burst, so the spacing measured below starts
    // from "one" rather than from the JOIN.
    PumpFor(1100);

    t.Say("peer", "one");
    // The part is sent right after "one", without the pacing gap the messages around it keep. The
    // assertions below check this order and timing.
    t.Part("#test", "urgent");
    t.Say("peer", "two");
    t.Say("peer", "three");
    // Queued while Requests holds "two" and "three": it waits for both.
    t.ExecuteCommand("/msg peer command");
    ASSERT_FALSE(peer.WaitFor(":command", 10000).isEmpty());
    // TimeOf gives the peer's arrival time of the first matching line, or -1 when none arrived;
    // the check below catches a line that never came.
    const qint64 one = peer.TimeOf(":one"), part = peer.TimeOf("PART #test"), two = peer.TimeOf(":two"),
                 three = peer.TimeOf(":three"), command = peer.TimeOf(":command");
    ASSERT_TRUE(one > 0 && part > 0 && two > 0 && three > 0);
    EXPECT_LE(one, part);
    EXPECT_LE(part, two);
    EXPECT_LE(two, three);
    EXPECT_LE(three, command);
    // "two" waits its second after the part; the part did not wait like it.
    EXPECT_GE(two - part, 950);
    EXPECT_GE(three - two, 950);
    // A command's message joins the same paced queue, about a second after "three".
    EXPECT_GE(command - three, 950);
    EXPECT_LT(part - one, two - part);
}

TEST_F(ConnectionThread, QuitEmptiesTheQueuesFirst)
{
    TPeer peer;
    ASSERT_TRUE(peer.Start(Server.Port(), "peer"));
    TConn c("orv");
    ASSERT_TRUE(c.Connect(Server.Port()));
    TIRCThread &t = *c.T;
    // Lets a second pass since registration, so "zero" is sent at once and the next message is
    // held back by pacing when the quit arrives.
    PumpFor(1100);
    t.Say("peer", "zero");
    ASSERT_TRUE(c.WaitOut("PRIVMSG peer :zero"));
    t.Say("peer", "one"); // waits for its pacing turn when the quit comes
    t.Say("peer", "two");
    t.ExecuteCommand("/msg peer three");
    // The quit discards the three queued messages; only QUIT follows "zero".
    t.Quit("leaving");
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_TRUE(c.EndError.isEmpty()) << c.EndError.toStdString();
    EXPECT_TRUE(c.HasOut("PRIVMSG peer :zero"));
    EXPECT_TRUE(c.HasOut("QUIT :leaving"));
    for (const char *dropped : {"PRIVMSG peer :one", "PRIVMSG peer :two", "PRIVMSG peer :three"})
        EXPECT_FALSE(c.HasOut(dropped)) << dropped;
    // Gives any late line time to reach the peer before counting that none did.
    PumpFor(200);
    EXPECT_EQ(peer.CountOf(":one") + peer.CountOf(":two") + peer.CountOf(":three"), 0);
}

TEST_F(ConnectionThread, QuitWhileConnectingSendsNothing)
{
    // Before the loop ran.
    {
        TConn c("orv");
        c.T->Connect("127.0.0.1", Server.Port());
        // Quit before Start: the loop ends without error, never reaches Connected and sends
        // nothing.
        c.T->Quit("never mind");
        c.T->Start();
        ASSERT_TRUE(c.WaitEnd());
        EXPECT_TRUE(c.EndError.isEmpty());
        EXPECT_TRUE(c.T->QuitRequested());
        EXPECT_TRUE(c.Out.isEmpty());
        EXPECT_FALSE(c.States.contains(TIRCThreadState::Connected));
    }
    // While the connect hangs in a proxy handshake that never completes.
    QTcpServer stall;
    ASSERT_TRUE(stall.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    QObject::connect(&stall, &QTcpServer::newConnection, [&] { accepted.append(stall.nextPendingConnection()); });
    // The proxy setting lives in the shared configuration instance. TRestore's destructor turns it
    // back to no proxy on every exit from this test, failed assertions included.
    TMainConfig *config = TMainConfig::Instance();
    config->SetProxyVersion(TProxyVersion::svSocks5);
    config->SetProxyHost("127.0.0.1");
    config->SetProxyPort(stall.serverPort());
    struct TRestore {
        ~TRestore() { TMainConfig::Instance()->SetProxyVersion(TProxyVersion::svNoSocks); }
    } restore;
    TConn c("orv");
    c.T->Connect("127.0.0.1", Server.Port());
    c.T->Start();
    // Bytes from the client show the handshake has started and is now stuck.
    ASSERT_TRUE(PumpUntil([&] { return !accepted.isEmpty() && accepted.first()->bytesAvailable() > 0; }));
    const qint64 quitAt = NowMs();
    c.T->Quit("never mind");
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_TRUE(c.EndError.isEmpty()) << c.EndError.toStdString();
    EXPECT_TRUE(c.T->QuitRequested());
    EXPECT_TRUE(c.Out.isEmpty());
    EXPECT_FALSE(c.States.contains(TIRCThreadState::Connected));
    // The end comes before the connect timeout would have ended the attempt.
    EXPECT_LT(c.EndedAt - quitAt, c.T->Engine->ConnectTimeoutMs); // the quit cut the connect short

    // Destroying the connection in the middle of such a connect.
    TConn d("orv");
    d.T->Connect("127.0.0.1", Server.Port());
    d.T->Start();
    ASSERT_TRUE(PumpUntil([&] { return accepted.size() >= 2 && accepted.last()->bytesAvailable() > 0; }));
    const qint64 destroyAt = NowMs();
    // Destroying during the stalled connect must return within 5 s and must never deliver
    // OnTerminate, even after the pumped 50 ms.
    d.T.reset();
    EXPECT_LT(NowMs() - destroyAt, 5000);
    EXPECT_FALSE(d.Ended); // no notification for a destroyed connection
    PumpFor(50);
    EXPECT_FALSE(d.Ended);
}

TEST_F(ConnectionThread, JoinWhileNotConnectedEndsTheThread)
{
    TConn c("orv");
    // Join without Connect ends the thread with "Not connected", reported both in the notification
    // and by FatalError, and it does not count as a quit.
    c.T->Join("#test");
    c.T->Start();
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(c.EndError, QStringLiteral("Not connected"));
    EXPECT_EQ(c.T->FatalError(), QStringLiteral("Not connected"));
    EXPECT_FALSE(c.T->QuitRequested());
}

TEST_F(ConnectionThread, ServerClosingTheConnectionEndsTheThread)
{
    TConn c("orv");
    ASSERT_TRUE(c.Connect(Server.Port()));
    Server.Stop();
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_FALSE(c.EndError.isEmpty());
    EXPECT_FALSE(c.T->QuitRequested()); // so the window reconnects
    // The queue is empty after an ended connection.
    EXPECT_EQ(c.T->PendingRequests(), 0);
}

// A server that registers the client and then never says a word, or answers
// only PING when told to.
class TSilentServer {
public:
    // When false, PINGs are recorded but never answered.
    bool AnswerPing = false;
    QList<QByteArray> Lines;

    // Runs on the window thread through Qt signals, so it reads and answers only while the test
    // pumps events. Each USER line gets a 001 welcome, which is enough for the client to count as
    // registered.
    bool Listen()
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = FServer.nextPendingConnection();
            FSockets.append(s);
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                FBuffer += s->readAll();
                QByteArray line;
                // One buffer serves every accepted socket, which holds while each test connects a
                // single client.
                while (testsupport::TakeLine(FBuffer, line)) {
                    line = line.trimmed();
                    Lines.append(line);
                    if (line.startsWith("USER "))
                        s->write(":fake 001 orv :Welcome\r\n");
                    if (line.startsWith("PING ") && AnswerPing)
                        s->write(":fake PONG fake " + line.mid(5) + "\r\n");
                }
            });
        });
        return FServer.listen(QHostAddress::LocalHost);
    }
    quint16 Port() const { return FServer.serverPort(); }
    int Count(const QByteArray &prefix) const
    {
        int n = 0;
        for (const QByteArray &l : Lines)
            if (l.startsWith(prefix))
                ++n;
        return n;
    }

private:
    QTcpServer FServer;
    QList<QTcpSocket *> FSockets;
    QByteArray FBuffer;
};

TEST_F(ConnectionThread, SilentServerGetsAPingAndThenAPingTimeout)
{
    TSilentServer silent;
    ASSERT_TRUE(silent.Listen());
    TConn c("orv");
    // With both at 300 ms, the idle connection sends one PING about 300 ms after registering and
    // ends about 300 ms later unanswered; the test allows 550 ms for the sum.
    c.T->PingIntervalMs = 300;
    c.T->PingTimeoutMs = 300;
    ASSERT_TRUE(c.Connect(silent.Port()));
    const qint64 registeredAt = NowMs();
    ASSERT_TRUE(c.WaitEnd(10000));
    EXPECT_EQ(c.EndError, QStringLiteral("Ping timeout"));
    EXPECT_FALSE(c.T->QuitRequested());
    EXPECT_EQ(silent.Count("PING :"), 1);
    EXPECT_GE(c.EndedAt - registeredAt, 550);
}

TEST_F(ConnectionThread, AnsweredPingsKeepTheConnection)
{
    TSilentServer quiet;
    quiet.AnswerPing = true;
    ASSERT_TRUE(quiet.Listen());
    TConn c("orv");
    c.T->PingIntervalMs = 150;
    // With a 150 ms interval, 2 s of pumping sends several PINGs; each answer keeps the connection
    // alive.
    c.T->PingTimeoutMs = 600; // unanswered, it would end after about 750 ms
    ASSERT_TRUE(c.Connect(quiet.Port()));
    PumpFor(2000);
    EXPECT_FALSE(c.Ended) << c.EndError.toStdString();
    EXPECT_GE(quiet.Count("PING :"), 2);
    c.T.reset(); // destroying a live connection is fine too
}

} // namespace

namespace {

// A server on a thread of its own (the test thread plays the window thread and
// is held busy): it registers the client, then sends a block of lines and a
// PING, and notes when the PONG comes back.
class TFloodPingServer {
public:
    // Waits up to 5 s for Run to publish its port; it stays 0 if listening failed, which the test
    // checks.
    explicit TFloodPingServer(QByteArray flood) : FFlood(std::move(flood))
    {
        FThread = std::thread([this] { Run(); });
        const qint64 until = NowMs() + 5000;
        while (FPort == 0 && NowMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~TFloodPingServer()
    {
        FStop = true;
        FThread.join();
    }
    quint16 Port() const { return FPort; }
    // Run acts on this only after the welcome, and exchange(false) makes each call send the flood
    // once.
    void SendFlood() { FGo = true; }

    std::atomic<quint16> FPort{0};
    std::atomic<bool> FGo{false}, FStop{false};
    // Stamped by the server thread with NowMs and read by the test thread; both stay -1 until the
    // event happens.
    std::atomic<qint64> PingSentAt{-1}, PongAt{-1};

private:
    // Qt sockets here have no event loop on this thread, so everything uses the blocking waitFor
    // calls. The 10 ms read wait bounds each pass, so FGo and FStop are seen quickly.
    void Run()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return;
        FPort = server.serverPort();
        if (!server.waitForNewConnection(10000))
            return;
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        QByteArray buffer, line;
        bool welcomed = false;
        while (!FStop && s->state() == QAbstractSocket::ConnectedState) {
            if (welcomed && FGo.exchange(false)) {
                s->write(FFlood);
                s->write("PING :behind-the-flood\r\n");
                PingSentAt = NowMs();
                // Pushes the flood out in 100 ms waits until the buffer is drained, a wait fails,
                // or stop is set.
                while (s->bytesToWrite() > 0 && s->waitForBytesWritten(100) && !FStop) {
                }
            }
            s->waitForReadyRead(10);
            buffer += s->readAll();
            while (testsupport::TakeLine(buffer, line)) {
                line = line.trimmed();
                if (line.startsWith("USER ") && !welcomed) {
                    s->write(":fake 001 orv :Welcome\r\n");
                    welcomed = true;
                }
                // Only the first matching PONG is timed.
                if (line.endsWith("behind-the-flood") && line.startsWith("PONG") && PongAt < 0)
                    PongAt = NowMs();
            }
        }
    }

    QByteArray FFlood;
    std::thread FThread;
};

} // namespace

// PING is answered where the line is read: a PING behind 100,000 lines gets
// its PONG while the window thread, which handles the lines, is held busy.
TEST_F(ConnectionThread, PingBehindAFloodIsAnsweredWhileTheWindowThreadIsBusy)
{
    QByteArray flood;
    for (int i = 0; i < 100000; ++i)
        flood += ":u" + QByteArray::number(i % 500) + "!u@h PRIVMSG #c :line " + QByteArray::number(i) + "\r\n";
    TFloodPingServer server(flood);
    ASSERT_NE(server.Port(), 0);
    TConn c("orv");
    int handled = 0;
    c.T->OnPrivateMessage = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                                const QByteArray &) { ++handled; };
    ASSERT_TRUE(c.Connect(server.Port()));

    server.SendFlood();
    // The window thread is held busy (no events served) for up to 5 s.
    const qint64 until = NowMs() + 5000;
    while (server.PongAt < 0 && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(server.PongAt.load(), 0) << "no PONG while the window thread was busy";
    EXPECT_LT(server.PongAt - server.PingSentAt, 1000);
    // Zero handled lines show the PONG did not wait for the window thread to work through the
    // flood.
    EXPECT_EQ(handled, 0);

    // Released, the window thread handles every line, in order.
    EXPECT_TRUE(PumpUntil([&] { return handled == 100000; }, 30000)) << handled;
}

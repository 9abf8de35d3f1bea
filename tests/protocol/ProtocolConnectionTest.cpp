// The connection against an in-process server on loopback: line endings and
// the line length limit, the end of a connection (by the server, Quit,
// Disconnect, CloseSocket), handlers that block, concurrent senders, and the
// plain-word errors of connect.
#include "LineSplitter.h"
#include "ProtocolTestUtil.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

TEST(ProtocolLineSplitter, EndingsAndLimit)
{
    TLineSplitter s(10);
    QList<QByteArray> lines;
    const auto feed = [&](const QByteArray &bytes) {
        s.Feed(bytes.constData(), bytes.size(), [&](QByteArray &&l) { lines << l; });
    };
    // Split across feeds; CR before LF dropped, a lone CR kept.
    feed("ab\r");
    feed("\ncd\nef\r\r\n\n");
    EXPECT_EQ(lines, (QList<QByteArray>{"ab", "cd", "ef\r", ""}));
    lines.clear();
    // Exactly the limit, with and without CR; one more byte is cut.
    feed("0123456789\r\n0123456789\n0123456789X\r\nnext\n");
    EXPECT_EQ(lines, (QList<QByteArray>{"0123456789", "0123456789", "0123456789", "next"}));
    lines.clear();
    // Megabytes without a line feed never grow the buffer beyond the limit.
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 160; ++i) {
        feed(chunk);
        ASSERT_LE(s.Buffered(), 11);
    }
    feed("tail\nok\n");
    EXPECT_EQ(lines, (QList<QByteArray>{"xxxxxxxxxx", "ok"}));
}

TEST(ProtocolConnection, LineEndingsAndLongLines)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    log.Attach(irc, true);
    const QByteArray prefix = ":a!b@c PRIVMSG #c :";
    const QByteArray whole = prefix + QByteArray(TIdIRC::MaxLineLength - prefix.size(), 'w');
    const QByteArray tooLong = prefix + QByteArray(20000, 'x') + "\r\n";
    server.SendRaw(prefix + "one\r\n" + prefix + "two\n" + whole + "\r\n" + tooLong + prefix + "after\r\n");
    // 16 MB without a line feed, then a normal line.
    const QByteArray flood(1024 * 1024, 'f');
    for (int i = 0; i < 16; ++i)
        server.SendRaw(flood);
    server.SendRaw("\r\n" + prefix + "last\r\n");
    ASSERT_GE(log.WaitForIndex("PrivateMessage(a|b@c|#c|last)", 20000), 0);
    const QList<QByteArray> events = log.Events();
    QList<QByteArray> raws;
    for (const QByteArray &e : events)
        if (e.startsWith("Raw(in|"))
            raws << e.mid(7, e.size() - 8);
    ASSERT_EQ(raws.size(), 7);
    EXPECT_EQ(raws[0], "PRIVMSG #c one");
    EXPECT_EQ(raws[1], "PRIVMSG #c two");
    EXPECT_EQ(raws[2].size(), TIdIRC::MaxLineLength - 8) << "a line of the limit is handled whole";
    EXPECT_EQ(raws[3], "PRIVMSG #c " + QByteArray(TIdIRC::MaxLineLength - prefix.size(), 'x'));
    EXPECT_EQ(raws[4], "PRIVMSG #c after");
    EXPECT_EQ(raws[5], QByteArray(TIdIRC::MaxLineLength, 'f'));
    EXPECT_EQ(raws[6], "PRIVMSG #c last");
}

TEST(ProtocolConnection, ServerCloseRaisesConnectionLostAfterTheLastLine)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    EXPECT_TRUE(irc.Connected());
    server.SendRaw(":a!b@c PRIVMSG #c :first\r\nERROR :Closing Link: bye\r\n:a!b@c PRIVMSG #c :no line feed");
    server.CloseClient();
    ASSERT_FALSE(log.WaitFor("ConnectionLost(").isEmpty());
    EXPECT_EQ(log.Events(), (QList<QByteArray>{"Connected()", "PrivateMessage(a|b@c|#c|first)",
                                               "Error(Closing Link: bye)", "PrivateMessage(a|b@c|#c|no line feed)",
                                               "ConnectionLost(Connection closed by the server)"}));
    EXPECT_FALSE(irc.Connected());
    irc.Say("#c", "dropped"); // no error, nothing happens
    irc.Disconnect();
    EXPECT_EQ(log.Events().last(), "Disconnected()");
}

TEST(ProtocolConnection, AccumulatorSurvivesReconnect)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    server.Send(":s 311 me bob u h * :Bob");
    server.CloseClient();
    ASSERT_FALSE(log.WaitFor("ConnectionLost(").isEmpty());
    irc.Disconnect();
    ASSERT_TRUE(ConnectToFake(irc, server));
    server.Send(":s2 318 me bob :End");
    EXPECT_EQ(log.WaitFor("WhoIs("), "WhoIs([bob u h * Bob])");
    EXPECT_EQ(irc.SenderNickname(), "s2");
}

TEST(ProtocolConnection, DeliberateEndsRaiseNoConnectionLost)
{
    for (const char *how : {"Disconnect", "Quit", "CloseSocket"}) {
        SCOPED_TRACE(how);
        TEventLog log; // declared first: it outlives the engine and its reading thread
        TIdIRC irc;
        log.Attach(irc);
        TFakeServer server;
        ASSERT_TRUE(ConnectToFake(irc, server));
        QElapsedTimer t;
        t.start();
        if (QByteArray(how) == "Disconnect") {
            irc.Disconnect();
        } else if (QByteArray(how) == "Quit") {
            irc.Quit("see you all");
            EXPECT_GE(t.elapsed(), 95);
            EXPECT_TRUE(server.Expect("QUIT :see you all"));
        } else {
            irc.CloseSocket();
        }
        EXPECT_FALSE(irc.Connected());
        EXPECT_TRUE(server.ClientClosed(5000));
        // Lines sent now are no longer handled; the server closing raises nothing.
        server.Send(":a!b@c PRIVMSG #c :late");
        server.CloseClient();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        irc.Disconnect(); // after a Disconnect, a second one raises nothing more
        EXPECT_EQ(log.Events(), (QList<QByteArray>{"Connected()", "Disconnected()"}));
    }
}

TEST(ProtocolConnection, QuitWhenServerClosesFirstRaisesNoConnectionLost)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    std::thread serverSide([&] {
        if (server.Expect("QUIT :bye")) {
            server.Send("ERROR :Closing Link");
            server.CloseClient();
        }
    });
    irc.Quit("bye");
    serverSide.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(log.WaitFor("ConnectionLost(", 200).isEmpty());
    EXPECT_FALSE(irc.Connected());
}

// CloseSocket and Quit return promptly while the reading thread is held in an
// event handler; Disconnect waits only for that handler to return, and may be
// called from inside a handler.
TEST(ProtocolConnection, BlockedHandlerDoesNotHoldCloseQuitOrDisconnect)
{
    for (const char *how : {"CloseSocket", "Quit"}) {
        SCOPED_TRACE(how);
        TIdIRC irc;
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        irc.OnPrivateMessage = [&](TIdIRC *, const QByteArray &, const QByteArray &, const QByteArray &,
                                   const QByteArray &) {
            entered.set_value();
            released.wait();
        };
        TFakeServer server;
        ASSERT_TRUE(ConnectToFake(irc, server));
        server.Send(":a!b@c PRIVMSG #c :hold on");
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QElapsedTimer t;
        t.start();
        if (QByteArray(how) == "Quit")
            irc.Quit("bye");
        else
            irc.CloseSocket();
        EXPECT_LT(t.elapsed(), 2000);
        EXPECT_FALSE(irc.Connected());
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            release.set_value();
        });
        irc.Disconnect();
        EXPECT_GE(t.elapsed(), 250) << "Disconnect joins the reading thread";
        releaser.join();
    }

    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    irc.OnJoin = [&](TIdIRC *self, const QByteArray &, const QByteArray &, const QByteArray &) { self->Disconnect(); };
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    server.Send(":a!b@c JOIN #c");
    EXPECT_FALSE(log.WaitFor("Disconnected()").isEmpty());
    EXPECT_TRUE(server.ClientClosed(5000));
    EXPECT_FALSE(irc.Connected());
}

// A handler that disconnects its own engine lets its reading thread go on
// alone; the engine, freed right after, waits until that thread has returned
// through the engine's code (before, it was freed under the thread's feet).
TEST(ProtocolConnection, EngineFreedAfterItsHandlerDisconnectedItWaitsForTheHandler)
{
    std::atomic<bool> returned{false};
    std::promise<void> disconnected;
    auto irc = std::make_unique<TIdIRC>();
    irc->OnJoin = [&](TIdIRC *self, const QByteArray &, const QByteArray &, const QByteArray &) {
        self->Disconnect();
        disconnected.set_value();
        // Still on the way out when the engine is asked to go.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        returned = true;
    };
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(*irc, server));
    server.Send(":a!b@c JOIN #c");
    ASSERT_EQ(disconnected.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    irc.reset();
    EXPECT_TRUE(returned);
}

// While a handler holds the reading thread, the socket thread stops reading
// once a bounded amount of lines waits; afterwards every line arrives, in order.
TEST(ProtocolConnection, SlowHandlerPausesAndResumesReading)
{
    std::atomic<int> received{0};
    std::atomic<bool> inOrder{true};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TIdIRC irc;
    irc.OnPrivateMessage = [&](TIdIRC *, const QByteArray &, const QByteArray &, const QByteArray &,
                               const QByteArray &text) {
        if (received == 0)
            released.wait();
        if (text.left(text.indexOf(' ')).toInt() != received)
            inOrder = false;
        ++received;
    };
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    constexpr int KLines = 50000; // about 5 MB, far more than the reader may have waiting
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        release.set_value();
    });
    QByteArray batch;
    for (int i = 0; i < KLines; ++i) {
        batch += ":a!b@c PRIVMSG #c :" + QByteArray::number(i) + ' ' + QByteArray(70, 'x') + "\r\n";
        if (batch.size() > 256 * 1024) {
            server.SendRaw(batch);
            batch.clear();
        }
    }
    server.SendRaw(batch);
    releaser.join();
    for (int i = 0; i < 300 && received < KLines; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(received.load(), KLines);
    EXPECT_TRUE(inOrder.load());
    irc.Disconnect();
}

TEST(ProtocolConnection, DestructorEndsAnOpenConnection)
{
    TFakeServer server;
    QElapsedTimer t;
    {
        TIdIRC irc;
        ASSERT_TRUE(ConnectToFake(irc, server));
        t.start();
    }
    EXPECT_TRUE(server.ClientClosed(5000));
}

TEST(ProtocolConnection, ConcurrentSendersNeverInterleave)
{
    std::atomic<int> raws{0};
    TIdIRC irc;
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    irc.OnRaw = [&](TIdIRC *, bool in, const QByteArray &) {
        if (!in)
            raws++;
    };
    constexpr int KLines = 5000;
    const QByteArray padding(200, 'p');
    const auto sender = [&](char id) {
        for (int i = 0; i < KLines; ++i)
            irc.Say("#c", QByteArray(1, id) + ' ' + QByteArray::number(i) + ' ' + padding);
    };
    std::thread a(sender, 'a'), b(sender, 'b');
    int next[2] = {0, 0};
    QByteArray line;
    const QRegularExpression shape(QStringLiteral("^PRIVMSG #c :([ab]) (\\d+) p{200}$"));
    int bad = 0;
    for (int n = 0; n < 2 * KLines && server.ReadLine(line, 10000); ++n) {
        const auto m = shape.match(QString::fromLatin1(line));
        if (!m.hasMatch()) {
            ++bad;
            continue;
        }
        int &expected = next[m.captured(1) == QLatin1String("a") ? 0 : 1];
        EXPECT_EQ(m.captured(2).toInt(), expected);
        expected = m.captured(2).toInt() + 1;
    }
    a.join();
    b.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(next[0], KLines);
    EXPECT_EQ(next[1], KLines);
    EXPECT_EQ(raws.load(), 2 * KLines);
}

TEST(ProtocolConnection, MsSinceLastReceive)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(irc.MsSinceLastReceive(), 250) << "counted from the connect";
    server.Send(":s NOTICE me :x");
    ASSERT_FALSE(log.WaitFor("Notice(").isEmpty());
    const qint64 afterLine = irc.MsSinceLastReceive();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(irc.MsSinceLastReceive(), afterLine + 150);
}

// ---------------------------------------------------------------- connect errors

QString ConnectError(TIdIRC &irc, const QByteArray &host, int port)
{
    try {
        irc.Connect(host, port);
    } catch (const EIdIRCError &e) {
        EXPECT_FALSE(irc.Connected());
        return e.Message();
    }
    ADD_FAILURE() << "connect did not fail";
    return {};
}

TEST(ProtocolConnectErrors, PlainWords)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    quint16 closedPort;
    {
        TFakeServer gone;
        closedPort = gone.Port();
    }
    EXPECT_EQ(ConnectError(irc, "127.0.0.1", closedPort),
              QStringLiteral("Could not connect to 127.0.0.1 port %1: connection refused").arg(closedPort));
    // A name that cannot be a host name fails without asking any name server.
    EXPECT_EQ(ConnectError(irc, "no such host", 6667), QStringLiteral("Could not connect to no such host port 6667: host not found"));
    EXPECT_EQ(ConnectError(irc, "", 6667), QStringLiteral("No server host name is set"));
    EXPECT_EQ(ConnectError(irc, "127.0.0.1", 0), QStringLiteral("The port 0 is not valid"));
    irc.ProxyVersion = TSocksVersion::svSocks5;
    irc.ProxyHost = "127.0.0.1";
    irc.ProxyPort = closedPort;
    EXPECT_EQ(ConnectError(irc, "127.0.0.1", 6667),
              QStringLiteral("Could not connect to the SOCKS proxy 127.0.0.1 port %1: connection refused").arg(closedPort));
    irc.ProxyHost.clear();
    EXPECT_EQ(ConnectError(irc, "127.0.0.1", 6667), QStringLiteral("No SOCKS proxy host is set"));
    EXPECT_EQ(log.Events(), QList<QByteArray>{}) << "a failed connect raises no event";
}

// A server or proxy that accepts and then says nothing: each phase ends after
// ConnectTimeoutMs.
TEST(ProtocolConnectErrors, SilentPeerTimesOut)
{
    TFakeServer silent;
    const struct {
        const char *Name;
        TSocksVersion Proxy;
        bool Tls;
        QString Message;
    } rows[] = {
        {"socks5", TSocksVersion::svSocks5, false, QStringLiteral("The SOCKS proxy did not complete the handshake in time")},
        {"socks4", TSocksVersion::svSocks4, false, QStringLiteral("The SOCKS proxy did not complete the handshake in time")},
        {"tls", TSocksVersion::svNoSocks, true, QStringLiteral("The TLS handshake with 127.0.0.1 port %1 timed out").arg(silent.Port())},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TIdIRC irc;
        irc.ConnectTimeoutMs = 300;
        irc.ProxyVersion = row.Proxy;
        irc.ProxyHost = "127.0.0.1";
        irc.ProxyPort = silent.Port();
        irc.Tls.Enabled = row.Tls;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(ConnectError(irc, "127.0.0.1", silent.Port()), row.Message);
        EXPECT_GE(t.elapsed(), 250);
        ASSERT_TRUE(silent.Accept());
        silent.CloseClient();
    }
}

TEST(ProtocolConnectErrors, CloseSocketDuringConnect)
{
    TFakeServer silentProxy;
    TIdIRC irc;
    irc.ProxyVersion = TSocksVersion::svSocks5;
    irc.ProxyHost = "127.0.0.1";
    irc.ProxyPort = silentProxy.Port();
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        irc.CloseSocket();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(irc.Connect("127.0.0.1", 6667), EIdNotASocket);
    EXPECT_LT(t.elapsed(), 5000);
    closer.join();
    EXPECT_FALSE(irc.Connected());
}

} // namespace

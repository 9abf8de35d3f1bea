// DCC chat sessions over loopback: our listening side against our connecting
// side and against plain sockets, the line rules of each side, the window
// messages, and the ends (Disconnect, a receiver that goes away).
#include <gtest/gtest.h>

#include "DCCChatUnit.h"
#include "DCCTestSupport.h"
#include "TestProcess.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <limits>
#include <memory>

using namespace dcctest;

namespace {

struct DCCChat : ::testing::Test {
    TReceiver receiver;
    int port = testsupport::FreeLoopbackPort();

    void SetUp() override
    {
        receiver.ReadLine = [](QObject *thread) {
            auto *session = dynamic_cast<IDCCChatSession *>(thread);
            return session ? session->LastLine() : QByteArray("no session");
        };
    }
    std::unique_ptr<TDCCChatServer> NewServer(TDCCChatInfo *info)
    {
        auto server = std::make_unique<TDCCChatServer>();
        server->SetChatInfo(info);
        server->SetNick(QStringLiteral("peer"));
        server->SetNotificationHwnd(&receiver);
        server->SetPortRange(port, port);
        return server;
    }
    std::unique_ptr<TDCCChatClient> NewClient(TDCCChatInfo *info, int toPort)
    {
        auto client = std::make_unique<TDCCChatClient>();
        client->SetChatInfo(info);
        client->SetNick(QStringLiteral("offerer"));
        client->SetHost(QStringLiteral("127.0.0.1"));
        client->SetPort(toPort);
        client->SetNotificationHwnd(&receiver);
        return client;
    }
};

// Everything in this test reports to the one fixture receiver, so the counts and line lists below
// are told apart by passing the session as the thread argument of Count and Lines.
TEST_F(DCCChat, LinesTravelBothWaysAndOnlyTheListeningSideReportsBlankLines)
{
    TDCCChatInfo own, accepted;
    own.Outgoing = true;
    auto server = NewServer(&own);
    // SetNick writes the nick into the info given earlier by SetChatInfo, before start, so
    // own.Nick is already "peer" here.
    EXPECT_EQ(own.Nick, QStringLiteral("peer"));
    server->start();
    ASSERT_EQ(server->Port(), port);

    auto client = NewClient(&accepted, port);
    client->start();
    // Each side sends its own WM_DCC_CONNECTED to the shared receiver, so a total of 2 means both
    // the listening and the accepting side are up.
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CONNECTED) == 2; }));
    EXPECT_TRUE(server->Connected());
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(own.Accepted);
    EXPECT_TRUE(accepted.Accepted);
    EXPECT_EQ(server->PeerAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client->PeerAddress(), QStringLiteral("127.0.0.1"));

    // These lines test what survives the trip: an empty line, a line of spaces around a control
    // byte, and UTF-8 bytes that must arrive unchanged.
    for (const QByteArray &line : {QByteArray("hello"), QByteArray(""), QByteArray(" \x03 "), QByteArray("b\xc3\xa4r")})
        client->SendLine(line);
    for (const QByteArray &line : {QByteArray("hi"), QByteArray(""), QByteArray("  "), QByteArray("\x01" "ACTION waves\x01")})
        server->SendLine(line);

    // The listening side reports all four lines, the empty one included. The accepting side drops
    // the empty and the space-only line, so only "hi" and the ACTION line arrive, with its \x01
    // bytes intact.
    const QList<QByteArray> atServer = {"hello", "", " \x03 ", "b\xc3\xa4r"};
    const QList<QByteArray> atClient = {"hi", "\x01" "ACTION waves\x01"};
    // The wait checks only the sizes, so a wrong line shows up as a mismatch in the comparisons
    // below rather than as a timeout.
    ASSERT_TRUE(WaitFor([&] {
        return receiver.Lines(server.get()).size() == atServer.size()
            && receiver.Lines(client.get()).size() == atClient.size();
    }));
    EXPECT_EQ(receiver.Lines(server.get()), atServer);
    EXPECT_EQ(receiver.Lines(client.get()), atClient);

    // The accepting side closes: the listening side ends and says so; the
    // accepting side ends silently.
    client->Disconnect();
    // Waiting on the server's WM_DCC_CLOSED also means every line it reported before the close is
    // already recorded.
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CLOSED, server.get()) == 1; }));
    ASSERT_TRUE(client->wait(5000));
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(receiver.Count(WM_DCC_CLOSED, client.get()), 0);
    server->SendLine("nobody listens");   // not connected: nothing happens
}

TEST_F(DCCChat, LinesEndAtLineFeedWithOrWithoutCarriageReturn)
{
    // Our listening side, a plain socket as the peer.
    TDCCChatInfo own;
    auto server = NewServer(&own);
    server->start();
    ASSERT_EQ(server->Port(), port);
    auto peer = std::async(std::launch::async, [this] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!s.waitForConnected(3000))
            return false;
        // The stream holds an empty line ("\r\n" alone), a space-only line, a CRLF ending and
        // "three" split over two writes, which must be joined into one line.
        s.write("one\n\r\n  \ntwo\r\nthr");
        s.waitForBytesWritten(3000);
        s.write("ee\n");
        s.waitForBytesWritten(3000);
        // The short read wait gives the server time to take in the bytes before this socket
        // closes.
        s.waitForReadyRead(200);
        s.disconnectFromHost();
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CLOSED, server.get()) == 1; }));
    EXPECT_TRUE(peer.get());
    // The listening side keeps the empty and the space-only line: five lines from this stream.
    EXPECT_EQ(receiver.Lines(server.get()), (QList<QByteArray>{"one", "", "  ", "two", "three"}));

    // Our accepting side, a plain listening socket as the peer.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    TDCCChatInfo accepted;
    auto client = NewClient(&accepted, listener.serverPort());
    client->start();
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QTcpSocket *s = listener.nextPendingConnection();
    // Against the accepting side, the same kind of stream, plus a tab-only line, yields only the
    // three lines with text: "", "  " and "\t" are all dropped.
    s->write("one\n\r\n  \ntwo\r\n\t\nthree\n");
    s->flush();
    ASSERT_TRUE(WaitFor([&] { return receiver.Lines(client.get()).size() == 3; }));
    EXPECT_EQ(receiver.Lines(client.get()), (QList<QByteArray>{"one", "two", "three"}));
    // The peer closing ends the accepting side quietly.
    s->disconnectFromHost();
    // isFinished rather than a close message: this side ends without sending WM_DCC_CLOSED.
    ASSERT_TRUE(WaitFor([&] { return client->isFinished(); }));
    EXPECT_EQ(receiver.Count(WM_DCC_CLOSED, client.get()), 0);
}

TEST_F(DCCChat, AnOfferNobodyTakesEndsOnDisconnectAndAPortInUseIsReported)
{
    TDCCChatInfo own;
    auto server = NewServer(&own);
    server->start();
    ASSERT_EQ(server->Port(), port);

    // The one port of the range is taken: the second offer reports 0 and ends.
    TDCCChatInfo second;
    auto busy = NewServer(&second);
    busy->start();
    // Port() is 0 when no port of the range could be bound. Here the only one, port, is held by
    // the first server.
    EXPECT_EQ(busy->Port(), 0);
    // Even a session that never listened reports WM_DCC_CLOSED, so a window can always learn that
    // it ended.
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CLOSED, busy.get()) == 1; }));

    server->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CLOSED, server.get()) == 1; }));
    // Nobody connected, so Accepted stays false.
    EXPECT_FALSE(own.Accepted);
    // The port is free again.
    QTcpServer again;
    // Listening on the same port succeeds only if the cancelled offer has released its listening
    // socket.
    EXPECT_TRUE(again.listen(QHostAddress::Any, static_cast<quint16>(port)));

    // A range whose high end is below its low end.
    TDCCChatInfo third;
    auto wrong = NewServer(&third);
    // The high end is below the low end, so there is no port to try and Port() stays 0.
    wrong->SetPortRange(port, port - 1);
    wrong->start();
    EXPECT_EQ(wrong->Port(), 0);
}

TEST(DCCPortRange, TheHighEndIsRandomBelowTheMaximumAndOverflowsFail)
{
    int low = 0, high = 0;
    // When low equals high the range is the single port 1024, and both outputs are that port.
    EXPECT_TRUE(dcc::ComputePortRange(1024, 1024, low, high));
    EXPECT_EQ(low, 1024);
    EXPECT_EQ(high, 1024);
    // High is random, so 50 rounds check that for 1024..1030 it always lands in [1024, 1030). The
    // maximum itself is never chosen.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(dcc::ComputePortRange(1024, 1030, low, high));
        EXPECT_GE(high, 1024);
        EXPECT_LT(high, 1030);
    }
    // A maximum below the minimum fails. So do spans too wide for int: from -5 to INT_MAX-1 is
    // INT_MAX+4.
    EXPECT_FALSE(dcc::ComputePortRange(2000, 1000, low, high));
    EXPECT_FALSE(dcc::ComputePortRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), low, high));
    EXPECT_FALSE(dcc::ComputePortRange(-5, std::numeric_limits<int>::max() - 1, low, high));
}

TEST_F(DCCChat, ASessionNeverHangsOnAReceiverThatWentAwayOrWaitsForIt)
{
    TDCCChatInfo own, accepted;
    auto server = NewServer(&own);
    server->start();
    ASSERT_EQ(server->Port(), port);
    // The client gets a receiver of its own, so that receiver can be destroyed while the client
    // still has messages waiting on it.
    auto receiverOfClient = std::make_unique<TReceiver>();
    auto client = NewClient(&accepted, port);
    client->SetNotificationHwnd(receiverOfClient.get());
    client->start();
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CONNECTED, server.get()) == 1 && client->Connected(); }));

    // A line waits for the client's receiver, which goes away unhandled.
    server->SendLine("pending");
    server->SendLine("and another");
    // The pause lets the client post "pending" to its receiver before that receiver is destroyed
    // unhandled.
    QThread::msleep(50);
    receiverOfClient.reset();
    server->SendLine("after");
    server->Disconnect();
    // After its receiver is gone and the peer disconnects, the client must still end within 5 s
    // and not block on the lost notification.
    EXPECT_TRUE(client->wait(5000));

    // The window handling a line closes the session it came from (its tab
    // closed): the session ends instead of waiting for ever.
    TDCCChatInfo own2, accepted2;
    auto server2 = NewServer(&own2);
    server2->SetPortRange(port, port);
    // The first server must be finished before server2 can bind the same single port.
    ASSERT_TRUE(WaitFor([&] { return server->isFinished(); }));
    server2->start();
    ASSERT_EQ(server2->Port(), port);
    auto client2 = NewClient(&accepted2, port);
    client2->start();
    ASSERT_TRUE(WaitFor([&] { return receiver.Count(WM_DCC_CONNECTED, server2.get()) == 1; }));
    // OnMessage runs inside DCCMessage while server2 waits for its line to be handled. Destroying
    // server2 there is what a closed tab does.
    receiver.OnMessage = [&](int message, QObject *thread) {
        if (message == WM_DCC_LINE && thread == server2.get())
            server2.reset();
    };
    client2->SendLine("bye");
    // server2 being reset shows that its destruction returned while its own line was still
    // pending; the client then sees the close and ends.
    ASSERT_TRUE(WaitFor([&] { return !server2; }));
    ASSERT_TRUE(WaitFor([&] { return client2->isFinished(); }));
}

} // namespace

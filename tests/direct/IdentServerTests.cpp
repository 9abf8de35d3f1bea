// The ident responder on a free loopback port, queried by real sockets.
#include <gtest/gtest.h>

#include "IdentServerUnit.h"
#include "TestProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

namespace {

// Sends bytes from another thread (the responder accepts on this one, so
// the test keeps the event loop running) and returns all that came back
// before the responder closed.
QByteArray Ask(quint16 port, const QByteArray &bytes, bool closeEarly = false)
{
    auto result = std::async(std::launch::async, [port, bytes, closeEarly] {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!s.waitForConnected(3000))
            return QByteArray("no connection");
        s.write(bytes);
        s.waitForBytesWritten(3000);
        if (closeEarly) {
            s.disconnectFromHost();
            return QByteArray();
        }
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
            if (s.waitForReadyRead(100))
                got += s.readAll();
        }
        got += s.readAll();
        return got;
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

struct DirectIdent : ::testing::Test {
    TIdentServer server;
    quint16 port = testsupport::FreeLoopbackPort();
    void SetUp() override
    {
        server.SetPort(port);
        server.SetBindAddress(QHostAddress(QHostAddress::LocalHost));
        server.SetUserId("johndoe");
        server.SetSystem("WIN32");
        server.SetActive(true);
        ASSERT_TRUE(server.Active());
    }
};

} // namespace

TEST_F(DirectIdent, AnswersEveryQueryAndCloses)
{
    struct Row {
        QByteArray sent, reply;
    } rows[] = {
        {"6191, 23\r\n", "6191, 23 : USERID : WIN32 : johndoe\r\n"},
        {"  6191 ,  23  \n", "  6191 ,  23   : USERID : WIN32 : johndoe\r\n"}, // echoed as received
        {"59060 , 39623\r\n", "59060 , 39623 : USERID : WIN32 : johndoe\r\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Ask(port, row.sent), row.reply) << row.sent.toStdString();
}

TEST_F(DirectIdent, SurvivesBadClients)
{
    // Closing before a line, and a line far too long, get no reply; the
    // responder goes on answering others.
    EXPECT_EQ(Ask(port, "123", true), QByteArray());
    EXPECT_EQ(Ask(port, QByteArray(5000, 'x')), QByteArray());
    EXPECT_EQ(Ask(port, "1, 2\r\n"), QByteArray("1, 2 : USERID : WIN32 : johndoe\r\n"));
}

TEST_F(DirectIdent, BindFailureAndSwitchingOff)
{
    TIdentServer second;
    second.SetPort(port);
    second.SetBindAddress(QHostAddress(QHostAddress::LocalHost));
    EXPECT_THROW(second.SetActive(true), EIdentBindError);
    EXPECT_FALSE(second.Active());

    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(testsupport::WaitForPort(port, 200));
    server.SetActive(true); // and on again
    EXPECT_EQ(Ask(port, "1, 2\n"), QByteArray("1, 2 : USERID : WIN32 : johndoe\r\n"));
}

namespace {

// Open socket descriptors of this process (Linux); -1 elsewhere.
int OpenDescriptors()
{
#ifdef Q_OS_LINUX
    int sockets = 0;
    std::error_code error;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0)
            ++sockets;
    return sockets;
#else
    return -1;
#endif
}

// Waits (serving the responder's accepts) until the socket, used only on this
// thread, has been closed by the peer; false when it is still open at the end.
bool ClosedByPeer(QTcpSocket &s, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        if (s.state() == QAbstractSocket::UnconnectedState)
            return true;
        s.waitForReadyRead(10);
        s.readAll();
    }
    return false;
}

} // namespace

// Only a pair of port numbers (1 to 65535, blanks around them allowed) is
// answered; anything else the peer sends is never echoed back.
TEST_F(DirectIdent, AnswersOnlyAPairOfPortNumbers)
{
    struct Row {
        QByteArray sent;
        bool answered;
    } rows[] = {
        {"1, 65535\r\n", true},
        {"\t443 ,6667\r\n", true},
        {"0, 23\r\n", false},
        {"65536, 23\r\n", false},
        {"6191, 23 : USERID : UNIX : root\r\n", false},
        {"6191, 23, 5\r\n", false},
        {"6191\r\n", false},
        {"+6191, 23\r\n", false},
        {"6191, -23\r\n", false},
        {", 23\r\n", false},
        {"61 91, 23\r\n", false},
        {"\r\n", false},
        {"hello world\r\n", false},
    };
    for (const Row &row : rows) {
        const QByteArray query = row.sent.left(row.sent.size() - 2);
        EXPECT_EQ(Ask(port, row.sent), row.answered ? query + " : USERID : WIN32 : johndoe\r\n" : QByteArray())
            << row.sent.toStdString();
    }
}

// A peer that sends a byte now and then is still dropped when the deadline of
// its query has passed: the wait does not start again with every byte.
TEST_F(DirectIdent, OneDeadlinePerQuery)
{
    server.SetQueryTimeoutMs(1000);
    QTcpSocket s;
    s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(s.waitForConnected(3000));
    QElapsedTimer t;
    t.start();
    // "1, 2" one byte every 200 ms, never finished by a line end.
    const QByteArray trickle = "1,   2         ";
    qsizetype i = 0;
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 6000) {
        s.write(trickle.mid(i++ % trickle.size(), 1));
        s.flush();
        ClosedByPeer(s, 200);
    }
    EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState);
    EXPECT_LT(t.elapsed(), 3000);
}

// At most 16 queries at once: the 17th is closed at once, unanswered; once
// the others are gone queries are answered again and no descriptor is left.
TEST_F(DirectIdent, AtMostSixteenAtOnce)
{
    const int before = OpenDescriptors();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < TIdentServer::MaxQueries; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        ASSERT_TRUE(silent.back()->waitForConnected(3000));
    }
    // Let the responder take them all.
    QElapsedTimer t;
    t.start();
    while (server.BusyQueries() < TIdentServer::MaxQueries && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(server.BusyQueries(), TIdentServer::MaxQueries);

    QTcpSocket extra;
    extra.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(extra.waitForConnected(3000));
    extra.write("1, 2\r\n");
    t.restart();
    EXPECT_TRUE(ClosedByPeer(extra, 3000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(extra.readAll().isEmpty());

    for (auto &s : silent)
        s->abort();
    silent.clear();
    t.restart();
    while (server.BusyQueries() > 0 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(server.BusyQueries(), 0);
    EXPECT_EQ(Ask(port, "1, 2\r\n"), QByteArray("1, 2 : USERID : WIN32 : johndoe\r\n"));
    extra.abort();
    if (before >= 0) {
        t.restart();
        while (OpenDescriptors() > before && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_LE(OpenDescriptors(), before);
    }
}

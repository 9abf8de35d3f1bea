// The ident responder on a free loopback port, queried by real sockets.
#include <gtest/gtest.h>

#include "IdentServerUnit.h"
#include "TestProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>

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

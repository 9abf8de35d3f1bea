// SOCKS 4, 4A and 5 through real proxies on loopback (dante, microsocks, a
// SOCKS 4A server) to a real ngircd, and proxies that misbehave.
#include "NgircdServer.h"
#include "ProtocolTestUtil.h"
#include "Socks.h"
#include "SocksProxies.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using testsupport::NgircdServer;
using testsupport::SocksProxy;

namespace {

// Each test gets a fresh ngircd from SetUp; each test starts its own proxies.
class ProtocolSocks : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FIrcd.Start()) << FIrcd.Error().toStdString(); }

    // Registers through the proxy; the welcome proves the tunnel carries both ways.
    void ExpectWelcome(SocksProxy::Kind kind, TSocksVersion version, const QByteArray &host,
                       const QByteArray &user = {}, const QByteArray &password = {})
    {
        // A new proxy on every call gives each call its own proxy log, which matters because one
        // test calls this helper more than once.
        SocksProxy proxy(kind, user, password);
        ASSERT_TRUE(proxy.Start()) << proxy.Error().toStdString();
        TEventLog log;
        TIdIRC irc;
        irc.SetNickname("tunnel");
        irc.SetUsername("tunnel");
        log.Attach(irc);
        irc.ProxyVersion = version;
        irc.ProxyHost = "127.0.0.1";
        irc.ProxyPort = proxy.Port();
        // Credentials are offered only when a user name is given; an empty user means the client
        // proposes no authentication.
        irc.ProxyAuthentication = !user.isEmpty();
        irc.ProxyUsername = user;
        irc.ProxyPassword = password;
        // The time limit turns a stalled proxy into an error instead of a hang.
        irc.ConnectTimeoutMs = 5000;
        try {
            irc.Connect(host, FIrcd.Port());
        } catch (const EIdIRCError &e) {
            // FAIL returns only from this helper, so the calling test still runs its next steps.
            FAIL() << e.what() << "\n" << proxy.Log().toStdString();
        }
        EXPECT_TRUE(log.WaitFor("ServerWelcome([tunnel Welcome").size() > 0) << proxy.Log().toStdString();
        // The client sends a message to its own nick; the server delivers it back to the sender,
        // so the echo proves that data flows both ways through the tunnel.
        irc.Say("tunnel", "echo through the proxy");
        EXPECT_FALSE(log.WaitFor("PrivateMessage(tunnel|").isEmpty());
        // The proxy's log is copied because the proxy is destroyed when this helper returns.
        FLastProxyLog = proxy.Log();
    }

    // Returns the message of the thrown error, or "connected". The caller starts the proxy, so one
    // proxy can serve several attempts.
    QString ConnectError(SocksProxy &proxy, TSocksVersion version, const QByteArray &host, int port,
                         const QByteArray &user = {}, const QByteArray &password = {})
    {
        TIdIRC irc;
        irc.ProxyVersion = version;
        irc.ProxyHost = "127.0.0.1";
        irc.ProxyPort = proxy.Port();
        irc.ProxyAuthentication = !user.isEmpty();
        irc.ProxyUsername = user;
        irc.ProxyPassword = password;
        irc.ConnectTimeoutMs = 5000;
        try {
            irc.Connect(host, port);
        } catch (const EIdIRCError &e) {
            return e.Message();
        }
        return QStringLiteral("connected");
    }

    // Binds a free port and closes it again when s is destroyed on return, so a later connection
    // to that port is refused.
    quint16 ClosedPort()
    {
        QTcpServer s;
        s.listen(QHostAddress(QHostAddress::LocalHost), 0);
        return s.serverPort();
    }

    NgircdServer FIrcd;
    QByteArray FLastProxyLog;
};

TEST_F(ProtocolSocks, DanteSocks4)
{
    ExpectWelcome(SocksProxy::Kind::Dante, TSocksVersion::svSocks4, "127.0.0.1");
    // A name is resolved here for SOCKS 4.
    ExpectWelcome(SocksProxy::Kind::Dante, TSocksVersion::svSocks4, "localhost");
}

TEST_F(ProtocolSocks, DanteSocks5)
{
    ExpectWelcome(SocksProxy::Kind::Dante, TSocksVersion::svSocks5, "127.0.0.1");
}

// "host=localhost" in the proxy log shows that the name reached the proxy unresolved. The same
// kind of proxy then also accepts a plain SOCKS 4 request that carries an address.
TEST_F(ProtocolSocks, Socks4aSendsTheName)
{
    ExpectWelcome(SocksProxy::Kind::Socks4a, TSocksVersion::svSocks4A, "localhost");
    EXPECT_TRUE(FLastProxyLog.contains("host=localhost")) << FLastProxyLog.toStdString();
    ExpectWelcome(SocksProxy::Kind::Socks4a, TSocksVersion::svSocks4, "127.0.0.1");
}

// After one successful login, a second proxy with the same credentials must reject a wrong
// password and a client that offers no credentials, each with its own message.
TEST_F(ProtocolSocks, MicrosocksUserAndPassword)
{
    ExpectWelcome(SocksProxy::Kind::Microsocks, TSocksVersion::svSocks5, "127.0.0.1", "alice", "s3cret");
    SocksProxy proxy(SocksProxy::Kind::Microsocks, "alice", "s3cret");
    ASSERT_TRUE(proxy.Start()) << proxy.Error().toStdString();
    EXPECT_EQ(ConnectError(proxy, TSocksVersion::svSocks5, "127.0.0.1", FIrcd.Port(), "alice", "wrong"),
              QStringLiteral("The SOCKS proxy rejected the user name or password"));
    EXPECT_EQ(ConnectError(proxy, TSocksVersion::svSocks5, "127.0.0.1", FIrcd.Port()),
              QStringLiteral("The SOCKS proxy accepts none of the offered authentication methods"));
}

// A SOCKS 5 reply names the destination's refusal, while the SOCKS 4 reply only reports a generic
// rejection. The message repeats the host as the client gave it, so the SOCKS 4A case names
// localhost.
TEST_F(ProtocolSocks, ProxyRefusesTheDestination)
{
    const quint16 closed = ClosedPort();
    SocksProxy dante(SocksProxy::Kind::Dante);
    ASSERT_TRUE(dante.Start()) << dante.Error().toStdString();
    EXPECT_EQ(ConnectError(dante, TSocksVersion::svSocks5, "127.0.0.1", closed),
              QStringLiteral("The SOCKS proxy refused the connection to 127.0.0.1 port %1: connection refused by the destination").arg(closed));
    EXPECT_EQ(ConnectError(dante, TSocksVersion::svSocks4, "127.0.0.1", closed),
              QStringLiteral("The SOCKS proxy refused the connection to 127.0.0.1 port %1: request rejected or failed").arg(closed));
    SocksProxy socks4a(SocksProxy::Kind::Socks4a);
    ASSERT_TRUE(socks4a.Start()) << socks4a.Error().toStdString();
    EXPECT_EQ(ConnectError(socks4a, TSocksVersion::svSocks4A, "localhost", closed),
              QStringLiteral("The SOCKS proxy refused the connection to localhost port %1: request rejected or failed").arg(closed));
}

// The requests on the wire, byte for byte.
TEST(ProtocolSocksHandshake, RequestBytes)
{
    // Builds a handshake and returns only what Begin writes first. When Begin fails and error is
    // given, the handshake's error text is stored there.
    const auto first = [](TSocksVersion v, const QByteArray &host, bool auth, QString *error = nullptr) {
        TSocksHandshake h(v, host, 6667, 0x0A000001, auth, "user", "pw");
        QByteArray out;
        if (!h.Begin(out) && error)
            *error = h.Error();
        return out;
    };
    // Each expected array is given an explicit length because it contains zero bytes, which would
    // otherwise end the C string early.
    EXPECT_EQ(first(TSocksVersion::svSocks4, "127.0.0.1", false), QByteArray("\x04\x01\x1a\x0b\x7f\x00\x00\x01\x00", 9));
    EXPECT_EQ(first(TSocksVersion::svSocks4, "irc.example.net", true), QByteArray("\x04\x01\x1a\x0b\x0a\x00\x00\x01user\x00", 13));
    EXPECT_EQ(first(TSocksVersion::svSocks4A, "irc.example.net", false),
              QByteArray("\x04\x01\x1a\x0b\x00\x00\x00\x01\x00irc.example.net\x00", 25));
    EXPECT_EQ(first(TSocksVersion::svSocks5, "irc.example.net", false), QByteArray("\x05\x01\x00", 3));
    EXPECT_EQ(first(TSocksVersion::svSocks5, "irc.example.net", true), QByteArray("\x05\x02\x00\x02", 4));
    QString error;
    // For an IPv6 literal under SOCKS 4, Begin fails, writes nothing and reports why.
    EXPECT_TRUE(first(TSocksVersion::svSocks4, "::1", false, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("A SOCKS 4 proxy cannot connect to the IPv6 address ::1"));
    // Of these three cases, only a name under SOCKS 4 has to be resolved by the client.
    EXPECT_FALSE(TSocksHandshake::NeedsLocalResolve(TSocksVersion::svSocks4, "::1"));
    EXPECT_TRUE(TSocksHandshake::NeedsLocalResolve(TSocksVersion::svSocks4, "irc.example.net"));
    EXPECT_FALSE(TSocksHandshake::NeedsLocalResolve(TSocksVersion::svSocks4A, "irc.example.net"));

    // SOCKS 5 connect requests: a name, an IPv4 and an IPv6 address; then the
    // user name and password sub-negotiation.
    const auto request = [](const QByteArray &host) {
        TSocksHandshake h(TSocksVersion::svSocks5, host, 6697, 0, false, {}, {});
        QByteArray out;
        h.Begin(out);
        // Feed replaces out instead of appending to it: the expected results below hold only the
        // connect request and none of the greeting.
        h.Feed(QByteArray("\x05\x00", 2), out);
        return out;
    };
    EXPECT_EQ(request("irc.example.net"), QByteArray("\x05\x01\x00\x03\x0firc.example.net\x1a\x29", 22));
    EXPECT_EQ(request("10.1.2.3"), QByteArray("\x05\x01\x00\x01\x0a\x01\x02\x03\x1a\x29", 10));
    EXPECT_EQ(request("::1"), QByteArray("\x05\x01\x00\x04", 4) + QByteArray(15, '\0') + QByteArray("\x01\x1a\x29", 3));
    // Walks the SOCKS 5 authentication path one reply at a time: the method choice yields the
    // credentials, and their acceptance yields the connect request.
    TSocksHandshake h(TSocksVersion::svSocks5, "h", 1, 0, true, "user", "pw");
    QByteArray out;
    ASSERT_TRUE(h.Begin(out));
    EXPECT_EQ(h.Feed(QByteArray("\x05\x02", 2), out), TSocksHandshake::TStep::Continue);
    EXPECT_EQ(out, QByteArray("\x01\x04user\x02pw", 9));
    EXPECT_EQ(h.Feed(QByteArray("\x01\x00", 2), out), TSocksHandshake::TStep::Continue);
    EXPECT_EQ(out, QByteArray("\x05\x01\x00\x03\x01h\x00\x01", 8));
    // Needed is the number of bytes the handshake wants next. As the reply arrives in pieces it
    // goes 4, then 1, then 4, because the length of the rest depends on bytes already received.
    EXPECT_EQ(h.Needed(), 4);
    EXPECT_EQ(h.Feed(QByteArray("\x05\x00\x00\x03", 4), out), TSocksHandshake::TStep::Continue);
    EXPECT_EQ(h.Needed(), 1);
    EXPECT_EQ(h.Feed(QByteArray("\x02", 1), out), TSocksHandshake::TStep::Continue);
    EXPECT_EQ(h.Needed(), 4);
    EXPECT_EQ(h.Feed(QByteArray("ab\x00\x01", 4), out), TSocksHandshake::TStep::Done);
}

// ---------------------------------------------------------------- proxies that misbehave

// A proxy on its own thread that runs script on the first connection.
class TScriptedProxy {
public:
    // Runs a one-connection server on its own thread. The constructor blocks until that thread is
    // listening; the thread then waits up to 10 s for a client, runs the script, flushes and
    // closes.
    explicit TScriptedProxy(std::function<void(QTcpSocket &)> script)
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        // The lambda is mutable because set_value changes the promise it captured by move.
        FThread = std::thread([this, script = std::move(script), port = std::move(port)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress(QHostAddress::LocalHost), 0);
            port.set_value(server.serverPort());
            // If no client arrives the script never runs, but the port has already been delivered,
            // so the constructor still returns.
            if (!server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            script(*s);
            s->waitForBytesWritten(1000);
            s->disconnectFromHost();
            if (s->state() != QAbstractSocket::UnconnectedState)
                s->waitForDisconnected(1000);
        });
        FPort = ready.get();
    }
    // Waits for the thread to finish the script and close, which Read's time limits keep bounded.
    ~TScriptedProxy() { FThread.join(); }
    quint16 Port() const { return FPort; }

    // Reads at most n bytes, so later bytes stay in the socket for the next read. It returns fewer
    // bytes when the peer closes or 5 s pass without data.
    static QByteArray Read(QTcpSocket &s, qsizetype n)
    {
        QByteArray got;
        while (got.size() < n && (s.bytesAvailable() > 0 || s.waitForReadyRead(5000)))
            got += s.read(n - got.size());
        return got;
    }

private:
    std::thread FThread;
    quint16 FPort = 0;
};

// Each row stops or misbehaves at a different point of the handshake. The client must end with
// that row's exact message, within its 5 s limit, and must not hang.
TEST(ProtocolSocksMisbehaving, ClearErrorsAndNoHang)
{
    const QByteArray ok5("\x05\x00", 2);
    const QByteArray reply5("\x05\x00\x00\x01\x7f\x00\x00\x01\x1a\x0b", 10);
    const struct {
        const char *Name;
        TSocksVersion Version;
        std::function<void(QTcpSocket &)> Script;
        QString Message;
    } rows[] = {
        {"closes after greeting", TSocksVersion::svSocks5, [](QTcpSocket &s) { TScriptedProxy::Read(s, 3); },
         QStringLiteral("The SOCKS proxy closed the connection during the handshake")},
        {"closes after request", TSocksVersion::svSocks5,
         [&](QTcpSocket &s) {
             TScriptedProxy::Read(s, 3);
             s.write(ok5);
             TScriptedProxy::Read(s, 10);
         },
         QStringLiteral("The SOCKS proxy closed the connection during the handshake")},
        {"closes in the middle of the reply", TSocksVersion::svSocks5,
         [&](QTcpSocket &s) {
             TScriptedProxy::Read(s, 3);
             s.write(ok5);
             TScriptedProxy::Read(s, 10);
             // Only part of the reply is sent before the close, so a reply that is cut short must
             // be reported as a close.
             s.write(reply5.left(6));
         },
         QStringLiteral("The SOCKS proxy closed the connection during the handshake")},
        {"socks4 closes", TSocksVersion::svSocks4, [](QTcpSocket &s) { TScriptedProxy::Read(s, 9); },
         QStringLiteral("The SOCKS proxy closed the connection during the handshake")},
        {"not a socks proxy", TSocksVersion::svSocks5, [](QTcpSocket &s) { s.write("HTTP/1.0 400 Bad\r\n\r\n"); },
         QStringLiteral("The proxy did not answer as a SOCKS 5 proxy")},
        {"wants a password", TSocksVersion::svSocks5,
         [](QTcpSocket &s) {
             // Answers with the reply the row's name describes, while the client has no
             // credentials set.
             TScriptedProxy::Read(s, 3);
             s.write(QByteArray("\x05\x02", 2));
         },
         QStringLiteral("The SOCKS proxy requires a user name and password")},
    };
    // SCOPED_TRACE adds the row's name to any failure. The proxy's destructor at the end of each
    // pass joins its thread before the next row starts.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TScriptedProxy proxy(row.Script);
        TIdIRC irc;
        irc.ProxyVersion = row.Version;
        irc.ProxyHost = "127.0.0.1";
        irc.ProxyPort = proxy.Port();
        irc.ConnectTimeoutMs = 5000;
        QString message;
        try {
            // The scripted proxy never connects onward, so the destination port is never
            // contacted.
            irc.Connect("127.0.0.1", 6667);
        } catch (const EIdIRCError &e) {
            message = e.Message();
        }
        EXPECT_EQ(message, row.Message);
    }
}

// The bytes right behind the proxy's reply belong to the server: none may be
// eaten by the handshake.
TEST(ProtocolSocksMisbehaving, ServerBytesRightAfterReplyAreKept)
{
    TScriptedProxy proxy([](QTcpSocket &s) {
        TScriptedProxy::Read(s, 3);
        s.write(QByteArray("\x05\x00", 2));
        // Reads exactly the connect request, so nothing is left unread before the reply goes out.
        TScriptedProxy::Read(s, 7 + 9);
        // The reply and a server line go out in a single write, so both can arrive in the same
        // read on the client side.
        s.write(QByteArray("\x05\x00\x00\x03\x09localhost\x1a\x0b", 4 + 1 + 9 + 2) + ":srv NOTICE AUTH :hello there\r\n");
        s.waitForBytesWritten(1000);
        // Keeps the connection open while the client reads; this returns when the client sends or
        // closes, or after 5 s.
        TScriptedProxy::Read(s, 1); // until the client goes
    });
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    irc.ProxyVersion = TSocksVersion::svSocks5;
    irc.ProxyHost = "127.0.0.1";
    irc.ProxyPort = proxy.Port();
    irc.Connect("localhost", 6667);
    EXPECT_EQ(log.WaitFor("Notice("), "Notice(srv||AUTH|hello there)");
    irc.Disconnect();
}

} // namespace

// The fixtures themselves: a real ngircd registers two scripted clients that
// see each other's messages, and each SOCKS proxy accepts connections.
#include <gtest/gtest.h>

#include "LineClient.h"
#include "NgircdServer.h"
#include "SocksProxies.h"

using namespace testsupport;

// Both clients register on one server; alice then waits for bob's message to the channel.
TEST(Fixtures, NgircdRelaysBetweenTwoClients)
{
    NgircdServer server;
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    LineClient a, b;
    ASSERT_TRUE(a.Connect(server.Port()));
    ASSERT_TRUE(a.Register("alice"));
    ASSERT_TRUE(b.Connect(server.Port()));
    ASSERT_TRUE(b.Register("bob"));
    a.Send("JOIN #test");
    // 366 ends the name list of alice's JOIN, so the channel exists before bob joins.
    ASSERT_FALSE(a.WaitFor(" 366 ").isEmpty());
    b.Send("JOIN #test");
    // Waiting for bob's JOIN on alice's side keeps his PRIVMSG from going out before he is in the
    // channel.
    ASSERT_FALSE(a.WaitFor(" JOIN ").isEmpty());
    b.Send("PRIVMSG #test :hello there");
    // The whole line is compared, including the "~bob" ident and the loopback host the server
    // reports.
    EXPECT_EQ(a.WaitFor("PRIVMSG"), QByteArray(":bob!~bob@127.0.0.1 PRIVMSG #test :hello there"));
}

TEST(Fixtures, ProxiesAcceptConnections)
{
    SocksProxy dante(SocksProxy::Kind::Dante);
    // Only the Microsocks kind takes a user name and password.
    SocksProxy micro(SocksProxy::Kind::Microsocks, "alice", "s3cret");
    SocksProxy s4a(SocksProxy::Kind::Socks4a);
    for (SocksProxy *p : {&dante, &micro, &s4a}) {
        ASSERT_TRUE(p->Start()) << p->Error().toStdString();
        EXPECT_TRUE(WaitForPort(p->Port(), 1000));
    }
}

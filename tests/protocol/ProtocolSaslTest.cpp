// The login against a real network: InspIRCd linked to Atheme services (the
// SASL PLAIN login with the right and a wrong password, the negotiated
// capabilities, multi-prefix names and the server's time on every line), and
// registration on ngircd through the same negotiation.
#include "NgircdServer.h"
#include "ProtocolTestUtil.h"
#include "SaslServer.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using testsupport::NgircdServer;
using testsupport::SaslServer;

namespace {

struct TSaslClient {
    TEventLog Log; // declared first: it outlives the engine and its reading thread
    TIdIRC Irc;
    QList<qint64> LineTimes; // the server's time of each received private message

    ~TSaslClient()
    {
        if (testing::Test::HasFailure()) {
            std::cerr << "events of " << Irc.Nickname().constData() << ":\n";
            for (const QByteArray &e : Log.Events().mid(0, 200))
                std::cerr << "  " << e.constData() << "\n";
        }
    }

    void Connect(quint16 port, const QByteArray &nick, const QByteArray &account = {},
                 const QByteArray &password = {})
    {
        Irc.SetNickname(nick);
        Irc.SetUsername(nick);
        Irc.SetRealName("Real " + nick);
        Irc.SaslAccount = account;
        Irc.SaslPassword = password;
        Log.Attach(Irc, true);
        Irc.OnPrivateMessage = [this](TIdIRC *e, const QByteArray &from, const QByteArray &, const QByteArray &,
                                      const QByteArray &text) {
            LineTimes << e->LineTimeMs();
            Log.Add("PrivateMessage(" + from + "|" + text + ")");
        };
        Irc.Connect("127.0.0.1", port);
    }
    // InspIRCd sends 001 within about a second of the end of the negotiation.
    bool Registered() { return !Log.WaitFor("ServerWelcome(", 10000).isEmpty(); }
};

class ProtocolSasl : public testing::Test {
protected:
    // One network for the suite: it takes a second or two to come up.
    static void SetUpTestSuite()
    {
        FNetwork = std::make_unique<SaslServer>(
            QList<QPair<QByteArray, QByteArray>>{{"alice", "alice-pw"}, {"bob", "bob-pw"}});
        if (!FNetwork->Start())
            FStartError = FNetwork->Error();
    }
    static void TearDownTestSuite() { FNetwork.reset(); }
    void SetUp() override { ASSERT_TRUE(FStartError.isEmpty()) << FStartError.toStdString(); }

    static std::unique_ptr<SaslServer> FNetwork;
    static QString FStartError;
};
std::unique_ptr<SaslServer> ProtocolSasl::FNetwork;
QString ProtocolSasl::FStartError;

TEST_F(ProtocolSasl, RightPasswordLogsIn)
{
    TSaslClient alice;
    alice.Connect(FNetwork->Port(), "alice", "alice", "alice-pw");
    ASSERT_FALSE(alice.Log.WaitFor("LoggedIn(", 10000).isEmpty());
    EXPECT_EQ(alice.Log.WaitFor("LoggedIn("), QByteArray("LoggedIn(alice)"));
    ASSERT_TRUE(alice.Registered());
    EXPECT_EQ(alice.Irc.EnabledCapabilities(), (QList<QByteArray>{"multi-prefix", "server-time", "chghost", "sasl"}));
    const QList<QByteArray> events = alice.Log.Events();
    EXPECT_TRUE(events.contains("Raw(out|AUTHENTICATE [credentials hidden])"));
    for (const QByteArray &e : events) {
        EXPECT_FALSE(e.contains("alice-pw")) << e.constData();
        EXPECT_FALSE(e.startsWith("LoginFailed(")) << e.constData();
        EXPECT_FALSE(e.startsWith("ServerError(")) << e.constData();
    }
    // The server confirms the account to others.
    alice.Irc.Whois("alice");
    EXPECT_FALSE(alice.Log.WaitFor("Raw(in|330 alice alice alice", 5000).isEmpty());
    alice.Irc.Disconnect();
}

TEST_F(ProtocolSasl, WrongPasswordFailsClearlyAndRegistrationGoesOn)
{
    TSaslClient bob;
    bob.Connect(FNetwork->Port(), "bob", "bob", "not-bobs-password");
    EXPECT_EQ(bob.Log.WaitFor("LoginFailed(", 10000), QByteArray("LoginFailed(904|SASL authentication failed)"));
    // Never a silent hang: the negotiation ends and the server registers us.
    ASSERT_TRUE(bob.Registered());
    for (const QByteArray &e : bob.Log.Events())
        EXPECT_FALSE(e.startsWith("LoggedIn(")) << e.constData();
    bob.Irc.Disconnect();
}

TEST_F(ProtocolSasl, AccountTheServerDoesNotKnow)
{
    TSaslClient c;
    c.Connect(FNetwork->Port(), "carol", "carol", "carol-pw");
    EXPECT_EQ(c.Log.WaitFor("LoginFailed(", 10000), QByteArray("LoginFailed(904|SASL authentication failed)"));
    ASSERT_TRUE(c.Registered());
    c.Irc.Disconnect();
}

TEST_F(ProtocolSasl, MultiPrefixNamesAndServerTime)
{
    TSaslClient op, guest;
    op.Connect(FNetwork->Port(), "opper");
    guest.Connect(FNetwork->Port(), "guest");
    ASSERT_TRUE(op.Registered());
    ASSERT_TRUE(guest.Registered());
    op.Irc.Join("#orvane");
    ASSERT_FALSE(op.Log.WaitFor("NicknamesListReceived(#orvane|[@opper])").isEmpty());
    op.Irc.SetChannelMode("#orvane", "+v", "opper");
    ASSERT_FALSE(op.Log.WaitFor("ChannelMode(opper|").isEmpty());
    guest.Irc.Join("#orvane");
    // Both statuses of the channel's founder in one entry (in the server's order).
    const QByteArray names = guest.Log.WaitFor("NicknamesListReceived(#orvane|");
    EXPECT_TRUE(names == "NicknamesListReceived(#orvane|[@+opper|guest])" ||
                names == "NicknamesListReceived(#orvane|[guest|@+opper])")
        << names.constData();

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    op.Irc.Say("#orvane", "what time is it");
    ASSERT_FALSE(guest.Log.WaitFor("PrivateMessage(opper|what time is it)").isEmpty());
    ASSERT_EQ(guest.LineTimes.size(), 1) << "the private messages the guest got";
    // The server's clock is this machine's: its stamp lies around now.
    EXPECT_GE(guest.LineTimes[0], before - 2000);
    EXPECT_LE(guest.LineTimes[0], QDateTime::currentMSecsSinceEpoch() + 2000);
    op.Irc.Disconnect();
    guest.Irc.Disconnect();
}

TEST(ProtocolSaslNgircd, RegistrationCompletesOnAServerWithoutSasl)
{
    NgircdServer ngircd;
    ASSERT_TRUE(ngircd.Start()) << ngircd.Error().toStdString();
    TSaslClient c;
    c.Connect(ngircd.Port(), "dave", "dave", "dave-pw");
    ASSERT_TRUE(c.Registered());
    // ngircd offers no login: the user hears so once, and nothing hangs.
    EXPECT_EQ(c.Log.WaitFor("LoginFailed("), QByteArray("LoginFailed(-1|)"));
    EXPECT_TRUE(c.Log.Events().contains("Raw(out|CAP END)"));
    c.Irc.Disconnect();
}

} // namespace

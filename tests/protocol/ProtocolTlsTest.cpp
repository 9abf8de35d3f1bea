// TLS against a real ngircd with a certificate the test makes: verification
// with the host name, the verification error with its reason and fingerprint,
// accepted fingerprints, and TLS through a SOCKS proxy.
#include "NgircdServer.h"
#include "ProtocolTestUtil.h"
#include "SocksProxies.h"
#include "TestProcess.h"

#include <QSslCertificate>
#include <QSslSocket>

#include <gtest/gtest.h>

using testsupport::NgircdServer;
using testsupport::NgircdOptions;
using testsupport::SocksProxy;

namespace {

// Each test starts a TLS-enabled ngircd and computes the SHA-256 fingerprint of its certificate as
// uppercase hex with colons, the same form as the fingerprint the engine reports.
class ProtocolTls : public testing::Test {
protected:
    void SetUp() override
    {
        // Without a TLS backend every test is skipped instead of failing.
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS support in this Qt";
        ASSERT_TRUE(FIrcd.Start()) << FIrcd.Error().toStdString();
        FPem = testsupport::ReadFile(FIrcd.CertPath());
        ASSERT_FALSE(FPem.isEmpty());
        const QList<QSslCertificate> certs = QSslCertificate::fromData(FPem, QSsl::Pem);
        // The certificate file must contain exactly one certificate, since its fingerprint is the
        // one the tests compare against.
        ASSERT_EQ(certs.size(), 1);
        FFingerprint = QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    }

    // Empty when the connection registered; the error otherwise.
    QString Register(TIdIRC &irc, const QByteArray &host)
    {
        TEventLog log;
        log.Attach(irc);
        irc.SetNickname("secure");
        irc.SetUsername("secure");
        irc.SetRealName("Secure Client");
        irc.Tls.Enabled = true;
        irc.ConnectTimeoutMs = 10000;
        try {
            irc.Connect(host, FIrcd.TlsPort());
        } catch (const EIdTlsVerifyError &e) {
            FReason = e.Reason();
            FErrorFingerprint = e.Fingerprint();
            return e.Message();
        } catch (const EIdIRCError &e) {
            return e.Message();
        }
        QString result;
        if (log.WaitFor("ServerWelcome([secure Welcome", 10000).isEmpty())
            result = QStringLiteral("no welcome");
        // The message is sent even when no welcome came; result keeps only the first failure.
        irc.Say("secure", "over TLS");
        if (result.isEmpty() && log.WaitFor("PrivateMessage(secure|").isEmpty())
            result = QStringLiteral("no echo");
        irc.Disconnect(); // before log goes away: its handlers refer to it
        return result;
    }

    static NgircdOptions TlsOptions()
    {
        NgircdOptions o;
        o.Tls = true;
        return o;
    }

    NgircdServer FIrcd{TlsOptions()};
    QByteArray FPem;
    QString FFingerprint, FReason, FErrorFingerprint;
};

TEST_F(ProtocolTls, VerifiedWithTheGivenCertificate)
{
    // With the extra CA, verification passes both for the name and for the address.
    for (const QByteArray &host : {QByteArray("localhost"), QByteArray("127.0.0.1")}) {
        TIdIRC irc;
        irc.Tls.ExtraCaCertificatesPem = FPem;
        EXPECT_EQ(Register(irc, host), QString()) << host.constData();
    }
}

TEST_F(ProtocolTls, UntrustedCertificateFailsWithReasonAndFingerprint)
{
    TIdIRC irc;
    const QString message = Register(irc, "localhost");
    EXPECT_FALSE(FReason.isEmpty());
    EXPECT_EQ(FErrorFingerprint, FFingerprint);
    EXPECT_TRUE(message.contains(FReason) && message.contains(FFingerprint)) << message.toStdString();
    EXPECT_FALSE(irc.Connected());
}

TEST_F(ProtocolTls, WrongHostNameFails)
{
    TIdIRC irc;
    irc.Tls.ExtraCaCertificatesPem = FPem;
    // The name to verify is set apart from the host connected to; since the certificate does not
    // match it, the reason must mention the host name.
    irc.Tls.PeerVerifyName = QStringLiteral("irc.elsewhere.example");
    const QString message = Register(irc, "127.0.0.1");
    EXPECT_TRUE(FReason.contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_EQ(FErrorFingerprint, FFingerprint);
}

TEST_F(ProtocolTls, AcceptedFingerprintConnectsAnyway)
{
    TIdIRC irc;
    // Any letter case, with or without colons.
    irc.Tls.AcceptedFingerprints = {QStringLiteral("00:11"), FFingerprint.toLower().remove(QLatin1Char(':'))};
    EXPECT_EQ(Register(irc, "localhost"), QString());
    TIdIRC other;
    // A fingerprint whose first byte is replaced must not be accepted.
    other.Tls.AcceptedFingerprints = {QString(FFingerprint).replace(0, 2, QStringLiteral("00"))};
    EXPECT_FALSE(Register(other, "localhost").isEmpty());
}

TEST_F(ProtocolTls, ThroughSocks5)
{
    SocksProxy proxy(SocksProxy::Kind::Dante);
    ASSERT_TRUE(proxy.Start()) << proxy.Error().toStdString();
    TIdIRC irc;
    irc.ProxyVersion = TSocksVersion::svSocks5;
    irc.ProxyHost = "127.0.0.1";
    irc.ProxyPort = proxy.Port();
    irc.Tls.ExtraCaCertificatesPem = FPem;
    EXPECT_EQ(Register(irc, "localhost"), QString());
}

TEST_F(ProtocolTls, PlainServerFailsTheHandshake)
{
    TIdIRC irc;
    irc.Tls.Enabled = true;
    // A short limit, so a handshake that the plain port never answers fails quickly.
    irc.ConnectTimeoutMs = 1000; // the plain server may just wait for a line
    try {
        irc.Connect("127.0.0.1", FIrcd.Port());
        FAIL() << "TLS to a plain port connected";
    } catch (const EIdIRCError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("TLS handshake"))) << e.what();
    }
}

} // namespace

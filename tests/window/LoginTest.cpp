// The SASL login as the user sees it, on the real main window against
// InspIRCd linked to Atheme: one line in the server tab for the login or its
// failure, and nothing of the negotiation besides.
#include "IRCThreadUnit.h"
#include "MainFormLifecycle.h"
#include "SaslServer.h"
#include "WindowTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using testsupport::SaslServer;
using windowtest::ServeUntil;
using windowtest::ViewLines;

namespace {

// One SASL server is shared by the whole suite and holds one account. Each test gets its own
// throw-away profile folder and window.
class WindowLogin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FNetwork = std::make_unique<SaslServer>(QList<QPair<QByteArray, QByteArray>>{{"erin", "erin-pw"}});
        // A failed start is stored rather than asserted here, so SetUp can stop each test with the
        // server's error text.
        if (!FNetwork->Start())
            FStartError = FNetwork->Error();
    }
    static void TearDownTestSuite() { FNetwork.reset(); }

    void SetUp() override
    {
        // Stops before any window is built when the shared server did not start.
        ASSERT_TRUE(FStartError.isEmpty()) << FStartError.toStdString();
        ASSERT_TRUE(Folder.isValid());
        windowtest::UseThrowAwayProfile(Folder.path(), QStringLiteral("erin"), QStringLiteral("Erin"));
        // The dialog callback answers every question with OK, so no message box waits for input.
        TMainWindowParts parts = windowtest::BuildTestWindow(
            true, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrOk); });
        Form = std::move(parts.Form);
        Lifecycle = parts.Lifecycle;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
    }

    void TearDown() override
    {
        // On failure, the server tab's lines go to stderr so the log shows what the user saw.
        if (HasFailure() && Form)
            for (const QString &line : ViewLines(Form->FindServerTab()))
                std::cerr << "  server tab: " << line.toStdString() << "\n";
        windowtest::CloseTestWindow(Form);
        // Both instances are destroyed after the window closes, once per test.
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    // Connects with the login and waits for registration.
    TIRCThread *ConnectAs(const QString &account, const QString &password)
    {
        TIRCServer entry;
        entry.SetName(QStringLiteral("SASL test"));
        entry.SetHost(QStringLiteral("127.0.0.1"));
        entry.SetPorts(QString::number(FNetwork->Port()));
        entry.SetNetwork(QStringLiteral("OrvaneTest"));
        entry.SetSaslAccount(account);
        entry.SetSaslPassword(password);
        TIRCThread *c = Lifecycle->StartConnection(QStringLiteral("erin"), QStringLiteral("erin"), true, entry,
                                                   QStringLiteral("Erin"));
        // Waits at most 10 seconds and ignores the result, so callers must check the state
        // themselves.
        ServeUntil([&] { return c->State() == TIRCThreadState::Registered; }, 10000);
        return c;
    }

    QStringList ServerLines() const { return ViewLines(Form->FindServerTab()); }
    bool ServerTabShows(const QString &part)
    {
        // Polls up to 10 seconds until a line contains part. The filter matches substrings and is
        // case sensitive.
        return ServeUntil([&] { return ServerLines().filter(part).size() > 0; }, 10000);
    }
    // No line of the negotiation reached the server tab.
    void ExpectNoNoise()
    {
        // Every line is checked against every fragment as a substring. Each fragment marks
        // capability negotiation, the AUTHENTICATE exchange or the success numerics.
        for (const QString &line : ServerLines())
            for (const char *noise : {"CAP ", "AUTHENTICATE", "903", "900", "SASL authentication successful", "multi-prefix"})
                EXPECT_FALSE(line.contains(QLatin1String(noise))) << line.toStdString();
    }

    static std::unique_ptr<SaslServer> FNetwork;
    static QString FStartError;
    QTemporaryDir Folder;
    std::unique_ptr<TMainForm> Form;
    TMainFormLifecycle *Lifecycle = nullptr;
};
// The server lives from SetUpTestSuite until TearDownTestSuite resets it after the last test.
std::unique_ptr<SaslServer> WindowLogin::FNetwork;
QString WindowLogin::FStartError;

TEST_F(WindowLogin, RightPasswordShowsTheAccount)
{
    TIRCThread *c = ConnectAs(QStringLiteral("erin"), QStringLiteral("erin-pw"));
    ASSERT_EQ(c->State(), TIRCThreadState::Registered);
    ASSERT_TRUE(ServerTabShows(QStringLiteral("Logged in as erin")));
    EXPECT_EQ(ServerLines().filter(QStringLiteral("Login failed")), QStringList());
    ExpectNoNoise();
}

TEST_F(WindowLogin, WrongPasswordShowsAClearLineAndRegistrationGoesOn)
{
    TIRCThread *c = ConnectAs(QStringLiteral("erin"), QStringLiteral("not-erins"));
    // The failed login is checked before the state because ConnectAs may return before
    // registration finishes. Registration must still end in Registered.
    ASSERT_TRUE(ServerTabShows(QStringLiteral("Login failed: SASL authentication failed (904); registering without logging in")));
    EXPECT_EQ(c->State(), TIRCThreadState::Registered);
    // No success line may appear next to the failure line.
    EXPECT_EQ(ServerLines().filter(QStringLiteral("Logged in as")), QStringList());
    ExpectNoNoise();
}

} // namespace

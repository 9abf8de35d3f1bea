// The welcome hint of an empty main window: the demo server's address, the
// buttons' signals, and on the real main window its coming and going with
// the tabs and its demo button connecting to a real server.
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "ServerListUnit.h"
#include "WelcomeHintUnit.h"
#include "WindowTestUtil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The parser trims spaces, drops the brackets of an IPv6 host and writes the port without leading
// zeros. It rejects a missing host or port, port 0, port 65536, non-digit ports and a host
// containing a space.
TEST(WelcomeHintAddress, SplitsHostAndPort)
{
    struct Case {
        const char *address;
        bool ok;
        const char *host;
        const char *port;
    };
    const Case cases[] = {
        {"127.0.0.1:6667", true, "127.0.0.1", "6667"},
        {"  127.0.0.1:40123 ", true, "127.0.0.1", "40123"},
        {"[::1]:7000", true, "::1", "7000"},
        {"localhost:06667", true, "localhost", "6667"},
        {"", false, "", ""},
        {"127.0.0.1", false, "", ""},
        {":6667", false, "", ""},
        {"127.0.0.1:", false, "", ""},
        {"127.0.0.1:0", false, "", ""},
        {"127.0.0.1:65536", false, "", ""},
        {"127.0.0.1:66a", false, "", ""},
        {"bad host:6667", false, "", ""},
    };
    for (const Case &c : cases) {
        QString host, port;
        // Host and port are only checked for accepted addresses; what a rejected one leaves in
        // them is not part of the contract.
        EXPECT_EQ(TWelcomeHint::SplitAddress(QString::fromLatin1(c.address), host, port), c.ok) << c.address;
        if (c.ok) {
            EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.address;
            EXPECT_EQ(port, QString::fromLatin1(c.port)) << c.address;
        }
    }
}

// The Connect button is always there. The demo button appears only while a valid demo address is
// set, and each button emits its own signal.
TEST(WelcomeHintWidget, DemoButtonOnlyForAValidAddressAndButtonsSignal)
{
    TWelcomeHint hint;
    hint.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hint));
    EXPECT_TRUE(hint.ConnectButton()->isVisible());
    EXPECT_FALSE(hint.DemoButton()->isVisible());

    // An address without a port is not stored, so DemoServer stays empty and the button stays
    // hidden.
    hint.SetDemoServer(QStringLiteral("no port"));
    EXPECT_FALSE(hint.DemoButton()->isVisible());
    EXPECT_TRUE(hint.DemoServer().isEmpty());

    hint.SetDemoServer(QStringLiteral("127.0.0.1:40123"));
    ASSERT_TRUE(hint.DemoButton()->isVisible());
    EXPECT_TRUE(hint.DemoButton()->text().contains(QStringLiteral("127.0.0.1:40123")));

    QSignalSpy connectSpy(&hint, &TWelcomeHint::ConnectRequested);
    QSignalSpy demoSpy(&hint, &TWelcomeHint::DemoServerRequested);
    QTest::mouseClick(hint.ConnectButton(), Qt::LeftButton);
    QTest::mouseClick(hint.DemoButton(), Qt::LeftButton);
    EXPECT_EQ(connectSpy.count(), 1);
    ASSERT_EQ(demoSpy.count(), 1);
    // DemoServerRequested carries the stored address as its first argument.
    EXPECT_EQ(demoSpy.at(0).at(0).toString(), QStringLiteral("127.0.0.1:40123"));

    hint.SetDemoServer(QString());
    EXPECT_FALSE(hint.DemoButton()->isVisible());
}

// On the real main window the hint fills the page control while there are no tabs, leaves with the
// first tab and comes back when the last one is freed.
TEST(WelcomeHintOnMainForm, CoversTheEmptyPageAreaUntilATabOpensAndComesBackWhenAllClose)
{
    TGlobalDataModule::AppRegStorage()->clear();
    auto form = std::make_unique<TMainForm>();
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    // The hint is a child of the page control and is found by its type.
    auto *hint = form->MainPageControl->findChild<TWelcomeHint *>();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(windowtest::ServeUntil([&] { return hint->isVisible(); }, 2000));
    EXPECT_EQ(hint->geometry(), form->MainPageControl->rect());

    // Its Connect button is the window's Connect action.
    form->ConnectAction->setEnabled(true);
    // The connect dialog would be modal: only the trigger is looked at.
    QObject::disconnect(form->ConnectAction, &QAction::triggered, nullptr, nullptr);
    QSignalSpy triggered(form->ConnectAction, &QAction::triggered);
    QTest::mouseClick(hint->ConnectButton(), Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);

    // The first tab sends it away.
    auto *connection = new TIRCThread();
    connection->ChangeNickname("me");
    form->Connections().Add(std::unique_ptr<TIRCThread>(connection));
    TServerTabSheet *server = form->CreateServerTab(connection, QStringLiteral("server"));
    form->ActivateTab(server);
    EXPECT_TRUE(windowtest::ServeUntil([&] { return !hint->isVisible(); }, 2000));

    // The window keeps its size with the hint gone; resizing with a tab open
    // does not bring it back.
    form->resize(700, 500);
    // Letting the resize events run before checking proves that the resize itself does not show
    // the hint again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isVisible());

    // When the last tab has gone, the hint is back over the whole page area.
    form->FreeTab(server);
    EXPECT_TRUE(windowtest::ServeUntil([&] { return hint->isVisible(); }, 2000));
    EXPECT_EQ(hint->geometry(), form->MainPageControl->rect());

    // BeginClosing ends the window without questions before the form is destroyed; the event pass
    // afterwards handles what the destruction posted.
    form->BeginClosing();
    form.reset();
    QCoreApplication::processEvents();
}

// A demo server named in ORVANE_DEMO_SERVER appears on the hint, and clicking it connects there
// without adding an entry to the user's server list.
TEST(WelcomeHintOnMainForm, DemoButtonConnectsToTheDemoServerNamedByTheEnvironment)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TMainConfig::SetInstanceFolder(folder.path());
    TServerList::SetInstanceFolder(folder.path());
    TGlobalDataModule::AppRegStorage()->clear();
    TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
    TMainConfig *config = TMainConfig::Instance();
    config->SetNickname(QStringLiteral("visitor"));
    config->SetCheckUpdateOnStartup(false);
    config->WriteValue(QStringLiteral("UseIdentServer"), false);

    testsupport::NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(ircd.Port());
    // The variable is unset straight after the form's construction, so only what the constructor
    // reads of it counts.
    qputenv("ORVANE_DEMO_SERVER", address.toLatin1());

    auto form = std::make_unique<TMainForm>();
    qunsetenv("ORVANE_DEMO_SERVER");
    // Any message box, for example one about the connection, is answered Ok so the test never
    // blocks.
    form->Dialogs().MessageAnswer = [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrOk); };
    // A lifecycle is attached so the first show runs its steps, as on a real start.
    new TMainFormLifecycle(form.get(), nullptr, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    auto *hint = form->MainPageControl->findChild<TWelcomeHint *>();
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(windowtest::ServeUntil([&] { return hint->DemoButton()->isVisible(); }, 2000));
    QTest::mouseClick(hint->DemoButton(), Qt::LeftButton);

    ASSERT_TRUE(windowtest::ServeUntil(
        [&] {
            const QList<TIRCThread *> connections = form->Connections().Threads();
            // Connected is not enough; the check also waits for a nickname, so it is not satisfied
            // too early.
            return connections.size() == 1 && connections.first()->IsConnected() &&
                   !connections.first()->GetNickname().isEmpty();
        },
        15000));
    const TIRCThread *connection = form->Connections().Threads().first();
    EXPECT_EQ(connection->Server.Host(), QStringLiteral("127.0.0.1"));
    // The connection's ports are the ircd's port as text, taken from the demo address.
    EXPECT_EQ(connection->Server.Ports(), QString::number(ircd.Port()));
    EXPECT_TRUE(windowtest::ServeUntil([&] { return !hint->isVisible(); }, 2000));
    // Nothing was added to the user's server list.
    EXPECT_EQ(TServerList::Instance()->Count(), 0);

    form->BeginClosing();
    form.reset();
    QCoreApplication::processEvents();
    // Destroying both singletons lets a later test pick a new instance folder.
    TServerList::DestroyInstance();
    TMainConfig::DestroyInstance();
}

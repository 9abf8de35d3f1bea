// The life of connections on the real main window, headless, against a real
// ngircd, with a throw-away application data folder: the connect dialog path,
// registration and the connect-time lists, nickname errors, lost connections
// and their reconnects, TLS with a certificate the user trusts, disconnecting
// and quitting; and the remembered message dialogs.
#include "ConfigUnit.h"
#include "SoundUnit.h"
#include "WindowTestUtil.h"
#include "ConnectFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "LineClient.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "MessageDlgUnit.h"
#include "NgircdServer.h"
#include "ServerListUnit.h"
#include "TestProcess.h"
#include "VersionUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QtEndian>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSslCertificate>
#include <QSslSocket>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <iostream>

#include <functional>
#include <memory>

using testsupport::LineClient;
using testsupport::NgircdOptions;
using testsupport::NgircdServer;

namespace {

// Runs the event loop until cond holds or ms have passed.
template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    // Every wait in this file goes through here. A false result means the time ran out before cond
    // held, and the callers turn that into a failed ASSERT or EXPECT.
    return windowtest::ServeUntil(cond, ms);
}

// The lines of a tab's view.
QStringList ViewLines(TIRCTabSheet *tab)
{
    // Takes the IRC tab base type, so server, channel and query tabs can all be read the same way.
    return windowtest::ViewLines(tab);
}

// Looks for the first line at or after from that contains part anywhere in it, not as a whole
// line, and gives -1 when there is none. Passing from lets a test check order: searching from a
// 433 line's index shows that a later welcome really came after it.
int IndexOfLine(const QStringList &lines, const QString &part, int from = 0)
{
    // A from at or past the end gives -1 without reading any line.
    for (int i = from; i < lines.size(); ++i)
        if (lines.at(i).contains(part))
            return i;
    return -1;
}

// Answers modal dialogs as they come up: each step waits for a modal widget
// that it accepts, acts on it and is done.
class ModalDriver : public QObject
{
public:
    using Step = std::function<bool(QWidget *modal)>; // true: handled

    // Polls every 20 ms. The dialogs under test run in the nested event loop of a modal exec, and
    // timers of the window thread still fire there, so the steps can reach a dialog while the call
    // that opened it has not yet returned.
    ModalDriver()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
        FTimer.start();
    }

    // Steps run in the order they were queued. A later step is not tried until the one before it
    // has returned true.
    void Then(Step step) { FSteps.append(std::move(step)); }
    // True once every queued step has handled its dialog. Tests check this right after the
    // triggering call returns, because that call blocks until the dialog is closed.
    bool Done() const { return FSteps.isEmpty(); }

private:
    void Poll()
    {
        // Only the topmost modal widget is offered. With no modal widget or no steps left, the
        // tick does nothing.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || FSteps.isEmpty() || FBusy)
            return;
        // Guards against reentry. A step that clicks a button or accepts a dialog may spin an
        // event loop in which this timer fires again, and without the flag the same step could run
        // a second time on the same dialog.
        FBusy = true;
        // A step that returns false, because the widget is not the dialog it expects, stays first
        // and is tried again on the next tick.
        if (FSteps.first()(modal))
            FSteps.removeFirst();
        FBusy = false;
    }

    // The timer belongs to the driver, so steps run only while the driver object exists in the
    // test's scope.
    QTimer FTimer;
    QList<Step> FSteps;
    bool FBusy = false;
};

// A peer on the server, read without blocking the window thread (which
// serves the connection under test meanwhile).
QByteArray WaitForPeer(LineClient &peer, const QByteArray &needle, int ms = 10000)
{
    // Stays empty when the time runs out, which the tests check with isEmpty.
    QByteArray found;
    WaitFor(
        [&] {
            QByteArray line;
            // The 10 passed to ReadLine keeps each poll short, and all lines already waiting are
            // drained in a single turn of the event loop.
            while (peer.ReadLine(line, 10)) {
                // The peer answers server pings itself, as IRC servers expect, because nothing
                // else reads its socket during a long wait.
                if (line.startsWith("PING"))
                    peer.Send("PONG " + line.mid(5));
                // Lines read before the match are consumed and lost. The loop stops at the
                // matching line, so lines after it stay unread for the next call.
                if (line.contains(needle)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// Each test gets its own throw-away profile. The window is built only when a test calls ShowForm,
// so a test can first write the settings the window reads at start-up.
class WindowLifecycleFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        // The profile's nickname is lifer, which the start-up test expects of the connection made
        // from the settings. Config.xml ends up in this folder and is read back by the TLS test.
        Config = windowtest::UseThrowAwayProfile(Folder.path(), QStringLiteral("lifer"), QStringLiteral("Life Cycle"));
        // The ident responder on a free high port the tests know.
        IdentPort = testsupport::FreeLoopbackPort();
        // Set before any window exists, so every test that switches ident on uses this port, and
        // tests can occupy it or query it.
        TIdentServer::Instance()->SetPort(IdentPort);
    }

    void TearDown() override
    {
        // The quit test resets Form itself, so Form may already be null here. Otherwise the window
        // is told it is closing before it is destroyed.
        if (Form) {
            Form->BeginClosing();
            Form.reset();
        }
        // Lets events queued during the close run before the singletons below are destroyed.
        QCoreApplication::processEvents();
        // These singletons would otherwise live into the next test. Destroying them gives the next
        // test fresh ones that read its own profile.
        TIdentServer::Instance()->SetActive(false);
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    // The main window with its lifecycle, shown.
    void ShowForm()
    {
        // The message hook records every text in order. It answers through MessageAnswer when a
        // test has set one; otherwise it answers Yes when Yes is offered and OK when not, so no
        // question blocks the headless run.
        TMainWindowParts parts =
            windowtest::BuildTestWindow(true, [this](const QString &text, TMsgDlgButtons buttons, TMsgDlgType kind) {
                Messages << text;
                if (MessageAnswer)
                    return MessageAnswer(text, buttons, kind);
                return (buttons & mbYes) ? int(mrYes) : int(mrOk);
            });
        Form = std::move(parts.Form);
        Lifecycle = parts.Lifecycle;
        // Retries wait a moment only.
        Lifecycle->RetryDelayStepMs = 100;
        // Runs for every connection the lifecycle creates, the first and each retry alike. Created
        // therefore counts attempts: one start plus two retries gives three.
        Lifecycle->ConnectionCreated = [this](TIRCThread *connection) {
            Created << connection;
            // The plain handlers are added only when OnJoin is still unset, so handlers that the
            // window itself installed are left in place.
            if (!connection->OnJoin)
                ShowChannelsPlainly(connection);
        };
        Form->resize(900, 600);
        Form->show();
        // Waits until the window is actually mapped, so later clicks and modal dialogs have a
        // shown parent.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QCoreApplication::processEvents();
    }

    // Channel tabs for the connection's own joins and parts, with the key of
    // the channel (for a window built without the event presentation).
    void ShowChannelsPlainly(TIRCThread *connection)
    {
        TMainForm *form = Form.get();
        // Opens a tab only when the connection's own nickname joins, and only once per channel.
        // Joins by other users and a repeated join echo add nothing.
        connection->OnJoin = [form](TIRCThread *c, const QByteArray &who, const QByteArray &, const QByteArray &ch) {
            if (who == c->GetNickname() && !form->FindChannelTab(c, QString::fromUtf8(ch)))
                form->CreateChannelTab(c, ch);
        };
        connection->OnNamesList = [](TIRCThread *c, const QByteArray &ch, const QList<QByteArray> &) {
            // SetMode with no modes follows every names list. The keyed rejoin test relies on the
            // channel key then reaching OnChannelMode.
            c->SetMode(ch, {});
        };
        connection->OnChannelMode = [form](TIRCThread *c, const QByteArray &, const QByteArray &,
                                           const QByteArray &ch, const QByteArray &mode, const QByteArray &param) {
            // Only a +k change on a channel that already has a tab is recorded. That stored Key is
            // what the rejoin after a lost connection sends.
            if (TChannelTabSheet *tab = form->FindChannelTab(c, QString::fromUtf8(ch)); tab && mode == "+k")
                tab->Key = QString::fromUtf8(param);
        };
    }

    TIRCServer *AddServer(const QString &name, const QString &host, const QString &ports,
                          const QString &network = QStringLiteral("TestNet"))
    {
        // The entry is moved into the server list singleton. Tests keep the pointer Add returns,
        // to compare it with the dialog's selection or to pass it to StartConnection.
        auto entry = std::make_unique<TIRCServer>();
        entry->SetName(name);
        entry->SetHost(host);
        entry->SetPorts(ports);
        entry->SetNetwork(network);
        return TServerList::Instance()->Add(std::move(entry));
    }

    TServerTabSheet *ServerTab() const { return Form->FindServerTab(); }

    bool WaitForServerLine(const QString &part, int ms = 10000)
    {
        // Reads the view's lines again on every poll and matches by substring.
        return WaitFor([&] { return IndexOfLine(ViewLines(ServerTab()), part) >= 0; }, ms);
    }

    // The one live connection of the window, or null.
    TIRCThread *Connection() const
    {
        // Null when there is no connection and also when there are several, so a test with two
        // live connections never picks one of them by mistake.
        const QList<TIRCThread *> threads = Form->Connections().Threads();
        return threads.size() == 1 ? threads.first() : nullptr;
    }

    bool WaitForRegistered(int ms = 10000)
    {
        return WaitFor(
            [&] {
                // A connection that does not exist yet counts as not registered, so the wait also
                // covers the gap before a retry creates its thread.
                TIRCThread *c = Connection();
                return c && c->State() == TIRCThreadState::Registered;
            },
            ms);
    }

    // QTemporaryDir removes the folder, with its logs and Config.xml, when the fixture is
    // destroyed.
    QTemporaryDir Folder;
    TMainConfig *Config = nullptr;
    // Stays 0 until SetUp picks a free port.
    quint16 IdentPort = 0;
    std::unique_ptr<TMainForm> Form;
    TMainFormLifecycle *Lifecycle = nullptr;
    // Every message text shown through the hook, in order. Tests that count only later messages
    // clear it first.
    QStringList Messages;
    std::function<int(const QString &, TMsgDlgButtons, TMsgDlgType)> MessageAnswer;
    // Each connection in creation order, so the last one is the newest retry.
    QList<TIRCThread *> Created;
};

using WindowLifecycleConnect = WindowLifecycleFixture;
using WindowLifecycleReconnect = WindowLifecycleFixture;
using WindowLifecycleTls = WindowLifecycleFixture;
using WindowLifecycleQuit = WindowLifecycleFixture;
using WindowLifecycleStart = WindowLifecycleFixture;
using WindowLifecycleMessages = WindowLifecycleFixture;

} // namespace

// ---------------------------------------------------------------------------
// Connecting

TEST_F(WindowLifecycleConnect, ThroughTheConnectDialogRegistersAndRunsTheConnectTimeLists)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    // The first port of a range counts.
    const QString ports = QStringLiteral("%1-%2").arg(ircd.Port()).arg(ircd.Port() + 5);
    // A server on another network is listed first. Picking the TestNet entry then shows that the
    // dialog chooses by LastNetwork and not by list order.
    AddServer(QStringLiteral("Elsewhere"), QStringLiteral("127.0.0.2"), QStringLiteral("6667"),
              QStringLiteral("OtherNet"));
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"), ports);
    // Written in lower case: the dialog must still select the network named TestNet.
    Config->SetLastNetwork(QStringLiteral("testnet"));
    Config->SetJoinOnConnect({QStringLiteral("#auto")});
    // Typed commands all: a slash may be left out, the window's own and the
    // server's commands work too.
    Config->SetCommandsOnConnect({QStringLiteral("/msg watcher hello from the connect list"),
                                  QStringLiteral("quote PRIVMSG watcher :raw from the connect list"),
                                  QStringLiteral("/notice watcher noticed")});
    // Ident is on only while connecting. The test checks it is on at start and off again after
    // registration.
    Config->WriteValue(QStringLiteral("UseIdentServer"), true);

    // A second client joins #auto first, so it sees the window's connect-time join and receives
    // the messages addressed to watcher.
    LineClient watcher;
    ASSERT_TRUE(watcher.Connect(ircd.Port()));
    ASSERT_TRUE(watcher.Register("watcher"));
    watcher.Send("JOIN #auto");
    ASSERT_FALSE(watcher.WaitFor("JOIN").isEmpty());

    ShowForm();
    ModalDriver driver;
    driver.Then([&](QWidget *modal) {
        auto *dialog = qobject_cast<TConnectForm *>(modal);
        if (!dialog)
            return false;
        // The network of LastNetwork (letter case aside) and its server.
        EXPECT_EQ(dialog->NetworkComboBox->currentText(), "TestNet");
        EXPECT_EQ(dialog->SelectedServer(), entry);
        EXPECT_TRUE(dialog->ConnectNewTab());
        dialog->NicknameEdit->setText(QStringLiteral("dialoger"));
        dialog->ConnectButton->click();
        return true;
    });
    // trigger returns only after the connect dialog closes, because the driver's step runs inside
    // its modal loop; that is why Done is asserted right after it.
    Form->ConnectAction->trigger();
    ASSERT_TRUE(driver.Done());
    // The dialog's choice is saved as the entry's ID text, and the typed nickname is saved too.
    EXPECT_EQ(Config->LastServer(), entry->IDText());
    EXPECT_EQ(Config->Nickname(), "dialoger");

    // Started at once: the tab, its first line, the ident responder on.
    ASSERT_NE(ServerTab(), nullptr);
    // Before registration the caption is the host as given; it changes to the server's own name
    // once the server reports it.
    EXPECT_EQ(ServerTab()->Caption(), "127.0.0.1");
    EXPECT_EQ(Form->CurrentTab(), ServerTab());
    EXPECT_TRUE(ViewLines(ServerTab()).value(0).contains("Now connecting to 127.0.0.1"));
    // Switched on at start because UseIdentServer is set.
    EXPECT_TRUE(TIdentServer::Instance()->Active());

    ASSERT_TRUE(WaitForRegistered());
    EXPECT_EQ(Connection()->GetNickname(), "dialoger");
    EXPECT_TRUE(ServerTab()->Connected);
    ASSERT_TRUE(WaitForServerLine(QStringLiteral("Local ip is 127.0.0.1")));
    // The server's own name captions the tab.
    EXPECT_TRUE(WaitFor([&] { return ServerTab()->Caption() == "irc.test.local"; }));
    // The window button takes its text from the caption.
    EXPECT_EQ(ServerTab()->WindowButton->text(), "irc.test.local");

    const QStringList lines = ViewLines(ServerTab());
    const int welcome = IndexOfLine(lines, QStringLiteral("Welcome to the Internet Relay Network"));
    const int userhost = IndexOfLine(lines, QStringLiteral("Userhost: dialoger dialoger="));
    // At least 1, because the view's first line is the "Now connecting" notice.
    EXPECT_GE(welcome, 1);
    EXPECT_GT(userhost, welcome);
    // The local ip line comes directly after the Userhost reply: if Userhost is at 20, local ip
    // must be at 21.
    EXPECT_EQ(IndexOfLine(lines, QStringLiteral("Local ip is 127.0.0.1")), userhost + 1);
    // Off again after registration (not asked to stay on).
    EXPECT_FALSE(TIdentServer::Instance()->Active());

    // The connect-time channel and command, after the USERHOST reply.
    EXPECT_FALSE(WaitForPeer(watcher, ":dialoger!").isEmpty());
    // Takes the last line the peer has seen to be the one just matched, so the window's first line
    // as dialoger must be its JOIN of #auto.
    const QByteArray join = watcher.Seen().last();
    EXPECT_TRUE(join.contains("JOIN") && join.contains("#auto")) << join.constData();
    // Each connect-time entry arrives in the form the server relays. The /msg line and the quoted
    // raw line both arrive as PRIVMSG, and the /notice line arrives as NOTICE.
    EXPECT_FALSE(WaitForPeer(watcher, "PRIVMSG watcher :hello from the connect list").isEmpty());
    EXPECT_FALSE(WaitForPeer(watcher, "PRIVMSG watcher :raw from the connect list").isEmpty());
    EXPECT_FALSE(WaitForPeer(watcher, "NOTICE watcher :noticed").isEmpty());

    // The message that says the connection is made, once the handler was done.
    EXPECT_TRUE(WaitFor([&] { return Messages.contains(TMainFormLifecycle::ConnectedMessage); }));
}

TEST_F(WindowLifecycleConnect, NicknameInUseOffersAnotherAndTheConnectionGoesOn)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    LineClient holder;
    ASSERT_TRUE(holder.Connect(ircd.Port()));
    // The holder takes the nickname "taken", so the window's registration with the same nickname
    // gets 433.
    ASSERT_TRUE(holder.Register("taken"));

    // The ident port is busy: the failure is shown and the connection goes on.
    QTcpServer busy;
    // Holding the ident port makes the ident responder fail to listen. That failure is the single
    // message counted after StartConnection.
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, IdentPort));
    Config->WriteValue(QStringLiteral("UseIdentServer"), true);

    ShowForm();
    ModalDriver driver;
    QString prompt;
    // The nickname question is a QInputDialog titled Nickname error, already filled with the
    // refused nickname.
    driver.Then([&](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        if (!dialog)
            return false;
        EXPECT_EQ(dialog->windowTitle(), "Nickname error");
        prompt = dialog->labelText();
        EXPECT_EQ(dialog->textValue(), "taken");
        dialog->setTextValue(QStringLiteral("taken2"));
        dialog->accept();
        return true;
    });
    // The first of a list of ports counts.
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("%1,7000").arg(ircd.Port()));
    // Returns at once. The 433 and the question come later, while WaitForRegistered serves events.
    Lifecycle->StartConnection(QStringLiteral("taken"), QStringLiteral("taken"), true, *entry,
                               QStringLiteral("Taken"));
    // One message so far, the ident failure. Ident is inactive because it could not listen.
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_FALSE(TIdentServer::Instance()->Active());

    ASSERT_TRUE(WaitForRegistered(15000));
    EXPECT_TRUE(driver.Done());
    // The prompt carries the server's numeric and reason, with a line break before and after them.
    EXPECT_EQ(prompt, "Nickname was not accepted. Reason was: \n433 - Nickname already in use\n");
    EXPECT_EQ(Connection()->GetNickname(), "taken2");
    ASSERT_TRUE(WaitForServerLine(QStringLiteral("Welcome to the Internet Relay Network")));
    const QStringList lines = ViewLines(ServerTab());
    const int error = IndexOfLine(lines, QStringLiteral("433 - Nickname already in use"));
    EXPECT_GE(error, 0);
    // Searched from the 433 line onward, so the welcome must appear after the error.
    EXPECT_GT(IndexOfLine(lines, QStringLiteral("Welcome to the Internet Relay Network"), error), error);
}

TEST_F(WindowLifecycleConnect, DisconnectEndsTheConnectionAndItsServerTabGoes)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QString::number(ircd.Port()));
    ShowForm();
    Lifecycle->StartConnection(QStringLiteral("leaver"), QStringLiteral("leaver"), true, *entry,
                               QStringLiteral("Leaver"));
    ASSERT_TRUE(WaitForRegistered());
    QPointer<TServerTabSheet> tab = ServerTab();

    // The thread is only asked to end here; the tab check that follows happens before any event
    // has been served.
    Form->DisconnectActionExecute();
    // The tab stays until the connection has ended, then goes; no reconnect.
    EXPECT_EQ(ServerTab(), tab.data());
    ASSERT_TRUE(WaitFor([&] { return Form->Connections().Threads().isEmpty(); }));
    // The tab goes only after the thread has ended, within the 3 s allowed.
    EXPECT_TRUE(WaitFor([&] { return tab.isNull(); }, 3000));
    EXPECT_EQ(Form->FindServerTab(), nullptr);
    // No retry and a single created connection: a Disconnect by the user does not count as a lost
    // connection.
    EXPECT_EQ(Lifecycle->RetryCount(), 0);
    EXPECT_EQ(Created.size(), 1);
}

// ---------------------------------------------------------------------------
// Lost connections

TEST_F(WindowLifecycleReconnect, ServerRestartReconnectsAndRejoinsTheChannelsWithTheirKeys)
{
    NgircdOptions options;
    // ngircd's config predefines #locked with the modes t, n and k and the key sekrit, so joining
    // it needs that key.
    options.Extra = "[Channel]\n\tName = #locked\n\tModes = +tnk sekrit\n";
    NgircdServer ircd(options);
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QString::number(ircd.Port()));
    ShowForm();
    Lifecycle->StartConnection(QStringLiteral("again"), QStringLiteral("again"), true, *entry,
                               QStringLiteral("Again"));
    ASSERT_TRUE(WaitForRegistered());
    TIRCThread *first = Connection();
    // Joined as typed, so that only the rejoin brings them back.
    first->Join("#open");
    // The key is given with the join, but the tab's Key is set only when the server reports +k.
    first->Join("#locked", "sekrit");
    ASSERT_TRUE(WaitFor(
        [&] {
            TChannelTabSheet *locked = Form->FindChannelTab(first, QStringLiteral("#locked"));
            return Form->FindChannelTab(first, QStringLiteral("#open")) && locked && locked->Key == "sekrit";
        },
        15000));
    // A query tab stays, detached.
    TUserTabSheet *query = Form->CreateQueryTab(first, QStringLiteral("friend"));
    // The query tab is not tied to a channel, and after the loss it must stay without a
    // connection.
    ASSERT_NE(query, nullptr);

    // The window thread is busy while the server goes down and comes back, so
    // the end of the connection is seen once the server is up again.
    ASSERT_TRUE(ircd.Restart()) << ircd.Error().toStdString();

    // The first retry notice shows the loss has been handled. The query tab is detached by then:
    // no connection and not connected.
    ASSERT_TRUE(WaitForServerLine(QStringLiteral("Connection retry #1")));
    EXPECT_EQ(query->Connection, nullptr);
    EXPECT_FALSE(query->Connected);
    const QStringList lines = ViewLines(ServerTab());
    // Expected order: the socket's exception line, then Disconnected, then the retry notice.
    const int exception = IndexOfLine(lines, QStringLiteral("Exception: "));
    const int disconnected = IndexOfLine(lines, QStringLiteral("Disconnected"));
    EXPECT_GE(exception, 0);
    EXPECT_GT(disconnected, exception);
    EXPECT_GT(IndexOfLine(lines, QStringLiteral("Connection retry #1")), disconnected);
    EXPECT_EQ(Lifecycle->RetryCount(), 1);

    // The new connection on the same server tab, in both channels again: the
    // keyed one takes the recorded key.
    ASSERT_EQ(Created.size(), 2);
    // The newest entry in Created is the retried connection.
    TIRCThread *second = Created.last();
    ASSERT_TRUE(WaitFor(
        [&] {
            return Form->FindChannelTab(second, QStringLiteral("#open"))
                   && Form->FindChannelTab(second, QStringLiteral("#locked"));
        },
        15000));
    // The retry reuses the existing server tab instead of opening another one.
    EXPECT_EQ(Form->FindServerTab(second), ServerTab());
    int serverTabs = 0;
    for (TTabSheet *tab : Form->Tabs())
        serverTabs += dynamic_cast<TServerTabSheet *>(tab) ? 1 : 0;
    EXPECT_EQ(serverTabs, 1);
    // 475 is the IRC numeric for a refused channel key. Its absence shows the recorded key was
    // sent with the rejoin.
    EXPECT_EQ(IndexOfLine(ViewLines(ServerTab()), QStringLiteral("475")), -1);
}

TEST_F(WindowLifecycleReconnect, RetriesStopAtTheMaximumAndConnectStartsTheCountAgain)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    // Two retries at most after a loss.
    Config->WriteValue(QStringLiteral("MaxReconnectRetries"), 2);
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QString::number(ircd.Port()));
    ShowForm();
    Lifecycle->StartConnection(QStringLiteral("retrier"), QStringLiteral("retrier"), true, *entry,
                               QStringLiteral("Retrier"));
    ASSERT_TRUE(WaitForRegistered());

    // After Stop every retry fails. The start plus two retries give three Disconnected lines and
    // three created connections.
    ircd.Stop();
    ASSERT_TRUE(WaitForServerLine(QStringLiteral("Connection retry #2")));
    ASSERT_TRUE(WaitFor([&] { return Form->Connections().Threads().isEmpty(); }));
    // A short extra wait shows that no third retry follows.
    QTest::qWait(300);
    const QStringList lines = ViewLines(ServerTab());
    EXPECT_EQ(lines.filter(QStringLiteral("Connection retry #")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Disconnected")).size(), 3);
    EXPECT_EQ(Created.size(), 3);
    EXPECT_EQ(Lifecycle->RetryCount(), 2);
    // A lost connection keeps its tab, detached.
    ASSERT_NE(ServerTab(), nullptr);
    // The tab stays with no connection. That is why the connect dialog below does not default to a
    // new tab.
    EXPECT_EQ(ServerTab()->Connection, nullptr);
    EXPECT_FALSE(ServerTab()->Connected);

    // Connect starts the count again, even when the dialog is cancelled.
    ModalDriver driver;
    driver.Then([&](QWidget *modal) {
        auto *dialog = qobject_cast<TConnectForm *>(modal);
        if (!dialog)
            return false;
        // The last server tab has no connection: not in a new tab.
        EXPECT_FALSE(dialog->ConnectNewTab());
        dialog->CancelButton->click();
        return true;
    });
    Form->ConnectAction->trigger();
    EXPECT_TRUE(driver.Done());
    // Cancelling the dialog still resets the retry count, and no connection is created.
    EXPECT_EQ(Lifecycle->RetryCount(), 0);
    EXPECT_EQ(Created.size(), 3);
}

// ---------------------------------------------------------------------------
// TLS

TEST_F(WindowLifecycleTls, UnverifiedCertificateIsAskedAboutOnceAndTrustedForTheHost)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS support in this Qt";
    NgircdOptions options;
    options.Tls = true;
    NgircdServer ircd(options);
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    // The server's own certificate is read from its PEM file to compute the fingerprint the
    // question must show.
    const QList<QSslCertificate> certs =
        QSslCertificate::fromData(testsupport::ReadFile(ircd.CertPath()), QSsl::Pem);
    ASSERT_EQ(certs.size(), 1);
    // The SHA-256 digest as upper-case hex pairs joined by colons. That is the form expected in
    // the message and in Config.xml.
    const QString fingerprint =
        QString::fromLatin1(certs.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    // "+port" speaks TLS on that port.
    TIRCServer *entry = AddServer(QStringLiteral("Secure"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("+%1").arg(ircd.TlsPort()));
    ShowForm();

    // No: the connection ends with the reason in the server tab, and is not retried.
    int questions = 0;
    // The first certificate question is answered No and every later one Yes; all other messages
    // get OK.
    MessageAnswer = [&](const QString &text, TMsgDlgButtons, TMsgDlgType) {
        if (text.contains(QStringLiteral("could not be verified"))) {
            ++questions;
            EXPECT_TRUE(text.contains(fingerprint)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1")));
            return questions == 1 ? int(mrNo) : int(mrYes);
        }
        return int(mrOk);
    };
    Lifecycle->StartConnection(QStringLiteral("secure"), QStringLiteral("secure"), true, *entry,
                               QStringLiteral("Secure"));
    // After No the thread ends and is not retried, so the thread list empties while Created stays
    // at 1.
    ASSERT_TRUE(WaitFor([&] { return Form->Connections().Threads().isEmpty(); }, 15000));
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(Created.size(), 1);
    EXPECT_GE(IndexOfLine(ViewLines(ServerTab()), QStringLiteral("certificate could not be verified")), 0);
    // Nothing is stored for the host after No.
    EXPECT_TRUE(TMainFormLifecycle::TrustedFingerprints(QStringLiteral("127.0.0.1")).isEmpty());

    // Yes: trusted for the host from then on, kept in Config.xml, connected.
    Lifecycle->StartConnection(QStringLiteral("secure"), QStringLiteral("secure"), false, *entry,
                               QStringLiteral("Secure"));
    ASSERT_TRUE(WaitForRegistered(15000));
    EXPECT_EQ(questions, 2);
    // After Yes exactly this fingerprint is trusted for 127.0.0.1.
    EXPECT_EQ(TMainFormLifecycle::TrustedFingerprints(QStringLiteral("127.0.0.1")), QStringList{fingerprint});
    EXPECT_TRUE(testsupport::ReadFile(QDir(Folder.path()).filePath(QStringLiteral("Config.xml")))
                    .contains(fingerprint.toLatin1()));
    EXPECT_EQ(Lifecycle->RetryCount(), 0);

    // The next connection asks nothing.
    Form->DisconnectActionExecute();
    ASSERT_TRUE(WaitFor([&] { return Form->Connections().Threads().isEmpty(); }));
    Lifecycle->StartConnection(QStringLiteral("secure"), QStringLiteral("secure"), true, *entry,
                               QStringLiteral("Secure"));
    ASSERT_TRUE(WaitForRegistered(15000));
    // Still two questions: the stored fingerprint lets the third connection through without
    // asking.
    EXPECT_EQ(questions, 2);
}

// ---------------------------------------------------------------------------
// Quitting

TEST_F(WindowLifecycleQuit, ClosingTheWindowReturnsWhileAConnectionHangs)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QString::number(ircd.Port()));
    ShowForm();
    Lifecycle->StartConnection(QStringLiteral("stayer"), QStringLiteral("stayer"), true, *entry,
                               QStringLiteral("Stayer"));
    ASSERT_TRUE(WaitForRegistered());
    TIRCThread *stayer = Connection();
    // A channel tab makes the window ask first.
    stayer->Join("#room");
    // With a channel tab open, closing the window asks the quit question first.
    ASSERT_TRUE(WaitFor([&] { return Form->HasChannelTabs(); }));
    // Requests waiting for their turn keep the connection thread busy.
    for (int i = 0; i < 10; ++i)
        stayer->Join(QByteArray("#busy") + QByteArray::number(i));

    // A second connection hangs: its proxy accepts and never answers.
    QTcpServer silentProxy;
    // Port 0 lets the system choose the port, which serverPort then reports to the proxy settings.
    ASSERT_TRUE(silentProxy.listen(QHostAddress::LocalHost));
    // Set after the first connection has registered; the second connection, started below, is the
    // one expected to hang at this proxy.
    Config->SetProxyVersion(TProxyVersion::svSocks5);
    Config->SetProxyHost(QStringLiteral("127.0.0.1"));
    Config->SetProxyPort(silentProxy.serverPort());
    TIRCThread *hanging = Lifecycle->StartConnection(QStringLiteral("hanger"), QStringLiteral("hanger"), true,
                                                     *entry, QStringLiteral("Hanger"));
    // waitForNewConnection(0) only polls, so the event loop keeps serving while the proxy's accept
    // is awaited.
    ASSERT_TRUE(WaitFor([&] { return silentProxy.hasPendingConnections() || silentProxy.waitForNewConnection(0); }));
    // Stays Connecting because the proxy never answers.
    EXPECT_EQ(hanging->State(), TIRCThreadState::Connecting);

    // Another user floods the channel: hand-overs are pending as the window closes.
    LineClient flooder;
    ASSERT_TRUE(flooder.Connect(ircd.Port()));
    ASSERT_TRUE(flooder.Register("flooder"));
    flooder.Send("JOIN #room");
    for (int i = 0; i < 200; ++i)
        flooder.Send("PRIVMSG #room :flood line " + QByteArray::number(i));
    ASSERT_TRUE(WaitFor([&] {
        // At least one flood line is shown, so more are still arriving when the window closes.
        return IndexOfLine(ViewLines(Form->FindChannelTab(stayer, QStringLiteral("#room"))), "flood line") >= 0;
    }));

    Messages.clear();
    QElapsedTimer timer;
    timer.start();
    // The quit question goes through the hook, which answers Yes because Yes is offered.
    EXPECT_TRUE(Form->close());
    // Destroying the window must also return, even with one thread stuck in Connecting.
    Form.reset();
    const qint64 elapsed = timer.elapsed();
    // Asked once because of the channel tab; then it finished. The cap only
    // guards against a hang.
    EXPECT_EQ(Messages, QStringList{QStringLiteral("You are still on some channels. Are you sure you want to quit?")});
    EXPECT_LT(elapsed, 15000);
    std::cout << "closing with a hanging connection took " << elapsed << " ms" << std::endl;
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(WindowLifecycleStart, FirstRunNoticeOnceAndConnectToTheLastServer)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TIRCServer *entry = AddServer(QStringLiteral("Loopback"), QStringLiteral("127.0.0.1"),
                                  QString::number(ircd.Port()));
    // Marks the profile as never run, so the first-run question about update checks comes up.
    TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), true);
    Config->SetCheckUpdateOnStartup(true);
    Config->SetConnectOnStartup(true);
    Config->SetLastServer(entry->IDText());
    // Declining the update question must turn CheckUpdateOnStartup off and start no check.
    MessageAnswer = [](const QString &text, TMsgDlgButtons buttons, TMsgDlgType) {
        return text.contains(QStringLiteral("check for updates")) ? int(mrNo) : int(mrOk);
    };
    ShowForm();
    // Connect on start-up uses the stored last server without any dialog.
    ASSERT_TRUE(WaitFor([&] { return Created.size() == 1; }));
    EXPECT_EQ(Messages.filter(QStringLiteral("check for updates")).size(), 1);
    EXPECT_FALSE(Config->CheckUpdateOnStartup());
    EXPECT_FALSE(Lifecycle->UpdateCheckStarted());
    // FirstRun is written back as false after this start.
    EXPECT_FALSE(TGlobalDataModule::ReadBool(QStringLiteral("FirstRun"), true));
    // The version text has four dot-separated parts.
    EXPECT_EQ(Lifecycle->VersionText().split(QLatin1Char('.')).size(), 4);
    ASSERT_TRUE(WaitForRegistered());
    EXPECT_EQ(Connection()->GetNickname(), "lifer");
    // The connection uses the same server entry as the one stored as last server.
    EXPECT_EQ(Connection()->Server.ID(), entry->ID());
}

TEST_F(WindowLifecycleStart, TheApplicationBuildsTheLifecycleWithTheWindow)
{
    Config->SetCheckUpdateOnStartup(true);
    // The application's own builder, not the test one, so its wiring of the lifecycle to the
    // window is what is checked.
    TMainWindowParts parts = BuildMainWindow();
    Form = std::move(parts.Form);
    // Set after the build but before show, so any message shown at start-up is recorded.
    Form->Dialogs().MessageAnswer = [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
        Messages << text;
        return int(mrOk);
    };
    Lifecycle = parts.Lifecycle;
    ASSERT_NE(Lifecycle, nullptr);
    EXPECT_EQ(Form->Lifecycle(), Lifecycle);
    EXPECT_FALSE(Lifecycle->UpdateCheckStarted());
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // The check starts only after the window is shown, not when the parts are built.
    ASSERT_TRUE(WaitFor([&] { return Lifecycle->UpdateCheckStarted(); }));
    // The update check fails (nothing listens), which shows nothing; no
    // first-run notice the second time.
    QTest::qWait(50);
    EXPECT_TRUE(Messages.isEmpty());

    // The Connect action opens the connect dialog now.
    ModalDriver driver;
    bool opened = false;
    driver.Then([&](QWidget *modal) {
        auto *dialog = qobject_cast<TConnectForm *>(modal);
        if (!dialog)
            return false;
        opened = true;
        // With an empty server list nothing is selected. Connect then shows the select-a-server
        // message and starts no connection.
        dialog->ConnectButton->click(); // no server to select
        return true;
    });
    Form->ConnectAction->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("You need to select a server to be able to connect.")});
    EXPECT_TRUE(Form->Connections().Threads().isEmpty());
}

TEST_F(WindowLifecycleStart, UnknownLastServerStartsNothingAndIdentStaysOnWhenAskedTo)
{
    Config->SetConnectOnStartup(true);
    // An ID that no listed server has, so the start-up connect finds no server and starts nothing.
    Config->SetLastServer(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    // Ident stays on without any connection and answers with the identity someone.
    Config->WriteValue(QStringLiteral("IdentServerAlwaysOn"), true);
    Config->WriteValue(QStringLiteral("IdentServerIdentity"), QStringLiteral("someone"));
    ShowForm();
    ASSERT_TRUE(WaitFor([&] { return TIdentServer::Instance()->Active(); }));
    QTest::qWait(100);
    EXPECT_TRUE(Created.isEmpty());
    EXPECT_TRUE(Messages.isEmpty());

    LineClient query;
    ASSERT_TRUE(query.Connect(IdentPort));
    // An ident query in the usual form: two port numbers separated by a comma.
    query.Send("6191, 23");
    QByteArray reply;
    ASSERT_TRUE(WaitFor([&] { return query.ReadLine(reply, 10); }, 5000));
    // The reply repeats the ports and names the configured identity.
    EXPECT_EQ(reply, "6191, 23 : USERID : WIN32 : someone");
}

// ---------------------------------------------------------------------------
// Remembered messages

TEST(WindowLifecycleMessageNames, KeyTextAndAdler32ValueNames)
{
    struct Case {
        const char *text;
        const char *keyText;
        const char *valueName;
    };
    // With a line break, the key text is the first line without its last character. "Leave now?"
    // becomes "Leave now", the first line "x" becomes empty, and a leading break gives an empty
    // key. Without a break, the whole text is the key.
    const Case cases[] = {
        {"There is a new version available!\r\nDownload it now?", "There is a new version available", "3164146631"},
        {"You are still on some channels. Are you sure you want to quit?",
         "You are still on some channels. Are you sure you want to quit?", "3187611225"},
        {"You are now connected to the IRC server. \r\n\r\nPress the Join button to join a channel or type /join "
         "<channel name>",
         "You are now connected to the IRC server.", "637144612"},
        {"\r\nstarts with a break", "", "1"},
        {"x\r\ny", "", "1"},
        {"a", "a", "6422626"},
    };
    for (const Case &c : cases) {
        // The value name is computed from the key text, not from the full message.
        const QString key = RememberedMessageKeyText(QString::fromLatin1(c.text));
        EXPECT_EQ(key, QString::fromLatin1(c.keyText)) << c.text;
        EXPECT_EQ(RememberedMessageValueName(key), QString::fromLatin1(c.valueName)) << c.text;
    }
}

TEST_F(WindowLifecycleMessages, TickedAnswerIsRememberedAndGivenWithoutADialog)
{
    ShowForm();
    // A null hook makes the window show a real QMessageBox.
    Form->Dialogs().MessageAnswer = nullptr; // the real dialog
    const QString text = QStringLiteral("Leave now?\r\nAll will be lost.");
    ModalDriver driver;
    QString caption, checkCaption;
    driver.Then([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        caption = box->windowTitle();
        // The remember tick box exists only when the dialog offers it; its caption is checked
        // below.
        checkCaption = box->checkBox() ? box->checkBox()->text() : QString();
        if (box->checkBox())
            box->checkBox()->setChecked(true);
        box->button(QMessageBox::No)->click();
        return true;
    });
    // An answer argument of 0 means none is given, so the dialog is shown and its No returned.
    EXPECT_EQ(Form->ShowRememberedMessage(text, {}, 0, mbYes | mbNo, mtConfirmation), mrNo);
    EXPECT_EQ(caption, "Confirm");
    EXPECT_EQ(checkCaption, "Don't show this confirm again");

    // Stored under the checksum of the key text, with the answer and the key text.
    const QString key = QStringLiteral("Leave now");
    const QString name = QStringLiteral("MessageDlg/") + RememberedMessageValueName(key);
    // The stored value is the answer, where No is stored as 7, then a semicolon, then the key
    // text.
    EXPECT_EQ(TGlobalDataModule::AppRegStorage()->value(name).toString(), "7;Leave now");

    // Given again without a dialog: the stored answer, or the caller's.
    bool shown = false;
    Form->Dialogs().MessageAnswer = [&](const QString &, TMsgDlgButtons, TMsgDlgType) {
        shown = true;
        return int(mrYes);
    };
    EXPECT_EQ(Form->ShowRememberedMessage(text, {}, 0, mbYes | mbNo, mtConfirmation), mrNo);
    // A nonzero answer passed by the caller wins over the stored one.
    EXPECT_EQ(Form->ShowRememberedMessage(text, {}, mrYes, mbYes | mbNo, mtConfirmation), mrYes);
    EXPECT_FALSE(shown);

    // An unreadable stored value shows the dialog again; an unticked box stores nothing.
    TGlobalDataModule::AppRegStorage()->setValue(name, QStringLiteral("x;Leave now"));
    // A stored value whose answer part is not a number is ignored. The hook is asked, and its Yes
    // comes back.
    EXPECT_EQ(Form->ShowRememberedMessage(text, {}, 0, mbYes | mbNo, mtConfirmation), mrYes);
    EXPECT_TRUE(shown);
    Form->Dialogs().MessageAnswer = nullptr;
    driver.Then([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        caption = box->windowTitle();
        // The %d in the text is filled from the list of arguments.
        EXPECT_TRUE(box->text().contains(QStringLiteral("Warned about 3 things")));
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    EXPECT_EQ(Form->ShowRememberedMessage(QStringLiteral("Warned about %d things"), {QStringLiteral("3")}, 0, mbOK,
                                          mtWarning),
              mrOk);
    EXPECT_EQ(caption, "Warning");
    // An OK box whose box was not ticked stores nothing under the name of its text.
    EXPECT_FALSE(TGlobalDataModule::AppRegStorage()->contains(
        QStringLiteral("MessageDlg/") + RememberedMessageValueName(QStringLiteral("Warned about %d things"))));
}

// ---------------------------------------------------------------------------
// Tray and sounds

TEST_F(WindowLifecycleStart, WithoutATrayTheWindowOnlyMinimisesAndSoundsStayQuiet)
{
    Config->SetMinimizeToTray(true);
    ShowForm();
    // Headless runs have no system tray; this assertion makes that precondition explicit.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // headless
    // MinimizeToTray is on, but without a tray the window only minimises and the tray icon stays
    // hidden.
    EXPECT_FALSE(Lifecycle->TrayActive());
    EXPECT_FALSE(Form->TrayIcon->isVisible());
    Form->showMinimized();
    QTest::qWait(50);
    EXPECT_FALSE(Lifecycle->HiddenToTray());
    EXPECT_FALSE(Form->TrayIcon->isVisible());

    // Restoring clears the active tab's alert and the tray picture's.
    TServerTabSheet *tab = Form->CreateServerTab(nullptr, QStringLiteral("somewhere"));
    // Makes the new tab the active one, whose alert restoring is expected to clear.
    Form->WindowButtonClick(tab);
    tab->SetAlert(true);
    // Any nonzero tray picture index; restoring must set it back to 0.
    Form->SetTrayIconIndex(1);
    RestoreFromTray(Form.get());
    EXPECT_FALSE(tab->Alert);
    EXPECT_EQ(Form->TrayIconIndex(), 0);
    EXPECT_FALSE(Form->isMinimized());

    // A missing file, and a real one without an audio device: nothing, at once.
    QByteArray wav("RIFF");
    // 800 bytes of 0x80, the midpoint of unsigned 8-bit PCM, which is silence.
    const QByteArray samples(800, char(0x80));
    // Copies, little-endian: the bytes must outlive the call.
    auto le32 = [](quint32 v) {
        // qToLittleEndian changes the byte order only on big-endian hosts.
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char *>(&v), 4);
    };
    auto le16 = [](quint16 v) {
        v = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char *>(&v), 2);
    };
    // A minimal PCM WAV file. The RIFF size is 36 plus the data, here 36+800=836, followed by a
    // 16-byte fmt chunk: format 1, one channel, 8000 Hz, 8000 bytes per second, block align 1, 8
    // bits. The data chunk follows with its size.
    wav += le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000)
           + le16(1) + le16(8) + "data" + le32(samples.size()) + samples;
    const QString wavPath = QDir(Folder.path()).filePath(QStringLiteral("ding.wav"));
    ASSERT_TRUE(testsupport::WriteFile(wavPath, wav));
    // A file that does not exist must be skipped quietly.
    Config->SetSound(QStringLiteral("OnConnected"), QDir(Folder.path()).filePath(QStringLiteral("missing.wav")));
    Config->SetSound(QStringLiteral("OnRegistered"), wavPath);
    QElapsedTimer timer;
    timer.start();
    PlayEventSound(QStringLiteral("OnConnected"));
    PlayEventSound(QStringLiteral("OnRegistered"));
    // No sound is set for OnDisconnected, so this call has nothing to play.
    PlayEventSound(QStringLiteral("OnDisconnected"));
    // The player module was found and loaded (it is not linked in).
    EXPECT_TRUE(SoundPlayerLoaded());
    QTest::qWait(50);
    // Printed for information only; the time is not asserted.
    std::cout << "three event sounds took " << timer.elapsed() << " ms" << std::endl;
}

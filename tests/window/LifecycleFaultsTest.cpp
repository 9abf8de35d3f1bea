// The life of connections where it meets the user's questions and the
// server's pace, on the real main window: a question answered after its
// connection ended, a question asked from a connection's event, Connect
// pressed twice, rejoins on a server that registers slowly, the pause before
// a retry, and the chat log of a server tab after its connection ended.
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "LineClient.h"
#include "MainFormLifecycle.h"
#include "NgircdServer.h"
#include "ServerListUnit.h"
#include "TestProcess.h"
#include "WindowTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using testsupport::LineClient;
using testsupport::NgircdServer;

namespace {

template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    return windowtest::ServeUntil(cond, ms);
}

int IndexOfLine(const QStringList &lines, const QString &part)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(part))
            return i;
    return -1;
}

// A server of our own on the window thread: it takes connections and answers
// registration as told (at once, after a pause, never), can end every client,
// and keeps what each client sent with the time it arrived.
class ScriptedServer : public QObject
{
public:
    struct Client
    {
        QTcpSocket *Socket = nullptr;
        QByteArray Buffer;
        QStringList Lines;
        QList<qint64> LineTimes;
        qint64 WelcomeSentAt = -1;
    };

    // -1: never welcome.
    int WelcomeDelayMs = 0;

    ScriptedServer()
    {
        FClock.start();
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                auto client = std::make_unique<Client>();
                client->Socket = socket;
                Client *c = client.get();
                connect(socket, &QTcpSocket::readyRead, this, [this, c] { Read(c); });
                FClients.push_back(std::move(client));
            }
        });
    }

    quint16 Port() const { return FServer.serverPort(); }
    int ClientCount() const { return int(FClients.size()); }
    Client *At(int index) const { return FClients.at(size_t(index)).get(); }
    qint64 Now() const { return FClock.elapsed(); }

    void Send(Client *c, const QByteArray &line) { c->Socket->write(line + "\r\n"); }
    void CloseAll()
    {
        for (const auto &c : FClients)
            if (c->Socket->state() == QAbstractSocket::ConnectedState)
                c->Socket->disconnectFromHost();
    }

private:
    void Read(Client *c)
    {
        c->Buffer += c->Socket->readAll();
        qsizetype end;
        while ((end = c->Buffer.indexOf('\n')) >= 0) {
            const QByteArray line = c->Buffer.left(end).trimmed();
            c->Buffer.remove(0, end + 1);
            c->Lines << QString::fromUtf8(line);
            c->LineTimes << Now();
            if (line.startsWith("USER ") && WelcomeDelayMs >= 0) {
                QPointer<QTcpSocket> socket(c->Socket);
                QTimer::singleShot(WelcomeDelayMs, this, [this, c, socket] {
                    if (!socket)
                        return;
                    c->WelcomeSentAt = Now();
                    Send(c, ":scripted 001 me :Welcome to the scripted network");
                });
            }
            if (line.startsWith("JOIN ") && c->WelcomeSentAt >= 0) {
                const QByteArray channel = line.mid(5).split(' ').value(0);
                Send(c, ":me!me@127.0.0.1 JOIN :" + channel);
            }
        }
    }

    QTcpServer FServer;
    QElapsedTimer FClock;
    std::vector<std::unique_ptr<Client>> FClients;
};

class WindowLifecycleFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        Config = windowtest::UseThrowAwayProfile(Folder.path(), QStringLiteral("me"), QStringLiteral("Faults"));
        Config->SetLogDirectory(QDir(Folder.path()).filePath(QStringLiteral("logs")));
        QDir(Folder.path()).mkpath(QStringLiteral("logs"));

        TMainWindowParts parts =
            windowtest::BuildTestWindow(true, [this](const QString &text, TMsgDlgButtons buttons, TMsgDlgType kind) {
                Messages << text;
                if (MessageAnswer)
                    return MessageAnswer(text, buttons, kind);
                return (buttons & mbYes) ? int(mrYes) : int(mrOk);
            });
        Form = std::move(parts.Form);
        Lifecycle = parts.Lifecycle;
        Lifecycle->RetryDelayStepMs = 100;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        windowtest::CloseTestWindow(Form);
        TIdentServer::Instance()->SetActive(false);
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    TIRCServer Entry(quint16 port) const
    {
        TIRCServer entry;
        entry.SetName(QStringLiteral("Loopback"));
        entry.SetHost(QStringLiteral("127.0.0.1"));
        entry.SetPorts(QString::number(port));
        entry.SetNetwork(QStringLiteral("FaultNet"));
        return entry;
    }

    TIRCThread *Start(quint16 port, bool newTab = true)
    {
        return Lifecycle->StartConnection(QStringLiteral("me"), QStringLiteral("me"), newTab, Entry(port),
                                          QStringLiteral("Faults"));
    }

    TServerTabSheet *ServerTab() const { return Form->FindServerTab(); }

    QTemporaryDir Folder;
    TMainConfig *Config = nullptr;
    std::unique_ptr<TMainForm> Form;
    TMainFormLifecycle *Lifecycle = nullptr;
    QStringList Messages;
    std::function<int(const QString &, TMsgDlgButtons, TMsgDlgType)> MessageAnswer;
};

} // namespace

// Closing a server tab asks while channels are open; the server goes away
// while the question is open. Yes must not reach the freed connection.
TEST_F(WindowLifecycleFaults, AnswerAfterTheConnectionEndedTouchesNothingFreed)
{
    Config->WriteValue(QStringLiteral("ReconnectOnDisconnect"), false);
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TIRCThread *connection = Start(ircd.Port());
    ASSERT_TRUE(WaitFor([&] { return connection->State() == TIRCThreadState::Registered; }));
    connection->Join("#open");
    ASSERT_TRUE(WaitFor([&] { return Form->HasChannelTabs(connection); }));
    QPointer<TServerTabSheet> tab = ServerTab();

    bool asked = false;
    MessageAnswer = [&](const QString &text, TMsgDlgButtons, TMsgDlgType) {
        if (!text.contains(QStringLiteral("disconnect")))
            return int(mrOk);
        asked = true;
        // The server ends while the box is open; the window goes on serving.
        ircd.Stop();
        EXPECT_TRUE(WaitFor([&] { return Form->Connections().Count() == 0; }));
        return int(mrYes);
    };
    Form->CloseTab(tab);
    EXPECT_TRUE(asked);
    // The tab stays (its connection has ended); nothing was quit or freed twice.
    ASSERT_FALSE(tab.isNull());
    EXPECT_EQ(tab->Connection, nullptr);
    EXPECT_GE(IndexOfLine(windowtest::ViewLines(tab), QStringLiteral("Disconnected")), 0);
}

// 433 during registration asks for another nickname; while the question is
// open the connection is not held: a line sent meanwhile is answered and the
// answer reaches the window.
TEST_F(WindowLifecycleFaults, NicknameQuestionLeavesTheConnectionRunning)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    LineClient holder;
    ASSERT_TRUE(holder.Connect(ircd.Port()));
    ASSERT_TRUE(holder.Register("me"));

    bool answerSeenWhileAsking = false;
    Form->Dialogs().InputAnswer = [&](const QString &caption, const QString &, QString &text) {
        EXPECT_EQ(caption, "Nickname error");
        TIRCThread *c = Form->Connections().Threads().value(0);
        if (c) {
            c->SendRaw("PING :probe");
            // Whatever the server answers (before registration ngircd says
            // 451) reaches the window while the question is open.
            answerSeenWhileAsking = WaitFor(
                [&] {
                    const QStringList lines = Form->DebugBuffer();
                    const int probe = IndexOfLine(lines, QStringLiteral("->PING :probe"));
                    return probe >= 0 && IndexOfLine(lines.mid(probe + 1), QStringLiteral("<-")) >= 0;
                },
                5000);
        }
        text = QStringLiteral("me2");
        return true;
    };
    TIRCThread *connection = Start(ircd.Port());
    ASSERT_TRUE(WaitFor([&] {
        return Form->Connections().Contains(connection) && connection->State() == TIRCThreadState::Registered;
    }, 15000));
    EXPECT_TRUE(answerSeenWhileAsking);
    EXPECT_EQ(connection->GetNickname(), "me2");
}

// Connect pressed again (same tab) while the first connection still waits
// for the server: the first one ends, the tab belongs to the second.
TEST_F(WindowLifecycleFaults, ConnectingAgainOnTheTabEndsTheFirstConnection)
{
    ScriptedServer silent;
    silent.WelcomeDelayMs = -1;
    TIRCThread *first = Start(silent.Port());
    ASSERT_TRUE(WaitFor([&] { return silent.ClientCount() == 1; }));
    TIRCThread *second = Start(silent.Port(), false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ServerTab()->Connection, second);
    // The first one is gone within its quit wait; no retry replaces it.
    EXPECT_TRUE(WaitFor([&] { return !Form->Connections().Contains(first); }, 8000));
    EXPECT_EQ(Form->Connections().Count(), 1);
    EXPECT_FALSE(Lifecycle->RetryWaiting());
    EXPECT_EQ(ServerTab()->Connection, second);
    int serverTabs = 0;
    for (TTabSheet *tab : Form->Tabs())
        serverTabs += qobject_cast<TServerTabSheet *>(tab) ? 1 : 0;
    EXPECT_EQ(serverTabs, 1);
}

// A lost connection's channels are joined again only once the new
// connection is registered: a server that takes its time to welcome (ident
// and name checks) would refuse joins before that.
TEST_F(WindowLifecycleFaults, RejoinsWaitForTheWelcomeOfASlowServer)
{
    ScriptedServer server;
    TIRCThread *first = Start(server.Port());
    ASSERT_TRUE(WaitFor([&] { return first->State() == TIRCThreadState::Registered; }));
    first->Join("#one");
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(first, QStringLiteral("#one")) != nullptr; }));

    // The next registration takes a while.
    server.WelcomeDelayMs = 700;
    server.CloseAll();
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 2; }));
    ScriptedServer::Client *again = server.At(1);
    ASSERT_TRUE(WaitFor([&] { return IndexOfLine(again->Lines, QStringLiteral("JOIN #one")) >= 0; }, 8000));
    const int join = IndexOfLine(again->Lines, QStringLiteral("JOIN #one"));
    ASSERT_GE(again->WelcomeSentAt, 0);
    EXPECT_GE(again->LineTimes.at(join), again->WelcomeSentAt);
    EXPECT_TRUE(WaitFor([&] { return Form->HasChannelTabs(); }));
}

// A retry waits before it starts, longer each time; Disconnect calls off a
// waiting retry.
TEST_F(WindowLifecycleFaults, RetriesPauseAndDisconnectCallsThemOff)
{
    Config->WriteValue(QStringLiteral("MaxReconnectRetries"), 5);
    Lifecycle->RetryDelayStepMs = 400;
    ScriptedServer server;
    Start(server.Port());
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 1 && Form->Connections().Count() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Form->Connections().Threads().value(0)->State() == TIRCThreadState::Registered; }));

    QElapsedTimer lost;
    server.CloseAll();
    ASSERT_TRUE(WaitFor([&] { return Lifecycle->RetryWaiting(); }));
    lost.start();
    EXPECT_LT(IndexOfLine(windowtest::ViewLines(ServerTab()), QStringLiteral("Connection retry #1")), 0);
    ASSERT_TRUE(WaitFor([&] { return IndexOfLine(windowtest::ViewLines(ServerTab()), QStringLiteral("Connection retry #1")) >= 0; }));
    EXPECT_GE(lost.elapsed(), 350);
    ASSERT_TRUE(WaitFor([&] { return server.ClientCount() == 2; }));

    // The second loss waits twice as long; Disconnect ends the wait.
    ASSERT_TRUE(WaitFor([&] {
        TIRCThread *c = Form->Connections().Threads().value(0);
        return c && c->State() == TIRCThreadState::Registered;
    }));
    server.CloseAll();
    ASSERT_TRUE(WaitFor([&] { return Lifecycle->RetryWaiting(); }));
    Form->DisconnectActionExecute();
    EXPECT_FALSE(Lifecycle->RetryWaiting());
    QTest::qWait(1000);
    EXPECT_EQ(server.ClientCount(), 2);
    EXPECT_LT(IndexOfLine(windowtest::ViewLines(ServerTab()), QStringLiteral("Connection retry #2")), 0);
    EXPECT_EQ(Form->Connections().Count(), 0);
}

// The server tab's chat log holds what its view shows, also the lines shown
// after its connection ended.
TEST_F(WindowLifecycleFaults, ServerLogKeepsTheLinesAfterTheConnectionEnded)
{
    Config->WriteValue(QStringLiteral("ReconnectOnDisconnect"), true);
    Config->WriteValue(QStringLiteral("MaxReconnectRetries"), 1);
    Config->SetLogServer(true);
    Lifecycle->RetryDelayStepMs = 100;
    ScriptedServer server;
    Start(server.Port());
    ASSERT_TRUE(WaitFor([&] {
        TIRCThread *c = Form->Connections().Threads().value(0);
        return c && c->State() == TIRCThreadState::Registered;
    }));
    const QString logName = Form->ChatLogs()->LogFileNameOf(ServerTab());
    ASSERT_FALSE(logName.isEmpty());
    server.CloseAll();
    ASSERT_TRUE(WaitFor([&] { return IndexOfLine(windowtest::ViewLines(ServerTab()), QStringLiteral("Connection retry #1")) >= 0; }));
    EXPECT_EQ(Form->ChatLogs()->LogFileNameOf(ServerTab()), logName);

    Form->ChatLogs()->Flush();
    QFile log(logName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList shown = windowtest::ViewLines(ServerTab());
    for (const QString &part : {QStringLiteral("Disconnected"), QStringLiteral("Connection retry #1")}) {
        EXPECT_GE(IndexOfLine(shown, part), 0) << part.toStdString();
        EXPECT_GE(IndexOfLine(logged, part), 0) << part.toStdString();
    }
    EXPECT_EQ(logged.mid(0, shown.size()), shown);
}

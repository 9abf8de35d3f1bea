// The channel list browser on the real main window, headless, with a
// throw-away application data folder: against a real ngircd (whose channels
// are made by other clients) and against a scripted server for what ngircd
// does not do (a LIST that stops half-way, a refusal with 263, a lost
// connection in the middle of the list).
#include "ConfigUnit.h"
#include "FindChannelsFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "KeltCompUnit.h"
#include "LineClient.h"
#include "MainFormChannelList.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "ProgressFormUnit.h"
#include "ServerListUnit.h"
#include "TestProcess.h"
#include "UtilsUnit.h"
#include "WindowTestUtil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using testsupport::LineClient;
using testsupport::NgircdServer;

namespace {

// Hands the wait to windowtest::ServeUntil with a 10 s default, so each test waits on a condition
// instead of sleeping for a fixed time.
template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    return windowtest::ServeUntil(cond, ms);
}

// A scripted IRC server on the window thread: it welcomes one client and
// hands every line it receives to OnLine, which may answer through Send.
class TScriptedServer : public QObject
{
public:
    // Listens on loopback with port 0, so the system picks a free port, which Port() reads back;
    // each new connection replaces FClient, so only the latest client is read and answered.
    TScriptedServer()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            FClient = FServer.nextPendingConnection();
            connect(FClient, &QTcpSocket::readyRead, this, [this] { Read(); });
        });
    }
    quint16 Port() const { return FServer.serverPort(); }
    // Appends CRLF, so a line with an embedded "\r\n" goes out as several lines at once, as the
    // welcome in Read does; before any client has connected, nothing is sent.
    void Send(const QByteArray &line)
    {
        if (FClient)
            FClient->write(line + "\r\n");
    }
    // Aborts the socket at once, without a normal close, to stand for a connection lost in the
    // middle of a reply.
    void Drop()
    {
        if (FClient)
            FClient->abort();
    }
    // Every line read from the client, CR stripped, in arrival order; tests look here for the
    // commands the window sent, such as "LIST #c >5".
    QList<QByteArray> Received;
    // Runs after the built-in USER and PING handling, so a test's script sees the same lines that
    // Received records.
    std::function<void(const QByteArray &line)> OnLine;

private:
    // Appends whatever arrived to FBuffer and takes only complete lines from it, so a line split
    // across reads waits in FBuffer for its rest.
    void Read()
    {
        FBuffer += FClient->readAll();
        QByteArray line;
        while (testsupport::TakeLine(FBuffer, line)) {
            if (line.endsWith('\r'))
                line.chop(1);
            Received << line;
            // Answers USER with 001 and 376 for the nick "lister", the nick Connect registers
            // with, so the connection reaches the Registered state; PING gets a PONG that echoes
            // its token.
            if (line.startsWith("USER "))
                Send(":fake 001 lister :Welcome\r\n:fake 376 lister :End of MOTD");
            else if (line.startsWith("PING "))
                Send(":fake PONG fake " + line.mid(5));
            if (OnLine)
                OnLine(line);
        }
    }

    QTcpServer FServer;
    // A QPointer reads null once the socket object is destroyed, which is what Send and Drop check
    // before using it.
    QPointer<QTcpSocket> FClient;
    QByteArray FBuffer;
};

class ChannelListFixture : public testing::Test
{
protected:
    // Each test gets its own profile in Folder, and any channel cache left in the application data
    // folder is removed, so the browser starts with "Never" as its last search.
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        Config = windowtest::UseThrowAwayProfile(Folder.path());
        // The cache lives in the application data folder (a temporary one
        // for the test run); every test starts without one.
        QDir(QDir(AppDataFolder()).filePath(QStringLiteral("Channels"))).removeRecursively();

        // The message box is replaced: its text is recorded in Messages and mrOk is returned at
        // once, so no dialog waits for a click.
        TMainWindowParts parts =
            windowtest::BuildTestWindow(true, [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
                Messages << text;
                return int(mrOk);
            });
        Form = std::move(parts.Form);
        Lifecycle = parts.Lifecycle;
        Part = parts.ChannelList;
        ASSERT_NE(Part, nullptr);
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
    }

    // Closes the window before destroying the singletons it uses; destroying them lets the next
    // test build a fresh config and server list.
    void TearDown() override
    {
        windowtest::CloseTestWindow(Form);
        TIdentServer::Instance()->SetActive(false);
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    // The file a network's saved channel list is written to, keyed by the network name, so each
    // test that uses its own network name reads its own file.
    QString CachePath(const QString &network) const
    {
        return ChannelCacheFilePath(AppDataFolder(), network, QString());
    }

    // Returns an empty array when the file cannot be opened, so a missing cache compares as empty.
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Adds a loopback entry for the port to the server list and starts a connection as "lister";
    // the network name chooses the cache file. On a 10 s timeout the expectation fails but the
    // connection is still returned.
    TIRCThread *Connect(quint16 port, const QString &network = QStringLiteral("TestNet"))
    {
        auto entry = std::make_unique<TIRCServer>();
        entry->SetName(QStringLiteral("Loopback"));
        entry->SetHost(QStringLiteral("127.0.0.1"));
        entry->SetPorts(QString::number(port));
        entry->SetNetwork(network);
        TIRCServer *server = TServerList::Instance()->Add(std::move(entry));
        TIRCThread *c = Lifecycle->StartConnection(QStringLiteral("lister"), QStringLiteral("lister"), true, *server,
                                                   QStringLiteral("Lister"));
        EXPECT_TRUE(WaitFor([c] { return c->State() == TIRCThreadState::Registered; }));
        return c;
    }

    // Returns null when the browser did not open, as when there is no connection.
    TFindChannelsForm *OpenBrowser()
    {
        Form->FindChannelsAction->trigger();
        return Part->Browser();
    }

    // The names in the list's order, of only the given channels (ngircd
    // lists its own predefined channels too).
    QStringList Ours(const QStringList &names) const
    {
        QStringList values;
        for (const QString &name : Column(0))
            if (names.contains(name))
                values << name;
        return values;
    }

    // Gives -1 for a name not in the list, so callers guard with ASSERT_GE or trust the name is
    // present.
    int RowOf(const QString &name) const { return int(Column(0).indexOf(name)); }

    // Reads the tree's own model, so the values follow the shown sort order and leave out rows the
    // filter hides, which the minimum-users test relies on.
    QStringList Column(int column) const
    {
        QStringList values;
        const QAbstractItemModel *model = Part->Browser()->ChannelStringTree->model();
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, column).data().toString();
        return values;
    }

    TProgressForm *Progress() const { return Part->ProgressForm(); }

    QTemporaryDir Folder;
    TMainConfig *Config = nullptr;
    std::unique_ptr<TMainForm> Form;
    TMainFormLifecycle *Lifecycle = nullptr;
    TMainFormChannelList *Part = nullptr;
    QStringList Messages;
};

// Clients that make channels on ngircd and stay in them.
struct TChannelMakers
{
    // Each client is kept for the life of the struct, so its channels and their member counts last
    // while the list is fetched.
    std::vector<std::unique_ptr<LineClient>> Clients;

    // Returns false when connecting, registering or the PING reply fails; the client is then
    // dropped and not kept.
    bool Add(quint16 port, const QByteArray &nick, const QList<QByteArray> &lines)
    {
        auto client = std::make_unique<LineClient>();
        if (!client->Connect(port) || !client->Register(nick))
            return false;
        for (const QByteArray &line : lines)
            client->Send(line);
        // The server has taken every line once it answers a PING.
        client->Send("PING :made");
        if (client->WaitFor("made").isEmpty())
            return false;
        Clients.push_back(std::move(client));
        return true;
    }
};

} // namespace

// With no connection and no server tab chosen, the action shows one message and leaves no browser.
TEST_F(ChannelListFixture, WithoutAConnectionTheBrowserDoesNotOpen)
{
    Form->FindChannelsAction->trigger();
    EXPECT_EQ(Part->Browser(), nullptr);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.first(),
              QStringLiteral("You need to be connected or choose a tab from the server you want to search for "
                             "channels (i.e. not debug or dcc transfers tab)."));
}

// Three makers give member counts #alpha 3, #beta 2 and #gamma 1; the topic's \x02 bold codes must
// be removed while its double space stays.
TEST_F(ChannelListFixture, FullSearchOnNgircdFillsSortsSavesAndJoins)
{
    NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    TChannelMakers makers;
    ASSERT_TRUE(makers.Add(ircd.Port(), "maker1", {"JOIN #alpha", "TOPIC #alpha :hello  there \x02world\x02"}));
    ASSERT_TRUE(makers.Add(ircd.Port(), "maker2", {"JOIN #beta", "JOIN #alpha"}));
    ASSERT_TRUE(makers.Add(ircd.Port(), "maker3", {"JOIN #gamma", "JOIN #alpha", "JOIN #beta"}));
    TIRCThread *connection = Connect(ircd.Port());

    TFindChannelsForm *browser = OpenBrowser();
    ASSERT_NE(browser, nullptr);
    // Before any search, the tree and the filter box are disabled and the label says "Never".
    EXPECT_TRUE(browser->isModal());
    EXPECT_EQ(browser->PerformedLabel->text(), QStringLiteral("Full search performed on: Never"));
    EXPECT_FALSE(browser->ChannelStringTree->isEnabled());
    EXPECT_FALSE(browser->FilterGroupBox->isEnabled());

    QTest::mouseClick(browser->SearchButton, Qt::LeftButton);
    // The progress form is shown while the list arrives; it hides once the list's end is handled.
    EXPECT_TRUE(Progress()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !Progress()->isVisible(); }));
    const QStringList ours{"#alpha", "#beta", "#gamma"};
    EXPECT_EQ(Ours(ours), ours);
    const int alpha = RowOf(QStringLiteral("#alpha"));
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(Column(1).at(alpha), QStringLiteral("3"));
    EXPECT_EQ(Column(2).at(alpha), QStringLiteral("hello  there world")); // codes removed
    EXPECT_EQ(Column(1).at(RowOf(QStringLiteral("#beta"))), QStringLiteral("2"));
    EXPECT_EQ(Column(1).at(RowOf(QStringLiteral("#gamma"))), QStringLiteral("1"));
    EXPECT_TRUE(browser->ChannelStringTree->isEnabled());
    EXPECT_NE(browser->PerformedLabel->text(), QStringLiteral("Full search performed on: Never"));
    browser->WaitForSave();
    const QByteArray saved = ReadFile(CachePath(QStringLiteral("TestNet")));
    // The cache holds "name count topic" lines; ngircd's own channels may come before #alpha, so
    // the block may start the file or follow a newline.
    EXPECT_TRUE(saved.contains("\n#alpha 3 hello  there world\n#beta 2 \n#gamma 1 \n")
                || saved.startsWith("#alpha 3 hello  there world\n#beta 2 \n#gamma 1 \n"))
        << saved.toStdString();

    // Both header click orders over the received list.
    QHeaderView *header = browser->ChannelStringTree->header();
    auto click = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    };
    // The first click on the users column sorts 3, 2, 1 (#alpha, #beta, #gamma); the second
    // reverses it to 1, 2, 3.
    click(1);
    EXPECT_EQ(Ours(ours), (QStringList{"#alpha", "#beta", "#gamma"}));
    EXPECT_EQ(Column(1).first(), QStringLiteral("3"));
    click(1);
    EXPECT_EQ(Ours(ours), (QStringList{"#gamma", "#beta", "#alpha"}));
    EXPECT_EQ(Column(1).last(), QStringLiteral("3"));

    // A double click joins the channel on the browsed connection.
    QTreeView *tree = browser->ChannelStringTree;
    // Lays out the items and scrolls #gamma into view so its visual rectangle is valid; the single
    // click selects it before the double click.
    tree->doItemsLayout();
    const QModelIndex gammaIndex = tree->model()->index(RowOf(QStringLiteral("#gamma")), 0);
    tree->scrollTo(gammaIndex);
    const QPoint gamma = tree->visualRect(gammaIndex).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, gamma);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, gamma);
    ASSERT_TRUE(WaitFor([&] { return connection->FindChannel("#gamma") != nullptr; }));

    // Opened again, the browser shows the saved list at once.
    browser->close();
    ASSERT_TRUE(WaitFor([&] { return Part->Browser() == nullptr; }));
    browser = OpenBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(Ours(ours), ours);
    EXPECT_TRUE(browser->ChannelStringTree->isEnabled());
}

// The server lists #few with 2 users although 5 was asked for; only the browser's own filter hides
// it, while #cozy with exactly 5 is kept.
TEST_F(ChannelListFixture, MinimumUsersIsSentAndHidesSmallChannels)
{
    TScriptedServer server;
    server.OnLine = [&server](const QByteArray &line) {
        if (!line.startsWith("LIST"))
            return;
        server.Send(":fake 321 lister Channel :Users  Name");
        server.Send(":fake 322 lister #crowd 9 :busy");
        server.Send(":fake 322 lister #few 2 :quiet"); // a server may not filter
        server.Send(":fake 322 lister #cozy 5 :");
        server.Send(":fake 323 lister :End of LIST");
    };
    Connect(server.Port());
    TFindChannelsForm *browser = OpenBrowser();
    ASSERT_NE(browser, nullptr);
    browser->ChannelEdit->setText(QStringLiteral("#c"));
    browser->UserCountEdit->setText(QStringLiteral("5"));
    // The filter runs below when the test says so, not when its 2 s delay
    // happens to end while the search is still being waited for.
    browser->FilterTimer->stop();
    QTest::mouseClick(browser->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !Progress()->isVisible(); }));
    EXPECT_TRUE(server.Received.contains("LIST #c >5"));
    EXPECT_EQ(Column(0), (QStringList{"#cozy", "#crowd", "#few"}));
    // The filter's run: rows under 5 users hidden.
    browser->FilterTimerTimer();
    EXPECT_EQ(Column(0), (QStringList{"#cozy", "#crowd"}));
}

// The server never sends 323, so the search stays open until Cancel; two 322 lines arrive first.
TEST_F(ChannelListFixture, CancelSavesWhatArrivedAndTheLaterEndAddsTheRest)
{
    TScriptedServer server;
    server.OnLine = [&server](const QByteArray &line) {
        if (!line.startsWith("LIST"))
            return;
        server.Send(":fake 322 lister #one 1 :first");
        server.Send(":fake 322 lister #two 2 :second");
    };
    Connect(server.Port(), QStringLiteral("Scripted"));
    TFindChannelsForm *browser = OpenBrowser();
    QTest::mouseClick(browser->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return browser->Buffer()->Count() == 2; }));
    // Runs the progress timer's handler by hand, so the count label is checked without waiting for
    // the timer.
    browser->ProgressUpdateTimerTimer();
    EXPECT_EQ(Progress()->DescriptionLabel->text(), QStringLiteral("Got 2 channels.."));

    QTest::mouseClick(Progress()->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_EQ(Column(0), (QStringList{"#one", "#two"}));
    const QString cache = CachePath(QStringLiteral("Scripted"));
    browser->WaitForSave();
    // Cancel saves just the two rows that arrived; a 322 and a 323 that come later still add their
    // row and save again.
    EXPECT_EQ(ReadFile(cache), QByteArray("#one 1 first\n#two 2 second\n"));

    server.Send(":fake 322 lister #three 3 :third");
    server.Send(":fake 323 lister :End of LIST");
    ASSERT_TRUE(WaitFor([&] { return Column(0).size() == 3; }));
    browser->WaitForSave();
    // Saved in name order: "one" < "three" < "two", so #three lands between the others.
    EXPECT_EQ(ReadFile(cache), QByteArray("#one 1 first\n#three 3 third\n#two 2 second\n"));
}

// A 263 reply keeps the progress form open in an error state with the server's text and a stopped
// bar; Cancel closes it and leaves the tree enabled.
TEST_F(ChannelListFixture, RefusalShowsAnErrorWithTheServersMessage)
{
    TScriptedServer server;
    server.OnLine = [&server](const QByteArray &line) {
        if (line.startsWith("LIST"))
            server.Send(":fake 263 lister LIST :Server load is temporarily too heavy. Please wait a while and try "
                        "again.");
    };
    Connect(server.Port());
    TFindChannelsForm *browser = OpenBrowser();
    QTest::mouseClick(browser->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Progress()->TaskLabel->text() == QStringLiteral("An error occured"); }));
    EXPECT_TRUE(Progress()->isVisible());
    EXPECT_TRUE(Progress()->DescriptionLabel->isVisible());
    EXPECT_TRUE(Progress()->DescriptionLabel->text().contains(QStringLiteral("Server load is temporarily too heavy")));
    EXPECT_FALSE(Progress()->ProgressBar->Animating());
    QTest::mouseClick(Progress()->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(Progress()->isVisible());
    EXPECT_TRUE(browser->ChannelStringTree->isEnabled());
}

// The PING after the 322 line proves the item was read before the connection is cut; either PONG
// form is accepted.
TEST_F(ChannelListFixture, ConnectionLostMidListKeepsWhatArrivedAndClosesTheBrowser)
{
    TScriptedServer server;
    server.OnLine = [&server](const QByteArray &line) {
        if (!line.startsWith("LIST"))
            return;
        server.Send(":fake 322 lister #kept 4 :still here");
        server.Send("PING :half-way"); // answered once the item has been read
    };
    Connect(server.Port(), QStringLiteral("Lost"));
    // A QPointer, because the window closes and deletes the browser when the connection is lost,
    // and the wait below checks for exactly that.
    QPointer<TFindChannelsForm> browser = OpenBrowser();
    QTest::mouseClick(browser->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return server.Received.contains("PONG :half-way")
                                     || server.Received.contains("PONG half-way"); }));
    server.Drop();
    ASSERT_TRUE(WaitFor([&] { return browser.isNull(); }));
    EXPECT_FALSE(Progress()->isVisible());
    // What arrived before the loss is saved for the network "Lost".
    EXPECT_EQ(ReadFile(CachePath(QStringLiteral("Lost"))), QByteArray("#kept 4 still here\n"));
}

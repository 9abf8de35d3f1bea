// The window under floods from strangers, against ngircd with a scripted
// client that changes its nick before each line: the query tabs a connection
// opens by itself, their log files, and the invitation list stay bounded, and
// the connection goes on working throughout.
#include "ChatLogUnit.h"
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "LineClient.h"
#include "MainFormActions.h"
#include "MainFormEvents.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "QueryTabLimit.h"
#include "TitleFormat.h"
#include "WindowTestUtil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>

namespace {

template <typename Cond>
bool WaitFor(Cond cond, int ms = 20000)
{
    return windowtest::ServeUntil(cond, ms);
}

bool HasLineEnding(const TIRCTabSheet *tab, const QString &end)
{
    for (const QString &line : windowtest::ViewLines(tab))
        if (line.endsWith(end))
            return true;
    return false;
}

int CountLinesEnding(const TIRCTabSheet *tab, const QString &end)
{
    int n = 0;
    for (const QString &line : windowtest::ViewLines(tab))
        n += line.endsWith(end) ? 1 : 0;
    return n;
}

bool IsOpen(TChatLogs *logs, const QString &fullName)
{
    for (const auto &log : logs->OpenLogs)
        if (log->FileName == fullName)
            return true;
    return false;
}

class WindowBounds : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LogFolder.isValid());
        TMainConfig *config = TMainConfig::Instance();
        config->SetLogDirectory(LogFolder.path());
        config->SetLogChannels(true);
        config->SetLogPrivate(true);
        config->SetLogServer(true);
        config->SetOnPrivateMessageAction(TPrivateMessageAction::pmOpen);
        config->WriteValue(QStringLiteral("ShowInvitesInCurrent"), false);
        TMainWindowParts parts = windowtest::BuildTestWindow(
            false, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrYes); });
        Form = std::move(parts.Form);
        Actions = parts.Actions;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        parts.Presenter->PlayEventSound = [](const QString &) {};
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();

        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Username = "me";
        Connection->RealName = "Me";
        Connection->PacingMs = 0;
        TIRCServer server;
        server.SetHost(QStringLiteral("127.0.0.1"));
        server.SetNetwork(QStringLiteral("TestNet"));
        Connection->Server = server;
        parts.Presenter->Attach(Connection);
        Actions->AttachHandlers(Connection);
        windowtest::AddTestConnection(Form.get(), Connection);
        Server = Form->CreateServerTab(Connection, QStringLiteral("127.0.0.1"));
        Connection->Connect("127.0.0.1", Ircd.Port());
        Connection->Start();
        ASSERT_TRUE(WaitFor([this] { return Connection->State() == TIRCThreadState::Registered; }));

        ASSERT_TRUE(Bot.Connect(Ircd.Port()));
        ASSERT_TRUE(Bot.Register("bot"));
    }

    void TearDown() override
    {
        windowtest::CloseTestWindow(Form);
        Ircd.Stop();
    }

    // The connection still works: a line sent now reaches the bot.
    bool StillAnswering(const QByteArray &botNick)
    {
        Connection->SendRaw("PRIVMSG " + botNick + " :still here");
        QByteArray got;
        return WaitFor([&] {
            QByteArray line;
            while (Bot.ReadLine(line, 1))
                if (line.contains("PRIVMSG " + botNick + " :still here"))
                    got = line;
            return !got.isEmpty();
        });
    }

    QString LogOf(const QString &caption) const
    {
        return QDir(LogFolder.path()).filePath(ChatLogFileName(QStringLiteral("TestNet"), caption));
    }

    QTemporaryDir LogFolder;
    std::unique_ptr<TMainForm> Form;
    TMainFormActions *Actions = nullptr;
    testsupport::NgircdServer Ircd;
    TIRCThread *Connection = nullptr;
    TServerTabSheet *Server = nullptr;
    testsupport::LineClient Bot;
};

} // namespace

// 130 new senders, each with one of the lines that open a query tab: 100 tabs
// open, the rest goes to the server tab with one notice; at most 64 log files
// are open, a closed tab's file is closed, an evicted file opens again.
TEST_F(WindowBounds, QueryTabFloodOpensAHundredTabsAndFewFiles)
{
    Bot.Send("JOIN #flood");
    ASSERT_FALSE(Bot.WaitFor(" 366 ").isEmpty());
    constexpr int KSenders = 130;
    for (int i = 0; i < KSenders; ++i) {
        Bot.Send("NICK b" + QByteArray::number(i));
        switch (i % 4) {
        case 0: Bot.Send("PRIVMSG me :hello " + QByteArray::number(i)); break;
        case 1: Bot.Send("NOTICE me :note " + QByteArray::number(i)); break;
        case 2: Bot.Send("PRIVMSG me :\x01VERSION\x01"); break;
        case 3: Bot.Send("INVITE me #flood"); break;
        }
    }
    Bot.Send("NICK last");
    Bot.Send("PRIVMSG me :marker");
    ASSERT_TRUE(WaitFor([this] { return HasLineEnding(Server, QStringLiteral("marker")); }));

    EXPECT_EQ(QueryTabCount(Form.get(), Connection), MaxAutoQueryTabs);
    EXPECT_NE(Form->FindQueryTab(Connection, QStringLiteral("b0")), nullptr);
    EXPECT_NE(Form->FindQueryTab(Connection, QStringLiteral("b99")), nullptr);
    EXPECT_EQ(Form->FindQueryTab(Connection, QStringLiteral("b100")), nullptr);
    EXPECT_EQ(CountLinesEnding(Server, QueryTabLimitText()), 1);
    EXPECT_TRUE(HasLineEnding(Server, QStringLiteral("hello 128")));

    TChatLogs *logs = Form->ChatLogs();
    EXPECT_LE(logs->OpenLogs.size(), TChatLogs::MaxOpenLogs);
    // Every log in the log folder, each the user's alone.
    const QStringList files = QDir(LogFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(files.size(), MaxAutoQueryTabs + 1); // the queries and the server tab
    for (const QString &f : files) {
        EXPECT_TRUE(f.startsWith(QLatin1String("TestNet.")) && f.endsWith(QLatin1String(".log"))) << f.toStdString();
#ifdef Q_OS_LINUX
        namespace fs = std::filesystem;
        EXPECT_EQ(fs::status(QDir(LogFolder.path()).filePath(f).toStdString()).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write)
            << f.toStdString();
#endif
    }

    // A closed tab's file is closed with it.
    TUserTabSheet *recent = Form->FindQueryTab(Connection, QStringLiteral("b99"));
    ASSERT_TRUE(IsOpen(logs, LogOf(QStringLiteral("b99"))));
    Form->CloseTab(recent);
    EXPECT_FALSE(IsOpen(logs, LogOf(QStringLiteral("b99"))));

    // The oldest was closed to make room; its next line opens it again and
    // goes after the lines written before.
    TUserTabSheet *oldest = Form->FindQueryTab(Connection, QStringLiteral("b0"));
    ASSERT_NE(oldest, nullptr);
    EXPECT_FALSE(IsOpen(logs, LogOf(QStringLiteral("b0"))));
    Form->AddLine(lkMessage, oldest, QStringLiteral("later"), QStringLiteral("me"));
    EXPECT_TRUE(IsOpen(logs, LogOf(QStringLiteral("b0"))));
    logs->Flush();
    QFile file(LogOf(QStringLiteral("b0")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("hello 0")) << content.constData();
    EXPECT_TRUE(content.trimmed().endsWith("later")) << content.constData();
    EXPECT_LE(logs->OpenLogs.size(), TChatLogs::MaxOpenLogs);

    // With a tab closed, the next new sender gets a tab again.
    Bot.Send("NICK fresh");
    Bot.Send("PRIVMSG me :hi again");
    EXPECT_TRUE(WaitFor([this] { return Form->FindQueryTab(Connection, QStringLiteral("fresh")) != nullptr; }));
    EXPECT_TRUE(StillAnswering("fresh"));
}

// Invitations to 70 channels: the newest 50 are kept, and the menu shows them.
TEST_F(WindowBounds, InvitationListKeepsTheNewestFifty)
{
    TMainFormActions *actions = Actions;
    ASSERT_NE(actions, nullptr);
    constexpr int KInvites = 70;
    for (int i = 0; i < KInvites; ++i) {
        Bot.Send("JOIN #i" + QByteArray::number(i));
        Bot.Send("INVITE me #i" + QByteArray::number(i));
    }
    ASSERT_TRUE(WaitFor([&] {
        return actions->LastInvite() && actions->LastInvite()->Channel == "#i" + QByteArray::number(KInvites - 1);
    }));
    ASSERT_EQ(actions->Invitations().size(), TMainFormActions::MaxInvitations);
    EXPECT_EQ(actions->Invitations().front()->Channel, "#i20");
    EXPECT_EQ(actions->Invitations().back()->Channel, "#i69");
    emit Form->InvitationsMenu->aboutToShow();
    const QList<QAction *> items = Form->InvitationsMenu->actions();
    ASSERT_EQ(items.size(), qsizetype(TMainFormActions::MaxInvitations));
    EXPECT_EQ(items.first()->text(), QStringLiteral("Invited to #i20 by bot"));
    // An item still joins its channel.
    items.first()->trigger();
    EXPECT_TRUE(WaitFor([&] { return Form->FindChannelTab(Connection, QStringLiteral("#i20")) != nullptr; }));
    EXPECT_TRUE(StillAnswering("bot"));
}

// The title format is expanded in one pass.
TEST(WindowTitleFormat, OnePass)
{
    const TTitleValues values{QStringLiteral("#c%t"), QStringLiteral("50%c off %m %N"), QStringLiteral("3"),
                              QStringLiteral("k %n")};
    const struct {
        const char *Format, *Title;
    } cases[] = {
        {"Orvane IRC - %n - %t [%c users] [%m]", "Orvane IRC - #c%t - 50%c off %m %N [3 users] [k %n]"},
        {"%N%T%C%M", "#c%t50%c off %m %N3k %n"},
        {"100% %x %% %", "100% %x %% %"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandTitleFormat(QString::fromUtf8(c.Format), values), QString::fromUtf8(c.Title)) << c.Format;
}

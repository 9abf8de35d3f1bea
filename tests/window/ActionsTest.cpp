// Channel and user actions on the real main window, headless: the CTCP
// helpers; the menus without a server; and on the wire against ngircd, with
// our client operator of #chan and scripted users in the channel: every menu
// action's line, the channel properties flow with the ban list, CTCP answers
// and their limit, ACTION display, invitations and the join dialog.
#include "ChannelPropertiesUnit.h"
#include "WindowTestUtil.h"
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "JoinChannelFormUnit.h"
#include "LineClient.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "UtilsUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using testsupport::LineClient;
using testsupport::NgircdServer;

namespace {

// Runs the window's event loop until cond holds or ms have passed.
template <typename Cond>
bool Serve(Cond cond, int ms = 10000)
{
    return windowtest::ServeUntil(cond, ms);
}

QStringList ViewLines(TIRCTabSheet *tab)
{
    return windowtest::ViewLines(tab);
}

// Separators are skipped, so a menu compares equal to a plain list of its item texts in menu
// order.
QStringList MenuCaptions(QMenu *menu)
{
    QStringList captions;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            captions << action->text();
    return captions;
}

// Keeps the order and any duplicates of the matching lines. It is used to pick the TOPIC or JOIN
// lines out of everything sent.
QList<QByteArray> Containing(const QList<QByteArray> &lines, const QByteArray &needle)
{
    QList<QByteArray> result;
    for (const QByteArray &line : lines)
        if (line.contains(needle))
            result << line;
    return result;
}

// Looks the action up by object name among the form's children; null when no child has that name.
QAction *FormAction(TMainForm *form, const char *name)
{
    return form->findChild<QAction *>(QLatin1String(name));
}

// Answers the next input box that opens (Add ban) with text; OK unless cancel.
void AnswerNextInputDialog(const QString &text, bool cancel = false)
{
    // The input box runs its own modal loop, so the answer must come from a timer that is already
    // running. Every 10 ms it looks for an active modal QInputDialog. It gives up after 5 s
    // without one. The timer has no parent, and it and the QElapsedTimer are freed by the slot
    // itself.
    auto *timer = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, elapsed, text, cancel] {
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!box && elapsed->elapsed() < 5000)
            return;
        if (box) {
            box->setTextValue(text);
            // Accepting keeps the text just set. Rejecting returns as a cancelled box would.
            cancel ? box->reject() : box->accept();
        }
        timer->stop();
        // deleteLater rather than delete, because this code is running inside the timer's own
        // timeout signal.
        timer->deleteLater();
        delete elapsed;
    });
    timer->start();
}

void ResetLists()
{
    // Every test starts from the same lists: no recent or favourite channels, at most 5 recent
    // ones and no stored kick reason. The join dialog test counts on that limit of 5.
    TMainConfig *config = TMainConfig::Instance();
    config->SetRecentChannels({});
    config->SetFavouriteChannels({});
    config->WriteValue(QStringLiteral("MaxRecentChannels"), 5);
    config->WriteValue(QStringLiteral("LastKickReason"), QString());
}

} // namespace

// ---------------------------------------------------------------------------
// CTCP helpers

TEST(WindowActionsCTCP, PingEchoDropsFramingBytesAndStopsAt100Bytes)
{
    struct Case {
        QByteArray Params;
        QByteArray Echo;
    };
    const QByteArray hundred(100, 'x');
    // The third case is the bytes 1, \x01, 2, \r, 3, \n, 4, then a NUL and 5; only the digits
    // survive, giving "12345". The fourth case has 104 bytes, which are cut to their first 100.
    const Case cases[] = {
        {"1700000000", "1700000000"},
        {"12 34 abc", "12 34 abc"},
        {QByteArray("1\x01" "2\r3\n4", 7) + QByteArray(1, '\0') + "5", "12345"},
        {hundred + "tail", hundred},
        // Stripped bytes do not count toward the hundred.
        {QByteArray(20, '\x01') + hundred + "y", hundred},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CTCPPingEcho(c.Params), c.Echo) << c.Params.toHex().toStdString();
}

TEST(WindowActionsCTCP, VersionAnswerAndReplyTexts)
{
    EXPECT_EQ(CTCPVersionAnswer(QStringLiteral("0.4.4.16")), QByteArray("VERSION Orvane IRC 0.4"));

    // Against now = 1700000100, a stamp of 1700000093 gives 100 - 93 = 7 seconds. A non-number, an
    // empty stamp or a stamp later than now are all reported as malformed.
    const qint64 now = 1700000100;
    struct Case {
        const char *Command;
        QByteArray Params;
        const char *Text;
    };
    const Case cases[] = {
        {"PING", "1700000093", "CTCP PING Reply from bob: 7 seconds"},
        {"PING", "1700000100", "CTCP PING Reply from bob: 0 seconds"},
        {"PING", "soon", "Recieved malformed CTCP PING Reply from bob"},
        {"PING", "", "Recieved malformed CTCP PING Reply from bob"},
        // Not the echo of a query of ours: a time still to come.
        {"PING", "1700000101", "Recieved malformed CTCP PING Reply from bob"},
        {"VERSION", "mIRC v7", "CTCP VERSION Reply from bob: mIRC v7"},
        {"TIME", "", "CTCP TIME Reply from bob: "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CTCPReplyText(QLatin1String(c.Command), QStringLiteral("bob"), c.Params, now),
                  QLatin1String(c.Text))
            << c.Command << " " << c.Params.toStdString();
}

TEST(WindowActionsCTCP, LimiterAllowsFiveAnswersInAnyThirtySeconds)
{
    // Times are in milliseconds. Of the 50 calls at 1000 to 1049, only those at 1000 to 1004 pass.
    // Refused calls are not counted, so at 31000 the answer at 1000 is 30000 ms old and leaves
    // room for one more. The answer at 1001 only leaves at 31001.
    TCTCPAnswerLimiter limiter;
    int allowed = 0;
    for (int i = 0; i < 50; ++i)
        allowed += limiter.Allow(1000 + i) ? 1 : 0;
    EXPECT_EQ(allowed, 5);
    EXPECT_FALSE(limiter.Allow(30999)); // the first answer is still inside the window
    EXPECT_TRUE(limiter.Allow(31000));  // it has left: one more
    EXPECT_FALSE(limiter.Allow(31000)); // the second has not
    EXPECT_TRUE(limiter.Allow(31001));
}

// ---------------------------------------------------------------------------
// The menus without a server

namespace {

// Each test gets cleared settings and a shown window whose message boxes are stubbed. The stub
// records each box's text and kind and returns Answer as the user's choice.
class ActionsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears what earlier tests stored in the application's settings, so menus and lists start
        // empty.
        TGlobalDataModule::AppRegStorage()->clear();
        ResetLists();
        TMainWindowParts parts =
            windowtest::BuildTestWindow(false, [this](const QString &text, TMsgDlgButtons, TMsgDlgType kind) {
                Messages << text;
                Kinds << kind;
                return Answer;
            });
        Form = std::move(parts.Form);
        Actions = parts.Actions;
        // An ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        ASSERT_TRUE(Actions);
    }

    void TearDown() override
    {
        // Popups a test left open are closed first. The loop repeats because closing one popup can
        // make another one the active popup.
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        windowtest::CloseTestWindow(Form);
    }

    // An unstarted connection whose model holds the channel with the users.
    TIRCThread *NewConnection(const QByteArray &channel = {}, const QList<QByteArray> &users = {})
    {
        // The connection is never started, so nothing it queues reaches a server. Its
        // PendingRequests shows what would have been sent.
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        if (!channel.isEmpty())
            connection->Model().NamesList(channel, users);
        windowtest::AddTestConnection(Form.get(), connection);
        return connection;
    }

    std::unique_ptr<TMainForm> Form;
    TMainFormActions *Actions = nullptr;
    QStringList Messages;
    QList<TMsgDlgType> Kinds;
    // mrYes makes every stubbed question answer Yes until a test changes it, as the join dialog
    // test does with mrNo.
    int Answer = mrYes;
};

using WindowActionsMenus = ActionsFixture;

} // namespace

TEST_F(WindowActionsMenus, UserMenuFollowsTheComponentItOpenedOn)
{
    // The '@' in "@me" gives our own nick operator status in the model, which makes the channel's
    // user list look as it does for an operator.
    TIRCThread *connection = NewConnection("#c", {"@me", "alice", "bob", "carol"});
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#c"));
    ASSERT_EQ(Form->CurrentTab(), tab);
    // Flushed so that the list's rows match the model before rows are looked up and selected.
    tab->UserList->FlushUsersChanged();
    QAction *control = Form->ControlSubmenu->menuAction();

    // The user list: its selected rows in list order; Control shown, Close hidden.
    tab->UserList->selectionModel()->clearSelection();
    // carol is selected before alice, yet the expected order is alice then carol: the order of the
    // list, not the order of selection.
    for (const char *nick : {"carol", "alice"}) {
        const int row = tab->UserProvider().IndexOf(QLatin1String(nick));
        ASSERT_GE(row, 0);
        tab->UserList->selectionModel()->select(tab->UserList->Model()->index(row),
                                                QItemSelectionModel::Select);
    }
    Actions->UserPopupMenuPopup(tab->UserList);
    EXPECT_EQ(Form->SelectedNicks, QStringList({QStringLiteral("alice"), QStringLiteral("carol")}));
    EXPECT_EQ(Form->PopupConnection, connection);
    EXPECT_TRUE(control->isVisible());
    EXPECT_FALSE(Form->CloseUserPopupItem->isVisible());

    // The view: the nick under the pointer is the only one.
    Form->AddLine(lkMessage, tab, QStringLiteral("hello there"), QStringLiteral("bob"));
    tab->View->FlushUpdates();
    QTest::qWait(20);
    const QString line = tab->View->LineText(0);
    // indexOf("<bob>") + 2 is the 'o' in the middle of the nick, so the word under the pointer is
    // "bob".
    QTest::mouseMove(tab->View->viewport(),
                     tab->View->PointOfCharacter(TKlTextPos{0, int(line.indexOf(QStringLiteral("<bob>"))) + 2}));
    QTest::qWait(5);
    ASSERT_EQ(tab->View->HoverWord(), QStringLiteral("bob"));
    Actions->UserPopupMenuPopup(tab->View);
    EXPECT_EQ(Form->SelectedNicks, QStringList{QStringLiteral("bob")});

    // Back on the user list, the view's last word no longer counts: the row
    // the menu opened on does.
    tab->UserList->SelectOnly(tab->UserProvider().IndexOf(QStringLiteral("alice")));
    Actions->UserPopupMenuPopup(tab->UserList);
    EXPECT_EQ(Form->SelectedNicks, QStringList{QStringLiteral("alice")});

    // A query tab's view: its caption; Control hidden, Close shown.
    TUserTabSheet *query = Form->CreateQueryTab(connection, QStringLiteral("dave"));
    Form->ActivateTab(query);
    Actions->UserPopupMenuPopup(query->View);
    EXPECT_EQ(Form->SelectedNicks, QStringList{QStringLiteral("dave")});
    EXPECT_FALSE(control->isVisible());
    EXPECT_TRUE(Form->CloseUserPopupItem->isVisible());
    // "Close" frees that query tab and sends nothing.
    Form->CloseUserPopupItem->trigger();
    EXPECT_EQ(Form->FindQueryTab(connection, QStringLiteral("dave")), nullptr);
    EXPECT_EQ(connection->PendingRequests(), 0);

    // Anything else: Close shown.
    Form->CloseUserPopupItem->setVisible(false);
    Actions->UserPopupMenuPopup(nullptr);
    EXPECT_TRUE(Form->CloseUserPopupItem->isVisible());

    // A null component is an assertion failure, raised as EAssertionFailed.
    EXPECT_THROW(Actions->GetSelectedNicknames(nullptr), EAssertionFailed);
}

TEST_F(WindowActionsMenus, ActionsOnAConnectionThatIsNotConnectedSendNothing)
{
    TIRCThread *connection = NewConnection("#c", {"@me", "bob"});
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#c"));
    // The popup state is set directly, as opening the user and channel menus would, so that each
    // item has a nick, connection and channel to act on.
    Form->SelectedNicks = QStringList{QStringLiteral("bob")};
    Form->PopupConnection = Form->Connections().Ref(connection);
    Form->PopupChannel = tab->Caption();
    int boxes = 0;
    // The stub counts the boxes and confirms each one without changing its text.
    Form->Dialogs().InputAnswer = [&](const QString &, const QString &, QString &) {
        ++boxes;
        return true;
    };
    // Every user and channel item is triggered on a connection that was never started; none of
    // them may queue a request.
    for (const char *name : {"OpUserPopupItem", "DeOpUserPopupItem", "VoicePopupItem", "DeVoicePopupItem",
                             "BanPopupItem", "KickPopupItem", "KickBanPopupItem", "WhoIsItem", "CTCPVersionPopupItem",
                             "CTCPPingPopupItem", "CTCPTimePopupItem", "CTCPFingerPopupItem", "SetTopicPopup"})
        FormAction(Form.get(), name)->trigger();
    Form->InviteQueryAction->trigger();
    EXPECT_EQ(connection->PendingRequests(), 0);
    EXPECT_EQ(boxes, 4); // kick, kick and ban, topic, invite still ask
}

TEST_F(WindowActionsMenus, NoInvitationNoConnection)
{
    // Ctrl+J without an invitation and without a text tab: the status bar.
    Form->JoinLastInviteAction->trigger();
    // The status text is set through events, so the window's loop is served for up to 3 s until it
    // shows.
    EXPECT_TRUE(Serve([&] { return Form->StatusText() == QStringLiteral("There is no last invite to join"); }, 3000));
    // The list says there are none.
    emit Form->InvitationsMenu->aboutToShow();
    EXPECT_EQ(MenuCaptions(Form->InvitationsMenu), QStringList{QStringLiteral("There are no invitations")});
    // The join dialog needs a connection.
    Form->JoinAction->trigger();
    // The join action's refusal comes through the stubbed message box, so it is recorded in
    // Messages and Kinds.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("You need to be connected and choose a tab connected to the server where "
                                          "you want to join a channel."));
    EXPECT_EQ(Kinds[0], mtInformation);
    EXPECT_EQ(Actions->JoinChannelForm(), nullptr);
    // No favourites yet.
    EXPECT_EQ(MenuCaptions(Form->FavouriteChannelsMenu),
              QStringList{QStringLiteral("You don't have any favourite channels")});
    // After ResetLists the recent menu has no items at all, while the favourites menu shows its
    // placeholder text.
    EXPECT_TRUE(MenuCaptions(Form->RecentChannelsMenu).isEmpty());
}

// ---------------------------------------------------------------------------
// On the wire

namespace {

// Extends the menu fixture with a running ngircd. Our client joins #chan there as "me", becomes
// its operator, and sees scripted peers join. Each outgoing line is recorded in Sent for the tests
// to compare.
class ActionsWireFixture : public ActionsFixture
{
protected:
    void SetUp() override
    {
        ActionsFixture::SetUp();
        // ASSERT in the base SetUp only returns from that function, so a fatal failure there must
        // be checked before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();

        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Username = "me";
        Connection->RealName = "Me";
        Connection->PacingMs = 0;
        TMainForm *form = Form.get();
        // Stands in for the presentation code. Our own join opens the channel tab when none
        // exists, while anyone's join only refreshes that tab's user list.
        Connection->OnJoin = [form](TIRCThread *c, const QByteArray &who, const QByteArray &, const QByteArray &ch) {
            TChannelTabSheet *tab = form->FindChannelTab(c, QString::fromUtf8(ch));
            if (!tab && who == c->GetNickname())
                tab = form->CreateChannelTab(c, ch);
            if (tab)
                tab->RefreshUserList();
        };
        Connection->OnNamesList = [form](TIRCThread *c, const QByteArray &ch, const QList<QByteArray> &) {
            if (TChannelTabSheet *tab = form->FindChannelTab(c, QString::fromUtf8(ch)))
                tab->RefreshUserList();
        };
        // Only outgoing lines are kept, exactly as the connection reports them; the wire tests
        // compare them whole.
        Connection->OnRaw = [this](TIRCThread *, bool incoming, TIRCUser *, const QByteArray &line) {
            if (!incoming)
                Sent << line;
        };
        // As the presentation of the invitation does.
        Connection->OnInvite = [this, form](TIRCThread *c, const QByteArray &from, const QByteArray &,
                                            const QByteArray &, const QByteArray &channel) {
            // Each invitation is stored with a reference to its connection, so the join on Ctrl+J
            // or from the menu goes out on that same connection.
            Actions->AddInvitation(TInviteInfo{from, channel, form->Connections().Ref(c)});
        };
        Actions->AttachHandlers(Connection);
        windowtest::AddTestConnection(Form.get(), Connection);
        Server = Form->CreateServerTab(Connection, QStringLiteral("127.0.0.1"));
        // Connect and Join are queued before Start, so the join goes out once the connection is
        // up.
        Connection->Connect("127.0.0.1", Ircd.Port());
        Connection->Join("#chan");
        Connection->Start();
        // The tab appears only after the server confirms our join, through OnJoin.
        ASSERT_TRUE(Serve([&] { return Channel() != nullptr; }));
        if (Form->CurrentTab() != Channel())
            Form->ActivateTab(Channel());
        ASSERT_EQ(Form->CurrentTab(), Channel());

        // Bob is in #chan before any test body runs.
        ASSERT_TRUE(JoinPeer(Bob, "bob"));
    }

    void TearDown() override
    {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (Form) {
            // BeginClosing comes before the reset, so the window ends its connection as it would
            // on a normal close. The events processed afterwards run while ngircd is still up.
            Form->BeginClosing();
            Form.reset(); // ends the connection with the window
        }
        QCoreApplication::processEvents();
        Ircd.Stop();
    }

    // Looked up on each call, because the tab does not exist until the join is confirmed.
    TChannelTabSheet *Channel() const { return Form->FindChannelTab(Connection, QStringLiteral("#chan")); }

    // A scripted user joins #chan; true once our side lists it.
    bool JoinPeer(LineClient &peer, const QByteArray &nick)
    {
        // 366 is the end-of-names reply, which the peer receives once its join is complete. The
        // wait goes on until our own list also shows the nick, so tests can select it at once.
        if (!peer.Connect(Ircd.Port()) || !peer.Register(nick))
            return false;
        peer.Send("JOIN #chan");
        if (PeerWait(peer, " 366 ").isEmpty())
            return false;
        return Serve([&] { return Channel() && Channel()->UserProvider().IndexOf(QString::fromUtf8(nick)) >= 0; });
    }

    // Reads a peer's lines while serving the window, until one matches.
    QByteArray PeerWait(LineClient &peer, const std::function<bool(const QByteArray &)> &match, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QByteArray line;
            if (peer.ReadLine(line, 5) && match(line))
                return line;
        }
        return {};
    }
    QByteArray PeerWait(LineClient &peer, const QByteArray &needle, int ms = 10000)
    {
        return PeerWait(peer, [&](const QByteArray &line) { return line.contains(needle); }, ms);
    }
    // Reads a peer's lines for ms while serving the window.
    void PeerDrain(LineClient &peer, int ms)
    {
        // The matcher never matches, so this only keeps reading and serving for ms.
        PeerWait(peer, [](const QByteArray &) { return false; }, ms);
    }

    bool WaitSent(const QByteArray &line, int ms = 10000)
    {
        // Needs an exact, whole-line match against one recorded outgoing line.
        return Serve([&] { return Sent.contains(line); }, ms);
    }

    // Selects the users' rows of #chan's list in the given order.
    void SelectUsers(const QStringList &nicks)
    {
        TChannelTabSheet *tab = Channel();
        tab->UserList->FlushUsersChanged();
        tab->UserList->selectionModel()->clearSelection();
        for (const QString &nick : nicks) {
            const int row = tab->UserProvider().IndexOf(nick);
            ASSERT_GE(row, 0) << nick.toStdString();
            tab->UserList->selectionModel()->select(tab->UserList->Model()->index(row), QItemSelectionModel::Select);
        }
        Actions->UserPopupMenuPopup(tab->UserList);
    }

    void OpenChannelMenu()
    {
        // Emitting aboutToShow sets PopupChannel from the current tab without opening the menu.
        emit Form->ChannelPopupMenu->aboutToShow();
        ASSERT_EQ(Form->PopupChannel, QStringLiteral("#chan"));
    }

    NgircdServer Ircd;
    TIRCThread *Connection = nullptr;
    TServerTabSheet *Server = nullptr;
    LineClient Bob;
    QList<QByteArray> Sent;
};

using WindowActionsWire = ActionsWireFixture;

} // namespace

TEST_F(WindowActionsWire, UserMenuItemsSendTheirLines)
{
    // The menu opened on the user list with bob's row selected by a right click.
    TChannelTabSheet *tab = Channel();
    tab->UserList->FlushUsersChanged();
    const int row = tab->UserProvider().IndexOf(QStringLiteral("bob"));
    const QPoint at = tab->UserList->visualRect(tab->UserList->Model()->index(row)).center();
    // The right click should open the menu. When it has not, the same context-menu event is sent
    // by hand, so the test does not depend on the platform's click handling.
    QTest::mouseClick(tab->UserList->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tab->UserList->viewport()->mapToGlobal(at));
    if (!Form->UserPopupMenu->isVisible())
        QApplication::sendEvent(tab->UserList->viewport(), &menuEvent);
    ASSERT_TRUE(Serve([&] { return Form->UserPopupMenu->isVisible(); }, 3000));
    EXPECT_EQ(Form->SelectedNicks, QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(Form->ControlSubmenu->menuAction()->isVisible());
    // Op is triggered while the menu is open, which is why the loop below skips triggering it
    // again.
    FormAction(Form.get(), "OpUserPopupItem")->trigger();
    Form->UserPopupMenu->close();

    struct Item {
        const char *Name;
        QByteArray Line;
    };
    const Item items[] = {
        {"OpUserPopupItem", "MODE #chan +o bob"},
        {"DeOpUserPopupItem", "MODE #chan -o bob"},
        {"VoicePopupItem", "MODE #chan +v bob"},
        {"DeVoicePopupItem", "MODE #chan -v bob"},
        {"BanPopupItem", "MODE #chan +b bob"},
        {"WhoIsItem", "WHOIS bob"},
        {"CTCPVersionPopupItem", "PRIVMSG bob :\x01VERSION\x01"},
        {"CTCPTimePopupItem", "PRIVMSG bob :\x01TIME\x01"},
        {"CTCPFingerPopupItem", "PRIVMSG bob :\x01" "FINGER\x01"},
    };
    for (const Item &item : items) {
        if (std::string(item.Name) != "OpUserPopupItem")
            FormAction(Form.get(), item.Name)->trigger();
        // Each item's line is awaited before the next item is triggered, so every item is checked
        // on its own.
        EXPECT_TRUE(WaitSent(item.Line)) << item.Line.toStdString();
    }
    // Bob sees the channel's mode changes and the queries.
    EXPECT_FALSE(PeerWait(Bob, " MODE #chan +o bob").isEmpty());
    EXPECT_FALSE(PeerWait(Bob, " MODE #chan +b bob").isEmpty());
    EXPECT_FALSE(PeerWait(Bob, "PRIVMSG bob :\x01" "FINGER\x01").isEmpty());

    // Ping carries the time; bob's answer shows the round trip in seconds.
    const qint64 before = LocalUnixTime();
    FormAction(Form.get(), "CTCPPingPopupItem")->trigger();
    const QByteArray ping = PeerWait(Bob, "PRIVMSG bob :\x01PING ");
    ASSERT_FALSE(ping.isEmpty());
    // The stamp runs from after "PING " up to the closing \x01, which chopped(1) drops;
    // "...\x01PING 1700000000\x01" gives 1700000000.
    const qint64 stamp = ping.mid(ping.indexOf("PING ") + 5).chopped(1).toLongLong();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, LocalUnixTime());
    // Bob answers with a stamp 7 seconds older. The window may show 8 seconds if a second boundary
    // passes on the way.
    Bob.Send("NOTICE me :\x01PING " + QByteArray::number(stamp - 7) + "\x01");
    ASSERT_TRUE(Serve([&] {
        const QStringList lines = ViewLines(tab);
        return !lines.isEmpty() && lines.last().contains(QStringLiteral("CTCP PING Reply from bob: "));
    }));
    const QString shown = ViewLines(tab).last();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(": 7 seconds")) || shown.endsWith(QStringLiteral(": 8 seconds")))
        << shown.toStdString();
    // A stamp that is not a number is shown as malformed rather than as a round trip.
    Bob.Send("NOTICE me :\x01PING later\x01");
    EXPECT_TRUE(Serve([&] {
        return ViewLines(tab).last().endsWith(QStringLiteral("Recieved malformed CTCP PING Reply from bob"));
    }));
}

TEST_F(WindowActionsWire, KickAndKickAndBan)
{
    LineClient carol;
    ASSERT_TRUE(JoinPeer(carol, "carol"));
    // The stored reason must be offered as the prompt's starting text.
    TMainConfig::Instance()->WriteValue(QStringLiteral("LastKickReason"), QStringLiteral("see you"));
    QStringList prompts;
    QString answer;
    bool ok = false;
    // Each prompt is recorded as caption|prompt|starting text. The box is then answered with
    // answer, and ok says whether it was confirmed.
    Form->Dialogs().InputAnswer = [&](const QString &caption, const QString &prompt, QString &text) {
        prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + text;
        text = answer;
        return ok;
    };

    // Cancelled: nothing is sent.
    SelectUsers({QStringLiteral("bob")});
    FormAction(Form.get(), "KickPopupItem")->trigger();
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0], QStringLiteral("Kick reason|Enter a reason for the kick or leave blank|see you"));

    // An empty reason: nothing after the colon.
    ok = true;
    answer.clear();
    FormAction(Form.get(), "KickPopupItem")->trigger();
    EXPECT_TRUE(WaitSent("KICK #chan bob :"));
    EXPECT_FALSE(PeerWait(Bob, " KICK #chan bob").isEmpty());
    // The empty answer is sent as it stands; the stored reason is not used in its place.
    EXPECT_FALSE(Sent.contains(QByteArray("KICK #chan bob :see you")));
    // The reason is not written back.
    EXPECT_EQ(TMainConfig::Instance()->LastKickReason(), QStringLiteral("see you"));

    // Bob comes back; kick and ban on both, in the order of the list.
    Bob.Send("JOIN #chan");
    ASSERT_TRUE(Serve([&] { return Channel()->UserProvider().IndexOf(QStringLiteral("bob")) >= 0; }));
    SelectUsers({QStringLiteral("carol"), QStringLiteral("bob")});
    // carol was selected first, but the list order puts bob first.
    ASSERT_EQ(Form->SelectedNicks, QStringList({QStringLiteral("bob"), QStringLiteral("carol")}));
    const qsizetype from = Sent.size();
    answer = QStringLiteral("out");
    FormAction(Form.get(), "KickBanPopupItem")->trigger();
    ASSERT_TRUE(WaitSent("KICK #chan carol :out"));
    // For each nick the ban goes out before the kick, one nick after the other.
    EXPECT_EQ(Sent.mid(from), QList<QByteArray>({"MODE #chan +b bob", "KICK #chan bob :out", "MODE #chan +b carol",
                                                  "KICK #chan carol :out"}));
    // Carol sees all four, in order.
    QList<QByteArray> seen;
    for (const QByteArray &needle : {QByteArray(" MODE #chan +b bob"), QByteArray(" KICK #chan bob :out"),
                                    QByteArray(" MODE #chan +b carol"), QByteArray(" KICK #chan carol :out")})
        seen << PeerWait(carol, needle);
    for (const QByteArray &line : seen)
        EXPECT_FALSE(line.isEmpty());
}

TEST_F(WindowActionsWire, TopicInviteAndLeave)
{
    TChannelTabSheet *tab = Channel();
    // Set on our side only; the dialog offers it and compares the answer with it.
    tab->Topic = QStringLiteral("old topic");
    OpenChannelMenu();
    QStringList prompts;
    QString answer = QStringLiteral("old topic");
    Form->Dialogs().InputAnswer = [&](const QString &caption, const QString &prompt, QString &text) {
        prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + text;
        text = answer;
        return true;
    };

    // The same topic sends nothing; a new one is set; an empty one asks.
    FormAction(Form.get(), "SetTopicPopup")->trigger();
    EXPECT_EQ(prompts.value(0), QStringLiteral("New topic|Enter a new topic for #chan|old topic"));
    answer = QStringLiteral("fresh: news");
    FormAction(Form.get(), "SetTopicPopup")->trigger();
    answer.clear();
    FormAction(Form.get(), "SetTopicPopup")->trigger();
    ASSERT_TRUE(WaitSent("TOPIC #chan"));
    // "fresh: news" goes out after a colon, so its own colon is part of the text. The empty answer
    // goes out as a bare "TOPIC #chan", which asks the server for the topic.
    EXPECT_EQ(Containing(Sent, "TOPIC"), QList<QByteArray>({"TOPIC #chan :fresh: news", "TOPIC #chan"}));
    EXPECT_FALSE(PeerWait(Bob, " TOPIC #chan :fresh: news").isEmpty());

    // Invite: the entered text as it stands.
    answer = QStringLiteral("carol");
    Form->InviteQueryAction->trigger();
    // The invite prompt starts empty and names the channel from the popup.
    EXPECT_EQ(prompts.last(), QStringLiteral("Invite a person|Enter nickname of person to invite to #chan|"));
    EXPECT_TRUE(WaitSent("INVITE carol #chan"));

    // Leave: the part; the tab stays until the server confirms it.
    Form->CloseChannelPopupItem->trigger();
    EXPECT_TRUE(WaitSent("PART #chan"));
    EXPECT_FALSE(PeerWait(Bob, " PART #chan").isEmpty());
}

TEST_F(WindowActionsWire, ChannelPropertiesSendOnlyWhatChanged)
{
    TChannelTabSheet *tab = Channel();
    // Puts one ban on the channel before the dialog asks for the lists.
    Connection->BanMask("#chan", "bad!*@*");
    ASSERT_TRUE(WaitSent("MODE #chan +b bad!*@*"));
    // Our side's idea of the channel: modes n and t, no limit (-1) and no key. The dialog fills
    // its boxes from these.
    tab->Topic = QStringLiteral("old topic");
    tab->Modes = QStringLiteral("nt");
    tab->Limit = -1;
    tab->Key.clear();
    TChannelPropertiesForm *dialog = Actions->ChannelPropertiesForm();
    // The leftover row must be gone once the dialog is filled, so later only the server's ban
    // counts.
    dialog->FillBanLines({QStringLiteral("#other x!*@* y!u@h 1")}); // left over from before

    qsizetype afterLists = -1;
    // Runs in place of the dialog's modal loop: it checks how the dialog was filled, works it like
    // a user, and returns its result.
    Form->Dialogs().DialogAnswer = [&](QDialog *shown) -> int {
        EXPECT_EQ(shown, dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Properties for #chan"));
        EXPECT_EQ(dialog->TopicEdit->text(), QStringLiteral("old topic"));
        EXPECT_TRUE(dialog->NoExternalCheckBox->isChecked());
        EXPECT_TRUE(dialog->OnlyOpSetTopicCheckBox->isChecked());
        EXPECT_FALSE(dialog->ModeratedCheckBox->isChecked());
        EXPECT_FALSE(dialog->LimitCheckBox->isChecked());
        EXPECT_TRUE(dialog->LimitEdit->text().isEmpty());
        // The three lists are asked for; the ban list fills the dialog.
        EXPECT_TRUE(WaitSent("MODE #chan +I"));
        afterLists = Sent.size();
        // The three list requests are the last lines sent when the dialog opens.
        EXPECT_EQ(Sent.mid(afterLists - 3), QList<QByteArray>({"MODE #chan +b", "MODE #chan +e", "MODE #chan +I"}));
        EXPECT_TRUE(Serve([&] { return dialog->BanRows().size() == 1; }));
        EXPECT_EQ(dialog->BanRows().value(0).Mask, QStringLiteral("bad!*@*"));
        // (This server names the setter without user and host.)
        EXPECT_TRUE(dialog->BanRows().value(0).SetterNickname.startsWith(QStringLiteral("me")));

        // Add ban: the mask, then the list again, which refills the rows.
        AnswerNextInputDialog(QStringLiteral("evil!*@*"));
        dialog->AddBanButton->click();
        EXPECT_TRUE(WaitSent("MODE #chan +b evil!*@*"));
        EXPECT_TRUE(Serve([&] { return dialog->BanRows().size() == 2; }));
        // Delete the first row.
        dialog->BanListStringTree->topLevelItem(0)->setSelected(true);
        // The mask is read back from the first row, since which of the two bans sorts first is
        // left to the dialog.
        const QString mask = dialog->BanRows().value(0).Mask;
        dialog->DeleteBanButton->click();
        EXPECT_TRUE(WaitSent("MODE #chan -b " + mask.toUtf8()));

        // Topic and modes.
        dialog->TopicEdit->setText(QStringLiteral("new topic"));
        dialog->NoExternalCheckBox->setChecked(false);
        dialog->ModeratedCheckBox->setChecked(true);
        dialog->LimitCheckBox->setChecked(true);
        dialog->LimitEdit->setText(QStringLiteral("10"));
        dialog->KeyCheckBox->setChecked(true);
        dialog->KeyEdit->setText(QStringLiteral("sekrit"));
        // Counting starts here, so that only what OK sends is compared below.
        afterLists = Sent.size();
        dialog->OKButton->click();
        return dialog->result();
    };
    OpenChannelMenu();
    FormAction(Form.get(), "ChanPropertiesPopup")->trigger();
    ASSERT_TRUE(WaitSent("MODE #chan +k sekrit"));
    // t is unchanged and sends nothing. The changes go out as the topic, then +m, -n, the limit
    // and finally the key.
    EXPECT_EQ(Sent.mid(afterLists), QList<QByteArray>({"TOPIC #chan :new topic", "MODE #chan +m", "MODE #chan -n",
                                                       "MODE #chan +l 10", "MODE #chan +k sekrit"}));
    EXPECT_FALSE(PeerWait(Bob, " MODE #chan +k sekrit").isEmpty());

    // Again as the channel now is: a changed limit with its box still ticked
    // and the key box unticked send only "-k", without the key; Cancel sends
    // nothing.
    tab->Topic = QStringLiteral("new topic");
    tab->Modes = QStringLiteral("tmlk");
    tab->Limit = 10;
    tab->Key = QStringLiteral("sekrit");
    Form->Dialogs().DialogAnswer = [&](QDialog *) -> int {
        EXPECT_EQ(dialog->LimitEdit->text(), QStringLiteral("10"));
        EXPECT_EQ(dialog->KeyEdit->text(), QStringLiteral("sekrit"));
        EXPECT_TRUE(dialog->BanRows().isEmpty());
        EXPECT_TRUE(WaitSent("MODE #chan +I") && Serve([&] { return Sent.last() == "MODE #chan +I"; }));
        afterLists = Sent.size();
        dialog->TopicEdit->setText(QStringLiteral("not sent"));
        dialog->CancelButton->click();
        return dialog->result();
    };
    Sent.clear();
    FormAction(Form.get(), "ChanPropertiesPopup")->trigger();
    Form->Dialogs().DialogAnswer = [&](QDialog *) -> int {
        // Only the three list requests since the cancelled dialog.
        EXPECT_TRUE(Serve([&] { return Sent.count("MODE #chan +I") == 2; }));
        // Only this opening's three requests follow the cancelled dialog, so Cancel sent nothing
        // and its topic was dropped.
        EXPECT_EQ(Sent.mid(afterLists), QList<QByteArray>({"MODE #chan +b", "MODE #chan +e", "MODE #chan +I"}));
        afterLists = Sent.size();
        dialog->LimitEdit->setText(QStringLiteral("20"));
        dialog->KeyCheckBox->setChecked(false);
        dialog->OKButton->click();
        return dialog->result();
    };
    FormAction(Form.get(), "ChanPropertiesPopup")->trigger();
    ASSERT_TRUE(WaitSent("MODE #chan -k"));
    // A marker request behind them: everything before it has gone out.
    Connection->SendRaw("PING :marker");
    ASSERT_TRUE(WaitSent("PING :marker"));
    EXPECT_EQ(Sent.mid(afterLists), QList<QByteArray>({"MODE #chan -k", "PING :marker"}));
}

TEST_F(WindowActionsWire, CTCPQueriesAreAnsweredAndShown)
{
    // VERSION: answered, shown in bob's query tab, opened for it.
    ASSERT_EQ(Form->FindQueryTab(Connection, QStringLiteral("bob")), nullptr);
    Bob.Send("PRIVMSG me :\x01VERSION\x01");
    const QByteArray version = PeerWait(Bob, "NOTICE bob :\x01VERSION ");
    // The answer is the client's own CTCPVersionAnswer framed by \x01 in a NOTICE to the sender.
    EXPECT_TRUE(version.endsWith(" NOTICE bob :\x01" + CTCPVersionAnswer(Actions->VersionText()) + "\x01"))
        << version.toStdString();
    EXPECT_TRUE(version.contains("VERSION Orvane IRC 0.")) << version.toStdString();
    TUserTabSheet *query = Form->FindQueryTab(Connection, QStringLiteral("bob"));
    ASSERT_TRUE(query);
    ASSERT_TRUE(Serve([&] { return !ViewLines(query).isEmpty(); }));
    EXPECT_TRUE(ViewLines(query).last().contains(QStringLiteral("CTCP VERSION from bob (")))
        << ViewLines(query).join('|').toStdString();

    // PING: the parameters echoed, at most 100 bytes of them.
    Bob.Send("PRIVMSG me :\x01PING 1700000000 x\x01");
    EXPECT_FALSE(PeerWait(Bob, "NOTICE bob :\x01PING 1700000000 x\x01").isEmpty());
    const QByteArray longPayload(150, 'p');
    Bob.Send("PRIVMSG me :\x01PING " + longPayload + "\x01");
    // 150 bytes of parameters are echoed as their first 100.
    EXPECT_FALSE(PeerWait(Bob, "NOTICE bob :\x01PING " + longPayload.left(100) + "\x01").isEmpty());

    // TIME: only shown.
    Bob.Send("PRIVMSG me :\x01TIME\x01");
    // TIME gets no answer, so the first NOTICE Bob sees after it is the VERSION answer.
    Bob.Send("PRIVMSG me :\x01VERSION\x01");
    const QByteArray next = PeerWait(Bob, "NOTICE bob :");
    EXPECT_TRUE(next.contains("VERSION Orvane IRC")) << next.toStdString();
    EXPECT_TRUE(Serve([&] { return ViewLines(query).filter(QStringLiteral("CTCP TIME from bob (")).size() == 1; }));
    // A query sent to the channel is answered to the sender as well.
    Bob.Send("PRIVMSG #chan :\x01PING 42\x01");
    EXPECT_FALSE(PeerWait(Bob, "NOTICE bob :\x01PING 42\x01").isEmpty());
}

TEST_F(WindowActionsWire, AFloodOfQueriesIsAnsweredFiveTimesAndShownInFull)
{
    // 50 queries, alternating between a PING with its number (even i) and VERSION (odd i), all
    // well inside one 30 s window.
    for (int i = 0; i < 50; ++i)
        Bob.Send(i % 2 ? "PRIVMSG me :\x01VERSION\x01" : "PRIVMSG me :\x01PING " + QByteArray::number(i) + "\x01");
    ASSERT_TRUE(Serve([&] {
        TUserTabSheet *query = Form->FindQueryTab(Connection, QStringLiteral("bob"));
        // All 50 are shown in bob's query tab, although only 5 are answered.
        return query && ViewLines(query).filter(QStringLiteral(" from bob (")).size() == 50;
    }));
    // Whatever was sent has arrived once the window has seen a later marker.
    Bob.Send("PRIVMSG me :marker");
    Connection->SendRaw("PRIVMSG bob :done");
    ASSERT_FALSE(PeerWait(Bob, "PRIVMSG bob :done").isEmpty());
    int answers = 0;
    for (const QByteArray &line : Bob.Seen())
        answers += line.contains("NOTICE bob :\x01") ? 1 : 0;
    EXPECT_EQ(answers, 5);

    // Once the window has passed, answers come again.
    Actions->AnswerLimiter(Connection).WindowMs = 200;
    QTest::qWait(250);
    Bob.Send("PRIVMSG me :\x01VERSION\x01");
    EXPECT_FALSE(PeerWait(Bob, "NOTICE bob :\x01VERSION").isEmpty());
}

TEST_F(WindowActionsWire, ActionsShowInTheChannelOrAnOpenQueryOnly)
{
    TChannelTabSheet *tab = Channel();
    // value() gives an empty string for a view with no lines, instead of failing.
    auto lastOf = [](TIRCTabSheet *t) { return ViewLines(t).value(ViewLines(t).size() - 1); };
    Bob.Send("PRIVMSG #chan :\x01" "ACTION waves\x01");
    ASSERT_TRUE(Serve([&] { return lastOf(tab).endsWith(QStringLiteral("* bob waves")); }));

    // Private, with no query tab open: shown nowhere, no tab opened.
    Bob.Send("PRIVMSG me :\x01" "ACTION winks\x01");
    // Once this channel action is shown, the private one sent before it has been handled too.
    Bob.Send("PRIVMSG #chan :\x01" "ACTION marks\x01");
    ASSERT_TRUE(Serve([&] { return lastOf(tab).endsWith(QStringLiteral("* bob marks")); }));
    EXPECT_EQ(Form->FindQueryTab(Connection, QStringLiteral("bob")), nullptr);
    EXPECT_EQ(ViewLines(tab).filter(QStringLiteral("winks")).size(), 0);
    EXPECT_EQ(ViewLines(Server).filter(QStringLiteral("winks")).size(), 0);

    // With the query tab open: shown there.
    TUserTabSheet *query = Form->CreateQueryTab(Connection, QStringLiteral("bob"));
    Bob.Send("PRIVMSG me :\x01" "ACTION winks\x01");
    ASSERT_TRUE(Serve([&] { return lastOf(query).endsWith(QStringLiteral("* bob winks")); }));
    EXPECT_EQ(ViewLines(tab).filter(QStringLiteral("winks")).size(), 0);
    // No answer to an action.
    Connection->SendRaw("PRIVMSG bob :done");
    PeerWait(Bob, "PRIVMSG bob :done");
    for (const QByteArray &line : Bob.Seen())
        EXPECT_FALSE(line.contains("NOTICE bob :\x01")) << line.toStdString();
}

TEST_F(WindowActionsWire, CtrlJJoinsTheLastInvitation)
{
    TChannelTabSheet *tab = Channel();
    // The window must be active and the input focused for Ctrl+J to reach the shortcut.
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    tab->Input->setFocus();

    // Without an invitation: the warning in the current tab.
    QTest::keyClick(tab->Input, Qt::Key_J, Qt::ControlModifier);
    // With a text tab open, the warning goes into that tab's view instead of the status bar.
    ASSERT_TRUE(Serve([&] { return ViewLines(tab).join('|').contains(QStringLiteral("There is no last invite to join")); }, 2000));
    emit Form->InvitationsMenu->aboutToShow();
    EXPECT_EQ(MenuCaptions(Form->InvitationsMenu), QStringList{QStringLiteral("There are no invitations")});

    // Bob invites us to two channels; Ctrl+J joins the last one.
    Bob.Send("JOIN #one");
    Bob.Send("JOIN #two");
    PeerWait(Bob, " 366 bob #two");
    Bob.Send("INVITE me #one");
    Bob.Send("INVITE me #two");
    ASSERT_TRUE(Serve([&] { return Actions->Invitations().size() == 2; }));
    QTest::keyClick(tab->Input, Qt::Key_J, Qt::ControlModifier);
    // Of the two invitations, the last one received is joined.
    EXPECT_TRUE(WaitSent("JOIN #two"));
    // The server's echo of our join confirms that the join took effect, not merely that it was
    // sent.
    EXPECT_FALSE(PeerWait(Bob, [](const QByteArray &line) {
                     return line.startsWith(":me!") && line.contains(" JOIN ") && line.endsWith("#two");
                 }).isEmpty());

    // The list holds both, oldest first; an item joins its channel.
    emit Form->InvitationsMenu->aboutToShow();
    EXPECT_EQ(MenuCaptions(Form->InvitationsMenu),
              QStringList({QStringLiteral("Invited to #one by bob"), QStringLiteral("Invited to #two by bob")}));
    // Item 0 is the oldest invitation, to #one.
    Form->InvitationsMenu->actions().at(0)->trigger();
    EXPECT_TRUE(WaitSent("JOIN #one"));
}

TEST_F(WindowActionsWire, JoinDialogAndChannelMenus)
{
    TMainConfig *config = TMainConfig::Instance();
    // Five recent channels, which fills the limit of 5 set by ResetLists.
    config->SetRecentChannels({QStringLiteral("#a"), QStringLiteral("#b"), QStringLiteral("#c"), QStringLiteral("#d"),
                               QStringLiteral("#e")});
    config->SetFavouriteChannels({QStringLiteral("#fav")});
    // The menus are rebuilt by hand because the lists were set in the configuration directly.
    Actions->RebuildRecentMenu();
    Actions->RebuildFavouritesMenu();
    EXPECT_EQ(MenuCaptions(Form->FavouriteChannelsMenu), QStringList{QStringLiteral("#fav")});

    // A favourite ticked, a channel without a prefix (Yes: "#" in front), a
    // key, and "Add to favourites on join".
    QStringList dialogState;
    Form->Dialogs().DialogAnswer = [&](QDialog *shown) -> int {
        auto *join = qobject_cast<TJoinChannelForm *>(shown);
        EXPECT_TRUE(join);
        if (!join)
            return QDialog::Rejected;
        EXPECT_EQ(Actions->JoinChannelForm(), join);
        // Opened again while open: nothing happens.
        Form->JoinAction->trigger();
        for (int i = 0; i < join->ChannelComboBox->count(); ++i)
            dialogState << join->ChannelComboBox->itemText(i);
        join->FavouritesListBox->item(0)->setCheckState(Qt::Checked);
        // "six" has no prefix, so the window asks first; Answer is mrYes, which turns it into
        // "#six".
        join->ChannelComboBox->setEditText(QStringLiteral("six"));
        join->PasswordEdit->setText(QStringLiteral("k3y"));
        join->AddToFavouritesCheckBox->setChecked(true);
        join->JoinButton->click();
        return join->result();
    };
    Answer = mrYes;
    Form->JoinAction->trigger();
    // The dialog is gone once it has closed.
    EXPECT_EQ(Actions->JoinChannelForm(), nullptr);
    EXPECT_EQ(dialogState, QStringList({QStringLiteral("#a"), QStringLiteral("#b"), QStringLiteral("#c"),
                                        QStringLiteral("#d"), QStringLiteral("#e")}));
    // Only one message, the prefix question; the second trigger while open added none.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("The channel you want to join doesn't have any channel "
                                                      "identifier in front (#, &, + or !).")));
    ASSERT_TRUE(WaitSent("JOIN #six k3y"));
    // mid(1) skips the "JOIN #chan" from SetUp. The ticked favourite is joined first, then the
    // typed channel with its key.
    EXPECT_EQ(Containing(Sent, "JOIN #").mid(1), QList<QByteArray>({"JOIN #fav", "JOIN #six k3y"}));
    // The joined channels go first, newest first, and the list is cut back to 5; #d and #e drop
    // out.
    const QStringList recent{QStringLiteral("#six"), QStringLiteral("#fav"), QStringLiteral("#a"),
                             QStringLiteral("#b"), QStringLiteral("#c")};
    EXPECT_EQ(config->RecentChannels()->Items(), recent);
    EXPECT_EQ(MenuCaptions(Form->RecentChannelsMenu), recent);
    // "Add to favourites on join" appends #six after the existing favourite.
    EXPECT_EQ(MenuCaptions(Form->FavouriteChannelsMenu), QStringList({QStringLiteral("#fav"), QStringLiteral("#six")}));

    // No: the name joins as it stands, which the connection does not send;
    // it is still put first in the recent channels.
    Form->Dialogs().DialogAnswer = [&](QDialog *shown) -> int {
        auto *join = static_cast<TJoinChannelForm *>(shown);
        join->ChannelComboBox->setEditText(QStringLiteral("foo"));
        join->JoinButton->click();
        return join->result();
    };
    // mrNo keeps "foo" without a prefix.
    Answer = mrNo;
    Form->JoinAction->trigger();
    EXPECT_EQ(config->RecentChannels()->At(0), QStringLiteral("foo"));
    // Still five entries: "foo" went in first and the oldest entry dropped.
    EXPECT_EQ(config->RecentChannels()->Count(), 5);

    // The menus join on the current connection: recent by its place in the
    // list, favourites likewise (and not added to the recent channels).
    Form->RecentChannelsMenu->actions().at(2)->trigger(); // "#fav"
    Form->FavouriteChannelsMenu->actions().at(1)->trigger(); // "#six"
    Connection->SendRaw("PING :marker");
    ASSERT_TRUE(WaitSent("PING :marker"));
    // Searching starts after the dialog's join, so only the joins sent from the menus are
    // collected. The favourite #six is joined without the key.
    const qsizetype six = Sent.indexOf("JOIN #six k3y");
    QList<QByteArray> joins;
    for (qsizetype i = six + 1; i < Sent.size(); ++i)
        if (Sent[i].startsWith("JOIN"))
            joins << Sent[i];
    EXPECT_EQ(joins, QList<QByteArray>({"JOIN #fav", "JOIN #six"})); // no "JOIN foo"
    // The menu joins moved nothing in the recent list; "foo" stays first.
    EXPECT_EQ(config->RecentChannels()->At(0), QStringLiteral("foo"));
}

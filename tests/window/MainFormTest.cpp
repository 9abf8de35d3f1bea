// The main window shell on real widgets: window buttons, tab order, closing,
// hiding, alerts, the title, the status bar queue, the wheel and the view
// preferences. Connections are real TIRCThread objects: unstarted ones with a
// model filled by hand, and connected ones against a throw-away ngircd.
#include "ConfigUnit.h"
#include "WindowTestUtil.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

namespace {

// Runs the event loop until cond holds or ms have passed.
template <typename Cond>
bool WaitFor(Cond cond, int ms = 5000)
{
    return windowtest::ServeUntil(cond, ms);
}

class MainFormFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        TGlobalDataModule::AppRegStorage()->clear();
        Form = windowtest::BuildTestWindow(false, [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
                   Questions << text;
                   return Answer;
               }).Form;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
    }

    void TearDown() override { windowtest::CloseTestWindow(Form); }

    // An unstarted connection whose model holds the channel with the users.
    TIRCThread *NewConnection(const QByteArray &channel = {}, const QList<QByteArray> &users = {})
    {
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        if (!channel.isEmpty())
            connection->Model().NamesList(channel, users);
        windowtest::AddTestConnection(Form.get(), connection);
        return connection;
    }

    QToolButton *Button(int index) const
    {
        TTabSheet *tab = Form->Tab(index);
        return tab ? tab->WindowButton : nullptr;
    }

    // The tabs in the order of their window buttons on the toolbar.
    QList<TTabSheet *> TabsInButtonOrder() const
    {
        QList<TTabSheet *> result;
        for (QAction *action : Form->WindowsTabToolbar->actions())
            for (TTabSheet *tab : Form->Tabs())
                if (tab->WindowButtonAction == action)
                    result << tab;
        return result;
    }

    static void ClickButton(QToolButton *button)
    {
        // On the face, clear of a drop-down arrow.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }

    std::unique_ptr<TMainForm> Form;
    QStringList Questions;
    int Answer = mrYes;
};

using MainFormButtons = MainFormFixture;
using MainFormTabs = MainFormFixture;
using MainFormTitle = MainFormFixture;
using MainFormStatus = MainFormFixture;
using MainFormShell = MainFormFixture;

} // namespace

// ---------------------------------------------------------------------------
// Window buttons

TEST_F(MainFormButtons, ClickingTheActiveButtonSwitchesBackAndForth)
{
    TIRCThread *connection = NewConnection();
    TUserTabSheet *a = Form->CreateQueryTab(connection, QStringLiteral("alice"));
    TUserTabSheet *b = Form->CreateQueryTab(connection, QStringLiteral("bob"));
    TUserTabSheet *c = Form->CreateQueryTab(connection, QStringLiteral("carol"));
    ASSERT_EQ(Form->CurrentTab(), a); // the first page is shown by itself

    ClickButton(c->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), c);
    EXPECT_TRUE(c->WindowButton->isChecked());
    EXPECT_FALSE(a->WindowButton->isChecked());

    // The pressed button again: back to the tab before, and again, and again.
    ClickButton(c->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), a);
    ClickButton(a->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), c);
    ClickButton(c->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), a);

    // A tab picked on the tab strip counts as the one before too.
    ClickButton(b->WindowButton);
    Form->MainPageControl->setCurrentIndex(Form->IndexOfTab(c));
    ClickButton(c->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), b);
    for (TTabSheet *tab : Form->Tabs())
        EXPECT_EQ(tab->WindowButton->isChecked(), tab == Form->CurrentTab()) << tab->Caption().toStdString();

    // A previous tab that is gone does not count.
    Form->FreeTab(c);
    ClickButton(b->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), b);
}

TEST_F(MainFormButtons, DraggingATabMovesItsButton)
{
    TIRCThread *connection = NewConnection();
    QList<TTabSheet *> tabs;
    for (const char *nick : {"n1", "n2", "n3", "n4"})
        tabs << Form->CreateQueryTab(connection, QString::fromLatin1(nick));
    QTabBar *bar = Form->MainPageControl->tabBar();
    QTest::qWait(20);

    // Drag the first tab past the third with real mouse events.
    const QPoint from = bar->tabRect(0).center();
    const QPoint to = bar->tabRect(2).center() + QPoint(bar->tabRect(2).width() / 3, 0);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        QMouseEvent move(QEvent::MouseMove, p, bar->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QTest::qWait(5);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
    QTest::qWait(50);

    ASSERT_NE(Form->IndexOfTab(tabs[0]), 0) << "the drag did not move the tab";
    EXPECT_EQ(TabsInButtonOrder(), Form->Tabs());

    // A move made by the program (a hidden tab brought back) keeps them in step too.
    tabs[1]->SetShown(false);
    tabs[1]->SetShown(true);
    EXPECT_EQ(TabsInButtonOrder(), Form->Tabs());
    EXPECT_EQ(Form->Tabs().last(), tabs[1]);
}

TEST_F(MainFormButtons, DropDownCarriesTheMenuOfTheTabsKind)
{
    TIRCThread *connection = NewConnection("#chan", {"me"});
    TServerTabSheet *server = Form->CreateServerTab(connection, QStringLiteral("irc.example"));
    TChannelTabSheet *channel = Form->CreateChannelTab(connection, QByteArray("#chan"));
    TUserTabSheet *query = Form->CreateQueryTab(connection, QStringLiteral("bob"));
    TDCCChatTabSheet *chat = Form->CreateDCCChatTab(connection, QStringLiteral("bob"));
    Form->ShowDebugAction->trigger();
    ASSERT_TRUE(Form->DebugTab());

    auto itemsOf = [](TTabSheet *tab) {
        QMenu *menu = tab->WindowButton->menu();
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        return texts;
    };
    EXPECT_EQ(itemsOf(server), (QStringList{"&Disconnect", "Disconnect and close"}));
    EXPECT_EQ(Form->PopupTab, server);
    EXPECT_TRUE(itemsOf(channel).contains(QStringLiteral("Close")));
    EXPECT_EQ(Form->PopupChannel, QStringLiteral("#chan"));
    EXPECT_TRUE(itemsOf(query).contains(QStringLiteral("WhoIs")));
    EXPECT_EQ(Form->SelectedNicks, QStringList{QStringLiteral("bob")});
    EXPECT_EQ(Form->PopupConnection, connection);
    // DCC chat and debug tabs have plain buttons.
    EXPECT_EQ(chat->WindowButton->menu(), nullptr);
    EXPECT_EQ(Form->DebugTab()->WindowButton->menu(), nullptr);

    // "Close" of the query's drop-down closes the query.
    itemsOf(query);
    Form->CloseUserPopupItem->trigger();
    EXPECT_EQ(Form->FindQueryTab(connection, QStringLiteral("bob")), nullptr);
}

// ---------------------------------------------------------------------------
// Tabs

TEST_F(MainFormTabs, HiddenTabShownAgainComesLastAndActive)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    connection->Model().NamesList("#b", {"me"});
    Form->CreateServerTab(connection, QStringLiteral("server"));
    TChannelTabSheet *a = Form->CreateChannelTab(connection, QByteArray("#a"));
    TChannelTabSheet *b = Form->CreateChannelTab(connection, QByteArray("#b"));
    Form->CreateQueryTab(connection, QStringLiteral("bob"));
    ASSERT_EQ(Form->CurrentTab(), b);

    // Hiding the active tab activates the one before it.
    b->SetShown(false);
    EXPECT_EQ(Form->CurrentTab(), a);
    EXPECT_FALSE(b->WindowButtonAction->isVisible());
    // Hiding the first tab activates the one after it.
    Form->WindowButtonClick(Form->Tab(0));
    Form->Tab(0)->SetShown(false);
    EXPECT_EQ(Form->CurrentTab(), a);
    Form->Tab(0)->SetShown(true);

    b->SetShown(false);
    b->SetShown(false); // the same state again changes nothing
    b->SetShown(true);
    EXPECT_EQ(Form->IndexOfTab(b), Form->TabCount() - 1);
    EXPECT_EQ(TabsInButtonOrder().last(), b);
    EXPECT_TRUE(b->WindowButtonAction->isVisible());
    EXPECT_EQ(Form->CurrentTab(), b);
    EXPECT_EQ(TabsInButtonOrder(), Form->Tabs());
}

TEST_F(MainFormTabs, ChannelTabIsRefusedForAnEndingConnection)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    connection->Quit("bye"); // unstarted: straight to Disconnecting
    ASSERT_EQ(connection->State(), TIRCThreadState::Disconnecting);
    EXPECT_EQ(Form->CreateChannelTab(connection, QByteArray("#a")), nullptr);
    EXPECT_EQ(Form->TabCount(), 0);
}

TEST_F(MainFormTabs, FindingTabsByNameAndServer)
{
    TIRCThread *one = NewConnection("#Chan", {"me"});
    TIRCThread *two = NewConnection("#chan", {"me"});
    TServerTabSheet *s1 = Form->CreateServerTab(one, QStringLiteral("one"));
    TServerTabSheet *s2 = Form->CreateServerTab(two, QStringLiteral("two"));
    TChannelTabSheet *c1 = Form->CreateChannelTab(one, QByteArray("#Chan"));
    TChannelTabSheet *c2 = Form->CreateChannelTab(two, QByteArray("#chan"));
    TUserTabSheet *q1 = Form->CreateQueryTab(one, QStringLiteral("Bob"));

    EXPECT_EQ(Form->FindTab(one, QStringLiteral("#CHAN")), c1);
    EXPECT_EQ(Form->FindTab(two, QStringLiteral("#Chan")), c2);
    EXPECT_EQ(Form->FindTab(one, QStringLiteral("bob")), q1);
    EXPECT_EQ(Form->FindTab(two, QStringLiteral("bob")), nullptr);
    EXPECT_EQ(Form->FindServerTab(one), s1);
    EXPECT_EQ(Form->FindServerTab(two), s2);
    EXPECT_EQ(Form->FindServerTab(), s2); // the last one of any connection
    EXPECT_EQ(q1->Caption(), QStringLiteral("Bob"));
    EXPECT_EQ(q1->ImageIndex(), int(iiQuery));
    EXPECT_EQ(c1->ImageIndex(), int(iiChannel));
    EXPECT_EQ(s1->ImageIndex(), int(iiServer));
}

TEST_F(MainFormTabs, ClosingTabsOfEachKindWhileDisconnected)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    TServerTabSheet *server = Form->CreateServerTab(connection, QStringLiteral("server"));
    TChannelTabSheet *channel = Form->CreateChannelTab(connection, QByteArray("#a"));
    Form->CreateQueryTab(connection, QStringLiteral("bob"));
    Form->CreateDCCChatTab(connection, QStringLiteral("bob"));

    // The server tab asks while channel tabs are open; No leaves all as it is.
    Answer = mrNo;
    Form->CloseTab(server);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_EQ(Questions[0], QStringLiteral("You are still on some channels. Are you sure you want to disconnect?"));
    EXPECT_EQ(connection->State(), TIRCThreadState::Connecting);

    // A channel tab of a connection that is not connected goes at once.
    Form->CloseTab(channel);
    EXPECT_EQ(Form->FindChannelTab(connection, QStringLiteral("#a")), nullptr);
    EXPECT_EQ(connection->PendingRequests(), 0);

    // Query and DCC chat tabs close; the server tab quits and stays.
    const int buttons = Form->WindowsTabToolbar->actions().size();
    Form->CloseTab(Form->FindTab(connection, QStringLiteral("bob")));
    Form->CloseTab(Form->FindTab(connection, QStringLiteral("bob [DCC]")));
    EXPECT_EQ(Form->TabCount(), 1);
    EXPECT_EQ(Form->WindowsTabToolbar->actions().size(), buttons - 2);
    Form->CloseTab(server);
    EXPECT_EQ(connection->State(), TIRCThreadState::Disconnecting);
    EXPECT_EQ(Form->TabCount(), 1);
    EXPECT_EQ(Questions.size(), 1); // no channel tab left to ask about

    // Nothing closes while the window is closing.
    Form->BeginClosing();
    Form->CloseTab(server);
    EXPECT_EQ(Form->TabCount(), 1);
}

TEST_F(MainFormTabs, DisconnectAndCloseRemovesAServerTabWhoseConnectionEnded)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    TServerTabSheet *ended = Form->CreateServerTab(connection, QStringLiteral("ended"));
    ended->Connection = nullptr; // what the end of a connection leaves behind
    Form->CreateServerTab(NewConnection("#b", {"me"}), QStringLiteral("other"));
    const int tabs = Form->TabCount();

    // Closing it the ordinary way leaves it; the menu item removes it.
    Form->CloseTab(ended);
    EXPECT_EQ(Form->TabCount(), tabs);
    Form->PopupTab = ended;
    Form->PopupConnection = nullptr;
    Form->DisconnectAndClosePopupItemClick();
    EXPECT_EQ(Form->TabCount(), tabs - 1);
    EXPECT_EQ(Form->FindTab(nullptr, QStringLiteral("ended")), nullptr);
}

TEST_F(MainFormTabs, MiddleClickClosesTheTabUnderThePointer)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    Form->CreateChannelTab(connection, QByteArray("#a"));
    TUserTabSheet *query = Form->CreateQueryTab(connection, QStringLiteral("bob"));
    Form->CreateQueryTab(connection, QStringLiteral("carol"));
    QTabBar *bar = Form->MainPageControl->tabBar();
    QTest::qWait(20);

    // Not the active tab: the one clicked goes.
    ASSERT_NE(Form->CurrentTab(), query);
    QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(Form->IndexOfTab(query)).center());
    EXPECT_EQ(Form->FindQueryTab(connection, QStringLiteral("bob")), nullptr);
    EXPECT_EQ(Form->TabCount(), 2);
    EXPECT_EQ(TabsInButtonOrder(), Form->Tabs());

    // The channel tab of an unconnected connection goes at once as well.
    QTest::mouseClick(bar, Qt::MiddleButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(Form->FindChannelTab(connection, QStringLiteral("#a")), nullptr);
    EXPECT_EQ(Form->TabCount(), 1);
}

TEST_F(MainFormTabs, CloseButtonSitsOnTheActiveTabOnly)
{
    TIRCThread *connection = NewConnection();
    TUserTabSheet *a = Form->CreateQueryTab(connection, QStringLiteral("a"));
    TUserTabSheet *b = Form->CreateQueryTab(connection, QStringLiteral("b"));
    QTabBar *bar = Form->MainPageControl->tabBar();
    Form->WindowButtonClick(b);
    EXPECT_EQ(bar->tabButton(Form->IndexOfTab(a), QTabBar::RightSide), nullptr);
    QWidget *close = bar->tabButton(Form->IndexOfTab(b), QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(Form->FindQueryTab(connection, QStringLiteral("b")), nullptr);
    EXPECT_EQ(Form->CurrentTab(), a);
    EXPECT_NE(bar->tabButton(Form->IndexOfTab(a), QTabBar::RightSide), nullptr);
}

TEST_F(MainFormTabs, AlertOnAnotherTabAndActivationOfASingleTab)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    TUserTabSheet *query = Form->CreateQueryTab(connection, QStringLiteral("bob"));
    ASSERT_EQ(Form->CurrentTab(), query);

    // One tab only, the window out of sight: the line activates the tab and
    // raises no alert.
    Form->hide();
    Form->AddLine(lkMessage, query, QStringLiteral("hello"), QStringLiteral("bob"));
    EXPECT_FALSE(query->Alert);
    EXPECT_EQ(Form->CurrentTab(), query);
    EXPECT_EQ(Form->TrayIconIndex(), 0);
    EXPECT_EQ(query->View->LineCount(), 1);
    Form->show();

    // Two tabs: a line for the other one marks it, its button and the tray.
    TChannelTabSheet *channel = Form->CreateChannelTab(connection, QByteArray("#a"));
    ASSERT_EQ(Form->CurrentTab(), channel);
    Form->AddLine(lkMessage, query, QStringLiteral("again"), QStringLiteral("bob"));
    EXPECT_TRUE(query->Alert);
    EXPECT_EQ(Form->TrayIconIndex(), 1);
    EXPECT_EQ(query->WindowButton->palette().color(QPalette::ButtonText),
              Form->WindowsTabToolbar->palette().color(QPalette::Highlight));
    EXPECT_EQ(Form->MainPageControl->tabBar()->tabTextColor(Form->IndexOfTab(query)),
              Form->palette().color(QPalette::Highlight));
    // A line for the active tab raises nothing.
    Form->AddLine(lkMessage, channel, QStringLiteral("here"), QStringLiteral("bob"));
    EXPECT_FALSE(channel->Alert);

    // Activating the tab clears its alert.
    Form->WindowButtonClick(query);
    EXPECT_FALSE(query->Alert);
    EXPECT_EQ(query->WindowButton->palette().color(QPalette::ButtonText),
              Form->WindowsTabToolbar->palette().color(QPalette::WindowText));

    // Nothing is added while closing or without a tab.
    Form->AddLine(lkNotice, nullptr, QStringLiteral("lost"));
    Form->BeginClosing();
    Form->AddLine(lkNotice, query, QStringLiteral("late"));
    EXPECT_EQ(query->View->LineCount(), 2);
}

TEST_F(MainFormTabs, GeometryOfATextTab)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#a"));
    QTest::qWait(20);
    const int inputHeight = TIRCTabSheet::InputHeightFor(TMainForm::ChatFont());
    EXPECT_EQ(tab->InputPanel->height(), inputHeight);
    EXPECT_EQ(tab->InputPanel->minimumHeight(), inputHeight);
    EXPECT_EQ(tab->InputSplitter->handleWidth(), 4);
    EXPECT_EQ(tab->UserSplitter->handleWidth(), 6);
    EXPECT_EQ(tab->UserPanel->width(), TChannelTabSheet::UserPanelWidth);

    // Limits: the input area at most a third of the window's height, the user
    // list at most half its width.
    tab->InputSplitter->setSizes({10, 5000});
    tab->UserSplitter->setSizes({10, 5000});
    tab->CheckSplitters();
    QTest::qWait(20);
    EXPECT_LE(tab->InputPanel->height(), Form->height() / 3);
    EXPECT_LE(tab->UserPanel->width(), Form->width() / 2);
    EXPECT_GE(tab->UserPanel->width(), TChannelTabSheet::UserPanelWidth);
}

// ---------------------------------------------------------------------------
// Title

TEST_F(MainFormTitle, TitleRules)
{
    struct TCase
    {
        QList<QByteArray> Users;
        QString Topic;
        QString Modes;
        QString Title;
    };
    const QList<TCase> cases = {
        {{"me", "a", "b"}, "", "nt", "Orvane IRC - #chan [3 users] [nt]"},
        {{"me"}, "", "", "Orvane IRC - #chan [1 user] []"},
        // The format is expanded in one pass: placeholders inside the topic or
        // the modes (a key is anyone's text) stay as they are.
        {{"me", "a", "b"}, "50%c off %M for %N", "n", "Orvane IRC - #chan - 50%c off %M for %N [3 users] [n]"},
        {{"me", "a"}, "%t%t", "k %n%c%", "Orvane IRC - #chan - %t%t [2 users] [k %n%c%]"},
        {{"me", "a"}, "100%", "", "Orvane IRC - #chan - 100% [2 users] []"},
        // Control codes are removed.
        {{"me", "a"}, "\x02" "bold\x02 \x03" "4red", "ntl 5", "Orvane IRC - #chan - bold red [2 users] [ntl 5]"},
    };
    for (const TCase &c : cases) {
        TIRCThread *connection = NewConnection("#chan", c.Users);
        TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#chan"));
        ASSERT_EQ(Form->CurrentTab(), tab);
        tab->Topic = c.Topic;
        tab->Modes = c.Modes;
        Form->UpdateWindowTitle(tab);
        EXPECT_EQ(Form->windowTitle(), c.Title);
        EXPECT_EQ(Form->ApplicationTitle(), c.Title);
        EXPECT_EQ(Form->TrayIcon->toolTip(), c.Title);
        Form->FreeTab(tab);
    }

    // Other tabs: the caption; a tab that is not the active one changes nothing.
    TIRCThread *connection = NewConnection("#gone", {"me"});
    TUserTabSheet *query = Form->CreateQueryTab(connection, QStringLiteral("bob"));
    Form->WindowButtonClick(query);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Orvane IRC - bob"));
    TChannelTabSheet *gone = Form->CreateChannelTab(connection, QByteArray("#gone"));
    Form->WindowButtonClick(query);
    gone->Topic = QStringLiteral("ignored");
    Form->UpdateWindowTitle(gone);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Orvane IRC - bob"));
    // A channel the model no longer knows leaves the title as it was.
    Form->WindowButtonClick(gone);
    const QString before = Form->windowTitle();
    connection->Model().Clear();
    gone->Topic = QStringLiteral("changed");
    Form->UpdateWindowTitle(gone);
    EXPECT_EQ(Form->windowTitle(), before);
}

// ---------------------------------------------------------------------------
// Status bar

TEST_F(MainFormStatus, EachQueuedMessageStaysASecondAndTheBarEmpties)
{
    QList<QPair<QString, qint64>> shown;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(Form.get(), &TMainForm::StatusTextChanged, Form.get(),
                     [&](const QString &text) { shown.append({text, clock.elapsed()}); });
    Form->AddStatusMessage(QStringLiteral("first"));
    Form->AddStatusMessage(QStringLiteral("second"));
    ASSERT_TRUE(WaitFor([&] { return shown.size() >= 3; }, 9000));
    EXPECT_EQ(shown[0].first, QStringLiteral("first"));
    EXPECT_EQ(shown[1].first, QStringLiteral("second"));
    EXPECT_EQ(shown[2].first, QString());
    EXPECT_GE(shown[1].second - shown[0].second, 1000);
    EXPECT_GE(shown[2].second - shown[1].second, 4000);
    EXPECT_TRUE(Form->StatusQueue.isEmpty());
}

// ---------------------------------------------------------------------------
// The shell: debug tab, view preferences, wheel, closing

TEST_F(MainFormShell, DebugToggleCreatesAndFreesTheDebugTab)
{
    Form->AddDebugLine(QStringLiteral("<- :server 001 me :Welcome"));
    Form->AddDebugLine(QStringLiteral("-> PONG :x"));
    Form->ShowDebugAction->trigger();
    TDebugTabSheet *debug = Form->DebugTab();
    ASSERT_TRUE(debug);
    EXPECT_EQ(debug->Caption(), QStringLiteral("Debug"));
    EXPECT_EQ(debug->ImageIndex(), int(iiDebug));
    EXPECT_EQ(Form->CurrentTab(), debug);
    EXPECT_EQ(debug->View->LineCount(), 2);
    Form->AddDebugLine(QStringLiteral("<- PING :y"));
    EXPECT_EQ(debug->View->LineCount(), 3);

    // Its close button releases the toggle, which frees the tab.
    Form->CloseTab(debug);
    EXPECT_FALSE(Form->ShowDebugAction->isChecked());
    EXPECT_EQ(Form->DebugTab(), nullptr);
    EXPECT_EQ(Form->TabCount(), 0);
    EXPECT_EQ(Form->CurrentTab(), nullptr);
    // Pressed again: a new tab with the whole buffer.
    Form->ShowDebugAction->trigger();
    ASSERT_TRUE(Form->DebugTab());
    EXPECT_EQ(Form->DebugTab()->View->LineCount(), 3);
}

TEST_F(MainFormShell, ViewPreferencesAreStored)
{
    TIRCThread *connection = NewConnection();
    TUserTabSheet *a = Form->CreateQueryTab(connection, QStringLiteral("a"));
    TUserTabSheet *b = Form->CreateQueryTab(connection, QStringLiteral("b"));

    Form->ChannelTabsItem->trigger();
    EXPECT_FALSE(Form->ChannelTabsItem->isChecked());
    EXPECT_FALSE(Form->MainPageControl->tabBar()->isVisible());
    EXPECT_EQ(TGlobalDataModule::AppRegStorage()->value("ChannelTabsVisible").toString(), QStringLiteral("False"));
    // Without the strip the buttons still switch tabs and the title follows.
    ClickButton(b->WindowButton);
    EXPECT_EQ(Form->CurrentTab(), b);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Orvane IRC - b"));
    EXPECT_TRUE(b->isVisible());
    ClickButton(a->WindowButton);
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Orvane IRC - a"));

    Form->ChannelToolbarItem->trigger();
    EXPECT_FALSE(Form->WindowsTabToolbar->isVisible());
    EXPECT_EQ(TGlobalDataModule::AppRegStorage()->value("ChannelToolbarVisible").toString(), QStringLiteral("False"));
    Form->MainToolbarItem->trigger();
    EXPECT_FALSE(Form->MainToolbar->isVisible());

    // The text style toolbar is offered in the View menu, hidden at first.
    QAction *style = Form->findChild<QAction *>(QStringLiteral("TextStyleToolbarItem"));
    ASSERT_TRUE(style);
    EXPECT_TRUE(Form->ViewMenu->actions().contains(style));
    EXPECT_FALSE(Form->TextStyleToolbar->isVisible());
    style->trigger();
    EXPECT_TRUE(Form->TextStyleToolbar->isVisible());
    style->trigger();
    EXPECT_FALSE(Form->TextStyleToolbar->isVisible());

    // A new window reads them back when first shown.
    Form->SaveToolbarLayout();
    Form->BeginClosing();
    Form.reset();
    Form = std::make_unique<TMainForm>();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_FALSE(Form->ChannelTabsItem->isChecked());
    EXPECT_FALSE(Form->ChannelTabsVisible());
    EXPECT_FALSE(Form->ChannelToolbarItem->isChecked());
    EXPECT_FALSE(Form->WindowsTabToolbar->isVisible());
    EXPECT_FALSE(Form->MainToolbarItem->isChecked());
    EXPECT_FALSE(Form->MainToolbar->isVisible());
    EXPECT_EQ(Form->minimumSize(), QSize(400, 300));
}

TEST_F(MainFormShell, WheelScrollsTheViewOrTheUserListThreeLinesPerStep)
{
    QList<QByteArray> users;
    for (int i = 0; i < 400; ++i)
        users << "user" + QByteArray::number(i);
    TIRCThread *connection = NewConnection("#big", users);
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#big"));
    for (int i = 0; i < 300; ++i)
        tab->View->AppendText(QStringLiteral("line %1").arg(i));
    tab->View->ScrollToEnd();
    tab->View->FlushUpdates();
    QTest::qWait(20);

    auto wheel = [](QWidget *target, int delta) {
        const QPoint pos = target->rect().center();
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    // Over the input line: the view scrolls; half steps add up.
    const int top = tab->View->TopLine();
    wheel(tab->Input->viewport(), 60);
    EXPECT_EQ(tab->View->TopLine(), top);
    wheel(tab->Input->viewport(), 60);
    tab->View->FlushUpdates();
    EXPECT_EQ(tab->View->TopLine(), top - 3);
    wheel(tab->View->viewport(), -120);
    tab->View->FlushUpdates();
    EXPECT_EQ(tab->View->TopLine(), top);

    // Over the user list: the list scrolls.
    QScrollBar *bar = tab->UserList->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    wheel(tab->UserList->viewport(), -120);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(tab->View->TopLine(), top);
}

TEST_F(MainFormShell, UserListRowsComeFromTheChannelModel)
{
    TIRCThread *connection = NewConnection("#c", {"@op", "+voiced", "plain", "me"});
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#c"));
    TKlStringTreeModel *model = tab->UserList->Model();
    ASSERT_EQ(model->rowCount(), 4);
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i)
        rows << model->data(model->index(i)).toString();
    EXPECT_EQ(rows, (QStringList{"@op", "+voiced", "me", "plain"}));

    // Users that leave shrink the list on refresh.
    connection->Model().UserParted("plain", "#c");
    tab->RefreshUserList();
    tab->UserList->FlushUsersChanged();
    EXPECT_EQ(model->rowCount(), 3);

    // The own join again starts a fresh record in the model; the list follows it.
    connection->Model().UserJoined("me", "me@host", "#c");
    connection->Model().NamesList("#c", {"me", "newcomer"});
    tab->RefreshUserList();
    tab->UserList->FlushUsersChanged();
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(MainFormShell, CloseAsksWhileChannelTabsExist)
{
    TIRCThread *connection = NewConnection("#a", {"me"});
    Form->CreateChannelTab(connection, QByteArray("#a"));
    Answer = mrNo;
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->Closing());
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_EQ(Questions[0], QStringLiteral("You are still on some channels. Are you sure you want to quit?"));

    Answer = mrYes;
    EXPECT_TRUE(Form->close());
    EXPECT_TRUE(Form->Closing());
    EXPECT_FALSE(Form->StatusTimer->isActive());
}

TEST_F(MainFormShell, HoveringANickSelectsTheUserAndShowsTheHand)
{
    TIRCThread *connection = NewConnection("#c", {"me", "alice", "bob", "carol"});
    TChannelTabSheet *tab = Form->CreateChannelTab(connection, QByteArray("#c"));
    Form->AddLine(lkMessage, tab, QStringLiteral("carol: see #elsewhere"), QStringLiteral("bob"));
    tab->View->FlushUpdates();
    QTest::qWait(20);
    const QString line = tab->View->LineText(0);
    QWidget *viewport = tab->View->viewport();
    auto hover = [&](const QString &text, int offset) {
        const int column = int(line.indexOf(text)) + offset;
        QTest::mouseMove(viewport, tab->View->PointOfCharacter(TKlTextPos{0, column}));
        QTest::qWait(5);
    };

    // "<bob>": the user is selected and the pointer is a hand; the view's menu
    // is the user menu.
    hover(QStringLiteral("<bob>"), 2);
    EXPECT_EQ(tab->UserList->SelectedNicks(), QStringList{QStringLiteral("bob")});
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tab->View->PopupMenu(), Form->UserPopupMenu);
    // "carol:" the same.
    hover(QStringLiteral("carol:"), 1);
    EXPECT_EQ(tab->UserList->SelectedNicks(), QStringList{QStringLiteral("carol")});
    // A channel name: the hand and the channel menu, the selection stays.
    hover(QStringLiteral("#elsewhere"), 3);
    EXPECT_EQ(viewport->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tab->View->PopupMenu(), Form->ChannelPopupMenu);
    // A plain word: no hand.
    hover(QStringLiteral("see"), 1);
    EXPECT_NE(viewport->cursor().shape(), Qt::PointingHandCursor);

    // A click on a known nick opens its query tab and shows it; with the
    // connection down nothing is joined for a channel name.
    const QPoint nick = tab->View->PointOfCharacter(TKlTextPos{0, int(line.indexOf(QStringLiteral("<bob>"))) + 2});
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, nick);
    EXPECT_EQ(Form->FindQueryTab(connection, QStringLiteral("bob")), nullptr); // not connected: none created
    const QPoint channel =
        tab->View->PointOfCharacter(TKlTextPos{0, int(line.indexOf(QStringLiteral("#elsewhere"))) + 2});
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, channel);
    EXPECT_EQ(connection->PendingRequests(), 0);
}

TEST_F(MainFormShell, ExceptionReportLines)
{
    TIRCThread *connection = NewConnection();
    Form->CreateQueryTab(connection, QStringLiteral("bob"));
    const std::runtime_error error("Not connected");
    QStringList lines = Form->ExceptionReportLines(&error, "std::runtime_error");
    EXPECT_EQ(lines.at(1), QStringLiteral("std::runtime_error: Not connected"));
    EXPECT_EQ(lines.at(2), QStringLiteral("IRCThreadState: Connecting"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tabs: True")));
    EXPECT_TRUE(lines.contains(QStringLiteral("CToolbar: True")));
    Form->BeginClosing();
    lines = Form->ExceptionReportLines(&error, "std::runtime_error");
    EXPECT_TRUE(lines.contains(QStringLiteral("While application shutting down.")));
    lines = Form->ExceptionReportLines(nullptr, nullptr);
    EXPECT_EQ(lines.at(1), QStringLiteral("EUnknown: Unknown exception"));
}

// ---------------------------------------------------------------------------
// Against a real server

namespace {

class MainFormServer : public MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
    }

    // A connection that joins the channel; the window shows joins and parts of
    // the user as tabs.
    TIRCThread *Connect(const QByteArray &nick, const QByteArray &channel)
    {
        auto *connection = new TIRCThread();
        connection->ChangeNickname(nick);
        connection->Username = nick;
        connection->RealName = "Test";
        connection->OnJoin = [this](TIRCThread *c, const QByteArray &who, const QByteArray &, const QByteArray &ch) {
            if (who == c->GetNickname() && !Form->FindChannelTab(c, QString::fromUtf8(ch)))
                Form->CreateChannelTab(c, ch);
        };
        connection->OnPart = [this](TIRCThread *c, const QByteArray &who, const QByteArray &, const QByteArray &ch) {
            if (who == c->GetNickname())
                Form->FreeTab(Form->FindChannelTab(c, QString::fromUtf8(ch)));
        };
        windowtest::AddTestConnection(Form.get(), connection);
        connection->Connect("127.0.0.1", Ircd.Port());
        connection->Join(channel);
        connection->Start();
        return connection;
    }

    testsupport::NgircdServer Ircd;
};

} // namespace

TEST_F(MainFormServer, ChannelTabStaysUntilThePartComesBack)
{
    TIRCThread *connection = Connect("tabby", "#room");
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(connection, QStringLiteral("#room")) != nullptr; }, 10000));
    TChannelTabSheet *tab = Form->FindChannelTab(connection, QStringLiteral("#room"));
    ASSERT_TRUE(connection->IsConnected());

    QSignalSpy destroyed(tab, &QObject::destroyed);
    Form->CloseTab(tab);
    // Still there right after the request: the server has not confirmed yet.
    EXPECT_EQ(Form->FindChannelTab(connection, QStringLiteral("#room")), tab);
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(connection, QStringLiteral("#room")) == nullptr; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return destroyed.count() == 1; }, 2000));
}

TEST_F(MainFormServer, ClosingTheWindowEndsConnectionsWithinTheBound)
{
    TIRCThread *connection = Connect("closer", "#room");
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(connection, QStringLiteral("#room")) != nullptr; }, 10000));
    // The wait is bounded and serves the connection's pending hand-overs.
    EXPECT_TRUE(Form->close());
    EXPECT_TRUE(Form->Closing());
    EXPECT_EQ(connection->OnTerminate, nullptr);
    EXPECT_TRUE(WaitFor([&] { return connection->Finished(); }, 5000));
}

TEST_F(MainFormServer, ClickingAChannelNameJoinsItOnce)
{
    TIRCThread *connection = Connect("clicker", "#room");
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(connection, QStringLiteral("#room")) != nullptr; }, 10000));
    TChannelTabSheet *room = Form->FindChannelTab(connection, QStringLiteral("#room"));
    Form->WindowButtonClick(room);
    Form->AddLine(lkNotice, room, QStringLiteral("come to #other now"));
    room->View->FlushUpdates();
    QTest::qWait(20);
    const QString line = room->View->LineText(room->View->LineCount() - 1);
    const QPoint at = room->View->PointOfCharacter(TKlTextPos{room->View->LineCount() - 1,
                                                              int(line.indexOf(QStringLiteral("#other"))) + 2});
    QTest::mouseClick(room->View->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitFor([&] { return Form->FindChannelTab(connection, QStringLiteral("#other")) != nullptr; }, 10000));

    // The tab exists now: a second click requests nothing.
    Form->WindowButtonClick(room);
    QTest::qWait(20);
    QTest::mouseClick(room->View->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(connection->PendingRequests(), 0);
    EXPECT_EQ(Form->TabCount(), 2);
}

/*
 * Builds and runs the application's main window: a tab strip whose tabs close on a middle click,
 * the actions, menus, popup menus and toolbars, the status and transfer timers, the tray icon and
 * an application-wide wheel filter. The constructor must create actions before the menus and
 * toolbars that hold them, and the menus before CreateToolbars, which attaches them as drop-downs
 * and edits the View menu. The saved toolbar layout and view preferences are restored once, on the
 * first show, and saved again only when a close goes ahead. Closing asks FormCloseQuery first, and
 * the destructor frees every tab before the connection list ends. The FClosing flag is shared by
 * the close path, the toolbar visibility handlers and the wheel filter, so that nothing writes
 * settings or scrolls while the window is going down.
 */
#include "MainFormUnit.h"
#include "TextStyleToolbarUnit.h"

#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "IgnoreCommands.h"
#include "ChatFindBar.h"
#include "InputRichEditUnit.h"
#include "MainFormLifecycle.h"
#include "ServerListUnit.h"
#include "WelcomeHintHook.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

// ---------------------------------------------------------------------------
// The tab strip

TMainTabBar::TMainTabBar(QWidget *parent)
    : QTabBar(parent)
{
    // The tabs have no close buttons. Closing is done only by a middle click, which emits
    // MiddleClicked and is wired to CloseTab in the main form's constructor.
    setMovable(true);
    setTabsClosable(false);
    setUsesScrollButtons(true);
    // Captions are never shortened. When the tabs do not fit, the scroll buttons enabled above
    // page through them instead.
    setElideMode(Qt::ElideNone);
    setDocumentMode(false);
    setMouseTracking(true);
    setIconSize(QSize(TGlobalDataModule::SmallImageSize, TGlobalDataModule::SmallImageSize));
    setStyleSheet(StyleSheetText());
}

// The selected tab drops the 2px top margin that the others keep, so it stands 2px taller. Its 3px
// amber top border replaces the plain 1px one.
QString TMainTabBar::StyleSheetText()
{
    // Rounded tabs on the window colour; the current tab's caption bold; the
    // tab under the pointer and the current tab marked in amber.
    return QStringLiteral(
        "QTabBar::tab { background: palette(window); border: 1px solid palette(mid);"
        " border-bottom: none; border-top-left-radius: 5px; border-top-right-radius: 5px;"
        " padding: 3px 8px 3px 6px; margin-right: 1px; margin-top: 2px; }"
        "QTabBar::tab:selected { background: palette(base); font-weight: bold;"
        " border-top: 3px solid rgb(255, 199, 60); margin-top: 0px; }"
        "QTabBar::tab:hover:!selected { border-top: 3px solid rgb(255, 199, 60); }");
}

// A middle press only records the tab under the pointer (-1 when none) and accepts the event, so
// the base class neither selects a tab nor starts a drag from it.
void TMainTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        FMiddlePressed = tabAt(event->position().toPoint());
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

// MiddleClicked is emitted only when press and release land on the same real tab. For example,
// pressing on tab 2 and releasing on tab 3 emits nothing, and the index >= 0 test stops a press
// and release on empty space (-1 and -1) from counting. FMiddlePressed is reset in every case, so
// a stray release cannot reuse an old press.
void TMainTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        const int index = tabAt(event->position().toPoint());
        const bool same = index >= 0 && index == FMiddlePressed;
        FMiddlePressed = -1;
        event->accept();
        if (same)
            emit MiddleClicked(index);
        return;
    }
    QTabBar::mouseReleaseEvent(event);
}

// The custom tab bar is created in the initializer and installed before any page is added, so
// every page's tab gets the middle-click handling and the style sheet.
TMainPageControl::TMainPageControl(QWidget *parent)
    : QTabWidget(parent)
    , FTabBar(new TMainTabBar(this))
{
    setTabBar(FTabBar);
    setMovable(true);
    setDocumentMode(true);
    setUsesScrollButtons(true);
    setBackgroundRole(QPalette::Window);
}

// ---------------------------------------------------------------------------
// Creation

TMainForm::TMainForm(QWidget *parent)
    : QMainWindow(parent)
    , FConnections(std::make_unique<TConnectionList>())
    , FDialogs(std::make_unique<TDialogService>())
{
    setObjectName(QStringLiteral("MainForm"));
    // 1. Title and lists.
    FApplicationTitle = QStringLiteral("Orvane IRC");
    setWindowTitle(FApplicationTitle);
    setMinimumSize(400, 300);
    resize(800, 600);
    // The toolbar visibility handlers and the wheel filter check this flag; it stays false until
    // FormCloseQuery or the destructor runs.
    FClosing = false;

    // 3. The settings.
    TMainConfig *config = TMainConfig::Instance();

    MainPageControl = new TMainPageControl(this);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    setCentralWidget(MainPageControl);
    connect(MainPageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlCurrentChanged);
    connect(MainPageControl->tabBar(), &QTabBar::tabMoved, this, &TMainForm::PageControlTabMoved);
    // Tab(index) may yield null; in that case the middle click does nothing.
    connect(MainPageControl->MainTabBar(), &TMainTabBar::MiddleClicked, this, [this](int index) {
        if (TTabSheet *tab = Tab(index))
            CloseTab(tab);
    });

    // This order is required. Popup menus, menus and toolbars all add the actions created first,
    // and CreateToolbars needs FavouriteChannelsMenu, InvitationsMenu, DCCChatMenu and ViewMenu
    // from CreateMenus.
    CreateActions();
    CreatePopupMenus();
    CreateMenus();
    CreateToolbars();

    FStatusLabel = new QLabel(this);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    statusBar()->addWidget(FStatusLabel, 1);
    statusBar()->setSizeGripEnabled(true);
    // The status timer runs from construction until FormCloseQuery or the destructor stops it.
    StatusTimer = new QTimer(this);
    StatusTimer->setInterval(StatusTimerInterval);
    connect(StatusTimer, &QTimer::timeout, this, &TMainForm::StatusTimerTimer);
    StatusTimer->start();
    // The transfer timer is only set up here. ShowTransfersActionExecute starts it while the
    // transfers tab is shown and stops it otherwise.
    DCCTransferTimer = new QTimer(this);
    DCCTransferTimer->setInterval(200);

    // The tray icon is shown only when the settings ask to minimize to the tray and the system
    // offers a tray; otherwise it exists but stays hidden.
    TrayIcon = new QSystemTrayIcon(TGlobalDataModule::Instance()->TrayIcon(0), this);
    TrayIcon->setToolTip(FApplicationTitle);
    if (config->MinimizeToTray() && QSystemTrayIcon::isSystemTrayAvailable())
        TrayIcon->setVisible(true);

    // 4. The server list and the ident responder.
    TServerList::Instance();
    TIdentServer::Instance();

    // 5. No previous tab yet.
    FPreviousTab = nullptr;
    MainPageControlChange();

    // The page area's hint while no tab is shown.
    AttachWelcomeHint(this);

    // The window takes the mouse wheel for all of its views.
    qApp->installEventFilter(this);
}

// Teardown order matters. The filter is removed and FClosing set first, so no wheel event or
// visibility handler acts on a half-freed window. The page-control signals are cut so that
// removing pages does not run the tab-change handlers.
TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    FClosing = true;
    StatusTimer->stop();
    DCCTransferTimer->stop();
    disconnect(MainPageControl, nullptr, this, nullptr);
    disconnect(MainPageControl->tabBar(), nullptr, this, nullptr);
    // Tabs go before the toolbar that holds their buttons.
    FFreeing = true;
    // Each page is taken out of the control before it is deleted, so the control never holds a
    // pointer to a freed page. The loop always takes index 0 until none remain.
    while (MainPageControl->count() > 0) {
        QWidget *page = MainPageControl->widget(0);
        MainPageControl->removeTab(0);
        delete page;
    }
    // The queue holds pointers that are deleted here and then cleared, so nothing dangling is left
    // in it.
    qDeleteAll(StatusQueue);
    StatusQueue.clear();
    // The connections still running end with the window.
    FConnections.reset();
}

QFont TMainForm::ChatFont()
{
    return ConfiguredChatFont();
}

// A configured size of zero or less keeps the font's own point size; only a positive size
// overrides it.
QFont TMainForm::UserListFont()
{
    TMainConfig *config = TMainConfig::Instance();
    QFont font(config->UserListFont());
    if (config->UserListFontSize() > 0)
        font.setPointSize(config->UserListFontSize());
    return font;
}

namespace {

// An image index below zero gives an action with no icon and no imageIndex property. Any other
// index sets both from the global image list.
QAction *NewAction(QObject *parent, const char *name, const QString &text, int image = -1)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(QLatin1String(name));
    if (image >= 0) {
        action->setIcon(TGlobalDataModule::Instance()->ActionImage(image));
        action->setProperty("imageIndex", image);
    }
    return action;
}

} // namespace

void TMainForm::CreateActions()
{
    ConnectAction = NewAction(this, "ConnectAction", QStringLiteral("&Connect"), iiConnect);
    ConnectAction->setIconText(QStringLiteral("Connect..."));
    DisconnectAction = NewAction(this, "DisconnectAction", QStringLiteral("&Disconnect"), iiDisconnect);
    connect(DisconnectAction, &QAction::triggered, this, &TMainForm::DisconnectActionExecute);
    JoinAction = NewAction(this, "JoinAction", QStringLiteral("Join..."), iiJoin);
    FindChannelsAction = NewAction(this, "FindChannelsAction", QStringLiteral("Find channels"), iiFindChannels);
    FindChannelsAction->setIconText(QStringLiteral("Find channels..."));
    SettingsAction = NewAction(this, "SettingsAction", QStringLiteral("&Settings..."), iiSettings);
    SettingsAction->setIconText(QStringLiteral("Settings"));
    ExitItem = NewAction(this, "ExitItem", QStringLiteral("E&xit"), iiExit);
    // Exit goes through close(), so it takes the same path as closing the window: closeEvent, then
    // FormCloseQuery.
    connect(ExitItem, &QAction::triggered, this, &QWidget::close);
    AboutItem = NewAction(this, "AboutItem", QStringLiteral("&About..."), iiAbout);
    SuggestAFeatureAction = NewAction(this, "SuggestAFeatureAction", QStringLiteral("Suggest a feature"));

    JoinLastInviteAction =
        NewAction(this, "JoinLastInviteAction", QStringLiteral("Join last channel invited to"), iiInvitation);
    JoinLastInviteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    JoinLastInviteAction->setIconText(QStringLiteral("Accept invitation"));
    InviteQueryAction = NewAction(this, "InviteQueryAction", QStringLiteral("Invite..."));
    AcceptLastDCCChatAction = NewAction(this, "AcceptLastDCCChatAction", QStringLiteral("Accept last DCC Chat"), iiDCCChat);
    AcceptLastDCCChatAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    AcceptLastDCCChatAction->setIconText(QStringLiteral("Accept chat"));
    AcceptLastDCCSendAction = NewAction(this, "AcceptLastDCCSendAction", QStringLiteral("Accept last DCC Send"));
    AcceptLastDCCSendAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));

    ShowTransfersAction = NewAction(this, "ShowTransfersAction", QStringLiteral("Show transfers"), iiTransfers);
    ShowTransfersAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    ShowTransfersAction->setCheckable(true);
    // A lambda is used rather than a direct connection so that triggered's checked flag is not
    // passed in as the activate argument. The call uses the method's default.
    connect(ShowTransfersAction, &QAction::triggered, this, [this] { ShowTransfersActionExecute(); });
    ShowDebugAction = NewAction(this, "ShowDebugAction", QStringLiteral("Debug"), iiDebug);
    ShowDebugAction->setToolTip(QStringLiteral("Show debug"));
    ShowDebugAction->setCheckable(true);
    connect(ShowDebugAction, &QAction::triggered, this, &TMainForm::ShowDebugActionExecute);

    // The three view toggles start checked; FormShow later sets them from the saved preferences.
    MainToolbarItem = NewAction(this, "MainToolbarItem", QStringLiteral("Main toolbar"));
    MainToolbarItem->setCheckable(true);
    MainToolbarItem->setChecked(true);
    connect(MainToolbarItem, &QAction::triggered, this, [this](bool checked) { SetMainToolbarVisible(checked); });
    ChannelToolbarItem = NewAction(this, "ChannelToolbarItem", QStringLiteral("Channel toolbar"));
    ChannelToolbarItem->setCheckable(true);
    ChannelToolbarItem->setChecked(true);
    connect(ChannelToolbarItem, &QAction::triggered, this,
            [this](bool checked) { SetChannelToolbarVisible(checked); });
    ChannelTabsItem = NewAction(this, "ChannelTabsItem", QStringLiteral("Channel tabs"));
    ChannelTabsItem->setCheckable(true);
    ChannelTabsItem->setChecked(true);
    connect(ChannelTabsItem, &QAction::triggered, this, [this](bool checked) { SetChannelTabsVisible(checked); });
}

void TMainForm::CreatePopupMenus()
{
    UserPopupMenu = new QMenu(this);
    UserPopupMenu->setObjectName(QStringLiteral("UserPopupMenu"));
    UserPopupMenu->addAction(WhoIsItem = NewAction(this, "WhoIsItem", QStringLiteral("WhoIs")));
    ControlSubmenu = new QMenu(QStringLiteral("C&ontrol"), UserPopupMenu);
    ControlSubmenu->setObjectName(QStringLiteral("ControlSubmenu"));
    ControlSubmenu->addAction(OpUserPopupItem = NewAction(this, "OpUserPopupItem", QStringLiteral("Op")));
    ControlSubmenu->addAction(DeOpUserPopupItem = NewAction(this, "DeOpUserPopupItem", QStringLiteral("Deop")));
    ControlSubmenu->addAction(VoicePopupItem = NewAction(this, "VoicePopupItem", QStringLiteral("Voice")));
    ControlSubmenu->addAction(DeVoicePopupItem = NewAction(this, "DeVoicePopupItem", QStringLiteral("Devoice")));
    ControlSubmenu->addSeparator();
    ControlSubmenu->addAction(BanPopupItem = NewAction(this, "BanPopupItem", QStringLiteral("Ban")));
    ControlSubmenu->addAction(KickPopupItem = NewAction(this, "KickPopupItem", QStringLiteral("Kick")));
    ControlSubmenu->addAction(KickBanPopupItem = NewAction(this, "KickBanPopupItem", QStringLiteral("Kick and ban")));
    UserPopupMenu->addMenu(ControlSubmenu);
    auto *ctcp = new QMenu(QStringLiteral("CTCP"), UserPopupMenu);
    ctcp->setObjectName(QStringLiteral("CTCPSubmenu"));
    ctcp->addAction(CTCPVersionPopupItem = NewAction(this, "CTCPVersionPopupItem", QStringLiteral("Version")));
    ctcp->addAction(CTCPPingPopupItem = NewAction(this, "CTCPPingPopupItem", QStringLiteral("Ping")));
    ctcp->addAction(CTCPTimePopupItem = NewAction(this, "CTCPTimePopupItem", QStringLiteral("Time")));
    ctcp->addAction(CTCPFingerPopupItem = NewAction(this, "CTCPFingerPopupItem", QStringLiteral("Finger")));
    UserPopupMenu->addMenu(ctcp);
    UserPopupMenu->addAction(DCCSendPopupItem = NewAction(this, "DCCSendPopupItem", QStringLiteral("Send file...")));
    UserPopupMenu->addAction(DCCChatPopupItem = NewAction(this, "DCCChatPopupItem", QStringLiteral("Direct connect chat")));
    UserPopupMenu->addSeparator();
    UserPopupMenu->addAction(IgnorePopupItem = NewAction(this, "IgnorePopupItem", QStringLiteral("Ignore")));
    UserPopupMenu->addAction(UnignorePopupItem = NewAction(this, "UnignorePopupItem", QStringLiteral("Unignore")));
    // Ignore and unignore share one handler, and the captured item tells them apart. The mask call
    // runs for every selected nick even when there is no text tab to show its reply in.
    for (QAction *item : {IgnorePopupItem, UnignorePopupItem})
        connect(item, &QAction::triggered, this, [this, item] {
            // Each selected nick, said in the current text tab.
            for (const QString &nick : SelectedNicks) {
                const QString said = item == IgnorePopupItem ? ::IgnoreMask(Connections().IgnoreList(), nick)
                                                             : ::UnignoreMask(Connections().IgnoreList(), nick);
                if (TIRCTabSheet *tab = CurrentTextTab())
                    AddLine(lkNotice, tab, said);
            }
        });
    UserPopupMenu->addSeparator();
    CloseUserPopupItem = NewAction(this, "CloseUserPopupItem", QStringLiteral("Close"));
    UserPopupMenu->addAction(CloseUserPopupItem);
    // Only the first selected nick is used. The handler does nothing when no nick is selected or
    // the menu has no connection.
    connect(CloseUserPopupItem, &QAction::triggered, this, [this] {
        // The query tab of the first selected nick on the menu's connection.
        if (SelectedNicks.isEmpty() || !PopupConnection)
            return;
        if (TUserTabSheet *tab = FindQueryTab(PopupConnection, SelectedNicks.first()))
            FreeTab(tab);
    });

    ChannelPopupMenu = new QMenu(this);
    ChannelPopupMenu->setObjectName(QStringLiteral("ChannelPopupMenu"));
    ChannelPopupMenu->addAction(ChanPropertiesPopup = NewAction(this, "ChanPropertiesPopup", QStringLiteral("Channel Properties")));
    ChannelPopupMenu->addAction(SetTopicPopup = NewAction(this, "SetTopicPopup", QStringLiteral("Set topic...")));
    ChannelPopupMenu->addAction(InviteQueryAction);
    ChannelPopupMenu->addSeparator();
    CloseChannelPopupItem = NewAction(this, "CloseChannelPopupItem", QStringLiteral("Close"));
    ChannelPopupMenu->addAction(CloseChannelPopupItem);
    // After the channel tab closes, focus goes to the input of whatever text tab is current then,
    // which may be a different tab.
    connect(CloseChannelPopupItem, &QAction::triggered, this, [this] {
        if (TChannelTabSheet *tab = FindChannelTab(PopupConnection, PopupChannel))
            CloseTab(tab);
        if (TIRCTabSheet *current = CurrentTextTab())
            current->Input->setFocus();
    });
    // A menu opened on a channel tab's view acts on that channel.
    connect(ChannelPopupMenu, &QMenu::aboutToShow, this, [this] {
        PopupChannel.clear();
        if (TChannelTabSheet *tab = FCurrentTab ? FCurrentTab->AsChannelTab() : nullptr) {
            PopupConnection = tab->Connection;
            PopupChannel = tab->Caption();
        }
    });

    ServerPopupMenu = new QMenu(this);
    ServerPopupMenu->setObjectName(QStringLiteral("ServerPopupMenu"));
    ServerPopupMenu->addAction(DisconnectAction);
    DisconnectAndClosePopupItem =
        NewAction(this, "DisconnectAndClosePopupItem", QStringLiteral("Disconnect and close"));
    ServerPopupMenu->addAction(DisconnectAndClosePopupItem);
    connect(DisconnectAndClosePopupItem, &QAction::triggered, this, &TMainForm::DisconnectAndClosePopupItemClick);
}

void TMainForm::CreateEditMenu()
{
    EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    // Each edit action is also added to the window itself with a window-wide shortcut context, so
    // its keys work anywhere in the window without the menu being open.
    auto add = [this](const char *name, const QString &caption, const QList<QKeySequence> &keys) {
        QAction *action = NewAction(this, name, caption);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        EditMenu->addAction(action);
        return action;
    };
    // Paste takes both Ctrl+V and Shift+Insert.
    PasteAction = add("PasteAction", QStringLiteral("&Paste"),
                      {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    CopyAction = add("CopyAction", QStringLiteral("&Copy"), {QKeySequence(Qt::CTRL | Qt::Key_C)});
    SelectAllAction = add("SelectAllAction", QStringLiteral("Select &all"), {QKeySequence(Qt::CTRL | Qt::Key_A)});
    EditMenu->addSeparator();
    FindAction = add("FindAction", QStringLiteral("&Find..."), {QKeySequence(Qt::CTRL | Qt::Key_F)});

    // Plain text into the focused input line; nothing anywhere else.
    connect(PasteAction, &QAction::triggered, this, [] {
        // The paste goes through the input's own plain-text paste. If focus is anywhere else, the
        // action does nothing.
        if (auto *input = qobject_cast<TInputRichEdit *>(QApplication::focusWidget()))
            input->PastePlainText();
    });
    // The focused input's selection, else the current chat view's.
    connect(CopyAction, &QAction::triggered, this, [this] {
        // A selection in the focused input wins. Otherwise the current text tab's view selection
        // is copied, and nothing happens when neither has one.
        if (auto *input = qobject_cast<TInputRichEdit *>(QApplication::focusWidget());
            input && input->textCursor().hasSelection()) {
            input->copy();
            return;
        }
        TIRCTabSheet *tab = CurrentTextTab();
        if (!tab || !tab->View->HasSelection())
            return;
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(tab->View->SelectedText());
    });
    connect(SelectAllAction, &QAction::triggered, this, [this] {
        TIRCTabSheet *tab = CurrentTextTab();
        if (!tab || tab->View->LineCount() == 0)
            return;
        // The selection runs from the first character to the end of the last line. For example,
        // three lines with a 12-character last line give the range {0, 0} to {2, 12}. An empty
        // view returns above, so last is never -1.
        const int last = tab->View->LineCount() - 1;
        tab->View->SetSelection({0, 0}, {last, int(tab->View->LineTextView(last).size())});
    });
    connect(FindAction, &QAction::triggered, this, [this] {
        // ForTab may return null, for instance when no text tab is current; then Find does
        // nothing.
        if (TChatFindBar *bar = TChatFindBar::ForTab(CurrentTextTab()))
            bar->Open();
    });
}

void TMainForm::CreateMenus()
{
    FavouriteChannelsMenu = new QMenu(QStringLiteral("Favourite channels"), this);
    FavouriteChannelsMenu->setObjectName(QStringLiteral("FavouriteChannelsMenu"));
    RecentChannelsMenu = new QMenu(QStringLiteral("Recent channels"), this);
    RecentChannelsMenu->setObjectName(QStringLiteral("RecentChannelsMenu"));
    // These two menus get no title because they are used only as toolbar drop-downs in
    // CreateToolbars.
    InvitationsMenu = new QMenu(this);
    InvitationsMenu->setObjectName(QStringLiteral("InvitationsMenu"));
    DCCChatMenu = new QMenu(this);
    DCCChatMenu->setObjectName(QStringLiteral("DCCChatMenu"));

    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    FileMenu->addAction(ConnectAction);
    FileMenu->addAction(DisconnectAction);
    FileMenu->addSeparator();
    FileMenu->addAction(JoinAction);
    FileMenu->addMenu(FavouriteChannelsMenu);
    FileMenu->addMenu(RecentChannelsMenu);
    FileMenu->addAction(FindChannelsAction);
    FileMenu->addSeparator();
    FileMenu->addAction(ExitItem);

    // Menu bar order follows the order of adding, so Edit is placed here to sit between File and
    // View.
    CreateEditMenu();

    ViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    ViewMenu->addAction(MainToolbarItem);
    ViewMenu->addAction(ChannelToolbarItem);
    ViewMenu->addAction(ChannelTabsItem);
    ViewMenu->addSeparator();
    ViewMenu->addAction(ShowTransfersAction);
    ViewMenu->addAction(ShowDebugAction);

    ToolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    ToolsMenu->setObjectName(QStringLiteral("ToolsMenu"));
    ToolsMenu->addAction(JoinLastInviteAction);
    ToolsMenu->addAction(AcceptLastDCCChatAction);
    ToolsMenu->addAction(AcceptLastDCCSendAction);
    ToolsMenu->addSeparator();
    ToolsMenu->addAction(SettingsAction);

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    HelpMenu->addAction(SuggestAFeatureAction);
    HelpMenu->addAction(AboutItem);
}

void TMainForm::CreateToolbars()
{
    setUnifiedTitleAndToolBarOnMac(false);
    MainToolbar = new QToolBar(QStringLiteral("Main toolbar"), this);
    MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    MainToolbar->setIconSize(QSize(TGlobalDataModule::LargeImageSize, TGlobalDataModule::LargeImageSize));
    addToolBar(Qt::TopToolBarArea, MainToolbar);
    // The button for an action exists only once the action is on the toolbar, so the menu is
    // attached after addAction. MenuButtonPopup makes the button's main part run the action and
    // its arrow open the menu.
    auto addDropDown = [this](QAction *action, QMenu *menu) {
        MainToolbar->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(MainToolbar->widgetForAction(action))) {
            button->setMenu(menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    };
    MainToolbar->addAction(ConnectAction);
    MainToolbar->addAction(DisconnectAction);
    MainToolbar->addSeparator();
    addDropDown(JoinAction, FavouriteChannelsMenu);
    MainToolbar->addAction(FindChannelsAction);
    MainToolbar->addSeparator();
    addDropDown(JoinLastInviteAction, InvitationsMenu);
    addDropDown(AcceptLastDCCChatAction, DCCChatMenu);
    MainToolbar->addAction(ShowTransfersAction);
    MainToolbar->addAction(ShowDebugAction);
    MainToolbar->addSeparator();
    MainToolbar->addAction(SettingsAction);
    // Large images; captions as the settings ask (the settings dialog sets
    // them again after it closes).
    const bool captions = TMainConfig::Instance()->ShowCaptions();
    const bool smallImages = TMainConfig::Instance()->UseSmallImages();
    // This replaces the large icon size set above, following the setting. With captions off,
    // buttons show icons only; with captions on, text sits beside small icons and under large
    // ones.
    const int size = smallImages ? TGlobalDataModule::SmallImageSize : TGlobalDataModule::LargeImageSize;
    MainToolbar->setIconSize(QSize(size, size));
    MainToolbar->setToolButtonStyle(!captions     ? Qt::ToolButtonIconOnly
                                    : smallImages ? Qt::ToolButtonTextBesideIcon
                                                  : Qt::ToolButtonTextUnderIcon);
    // While closing, the check is left alone, since hiding toolbars on the way out would otherwise
    // change the View menu.
    connect(MainToolbar, &QToolBar::visibilityChanged, this, [this](bool) {
        if (!FClosing)
            MainToolbarItem->setChecked(!MainToolbar->isHidden());
    });

    // The text style toolbar belongs to the input line; hidden until switched on.
    TextStyleToolbar = new TTextStyleToolbar(this);
    TextStyleToolbar->setObjectName(QStringLiteral("TextStyleToolbar"));
    addToolBar(Qt::TopToolBarArea, TextStyleToolbar);
    TextStyleToolbar->hide();
    // Offered in the View menu, after "Channel tabs".
    QAction *styleItem = TextStyleToolbar->toggleViewAction();
    styleItem->setObjectName(QStringLiteral("TextStyleToolbarItem"));
    styleItem->setText(QStringLiteral("Text style toolbar"));
    // The style toggle is inserted before the action that follows ChannelTabsItem, which is the
    // separator, so it lands right after Channel tabs. If nothing followed, value() would give
    // null and insertAction would append it instead.
    ViewMenu->insertAction(ViewMenu->actions().value(ViewMenu->actions().indexOf(ChannelTabsItem) + 1), styleItem);

    // The break puts the window-buttons toolbar on its own row below the main and text-style
    // toolbars.
    addToolBarBreak(Qt::TopToolBarArea);
    WindowsTabToolbar = new QToolBar(QStringLiteral("IRC Windows"), this);
    WindowsTabToolbar->setObjectName(QStringLiteral("WindowsTabToolbar"));
    WindowsTabToolbar->setIconSize(QSize(TGlobalDataModule::SmallImageSize, TGlobalDataModule::SmallImageSize));
    WindowsTabToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    WindowsTabToolbar->setMovable(true);
    addToolBar(Qt::TopToolBarArea, WindowsTabToolbar);
    connect(WindowsTabToolbar, &QToolBar::visibilityChanged, this, [this](bool) {
        if (FClosing)
            return;
        const bool visible = !WindowsTabToolbar->isHidden();
        // The setting is written only when the check actually differs. After
        // SetChannelToolbarVisible has already set the check and saved, the signal it causes
        // writes nothing more.
        if (ChannelToolbarItem->isChecked() != visible) {
            ChannelToolbarItem->setChecked(visible);
            TGlobalDataModule::WriteBool(QStringLiteral("ChannelToolbarVisible"), visible);
        }
    });
}

// ---------------------------------------------------------------------------
// View preferences

void TMainForm::SetMainToolbarVisible(bool value)
{
    // Unlike the channel toolbar, this choice is not written at once; SaveToolbarLayout stores it
    // when the window closes.
    MainToolbarItem->setChecked(value);
    MainToolbar->setVisible(value);
}

void TMainForm::SetChannelToolbarVisible(bool value)
{
    ChannelToolbarItem->setChecked(value);
    WindowsTabToolbar->setVisible(value);
    // This setting is saved immediately and read back by FormShow through ReadBool.
    TGlobalDataModule::WriteBool(QStringLiteral("ChannelToolbarVisible"), value);
}

void TMainForm::SetChannelTabsVisible(bool value)
{
    FChannelTabsVisible = value;
    ChannelTabsItem->setChecked(value);
    // Every page's tab follows; pages stay reachable through their window buttons.
    MainPageControl->tabBar()->setVisible(value);
    TGlobalDataModule::WriteBool(QStringLiteral("ChannelTabsVisible"), value);
}

// Runs once, from the first showEvent. restoreState is applied before the explicit visibility
// calls, so the stored preferences win over whatever the saved layout says about those toolbars.
void TMainForm::FormShow()
{
    // The toolbar layout, then the view preferences.
    std::unique_ptr<QSettings> reg = TGlobalDataModule::AppRegStorage();
    const QByteArray state = reg->value(QStringLiteral("MainForm/State")).toByteArray();
    // A missing or empty saved state leaves the layout built in CreateToolbars untouched.
    if (!state.isEmpty())
        restoreState(state);
    MainToolbar->setVisible(
        TGlobalDataModule::ParseBool(reg->value(QStringLiteral("MainForm/MainToolbar.Visible")), true));
    reg.reset();
    const bool channelToolbar = TGlobalDataModule::ReadBool(QStringLiteral("ChannelToolbarVisible"), true);
    ChannelToolbarItem->setChecked(channelToolbar);
    WindowsTabToolbar->setVisible(channelToolbar);
    const bool channelTabs = TGlobalDataModule::ReadBool(QStringLiteral("ChannelTabsVisible"), true);
    FChannelTabsVisible = channelTabs;
    ChannelTabsItem->setChecked(channelTabs);
    MainPageControl->tabBar()->setVisible(channelTabs);
    // The check is read from the toolbar's real state after the restore, so menu and toolbar agree
    // even if restoreState changed it.
    MainToolbarItem->setChecked(!MainToolbar->isHidden());
}

void TMainForm::SaveToolbarLayout()
{
    std::unique_ptr<QSettings> reg = TGlobalDataModule::AppRegStorage();
    reg->setValue(QStringLiteral("MainForm/State"), saveState());
    // Visibility is stored as the strings True or False, which FormShow turns back into a bool
    // through ParseBool, defaulting to true.
    reg->setValue(QStringLiteral("MainForm/MainToolbar.Visible"),
                  MainToolbar->isHidden() ? QStringLiteral("False") : QStringLiteral("True"));
    reg->setValue(QStringLiteral("MainForm/WindowsTabToolbar.Visible"),
                  WindowsTabToolbar->isHidden() ? QStringLiteral("False") : QStringLiteral("True"));
}

// ---------------------------------------------------------------------------
// Actions

void TMainForm::ShowDebugActionExecute()
{
    // Checking creates the debug tab once and replays the buffered entries with painting off, so
    // the view is not redrawn once per line. It then scrolls to the end and makes the tab current.
    if (ShowDebugAction->isChecked()) {
        if (!FDebugTab) {
            auto *tab = new TDebugTabSheet(this);
            FDebugTab = tab;
            AddPage(tab, false);
            tab->View->setUpdatesEnabled(false);
            for (const TDebugEntry &entry : FDebugBuffer)
                tab->View->AppendText(entry.MakeText());
            tab->View->setUpdatesEnabled(true);
            tab->View->ScrollToEnd();
            WindowButtonClick(tab);
        }
    } else if (FDebugTab) {
        TDebugTabSheet *tab = FDebugTab;
        // The pointer is cleared before FreeTab, so code running while the tab is freed sees no
        // debug tab.
        FDebugTab = nullptr;
        FreeTab(tab);
    }
    MainPageControlChange();
}

void TMainForm::ShowTransfersActionExecute(bool activate)
{
    if (ShowTransfersAction->isChecked()) {
        if (!FTransfersTab) {
            auto *tab = new TDCCSendTabSheet(this);
            FTransfersTab = tab;
            AddPage(tab, false);
            // With activate false the tab is added without being switched to.
            if (activate)
                WindowButtonClick(tab);
        }
        DCCTransferTimer->start();
    } else {
        DCCTransferTimer->stop();
        if (FTransfersTab) {
            TDCCSendTabSheet *tab = FTransfersTab;
            FTransfersTab = nullptr;
            FreeTab(tab);
        }
    }
    MainPageControlChange();
}

void TMainForm::DisconnectActionExecute()
{
    TIRCThread *connection = nullptr;
    TIRCTabSheet *tab = CurrentTextTab();
    // The current text tab's connection is preferred, and the server tab's connection is the
    // fallback.
    if (tab && tab->Connection)
        connection = tab->Connection;
    else if (TServerTabSheet *server = FindServerTab())
        connection = server->Connection;
    // Nothing connected: a retry waiting for the server tab is called off.
    if (!connection) {
        // The current tab is used if it is a server tab; otherwise whichever server tab
        // FindServerTab returns.
        auto *server = qobject_cast<TServerTabSheet *>(FCurrentTab);
        if (!server)
            server = FindServerTab();
        if (FLifecycle && server)
            FLifecycle->CancelRetry(server);
        return;
    }
    const TIRCThreadState state = connection->State();
    // A quit with the configured reason is sent only while connecting, connected or registered; in
    // any other state nothing is sent.
    if (state == TIRCThreadState::Connecting || state == TIRCThreadState::Connected
        || state == TIRCThreadState::Registered)
        connection->Quit(TMainConfig::Instance()->DefaultQuitReason().toUtf8());
}

void TMainForm::DisconnectAndClosePopupItemClick()
{
    // The popup's connection and tab are captured before the disconnect, which may change both.
    // The QPointer turns null if the tab is deleted meanwhile.
    const TConnectionRef popupConnection = PopupConnection;
    // The menu's own server tab goes, also when its connection has already
    // ended (the tab then has no connection left to find it by).
    QPointer<TServerTabSheet> menuTab = qobject_cast<TServerTabSheet *>(PopupTab.data());
    DisconnectActionExecute();
    TServerTabSheet *tab = menuTab ? menuTab.data() : nullptr;
    // The connection is used to find a server tab only when the menu's own tab is gone.
    if (!tab && popupConnection)
        tab = FindServerTab(popupConnection);
    if (tab)
        FreeTab(tab);
}

// ---------------------------------------------------------------------------
// FClosing

bool TMainForm::FormCloseQuery()
{
    // Once closing has begun, later close requests pass straight through without asking again.
    if (FClosing)
        return true;
    // 1. Confirmation while channel tabs exist.
    if (HasChannelTabs()) {
        const int answer = ShowRememberedMessage(
            QStringLiteral("You are still on some channels. Are you sure you want to quit?"), {}, mrYes,
            mbYes | mbNo, mtConfirmation);
        // Any answer other than Yes cancels the close, and nothing below has run yet, so the
        // window stays fully working.
        if (answer != mrYes)
            return false;
    }
    // 2. No more tab changes or button clicks.
    disconnect(MainPageControl, &QTabWidget::currentChanged, this, &TMainForm::PageControlCurrentChanged);
    // Window buttons are cut off so that a click during shutdown cannot switch tabs.
    for (TTabSheet *tab : Tabs())
        if (tab->WindowButton)
            disconnect(tab->WindowButton, nullptr, this, nullptr);
    // 3. FClosing; timers off.
    FClosing = true;
    StatusTimer->stop();
    DCCTransferTimer->stop();
    // 4. Every connection is told to end; the wait serves their pending
    // hand-overs meanwhile, so none of them blocks on the window.
    FConnections->TerminateAll();
    // The wait is bounded by ShutdownWaitMs, so a connection that does not end in time does not
    // hold the close forever.
    TIRCThread::WaitForThreads(FConnections->Threads(), ShutdownWaitMs);
    return true;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open; the layout is saved only when the close goes
    // ahead.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    SaveToolbarLayout();
    if (TrayIcon)
        TrayIcon->hide();
    event->accept();
}

// ---------------------------------------------------------------------------
// Window events

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs only on the first show, so hiding and showing the window again does not
    // reapply the saved layout.
    if (FFirstShow) {
        FFirstShow = false;
        FormShow();
    }
}

void TMainForm::RefreshCurrentView()
{
    // A text tab refreshes itself. Otherwise only the debug tab, when current, has its view
    // repainted.
    if (TIRCTabSheet *tab = CurrentTextTab())
        tab->RefreshView();
    else if (FDebugTab && FCurrentTab == FDebugTab)
        FDebugTab->View->viewport()->update();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (TIRCTabSheet *tab = CurrentTextTab()) {
        // The view erases its background only while the window is maximized.
        tab->View->SetEraseBackground(isMaximized());
        tab->CheckSplitters();
    }
    RefreshCurrentView();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Only a change that makes this window active triggers a refresh; losing activation does not.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RefreshCurrentView();
}

QWidget *TMainForm::WheelTarget(QObject *receiver) const
{
    // With no current tab there is no target, and the wheel filter scrolls nothing.
    return FCurrentTab ? FCurrentTab->WheelTarget(qobject_cast<QWidget *>(receiver)) : nullptr;
}

void TMainForm::WheelScroll(QWidget *target, int lines)
{
    if (auto *view = qobject_cast<TKlRichEdit *>(target)) {
        view->ScrollLines(lines);
    } else if (auto *list = qobject_cast<TKlStringTree *>(target)) {
        QScrollBar *bar = list->verticalScrollBar();
        // In per-item mode each line moves one row. Otherwise it moves by the pixel height of the
        // first row, at least 1. For example, an 18px row and 3 lines move 54px.
        const int step = list->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? 1
                             : std::max(1, list->sizeHintForRow(0));
        bar->setValue(bar->value() + lines * step);
    }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !FClosing) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter is installed on the whole application, so it acts only on widgets inside this
        // window and never while a popup is open.
        if (widget && widget->window() == this && !QApplication::activePopupWidget()) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // Deltas add up; each full step scrolls three lines.
            FWheelSum += wheel->angleDelta().y();
            if (FWheelSum >= WheelStep || FWheelSum <= -WheelStep) {
                const int lines = FWheelSum > 0 ? -WheelLines : WheelLines;
                // The sum resets to zero on each step, so any delta past the threshold is dropped
                // rather than carried over.
                FWheelSum = 0;
                if (QWidget *target = WheelTarget(watched))
                    WheelScroll(target, lines);
            }
            // Every qualifying wheel event is consumed, even one below the threshold, so widgets
            // never scroll on their own and all scrolling goes through WheelScroll.
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

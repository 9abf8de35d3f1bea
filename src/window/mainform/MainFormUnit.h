// TMainForm: the main window. Every conversation is a tab of one page control;
// the "IRC Windows" toolbar carries one button per tab; the title follows the
// active tab; a one-pane status bar shows queued notices.
//
// The implementation is split by concern:
//   MainFormUnit.cpp     creation, menus and toolbars, closing, wheel, resizing
//   MainFormTabs.cpp     finding, creating, showing, activating and closing tabs
//   MainFormButtons.cpp  the "IRC Windows" toolbar
//   MainFormStatus.cpp   status bar queue, window title, tray icon
//   MainFormLines.cpp    AddLine, the debug buffer, chat view hover and clicks
//   MainFormMessages.cpp message boxes and the exception report
#pragma once

#include "ChatFormat.h"
#include "ConnectionListUnit.h"
#include "DialogServiceUnit.h"
#include "TabSheets.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>

#include <exception>
#include <functional>
#include <array>
#include <deque>
#include <memory>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class TChatLogs;
class TDCCWindow;
class TIRCThread;
class TMainFormLifecycle;
class TMainFormReports;
enum class TIRCThreadState : uint8_t;

// One queued status bar notice.
struct TStatusBarMsg
{
    QString Text;
};

// The tab strip: a middle click closes the tab under the pointer; the tab
// under the pointer and the current tab are marked.
class TMainTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TMainTabBar(QWidget *parent = nullptr);
    static QString StyleSheetText();

signals:
    void MiddleClicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int FMiddlePressed = -1;
};

class TMainPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TMainPageControl(QWidget *parent = nullptr);
    TMainTabBar *MainTabBar() const { return FTabBar; }

private:
    TMainTabBar *FTabBar;
};

// The debug line of a raw line: "<-" (received) or "->" (sent), then, when the
// sender is known, its nick and "::", then the line.
QString DebugLineText(bool incoming, const QString &nick, const QString &line);

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    static constexpr int StatusTimerInterval = 200;   // ms
    static constexpr int StatusMinShowMs = 1000;      // each notice stays at least this long
    static constexpr int StatusClearMs = 4000;        // the bar empties this long after the last
    static constexpr int ShutdownWaitMs = 2000;       // for all connection threads together
    static constexpr int WheelStep = 120;
    static constexpr int WheelLines = 3;
    static constexpr int SplitterPutBack = 10;
    static constexpr int WM_AFTER_REGISTERED = 0x54A; // 1354, posted to itself after registration

    // ---- window state
    // The active tab, or null.
    TTabSheet *CurrentTab() const { return FCurrentTab; }
    // No tab active until the next activation (as between a tab's removal
    // and the activation of the next).
    void ForgetCurrentTab() { FCurrentTab = nullptr; }
    // The connection of the active tab when that is a text tab linked to a
    // connection, else none.
    TIRCThread *CurrentConnection() const;
    // The active tab when it is a text tab, else null.
    TIRCTabSheet *CurrentTextTab() const;
    // What an open context menu acts on.
    QPointer<TTabSheet> PopupTab;
    TConnectionRef PopupConnection;
    QString PopupChannel;
    QStringList SelectedNicks;
    // Set when shutdown begins: AddLine and the tab close handler do nothing.
    bool Closing() const { return FClosing; }
    // Shutdown without questions (the window is about to be freed).
    void BeginClosing() { FClosing = true; }
    // The application title (the window title of the active tab); the tray
    // hint shows it too.
    QString ApplicationTitle() const { return FApplicationTitle; }

    // ---- the page control
    TMainPageControl *MainPageControl = nullptr;
    int TabCount() const;
    TTabSheet *Tab(int index) const;
    int IndexOfTab(const TTabSheet *tab) const;
    QList<TTabSheet *> Tabs() const;

    // ---- finding and creating tabs
    // The first tab, in page order, of the connection whose caption equals name
    // ignoring case (channel and query tabs share one name space).
    TIRCTabSheet *FindTab(TIRCThread *connection, const QString &name) const;
    TChannelTabSheet *FindChannelTab(TIRCThread *connection, const QString &name) const;
    TUserTabSheet *FindQueryTab(TIRCThread *connection, const QString &nick) const;
    // The last server tab of the connection (of any connection when none is given).
    TServerTabSheet *FindServerTab(TIRCThread *connection = nullptr) const;
    bool HasChannelTabs(TIRCThread *connection = nullptr) const;
    // A new channel tab, activated unless a mouse button is held down; none
    // when the connection is disconnecting or disconnected.
    TChannelTabSheet *CreateChannelTab(TIRCThread *connection, const QByteArray &name);
    TChannelTabSheet *CreateChannelTab(TIRCThread *connection, const QString &name);
    // A new query tab (not activated).
    TUserTabSheet *CreateQueryTab(TIRCThread *connection, const QString &nick);
    // A new server tab with a drop-down window button (not activated).
    TServerTabSheet *CreateServerTab(TIRCThread *connection, const QString &caption);
    // A new DCC chat tab with a plain window button (not activated).
    TDCCChatTabSheet *CreateDCCChatTab(TIRCThread *connection, const QString &nick);
    // Hides the tab and frees it at once (its window button goes with it).
    void FreeTab(TTabSheet *tab);
    // Brings a tab to the front as a click on its window button does.
    void ActivateTab(TTabSheet *tab);

    // ---- closing tabs
    // The close rules for each kind of tab (close button, middle click, the
    // Close items of the menus).
    void CloseTab(TTabSheet *tab);
    void MainPageControlClose(); // closes CurrentTab

    // ---- showing, alerts, activation (used by the tabs)
    void SetTabShown(TTabSheet *tab, bool value);
    void UpdateTabLook(TTabSheet *tab);
    // The page control's change: the activation steps.
    void MainPageControlChange();

    // ---- "IRC Windows" toolbar
    QToolBar *WindowsTabToolbar = nullptr;
    // A click on a tab's window button (the click-twice-to-switch-back rule).
    void WindowButtonClick(TTabSheet *tab);
    // Index of the tab whose button was pressed before (switch-back), -1 when none.
    int PreviousTabIndex() const;

    // ---- title, status bar, tray
    void UpdateWindowTitle(TTabSheet *tab);
    void AddStatusMessage(const QString &text);
    QString StatusText() const;
    QQueue<TStatusBarMsg *> StatusQueue;
    // Tray icon number: 0 normal, 1 activity.
    int TrayIconIndex() const { return FTrayIconIndex; }
    void SetTrayIconIndex(int index);

    // The caption and window button colour of a tab with an unseen mention.
    static inline const QColor MentionTextColor{200, 0, 0};

    // ---- lines
    // The one way a line reaches a text tab: formatting, chat log, view,
    // alert. Does nothing while closing or without a tab.
    void AddLine(TLineKind kind, TIRCTabSheet *tab, const QString &text, const QString &nick = QString(),
                 bool alert = false);
    void AddLine(TLineKind kind, TIRCTabSheet *tab, const QByteArray &text, const QByteArray &nick = QByteArray(),
                 bool alert = false);
    // A channel line that mentions the user: drawn on the HighlightColor
    // background; a tab in the background (or any tab while the window is not
    // active) shows the mention state; the "OnHighlight" sound plays and,
    // while the window is not active and NotifyOnHighlight is on, a desktop
    // notification says who said what, where.
    void AddMentionLine(TLineKind kind, TIRCTabSheet *tab, const QString &text, const QString &nick,
                        const QString &from);
    // What a mention plays and shows: unassigned, the event's sound and the
    // tray's message.
    std::function<void(const QString &event)> PlayMentionSound;
    std::function<void(const QString &title, const QString &message)> ShowMentionNotification;
    // Writes a displayed line to the tab's chat log (before it is shown).
    void WriteChatLog(TIRCTabSheet *tab, const QString &line);
    // The chat logs the lines go to; none: nothing is logged.
    void SetChatLogs(TChatLogs *logs) { FChatLogs = logs; }
    TChatLogs *ChatLogs() const { return FChatLogs; }
    // The lifecycle (tray, connections) this window was built with, or none.
    void SetLifecycle(TMainFormLifecycle *lifecycle) { FLifecycle = lifecycle; }
    TMainFormLifecycle *Lifecycle() const { return FLifecycle; }
    void SetReports(TMainFormReports *reports) { FReports = reports; }
    TMainFormReports *Reports() const { return FReports; }
    // The debug buffer (at most MaxDebugLines lines) and the debug tab's view.
    void AddDebugLine(const QString &line);
    // A line of traffic ("<-" received, "->" sent, with the sender's nickname
    // when known). Kept as it came; its text is made only when it is shown or
    // read, so traffic costs little while no debug tab is open.
    void AddDebugLine(bool incoming, const QByteArray &nick, const QByteArray &line);
    QStringList DebugBuffer() const;
    TDebugTabSheet *DebugTab() const { return FDebugTab; }
    TDCCSendTabSheet *TransfersTab() const { return FTransfersTab; }

    // ---- the chat font and the fonts of the tabs
    static QFont ChatFont();
    static QFont UserListFont();

    // ---- connections
    // The running connections: the one list that owns them. Connections
    // still listed end with the window.
    TConnectionList &Connections() const { return *FConnections; }
    // Closes the DCC chat connection of a tab (the DCC chat window supplies it).
    void CloseChatConnection(TDCCChatTabSheet *tab);
    // The direct connections part this window was built with, or none.
    void SetDCCWindow(TDCCWindow *dcc) { FDCCWindow = dcc; }
    TDCCWindow *DCCWindow() const { return FDCCWindow; }

    // ---- messages
    // A message box whose answer the user can ask to be remembered. Returns
    // the modal result (mrYes, mrNo, mrOk, mrCancel).
    int ShowRememberedMessage(const QString &text, const QStringList &arguments, int answerWhenRemembered,
                              TMsgDlgButtons buttons, TMsgDlgType kind);
    // Every message box, input box and modal dialog of the window layer.
    TDialogService &Dialogs() const { return *FDialogs; }
    // The report of an exception nobody handled (null: unknown exception).
    void ShowExceptionReport(const std::exception *error, const char *typeName);
    QStringList ExceptionReportLines(const std::exception *error, const char *typeName) const;
    static QString StateName(TIRCThreadState state);

    // ---- menus and actions (their handlers come with the features)
    QMenu *FileMenu = nullptr;
    QMenu *ViewMenu = nullptr;
    QMenu *EditMenu = nullptr;
    QAction *PasteAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *SelectAllAction = nullptr;
    QAction *FindAction = nullptr;
    QMenu *ToolsMenu = nullptr;
    QMenu *HelpMenu = nullptr;
    QMenu *RecentChannelsMenu = nullptr;
    QMenu *FavouriteChannelsMenu = nullptr;
    QMenu *InvitationsMenu = nullptr;
    QMenu *DCCChatMenu = nullptr;
    QMenu *UserPopupMenu = nullptr;
    QMenu *ChannelPopupMenu = nullptr;
    QMenu *ServerPopupMenu = nullptr;
    QAction *ConnectAction = nullptr;
    QAction *DisconnectAction = nullptr;
    QAction *JoinAction = nullptr;
    QAction *FindChannelsAction = nullptr;
    QAction *SettingsAction = nullptr;
    QAction *ExitItem = nullptr;
    QAction *AboutItem = nullptr;
    QAction *SuggestAFeatureAction = nullptr;
    QAction *JoinLastInviteAction = nullptr;
    QAction *InviteQueryAction = nullptr;
    QAction *AcceptLastDCCChatAction = nullptr;
    QAction *AcceptLastDCCSendAction = nullptr;
    QAction *ShowTransfersAction = nullptr;
    QAction *ShowDebugAction = nullptr;
    QAction *MainToolbarItem = nullptr;
    QAction *ChannelToolbarItem = nullptr;
    QAction *ChannelTabsItem = nullptr;
    // The user menu's and the channel menu's items.
    QAction *WhoIsItem = nullptr;
    QAction *OpUserPopupItem = nullptr;
    QAction *DeOpUserPopupItem = nullptr;
    QAction *VoicePopupItem = nullptr;
    QAction *DeVoicePopupItem = nullptr;
    QAction *BanPopupItem = nullptr;
    QAction *KickPopupItem = nullptr;
    QAction *KickBanPopupItem = nullptr;
    QAction *CTCPVersionPopupItem = nullptr;
    QAction *CTCPPingPopupItem = nullptr;
    QAction *CTCPTimePopupItem = nullptr;
    QAction *CTCPFingerPopupItem = nullptr;
    QAction *DCCSendPopupItem = nullptr;
    QAction *DCCChatPopupItem = nullptr;
    QAction *ChanPropertiesPopup = nullptr;
    QAction *SetTopicPopup = nullptr;
    QAction *IgnorePopupItem = nullptr;
    QAction *UnignorePopupItem = nullptr;
    QAction *CloseUserPopupItem = nullptr;
    QAction *CloseChannelPopupItem = nullptr;
    QAction *DisconnectAndClosePopupItem = nullptr;
    QMenu *ControlSubmenu = nullptr;
    QToolBar *MainToolbar = nullptr;
    QToolBar *TextStyleToolbar = nullptr;
    QTimer *StatusTimer = nullptr;
    QTimer *DCCTransferTimer = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;

    // ---- view preferences
    bool ChannelTabsVisible() const { return FChannelTabsVisible; }
    void SetChannelTabsVisible(bool value);
    void SetChannelToolbarVisible(bool value);
    void SetMainToolbarVisible(bool value);
    // The first show: toolbar layout and view preferences from the registry.
    void FormShow();
    // Writes the toolbar layout below "MainForm".
    void SaveToolbarLayout();

    // ---- action handlers
    void ShowDebugActionExecute();
    // activate: a transfers tab made here becomes the active tab.
    void ShowTransfersActionExecute(bool activate = true);
    void DisconnectActionExecute();
    void DisconnectAndClosePopupItemClick();
    // The close query: false keeps the window open.
    bool FormCloseQuery();

    // The view that the mouse wheel scrolls (see eventFilter).
    QWidget *WheelTarget(QObject *receiver) const;

signals:
    void StatusTextChanged(const QString &text);
    void TitleChanged(const QString &title);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // creation
    void CreateActions();
    void CreateEditMenu();
    void CreateMenus();
    void CreateToolbars();
    void CreatePopupMenus();
    // tabs
    void AddPage(TTabSheet *tab, bool dropDown);
    void InitTextTab(TIRCTabSheet *tab);
    void PageControlTabMoved(int from, int to);
    void PageControlCurrentChanged(int index);
    void UpdateCloseButton();
    void UpdateTabColors();
    TTabSheet *NeighbourToActivate(int hiddenIndex) const;
    // buttons
    void AddWindowButton(TTabSheet *tab, bool dropDown);
    void RemoveWindowButton(TTabSheet *tab);
    void MoveWindowButton(int from, int to);
    void WindowButtonMenuAboutToShow(TTabSheet *tab, QMenu *menu);
    void UpdateButtonPressed();
    // status
    void StatusTimerTimer();
    void SetStatusText(const QString &text);
    // views
    void ViewHoverWordChanged(TIRCTabSheet *tab, const QString &word);
    void ViewWordClicked(TIRCTabSheet *tab, const QString &word);
    TKlRichEdit::THoverKind ClassifyWord(const QString &word) const;
    void RefreshCurrentView();
    void WheelScroll(QWidget *target, int lines);

    TTabSheet *FCurrentTab = nullptr;
    bool FClosing = false;
    QString FApplicationTitle;
    bool FChannelTabsVisible = true;
    bool FFirstShow = true;
    bool FFreeing = false;
    QPointer<TTabSheet> FPreviousTab;  // the tab that was active before
    QPointer<TTabSheet> FPressedTab;   // the tab whose button is shown pressed
    QPointer<TTabSheet> FLastCurrent;  // the active tab as of the last change
    QPointer<TDebugTabSheet> FDebugTab;
    QPointer<TDCCSendTabSheet> FTransfersTab;
    QLabel *FStatusLabel = nullptr;
    QElapsedTimer FStatusSetTime;
    bool FStatusShown = false;
    int FWheelSum = 0;
    int FTrayIconIndex = 0;
    struct TDebugEntry {
        QString Text;        // made, or to be made from the rest
        QByteArray Nick, Line;
        bool Incoming = false;
        bool Raw = false;    // Text still to be made
        bool Strip = false;  // without formatting codes
        QString MakeText() const;
    };
    void AppendDebugEntry(TDebugEntry &&entry);
    std::deque<TDebugEntry> FDebugBuffer;
    // Tabs FindTab found last, by the name asked for: busy channels are
    // asked for line after line. An entry counts only while its tab is
    // there, not closing, of the same connection and with the same caption.
    struct TFoundTab {
        QPointer<TIRCTabSheet> Tab;
        QString Name;
        QString Caption;
    };
    mutable std::array<TFoundTab, 8> FFoundTabs;
    mutable size_t FNextFoundTab = 0;
    TChatLineWriter FLineWriter;
    std::unique_ptr<TConnectionList> FConnections;
    // The background of the line AddLine formats next (a mention's).
    TColor FLineBackground = clWindow;
    std::unique_ptr<TDialogService> FDialogs;
    TChatLogs *FChatLogs = nullptr;
    TMainFormLifecycle *FLifecycle = nullptr;
    TMainFormReports *FReports = nullptr;
    TDCCWindow *FDCCWindow = nullptr;
    bool FReportOpen = false;
};

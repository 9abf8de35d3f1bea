// The settings dialog: the frame and the controls of each page.
#include "SettingsFormUnit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The margin in pixels around the whole dialog, applied by CreateFrame.
constexpr int BorderWidth = 4;
// The icon size of the page buttons, in pixels.
constexpr int PageButtonImageSize = 32;
// The fixed width of each page button, which keeps the page bar to a single narrow column.
constexpr int PageButtonWidth = 96;
// The starting width of the Event column on the Sounds page.
constexpr int SoundEventColumnWidth = 120;

// Named sets the object name and returns the same pointer with its own type. Creation, naming and
// assignment to a typed member can then happen in one expression.
template <class T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox *NewCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    return Named(new QCheckBox(caption, parent), name);
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = Named(new QPushButton(caption, parent), name);
    // In a QDialog, push buttons are auto-default unless told otherwise, so a focused one would
    // take the Enter key. Turning that off leaves Enter for OKButton, which is made the default
    // button.
    button->setAutoDefault(false);
    return button;
}

// A folder edit with its button at the right.
QHBoxLayout *FolderRow(QLineEdit *edit, QToolButton *button)
{
    // Stretch 1 gives the edit all the spare width, while the button keeps its natural size.
    auto *row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    return row;
}

QVBoxLayout *PageLayout(QWidget *page)
{
    // The layout is installed on the page directly and uses 8-pixel margins on each side.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    return layout;
}

} // namespace

void TSettingsForm::CreateFrame()
{
    setWindowTitle(QStringLiteral("Options"));
    setSizeGripEnabled(true);
    // The dialog cannot shrink below 570x478 pixels, though the size grip lets it grow.
    setMinimumSize(570, 478);

    // The column of page buttons.
    PageBar = Named(new QFrame(this), "PageBar");
    static_cast<QFrame *>(PageBar)->setFrameShape(QFrame::StyledPanel);
    PageBar->setBackgroundRole(QPalette::Dark);
    PageBar->setAutoFillBackground(true);
    auto *barLayout = new QVBoxLayout(PageBar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(2);
    // In an exclusive group, checking one page button unchecks the others. Each button's id is its
    // loop index, and idClicked passes that id to SelectPage.
    PageButtons = new QButtonGroup(this);
    PageButtons->setExclusive(true);
    for (int i = 0; i < PageCount; ++i) {
        auto *button = new QToolButton(PageBar);
        button->setObjectName(QStringLiteral("PageButton%1").arg(i));
        button->setText(PageButtonCaption(i));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(PageButtonImageSize, PageButtonImageSize));
        button->setFixedWidth(PageButtonWidth);
        // With NoFocus, clicking a page button does not take keyboard focus away from the controls
        // on the page.
        button->setFocusPolicy(Qt::NoFocus);
        PageButtons->addButton(button, i);
        barLayout->addWidget(button);
    }
    barLayout->addStretch();
    // idClicked fires on clicks only. Checking a button from code does not call SelectPage.
    connect(PageButtons, &QButtonGroup::idClicked, this, [this](int id) { SelectPage(id); });

    // The title panel above the pages.
    TitleLabel = Named(new QLabel(this), "TitleLabel");
    QFont titleFont = TitleLabel->font();
    titleFont.setBold(true);
    // The title is set 1.4 times the default size, so a 9-point font becomes 12.6 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    TitleLabel->setFont(titleFont);
    TitleLabel->setFrameShape(QFrame::StyledPanel);
    TitleLabel->setMargin(6);

    // The pages, without visible tabs.
    PageControl = Named(new QStackedWidget(this), "PageControl");
    PageControl->addWidget(CreateGeneralPage());
    PageControl->addWidget(CreateDisplayPage());
    PageControl->addWidget(CreateStartupPage());
    PageControl->addWidget(CreateNetworkPage());
    PageControl->addWidget(CreateSoundsPage());
    PageControl->addWidget(CreateLogsPage());
    PageControl->addWidget(CreateServersPage());

    OKButton = NewButton(this, "OKButton", QStringLiteral("&OK"));
    OKButton->setDefault(true);
    CancelButton = NewButton(this, "CancelButton", QStringLiteral("&Cancel"));
    ApplyButton = NewButton(this, "ApplyButton", QStringLiteral("&Apply"));
    // Apply starts disabled and is turned on by EnableApply once a change is made.
    ApplyButton->setEnabled(false);

    auto *right = new QVBoxLayout;
    right->addWidget(TitleLabel);
    right->addWidget(PageControl, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(PageBar);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ApplyButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // OK runs ApplySettings whether or not Apply is enabled, then closes the dialog as accepted.
    // Cancel only rejects, so anything already applied with Apply stays applied.
    connect(OKButton, &QPushButton::clicked, this, [this] {
        ApplySettings();
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &TSettingsForm::reject);
    connect(ApplyButton, &QPushButton::clicked, this, &TSettingsForm::ApplySettings);
}

QWidget *TSettingsForm::CreateGeneralPage()
{
    // The page is created without a parent. PageControl->addWidget in CreateFrame reparents it,
    // and from then on it is owned by the stack.
    auto *page = Named(new QWidget, "GeneralPage");
    auto *layout = PageLayout(page);
    PerformUpdateCheckCheckBox =
        NewCheckBox(page, "PerformUpdateCheckCheckBox", QStringLiteral("Perform update check on startup"));
    ConnectLastCheckBox = NewCheckBox(page, "ConnectLastCheckBox", QStringLiteral("Connect to last server on startup"));
    ConfirmNavigateCheckBox = NewCheckBox(page, "ConfirmNavigateCheckBox", QStringLiteral("Confirm before opening URL"));
    UseSmilieImagesCheckBox =
        NewCheckBox(page, "UseSmilieImagesCheckBox", QStringLiteral("Use images for common smilies"));
    MinimizeToTrayCheckBox = NewCheckBox(page, "MinimizeToTrayCheckBox", QStringLiteral("Minimize to tray"));
    AlertOnPrivateCheckBox =
        NewCheckBox(page, "AlertOnPrivateCheckBox", QStringLiteral("Alert on private messages when minimized"));
    // The order of this list is the top-to-bottom order of the boxes on the page.
    for (QCheckBox *box : {PerformUpdateCheckCheckBox, ConnectLastCheckBox, ConfirmNavigateCheckBox,
                           UseSmilieImagesCheckBox, MinimizeToTrayCheckBox, AlertOnPrivateCheckBox})
        layout->addWidget(box);

    OnPrivateMessageComboBox = Named(new QComboBox(page), "OnPrivateMessageComboBox");
    OnPrivateMessageComboBox->addItems({QStringLiteral("Open new tab"), QStringLiteral("Show in current channel"),
                                        QStringLiteral("Show in channels the user is on")});
    // The quit reason edit is not tied to EnableApply, so editing it leaves Apply off.
    DefaultQuitReasonEdit = Named(new QLineEdit(page), "DefaultQuitReasonEdit");
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Action on private message"), OnPrivateMessageComboBox);
    fields->addRow(QStringLiteral("Default quit reason"), DefaultQuitReasonEdit);
    layout->addLayout(fields);

    auto *ignored = new QGroupBox(QStringLiteral("Ignored senders"), page);
    auto *ignoredLayout = new QHBoxLayout(ignored);
    IgnoreListBox = Named(new QListWidget(ignored), "IgnoreListBox");
    RemoveIgnoreButton = NewButton(ignored, "RemoveIgnoreButton", QStringLiteral("&Remove"));
    auto *ignoredButtons = new QVBoxLayout;
    ignoredButtons->addWidget(RemoveIgnoreButton);
    ignoredButtons->addStretch();
    ignoredLayout->addWidget(IgnoreListBox, 1);
    ignoredLayout->addLayout(ignoredButtons);
    layout->addWidget(ignored);
    // Only the current item is removed, not every selected one. With no current item nothing
    // happens and Apply stays as it was.
    connect(RemoveIgnoreButton, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = IgnoreListBox->currentItem()) {
            delete item;
            EnableApply();
        }
    });

    Button1 = NewButton(page, "Button1", QStringLiteral("Reset \"Don't show again\"-messages"));
    auto *row = new QHBoxLayout;
    row->addWidget(Button1);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    // Button1Click asks for confirmation before calling ResetRememberedAnswers.
    connect(Button1, &QPushButton::clicked, this, &TSettingsForm::Button1Click);
    return page;
}

QWidget *TSettingsForm::CreateDisplayPage()
{
    auto *page = Named(new QWidget, "DisplayPage");
    auto *layout = PageLayout(page);
    StripColorsCheckBox = NewCheckBox(page, "StripColorsCheckBox", QStringLiteral("Strip colors from messages"));
    StripStylesCheckBox =
        NewCheckBox(page, "StripStylesCheckBox", QStringLiteral("Strip styles (bold, underline) from messages"));
    ShowTimestampCheckBox = NewCheckBox(page, "ShowTimestampCheckBox", QStringLiteral("Show timestamp"));
    layout->addWidget(StripColorsCheckBox);
    layout->addWidget(StripStylesCheckBox);
    layout->addWidget(ShowTimestampCheckBox);
    TimestampFormatEdit = Named(new QLineEdit(page), "TimestampFormatEdit");
    HighlightWordsEdit = Named(new QLineEdit(page), "HighlightWordsEdit");
    // The tooltip gives the expected format, which is a comma-separated list of words.
    HighlightWordsEdit->setToolTip(QStringLiteral("Words besides your nick that mark a line as a mention, separated by commas"));
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Timestamp format"), TimestampFormatEdit);
    fields->addRow(QStringLiteral("Highlight words"), HighlightWordsEdit);
    layout->addLayout(fields);

    auto *fonts = new QGridLayout;
    SetChatFontButton = NewButton(page, "SetChatFontButton", QStringLiteral("Set chat &font..."));
    ChatFontLabel = Named(new QLabel(page), "ChatFontLabel");
    SetUserListFontButton = NewButton(page, "SetUserListFontButton", QStringLiteral("Set user list &font..."));
    UserListFontLabel = Named(new QLabel(page), "UserListFontLabel");
    fonts->addWidget(SetChatFontButton, 0, 0);
    fonts->addWidget(ChatFontLabel, 0, 1);
    fonts->addWidget(SetUserListFontButton, 1, 0);
    fonts->addWidget(UserListFontLabel, 1, 1);
    // Column 1 stretches so that the font description labels take the remaining width beside their
    // buttons.
    fonts->setColumnStretch(1, 1);
    layout->addLayout(fonts);
    connect(SetChatFontButton, &QPushButton::clicked, this, &TSettingsForm::SetChatFontButtonClick);
    connect(SetUserListFontButton, &QPushButton::clicked, this, &TSettingsForm::SetUserListFontButtonClick);

    ShowCaptionsCheckbox = NewCheckBox(page, "ShowCaptionsCheckbox", QStringLiteral("Show captions in menus"));
    UseSmallImagesCheckBox = NewCheckBox(page, "UseSmallImagesCheckBox", QStringLiteral("Use small images in menus"));
    layout->addWidget(ShowCaptionsCheckbox);
    layout->addWidget(UseSmallImagesCheckBox);

    // The colours of the line kinds: one toolbar item each, showing its colour.
    auto *colors = new QGroupBox(QStringLiteral("Colors"), page);
    auto *colorsLayout = new QVBoxLayout(colors);
    ColorToolbar = Named(new QToolBar(colors), "ColorToolbar");
    ColorToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ColorToolbar->setIconSize(QSize(16, 16));
    // Each row pairs the member to fill with an object name and a caption. The row order fixes
    // each item's slot in FColorItems, and so its index into FColors: Message is 0 and Mention
    // background is 6. FColorItems must have room for every row.
    const std::pair<QAction **, std::pair<const char *, QString>> items[] = {
        {&MessageColorItem, {"MessageColorItem", QStringLiteral("Message")}},
        {&NoticeColorItem, {"NoticeColorItem", QStringLiteral("Notice")}},
        {&UserNoticeColorItem, {"UserNoticeColorItem", QStringLiteral("User notice")}},
        {&ActionColorItem, {"ActionColorItem", QStringLiteral("Action/CTCP")}},
        {&KickColorItem, {"KickColorItem", QStringLiteral("Kick")}},
        {&WarningColorItem, {"WarningColorItem", QStringLiteral("Warning")}},
        {&HighlightColorItem, {"HighlightColorItem", QStringLiteral("Mention background")}},
    };
    int index = 0;
    for (const auto &[member, text] : items) {
        QAction *item = ColorToolbar->addAction(text.second);
        item->setObjectName(QLatin1String(text.first));
        *member = item;
        FColorItems[size_t(index++)] = item;
        // Each lambda captures its own action, and ColorItemClick finds that action's colour slot
        // through ItemIndex.
        connect(item, &QAction::triggered, this, [this, item] { ColorItemClick(item); });
    }
    colorsLayout->addWidget(ColorToolbar);
    layout->addWidget(colors);
    layout->addStretch();
    return page;
}

QWidget *TSettingsForm::CreateStartupPage()
{
    auto *page = Named(new QWidget, "StartupPage");
    auto *layout = PageLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("On connect, join the following channels:"), page));
    ChannelListBox = Named(new QListWidget(page), "ChannelListBox");
    // Extended selection lets Ctrl and Shift select several channels for Delete. Edit still
    // changes only the first selected channel.
    ChannelListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AddChannelButton = NewButton(page, "AddChannelButton", QStringLiteral("A&dd channel"));
    DeleteChannelButton = NewButton(page, "DeleteChannelButton", QStringLiteral("D&elete channel"));
    EditChannelButton = NewButton(page, "EditChannelButton", QStringLiteral("&Edit"));
    auto *channelButtons = new QVBoxLayout;
    channelButtons->addWidget(AddChannelButton);
    channelButtons->addWidget(DeleteChannelButton);
    channelButtons->addWidget(EditChannelButton);
    channelButtons->addStretch();
    auto *channels = new QHBoxLayout;
    channels->addWidget(ChannelListBox, 1);
    channels->addLayout(channelButtons);
    layout->addLayout(channels, 1);
    connect(AddChannelButton, &QPushButton::clicked, this, &TSettingsForm::AddChannelButtonClick);
    connect(DeleteChannelButton, &QPushButton::clicked, this, &TSettingsForm::DeleteChannelButtonClick);
    connect(EditChannelButton, &QPushButton::clicked, this, &TSettingsForm::EditChannelButtonClick);

    layout->addWidget(new QLabel(QStringLiteral("On connect, perform these commands:"), page));
    CommandsMemo = Named(new QPlainTextEdit(page), "CommandsMemo");
    CommandsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With tabChangesFocus on, Tab moves on to the next control instead of typing a tab character
    // into the commands.
    CommandsMemo->setTabChangesFocus(true);
    layout->addWidget(CommandsMemo, 1);
    return page;
}

QWidget *TSettingsForm::CreateNetworkPage()
{
    auto *page = Named(new QWidget, "NetworkPage");
    auto *layout = PageLayout(page);
    DownloadDirEdit = Named(new QLineEdit(page), "DownloadDirEdit");
    DownloadDirButton = Named(new QToolButton(page), "DownloadDirButton");
    // The folder buttons show only the style's standard open-folder icon, with no text.
    DownloadDirButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    auto *download = new QFormLayout;
    download->addRow(QStringLiteral("Download directory"), FolderRow(DownloadDirEdit, DownloadDirButton));
    layout->addLayout(download);
    connect(DownloadDirButton, &QToolButton::clicked, this, &TSettingsForm::DownloadDirButtonClick);

    ProxyGroupBox = Named(new QGroupBox(QStringLiteral("Proxy settings"), page), "ProxyGroupBox");
    ProxyVersionComboBox = Named(new QComboBox(ProxyGroupBox), "ProxyVersionComboBox");
    // Item 0 must stay "No proxy", because ProxyVersionComboBoxChange treats index 0 as no proxy
    // and any other index as a proxy.
    ProxyVersionComboBox->addItems(
        {QStringLiteral("No proxy"), QStringLiteral("Socks4"), QStringLiteral("Socks4a"), QStringLiteral("Socks5")});
    ProxyHostLabel = new QLabel(QStringLiteral("Proxy host"), ProxyGroupBox);
    ProxyHostEdit = Named(new QLineEdit(ProxyGroupBox), "ProxyHostEdit");
    ProxyPortLabel = new QLabel(QStringLiteral("Proxy port"), ProxyGroupBox);
    ProxyPortEdit = Named(new QLineEdit(ProxyGroupBox), "ProxyPortEdit");
    // The form installs itself as an event filter, so events for the port edit pass through the
    // form's eventFilter first.
    ProxyPortEdit->installEventFilter(this);
    ProxyAuthNeededCheckBox =
        NewCheckBox(ProxyGroupBox, "ProxyAuthNeededCheckBox", QStringLiteral("Proxy requires authentication"));
    ProxyUsernameLabel = new QLabel(QStringLiteral("Proxy username"), ProxyGroupBox);
    ProxyUsernameEdit = Named(new QLineEdit(ProxyGroupBox), "ProxyUsernameEdit");
    ProxyPasswordLabel = new QLabel(QStringLiteral("Proxy password"), ProxyGroupBox);
    ProxyPasswordEdit = Named(new QLineEdit(ProxyGroupBox), "ProxyPasswordEdit");
    // A password is not shown on screen.
    ProxyPasswordEdit->setEchoMode(QLineEdit::Password);
    // The form layout is installed on the group box itself. Rows added with a single widget span
    // both columns.
    auto *proxy = new QFormLayout(ProxyGroupBox);
    proxy->addRow(ProxyVersionComboBox);
    proxy->addRow(ProxyHostLabel, ProxyHostEdit);
    proxy->addRow(ProxyPortLabel, ProxyPortEdit);
    proxy->addRow(ProxyAuthNeededCheckBox);
    proxy->addRow(ProxyUsernameLabel, ProxyUsernameEdit);
    proxy->addRow(ProxyPasswordLabel, ProxyPasswordEdit);
    layout->addWidget(ProxyGroupBox);
    layout->addStretch();
    // These connections only switch controls on and off. Enabling Apply for the same controls is
    // wired separately in ConnectApplyEnabling.
    connect(ProxyVersionComboBox, &QComboBox::currentIndexChanged, this, [this] { ProxyVersionComboBoxChange(); });
    connect(ProxyAuthNeededCheckBox, &QCheckBox::toggled, this, [this] { ProxyAuthNeededCheckBoxClick(); });
    return page;
}

QWidget *TSettingsForm::CreateSoundsPage()
{
    auto *page = Named(new QWidget, "SoundsPage");
    auto *layout = PageLayout(page);
    SoundEventsStringTree = Named(new QTreeWidget(page), "SoundEventsStringTree");
    // Column 0 holds the event name and column 1 the file. SoundEventsStringTreeChange and
    // SoundEditChange read and write these columns.
    SoundEventsStringTree->setColumnCount(2);
    SoundEventsStringTree->setHeaderLabels({QStringLiteral("Event"), QStringLiteral("Sound")});
    SoundEventsStringTree->setRootIsDecorated(false);
    SoundEventsStringTree->setColumnWidth(0, SoundEventColumnWidth);
    SoundEventsStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no edit triggers, the file column can change only through SoundEdit and its buttons.
    SoundEventsStringTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(SoundEventsStringTree, 1);

    SoundEdit = Named(new QLineEdit(page), "SoundEdit");
    PlayButton = NewButton(page, "PlayButton", QStringLiteral("Play"));
    BrowseSoundButton = NewButton(page, "BrowseSoundButton", QStringLiteral("&Browse..."));
    RemoveSoundButton = NewButton(page, "RemoveSoundButton", QStringLiteral("Remove sound"));
    auto *row = new QHBoxLayout;
    row->addWidget(SoundEdit, 1);
    row->addWidget(PlayButton);
    row->addWidget(BrowseSoundButton);
    layout->addLayout(row);
    auto *removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(RemoveSoundButton);
    layout->addLayout(removeRow);
    NotifyOnHighlightCheckBox = NewCheckBox(page, "NotifyOnHighlightCheckBox",
                                            QStringLiteral("Notify on the desktop when mentioned while away from the window"));
    layout->addWidget(NotifyOnHighlightCheckBox);
    // The lambda ignores the new and old items passed by the signal and reads currentItem again.
    connect(SoundEventsStringTree, &QTreeWidget::currentItemChanged, this,
            [this] { SoundEventsStringTreeChange(); });
    // textChanged fires both on typing and on setText. This is why SoundEventsStringTreeChange
    // sets FFillingSoundEdit around its own setText.
    connect(SoundEdit, &QLineEdit::textChanged, this, [this] { SoundEditChange(); });
    connect(PlayButton, &QPushButton::clicked, this, &TSettingsForm::PlayButtonClick);
    connect(BrowseSoundButton, &QPushButton::clicked, this, &TSettingsForm::BrowseSoundButtonClick);
    connect(RemoveSoundButton, &QPushButton::clicked, this, &TSettingsForm::RemoveSoundButtonClick);
    return page;
}

QWidget *TSettingsForm::CreateLogsPage()
{
    auto *page = Named(new QWidget, "LogsPage");
    auto *layout = PageLayout(page);
    auto *logs = new QGroupBox(QStringLiteral("Logs"), page);
    LogServerCheckBox = NewCheckBox(logs, "LogServerCheckBox", QStringLiteral("Log server messages"));
    LogChannelsCheckBox = NewCheckBox(logs, "LogChannelsCheckBox", QStringLiteral("Log channels"));
    LogPrivateCheckBox = NewCheckBox(logs, "LogPrivateCheckBox", QStringLiteral("Log private conversations"));
    LogDCCChatCheckBox = NewCheckBox(logs, "LogDCCChatCheckBox", QStringLiteral("Log DCC chat"));
    LogDirectoryEdit = Named(new QLineEdit(logs), "LogDirectoryEdit");
    LogDirectoryButton = Named(new QToolButton(logs), "LogDirectoryButton");
    LogDirectoryButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    auto *logsLayout = new QFormLayout(logs);
    logsLayout->addRow(LogServerCheckBox);
    logsLayout->addRow(LogChannelsCheckBox);
    logsLayout->addRow(LogPrivateCheckBox);
    logsLayout->addRow(LogDCCChatCheckBox);
    logsLayout->addRow(QStringLiteral("Log directory"), FolderRow(LogDirectoryEdit, LogDirectoryButton));
    layout->addWidget(logs);
    layout->addStretch();
    connect(LogDirectoryButton, &QToolButton::clicked, this, &TSettingsForm::LogDirectoryButtonClick);
    return page;
}

QWidget *TSettingsForm::CreateServersPage()
{
    auto *page = Named(new QWidget, "ServersPage");
    auto *layout = PageLayout(page);
    ServerStringTree = Named(new QTreeWidget(page), "ServerStringTree");
    ServerStringTree->setColumnCount(1);
    ServerStringTree->setHeaderHidden(true);
    ServerStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ServerStringTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Turning off expand-on-double-click leaves the double-click to ServerStringTreeDblClick, so
    // it does not also fold a network open or closed.
    ServerStringTree->setExpandsOnDoubleClick(false);
    ServerStringTree->setUniformRowHeights(true);
    AddNetworkButton = NewButton(page, "AddNetworkButton", QStringLiteral("Add network"));
    AddServerButton = NewButton(page, "AddServerButton", QStringLiteral("Add server"));
    DeleteNetworkButton = NewButton(page, "DeleteNetworkButton", QStringLiteral("Delete network"));
    DeleteServerButton = NewButton(page, "DeleteServerButton", QStringLiteral("Delete server"));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(AddNetworkButton);
    buttons->addWidget(AddServerButton);
    buttons->addWidget(DeleteNetworkButton);
    buttons->addWidget(DeleteServerButton);
    buttons->addStretch();
    auto *tree = new QHBoxLayout;
    tree->addWidget(ServerStringTree, 1);
    tree->addLayout(buttons);
    layout->addLayout(tree, 1);

    auto *infoImage = new QLabel(page);
    infoImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    ServerInfoLabel = Named(new QLabel(QStringLiteral("Doubleclick a server to edit"), page), "ServerInfoLabel");
    auto *info = new QHBoxLayout;
    info->addWidget(infoImage);
    info->addWidget(ServerInfoLabel, 1);
    layout->addLayout(info);

    connect(AddNetworkButton, &QPushButton::clicked, this, &TSettingsForm::AddNetworkButtonClick);
    connect(AddServerButton, &QPushButton::clicked, this, &TSettingsForm::AddServerButtonClick);
    connect(DeleteNetworkButton, &QPushButton::clicked, this, &TSettingsForm::DeleteNetworkButtonClick);
    connect(DeleteServerButton, &QPushButton::clicked, this, &TSettingsForm::DeleteServerButtonClick);
    connect(ServerStringTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { ServerStringTreeDblClick(item); });
    return page;
}

// Connected after loading: the controls whose change enables Apply. Minimize
// to tray, alert on private, the default quit reason, server logging and the
// server tree change nothing until OK.
void TSettingsForm::ConnectApplyEnabling()
{
    // Each call adds another set of connections, so a second call would make every change run
    // EnableApply twice. A change to ProxyAuthNeededCheckBox runs both this slot and
    // ProxyAuthNeededCheckBoxClick.
    for (QCheckBox *box : {PerformUpdateCheckCheckBox, ConnectLastCheckBox, ConfirmNavigateCheckBox,
                           UseSmilieImagesCheckBox, StripColorsCheckBox, StripStylesCheckBox, ShowTimestampCheckBox,
                           ShowCaptionsCheckbox, UseSmallImagesCheckBox, ProxyAuthNeededCheckBox,
                           LogChannelsCheckBox, LogPrivateCheckBox, LogDCCChatCheckBox, NotifyOnHighlightCheckBox})
        connect(box, &QCheckBox::toggled, this, &TSettingsForm::EnableApply);
    // A change to the proxy combo box enables Apply as well as running ProxyVersionComboBoxChange.
    for (QComboBox *box : {OnPrivateMessageComboBox, ProxyVersionComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, &TSettingsForm::EnableApply);
    // These edits enable Apply on any text change, including setText calls made from code such as
    // ChooseFolder and BrowseSoundButtonClick.
    for (QLineEdit *edit : {TimestampFormatEdit, HighlightWordsEdit, DownloadDirEdit, ProxyHostEdit, ProxyPortEdit, ProxyUsernameEdit,
                            ProxyPasswordEdit, LogDirectoryEdit})
        connect(edit, &QLineEdit::textChanged, this, &TSettingsForm::EnableApply);
    // Each keystroke in the commands memo emits textChanged, so any edit there enables Apply.
    connect(CommandsMemo, &QPlainTextEdit::textChanged, this, &TSettingsForm::EnableApply);
}

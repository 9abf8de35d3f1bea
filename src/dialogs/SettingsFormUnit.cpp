/*
 * Builds the settings dialog and moves values between it and the settings store. The constructor
 * checks both pointers, builds the frame, loads every control from the config, connects the Apply
 * enabling and selects the first page. LoadSettings copies config keys into the controls and into
 * working copies of the fonts, colours and sounds. ApplySettings writes all of these back, saves,
 * and disables Apply, and reject uses Apply's enabled state to decide whether to ask before
 * closing. Every box goes through Message, InputQuery or ExecEditServer, which defer to a hook
 * when one is assigned.
 */
#include "SettingsFormUnit.h"

#include "ConfigUnit.h"
#include "EditServerFormUnit.h"
#include "ServerListUnit.h"
#include "UtilsUnit.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

// One row per page; Image is the index passed to ImageProvider.
struct TPageInfo
{
    const char *Button;
    const char *Caption;
    int Image;
};

// Rows follow the TPage order. The array is sized by PageCount, so one row more than the enum
// fails to compile.
constexpr TPageInfo Pages[TSettingsForm::PageCount] = {
    {"General", "General settings", 44},
    {"Display/view", "Display/view settings", 0},
    {"On startup/connect", "On startup/connect", 56},
    {"Network/DCC", "Network/DCC settings", 32},
    {"Events and sounds", "Events and sounds", 57},
    {"Security and Logs", "Security and Log settings", 26},
    {"Servers", "Servers", 46},
};

// Some numbers have no picture in the window's image list; the style gives one.
QIcon FallbackPageIcon(const QStyle *style, int index)
{
    // Indexed by page, in the same order as Pages; callers pass an index from 0 to PageCount - 1.
    static constexpr QStyle::StandardPixmap pictures[TSettingsForm::PageCount] = {
        QStyle::SP_ComputerIcon,       QStyle::SP_DesktopIcon,      QStyle::SP_MediaPlay,
        QStyle::SP_DriveNetIcon,       QStyle::SP_MediaVolume,      QStyle::SP_FileDialogDetailedView,
        QStyle::SP_DirHomeIcon,
    };
    return style->standardIcon(pictures[index]);
}

} // namespace

QString TSettingsForm::PageButtonCaption(int index)
{
    // Out of range gives an empty string: index 7 or -1 returns "".
    return index >= 0 && index < PageCount ? QString::fromLatin1(Pages[index].Button) : QString();
}

QString TSettingsForm::PageCaption(int index)
{
    return index >= 0 && index < PageCount ? QString::fromLatin1(Pages[index].Caption) : QString();
}

int TSettingsForm::PageImageIndex(int index)
{
    // Out of range gives -1.
    return index >= 0 && index < PageCount ? Pages[index].Image : -1;
}

QString TSettingsForm::FontLabelText(const QString &name, int size)
{
    // For example ("Arial", 10) gives "Current font: Arial, 10px".
    return QStringLiteral("Current font: %1, %2px").arg(name).arg(size);
}

TSettingsForm::TSettingsForm(TMainConfig *config, TServerList *servers, QWidget *parent)
    : QDialog(parent), FConfig(config), FServerList(servers)
{
    // Both checks run before any widget is created.
    if (!config)
        throw EAssertionFailed("TSettingsForm: Config must be assigned");
    if (!servers)
        throw EAssertionFailed("TSettingsForm: ServerList must be assigned");
    // CreateFrame builds the controls that LoadSettings fills. LoadSettings runs before
    // ConnectApplyEnabling and ends by disabling Apply, so a newly opened dialog starts with Apply
    // off.
    CreateFrame();
    LoadSettings();
    ConnectApplyEnabling();
    SelectPage(GeneralPage);
}

TSettingsForm::~TSettingsForm() = default;

QAbstractButton *TSettingsForm::PageButton(int index) const
{
    // A button's ID in the group is its page index; a missing ID yields nullptr.
    return PageButtons->button(index);
}

QWidget *TSettingsForm::Page(int index) const
{
    return PageControl->widget(index);
}

int TSettingsForm::ActivePage() const
{
    return PageControl->currentIndex();
}

QString TSettingsForm::TitleText() const
{
    return TitleLabel->text();
}

void TSettingsForm::SelectPage(int index)
{
    // Indexes outside 0..PageCount - 1 are ignored.
    if (index < 0 || index >= PageCount)
        return;
    PageControl->setCurrentIndex(index);
    TitleLabel->setText(PageCaption(index));
    PageButton(index)->setChecked(true);
    // The first control of the page, in tab order, that can take the focus.
    QWidget *page = Page(index);
    // Follows the focus chain from the page until it loops back to the page or ends, skipping
    // widgets outside the page.
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w))
            continue;
        // Needs tab focus, enabled and not hidden; if no widget qualifies, the focus stays where
        // it was.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Pictures once, from the window's image list where it has them.
    for (int i = 0; i < PageCount; ++i) {
        // Buttons that already have an icon are skipped, so showing the dialog again keeps the
        // first pictures.
        if (!PageButton(i)->icon().isNull())
            continue;
        QIcon icon = ImageProvider ? ImageProvider(PageImageIndex(i)) : QIcon();
        // With no provider, or a null icon from it, the style's standard icon for the page is
        // used.
        PageButton(i)->setIcon(icon.isNull() ? FallbackPageIcon(style(), i) : icon);
    }
    // At -1 the page chosen in the constructor, General, stays current.
    if (FPageIndex != -1)
        SelectPage(FPageIndex);
}

// ---------------------------------------------------------------------------
// Loading and applying

void TSettingsForm::LoadSettings()
{
    TMainConfig *c = FConfig;
    PerformUpdateCheckCheckBox->setChecked(c->CheckUpdateOnStartup());
    ConnectLastCheckBox->setChecked(c->ConnectOnStartup());
    ConfirmNavigateCheckBox->setChecked(c->ConfirmURLNavigate());
    UseSmilieImagesCheckBox->setChecked(c->UseImageSmilies());
    MinimizeToTrayCheckBox->setChecked(c->MinimizeToTray());
    AlertOnPrivateCheckBox->setChecked(c->AlertOnPrivate());
    // The combo index is the enum's integer value; ApplySettings casts it back.
    OnPrivateMessageComboBox->setCurrentIndex(int(c->OnPrivateMessageAction()));
    DefaultQuitReasonEdit->setText(c->DefaultQuitReason());

    StripColorsCheckBox->setChecked(c->StripColors());
    StripStylesCheckBox->setChecked(c->StripStyles());
    ShowTimestampCheckBox->setChecked(c->Timestamp());
    TimestampFormatEdit->setText(c->TimestampFormat());
    // Fonts are edited in working copies and reach the config only through ApplySettings.
    FChatFont = {c->ChatFont(), c->ChatFontSize()};
    FUserListFont = {c->UserListFont(), c->UserListFontSize()};
    ChatFontLabel->setText(FontLabelText(FChatFont.Name, FChatFont.Size));
    UserListFontLabel->setText(FontLabelText(FUserListFont.Name, FUserListFont.Size));
    ShowCaptionsCheckbox->setChecked(c->ShowCaptions());
    UseSmallImagesCheckBox->setChecked(c->UseSmallImages());
    // Order matters: message, notice, user notice, action, kick, warning, highlight; ApplySettings
    // reads FColors by the same indexes.
    FColors = {c->MessageColor(), c->NoticeColor(), c->UserNoticeColor(), c->ActionColor(),
               c->KickColor(),    c->WarningColor(), c->HighlightColor()};
    HighlightWordsEdit->setText(c->HighlightWords()->Items().join(QStringLiteral(", ")));
    IgnoreListBox->clear();
    IgnoreListBox->addItems(c->IgnoreList()->Items());
    // Each colour action is redrawn from the FColors just loaded.
    for (QAction *item : FColorItems)
        UpdateColorItem(item);

    ChannelListBox->clear();
    ChannelListBox->addItems(c->JoinOnConnect()->Items());
    CommandsMemo->setPlainText(c->CommandsOnConnect()->Items().join(QLatin1Char('\n')));

    DownloadDirEdit->setText(c->DownloadDirectory());
    ProxyVersionComboBox->setCurrentIndex(int(c->ProxyVersion()));
    ProxyHostEdit->setText(c->ProxyHost());
    ProxyPortEdit->setText(QString::number(c->ProxyPort()));
    ProxyAuthNeededCheckBox->setChecked(c->ProxyAuthentication() != TProxyAuthentication::saNoAuthentication);
    ProxyUsernameEdit->setText(c->ProxyUsername());
    ProxyPasswordEdit->setText(c->ProxyPassword());
    // Runs once after loading, so whatever it derives from the proxy version matches the loaded
    // value.
    ProxyVersionComboBoxChange();

    NotifyOnHighlightCheckBox->setChecked(c->NotifyOnHighlight());
    FSounds.clear();
    SoundEventsStringTree->clear();
    for (const QString &event : SoundEvents) {
        const QString file = c->GetSound(event);
        // One "event=file" line per event in SoundEvents order; an event with no sound gives
        // "event=".
        FSounds << event + QLatin1Char('=') + file;
        new QTreeWidgetItem(SoundEventsStringTree, {event, file});
    }

    LogServerCheckBox->setChecked(c->LogServer());
    LogChannelsCheckBox->setChecked(c->LogChannels());
    LogPrivateCheckBox->setChecked(c->LogPrivate());
    LogDCCChatCheckBox->setChecked(c->LogDCCChat());
    LogDirectoryEdit->setText(c->LogDirectory());

    FillServerTree();
    ApplyButton->setEnabled(false);
}

void TSettingsForm::ApplySettings()
{
    TMainConfig *c = FConfig;
    c->SetCheckUpdateOnStartup(PerformUpdateCheckCheckBox->isChecked());
    c->SetConnectOnStartup(ConnectLastCheckBox->isChecked());
    c->SetConfirmURLNavigate(ConfirmNavigateCheckBox->isChecked());
    c->SetUseImageSmilies(UseSmilieImagesCheckBox->isChecked());
    c->SetMinimizeToTray(MinimizeToTrayCheckBox->isChecked());
    c->SetAlertOnPrivate(AlertOnPrivateCheckBox->isChecked());
    // Index -1 (nothing chosen) leaves the stored value unchanged.
    if (const int index = OnPrivateMessageComboBox->currentIndex(); index >= 0)
        c->SetOnPrivateMessageAction(TPrivateMessageAction(index));
    c->SetDefaultQuitReason(DefaultQuitReasonEdit->text());

    c->SetStripColors(StripColorsCheckBox->isChecked());
    c->SetStripStyles(StripStylesCheckBox->isChecked());
    c->SetTimestamp(ShowTimestampCheckBox->isChecked());
    c->SetTimestampFormat(TimestampFormatEdit->text());
    c->SetChatFont(FChatFont.Name); // keeps the old name when the font is not installed
    c->SetChatFontSize(FChatFont.Size);
    c->SetUserListFont(FUserListFont.Name);
    c->SetUserListFontSize(FUserListFont.Size);
    c->SetShowCaptions(ShowCaptionsCheckbox->isChecked());
    c->SetUseSmallImages(UseSmallImagesCheckBox->isChecked());
    c->SetMessageColor(FColors[0]);
    c->SetNoticeColor(FColors[1]);
    c->SetUserNoticeColor(FColors[2]);
    c->SetActionColor(FColors[3]);
    c->SetKickColor(FColors[4]);
    c->SetWarningColor(FColors[5]);
    c->SetHighlightColor(FColors[6]);
    QStringList words;
    // For example "foo, ,bar" splits into "foo", " ", "bar"; the blank is dropped after trimming,
    // giving ["foo", "bar"].
    for (const QString &word : HighlightWordsEdit->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!word.trimmed().isEmpty())
            words << word.trimmed();
    c->SetHighlightWords(words);
    QStringList masks;
    for (int i = 0; i < IgnoreListBox->count(); ++i)
        masks << IgnoreListBox->item(i)->text();
    c->SetIgnoreList(masks);
    c->SetNotifyOnHighlight(NotifyOnHighlightCheckBox->isChecked());

    QStringList channels;
    for (int i = 0; i < ChannelListBox->count(); ++i)
        channels << ChannelListBox->item(i)->text();
    c->SetJoinOnConnect(channels);
    // For example "a\nb\n" splits into "a", "b", ""; only that one trailing empty entry is
    // removed, and blank lines in between are kept.
    QStringList commands = CommandsMemo->toPlainText().split(QLatin1Char('\n'));
    // A memo that ends with a line break has no further line.
    if (!commands.isEmpty() && commands.last().isEmpty())
        commands.removeLast();
    c->SetCommandsOnConnect(commands);

    c->SetDownloadDirectory(DownloadDirEdit->text());
    if (const int index = ProxyVersionComboBox->currentIndex(); index >= 0)
        c->SetProxyVersion(TProxyVersion(index));
    c->SetProxyHost(ProxyHostEdit->text());
    bool isNumber = false;
    const int port = ProxyPortEdit->text().toInt(&isNumber);
    // Empty or non-numeric text, such as "abc", stores 1080.
    c->SetProxyPort(isNumber ? port : 1080);
    c->SetProxyAuthentication(ProxyAuthNeededCheckBox->isChecked() ? TProxyAuthentication::saUsernamePassword
                                                                   : TProxyAuthentication::saNoAuthentication);
    c->SetProxyUsername(ProxyUsernameEdit->text());
    c->SetProxyPassword(ProxyPasswordEdit->text());

    c->SetLogServer(LogServerCheckBox->isChecked());
    c->SetLogChannels(LogChannelsCheckBox->isChecked());
    c->SetLogPrivate(LogPrivateCheckBox->isChecked());
    c->SetLogDCCChat(LogDCCChatCheckBox->isChecked());
    c->SetLogDirectory(LogDirectoryEdit->text());

    for (const QString &line : std::as_const(FSounds)) {
        // Splits at the first "=", so a file name containing "=" stays whole.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        c->SetSound(line.left(equals), line.mid(equals + 1));
    }
    // Apply is disabled before saving, and OnApplied runs only after Save.
    ApplyButton->setEnabled(false);
    c->Save();
    if (OnApplied)
        OnApplied();
}

void TSettingsForm::EnableApply()
{
    ApplyButton->setEnabled(true);
}

void TSettingsForm::reject()
{
    // Asks only while Apply is enabled; any answer but Yes, including the default No, keeps the
    // dialog open.
    if (ApplyButton->isEnabled()
        && Message(QMessageBox::Question, QString(),
                   QStringLiteral("Are you sure you want to discard your changes and close settings?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    QDialog::reject();
}

// ---------------------------------------------------------------------------
// Boxes

QMessageBox::StandardButton TSettingsForm::Message(QMessageBox::Icon icon, const QString &caption,
                                                   const QString &text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    // An assigned hook replaces the box entirely, and its answer is returned as given.
    if (MessageHook)
        return MessageHook(icon, caption, text, buttons, defaultButton);
    QMessageBox box(icon, caption, text, buttons, this);
    // With NoButton, Qt's own default button is left in place.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

bool TSettingsForm::InputQuery(const QString &caption, const QString &prompt, QString &text)
{
    if (InputQueryHook)
        return InputQueryHook(caption, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
    // On Cancel, text keeps its pre-filled value.
    if (ok)
        text = answer;
    return ok;
}

int TSettingsForm::ExecEditServer(TEditServerForm *dialog)
{
    return EditServerExecHook ? EditServerExecHook(dialog) : dialog->exec();
}

bool TSettingsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The proxy port takes digits, backspace and "." only.
    if (watched == ProxyPortEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Keys without text (arrows, Delete), Backspace and Ctrl combinations always pass.
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace && !(key->modifiers() & Qt::ControlModifier)) {
            const QChar ch = text.front();
            // For example 'a' is refused while '5' and '.' pass; non-printable characters pass.
            if (ch.isPrint() && !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) && ch != QLatin1Char('.')) {
                if (BeepHook)
                    BeepHook();
                else
                    QApplication::beep();
                // Returning true consumes the key, so the edit never sees it.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

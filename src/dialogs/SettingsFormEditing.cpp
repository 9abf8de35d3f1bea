// The settings dialog: channels, fonts, colours, sounds, folders, the proxy
// controls and the reset of remembered answers.
#include "SettingsFormUnit.h"

#include "ColorUtilsUnit.h"
#include "RegistryUnit.h"
#include "SoundUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

// ---------------------------------------------------------------------------
// Channels

void TSettingsForm::AddChannelButtonClick()
{
    // The name is trimmed only for the emptiness test, so the stored text keeps any spaces the
    // user typed. A cancelled query or a blank name such as "   " adds nothing and leaves Apply
    // unchanged.
    QString channel;
    if (!InputQuery(QStringLiteral("New channel"), QStringLiteral("Enter the name of the new channel"), channel)
        || channel.trimmed().isEmpty())
        return;
    // The item is appended at the end of the list with no check against existing names, so the
    // same channel can be added twice.
    auto *item = new QListWidgetItem(channel, ChannelListBox);
    // The list allows extended selection, so earlier selections are cleared first. Afterwards only
    // the new item is selected, and a following Edit or Delete acts on it.
    ChannelListBox->clearSelection();
    ChannelListBox->setCurrentItem(item);
    item->setSelected(true);
    EnableApply();
}

void TSettingsForm::EditChannelButtonClick()
{
    // The first selected item in list order is edited, not the current item. With rows 2 and 5
    // selected, only row 2 is renamed.
    QListWidgetItem *item = nullptr;
    for (int i = 0; i < ChannelListBox->count() && !item; ++i)
        if (ChannelListBox->item(i)->isSelected())
            item = ChannelListBox->item(i);
    if (!item) {
        Message(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("You need to select a channel to change."),
                QMessageBox::Ok);
        return;
    }
    // The query opens with the old name. A cancel or a blank answer keeps the old name.
    QString channel = item->text();
    if (!InputQuery(QStringLiteral("Edit channel"), QStringLiteral("Enter the new name of the channel"), channel)
        || channel.trimmed().isEmpty())
        return;
    item->setText(channel);
    EnableApply();
}

void TSettingsForm::DeleteChannelButtonClick()
{
    // Only a No result stops here. Any other result goes on to the deletion.
    if (Message(QMessageBox::Question, QStringLiteral("Confirm"),
                QStringLiteral("Are you sure you want to delete the selected channels?"),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::No)
        return;
    // selectedItems() returns a list built before the loop, so deleting items does not disturb the
    // iteration. With nothing selected nothing is deleted, but Apply is still enabled.
    for (QListWidgetItem *item : ChannelListBox->selectedItems())
        delete item;
    EnableApply();
}

// ---------------------------------------------------------------------------
// Fonts

bool TSettingsForm::ChooseFont(TWorkingFont &working, QLabel *label)
{
    // A Size of zero or less leaves the family's default point size.
    QFont font(working.Name);
    if (working.Size > 0)
        font.setPointSize(working.Size);
    bool ok = false;
    // When FontDialogHook is set it replaces the dialog. It edits font in place, and its bool
    // result decides whether the choice is kept.
    if (FontDialogHook) {
        ok = FontDialogHook(font);
    } else {
        // The font dialog lists the fonts installed on this machine only.
        font = QFontDialog::getFont(&ok, font, this, QString(), QFontDialog::DontUseNativeDialog);
    }
    // On cancel, working, the label and the Apply button stay as they were.
    if (!ok)
        return false;
    working.Name = font.family();
    // pointSize() is -1 for a font sized in pixels, so in that case the previous size is kept.
    working.Size = font.pointSize() > 0 ? font.pointSize() : working.Size;
    label->setText(FontLabelText(working.Name, working.Size));
    EnableApply();
    return true;
}

void TSettingsForm::SetChatFontButtonClick()
{
    // The result is ignored here because ChooseFont already updates the label and Apply.
    ChooseFont(FChatFont, ChatFontLabel);
}

void TSettingsForm::SetUserListFontButtonClick()
{
    ChooseFont(FUserListFont, UserListFontLabel);
}

// ---------------------------------------------------------------------------
// Colours

int TSettingsForm::ItemIndex(const QAction *item) const
{
    // The position of an action in FColorItems is also its index into FColors, so the two arrays
    // must stay in step. An action that is not found gives -1.
    for (size_t i = 0; i < FColorItems.size(); ++i)
        if (FColorItems[i] == item)
            return int(i);
    return -1;
}

TColor TSettingsForm::ItemColor(const QAction *item) const
{
    const int index = ItemIndex(item);
    // An action that is not a colour item yields clNone.
    return index >= 0 ? FColors[size_t(index)] : clNone;
}

void TSettingsForm::UpdateColorItem(QAction *item)
{
    const int index = ItemIndex(item);
    if (index < 0)
        return;
    // The 16x16 swatch matches the icon size set on ColorToolbar.
    QPixmap swatch(16, 16);
    swatch.fill(ColorValueToQColor(FColors[size_t(index)], palette()));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::Shadow));
    // The rect is shrunk by one so that the 1-pixel outline lands on pixels 0..15. Drawing the
    // full 16x16 rect would put the right and bottom edges outside the pixmap.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    // The painter is ended before the pixmap is wrapped in an icon.
    painter.end();
    item->setIcon(QIcon(swatch));
}

void TSettingsForm::ColorItemClick(QAction *item)
{
    const int index = ItemIndex(item);
    if (index < 0)
        return;
    QColor color = ColorValueToQColor(FColors[size_t(index)], palette());
    bool ok = false;
    // When ColorDialogHook is set it replaces the dialog. It edits color in place and returns
    // whether to keep it.
    if (ColorDialogHook) {
        ok = ColorDialogHook(color);
    } else {
        const QColor chosen = QColorDialog::getColor(color, this, QString(), QColorDialog::DontUseNativeDialog);
        ok = chosen.isValid();
        if (ok)
            color = chosen;
    }
    // Both a cancel and an invalid colour from the hook leave the stored colour and Apply
    // untouched.
    if (!ok || !color.isValid())
        return;
    EnableApply();
    // The value is stored first, then the swatch is redrawn from FColors.
    FColors[size_t(index)] = QColorToColorValue(color);
    UpdateColorItem(item);
}

// ---------------------------------------------------------------------------
// Sounds

void TSettingsForm::SoundEventsStringTreeChange()
{
    // With no current item, indexOfTopLevelItem(nullptr) gives -1 and nothing is shown.
    const int row = SoundEventsStringTree->indexOfTopLevelItem(SoundEventsStringTree->currentItem());
    if (row < 0)
        return;
    // Showing a row's file is no change of it.
    FFillingSoundEdit = true;
    // setText emits textChanged, which runs SoundEditChange. The flag makes that call return at
    // once, so selecting a row neither rewrites FSounds nor enables Apply.
    SoundEdit->setText(SoundEventsStringTree->topLevelItem(row)->text(1));
    FFillingSoundEdit = false;
}

void TSettingsForm::SoundEditChange()
{
    if (FFillingSoundEdit)
        return;
    const int row = SoundEventsStringTree->indexOfTopLevelItem(SoundEventsStringTree->currentItem());
    // Tree rows and FSounds entries are matched by position. A row past the end of FSounds is
    // ignored.
    if (row < 0 || row >= FSounds.size())
        return;
    const QString file = SoundEdit->text();
    QTreeWidgetItem *item = SoundEventsStringTree->topLevelItem(row);
    item->setText(1, file);
    // Each entry is stored as "event=file". For example, event "Join" and file "a.wav" give
    // "Join=a.wav", and a cleared edit gives "Join=".
    FSounds[row] = item->text(0) + QLatin1Char('=') + file;
    EnableApply();
}

void TSettingsForm::RemoveSoundButtonClick()
{
    // Clearing fires textChanged, so SoundEditChange stores an empty file for the current event
    // and enables Apply.
    SoundEdit->clear();
}

void TSettingsForm::BrowseSoundButtonClick()
{
    const QString current = SoundEdit->text();
    // An empty edit starts in the Sounds folder beside the executable. Otherwise the dialog starts
    // in the folder of the current file.
    QString folder = current.isEmpty()
                         ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Sounds"))
                         : QFileInfo(current).absolutePath();
    const QString filter = QStringLiteral("Wav-files (*.wav);;All files (*)");
    // The hook receives file preset to the start folder and replaces it with the chosen path.
    QString file = folder;
    bool ok = false;
    if (OpenFileHook) {
        ok = OpenFileHook(filter, file);
    } else {
        file = QFileDialog::getOpenFileName(this, QString(), folder, filter);
        ok = !file.isEmpty();
    }
    if (ok && !file.isEmpty())
        SoundEdit->setText(QDir::toNativeSeparators(file));
}

void TSettingsForm::PlayButtonClick()
{
    const QString file = SoundEdit->text();
    // A folder or a missing path fails isFile(), and so does an empty edit.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        Message(QMessageBox::Critical, QStringLiteral("Error"),
                QStringLiteral("The selected sound file does not exist:\n\n") + file, QMessageBox::Ok);
        return;
    }
    // When PlaySoundHook is set it takes the play instead of PlaySoundFile.
    if (PlaySoundHook) {
        PlaySoundHook(file);
        return;
    }
    // One player for the test plays; without an audio device or when it
    // fails, quietly nothing.
    PlaySoundFile(QStringLiteral("SettingsTest"), file);
}

// ---------------------------------------------------------------------------
// Folders

bool TSettingsForm::ChooseFolder(const QString &title, QLineEdit *edit, const QString &emptyStart)
{
    // An empty edit starts from emptyStart. The download folder passes the temp path, and the log
    // folder passes an empty string.
    QString folder = edit->text().isEmpty() ? emptyStart : edit->text();
    bool ok = false;
    if (FolderHook) {
        ok = FolderHook(title, folder);
    } else {
        folder = QFileDialog::getExistingDirectory(this, title, folder, QFileDialog::ShowDirsOnly);
        ok = !folder.isEmpty();
    }
    // A cancel returns false and leaves the edit unchanged. Setting the text fires textChanged,
    // which ConnectApplyEnabling ties to EnableApply for both folder edits.
    if (!ok || folder.isEmpty())
        return false;
    edit->setText(QDir::toNativeSeparators(folder));
    return true;
}

void TSettingsForm::DownloadDirButtonClick()
{
    ChooseFolder(QStringLiteral("Select download folder"), DownloadDirEdit, QDir::tempPath());
}

void TSettingsForm::LogDirectoryButtonClick()
{
    ChooseFolder(QStringLiteral("Select log folder"), LogDirectoryEdit, QString());
}

// ---------------------------------------------------------------------------
// Proxy

void TSettingsForm::ProxyVersionComboBoxChange()
{
    // Index 0 is "No proxy" and indexes 1 to 3 are the SOCKS kinds, so any index above 0 enables
    // the host, port and auth controls.
    const bool proxy = ProxyVersionComboBox->currentIndex() > 0;
    for (QWidget *w : {static_cast<QWidget *>(ProxyHostLabel), static_cast<QWidget *>(ProxyHostEdit),
                       static_cast<QWidget *>(ProxyPortLabel), static_cast<QWidget *>(ProxyPortEdit),
                       static_cast<QWidget *>(ProxyAuthNeededCheckBox)})
        w->setEnabled(proxy);
    // The credentials depend on the auth box being enabled as well as checked. Turning the proxy
    // off therefore also disables them, even while the box stays checked.
    ProxyAuthNeededCheckBoxClick();
}

void TSettingsForm::ProxyAuthNeededCheckBoxClick()
{
    // isEnabled() also reflects the setEnabled(false) just made by ProxyVersionComboBoxChange.
    const bool auth = ProxyAuthNeededCheckBox->isChecked() && ProxyAuthNeededCheckBox->isEnabled();
    for (QWidget *w : {static_cast<QWidget *>(ProxyUsernameLabel), static_cast<QWidget *>(ProxyUsernameEdit),
                       static_cast<QWidget *>(ProxyPasswordLabel), static_cast<QWidget *>(ProxyPasswordEdit)})
        w->setEnabled(auth);
}

// ---------------------------------------------------------------------------
// Remembered answers

void TSettingsForm::Button1Click()
{
    // Only an Ok result goes on to the reset.
    if (Message(QMessageBox::Question, QStringLiteral("Confirm"),
                QStringLiteral("This means all messages that you have choosen not to see will once again be visible."),
                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        != QMessageBox::Ok)
        return;
    ResetRememberedAnswers();
}

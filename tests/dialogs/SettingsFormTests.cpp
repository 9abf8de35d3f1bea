/*
 * Tests the options dialog over a test folder, through a fixture whose message, beep and sound
 * hooks replace real boxes and audio. NewForm answers each message box from the Answers queue, Yes
 * once the queue is empty, and records every box in Asked, so a test sets Answers before the click
 * that raises a box and reads Asked afterwards. Further hooks on the form, set per test, replace
 * the font, colour, folder, file, input and server-edit dialogs. Saving is checked by reading a
 * new TMainConfig or TServerList over the same folder, or the raw Config.xml text.
 */
#include "DialogsTestSupport.h"

#include "EditServerFormUnit.h"
#include "RegistryUnit.h"
#include "SettingsFormUnit.h"
#include "UtilsUnit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {

// A message box asked through the dialog's hook.
struct TAsked
{
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    // The button given as default, checked as No for questions that discard or delete.
    QMessageBox::StandardButton Default;
};

// Adds to DialogsFolder a dialog factory with recording hooks, plus the recorded boxes, beeps and
// played files.
class DialogsSettings : public DialogsFolder
{
protected:
    // A dialog whose boxes are answered from Answers (in order; Yes when none
    // is left) and recorded in Asked.
    std::unique_ptr<TSettingsForm> NewForm()
    {
        // The dialog takes both the config and the server list, and server edits go to Servers.
        auto form = std::make_unique<TSettingsForm>(Config.get(), Servers.get());
        form->MessageHook = [this](QMessageBox::Icon icon, const QString &caption, const QString &text,
                                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) {
            Asked.push_back({icon, caption, text, buttons, def});
            // An empty queue answers Yes, so tests that expect only confirmations need not fill
            // Answers.
            if (Answers.empty())
                return QMessageBox::Yes;
            const QMessageBox::StandardButton answer = Answers.front();
            // Answers are taken from the front, one per box, in the order the boxes appear.
            Answers.erase(Answers.begin());
            return answer;
        };
        form->BeepHook = [this] { ++Beeps; };
        // Files are recorded instead of played, so tests see which file Play chose.
        form->PlaySoundHook = [this](const QString &file) { Played << file; };
        return form;
    }

    // Reads Config.xml directly from the folder, giving an empty string when the file cannot be
    // opened.
    QString ConfigText() const
    {
        QFile file(QDir(Folder()).filePath(QStringLiteral("Config.xml")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::vector<TAsked> Asked;
    std::vector<QMessageBox::StandardButton> Answers;
    int Beeps = 0;
    QStringList Played;
};

// Flattens each top-level node to "network: child,child", for example "Alpha: A1,A2", so grouping
// and order compare as one list.
QStringList TreeTexts(const QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *node = tree->topLevelItem(i);
        QStringList children;
        for (int j = 0; j < node->childCount(); ++j)
            children << node->child(j)->text(0);
        texts << node->text(0) + QStringLiteral(": ") + children.join(QLatin1Char(','));
    }
    return texts;
}

// Item texts in list order.
QStringList ListItems(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

TEST_F(DialogsSettings, FrameCaptionsPagesAndFirstState)
{
    auto form = NewForm();
    EXPECT_EQ(form->windowTitle(), "Options");
    EXPECT_GE(form->minimumWidth(), 570);
    EXPECT_GE(form->minimumHeight(), 478);
    EXPECT_EQ(form->OKButton->text(), "&OK");
    EXPECT_EQ(form->CancelButton->text(), "&Cancel");
    EXPECT_EQ(form->ApplyButton->text(), "&Apply");
    EXPECT_FALSE(form->ApplyButton->isEnabled());
    const QStringList buttons = {"General",           "Display/view",      "On startup/connect", "Network/DCC",
                                 "Events and sounds", "Security and Logs", "Servers"};
    const QStringList titles = {"General settings",  "Display/view settings",     "On startup/connect",
                                "Network/DCC settings", "Events and sounds", "Security and Log settings",
                                "Servers"};
    // PageCount must match the stacked pages so that the loop below covers each of them.
    ASSERT_EQ(form->PageControl->count(), TSettingsForm::PageCount);
    form->show();
    EXPECT_EQ(form->ActivePage(), 0);
    EXPECT_EQ(form->TitleText(), "General settings");
    // Clicking each page button shows that page and its title and leaves that button checked.
    for (int i = 0; i < TSettingsForm::PageCount; ++i) {
        EXPECT_EQ(form->PageButton(i)->text(), buttons.at(i));
        QTest::mouseClick(form->PageButton(i), Qt::LeftButton);
        EXPECT_EQ(form->ActivePage(), i);
        EXPECT_EQ(form->TitleText(), titles.at(i));
        EXPECT_TRUE(form->PageButton(i)->isChecked());
    }
    // The first control of the page takes the focus.
    QTest::mouseClick(form->PageButton(TSettingsForm::DisplayPage), Qt::LeftButton);
    EXPECT_EQ(form->focusWidget(), form->StripColorsCheckBox);
    QTest::mouseClick(form->PageButton(TSettingsForm::StartupPage), Qt::LeftButton);
    EXPECT_EQ(form->focusWidget(), form->ChannelListBox);
}

// The page is chosen before show, and show then opens on it.
TEST_F(DialogsSettings, OpenerPageIndexSelectsThatPageWithItsTitle)
{
    auto form = NewForm();
    form->SetPageIndex(TSettingsForm::ServersPage);
    form->show();
    EXPECT_EQ(form->ActivePage(), TSettingsForm::ServersPage);
    EXPECT_EQ(form->TitleText(), "Servers");
    EXPECT_TRUE(form->PageButton(TSettingsForm::ServersPage)->isChecked());
    // The servers page gives its first focus to the server tree.
    EXPECT_EQ(form->focusWidget(), form->ServerStringTree);
}

// One row per kind of control: whether changing it enables Apply.
TEST_F(DialogsSettings, ApplyIsEnabledExactlyByTheControlsThatSaySo)
{
    // One control change, named for SCOPED_TRACE, and whether it must enable Apply.
    struct Row
    {
        const char *name;
        std::function<void(TSettingsForm *)> change;
        bool enables;
    };
    // Most changes enable Apply. Minimize to tray, alert on private, log server messages and the
    // quit reason do not, and neither does a cancelled font, colour or folder dialog, selecting a
    // row alone, or adding a server, which is saved at once.
    const std::vector<Row> rows = {
        {"check box", [](TSettingsForm *f) { f->PerformUpdateCheckCheckBox->click(); }, true},
        {"check box of the logs", [](TSettingsForm *f) { f->LogChannelsCheckBox->click(); }, true},
        {"minimize to tray", [](TSettingsForm *f) { f->MinimizeToTrayCheckBox->click(); }, false},
        {"alert on private", [](TSettingsForm *f) { f->AlertOnPrivateCheckBox->click(); }, false},
        {"log server messages", [](TSettingsForm *f) { f->LogServerCheckBox->click(); }, false},
        {"default quit reason",
         [](TSettingsForm *f) { QTest::keyClicks(f->DefaultQuitReasonEdit, QStringLiteral("bye")); }, false},
        {"list-only combo box", [](TSettingsForm *f) { f->OnPrivateMessageComboBox->setCurrentIndex(2); }, true},
        {"edit", [](TSettingsForm *f) { QTest::keyClicks(f->TimestampFormatEdit, QStringLiteral("x")); }, true},
        {"memo", [](TSettingsForm *f) { QTest::keyClicks(f->CommandsMemo, QStringLiteral("/away")); }, true},
        {"font chosen",
         [](TSettingsForm *f) {
             // Returning true reports the dialog as accepted with the changed size.
             f->FontDialogHook = [](QFont &font) {
                 font.setPointSize(14);
                 return true;
             };
             f->SetChatFontButton->click();
         },
         true},
        {"font dialog cancelled",
         [](TSettingsForm *f) {
             f->FontDialogHook = [](QFont &) { return false; };
             f->SetUserListFontButton->click();
         },
         false},
        {"colour chosen",
         [](TSettingsForm *f) {
             f->ColorDialogHook = [](QColor &color) {
                 color = Qt::blue;
                 return true;
             };
             f->KickColorItem->trigger();
         },
         true},
        {"colour dialog cancelled",
         [](TSettingsForm *f) {
             f->ColorDialogHook = [](QColor &) { return false; };
             f->NoticeColorItem->trigger();
         },
         false},
        {"channel added",
         [](TSettingsForm *f) {
             f->InputQueryHook = [](const QString &, const QString &, QString &text) {
                 text = QStringLiteral("#new");
                 return true;
             };
             f->AddChannelButton->click();
         },
         true},
        {"sound edited",
         [](TSettingsForm *f) {
             // Selecting row 1 first gives the sound edit a row to write into, and typing then
             // changes that row.
             f->SoundEventsStringTree->setCurrentItem(f->SoundEventsStringTree->topLevelItem(1));
             QTest::keyClicks(f->SoundEdit, QStringLiteral("a.wav"));
         },
         true},
        {"sound row selected only",
         [](TSettingsForm *f) {
             f->SoundEventsStringTree->setCurrentItem(f->SoundEventsStringTree->topLevelItem(0));
         },
         false},
        {"folder picked",
         [](TSettingsForm *f) {
             f->FolderHook = [](const QString &, QString &folder) {
                 folder = QStringLiteral("logs-elsewhere");
                 return true;
             };
             f->LogDirectoryButton->click();
         },
         true},
        {"folder picker cancelled",
         [](TSettingsForm *f) {
             f->FolderHook = [](const QString &, QString &) { return false; };
             f->DownloadDirButton->click();
         },
         false},
        {"server added",
         [](TSettingsForm *f) {
             f->EditServerExecHook = [](TEditServerForm *edit) {
                 edit->NameEdit->setText(QStringLiteral("n"));
                 edit->HostEdit->setText(QStringLiteral("127.0.0.1"));
                 return int(QDialog::Accepted);
             };
             f->AddServerButton->click();
         },
         false},
    };
    // A new dialog for each row keeps one row's change from enabling Apply for the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto form = NewForm();
        form->show();
        row.change(form.get());
        EXPECT_EQ(form->ApplyButton->isEnabled(), row.enables);
    }
}

TEST_F(DialogsSettings, ControlsWithoutApplyAreLostOnCancelWithoutQuestionAndStoredByOK)
{
    // These four controls leave Apply disabled, so Cancel discards them without a question while
    // OK still stores them.
    const auto change = [](TSettingsForm *form) {
        form->MinimizeToTrayCheckBox->click();
        form->AlertOnPrivateCheckBox->click();
        form->LogServerCheckBox->click();
        form->DefaultQuitReasonEdit->setText(QStringLiteral("Gone fishing"));
    };
    {
        auto form = NewForm();
        form->show();
        change(form.get());
        QTest::mouseClick(form->CancelButton, Qt::LeftButton);
        EXPECT_TRUE(Asked.empty());
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), QDialog::Rejected);
    }
    // After Cancel the config still holds its defaults, the quit reason included.
    EXPECT_FALSE(Config->MinimizeToTray());
    EXPECT_FALSE(Config->AlertOnPrivate());
    EXPECT_FALSE(Config->LogServer());
    EXPECT_EQ(Config->DefaultQuitReason(), "Orvane IRC");

    {
        auto form = NewForm();
        int applied = 0;
        // OnApplied runs once when OK stores the values.
        form->OnApplied = [&] { ++applied; };
        form->show();
        change(form.get());
        QTest::mouseClick(form->OKButton, Qt::LeftButton);
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(applied, 1);
    }
    // Saved: a fresh store over the same folder reads the values.
    TMainConfig fresh(Folder());
    EXPECT_TRUE(fresh.MinimizeToTray());
    EXPECT_TRUE(fresh.AlertOnPrivate());
    EXPECT_TRUE(fresh.LogServer());
    EXPECT_EQ(fresh.DefaultQuitReason(), "Gone fishing");
}

TEST_F(DialogsSettings, CancelWithApplyEnabledAsksAndNoKeepsTheDialogOpen)
{
    auto form = NewForm();
    form->show();
    form->StripColorsCheckBox->click();
    ASSERT_TRUE(form->ApplyButton->isEnabled());

    // No keeps the dialog open with its change still pending.
    Answers = {QMessageBox::No};
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, "Are you sure you want to discard your changes and close settings?");
    EXPECT_EQ(Asked[0].Caption, "");
    // Yes and No are offered with No as default and no caption.
    EXPECT_EQ(Asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Asked[0].Default, QMessageBox::No);
    EXPECT_TRUE(form->isVisible());

    // Escape asks the same; Yes closes without applying.
    Answers = {QMessageBox::Yes};
    // Escape in an edit goes through the same question as Cancel.
    QTest::keyClick(form->TimestampFormatEdit, Qt::Key_Escape);
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    // Yes discards the change, so StripColors is not stored.
    EXPECT_FALSE(Config->StripColors());

    // After Apply the button is disabled again and Cancel asks nothing.
    auto second = NewForm();
    second->show();
    second->StripStylesCheckBox->click();
    // Apply writes the file at once, disables itself and leaves the dialog open, so Cancel then
    // closes without asking.
    QTest::mouseClick(second->ApplyButton, Qt::LeftButton);
    EXPECT_FALSE(second->ApplyButton->isEnabled());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(TMainConfig(Folder()).StripStyles());
    QTest::mouseClick(second->CancelButton, Qt::LeftButton);
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_FALSE(second->isVisible());
}

TEST_F(DialogsSettings, ProxyControlsFollowTheVersionAndTheAuthenticationBox)
{
    struct Case
    {
        const char *name;
        int version;
        bool auth;
        bool hostPortAndBox;
        bool userAndPassword;
    };
    // Index 0 is no proxy and disables host, port and the authentication box. User and password
    // need a proxy and the box ticked, so Socks5 without the box and Socks4 leave them disabled.
    const Case cases[] = {
        {"no proxy, authentication checked", 0, true, false, false},
        {"Socks5 without authentication", 3, false, true, false},
        {"Socks5 with authentication", 3, true, true, true},
        {"Socks4", 1, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = NewForm();
        form->show();
        // Start from the other state so that each change is seen.
        form->ProxyVersionComboBox->setCurrentIndex(c.version == 0 ? 3 : 0);
        // Setting the box to the other state and back makes its change handler run even when the
        // final state equals the starting one.
        form->ProxyAuthNeededCheckBox->setChecked(!c.auth);
        form->ProxyAuthNeededCheckBox->setChecked(c.auth);
        form->ProxyVersionComboBox->setCurrentIndex(c.version);
        for (QWidget *w : {static_cast<QWidget *>(form->ProxyHostEdit), static_cast<QWidget *>(form->ProxyHostLabel),
                           static_cast<QWidget *>(form->ProxyPortEdit),
                           static_cast<QWidget *>(form->ProxyAuthNeededCheckBox)})
            EXPECT_EQ(w->isEnabled(), c.hostPortAndBox) << w->objectName().toStdString();
        for (QWidget *w :
             {static_cast<QWidget *>(form->ProxyUsernameEdit), static_cast<QWidget *>(form->ProxyUsernameLabel),
              static_cast<QWidget *>(form->ProxyPasswordEdit), static_cast<QWidget *>(form->ProxyPasswordLabel)})
            EXPECT_EQ(w->isEnabled(), c.userAndPassword) << w->objectName().toStdString();
        // The version combo stays enabled in every case.
        EXPECT_TRUE(form->ProxyVersionComboBox->isEnabled());
    }
}

TEST_F(DialogsSettings, ProxyPortTakesDigitsOnlyAndAnUnreadableTextIsStoredAs1080)
{
    Config->SetProxyPort(1081);
    Config->SetProxyVersion(TProxyVersion::svSocks5);
    auto form = NewForm();
    form->show();
    EXPECT_EQ(form->ProxyPortEdit->text(), "1081");
    form->ProxyPortEdit->clear();
    // In "9a0 5-0." the letter, the blank and the minus are refused with one beep each, three in
    // all, while the digits and the dot are let in, leaving "9050.".
    QTest::keyClicks(form->ProxyPortEdit, QStringLiteral("9a0 5-0."));
    EXPECT_EQ(form->ProxyPortEdit->text(), "9050.");
    EXPECT_EQ(Beeps, 3);
    // Backspace removes the dot, leaving a number that Apply stores as 9050.
    QTest::keyClick(form->ProxyPortEdit, Qt::Key_Backspace);
    EXPECT_EQ(form->ProxyPortEdit->text(), "9050");
    QTest::mouseClick(form->ApplyButton, Qt::LeftButton);
    EXPECT_EQ(Config->ProxyPort(), 9050);

    // Text that is not a plain whole number, such as a dotted number, empty text or letters, is
    // stored as 1080.
    for (const QString &text : {QStringLiteral("10.80"), QString(), QStringLiteral("x")}) {
        form->ProxyPortEdit->setText(text);
        QTest::mouseClick(form->ApplyButton, Qt::LeftButton);
        EXPECT_EQ(Config->ProxyPort(), 1080) << text.toStdString();
    }
}

TEST_F(DialogsSettings, ProxyPasswordIsShownDecipheredAndStoredEnciphered)
{
    Config->SetProxyPassword(QStringLiteral("old secret"));
    auto form = NewForm();
    form->show();
    EXPECT_EQ(form->ProxyPasswordEdit->text(), "old secret");
    form->ProxyPasswordEdit->setText(QStringLiteral("n3w-pa55word"));
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    // A new config reads the password back in plain text.
    EXPECT_EQ(TMainConfig(Folder()).ProxyPassword(), "n3w-pa55word");
    const QString file = ConfigText();
    // The file holds only the EncryptPassword form, not the plain password.
    EXPECT_FALSE(file.contains(QStringLiteral("n3w-pa55word")));
    EXPECT_TRUE(file.contains(TMainConfig::EncryptPassword(QStringLiteral("n3w-pa55word"))));
}

TEST_F(DialogsSettings, FontsShowTheirLabelAndBecomeTheWorkingFonts)
{
    Config->SetChatFontSize(11);
    Config->SetUserListFont(QStringLiteral("Some Sans"));
    auto form = NewForm();
    form->show();
    // The label reads "Current font: family, Npx"; the user list shows the stored family with size
    // 10, and the chat font shows FixedSys with the stored size 11.
    EXPECT_EQ(form->UserListFontLabel->text(), "Current font: Some Sans, 10px");
    EXPECT_EQ(form->ChatFontLabel->text(), "Current font: FixedSys, 11px");
    QFont offered;
    // The hook first records the font the dialog offers, then replaces it, so the test can check
    // both.
    form->FontDialogHook = [&](QFont &font) {
        offered = font;
        font = QFont(QStringLiteral("Other Mono"), 13);
        return true;
    };
    form->SetChatFontButton->click();
    EXPECT_EQ(offered.family(), "FixedSys");
    EXPECT_EQ(offered.pointSize(), 11);
    EXPECT_EQ(form->ChatFontLabel->text(), "Current font: Other Mono, 13px");
    EXPECT_EQ(form->ChatFontName(), "Other Mono");
    EXPECT_EQ(form->ChatFontSize(), 13);
}

TEST_F(DialogsSettings, ChannelsAreAddedEditedAndDeletedAndBlanksAreRefused)
{
    Config->SetJoinOnConnect({QStringLiteral("#one"), QStringLiteral("#two"), QStringLiteral("#three")});
    auto form = NewForm();
    form->show();
    QString answer;
    QStringList prompts;
    form->InputQueryHook = [&](const QString &caption, const QString &prompt, QString &text) {
        prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + text;
        text = answer;
        return true;
    };

    // Blank-only text is refused: no item is added and Apply stays disabled.
    answer = QStringLiteral("   ");
    form->AddChannelButton->click();
    EXPECT_EQ(ListItems(form->ChannelListBox), QStringList({"#one", "#two", "#three"}));
    EXPECT_FALSE(form->ApplyButton->isEnabled());

    answer = QStringLiteral("#four");
    form->AddChannelButton->click();
    // The prompt's caption, text and empty starting value, joined by |.
    EXPECT_EQ(prompts.last(), "New channel|Enter the name of the new channel|");
    EXPECT_EQ(ListItems(form->ChannelListBox), QStringList({"#one", "#two", "#three", "#four"}));
    ASSERT_EQ(form->ChannelListBox->selectedItems().size(), 1);
    // The new channel becomes the only selected item.
    EXPECT_EQ(form->ChannelListBox->selectedItems().first()->text(), "#four");

    // Editing without a selection is refused with an error box.
    form->ChannelListBox->clearSelection();
    // With nothing selected, Edit shows a critical box instead of a prompt.
    form->EditChannelButton->click();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, "You need to select a channel to change.");
    EXPECT_EQ(Asked[0].Icon, QMessageBox::Critical);

    // Editing item 1 offers its current name, and the blank answer on the next edit leaves the new
    // name as it is.
    form->ChannelListBox->item(1)->setSelected(true);
    answer = QStringLiteral("#deux");
    form->EditChannelButton->click();
    EXPECT_EQ(prompts.last(), "Edit channel|Enter the new name of the channel|#two");
    answer = QStringLiteral(" ");
    form->EditChannelButton->click();
    EXPECT_EQ(ListItems(form->ChannelListBox), QStringList({"#one", "#deux", "#three", "#four"}));

    form->ChannelListBox->clearSelection();
    form->ChannelListBox->item(0)->setSelected(true);
    form->ChannelListBox->item(2)->setSelected(true);
    // With two items selected, No keeps all four and Yes then deletes both.
    Answers = {QMessageBox::No};
    form->DeleteChannelButton->click();
    EXPECT_EQ(Asked.back().Text, "Are you sure you want to delete the selected channels?");
    EXPECT_EQ(Asked.back().Caption, "Confirm");
    EXPECT_EQ(Asked.back().Default, QMessageBox::No);
    EXPECT_EQ(form->ChannelListBox->count(), 4);
    Answers = {QMessageBox::Yes};
    form->DeleteChannelButton->click();
    EXPECT_EQ(ListItems(form->ChannelListBox), QStringList({"#deux", "#four"}));

    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    // OK writes the remaining channels to JoinOnConnect.
    EXPECT_EQ(TMainConfig(Folder()).JoinOnConnect()->Items(), QStringList({"#deux", "#four"}));
}

TEST_F(DialogsSettings, SoundsInEventOrderPlayBrowseRemoveAndAMissingFileIsStillStored)
{
    QTemporaryDir soundDir;
    const QString existing = QDir(soundDir.path()).filePath(QStringLiteral("ding.wav"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Play looks only for the file's existence, so these bytes only make the file exist.
        file.write("RIFF");
    }
    Config->SetSound(QStringLiteral("OnDisconnected"), existing);
    auto form = NewForm();
    form->show();
    QTreeWidget *tree = form->SoundEventsStringTree;
    // Seven rows in SoundEvents order; OnDisconnected is row 2, and its stored file shows in the
    // second column.
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(tree->headerItem()->text(0), "Event");
    EXPECT_EQ(tree->headerItem()->text(1), "Sound");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tree->topLevelItem(i)->text(0), SoundEvents.at(i));
    EXPECT_EQ(tree->topLevelItem(2)->text(1), existing);

    // Selecting a row shows its file; Play plays an existing file.
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(form->SoundEdit->text(), existing);
    form->PlayButton->click();
    EXPECT_EQ(Played, QStringList({existing}));

    // A missing file: the error box on Play, and still stored on Apply.
    const QString missing = QDir(soundDir.path()).filePath(QStringLiteral("gone.wav"));
    // Editing the sound text writes straight into the selected row and into SoundList as
    // "Event=file".
    tree->setCurrentItem(tree->topLevelItem(3));
    form->SoundEdit->setText(missing);
    EXPECT_EQ(tree->topLevelItem(3)->text(1), missing);
    EXPECT_EQ(form->SoundList().at(3), "OnPrivateMessage=" + missing);
    // Play with a missing file plays nothing and shows the error box with the path.
    form->PlayButton->click();
    EXPECT_EQ(Played.size(), 1);
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, "The selected sound file does not exist:\n\n" + missing);

    // Browse starts in the file's folder, or in "Sounds" beside the executable.
    QStringList started;
    // The hook receives the filter, and in file the starting folder; it then returns the existing
    // file as the choice.
    form->OpenFileHook = [&](const QString &filter, QString &file) {
        EXPECT_TRUE(filter.startsWith(QStringLiteral("Wav-files (*.wav)")));
        started << file;
        file = existing;
        return true;
    };
    // The first browse, from row 3, starts in the missing file's folder; the second, from row 0
    // with no sound, starts in Sounds beside the executable.
    form->BrowseSoundButton->click();
    tree->setCurrentItem(tree->topLevelItem(0));
    form->BrowseSoundButton->click();
    ASSERT_EQ(started.size(), 2);
    EXPECT_EQ(QDir(started.at(0)), QDir(soundDir.path()));
    EXPECT_EQ(QDir(started.at(1)), QDir(QDir(QCoreApplication::applicationDirPath()).filePath("Sounds")));
    // The chosen path may come back with native separators, so it is converted before comparing.
    EXPECT_EQ(QDir::fromNativeSeparators(tree->topLevelItem(0)->text(1)), existing);

    // "Remove sound" empties the row, and it is stored empty.
    tree->setCurrentItem(tree->topLevelItem(2));
    // Remove empties row 2, OnDisconnected, which is then stored as an empty sound.
    form->RemoveSoundButton->click();
    EXPECT_EQ(form->SoundEdit->text(), "");
    tree->setCurrentItem(tree->topLevelItem(3));
    form->SoundEdit->setText(missing); // the missing file again, after browsing elsewhere
    QTest::mouseClick(form->ApplyButton, Qt::LeftButton);
    TMainConfig fresh(Folder());
    // After Apply, row 0 holds the browsed file and row 3 the missing path.
    EXPECT_EQ(QDir::fromNativeSeparators(fresh.GetSound(QStringLiteral("OnConnected"))), existing);
    EXPECT_EQ(fresh.GetSound(QStringLiteral("OnDisconnected")), "");
    EXPECT_EQ(fresh.GetSound(QStringLiteral("OnPrivateMessage")), missing);
}

TEST_F(DialogsSettings, FolderPickersHaveTheirTitlesAndStartFolders)
{
    Config->SetDownloadDirectory(QString());
    Config->SetLogDirectory(QStringLiteral("logs-here"));
    auto form = NewForm();
    form->show();
    QStringList asked;
    bool pick = false;
    form->FolderHook = [&](const QString &title, QString &folder) {
        asked << title + QLatin1Char('|') + folder;
        folder = QStringLiteral("chosen");
        return pick;
    };
    form->DownloadDirButton->click();
    form->LogDirectoryButton->click();
    // An empty download folder starts its picker in the temp folder, while the log picker starts
    // at the edit's text.
    EXPECT_EQ(asked, QStringList({"Select download folder|" + QDir::tempPath(), "Select log folder|logs-here"}));
    // Cancelled: the edits keep their text.
    EXPECT_EQ(form->DownloadDirEdit->text(), "");
    // A cancelled picker leaves both edits unchanged.
    EXPECT_EQ(form->LogDirectoryEdit->text(), "logs-here");
    pick = true;
    form->LogDirectoryButton->click();
    EXPECT_EQ(form->LogDirectoryEdit->text(), "chosen");
}

TEST_F(DialogsSettings, ResetOfRememberedAnswersRemovesOnlyThatGroup)
{
    {
        std::unique_ptr<QSettings> reg = OpenRegistry();
        // A remembered answer under MessageDlg and an unrelated key let the test show that only
        // the group is removed.
        reg->setValue(QStringLiteral("MessageDlg/12345"), QStringLiteral("6;Some question"));
        reg->setValue(QStringLiteral("FirstRun"), QStringLiteral("False"));
    }
    auto form = NewForm();
    form->show();
    // Cancel leaves the registry as it is; Ok removes the whole MessageDlg group.
    Answers = {QMessageBox::Cancel};
    form->Button1->click();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, "This means all messages that you have choosen not to see will once again be visible.");
    EXPECT_EQ(Asked[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(OpenRegistry()->contains(QStringLiteral("MessageDlg/12345")));
    Answers = {QMessageBox::Ok};
    form->Button1->click();
    std::unique_ptr<QSettings> reg = OpenRegistry();
    EXPECT_FALSE(reg->contains(QStringLiteral("MessageDlg/12345")));
    EXPECT_TRUE(reg->childGroups().filter(QStringLiteral("MessageDlg")).isEmpty());
    EXPECT_EQ(reg->value(QStringLiteral("FirstRun")).toString(), "False");
    // The reset takes effect at once and does not enable Apply.
    EXPECT_FALSE(form->ApplyButton->isEnabled());
    // Removes the key this test added so that later tests start without it.
    reg->remove(QStringLiteral("FirstRun"));
}

// ---------------------------------------------------------------------------
// Server tree

TEST_F(DialogsSettings, ServerTreeListsNetworksInOrderWithNoNetworkForTheEmptyName)
{
    // The empty network comes first as "No network", and the lower-case network name sorts before
    // the upper-case one, so network order ignores case.
    AddServer(QStringLiteral("Zeta"), QStringLiteral("OFTC"));
    AddServer(QStringLiteral("Beta"), QStringLiteral("libera"));
    AddServer(QStringLiteral("Random server"), QStringLiteral("libera"));
    AddServer(QStringLiteral("Alpha"), QStringLiteral("libera"));
    AddServer(QStringLiteral("Loose"), QString());
    auto form = NewForm();
    EXPECT_EQ(TreeTexts(form->ServerStringTree),
              QStringList({"No network: Loose", "libera: Random server,Alpha,Beta", "OFTC: Zeta"}));
    EXPECT_EQ(form->ServerInfoLabel->text(), "Doubleclick a server to edit");
}

TEST_F(DialogsSettings, AddServerSelectsTheNewEntryUnderItsExpandedNetwork)
{
    AddServer(QStringLiteral("Alpha"), QStringLiteral("libera"));
    AddServer(QStringLiteral("Zeta"), QStringLiteral("OFTC"));
    auto form = NewForm();
    form->SetPageIndex(TSettingsForm::ServersPage);
    form->show();
    QTreeWidget *tree = form->ServerStringTree;
    // Selecting a server under the first network makes Add offer that network.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    QString offeredNetwork;
    QString offeredPorts;
    form->EditServerExecHook = [&](TEditServerForm *edit) {
        offeredNetwork = edit->NetworkComboBox->currentText();
        offeredPorts = edit->PortEdit->text();
        edit->NameEdit->setText(QStringLiteral("Beta"));
        edit->HostEdit->setText(QStringLiteral("127.0.0.1"));
        return int(QDialog::Accepted);
    };
    form->AddServerButton->click();
    EXPECT_EQ(offeredNetwork, "libera");
    // The edit dialog is offered port 6667.
    EXPECT_EQ(offeredPorts, "6667");
    // The new server is written to the file at once, before any OK.
    ASSERT_EQ(TServerList(Folder()).Count(), 3);
    EXPECT_EQ(TreeTexts(tree), QStringList({"libera: Alpha,Beta", "OFTC: Zeta"}));
    // Only the new server's network is expanded, and the tree keeps the focus with Beta current.
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->text(0), "Beta");
    EXPECT_EQ(form->focusWidget(), tree);

    // Cancelled: nothing is added and the tree is rebuilt.
    form->EditServerExecHook = [](TEditServerForm *) { return int(QDialog::Rejected); };
    form->AddServerButton->click();
    EXPECT_EQ(Servers->Count(), 3);
    EXPECT_FALSE(form->ApplyButton->isEnabled());
}

TEST_F(DialogsSettings, DoubleClickEditsTheServerAndSavesAtOnce)
{
    TIRCServer *alpha = AddServer(QStringLiteral("Alpha"), QStringLiteral("libera"));
    const QString id = alpha->IDText();
    auto form = NewForm();
    form->show();
    QTreeWidget *tree = form->ServerStringTree;
    QTreeWidgetItem *node = tree->topLevelItem(0)->child(0);

    form->EditServerExecHook = [](TEditServerForm *edit) {
        edit->HostEdit->setText(QStringLiteral("changed"));
        return int(QDialog::Rejected);
    };
    // Emitting itemDoubleClicked runs the handler a real double click would, and a rejected edit
    // leaves the host that AddServer gave.
    emit tree->itemDoubleClicked(node, 0);
    EXPECT_EQ(alpha->Host(), "irc.example.org");

    form->EditServerExecHook = [](TEditServerForm *edit) {
        EXPECT_EQ(edit->NameEdit->text(), "Alpha");
        edit->NameEdit->setText(QStringLiteral("Alpha 2"));
        edit->HostEdit->setText(QStringLiteral("127.0.0.1"));
        return int(QDialog::Accepted);
    };
    emit tree->itemDoubleClicked(node, 0);
    EXPECT_EQ(node->text(0), "Alpha 2");
    // An accepted edit renames the node and is written to the file at once, found again by its ID.
    EXPECT_EQ(TServerList(Folder()).FindByID(id)->Host(), "127.0.0.1");
    // A network node opens nothing.
    form->EditServerExecHook = [](TEditServerForm *) -> int {
        ADD_FAILURE() << "no editing for a network node";
        return QDialog::Rejected;
    };
    // A network node opens no editor, which the failing hook would report.
    emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
}

TEST_F(DialogsSettings, DeletingANetworkRemovesItsServersFromTheFileEvenWhenCancelled)
{
    AddServer(QStringLiteral("A1"), QStringLiteral("Alpha"));
    AddServer(QStringLiteral("A2"), QStringLiteral("Alpha"));
    AddServer(QStringLiteral("B1"), QStringLiteral("Beta"));
    auto form = NewForm();
    form->show();
    QTreeWidget *tree = form->ServerStringTree;
    // A server under Alpha is current, which makes Alpha the network to delete.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));

    Answers = {QMessageBox::No};
    form->DeleteNetworkButton->click();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Caption, "Delete network Alpha");
    EXPECT_EQ(Asked[0].Text, "Are you sure you want to delete the network and all the servers that it contains?");
    EXPECT_EQ(Asked[0].Default, QMessageBox::No);
    // No deletes nothing from the file.
    EXPECT_EQ(TServerList(Folder()).Count(), 3);

    // With the queue empty the answer is Yes and both Alpha servers go; the Cancel below does not
    // bring them back, because the deletion is already in the file.
    form->DeleteNetworkButton->click();
    EXPECT_EQ(TreeTexts(tree), QStringList({"Beta: B1"}));
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    TServerList fresh(Folder());
    ASSERT_EQ(fresh.Count(), 1);
    EXPECT_EQ(fresh.Items(0)->Name(), "B1");
}

TEST_F(DialogsSettings, DeleteServerAsksForAServerAndKeepsItsNetworkOpen)
{
    AddServer(QStringLiteral("A1"), QStringLiteral("Alpha"));
    AddServer(QStringLiteral("A2"), QStringLiteral("Alpha"));
    AddServer(QStringLiteral("B1"), QStringLiteral("Beta"));
    auto form = NewForm();
    form->show();
    QTreeWidget *tree = form->ServerStringTree;

    // Nothing selected: nothing happens.
    form->DeleteServerButton->click();
    // With no current item, both delete buttons return without a box.
    form->DeleteNetworkButton->click();
    EXPECT_TRUE(Asked.empty());

    // A network node is current, so Delete server shows an information box instead of deleting.
    tree->setCurrentItem(tree->topLevelItem(0));
    form->DeleteServerButton->click();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].Text, "You need to select a server to delete");
    EXPECT_EQ(Asked[0].Icon, QMessageBox::Information);

    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    Answers = {QMessageBox::No};
    form->DeleteServerButton->click();
    EXPECT_EQ(Asked.back().Text, "Are you sure you want to delete the selected server?");
    EXPECT_EQ(Asked.back().Caption, "");
    EXPECT_EQ(Servers->Count(), 3);
    // The empty queue answers Yes, and A1 is removed from the tree and the file.
    form->DeleteServerButton->click();
    EXPECT_EQ(TreeTexts(tree), QStringList({"Alpha: A2", "Beta: B1"}));
    // The network of the deleted server stays expanded.
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_EQ(TServerList(Folder()).Count(), 2);

    // Add network only shows a message and adds nothing.
    form->AddNetworkButton->click();
    EXPECT_EQ(Asked.back().Text,
              "It's not possible to add just a network in this version. \n\nAdd a new server instead, and write "
              "whatever you want as a network name. The network will then show up in the list.");
}

// ---------------------------------------------------------------------------
// Round trip

// The elements of Config.xml by name, each as written.
std::map<std::string, std::string> ConfigElements(const QString &text)
{
    pugi::xml_document doc;
    const QByteArray bytes = text.toUtf8();
    doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    std::map<std::string, std::string> elements;
    // Only element children of the root are kept, each printed raw with its attributes, so
    // comparing strings catches any change of value or form.
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element)
            continue;
        std::ostringstream out;
        child.print(out, "", pugi::format_raw);
        // A repeated element name keeps only the last one printed.
        elements[child.name()] = out.str();
    }
    return elements;
}

TEST_F(DialogsSettings, RoundTripEveryControlChangedAndNothingElse)
{
    // Keys the dialog does not edit, an unknown element and list keys of others.
    Config->SetNickname(QStringLiteral("Keeper"));
    Config->SetFavouriteChannels({QStringLiteral("#fav")});
    Config->WriteValue(QStringLiteral("MaxDebugLines"), 77);
    Config->SetCommandsOnConnect({QStringLiteral("/old")});
    Config->SetIgnoreList({QStringLiteral("pest!*@*"), QStringLiteral("*!*@spam.example")});
    // An element the config does not know must survive the save unchanged.
    Config->Document().document_element().append_child("Unknown").append_attribute("value") = "kept";
    ASSERT_TRUE(Config->Save());
    // Snapshot of every element before the dialog is opened.
    const std::map<std::string, std::string> before = ConfigElements(ConfigText());

    auto form = NewForm();
    form->show();
    form->PerformUpdateCheckCheckBox->click();
    form->ConnectLastCheckBox->click();
    form->ConfirmNavigateCheckBox->click();
    form->UseSmilieImagesCheckBox->click();
    form->MinimizeToTrayCheckBox->click();
    form->AlertOnPrivateCheckBox->click();
    form->OnPrivateMessageComboBox->setCurrentIndex(2);
    form->DefaultQuitReasonEdit->setText(QStringLiteral("Quit <&> \"now\""));
    form->StripColorsCheckBox->click();
    form->StripStylesCheckBox->click();
    form->ShowTimestampCheckBox->click();
    form->TimestampFormatEdit->setText(QStringLiteral("[hh:nn]"));
    form->FontDialogHook = [](QFont &font) {
        font = QFont(QStringLiteral("Chat Face"), 12);
        return true;
    };
    form->SetChatFontButton->click();
    form->FontDialogHook = [](QFont &font) {
        font = QFont(QStringLiteral("List Face"), 9);
        return true;
    };
    form->SetUserListFontButton->click();
    form->ShowCaptionsCheckbox->click();
    form->UseSmallImagesCheckBox->click();
    // A distinct colour per menu item, so a colour stored under the wrong key shows.
    const std::pair<QAction *, QColor> colors[] = {
        {form->MessageColorItem, QColor(1, 2, 3)},     {form->NoticeColorItem, QColor(4, 5, 6)},
        {form->UserNoticeColorItem, QColor(7, 8, 9)},  {form->ActionColorItem, QColor(10, 11, 12)},
        {form->KickColorItem, QColor(13, 14, 15)},     {form->WarningColorItem, QColor(16, 17, 18)},
        {form->HighlightColorItem, QColor(19, 20, 21)},
    };
    // Blank entries and the spaces around commas are dropped when stored, leaving two words.
    form->HighlightWordsEdit->setText(QStringLiteral("release, build server,, "));
    form->NotifyOnHighlightCheckBox->click();
    ASSERT_EQ(form->IgnoreListBox->count(), 2);
    // Removes the first ignore entry, leaving the spam mask.
    form->IgnoreListBox->setCurrentRow(0);
    form->RemoveIgnoreButton->click();
    for (const auto &[item, color] : colors) {
        // The colour is captured by copy under a new name, because C++17 lambdas cannot capture a
        // structured binding directly.
        form->ColorDialogHook = [color = color](QColor &c) {
            c = color;
            return true;
        };
        item->trigger();
    }
    form->InputQueryHook = [](const QString &, const QString &, QString &text) {
        text = QStringLiteral("#joined");
        return true;
    };
    form->AddChannelButton->click();
    // The trailing newline adds no empty command.
    form->CommandsMemo->setPlainText(QStringLiteral("/mode me +i\n/away busy\n"));
    form->DownloadDirEdit->setText(QStringLiteral("downloads"));
    // Index 2 is stored as Socks4A.
    form->ProxyVersionComboBox->setCurrentIndex(2);
    form->ProxyHostEdit->setText(QStringLiteral("127.0.0.1"));
    form->ProxyPortEdit->setText(QStringLiteral("9050"));
    form->ProxyAuthNeededCheckBox->click();
    form->ProxyUsernameEdit->setText(QStringLiteral("proxyuser"));
    form->ProxyPasswordEdit->setText(QStringLiteral("proxypass"));
    // Row 5 is the OnDCCChatRequest event.
    form->SoundEventsStringTree->setCurrentItem(form->SoundEventsStringTree->topLevelItem(5));
    form->SoundEdit->setText(QStringLiteral("chat.wav"));
    form->LogServerCheckBox->click();
    form->LogChannelsCheckBox->click();
    form->LogPrivateCheckBox->click();
    form->LogDCCChatCheckBox->click();
    form->LogDirectoryEdit->setText(QStringLiteral("logs"));
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);

    TMainConfig c(Folder());
    EXPECT_FALSE(c.CheckUpdateOnStartup());
    EXPECT_TRUE(c.ConnectOnStartup());
    EXPECT_FALSE(c.ConfirmURLNavigate());
    EXPECT_FALSE(c.UseImageSmilies());
    EXPECT_TRUE(c.MinimizeToTray());
    EXPECT_TRUE(c.AlertOnPrivate());
    EXPECT_EQ(c.OnPrivateMessageAction(), TPrivateMessageAction::pmChannels);
    EXPECT_EQ(c.DefaultQuitReason(), "Quit <&> \"now\"");
    EXPECT_TRUE(c.StripColors());
    EXPECT_TRUE(c.StripStyles());
    EXPECT_FALSE(c.Timestamp());
    EXPECT_EQ(c.TimestampFormat(), "[hh:nn]");
    EXPECT_EQ(c.ChatFont(), "Chat Face");
    EXPECT_EQ(c.ChatFontSize(), 12);
    EXPECT_EQ(c.UserListFont(), "List Face");
    EXPECT_EQ(c.UserListFontSize(), 9);
    EXPECT_FALSE(c.ShowCaptions());
    EXPECT_TRUE(c.UseSmallImages());
    EXPECT_EQ(c.MessageColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(c.NoticeColor(), RGBColor(4, 5, 6));
    EXPECT_EQ(c.UserNoticeColor(), RGBColor(7, 8, 9));
    EXPECT_EQ(c.ActionColor(), RGBColor(10, 11, 12));
    EXPECT_EQ(c.KickColor(), RGBColor(13, 14, 15));
    EXPECT_EQ(c.WarningColor(), RGBColor(16, 17, 18));
    EXPECT_EQ(c.HighlightColor(), RGBColor(19, 20, 21));
    EXPECT_EQ(c.HighlightWords()->Items(), QStringList({"release", "build server"}));
    EXPECT_FALSE(c.NotifyOnHighlight());
    EXPECT_EQ(c.IgnoreList()->Items(), QStringList({"*!*@spam.example"}));
    EXPECT_EQ(c.JoinOnConnect()->Items(), QStringList({"#joined"}));
    EXPECT_EQ(c.CommandsOnConnect()->Items(), QStringList({"/mode me +i", "/away busy"}));
    EXPECT_EQ(c.DownloadDirectory(), "downloads");
    EXPECT_EQ(c.ProxyVersion(), TProxyVersion::svSocks4A);
    EXPECT_EQ(c.ProxyHost(), "127.0.0.1");
    EXPECT_EQ(c.ProxyPort(), 9050);
    EXPECT_EQ(c.ProxyAuthentication(), TProxyAuthentication::saUsernamePassword);
    EXPECT_EQ(c.ProxyUsername(), "proxyuser");
    EXPECT_EQ(c.ProxyPassword(), "proxypass");
    EXPECT_EQ(c.GetSound(QStringLiteral("OnDCCChatRequest")), "chat.wav");
    EXPECT_TRUE(c.LogServer());
    EXPECT_TRUE(c.LogChannels());
    EXPECT_TRUE(c.LogPrivate());
    EXPECT_TRUE(c.LogDCCChat());
    EXPECT_EQ(c.LogDirectory(), "logs");

    // Nothing else changed.
    const std::map<std::string, std::string> after = ConfigElements(ConfigText());
    // The elements the dialog is expected to rewrite; every other element, the unknown one and
    // MaxDebugLines included, must print as before.
    const std::set<std::string> edited = {
        "CheckUpdateOnStartup", "ConnectOnStartup", "ConfirmURLNavigate", "UseImageSmilies", "MinimizeToTray",
        "AlertOnPrivate", "OnPrivateMessageAction", "DefaultQuitReason", "StripColors", "StripStyles", "Timestamp",
        "TimestampFormat", "ChatFont", "ChatFontSize", "UserListFont", "UserListFontSize", "ShowCaptions",
        "UseSmallImages", "MessageColor", "NoticeColor", "UserNoticeColor", "ActionColor", "KickColor",
        "WarningColor", "JoinOnConnect", "CommandsOnConnect", "DownloadDirectory", "ProxyVersion", "ProxyHost",
        "ProxyPort", "ProxyAuthentication", "ProxyUsername", "ProxyPassword", "Sounds", "LogServer", "LogChannels",
        "LogPrivate", "LogDCCChat", "LogDirectory", "HighlightColor", "HighlightWords", "NotifyOnHighlight",
        "IgnoreList"};
    // Each untouched element must still exist in the same printed form.
    for (const auto &[name, element] : before) {
        if (edited.count(name))
            continue;
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after.at(name), element) << name;
    }
    // No element may appear that was neither there before nor in the edited set.
    for (const auto &[name, element] : after)
        EXPECT_TRUE(before.count(name) || edited.count(name)) << "unexpected element " << name;
}

TEST_F(DialogsSettings, OKWithoutChangesKeepsEveryValue)
{
    // A named colour constant is kept as its name in the file, not written as numbers.
    Config->SetMessageColor(clWindowText);
    Config->SetProxyVersion(TProxyVersion::svSocks4);
    Config->SetProxyPassword(QStringLiteral("pw"));
    Config->SetCommandsOnConnect({QStringLiteral("/one"), QStringLiteral("/two")});
    ASSERT_TRUE(Config->Save());
    auto form = NewForm();
    form->show();
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    TMainConfig c(Folder());
    EXPECT_EQ(c.MessageColor(), clWindowText);
    EXPECT_TRUE(ConfigText().contains(QStringLiteral("\"clWindowText\"")));
    EXPECT_EQ(c.ProxyVersion(), TProxyVersion::svSocks4);
    EXPECT_EQ(c.ProxyPassword(), "pw");
    EXPECT_EQ(c.CommandsOnConnect()->Items(), QStringList({"/one", "/two"}));
    // An unedited colour reads back as 127,0,0.
    EXPECT_EQ(c.UserNoticeColor(), RGBColor(127, 0, 0));
}

} // namespace

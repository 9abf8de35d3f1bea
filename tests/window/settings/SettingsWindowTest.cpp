// The settings dialog from the real main window, headless, with a throw-away
// application data folder: the Settings action, the server page from the
// connect dialog, and the open tabs and toolbar following OK and Apply at once.
#include "IgnoreCommands.h"
#include "IgnoreListUnit.h"
#include "../WindowTestUtil.h"

#include "ConfigUnit.h"
#include "EditServerFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputRichEditUnit.h"
#include "KlStringTree.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "SettingsFormUnit.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QFontDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

// Each test gets its own temporary folder that the config and server list singletons read from and
// write to, and a main window that is already shown; TearDown closes that window before it
// destroys those singletons.
class SettingsWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist before both singletons are pointed at it, because every saved
        // setting in the test goes there.
        ASSERT_TRUE(Folder.isValid());
        TMainConfig::SetInstanceFolder(Folder.path());
        TServerList::SetInstanceFolder(Folder.path());
        // Clearing the stored settings and writing FirstRun as false, before the window is built,
        // keeps values from earlier runs out of the test.
        TGlobalDataModule::AppRegStorage()->clear();
        TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
        TMainConfig::Instance()->SetCheckUpdateOnStartup(false);
        TMainWindowParts parts =
            windowtest::BuildTestWindow(true, [](const QString &, TMsgDlgButtons buttons, TMsgDlgType) {
                return (buttons & mbYes) ? int(mrYes) : int(mrOk);
            });
        Lifecycle = parts.Lifecycle;
        Form = std::move(parts.Form);
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        // Lets the events queued by showing the window run before the test starts.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The window is closed while the server list and config still exist, and only then are
        // they destroyed.
        windowtest::CloseTestWindow(Form);
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    // Runs the settings dialog through the window's dialog service.
    void OnSettingsDialog(std::function<int(TSettingsForm *)> run)
    {
        // DialogAnswer runs in place of a modal exec and its return value is the dialog's result;
        // any dialog other than settings is rejected.
        Form->Dialogs().DialogAnswer = [run = std::move(run)](QDialog *dialog) {
            auto *settings = qobject_cast<TSettingsForm *>(dialog);
            return settings ? run(settings) : int(QDialog::Rejected);
        };
    }

    TChannelTabSheet *NewChannelTab()
    {
        // The nick and a names list with me and bob give the channel tab users, and the connection
        // is registered with the window before the tab is made.
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        connection->Model().NamesList("#chan", {"me", "bob"});
        windowtest::AddTestConnection(Form.get(), connection);
        return Form->CreateChannelTab(connection, QByteArray("#chan"));
    }

    // An installed font family other than the given one.
    static QString OtherFamily(const QString &than)
    {
        for (const QString &family : QFontDatabase::families())
            if (family != than)
                return family;
        // If no other family is installed, the same family comes back and the font-family checks
        // cannot show a change.
        return than;
    }

    QTemporaryDir Folder;
    std::unique_ptr<TMainForm> Form;
    TMainFormLifecycle *Lifecycle = nullptr;
};

TEST_F(SettingsWindow, OKAppliesFontsToolbarLookAndTimestampsToTheOpenTabsAtOnce)
{
    TChannelTabSheet *channel = NewChannelTab();
    ASSERT_TRUE(channel);
    Form->AddLine(lkMessage, channel, QStringLiteral("before"), QStringLiteral("bob"));
    // Timestamped lines begin with '['. This baseline is what lets the check after OK show that
    // timestamps were switched off.
    ASSERT_TRUE(windowtest::ViewLines(channel).last().startsWith(QLatin1Char('[')));
    EXPECT_NE(Form->MainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    const QString family = OtherFamily(channel->View->font().family());
    // -2 matches no page, so the check fails if the dialog callback never ran.
    int shownPage = -2;
    OnSettingsDialog([&](TSettingsForm *dialog) {
        dialog->show();
        shownPage = dialog->ActivePage();
        // The hook stands in for the font picker. It is set again before each button, because each
        // click uses whatever hook is current: 15 points for chat and 13 for the user list.
        dialog->FontDialogHook = [&](QFont &font) {
            font = QFont(family, 15);
            return true;
        };
        dialog->SetChatFontButton->click();
        dialog->FontDialogHook = [&](QFont &font) {
            font = QFont(family, 13);
            return true;
        };
        dialog->SetUserListFontButton->click();
        dialog->ShowCaptionsCheckbox->setChecked(false);
        dialog->ShowTimestampCheckBox->setChecked(false);
        // Clicking OK, rather than calling accept, runs the button's own handler; returning
        // result() hands that outcome back as the dialog's value.
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        return dialog->result();
    });
    // The action runs the dialog through DialogAnswer and returns afterwards, so the checks below
    // see the state after OK.
    Form->SettingsAction->trigger();
    EXPECT_EQ(shownPage, TSettingsForm::GeneralPage);

    EXPECT_EQ(channel->View->font().family(), family);
    EXPECT_EQ(channel->View->font().pointSize(), 15);
    // The input box takes the chat font size too, not only the view.
    EXPECT_EQ(channel->Input->font().pointSize(), 15);
    EXPECT_EQ(channel->UserList->font().family(), family);
    EXPECT_EQ(channel->UserList->font().pointSize(), 13);
    EXPECT_EQ(Form->MainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    Form->AddLine(lkMessage, channel, QStringLiteral("after"), QStringLiteral("bob"));
    const QString last = windowtest::ViewLines(channel).last();
    EXPECT_FALSE(last.startsWith(QLatin1Char('['))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("after")));
    // The settings file holds them.
    EXPECT_EQ(TMainConfig(Folder.path()).ChatFontSize(), 15);
}

TEST_F(SettingsWindow, AMaskRemovedInTheDialogIsNoLongerIgnored)
{
    TIgnoreList &ignored = Form->Connections().IgnoreList();
    // The live list is changed and stored, so the dialog opens with exactly these two masks.
    ignored.SetMasks({"pest!*@*", "*!*@spam.example"});
    StoreIgnoreList(ignored);
    OnSettingsDialog([&](TSettingsForm *dialog) {
        dialog->show();
        EXPECT_EQ(dialog->IgnoreListBox->count(), 2);
        // Row 0 is "pest!*@*". Removing it leaves only the spam.example mask, which is what the
        // two Matches checks tell apart.
        dialog->IgnoreListBox->setCurrentRow(0);
        dialog->RemoveIgnoreButton->click();
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        return dialog->result();
    });
    Form->SettingsAction->trigger();
    EXPECT_FALSE(ignored.Matches("pest", "p@host"));
    EXPECT_TRUE(ignored.Matches("eve", "e@spam.example"));
}

TEST_F(SettingsWindow, ApplyShowsTheToolbarLookWhileTheDialogStaysOpen)
{
    // Starting from large images makes the small-size check after Apply meaningful.
    TMainConfig::Instance()->SetUseSmallImages(false);
    bool smallWhileOpen = false;
    OnSettingsDialog([&](TSettingsForm *dialog) {
        dialog->show();
        dialog->UseSmallImagesCheckBox->setChecked(true);
        QTest::mouseClick(dialog->ApplyButton, Qt::LeftButton);
        // Checked inside the callback, while the dialog is still open, so it shows that Apply took
        // effect before the dialog closed.
        smallWhileOpen = Form->MainToolbar->iconSize() == QSize(TGlobalDataModule::SmallImageSize,
                                                                TGlobalDataModule::SmallImageSize);
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(dialog->CancelButton, Qt::LeftButton); // nothing left to discard: no question
        return dialog->result();
    });
    Form->SettingsAction->trigger();
    EXPECT_TRUE(smallWhileOpen);
    // After Cancel, the toolbar and the stored config still show the applied look.
    EXPECT_EQ(Form->MainToolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(TMainConfig::Instance()->UseSmallImages());
}

TEST_F(SettingsWindow, EditServersOfTheConnectDialogOpensTheServerPageAndItsQuestionsGoThroughTheService)
{
    int shownPage = -2;
    QString title;
    QWidget *parent = nullptr;
    int serversAfterAdd = -1;
    // One handler serves both dialogs: the edit-server dialog is filled in and accepted, and the
    // settings dialog drives the rest.
    Form->Dialogs().DialogAnswer = [&](QDialog *dialog) {
        if (auto *edit = qobject_cast<TEditServerForm *>(dialog)) {
            edit->NameEdit->setText(QStringLiteral("Local"));
            edit->HostEdit->setText(QStringLiteral("127.0.0.1"));
            edit->NetworkComboBox->setEditText(QStringLiteral("Home"));
            return int(QDialog::Accepted);
        }
        auto *settings = qobject_cast<TSettingsForm *>(dialog);
        if (!settings)
            return int(QDialog::Rejected);
        settings->show();
        shownPage = settings->ActivePage();
        title = settings->TitleText();
        parent = settings->parentWidget();
        settings->AddServerButton->click();
        // A fresh folder starts with no servers, so 1 means the add went through the edit dialog
        // above.
        serversAfterAdd = TServerList::Instance()->Count();
        // The selected new server, deleted: the question is answered Yes by the service.
        settings->DeleteServerButton->click();
        // The dialog is rejected after the delete, yet the count of 0 checked below shows the
        // deletion already took place.
        settings->reject();
        return settings->result();
    };
    QStringList asked;
    Form->Dialogs().MessageAnswer = [&](const QString &text, TMsgDlgButtons buttons, TMsgDlgType) {
        asked << text;
        return (buttons & mbYes) ? int(mrYes) : int(mrOk);
    };
    // A dialog-flagged widget under the main window serves as the connect dialog, and the settings
    // dialog must become its child.
    QWidget connectDialog(Form.get(), Qt::Dialog);
    Lifecycle->EditServers(&connectDialog);
    EXPECT_EQ(shownPage, TSettingsForm::ServersPage);
    EXPECT_EQ(title, "Servers");
    EXPECT_EQ(parent, &connectDialog);
    EXPECT_EQ(serversAfterAdd, 1);
    // Exactly one question, the delete confirmation, is expected to go through MessageAnswer.
    EXPECT_EQ(asked, QStringList({"Are you sure you want to delete the selected server?"}));
    EXPECT_EQ(TServerList::Instance()->Count(), 0);
}

} // namespace

// The settings dialog from the real main window, headless, with a throw-away
// application data folder: the Settings action, the server page from the
// connect dialog, and the open tabs and toolbar following OK and Apply at once.
#include "../WindowTestUtil.h"

#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputRichEditUnit.h"
#include "KlStringTree.h"
#include "MainFormLifecycle.h"
#include "MainFormSettings.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "SettingsFormUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

class SettingsWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        TMainConfig::SetInstanceFolder(Folder.path());
        TServerList::SetInstanceFolder(Folder.path());
        TGlobalDataModule::AppRegStorage()->clear();
        TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
        TMainConfig::Instance()->SetCheckUpdateOnStartup(false);
        Form = std::make_unique<TMainForm>();
        Form->MessageDialogHook = [](const QString &, TMsgDlgButtons buttons, TMsgDlgType) {
            return (buttons & mbYes) ? int(mrYes) : int(mrOk);
        };
        TMainFormLifecycle::Attach(Form.get());
        Settings = TMainFormSettings::Of(Form.get());
        Form->resize(900, 600);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        Form->Closing = true;
        Form.reset();
        QCoreApplication::processEvents();
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }

    TChannelTabSheet *NewChannelTab()
    {
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        connection->Model().NamesList("#chan", {"me", "bob"});
        Form->AddConnectionThread(connection);
        return Form->CreateChannelTab(connection, QByteArray("#chan"));
    }

    // An installed font family other than the given one.
    static QString OtherFamily(const QString &than)
    {
        for (const QString &family : QFontDatabase::families())
            if (family != than)
                return family;
        return than;
    }

    QTemporaryDir Folder;
    std::unique_ptr<TMainForm> Form;
    TMainFormSettings *Settings = nullptr;
};

TEST_F(SettingsWindow, OKAppliesFontsToolbarLookAndTimestampsToTheOpenTabsAtOnce)
{
    ASSERT_TRUE(Settings);
    TChannelTabSheet *channel = NewChannelTab();
    ASSERT_TRUE(channel);
    Form->AddLine(lkMessage, channel, QStringLiteral("before"), QStringLiteral("bob"));
    ASSERT_TRUE(windowtest::ViewLines(channel).last().startsWith(QLatin1Char('[')));
    EXPECT_NE(Form->MainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    const QString family = OtherFamily(channel->View->font().family());
    int shownPage = -2;
    Settings->DialogExecHook = [&](TSettingsForm *dialog) {
        dialog->show();
        shownPage = dialog->ActivePage();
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
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        return dialog->result();
    };
    Form->SettingsAction->trigger();
    EXPECT_EQ(shownPage, TSettingsForm::GeneralPage);

    EXPECT_EQ(channel->View->font().family(), family);
    EXPECT_EQ(channel->View->font().pointSize(), 15);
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

TEST_F(SettingsWindow, ApplyShowsTheToolbarLookWhileTheDialogStaysOpen)
{
    TMainConfig::Instance()->SetUseSmallImages(false);
    bool smallWhileOpen = false;
    Settings->DialogExecHook = [&](TSettingsForm *dialog) {
        dialog->show();
        dialog->UseSmallImagesCheckBox->setChecked(true);
        QTest::mouseClick(dialog->ApplyButton, Qt::LeftButton);
        smallWhileOpen = Form->MainToolbar->iconSize() == QSize(TGlobalDataModule::SmallImageSize,
                                                                TGlobalDataModule::SmallImageSize);
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(dialog->CancelButton, Qt::LeftButton); // nothing left to discard: no question
        return dialog->result();
    };
    Form->SettingsAction->trigger();
    EXPECT_TRUE(smallWhileOpen);
    EXPECT_EQ(Form->MainToolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(TMainConfig::Instance()->UseSmallImages());
}

TEST_F(SettingsWindow, EditServersOfTheConnectDialogOpensTheServerPage)
{
    int shownPage = -2;
    QString title;
    QWidget *parent = nullptr;
    Settings->DialogExecHook = [&](TSettingsForm *dialog) {
        dialog->show();
        shownPage = dialog->ActivePage();
        title = dialog->TitleText();
        parent = dialog->parentWidget();
        dialog->reject();
        return dialog->result();
    };
    QWidget connectDialog(Form.get(), Qt::Dialog);
    TMainFormLifecycle::Of(Form.get())->EditServers(&connectDialog);
    EXPECT_EQ(shownPage, TSettingsForm::ServersPage);
    EXPECT_EQ(title, "Servers");
    EXPECT_EQ(parent, &connectDialog);
}

} // namespace

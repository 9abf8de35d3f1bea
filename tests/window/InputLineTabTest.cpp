// The input line inside real tabs of the main window: what it sends through
// an (unstarted) connection, what it echoes into the tab's view, completion
// from the connection's user model, and Tab between tabs.
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"
#include "InputRichEditUnit.h"
#include "MainFormUnit.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <memory>

namespace {

class InputTabFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        TGlobalDataModule::AppRegStorage()->clear();
        Form = std::make_unique<TMainForm>();
        Form->MessageDialogHook = [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
            Questions << text;
            return int(mrYes);
        };
        Form->resize(900, 600);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Model().NamesList("#chan", {"@op", "joe", "John", "bob"});
        Form->AddConnectionThread(Connection);
        Server = Form->CreateServerTab(Connection, QStringLiteral("irc.example.org"));
        Channel = Form->CreateChannelTab(Connection, QByteArray("#chan"));
        ASSERT_TRUE(Server && Channel);
        AttachInputLine(Server);
        AttachInputLine(Channel);
        if (Form->CurrentTab != Channel)
            Form->ActivateTab(Channel);
    }

    void TearDown() override
    {
        Form->Closing = true;
        Form.reset();
        QCoreApplication::processEvents();
    }

    QStringList ViewLines(TIRCTabSheet *tab) const
    {
        QStringList lines;
        for (int i = 0; i < tab->View->LineCount(); ++i)
            lines << tab->View->LineText(i);
        return lines;
    }

    std::unique_ptr<TMainForm> Form;
    TIRCThread *Connection = nullptr;
    TServerTabSheet *Server = nullptr;
    TChannelTabSheet *Channel = nullptr;
    QStringList Questions;
};

using WindowInputTab = InputTabFixture;

} // namespace

TEST_F(WindowInputTab, TypedLinesAreQueuedAndEchoedInTheirTab)
{
    TInputRichEdit *input = Channel->Input;
    const int requests = Connection->PendingRequests();
    const int commands = Connection->PendingCommandRequests();
    QTest::keyClicks(input, QStringLiteral("hello"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("/me waves"));
    QTest::keyClick(input, Qt::Key_Return);

    EXPECT_EQ(Connection->PendingRequests(), requests + 1);         // the Say
    EXPECT_EQ(Connection->PendingCommandRequests(), commands + 1);  // the action
    const QStringList lines = ViewLines(Channel);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("* me waves"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("<me> hello"))) << lines.join('|').toStdString();
    EXPECT_TRUE(input->document()->isEmpty());

    // "/clear" empties the view and sends nothing.
    QTest::keyClicks(input, QStringLiteral("/CLEAR"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(Channel->View->LineCount(), 0);
    EXPECT_EQ(Connection->PendingCommandRequests(), commands + 1);
}

TEST_F(WindowInputTab, ServerTabSendsOnlyOnceRegistered)
{
    TInputRichEdit *input = Server->Input;
    const int requests = Connection->PendingRequests();
    QTest::keyClicks(input, QStringLiteral("VERSION"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(Connection->PendingRequests(), requests);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("VERSION")); // kept for later

    Server->Connected = true;
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(Connection->PendingRequests(), requests + 1);
    EXPECT_TRUE(input->document()->isEmpty());
}

TEST_F(WindowInputTab, CompletionReadsTheChannelsUsers)
{
    TInputRichEdit *input = Channel->Input;
    int beeps = 0;
    input->OnBeep = [&] { ++beeps; };
    QTest::keyClicks(input, QStringLiteral("JO"));
    QTest::keyClick(input, Qt::Key_Tab);
    const QString first = input->toPlainText();
    QTest::keyClick(input, Qt::Key_Tab);
    const QString second = input->toPlainText();
    EXPECT_EQ(QStringList({first, second}).join(' ').toLower(), QStringLiteral("joe john"));
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->toPlainText(), first);
    EXPECT_EQ(beeps, 0);

    // A query tab completes nothing and does not beep.
    TUserTabSheet *query = Form->CreateQueryTab(Connection, QStringLiteral("bob"));
    AttachInputLine(query);
    QTest::keyClicks(query->Input, QStringLiteral("jo"));
    query->Input->OnBeep = [&] { ++beeps; };
    QTest::keyClick(query->Input, Qt::Key_Tab);
    EXPECT_EQ(query->Input->toPlainText(), QStringLiteral("jo"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(WindowInputTab, TabAndCtrlTabGoRoundTheTabs)
{
    ASSERT_EQ(Form->CurrentTab, Channel);
    QTest::keyClick(Channel->Input, Qt::Key_Tab); // the channel is the last tab: round to the first
    EXPECT_EQ(Form->CurrentTab, Form->Tab(0));
    TTabSheet *first = Form->CurrentTab;
    auto *text = qobject_cast<TIRCTabSheet *>(first);
    ASSERT_TRUE(text);
    QTest::keyClick(text->Input, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Form->CurrentTab, Channel);
}

// The input line inside real tabs of the main window: what it sends through
// an (unstarted) connection, what it echoes into the tab's view, completion
// from the connection's user model, and Tab between tabs.
#include "ConfigUnit.h"
#include "WindowTestUtil.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"
#include "InputRichEditUnit.h"
#include "LineClient.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// Builds a real main window with a server tab and then a channel tab on one connection that is
// never started. Sent lines therefore stay queued and show up only in the connection's
// PendingRequests and PendingCommandRequests counters. Each message dialog answers Yes, so no test
// blocks on a modal question.
class InputTabFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the stored settings first, so values saved by an earlier test cannot change the
        // window built here.
        TGlobalDataModule::AppRegStorage()->clear();
        // Records each question text and answers Yes at once, so a confirmation never opens a
        // modal dialog that would stall the test.
        Form = windowtest::BuildTestWindow(false, [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
                   Questions << text;
                   return int(mrYes);
               }).Form;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        // Fills the channel's user model; of these four nicks only "joe" and "John" start with
        // "jo", which the completion test relies on.
        Connection->Model().NamesList("#chan", {"@op", "joe", "John", "bob"});
        windowtest::AddTestConnection(Form.get(), Connection);
        // The server tab is created before the channel tab, so the channel ends up as the last
        // tab; the Tab test depends on that order.
        Server = Form->CreateServerTab(Connection, QStringLiteral("irc.example.org"));
        Channel = Form->CreateChannelTab(Connection, QByteArray("#chan"));
        ASSERT_TRUE(Server && Channel);
        // Both tabs get their input line before any key is sent to them; the tests reach it
        // through the tab's Input member.
        AttachInputLine(Server);
        AttachInputLine(Channel);
        // Tab creation does not necessarily leave the channel current, so it is activated
        // explicitly; the Tab test asserts that it is current.
        if (Form->CurrentTab() != Channel)
            Form->ActivateTab(Channel);
    }

    void TearDown() override { windowtest::CloseTestWindow(Form); }

    QStringList ViewLines(TIRCTabSheet *tab) const { return windowtest::ViewLines(tab); }

    std::unique_ptr<TMainForm> Form;
    TIRCThread *Connection = nullptr;
    TServerTabSheet *Server = nullptr;
    TChannelTabSheet *Channel = nullptr;
    QStringList Questions;
};

using WindowInputTab = InputTabFixture;

} // namespace

// The counts are taken before typing, because creating the tabs may already have queued requests.
// Ctrl+Return only starts a new row. The single Enter then sends both rows: "hello" as a Say,
// which adds one request, and "/me waves" as a command, which adds one command request.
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
    // In the expected view lines the action is the second-to-last line and the said text is the
    // last one.
    const QStringList lines = ViewLines(Channel);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("* me waves"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("<me> hello"))) << lines.join('|').toStdString();
    EXPECT_TRUE(input->document()->isEmpty());

    // "/clear" empties the view and sends nothing.
    QTest::keyClicks(input, QStringLiteral("/CLEAR"));
    // Upper-case "/CLEAR" is still recognised: the view is emptied and the command counter stays
    // where the action left it.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(Channel->View->LineCount(), 0);
    EXPECT_EQ(Connection->PendingCommandRequests(), commands + 1);
}

// While the server tab is not Connected, Enter queues nothing and keeps the typed text. Setting
// Connected and pressing Enter again sends that same kept text and empties the input.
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

// Completion of the upper-case "JO" matches "joe" and "John" regardless of case. The two results
// are compared in lower case and joined, so the test checks the candidates and their order, not
// the case of the typed prefix. A third Tab wraps round to the first candidate.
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

// Tab in an empty input moves to the next tab, and from the last tab it wraps round to the first.
// Ctrl+Tab moves back, and from the first tab it wraps round to the last one, which is Channel.
TEST_F(WindowInputTab, TabAndCtrlTabGoRoundTheTabs)
{
    ASSERT_EQ(Form->CurrentTab(), Channel);
    QTest::keyClick(Channel->Input, Qt::Key_Tab); // the channel is the last tab: round to the first
    EXPECT_EQ(Form->CurrentTab(), Form->Tab(0));
    TTabSheet *first = Form->CurrentTab();
    // The first tab must be a text tab with an input line, so that Ctrl+Tab can be sent to it.
    auto *text = qobject_cast<TIRCTabSheet *>(first);
    ASSERT_TRUE(text);
    QTest::keyClick(text->Input, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Form->CurrentTab(), Channel);
}

// ---------------------------------------------------------------------------
// On the wire

TEST(WindowInputWire, StyledRowsReachAnotherUserExactly)
{
    // A real IRC server and a raw line client, "reader", who joins #room. Numeric 366 ends the
    // NAMES reply, so the join is complete before the window connects.
    testsupport::NgircdServer ircd;
    ASSERT_TRUE(ircd.Start()) << ircd.Error().toStdString();
    testsupport::LineClient reader;
    ASSERT_TRUE(reader.Connect(ircd.Port()));
    ASSERT_TRUE(reader.Register("reader"));
    reader.Send("JOIN #room");
    ASSERT_FALSE(reader.WaitFor(" 366 ").isEmpty());

    TGlobalDataModule::AppRegStorage()->clear();
    auto form = std::make_unique<TMainForm>();
    form->show();
    auto *connection = new TIRCThread();
    connection->ChangeNickname("typist");
    connection->Username = "typist";
    connection->RealName = "Test";
    connection->PacingMs = 20;
    TMainForm *window = form.get();
    // Creates a channel tab only when the connection's own nick joins and no tab exists yet for
    // that channel; serveUntil waits for this tab.
    connection->OnJoin = [window](TIRCThread *c, const QByteArray &who, const QByteArray &, const QByteArray &ch) {
        if (who == c->GetNickname() && !window->FindChannelTab(c, QString::fromUtf8(ch)))
            window->CreateChannelTab(c, ch);
    };
    windowtest::AddTestConnection(form.get(), connection);
    // Connect and Join are set up before Start, so the join is requested as soon as the connection
    // is running.
    connection->Connect("127.0.0.1", ircd.Port());
    connection->Join("#room");
    connection->Start();

    // Serves the window thread while waiting for what the reader receives.
    auto serveUntil = [&](const std::function<bool()> &done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QByteArray line;
            reader.ReadLine(line, 10);
        }
        return done();
    };
    ASSERT_TRUE(serveUntil([&] { return form->FindChannelTab(connection, QStringLiteral("#room")) != nullptr; },
                           10000));
    TChannelTabSheet *tab = form->FindChannelTab(connection, QStringLiteral("#room"));
    AttachInputLine(tab);
    TInputRichEdit *input = tab->Input;

    // Types "hi ", turns bold on, types "th", a non-ASCII character given as a key event with
    // UTF-8 text, and "re". Ctrl+Return starts a new row, Ctrl+O drops the style, and Enter sends
    // both rows.
    QTest::keyClicks(input, QStringLiteral("hi "));
    QTest::keyClick(input, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("th"));
    QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString::fromUtf8("\xc3\xa9"), Qt::NoModifier);
    QTest::keyClicks(input, QStringLiteral("re"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClicks(input, QStringLiteral("/me waves"));
    QTest::keyClick(input, Qt::Key_Return);

    // Matches any line the reader received whose prefix starts with the typist's nick and whose
    // end equals tail.
    auto seen = [&](const QByteArray &tail) {
        for (const QByteArray &line : reader.Seen())
            if (line.startsWith(":typist!") && line.endsWith(tail))
                return true;
        return false;
    };
    // The bold code and the non-ASCII character's UTF-8 bytes arrive unchanged. The "/me" row
    // arrives as an ACTION wrapped in \x01 characters.
    EXPECT_TRUE(serveUntil([&] { return seen(" PRIVMSG #room :hi \x02th\xc3\xa9re"); }, 10000));
    EXPECT_TRUE(serveUntil([&] { return seen(" PRIVMSG #room :\x01" "ACTION waves\x01"); }, 10000));

    // BeginClosing runs before the form is destroyed, and the events processed afterwards let any
    // deferred deletions run.
    form->BeginClosing();
    form.reset();
    QCoreApplication::processEvents();
}

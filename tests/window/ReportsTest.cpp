// The window's side of the web site and the reports: the update check at
// start and its notice, the About and Suggest actions, the exception report
// with the stack of the throw, exceptions escaping connection event handlers,
// the colour picker of the input lines and the version text they all share.
#include <gtest/gtest.h>

#include "AboutFormUnit.h"
#include "ConfigUnit.h"
#include "ExceptionFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCEventHandover.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"
#include "InputRichEditUnit.h"
#include "LocalHttpServer.h"
#include "MainFormActions.h"
#include "MainFormLifecycle.h"
#include "MainFormReports.h"
#include "MainFormUnit.h"
#include "MessageDlgUnit.h"
#include "ProgressFormUnit.h"
#include "SuggestFormUnit.h"
#include "TabSheets.h"
#include "TextColorFormUnit.h"
#include "UpdateCheckUnit.h"
#include "VersionUnit.h"
#include "WindowTestUtil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Kept out of line so that its name is in the recorded stack.
[[gnu::noinline]] void ThrowFromDeepInside(const std::string &message)
{
    // Leaving through this separate frame puts this function and this file at the top of the
    // recorded throw stack, which ExceptionReportHasTheThrowSiteAndNoPassword looks for in the
    // first frame line.
    throw std::runtime_error(message);
}

// Each test gets a fresh instance folder, cleared stored answers, and the maker's web site pointed
// at a local HTTP server. Opened pages, sending-result boxes and message texts are recorded in
// lists instead of being shown, and every message box is answered with whatever MessageAnswer
// holds when it is asked.
class ReportsWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        TMainConfig::SetInstanceFolder(Folder.path());
        // Clearing the stored answers keeps a notice remembered by an earlier test from silencing
        // this test's notices.
        TGlobalDataModule::AppRegStorage()->clear();
        TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
        // The server must be listening before its address becomes the web site that every check
        // and send goes to.
        ASSERT_TRUE(Server.Start());
        SetMakerWebSite(Server.Address());
        // No browser is started; each URL is kept in Opened in call order and the open reports
        // success.
        WebPageOpener = [this](const QUrl &url) {
            Opened << url;
            return true;
        };
        // Each box is kept as "sent:caption", with the bool formatted as a number, e.g.
        // "1:Suggestion sent successfully".
        SendingResultBoxHook = [this](QWidget *, bool sent, const QString &caption, const QString &) {
            Boxes << QStringLiteral("%1:%2").arg(sent).arg(caption);
        };
        // The update check at first show only where a test asks for it.
        TMainConfig::Instance()->SetCheckUpdateOnStartup(false);
        // Only Form is owned by the fixture; Reports, Lifecycle and Actions are plain pointers
        // into the built window.
        TMainWindowParts parts = BuildMainWindow();
        Form = std::move(parts.Form);
        Reports = parts.Reports;
        Lifecycle = parts.Lifecycle;
        Actions = parts.Actions;
        ASSERT_NE(Reports, nullptr);
        // Actions triggered on the form must reach this same reports object, or the tests would
        // inspect a different one.
        ASSERT_EQ(Form->Reports(), Reports);
        // The lambda reads MessageAnswer at call time, so a test may change the answer between two
        // checks.
        Form->Dialogs().MessageAnswer = [this](const QString &text, TMsgDlgButtons, TMsgDlgType) {
            Messages << text;
            return MessageAnswer;
        };
    }

    void TearDown() override
    {
        // Waiting for every web request thread to end first keeps a request's end from arriving
        // while or after the form is closed.
        EXPECT_TRUE(QTest::qWaitFor([] { return TWebRequestThread::RunningCount() == 0; }, 10000));
        windowtest::CloseTestWindow(Form);
        // The hooks capture this fixture, so they are cleared before it goes away and cannot be
        // called by a later test.
        WebPageOpener = nullptr;
        SendingResultBoxHook = nullptr;
        TEventHandover::Instance().OnHandlerError = nullptr;
        SetMakerWebSite(QString());
        TMainConfig::DestroyInstance();
    }

    // The update check at start against the server's answer; true once it ended.
    bool RunStartupCheck()
    {
        // Counting from the current size lets one test run several checks in a row against the
        // same server.
        const int before = Server.RequestLines.size();
        Reports->StartUpdateCheck();
        if (!QTest::qWaitFor([&] { return Server.RequestLines.size() > before; }, 10000))
            return false;
        // The request line can arrive before the request thread has finished, so both waits are
        // needed.
        if (!QTest::qWaitFor([] { return TWebRequestThread::RunningCount() == 0; }, 10000))
            return false;
        QTest::qWait(20); // the end's queued call
        return true;
    }

    QTemporaryDir Folder;
    TLocalHttpServer Server;
    std::unique_ptr<TMainForm> Form;
    TMainFormReports *Reports = nullptr;
    TMainFormLifecycle *Lifecycle = nullptr;
    TMainFormActions *Actions = nullptr;
    QStringList Messages;
    // With Ok as the default, a new-version notice is accepted and opens the download page.
    int MessageAnswer = mrOk;
    QList<QUrl> Opened;
    QStringList Boxes;
};

} // namespace

// The server's body is compared with the running version's text exactly, so a trailing CR LF
// already counts as a different version.
TEST_F(ReportsWindowTest, NewVersionNoticeOnlyForADifferentText)
{
    const QString mine = ApplicationVersionText();
    struct Case {
        QByteArray Body;
        bool Notice;
    };
    for (const Case &c : {Case{mine.toUtf8(), false}, Case{"99.1.2.3", true}, Case{mine.toUtf8() + "\r\n", true}}) {
        Messages.clear();
        Opened.clear();
        Server.SetBody("/currentversion", c.Body);
        ASSERT_TRUE(RunStartupCheck());
        ASSERT_EQ(Messages.size(), c.Notice ? 1 : 0) << c.Body.constData();
        if (!c.Notice)
            continue;
        // The body is quoted verbatim inside the notice, including any line break.
        EXPECT_EQ(Messages[0], QStringLiteral("There is a new version available!\r\n\r\nYou have version ") + mine
                                   + QStringLiteral(" but the latest version is ") + QString::fromUtf8(c.Body)
                                   + QStringLiteral("\r\n\r\nClick OK to go to the download page to get the latest "
                                                    "version."));
        // Because the answer is Ok, exactly one page is opened: download.html under the server's
        // address.
        ASSERT_EQ(Opened.size(), 1);
        EXPECT_EQ(Opened[0].toString(), Server.Address() + QStringLiteral("/download.html"));
    }
}

// Three ways a check ends quietly: the notice is cancelled, the notice was remembered, or the
// server answers with an error.
TEST_F(ReportsWindowTest, CancelledRememberedOrFailedCheckOpensNothing)
{
    Server.SetBody("/currentversion", "99.1.2.3");
    // Cancel still shows the notice once, but it opens no page.
    MessageAnswer = mrCancel;
    ASSERT_TRUE(RunStartupCheck());
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Opened.isEmpty());

    // A remembered notice answers Cancel without showing anything, whatever
    // was stored.
    Messages.clear();
    MessageAnswer = mrOk;
    RememberAnswer(TMainFormReports::NewVersionMessage, mrOk);
    ASSERT_TRUE(RunStartupCheck());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Opened.isEmpty());

    // A failed check shows nothing.
    TGlobalDataModule::AppRegStorage()->clear();
    // A 500 reply still makes RunStartupCheck see the request, but it produces no notice.
    Server.SetReply("/currentversion", {500, "Internal Server Error", "", {}, false});
    ASSERT_TRUE(RunStartupCheck());
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Opened.isEmpty());
}

// The update check runs on the first show only when the config asks for it; SetUp turned it off
// for every other test.
TEST_F(ReportsWindowTest, FirstShowRunsTheCheckWhenAskedTo)
{
    Server.SetBody("/currentversion", "99.1.2.3");
    TMainConfig::Instance()->SetCheckUpdateOnStartup(true);
    TMainFormLifecycle *lifecycle = Lifecycle;
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lifecycle->UpdateCheckStarted(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Messages.size() == 1; }, 10000));
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("There is a new version available!")));
    // The lifecycle's version text is the same text the notice compares with.
    EXPECT_EQ(lifecycle->VersionText(), ApplicationVersionText());
    // The CTCP VERSION answer uses the same text.
    ASSERT_NE(Actions, nullptr);
    EXPECT_EQ(Actions->VersionText(), ApplicationVersionText());
}

// DialogAnswer takes the About box in place of its modal run. The box is shown so that its own
// update check can fill in the label, and the test waits for that.
TEST_F(ReportsWindowTest, AboutActionShowsTheBoxWithTheCheck)
{
    Server.SetBody("/currentversion", "99.1.2.3");
    bool shown = false;
    Form->Dialogs().DialogAnswer = [&](QDialog *dialog) {
        auto *about = qobject_cast<TAboutForm *>(dialog);
        EXPECT_NE(about, nullptr);
        if (!about)
            return int(QDialog::Rejected);
        shown = true;
        about->show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return about->LatestVersionLabel->text() == QStringLiteral("Latest version is 99.1.2.3"); },
            10000));
        // The update button is visible because the server's version differs from the running one.
        EXPECT_TRUE(about->UpdateButton->isVisible());
        return int(QDialog::Accepted);
    };
    Form->AboutItem->trigger();
    EXPECT_TRUE(shown);
}

// The suggestion is sent while a progress dialog is up, and the result box follows once the
// request has ended.
TEST_F(ReportsWindowTest, SuggestActionSendsUnderTheProgressDialog)
{
    Server.SetBody("/suggestafeat.php", "ok");
    QString task;
    Form->Dialogs().DialogAnswer = [&](QDialog *dialog) {
        auto *suggest = qobject_cast<TSuggestForm *>(dialog);
        EXPECT_NE(suggest, nullptr);
        if (!suggest)
            return int(QDialog::Rejected);
        suggest->show();
        suggest->SuggestionMemo->setPlainText(QStringLiteral("a b"));
        suggest->NameEdit->setText(QStringLiteral("N"));
        suggest->EmailEdit->setText(QStringLiteral("A"));
        // The progress dialog runs modally until the request's end closes it.
        QTimer::singleShot(0, suggest, [&] {
            if (TProgressForm *progress = Reports->ProgressForm())
                task = progress->TaskLabel->text();
        });
        suggest->SendButton->click();
        // The suggest form's own result is passed back as if it had been run modally.
        return suggest->result();
    };
    Form->SuggestAFeatureAction->trigger();
    EXPECT_EQ(task, QStringLiteral("Sending suggestion"));
    // The request's end has hidden the progress dialog by the time the action returns.
    EXPECT_FALSE(Reports->ProgressForm()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes.isEmpty(); }, 10000));
    EXPECT_EQ(Boxes, QStringList{"1:Suggestion sent successfully"});
    ASSERT_EQ(Server.RequestLines.size(), 1);
    // The content is "Sender: N <A>", CR LF twice, then the text, percent-encoded: %20 for a
    // space, %3C and %3E for the angle brackets, %0D%0A for each line break.
    EXPECT_EQ(Server.RequestLines[0],
              "GET /suggestafeat.php?content=Sender:%20N%20%3CA%3E%0D%0A%0D%0Aa%20b HTTP/1.1");
}

// The report starts with the version and the type with its message, masks the proxy password
// wherever it appears, and lists the throw's stack.
TEST_F(ReportsWindowTest, ExceptionReportHasTheThrowSiteAndNoPassword)
{
    // With the password in the config, the password in the message is shown as "***" in both the
    // label and the report.
    TMainConfig::Instance()->SetProxyPassword(QStringLiteral("pw-secret-1"));
    QString description;
    QString report;
    Form->Dialogs().DialogAnswer = [&](QDialog *dialog) {
        auto *form = qobject_cast<TExceptionForm *>(dialog);
        EXPECT_NE(form, nullptr);
        if (form) {
            description = form->DescriptionLabel->text();
            report = form->ReportText();
        }
        return int(QDialog::Rejected);
    };
    try {
        ThrowFromDeepInside("proxy refused pw-secret-1");
    } catch (const std::exception &error) {
        // The type name is passed separately from the exception object and shows up in both the
        // description and the report's second line.
        Form->ShowExceptionReport(&error, "std::runtime_error");
    }
    EXPECT_EQ(description, QStringLiteral("Unhandled exception of type std::runtime_error occured:\nproxy refused ***"));
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    // The report's lines are separated by CR LF; at least the version line, the type line, the tab
    // line and one frame are expected.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Exception for version ") + ApplicationVersionText());
    EXPECT_EQ(lines[1], QStringLiteral("std::runtime_error: proxy refused ***"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tabs: True")));
    EXPECT_FALSE(report.contains(QStringLiteral("pw-secret-1")));
    // The first frame after the report's lines is the throwing function.
    const QStringList frames = lines.filter(QRegularExpression(QStringLiteral("^#\\d+ 0x")));
    ASSERT_FALSE(frames.isEmpty()) << report.toStdString();
    EXPECT_TRUE(frames[0].contains(QStringLiteral("ThrowFromDeepInside"))) << report.toStdString();
    EXPECT_TRUE(frames[0].contains(QStringLiteral("ReportsTest.cpp:"))) << report.toStdString();
}

// An exception that is not a std::exception, and one that escapes a connection event handler, both
// end in an exception report.
TEST_F(ReportsWindowTest, UnknownExceptionAndHandlerExceptionsReachTheReport)
{
    QStringList reports;
    Form->Dialogs().DialogAnswer = [&](QDialog *dialog) {
        if (auto *form = qobject_cast<TExceptionForm *>(dialog))
            reports << form->DescriptionLabel->text() + QLatin1Char('|') + form->ReportText();
        return int(QDialog::Rejected);
    };
    try {
        throw 42;
    } catch (...) {
        // With a null exception and a null type name, the report uses the unknown-exception text
        // and an "EUnknown: Unknown exception" line.
        Form->ShowExceptionReport(nullptr, nullptr);
    }
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral(
        "An unknown exception occured. You are recommended to restart Orvane IRC as soon as possible.|")));
    EXPECT_TRUE(reports[0].contains(QStringLiteral("\r\nEUnknown: Unknown exception\r\n")));

    // A connection event handler that throws on the window thread: the raising
    // thread goes on, and the report follows.
    InstallHandlerExceptionReports();
    Form->show();
    THandoverClient client;
    bool rethrown = false;
    bool returned = false;
    // The handler is called from a second thread. Call must not rethrow the handler's exception to
    // that thread, so the test expects returned to be true and rethrown to stay false.
    std::thread raiser([&] {
        try {
            TEventHandover::Instance().Call(client, [] { ThrowFromDeepInside("from a handler"); });
        } catch (...) {
            rethrown = true;
        }
        returned = true;
    });
    // The wait serves the window thread's events, where the handler runs and the report is shown;
    // the thread is joined only after that.
    const bool done = QTest::qWaitFor([&] { return reports.size() == 2; }, 10000);
    raiser.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(rethrown);
    EXPECT_TRUE(reports[1].contains(QStringLiteral("std::runtime_error: from a handler")));
    EXPECT_TRUE(reports[1].contains(QStringLiteral("ThrowFromDeepInside"))) << reports[1].toStdString();
}

// Ctrl+K in an input line opens the colour picker above the caret. Typed codes or a palette click
// set the colour of what is typed next, and Enter just closes the picker.
TEST_F(ReportsWindowTest, CtrlKPicksTheColourOfTheNextCharacter)
{
    Form->resize(900, 600);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    // The connection is owned by the window's connection list; the server tab gets an input line
    // that is then given focus.
    TIRCThread *connection = windowtest::AddTestConnection(Form.get(), new TIRCThread());
    TServerTabSheet *tab = Form->CreateServerTab(connection, QStringLiteral("irc.example.org"));
    ASSERT_NE(tab, nullptr);
    AttachInputLine(tab);
    Form->ActivateTab(tab);
    TInputRichEdit *input = tab->Input;
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hi"));

    // The picker is fetched before the first Ctrl+K, and the same object is the one shown each
    // time.
    TColorForm *picker = Reports->ColorForm();
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Form->StatusText()
                   == QStringLiteral("Choose new text color either by clicking the color or writing the number");
        },
        3000));
    // Above the caret.
    const QRect caret(input->viewport()->mapToGlobal(input->cursorRect().topLeft()), input->cursorRect().size());
    // In global coordinates, the picker's bottom edge is at or above the caret's top.
    EXPECT_LE(picker->geometry().bottom(), caret.top());
    // The x ends the colour code, closes the picker and goes into the input as the third
    // character.
    QTest::keyClicks(picker, QStringLiteral("4,8x"));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(input->toPlainText(), QStringLiteral("hix"));
    // A cursor at position 3 reads the format of the character before it, which is the x.
    QTextCursor cursor(input->document());
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().foreground().color(), TGlobalDataModule::MircColorSet(4, 0));
    EXPECT_EQ(cursor.charFormat().background().color(), TGlobalDataModule::MircColorSet(0, 1));
    EXPECT_EQ(input->textCursor().position(), 3);

    // Enter closes the picker and inserts nothing; a click sets the colour.
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 2000));
    // Return closes the picker without adding anything to the text.
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(input->toPlainText(), QStringLiteral("hix"));
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }, 2000));
    // Clicking the centre of palette cell (1,1) closes the picker and sets the typing style's
    // foreground to that cell's colour.
    QTest::mouseClick(picker->Palette(), Qt::LeftButton, Qt::NoModifier, picker->Palette()->CellRect(1, 1).center());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(input->TypingStyle().ForeColor, QColorToColorValue(TGlobalDataModule::MircColorSet(1, 1)));
}

// The update check, the about box, suggestions and exception reports against
// a local HTTP server.
#include <gtest/gtest.h>

#include "AboutFormUnit.h"
#include "ExceptionFormUnit.h"
#include "LocalHttpServer.h"
#include "SuggestFormUnit.h"
#include "UpdateCheckUnit.h"
#include "VersionUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// The last result box the code asked for, captured by the hook so that no real box opens.
struct TBox
{
    // Whether the send was reported as successful.
    bool Sent = false;
    QString Caption;
    QString Text;
};

// Runs each test against a local HTTP server and records result boxes and opened pages through
// global hooks, which TearDown resets.
class ReportsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The maker web site is pointed at the local server, so update checks, suggestions and
        // reports all go there.
        ASSERT_TRUE(Server.Start());
        SetMakerWebSite(Server.Address());
        // Records the box instead of showing it, so tests wait on Box rather than on a modal
        // window.
        SendingResultBoxHook = [this](QWidget *, bool sent, const QString &caption, const QString &text) {
            Box = TBox{sent, caption, text};
        };
        // Opened pages are recorded and reported as opened, so no browser starts.
        WebPageOpener = [this](const QUrl &url) {
            Opened << url;
            return true;
        };
    }
    void TearDown() override
    {
        // Whatever a test started has ended before the server goes.
        EXPECT_TRUE(QTest::qWaitFor([] { return TWebRequestThread::RunningCount() == 0; }, 10000));
        // The timeout and the hooks are global, so a value set by one test, such as the 300 ms
        // timeout, must not carry into the next.
        TWebRequestThread::SetTimeoutMs(0);
        SendingResultBoxHook = nullptr;
        WebPageOpener = nullptr;
        SetMakerWebSite(QString());
    }

    // Runs a request to its end and gives its result.
    static TWebRequestResult Run(TWebRequestThread *thread)
    {
        // Stays empty until the end reaches the callback, and qWaitFor processes events while it
        // waits, which lets the end be delivered to the receiver.
        std::optional<TWebRequestResult> result;
        // A local receiver is enough because Run returns only once the end has arrived or the wait
        // has timed out; on timeout the failed expectation is reported and a default result
        // returned.
        QObject receiver;
        thread->Start(&receiver, [&](const TWebRequestResult &r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(TWebRequestResult());
    }

    // Waits up to ten seconds for the hook to record a box.
    bool WaitForBox() { return QTest::qWaitFor([this] { return Box.has_value(); }, 10000); }

    // Started in SetUp and destroyed with the fixture, after TearDown has waited for every request
    // thread to end.
    TLocalHttpServer Server;
    std::optional<TBox> Box;
    // Each address passed to the page opener, in order, so a test can take them off the front.
    QList<QUrl> Opened;
};

} // namespace

TEST(QueryEncodingTest, EncodesExactlyTheListedBytes)
{
    struct Case {
        QByteArray In;
        QByteArray Out;
    };
    // Each row pairs input bytes with the exact expected output. Space, the listed symbols and
    // control bytes up to 0x20 are percent-encoded with upper-case hex digits, while &=+? and the
    // other listed punctuation pass through unchanged, as do 0x7F and 0x80.
    const Case cases[] = {
        {"a b", "a%20b"},
        {"#%*<>[]", "%23%25%2A%3C%3E%5B%5D"},
        {"\r\n\t", "%0D%0A%09"},
        {QByteArray("\x00\x1F\x20\x21", 4), "%00%1F%20!"},
        {"&=+?", "&=+?"},                         // left as they are
        {"az09-_.~!$'()/:;@,{}|\\^`\"", "az09-_.~!$'()/:;@,{}|\\^`\""},
        {"\x7F\x80", "\x7F\x80"},                 // only bytes above 0x80
        {"\x81\xC3\xA9\xFF", "%81%C3%A9%FF"},     // upper-case digits
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncodeQueryText(c.In), c.Out) << c.In.toHex().constData();
}

TEST(VersionTextTest, FourNumbersFromTheBuild)
{
    // The version text must be the four build numbers joined by dots, and the update check uses
    // that same text.
    const QString version = ApplicationVersionText();
    const TVersionNumbers n = ApplicationVersionNumbers();
    EXPECT_EQ(version, QStringLiteral("%1.%2.%3.%4").arg(n.Major).arg(n.Minor).arg(n.Release).arg(n.Build));
    EXPECT_EQ(TUpdateCheckThread::VersionText(), version);
}

TEST(HideSecretsTest, PasswordsBecomeStars)
{
    struct Case {
        QString In;
        QStringList Secrets;
        QString Out;
    };
    // Every occurrence of each listed secret becomes ***, even inside a word, as "and" becoming
    // "***nd" shows. With no secrets, the word after PASS and after "identify" is still hidden,
    // while "pass" in ordinary text is left alone, and an empty secret hides nothing.
    const Case cases[] = {
        {"proxy said hunter2 twice: hunter2", {"hunter2"}, "proxy said *** twice: ***"},
        {"a longer secret and a", {"a", "longer secret"}, "*** *** ***nd ***"},
        {"PASS s3cret", {}, "PASS ***"},
        {"PRIVMSG NickServ :identify mypw", {}, "PRIVMSG NickServ :identify ***"},
        {"you may pass the test", {}, "you may pass the test"},
        {"nothing here", {QString()}, "nothing here"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HideSecrets(c.In, c.Secrets), c.Out) << c.In.toStdString();
}

TEST_F(ReportsTest, UpdateCheckGetsTheBodyOrFails)
{
    // The trailing CRLF shows that the body comes back whole, without trimming.
    Server.SetBody("/currentversion", "9.8.7.6\r\n");
    TWebRequestResult result = Run(new TUpdateCheckThread);
    EXPECT_TRUE(result.Sent);
    EXPECT_TRUE(result.Succeeded);
    EXPECT_EQ(result.Body, QStringLiteral("9.8.7.6\r\n")); // whole, as sent
    ASSERT_EQ(Server.RequestLines.size(), 1);
    // The check sends exactly one GET to /currentversion over HTTP/1.1.
    EXPECT_EQ(Server.RequestLines[0], "GET /currentversion HTTP/1.1");

    // Not found, a redirect that is not followed, no server at all.
    Server.SetReply("/currentversion", {404, "Not Found", "", {}, false});
    result = Run(new TUpdateCheckThread);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_FALSE(result.ErrorMessage.isEmpty());
    // A 302 is not followed: the check fails and its message contains the status code.
    Server.SetReply("/currentversion", {302, "Found", "", {{"Location", "/elsewhere"}}, false});
    result = Run(new TUpdateCheckThread);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("302"))) << result.ErrorMessage.toStdString();

    // Listening on port 0 and closing again yields a port on which nothing listens, so the
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // Points the next check at that closed port.
    SetMakerWebSite(QStringLiteral("http://127.0.0.1:%1").arg(port));
    result = Run(new TUpdateCheckThread);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_FALSE(result.ErrorMessage.isEmpty());
}

TEST_F(ReportsTest, ARequestWithoutAnswerEndsAtTheTimeOut)
{
    // The held reply never answers, so only the 300 ms timeout can end the request, which ends as
    // a failure with a message.
    TWebRequestThread::SetTimeoutMs(300);
    TLocalHttpServer::TReply held;
    held.Hold = true;
    Server.SetReply("/currentversion", held);
    const TWebRequestResult result = Run(new TUpdateCheckThread);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_FALSE(result.ErrorMessage.isEmpty());
}

TEST_F(ReportsTest, EndIsNotDeliveredToAReceiverThatIsGone)
{
    TLocalHttpServer::TReply held;
    held.Hold = true;
    held.Body = "1.2.3.4";
    Server.SetReply("/currentversion", held);
    bool called = false;
    auto receiver = std::make_unique<QObject>();
    (new TUpdateCheckThread)->Start(receiver.get(), [&](const TWebRequestResult &) { called = true; });
    // Waits until the server has the request, so the thread is surely in flight before the
    // receiver goes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Server.HeldCount() == 1; }, 5000));
    // The receiver is destroyed first and the reply released after, so the end arrives with no
    // receiver and the callback must not run.
    receiver.reset();
    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor([] { return TWebRequestThread::RunningCount() == 0; }, 5000));
    QTest::qWait(50); // let a wrongly queued end arrive, if there were one
    EXPECT_FALSE(called);
}

TEST_F(ReportsTest, AboutBoxShowsTheLatestVersion)
{
    const QString mine = ApplicationVersionText();
    struct Case {
        QByteArray Body;
        bool UpdateShown;
    };
    // The same version text hides the update button; a different version, or the same text with a
    // trailing newline, shows it, so the body is compared exactly as received.
    for (const Case &c : {Case{mine.toUtf8(), false}, Case{"99.0.0.1", true}, Case{mine.toUtf8() + "\n", true}}) {
        Server.SetBody("/currentversion", c.Body);
        TAboutForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("About..."));
        // The own version is shown as soon as the form exists, before it is shown.
        EXPECT_EQ(form.VersionLabel->text(), QStringLiteral("Your version: ") + mine);
        EXPECT_EQ(form.LatestVersionLabel->text(), QStringLiteral("Checking for latest version..."));
        form.show();
        // Waits until the checking text is replaced by the result.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form.LatestVersionLabel->text() != QStringLiteral("Checking for latest version..."); }, 10000));
        EXPECT_EQ(form.LatestVersionLabel->text(), QStringLiteral("Latest version is ") + QString::fromUtf8(c.Body));
        EXPECT_EQ(form.UpdateButton->isVisible(), c.UpdateShown) << c.Body.constData();
        if (c.UpdateShown) {
            // Clicking Update opens the setup file's address on the maker web site through
            // WebPageOpener.
            QTest::mouseClick(form.UpdateButton, Qt::LeftButton);
            ASSERT_EQ(Opened.size(), 1);
            EXPECT_EQ(Opened.takeFirst().toString(), Server.Address() + QStringLiteral("/OrvaneIRCSetup.exe"));
        }
    }
}

TEST_F(ReportsTest, AboutBoxShowsAFailedCheckAndSurvivesALateOne)
{
    // A 500 reply makes the check fail, and the label shows the error prefix followed by a reason.
    Server.SetReply("/currentversion", {500, "Internal Server Error", "", {}, false});
    {
        TAboutForm form;
        form.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form.LatestVersionLabel->text().startsWith(QStringLiteral("An error occured: \n")); },
            10000));
        // Something follows the prefix, so the reason is not empty.
        EXPECT_GT(form.LatestVersionLabel->text().size(), QStringLiteral("An error occured: \n").size());
        EXPECT_FALSE(form.UpdateButton->isVisible());
    }
    // The box closes before the check ends: the end touches nothing.
    TLocalHttpServer::TReply held;
    held.Hold = true;
    held.Body = "2.0.0.0";
    Server.SetReply("/currentversion", held);
    {
        TAboutForm form;
        form.show();
        // Leaving the block destroys the form while the server still holds the request.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Server.HeldCount() == 1; }, 5000));
    }
    // The release lets the end arrive after the form is gone; the test passes when the thread
    // count falls to zero and the short wait passes without touching the destroyed form.
    Server.Release();
    ASSERT_TRUE(QTest::qWaitFor([] { return TWebRequestThread::RunningCount() == 0; }, 5000));
    QTest::qWait(50);
}

TEST_F(ReportsTest, SuggestionIsSentEncodedAndThanked)
{
    Server.SetBody("/suggestafeat.php", "thanks");
    TSuggestForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Suggest a feature"));
    QStringList progress;
    bool progressClosed = false;
    // The progress hooks replace the modal progress window: IsShown reports that none is showing,
    // and ShowModal records the texts and blocks in qWaitFor until Close runs, as a modal loop
    // would.
    form.Progress.IsShown = [] { return false; };
    form.Progress.ShowModal = [&](const QString &task, const QString &description) {
        progress << task << description;
        // Modal until the end closes it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return progressClosed; }, 10000));
    };
    form.Progress.Close = [&] {
        EXPECT_FALSE(Box.has_value()); // closed before the box
        progressClosed = true;
    };
    form.SuggestionMemo->setPlainText(QStringLiteral("a b"));
    form.NameEdit->setText(QStringLiteral("N"));
    form.EmailEdit->setText(QStringLiteral("A"));
    form.show();
    QTest::mouseClick(form.SendButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(progress, QStringList({"Sending suggestion", "Please stand by"}));
    EXPECT_TRUE(progressClosed);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(Server.RequestLines.size(), 1);
    // The content is "Sender: Name <Email>", then CRLF twice, then the text, all percent-encoded
    // into the content query, so N, A and "a b" give Sender:%20N%20%3CA%3E%0D%0A%0D%0Aa%20b.
    EXPECT_EQ(Server.RequestLines[0],
              "GET /suggestafeat.php?content=Sender:%20N%20%3CA%3E%0D%0A%0D%0Aa%20b HTTP/1.1");
    EXPECT_TRUE(Box->Sent);
    EXPECT_EQ(Box->Caption, QStringLiteral("Suggestion sent successfully"));
    EXPECT_EQ(Box->Text, QStringLiteral("Thank you very much for suggesting a feature!"));
}

TEST_F(ReportsTest, SuggestionFollowsRedirectsAndKeepsQueryCharacters)
{
    // Unlike the update check, the suggestion send follows the 302 to its Location path, so the
    // server sees two requests.
    Server.SetReply("/suggestafeat.php", {302, "Found", "", {{"Location", "/thanks.html"}}, false});
    Server.SetBody("/thanks.html", "ok");
    TSuggestForm form;
    // "&=+?" go as they are; what an address cannot carry raw goes
    // percent-encoded (U+0080 is C2 80 in UTF-8).
    form.SuggestionMemo->setPlainText(QString::fromLatin1("x&y=z+1?{}|\\^`\"\x7F") + QChar(0x80));
    form.show();
    QTest::mouseClick(form.SendButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox());
    EXPECT_TRUE(Box->Sent);
    ASSERT_EQ(Server.RequestLines.size(), 2);
    // With an empty name and email, the sender line still appears as Sender:%20%20%3C%3E.
    EXPECT_EQ(Server.RequestLines[0].toStdString(),
              "GET /suggestafeat.php?content=Sender:%20%20%3C%3E%0D%0A%0D%0Ax&y=z+1?"
              "%7B%7D%7C%5C%5E%60%22%7F%C2%80 HTTP/1.1");
    // The redirect target is fetched with a plain GET.
    EXPECT_EQ(Server.RequestLines[1], "GET /thanks.html HTTP/1.1");
}

// An empty suggestion sends no request and still reports success with the thank-you caption.
TEST_F(ReportsTest, EmptySuggestionSendsNothingAndStillThanks)
{
    TSuggestForm form;
    form.NameEdit->setText(QStringLiteral("N"));
    form.show();
    QTest::mouseClick(form.SendButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox());
    EXPECT_TRUE(Box->Sent);
    EXPECT_EQ(Box->Caption, QStringLiteral("Suggestion sent successfully"));
    EXPECT_TRUE(Server.RequestLines.isEmpty());
}

TEST_F(ReportsTest, FailedSendSaysSoWithTheReason)
{
    // A 503 makes the box report failure, with the error prefix followed by a reason.
    Server.SetReply("/suggestafeat.php", {503, "Service Unavailable", "", {}, false});
    TSuggestForm form;
    form.SuggestionMemo->setPlainText(QStringLiteral("idea"));
    form.show();
    QTest::mouseClick(form.SendButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox());
    EXPECT_FALSE(Box->Sent);
    EXPECT_TRUE(Box->Text.startsWith(QStringLiteral("The suggestion could not be sent: "))) << Box->Text.toStdString();
    EXPECT_GT(Box->Text.size(), QStringLiteral("The suggestion could not be sent: ").size());
}

TEST_F(ReportsTest, ExceptionReportSendsExactlyWhatItShows)
{
    Server.SetBody("/exceptionreport.php", "");
    TExceptionForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Exception"));
    form.SetDescription(QStringLiteral("Unhandled exception of type std::runtime_error occured:\nboom"));
    form.SetReportLines({"Exception for version 1.2.3.4", "std::runtime_error: boom", "", "#0 Thrower() at a.cpp:3"});
    EXPECT_EQ(form.Pages->tabText(0), QStringLiteral("Exception note"));
    EXPECT_EQ(form.Pages->tabText(1), QStringLiteral("Stack trace"));
    EXPECT_TRUE(form.StackTraceMemo->isReadOnly());
    form.show();
    QTest::mouseClick(form.SendButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBox());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(Box->Sent);
    EXPECT_EQ(Box->Caption, QStringLiteral("Report sent successfully"));
    EXPECT_EQ(Box->Text, QStringLiteral("Thank you very much for reporting this error!"));
    ASSERT_EQ(Server.RequestLines.size(), 1);
    // The report lines are joined with CRLF, the empty line included, and encoded with
    // EncodeQueryText exactly as the shown lines read.
    EXPECT_EQ(Server.RequestLines[0],
              "GET /exceptionreport.php?content="
              + EncodeQueryText("Exception for version 1.2.3.4\r\nstd::runtime_error: boom\r\n\r\n#0 Thrower() at a.cpp:3")
              + " HTTP/1.1");
}

TEST_F(ReportsTest, ExceptionReportNoThanksAndCloseApplication)
{
    TExceptionForm form;
    form.SetReportLines({"line"});
    bool closeApplication = false;
    form.CloseApplicationHook = [&] { closeApplication = true; };
    form.show();
    // Close application runs its hook and leaves the form open, so No thanks can still be clicked.
    QTest::mouseClick(form.CloseApplicationButton, Qt::LeftButton);
    EXPECT_TRUE(closeApplication);
    QTest::mouseClick(form.NoThanksButton, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // The short wait gives any stray request time to reach the server before the check that none
    // arrived.
    QTest::qWait(50);
    EXPECT_TRUE(Server.RequestLines.isEmpty());
    EXPECT_FALSE(Box.has_value());
}

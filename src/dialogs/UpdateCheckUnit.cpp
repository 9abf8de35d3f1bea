/*
 * Talks to the maker's web site. It builds the request address from an escaped path and query,
 * then runs each GET on a thread of its own with a deadline, and sends the result to a receiver as
 * a queued call. A shared set guarded by a mutex records the threads that have started and not yet
 * ended, so that AbortAll can stop them and RunningCount can count them. The three request classes
 * only differ in the path they build and in whether redirects are followed.
 */
#include "UpdateCheckUnit.h"

#include "VersionUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstring>

std::function<bool(const QUrl &url)> WebPageOpener;

namespace {

std::atomic<int> GTimeoutMs{TWebRequestThread::DefaultTimeoutMs};

QMutex GRunningLock;
// Holds each started request thread until just before it reports its end; it is only touched under
// GRunningLock.
QSet<TWebRequestThread *> GRunning;

bool EncodedInQuery(unsigned char c)
{
    switch (c) {
    case ' ':
    case '#':
    case '%':
    case '*':
    case '<':
    case '>':
    case '[':
    case ']':
        return true;
    default:
        // Bytes from 0x21 to 0x80, apart from those listed above, are left as they are.
        return c < 0x21 || c > 0x80;
    }
}

} // namespace

QByteArray EncodeQueryText(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (EncodedInQuery(c)) {
            out += '%';
            // Examples: a blank becomes "%20", CR LF becomes "%0D%0A", and the UTF-8 bytes 0xC3
            // 0xA9 become "%C3%A9".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

QUrl WebSiteUrl(const QByteArray &pathAndQuery)
{
    // The query encoding leaves a few bytes as they are that an address
    // cannot carry ('"', "\\", "^", "`", "{", "|", "}", 0x7F, 0x80); they travel
    // percent-encoded, which the server reads as the same bytes. Everything
    // else, "%" escapes included, goes exactly as given.
    static const char hex[] = "0123456789ABCDEF";
    QByteArray target;
    target.reserve(pathAndQuery.size());
    for (const char ch : pathAndQuery) {
        const auto c = static_cast<unsigned char>(ch);
        const bool raw = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                      || std::strchr("-._~!$&'()*+,;=:@/?%", c) != nullptr;
        // The test for a zero byte is needed because strchr also finds the string's own
        // terminating zero, so a zero byte would otherwise pass as raw.
        if (raw && c != 0) {
            target += ch;
        } else {
            target += '%';
            target += hex[c >> 4];
            target += hex[c & 0x0F];
        }
    }
    // The escaped path is appended to the text MakerWebSite returns; for example '{' goes as
    // "%7B".
    return QUrl::fromEncoded(MakerWebSite().toUtf8() + target, QUrl::StrictMode);
}

bool OpenWebPage(const QUrl &url)
{
    if (WebPageOpener)
        return WebPageOpener(url);
    return QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------
// TWebRequestThread

int TWebRequestThread::TimeoutMs()
{
    return GTimeoutMs.load();
}

void TWebRequestThread::SetTimeoutMs(int ms)
{
    GTimeoutMs.store(ms > 0 ? ms : DefaultTimeoutMs);
}

TWebRequestThread::TWebRequestThread(QByteArray pathAndQuery, bool followRedirects)
    : FPathAndQuery(std::move(pathAndQuery))
    , FFollowRedirects(followRedirects)
{
    // Registers TWebRequestResult once per process so that the queued Ended connection can carry
    // it across threads.
    static const int registered = qRegisterMetaType<TWebRequestResult>();
    Q_UNUSED(registered);
}

void TWebRequestThread::Start(QObject *receiver, std::function<void(const TWebRequestResult &)> onEnd)
{
    // The end travels to the receiver's thread as a queued call; Qt drops it
    // when the receiver is destroyed first.
    if (receiver && onEnd)
        connect(this, &TWebRequestThread::Ended, receiver, std::move(onEnd), Qt::QueuedConnection);
    // The thread object lives on the thread that created it, so deleteLater frees it there, after
    // run has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    {
        QMutexLocker lock(&GRunningLock);
        // Registered before start so that RunningCount and AbortAll see the request from the
        // moment it starts; run removes it again.
        GRunning.insert(this);
    }
    start();
}

void TWebRequestThread::run()
{
    TWebRequestResult result;
    // Succeeded starts as true, so a request with nothing to send, or one aborted before it began,
    // ends as a success with Sent false.
    result.Succeeded = true;
    if (!FPathAndQuery.isEmpty() && !FAborted.load()) {
        result.Sent = true;
        QNetworkAccessManager manager;
        QNetworkRequest request(WebSiteUrl(FPathAndQuery));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             FFollowRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                              : QNetworkRequest::ManualRedirectPolicy);
        // The transfer timeout only limits a stall between pieces of data; the single-shot
        // deadline below bounds the whole request.
        request.setTransferTimeout(TimeoutMs());
        QNetworkReply *reply = manager.get(request);
        bool timedOut = false;
        // The whole request, not only each wait for data, ends in time.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        connect(reply, &QNetworkReply::finished, reply, [this] { exit(0); });
        deadline.start(TimeoutMs());
        // An abort that was flagged before this point skips the loop, because calling exit before
        // exec has started does not stop exec.
        if (!reply->isFinished() && !FAborted.load())
            exec();
        if (!reply->isFinished())
            reply->abort();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The timeout is checked first, because the abort it caused also sets an error; with the
        // default 30000 ms the message reads "within 30 seconds".
        if (timedOut) {
            result.Succeeded = false;
            result.ErrorMessage = QStringLiteral("No answer from %1 within %2 seconds")
                                      .arg(reply->url().host())
                                      .arg(TimeoutMs() / 1000.0);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.Succeeded = false;
            result.ErrorMessage = reply->errorString();
        } else if (status < 200 || status > 299) {
            // A redirect that is not followed, or anything but success.
            result.Succeeded = false;
            result.ErrorMessage =
                QStringLiteral("The server replied: %1 %2")
                    .arg(status)
                    .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        } else {
            result.Body = QString::fromUtf8(reply->readAll());
        }
        // The reply is deleted here, while the manager that created it is still in scope.
        delete reply;
    }
    {
        QMutexLocker lock(&GRunningLock);
        // Removed before emitting, so when the queued end arrives, RunningCount no longer counts
        // this request.
        GRunning.remove(this);
    }
    emit Ended(result);
}

void TWebRequestThread::AbortAll(int waitMs)
{
    QList<TWebRequestThread *> threads;
    {
        QMutexLocker lock(&GRunningLock);
        threads = GRunning.values();
        for (TWebRequestThread *thread : threads) {
            thread->FAborted.store(true);
            // The threads are flagged and told to exit under the lock, and none can remove itself
            // from the set while it is held.
            thread->exit(1);
        }
    }
    // Called on the thread that frees them (deleteLater), so none goes away
    // while we wait.
    QDeadlineTimer deadline(waitMs);
    // One deadline covers all the waits together: with waitMs 1000 the loop takes about a second
    // in all, not a second for each thread.
    for (TWebRequestThread *thread : threads)
        thread->wait(deadline);
}

int TWebRequestThread::RunningCount()
{
    QMutexLocker lock(&GRunningLock);
    return int(GRunning.size());
}

// ---------------------------------------------------------------------------
// The three requests

TUpdateCheckThread::TUpdateCheckThread()
    : TWebRequestThread(QByteArray(CurrentVersionPath), false)
{
}

QString TUpdateCheckThread::VersionText()
{
    return ApplicationVersionText();
}

QByteArray TSendSuggestionThread::SuggestionText(const QString &suggestion, const QString &name,
                                                 const QString &email)
{
    // With name "n", e-mail "e" and suggestion "Hi", the text is "Sender: n <e>\r\n\r\nHi".
    return QStringLiteral("Sender: %1 <%2>\r\n\r\n%3").arg(name, email, suggestion).toUtf8();
}

QByteArray TSendSuggestionThread::RequestFor(const QString &suggestion, const QString &name, const QString &email)
{
    if (suggestion.isEmpty())
        return QByteArray();
    // Encoded, that gives "/suggestafeat.php?content=Sender:%20n%20%3Ce%3E%0D%0A%0D%0AHi"; an
    // empty name or e-mail address still sends.
    return QByteArray(SuggestionPath) + "content=" + EncodeQueryText(SuggestionText(suggestion, name, email));
}

TSendSuggestionThread::TSendSuggestionThread(const QString &suggestion, const QString &name, const QString &email)
    : TWebRequestThread(RequestFor(suggestion, name, email), true)
{
}

QByteArray TSendExceptionThread::RequestFor(const QString &report)
{
    if (report.isEmpty())
        return QByteArray();
    // An empty report gives an empty path, so its thread sends nothing.
    return QByteArray(ExceptionReportPath) + "content=" + EncodeQueryText(report.toUtf8());
}

TSendExceptionThread::TSendExceptionThread(const QString &report)
    : TWebRequestThread(RequestFor(report), false)
{
}

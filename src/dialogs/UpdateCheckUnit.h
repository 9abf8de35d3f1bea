// Talking to the maker's web site: the update check, suggestions and
// exception reports. Each is a GET below the web site (VersionUnit.h), made on
// a short-lived thread of its own that frees itself when done; its end is
// handed to the window thread.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>

// The query encoding of the texts sent: every byte that is a blank, "#", "%",
// "*", "<", ">", "[", "]", below 0x21 (CR and LF included) or above 0x80
// becomes "%" and its value as two upper-case hexadecimal digits; every other
// byte stays as it is ("&", "=", "+" and "?" included).
QByteArray EncodeQueryText(const QByteArray &text);

// The address of a path (with its query) below the maker's web site.
QUrl WebSiteUrl(const QByteArray &pathAndQuery);

// Paths below the web site.
inline constexpr const char *CurrentVersionPath = "/currentversion";
inline constexpr const char *SuggestionPath = "/suggestafeat.php?";
inline constexpr const char *ExceptionReportPath = "/exceptionreport.php?";
inline constexpr const char *DownloadPagePath = "/download.html";
inline constexpr const char *SetupFilePath = "/OrvaneIRCSetup.exe";

// How a request ended.
struct TWebRequestResult
{
    bool Sent = false;      // false: there was nothing to send
    bool Succeeded = false; // also true when nothing was sent
    QString Body;           // the response body (UTF-8), read whole
    QString ErrorMessage;   // why it failed
};
Q_DECLARE_METATYPE(TWebRequestResult)

// One GET on its own thread. Create it, then Start it: it frees itself after
// it has ended. A thread that is never started is deleted by its creator.
class TWebRequestThread : public QThread
{
    Q_OBJECT

public:
    // No request lives longer than this (connecting, waiting and reading).
    static constexpr int DefaultTimeoutMs = 30000;
    static int TimeoutMs();
    static void SetTimeoutMs(int ms); // tests; 0 or less: the default

    // Starts the thread. onEnd runs on the receiver's thread once the request
    // has ended, unless the receiver has been destroyed by then (then nothing
    // of it is touched).
    void Start(QObject *receiver, std::function<void(const TWebRequestResult &result)> onEnd);

    // The path and query requested; empty when there is nothing to send.
    QByteArray PathAndQuery() const { return FPathAndQuery; }
    bool FollowsRedirects() const { return FFollowRedirects; }

    // Ends every running request (the application is ending) and waits at most
    // waitMs for their threads. Their ends are still reported.
    static void AbortAll(int waitMs);
    // Requests running now.
    static int RunningCount();

signals:
    // Emitted on the request's own thread as it ends.
    void Ended(const TWebRequestResult &result);

protected:
    TWebRequestThread(QByteArray pathAndQuery, bool followRedirects);
    void run() override;

private:
    QByteArray FPathAndQuery;
    bool FFollowRedirects;
    std::atomic<bool> FAborted{false};
};

// Fetches "/currentversion"; the body is the latest version text.
class TUpdateCheckThread : public TWebRequestThread
{
    Q_OBJECT

public:
    TUpdateCheckThread();
    // This application's version text, to compare with the latest.
    static QString VersionText();
};

// Sends a suggestion; nothing when the suggestion is empty. Redirects are
// followed.
class TSendSuggestionThread : public TWebRequestThread
{
    Q_OBJECT

public:
    TSendSuggestionThread(const QString &suggestion, const QString &name, const QString &email);
    // "Sender: %s <%s>" CR LF CR LF and the suggestion, as UTF-8.
    static QByteArray SuggestionText(const QString &suggestion, const QString &name, const QString &email);
    // The path and query of a suggestion, empty for an empty suggestion.
    static QByteArray RequestFor(const QString &suggestion, const QString &name, const QString &email);
};

// Sends an exception report; nothing when the report is empty.
class TSendExceptionThread : public TWebRequestThread
{
    Q_OBJECT

public:
    explicit TSendExceptionThread(const QString &report);
    static QByteArray RequestFor(const QString &report);
};

// Opens a web page in the user's browser. Assigned, the hook does it instead
// (tests); returns whether the page was handed on.
extern std::function<bool(const QUrl &url)> WebPageOpener;
bool OpenWebPage(const QUrl &url);

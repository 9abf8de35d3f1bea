// The life of the server connections and of the application, on the main
// window's side: what happens when the window is first shown, the Connect
// action, starting a connection and wiring its events, what the window does
// when a connection is made, registered and answered, nickname and join
// errors, reconnecting a lost connection, trusting a server's certificate,
// event sounds and the tray icon.
//
// One TMainFormLifecycle belongs to the main window (a child object of it).
// Everything here runs on the window thread.
//
// The implementation is split by concern:
//   MainFormLifecycle.cpp  attaching, first show, Connect action, tray, sounds
//   MainFormConnect.cpp    starting and ending connections, their events
#pragma once

#include "MainFormUnit.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class TIRCServer;
class TIRCThread;
class TServerTabSheet;

// Plays the sound file configured for an event ("OnConnected",
// "OnRegistered", "OnDisconnected", "OnDCCChatRequest", "OnDCCSendRequest",
// "OnPrivateMessage") without waiting; nothing happens when none is set, the
// file is missing or there is no audio device. Window thread.
void PlayEventSound(const QString &eventName);

// Shows the application again after it was hidden to the tray (or minimised).
void RestoreFromTray(TMainForm *form);

// The main window's start-up: the lifecycle is attached to the first main
// window that is shown in this application (the application's entry installs
// this before it creates the window).
void InstallMainFormLifecycle(QApplication &app);

class TMainFormLifecycle : public QObject
{
    Q_OBJECT

public:
    // The window posts this to itself after registration; its handler shows
    // the message that the connection is made.
    static constexpr int WM_AFTER_REGISTERED = TMainForm::WM_AFTER_REGISTERED; // 1354 (0x54A)

    // Nickname error texts by numeric.
    static QString NicknameErrorText(int errorCode);
    // Join error texts by numeric.
    static QString JoinErrorText(int errorCode);

    // The lifecycle of a main window, created when missing. The window's
    // actions, tray icon and first show are wired here.
    static TMainFormLifecycle *Attach(TMainForm *form);
    // The lifecycle of a main window, or null.
    static TMainFormLifecycle *Of(TMainForm *form);

    TMainForm *Form() const { return FForm; }

    // ---- connections
    // Starts a connection to the server entry (copied): ident responder,
    // thread, events, server tab (the last one reused when newTab is false and
    // one exists, else a new one), "Now connecting to %s". Returns the started
    // thread, which the window owns.
    TIRCThread *StartConnection(const QString &nickname, const QString &username, bool newTab,
                                const TIRCServer &server, const QString &realName);
    // The connection thread has ended (its termination notification).
    void ConnectionEnded(TIRCThread *connection, const QString &fatalError);

    // Automatic reconnects made so far; shared by all connections, reset only
    // by the Connect action.
    int RetryCount() const { return FRetryCount; }

    // ---- actions
    void ConnectActionExecute();
    // "&Edit servers" of the connect dialog: the settings dialog on its server page.
    void EditServers(QWidget *parent);
    // After the settings dialog has closed: toolbar look and tray again.
    void SettingsClosed();
    // The main toolbar's look from ShowCaptions and UseSmallImages.
    void ApplyToolbarLook();

    // ---- first show (steps after the toolbar layout and view preferences)
    void FormShowSteps();
    QString VersionText() const { return FVersionText; }
    // The update check: assigned by the update check feature. Unassigned, a
    // stand-in runs that reports failure, so nothing is shown.
    std::function<void(TMainForm *form)> StartUpdateCheck;
    // Whether the update check ran at the last first show (tests).
    bool UpdateCheckStarted() const { return FUpdateCheckStarted; }

    // ---- tray
    // The tray icon is used exactly when MinimizeToTray is set and the
    // platform has a tray; then minimising hides the window and shows the icon.
    void UpdateTrayActive();
    bool TrayActive() const;
    bool HiddenToTray() const { return FHiddenToTray; }
    void RestoreFromTray();

    // ---- trusted certificates (Config.xml)
    static QStringList TrustedFingerprints(const QString &host);
    static void TrustFingerprint(const QString &host, const QString &fingerprint);

    // ---- connection event handlers
    void OnConnected(TIRCThread *connection);
    void OnRegistered(TIRCThread *connection, const QList<QByteArray> &lines);
    void OnUserInfo(TIRCThread *connection, const QList<QByteArray> &lines);
    void OnServerInfo(TIRCThread *connection, const QByteArray &message);
    void OnError(TIRCThread *connection, const QByteArray &message);
    void OnNicknameError(TIRCThread *connection, int errorCode);
    void OnJoinError(TIRCThread *connection, int errorCode);
    // The handler of the message posted after registration.
    void AfterRegistered();

    // Asks for a new nickname after a nickname error; false when cancelled.
    // Assigned, it answers in place of the input box (scripted use).
    std::function<bool(const QString &prompt, QString &nickname)> NicknameInputHook;
    // Called for every connection StartConnection makes, after its events
    // are wired and before it starts (tools and tests may add handlers).
    std::function<void(TIRCThread *connection)> ConnectionCreated;

    static const QString ConnectedMessage;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TMainFormLifecycle(TMainForm *form);

    struct TRejoin {
        QByteArray Channel;
        QByteArray Key;
    };

    TIRCThread *StartConnectionOn(const QString &nickname, const QString &username, bool newTab,
                                  const TIRCServer &server, const QString &realName, TServerTabSheet *reuse);
    void WireEvents(TIRCThread *connection);
    void SwitchIdentOn(bool showFailure);
    // Asks whether to trust a certificate that failed verification; true
    // when the user trusts it.
    bool AskTrustCertificate(const QString &host, const QString &reason, const QString &fingerprint);
    // Whether the connection still lives (after a nested event loop).
    bool IsLive(TIRCThread *connection) const;
    void Release(TIRCThread *connection);
    void ScheduleFormShow();
    void UpdateCheckFinished(bool succeeded);
    void MinimizedToTray();

    TMainForm *FForm;
    int FRetryCount = 0;
    QString FVersionText;
    bool FShowScheduled = false;
    bool FUpdateCheckStarted = false;
    bool FHiddenToTray = false;
    QList<TIRCThread *> FLive;
};

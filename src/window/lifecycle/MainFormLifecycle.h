// The life of the server connections and of the application, on the main
// window's side: what happens when the window is first shown, the Connect
// action, starting a connection and wiring its events, what the window does
// when a connection is made, registered and answered, nickname and join
// errors, reconnecting a lost connection, trusting a server's certificate,
// event sounds and the tray icon.
//
// One TMainFormLifecycle belongs to the main window (a child object of it);
// the application's start builds it with the parts it drives. Everything here
// runs on the window thread.
//
// The implementation is split by concern:
//   MainFormLifecycle.cpp  attaching, first show, Connect action, tray, sounds
//   MainFormConnect.cpp    starting and ending connections, their events
#pragma once

#include "MainFormUnit.h"

#include "ServerListUnit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TConnectionPresenter;
class TIRCServer;
class TMainFormActions;
class TIRCThread;
class TServerTabSheet;

// Plays the sound file configured for an event ("OnConnected",
// "OnRegistered", "OnDisconnected", "OnDCCChatRequest", "OnDCCSendRequest",
// "OnPrivateMessage") without waiting; nothing happens when none is set, the
// file is missing or there is no audio device. Window thread.
void PlayEventSound(const QString &eventName);

// Shows the application again after it was hidden to the tray (or minimised).
void RestoreFromTray(TMainForm *form);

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

    // The lifecycle of a main window: the Connect action, the tray icon and
    // the first show are wired here. The presentation and the actions (either
    // may be null) get every connection's events.
    TMainFormLifecycle(TMainForm *form, TConnectionPresenter *presenter, TMainFormActions *actions);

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
    // A lost connection is made again after RetryDelayStepMs times the number
    // of its retry (10 s, 20 s, 30 s, ...), on its own server tab.
    int RetryDelayStepMs = 10000;
    // Whether a retry is waiting for the tab (any tab when none is given).
    bool RetryWaiting(const TServerTabSheet *tab = nullptr) const;
    // Drops the waiting retry of a server tab (every waiting retry when none
    // is given): Connect, Disconnect and closing the tab do this.
    void CancelRetry(const TServerTabSheet *tab = nullptr);

    // ---- actions
    void ConnectActionExecute();
    // "&Edit servers" of the connect dialog: runs EditServersHandler.
    void EditServers(QWidget *parent);
    // Opens the server editing over parent; the settings part assigns it
    // (the settings dialog on its server page).
    std::function<void(QWidget *parent)> EditServersHandler;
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

    // Called for every connection StartConnection makes, after its events
    // are wired and before it starts (tools and tests may add handlers).
    std::function<void(TIRCThread *connection)> ConnectionCreated;

    static const QString ConnectedMessage;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TRejoin {
        QByteArray Channel;
        QByteArray Key;
    };
    struct TWaitingRetry {
        QPointer<TServerTabSheet> Tab;
        TIRCServer Server;
        QList<TRejoin> Channels;
        int Number = 0;
        QTimer *Timer = nullptr;
    };

    TIRCThread *StartConnectionOn(const QString &nickname, const QString &username, bool newTab,
                                  const TIRCServer &server, const QString &realName, TServerTabSheet *reuse);
    void WireEvents(TIRCThread *connection);
    void SwitchIdentOn(bool showFailure);
    // Asks whether to trust a certificate that failed verification; true
    // when the user trusts it.
    bool AskTrustCertificate(const QString &host, const QString &reason, const QString &fingerprint);
    void Release(TIRCThread *connection);
    void ScheduleRetry(TServerTabSheet *tab, const TIRCServer &server, const QList<TRejoin> &channels);
    void StartRetry(TWaitingRetry *retry);
    // Asks for a new nickname once the error's handler has returned.
    void AskNickname(TConnectionRef connection, const QString &reason);
    void ScheduleFormShow();
    void UpdateCheckFinished(bool succeeded);
    void MinimizedToTray();

    TMainForm *FForm;
    TConnectionPresenter *FPresenter;
    TMainFormActions *FActions;
    int FRetryCount = 0;
    std::vector<std::unique_ptr<TWaitingRetry>> FRetries;
    // Channels to join again once a reconnected connection is registered,
    // by connection number.
    QHash<quint64, QList<TRejoin>> FRejoins;
    // Connections whose nickname question is open.
    QSet<quint64> FAskingNickname;
    QString FVersionText;
    bool FShowScheduled = false;
    bool FUpdateCheckStarted = false;
    bool FHiddenToTray = false;
};

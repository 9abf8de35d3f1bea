// Attaching the lifecycle to the main window, the first show, the Connect
// action, the tray icon and event sounds.
#include "MainFormLifecycle.h"

#include "ConfigUnit.h"
#include "SoundUnit.h"
#include "ConnectFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "MainFormEvents.h"
#include "MessageDlgUnit.h"
#include "ServerListUnit.h"
#include "VersionUnit.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindowStateChangeEvent>

// The line breaks are CR LF, the separator that RememberedMessageKeyText cuts at.
const QString TMainFormLifecycle::ConnectedMessage =
    QStringLiteral("You are now connected to the IRC server. \r\n\r\n"
                   "Press the Join button to join a channel or type /join <channel name>");

namespace {

// This text is shown once, as a Yes/No box on the first show; only a No answer turns the startup
// update check off.
const QString FirstRunMessage = QStringLiteral(
    "Orvane IRC checks for a new version at every start: it fetches the number of the latest version "
    "from the Orvane IRC web site. Nothing is sent from your computer beyond what that request needs."
    "\r\n\r\n"
    "You can turn the check off in the settings, or by answering No now."
    "\r\n\r\n"
    "Do you want Orvane IRC to check for updates at every start?");

} // namespace

// ---------------------------------------------------------------------------
// Building

TMainFormLifecycle::TMainFormLifecycle(TMainForm *form, TConnectionPresenter *presenter,
                                       TMainFormActions *actions, TMainFormChannelList *channelList)
    : QObject(form)
    , FForm(form)
    , FPresenter(presenter)
    , FActions(actions)
    , FChannelList(channelList)
{
    setObjectName(QStringLiteral("MainFormLifecycle"));
    // Registering with the form lets the free RestoreFromTray(form) and the message dialogs reach
    // this object through form->Lifecycle(), so they keep FHiddenToTray and the tray icon in step.
    form->SetLifecycle(this);
    connect(form->ConnectAction, &QAction::triggered, this, &TMainFormLifecycle::ConnectActionExecute);
    if (form->TrayIcon) {
        connect(form->TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a click or a double click restores the window; the context-menu and
            // middle-click activations are ignored.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                RestoreFromTray();
        });
        // The icon shows only while the application is hidden.
        form->TrayIcon->hide();
    }
    // The sounds of the chat events.
    if (FPresenter && !FPresenter->PlayEventSound)
        FPresenter->PlayEventSound = [](const QString &event) { ::PlayEventSound(event); };
    // The window's own show and minimise.
    form->installEventFilter(this);
    // If the window is already visible, its Show event has passed before the filter was installed,
    // so the first-show steps are scheduled here.
    if (form->isVisible())
        ScheduleFormShow();
}

bool TMainFormLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FForm) {
        switch (event->type()) {
        case QEvent::Show:
            ScheduleFormShow();
            break;
        case QEvent::WindowStateChange:
            // Minimising during a close does not hide to the tray. MinimizedToTray checks these
            // conditions again, because the state can change before the zero timer fires.
            if (FForm->isMinimized() && TrayActive() && !FForm->Closing())
                // Hidden once the state change has run its course.
                QTimer::singleShot(0, this, &TMainFormLifecycle::MinimizedToTray);
            break;
        default:
            break;
        }
    }
    // Events are never swallowed, so the form still handles its own Show and state changes.
    return QObject::eventFilter(watched, event);
}

bool TMainFormLifecycle::event(QEvent *event)
{
    // The custom event type is QEvent::User plus WM_AFTER_REGISTERED; it is consumed here and goes
    // no further.
    if (event->type() == QEvent::Type(QEvent::User + WM_AFTER_REGISTERED)) {
        AfterRegistered();
        return true;
    }
    return QObject::event(event);
}

// ---------------------------------------------------------------------------
// First show

void TMainFormLifecycle::ScheduleFormShow()
{
    // While the flag is set, later Show events, such as showNormal after the tray, do not run the
    // first-show steps again.
    if (FShowScheduled)
        return;
    FShowScheduled = true;
    // After the window has come up with its toolbar layout and preferences.
    QTimer::singleShot(0, this, &TMainFormLifecycle::FormShowSteps);
}

void TMainFormLifecycle::ApplyToolbarLook()
{
    TMainConfig *config = TMainConfig::Instance();
    const bool captions = config->ShowCaptions();
    const bool smallImages = config->UseSmallImages();
    const int size = smallImages ? TGlobalDataModule::SmallImageSize : TGlobalDataModule::LargeImageSize;
    FForm->MainToolbar->setIconSize(QSize(size, size));
    // With captions off, the buttons are icon only whatever the size; with captions on, small
    // icons put the text beside and large icons put it under.
    FForm->MainToolbar->setToolButtonStyle(!captions     ? Qt::ToolButtonIconOnly
                                           : smallImages ? Qt::ToolButtonTextBesideIcon
                                                         : Qt::ToolButtonTextUnderIcon);
}

void TMainFormLifecycle::FormShowSteps()
{
    // The deferred call may run after closing has begun.
    if (FForm->Closing())
        return;
    TMainConfig *config = TMainConfig::Instance();
    ApplyToolbarLook();

    // The version text: four numbers.
    FVersionText = ApplicationVersionText();

    // The first-run notice about the update check, once.
    if (TGlobalDataModule::ReadBool(QStringLiteral("FirstRun"), true)) {
        TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
        // Only an explicit No clears the setting; Yes or closing the box leaves it as it was.
        if (ShowPlainMessage(FForm, QStringLiteral("Update message"), FirstRunMessage, mbYes | mbNo,
                             mtInformation)
            == mrNo)
            config->SetCheckUpdateOnStartup(false);
    }

    // The flag is reset on each run, so UpdateCheckStarted reflects only this show.
    FUpdateCheckStarted = false;
    if (config->CheckUpdateOnStartup()) {
        FUpdateCheckStarted = true;
        if (StartUpdateCheck) {
            StartUpdateCheck(FForm);
        } else {
            // Stand-in for the update check: it reports failure, which shows nothing.
            QTimer::singleShot(0, this, [this] { UpdateCheckFinished(false); });
        }
    }

    // A bind failure at startup is reported to the user (showFailure is true).
    if (config->IdentServerAlwaysOn())
        SwitchIdentOn(true);

    if (config->ConnectOnStartup() && !config->LastServer().isEmpty()) {
        // An ID that no longer exists in the server list is skipped silently. A startup connection
        // always asks for a new tab.
        if (const TIRCServer *server = TServerList::Instance()->FindByID(config->LastServer()))
            StartConnection(config->Nickname(), config->Username(), true, *server, config->RealName());
    }
}

void TMainFormLifecycle::UpdateCheckFinished(bool succeeded)
{
    // A failed check shows nothing.
    Q_UNUSED(succeeded);
}

void TMainFormLifecycle::SwitchIdentOn(bool showFailure)
{
    TMainConfig *config = TMainConfig::Instance();
    TIdentServer *ident = TIdentServer::Instance();
    // The identity and system are set before activating, so the responder answers with the current
    // settings.
    ident->SetUserId(config->IdentServerIdentity().toUtf8());
    ident->SetSystem(config->IdentServerSystem().toUtf8());
    try {
        ident->SetActive(true);
    } catch (const EIdentBindError &error) {
        // The connection goes on without it.
        if (showFailure)
            ShowRememberedMessageDialog(FForm, QString::fromLocal8Bit(error.what()), {}, 0, mbOK, mtWarning);
    }
}

// ---------------------------------------------------------------------------
// Connect action

void TMainFormLifecycle::ConnectActionExecute()
{
    if (FForm->Closing())
        return;
    // Connect resets the shared retry count and drops every waiting retry, because no tab is
    // given.
    FRetryCount = 0;
    CancelRetry();
    TConnectForm dialog(TMainConfig::Instance(), TServerList::Instance(), FForm);
    dialog.setObjectName(QStringLiteral("ConnectForm"));
    // The lambda holds dialog by reference and is valid only while Exec runs.
    dialog.SetEditServersHandler([this, &dialog] { EditServers(&dialog); });
    // The new-tab choice is preset only when a server tab exists: true if its connection is
    // connected, false otherwise.
    if (TServerTabSheet *last = FForm->FindServerTab()) {
        if (last->Connection)
            dialog.SetConnectNewTab(last->Connection->IsConnected());
        else
            dialog.SetConnectNewTab(false);
    }
    // The window may have started closing while the modal dialog was open.
    if (FForm->Dialogs().Exec(&dialog) != QDialog::Accepted || FForm->Closing())
        return;
    const TIRCServer *server = dialog.SelectedServer();
    if (!server) {
        ShowPlainMessage(FForm, MessageDialogCaption(mtInformation),
                         QStringLiteral("You need to select a server to be able to connect."), mbOK, mtInformation);
        return;
    }
    TMainConfig *config = TMainConfig::Instance();
    StartConnection(config->Nickname(), config->Username(), dialog.ConnectNewTab(), *server, config->RealName());
}

void TMainFormLifecycle::EditServers(QWidget *parent)
{
    // Without an assigned handler nothing happens; a null parent falls back to the main window.
    if (EditServersHandler)
        EditServersHandler(parent ? parent : FForm);
}

void TMainFormLifecycle::SettingsClosed()
{
    // The settings may have changed the captions, the icon size or MinimizeToTray.
    ApplyToolbarLook();
    UpdateTrayActive();
}

// ---------------------------------------------------------------------------
// Tray

bool TMainFormLifecycle::TrayActive() const
{
    // All three are needed: an icon object, the setting and a platform tray.
    return FForm->TrayIcon && TMainConfig::Instance()->MinimizeToTray() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainFormLifecycle::UpdateTrayActive()
{
    if (!FForm->TrayIcon)
        return;
    // If the tray is turned off while the window is hidden there, the window is restored first;
    // otherwise it would stay hidden with no icon.
    if (!TrayActive() && FHiddenToTray)
        RestoreFromTray();
    // The icon shows only while the tray is active and the window is hidden to it.
    FForm->TrayIcon->setVisible(TrayActive() && FHiddenToTray);
}

void TMainFormLifecycle::MinimizedToTray()
{
    // These are checked again because the deferred call can run after a restore or after closing
    // has begun.
    if (!FForm->isMinimized() || !TrayActive() || FForm->Closing())
        return;
    FHiddenToTray = true;
    FForm->TrayIcon->setIcon(TGlobalDataModule::Instance()->TrayIcon(FForm->TrayIconIndex()));
    FForm->TrayIcon->show();
    FForm->hide();
}

void TMainFormLifecycle::RestoreFromTray()
{
    // The flag is read before it is cleared; both a tray hide and a plain minimise bring the
    // window back.
    const bool wasHidden = FHiddenToTray;
    FHiddenToTray = false;
    if (wasHidden || FForm->isMinimized()) {
        FForm->showNormal();
        FForm->raise();
        FForm->activateWindow();
    }
    // The current tab's alert is cleared and the tray icon goes back to index 0, even if the
    // window was already showing.
    if (auto *tab = FForm->CurrentTextTab())
        tab->SetAlert(false);
    FForm->SetTrayIconIndex(0);
    if (FForm->TrayIcon)
        FForm->TrayIcon->hide();
}

void RestoreFromTray(TMainForm *form)
{
    if (!form)
        return;
    // The lifecycle is preferred so its tray state is cleared. Without one, the window is only
    // shown again if it is minimised or hidden.
    if (TMainFormLifecycle *lifecycle = form->Lifecycle()) {
        lifecycle->RestoreFromTray();
        return;
    }
    if (form->isMinimized() || !form->isVisible())
        form->showNormal();
    form->raise();
    form->activateWindow();
}

// ---------------------------------------------------------------------------
// Sounds

void PlayEventSound(const QString &eventName)
{
    const QString path = TMainConfig::Instance()->GetSound(eventName);
    // If no sound is configured or the path is not a regular file, nothing happens.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // One player per event; without an audio device quietly nothing.
    PlaySoundFile(eventName, path);
}

// What each kind of tab does its own way: closing, the wheel, the window
// button's drop-down.
#include "TabSheets.h"

#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"

#include <QAction>

// ---------------------------------------------------------------------------
// Closing

void TTabSheet::CloseRequested()
{
    FForm->FreeTab(this);
}

void TServerTabSheet::CloseRequested()
{
    TMainForm *form = FForm;
    QPointer<TServerTabSheet> self(this);
    // A retry waiting for this tab is dropped; the tab itself stays.
    if (TMainFormLifecycle *lifecycle = form->Lifecycle())
        lifecycle->CancelRetry(this);
    const TConnectionRef connection = Connection;
    if (connection && form->HasChannelTabs(connection)) {
        const int answer = form->ShowRememberedMessage(
            QStringLiteral("You are still on some channels. Are you sure you want to disconnect?"), {}, mrYes,
            mbYes | mbNo, mtConfirmation);
        if (answer != mrYes)
            return;
    }
    // The connection may have ended while the question was open: then
    // there is nothing left to quit.
    if (connection && connection->State() < TIRCThreadState::Disconnecting)
        connection->Quit(TMainConfig::Instance()->DefaultQuitReason().toUtf8());
    // The tab stays until the connection has ended.
}

void TChannelTabSheet::CloseRequested()
{
    // Connected: the tab stays until the server confirms the part.
    if (Connection && Connection->IsConnected())
        Connection->Part(ChannelBytes());
    else
        FForm->FreeTab(this);
}

void TDCCChatTabSheet::CloseRequested()
{
    FForm->CloseChatConnection(this);
    FForm->FreeTab(this);
}

void TDCCSendTabSheet::CloseRequested()
{
    if (FForm->ShowTransfersAction->isChecked())
        FForm->ShowTransfersAction->trigger();
}

void TDebugTabSheet::CloseRequested()
{
    if (FForm->ShowDebugAction->isChecked())
        FForm->ShowDebugAction->trigger();
}

// ---------------------------------------------------------------------------
// The wheel

QWidget *TTabSheet::WheelTarget(QWidget *) const
{
    return nullptr;
}

QWidget *TIRCTabSheet::WheelTarget(QWidget *) const
{
    return View;
}

QWidget *TChannelTabSheet::WheelTarget(QWidget *receiver) const
{
    const bool overList = UserList->MouseInside()
                          || (receiver && (receiver == UserList || UserList->isAncestorOf(receiver)));
    return overList ? static_cast<QWidget *>(UserList) : static_cast<QWidget *>(View);
}

QWidget *TDebugTabSheet::WheelTarget(QWidget *) const
{
    return View;
}

// ---------------------------------------------------------------------------
// Window button drop-downs

QMenu *TServerTabSheet::ButtonMenuTemplate() const
{
    return FForm->ServerPopupMenu;
}

QMenu *TChannelTabSheet::ButtonMenuTemplate() const
{
    return FForm->ChannelPopupMenu;
}

QMenu *TUserTabSheet::ButtonMenuTemplate() const
{
    return FForm->UserPopupMenu;
}

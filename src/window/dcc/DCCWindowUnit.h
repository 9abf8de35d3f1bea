// The window side of direct connections: own chat and file offers from the
// user menu, received "DCC" offers, accepting them (Ctrl+D, Ctrl+E, the
// "Accept chat" drop-down, the transfers list's links), the DCC chat tabs'
// sessions, and the transfers tab refreshed every 200 ms.
//
// One TDCCWindow belongs to a main window (a child object of it, made by
// BuildMainWindow, which gives the window a pointer to it) and is the
// receiver of the DCC threads' window messages. It owns the chat and
// transfer records (kept until the window closes, so the transfers list
// shows how each ended) and the chat sessions (freed when their tab closes);
// transfer threads free themselves when they end.
#pragma once

#include "ConnectionListUnit.h"
#include "DCCChatUnit.h"
#include "DCCSendUnit.h"
#include "TransferListUnit.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TDCCChatTabSheet;
class TIRCThread;
class TMainForm;
class TMainFormActions;

class TDCCWindow : public QObject
{
    Q_OBJECT

public:
    // The direct connections of a main window: its DCC menu items, actions
    // and transfers timer are wired here, and the actions hand received
    // offers to HandleDCCOffer.
    TDCCWindow(TMainForm *form, TMainFormActions *actions);
    ~TDCCWindow() override;

    // The receiver of the DCC threads' messages (WM_DCC_LINE, WM_DCC_CONNECTED,
    // WM_DCC_CLOSED).
    Q_INVOKABLE void DCCMessage(int message, QObject *thread);

    // A received CTCP query "DCC" (params: the text after "DCC").
    void HandleDCCOffer(TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                        const QByteArray &params);
    TDCCChatInfo *LastChatRequest() const { return FLastChatRequest; }
    TDCCSendInfo *LastSendRequest() const { return FLastSendRequest; }

    void DCCChatPopupItemClick();
    void DCCSendPopupItemClick();
    void AcceptLastDCCChatActionExecute();
    void AcceptLastDCCSendActionExecute();
    void DCCChatSubmenuItemPopup();
    void AcceptChatRequest(TDCCChatInfo *info);
    void AcceptSendRequest(TDCCSendInfo *info);
    // Stops a transfer (its thread's Disconnect); an own offer nobody took
    // stops listening.
    void CancelTransfer(TDCCSendInfo *info);
    void ShowTransfersTab(bool activate);
    void DCCTransferTimerTimer();
    TDCCChatTabSheet *FindDCCChatTab(IDCCChatSession *session) const;
    // Closing a DCC chat tab closes its chat.
    void CloseChatConnection(TDCCChatTabSheet *tab);

    // What row of the transfers list shows for a record.
    static TTransferRow TransferRowFor(const TDCCSendInfo &info);
    // The thread of a record while it runs.
    TDCCTransferThread *TransferThread(TDCCSendInfo *info) const;

    // ---- hooks (tests, scripted use)
    // The file to offer; default: the file-open dialog.
    std::function<QString()> OpenFileHook;
    // The address put into own offers; default: the first IPv4 address of
    // this machine.
    std::function<quint32()> LocalAddressHook;
    std::function<void(const QString &event)> PlaySound;
    // Opening a received file or its folder; default: the desktop's handler.
    std::function<void(const QString &path)> OpenPathHook;

private:
    void ConnectMenus();
    // A handle on the connection while it is one of the window's.
    TConnectionRef LiveConnection(TIRCThread *connection) const;
    // The sender's query tab, created when missing.
    class TUserTabSheet *QueryTab(TIRCThread *connection, const QString &nick);
    quint32 LocalAddress() const;
    void PrepareTransfersList();
    void TransferLink(int row, TTransferLink link);
    void ReportToCurrentTab(const QString &text, int kind);

    TMainForm *FForm;
    std::vector<std::unique_ptr<TDCCChatInfo>> FChatRequests;
    // The IRC connection each chat request belongs to (empty once it ended).
    std::map<const TDCCChatInfo *, TConnectionRef> FChatConnections;
    std::vector<std::unique_ptr<TDCCSendInfo>> FTransfers;
    std::vector<std::unique_ptr<TDCCChatSession>> FSessions;
    std::map<TDCCSendInfo *, QPointer<TDCCTransferThread>> FTransferThreads;
    TDCCChatInfo *FLastChatRequest = nullptr;
    TDCCSendInfo *FLastSendRequest = nullptr;
};

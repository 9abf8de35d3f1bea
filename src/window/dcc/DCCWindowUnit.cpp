/*
 * Runs DCC chats and file transfers for the main window. Offers arriving through the actions' DCC
 * handler become chat or send records. Own offers start listening threads and send the CTCP offer,
 * and accepting an offer starts client threads. Chat sessions are owned in FSessions and tied to
 * chat tabs through each tab's ChatConnection, while transfer threads are tracked per record in
 * FTransferThreads. The transfers tab reads the shared transfer list row by row through
 * TransferRowFor and is refreshed by the window's transfer timer.
 */
#include "DCCWindowUnit.h"

#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "DCCOfferUnit.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"
#include "MainFormActions.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "TabSheets.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QNetworkInterface>
#include <QUrl>

namespace {

QString Decode(const QByteArray &text)
{
    return DecodeIrcText(text);
}

} // namespace

// ---------------------------------------------------------------------------
// Building

TDCCWindow::TDCCWindow(TMainForm *form, TMainFormActions *actions)
    : QObject(form)
    , FForm(form)
{
    setObjectName(QStringLiteral("DCCWindow"));
    // PlaySound and OpenPathHook start with the system defaults and can be replaced;
    // LocalAddressHook and OpenFileHook are used only when set.
    PlaySound = [](const QString &event) { ::PlayEventSound(event); };
    OpenPathHook = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    ConnectMenus();
    QPointer<TDCCWindow> self(this);
    // Offers handed on by the CTCP handler reach HandleDCCOffer only while this object lives.
    if (actions)
        actions->DCCOfferHandler = [self](TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                                          const QByteArray &params) {
            if (self)
                self->HandleDCCOffer(connection, nickname, host, params);
        };
    // The input line of a DCC chat tab sends through the tab's session.
    QPointer<TDCCWindow> guard(this);
    // A chat tab's input line counts as connected only while its session exists and reports
    // Connected; after CloseChatConnection the tab's pointer is null and sent lines are dropped.
    InputLineChatConnected = [guard](TDCCChatTabSheet *tab) {
        return guard && tab && tab->ChatConnection && tab->ChatConnection->Connected();
    };
    InputLineChatSend = [guard](TDCCChatTabSheet *tab, const QByteArray &line) {
        if (guard && tab && tab->ChatConnection)
            tab->ChatConnection->SendLine(line);
    };
}

// Entries are null for threads that have already freed themselves, so only threads still running
// are deleted here, before FTransfers and FSessions free what those threads write to.
TDCCWindow::~TDCCWindow()
{
    // Threads end before the records they write go.
    for (auto &[info, thread] : FTransferThreads)
        delete thread.data();
    FTransferThreads.clear();
    FSessions.clear();
}

void TDCCWindow::ConnectMenus()
{
    TMainForm *f = FForm;
    if (QAction *item = f->findChild<QAction *>(QStringLiteral("DCCSendPopupItem")))
        connect(item, &QAction::triggered, this, &TDCCWindow::DCCSendPopupItemClick);
    if (QAction *item = f->findChild<QAction *>(QStringLiteral("DCCChatPopupItem")))
        connect(item, &QAction::triggered, this, &TDCCWindow::DCCChatPopupItemClick);
    if (f->AcceptLastDCCChatAction)
        connect(f->AcceptLastDCCChatAction, &QAction::triggered, this, &TDCCWindow::AcceptLastDCCChatActionExecute);
    if (f->AcceptLastDCCSendAction)
        connect(f->AcceptLastDCCSendAction, &QAction::triggered, this, &TDCCWindow::AcceptLastDCCSendActionExecute);
    if (f->DCCChatMenu)
        connect(f->DCCChatMenu, &QMenu::aboutToShow, this, &TDCCWindow::DCCChatSubmenuItemPopup);
    if (f->DCCTransferTimer)
        connect(f->DCCTransferTimer, &QTimer::timeout, this, &TDCCWindow::DCCTransferTimerTimer);
}

// An empty handle for null; callers test get() to see whether the connection is still known.
TConnectionRef TDCCWindow::LiveConnection(TIRCThread *connection) const
{
    return connection ? FForm->Connections().Ref(connection) : TConnectionRef();
}

// Unlike AutoQueryTab, this opens the nick's query tab whenever it is missing, but it returns null
// once the connection is no longer live.
TUserTabSheet *TDCCWindow::QueryTab(TIRCThread *connection, const QString &nick)
{
    if (!LiveConnection(connection).get())
        return nullptr;
    if (TUserTabSheet *tab = FForm->FindQueryTab(connection, nick))
        return tab;
    return FForm->CreateQueryTab(connection, nick);
}

quint32 TDCCWindow::LocalAddress() const
{
    if (LocalAddressHook)
        return LocalAddressHook();
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toIPv4Address();
    return QHostAddress(QHostAddress::LocalHost).toIPv4Address();
}

// ---------------------------------------------------------------------------
// Window messages of the DCC threads

void TDCCWindow::DCCMessage(int message, QObject *thread)
{
    // Only chat sessions are handled here. A message from any other thread, or from a session with
    // no open tab (closed, or detached by CloseChatConnection), is ignored.
    auto *session = dynamic_cast<IDCCChatSession *>(thread);
    if (!session || FForm->Closing())
        return;
    TDCCChatTabSheet *tab = FindDCCChatTab(session);
    if (!tab)
        return;
    if (message == WM_DCC_LINE) {
        FForm->AddLine(lkMessage, tab, session->LastLine(), session->Nick().toUtf8());
    } else if (message == WM_DCC_CONNECTED) {
        tab->Connected = true;
        FForm->AddLine(lkWarning, tab,
                       QStringLiteral("* DCC Chat Connection established with %1").arg(session->PeerAddress()));
    }
    // WM_DCC_CLOSED: nothing to do; the tab stays until it is closed.
}

// Matches by session pointer and skips tabs being destroyed, so a late message for a closing tab
// finds nothing.
TDCCChatTabSheet *TDCCWindow::FindDCCChatTab(IDCCChatSession *session) const
{
    if (!session)
        return nullptr;
    for (TTabSheet *tab : FForm->Tabs())
        if (auto *chat = dynamic_cast<TDCCChatTabSheet *>(tab); chat && !chat->Destroying && chat->ChatConnection == session)
            return chat;
    return nullptr;
}

void TDCCWindow::CloseChatConnection(TDCCChatTabSheet *tab)
{
    if (!tab || !tab->ChatConnection)
        return;
    IDCCChatSession *session = tab->ChatConnection;
    // The session is detached from the tab first, so messages still queued for it no longer find
    // the tab.
    tab->ChatConnection = nullptr;
    tab->Connected = false;
    for (auto it = FSessions.begin(); it != FSessions.end(); ++it) {
        if (static_cast<IDCCChatSession *>(it->get()) != session)
            continue;
        (*it)->Disconnect();
        // Freed once back in the event loop (a message handler of this very
        // session may be further up the stack); its thread ends at once.
        (*it).release()->deleteLater();
        FSessions.erase(it);
        break;
    }
}

// ---------------------------------------------------------------------------
// Offers received

void TDCCWindow::HandleDCCOffer(TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                                const QByteArray &params)
{
    // QueryTab opens the sender's tab even beyond the query tab limit, and returns null for an
    // ended connection. In that case a chat or send offer is still recorded and announced in the
    // status bar, while other kinds leave no trace.
    if (FForm->Closing())
        return;
    const QString nick = Decode(nickname);
    const QString address = Decode(host);
    const TDCCOffer offer = ParseDCCOffer(params);
    TUserTabSheet *tab = QueryTab(connection, nick);
    switch (offer.Kind) {
    case TDCCOfferKind::Chat: {
        auto info = std::make_unique<TDCCChatInfo>();
        info->Nick = nick;
        info->Address = DCCAddressToText(offer.Address);
        info->Port = offer.Port;
        info->Outgoing = false;
        // The chat remembers the connection it came on, so that its tab can be tied to that
        // connection when the chat is accepted.
        FChatConnections[info.get()] = LiveConnection(connection);
        // Each new request replaces the one Ctrl+D accepts.
        FLastChatRequest = info.get();
        FChatRequests.push_back(std::move(info));
        const QString text =
            QStringLiteral("DCC Chat request from %1 (%2), press Ctrl+D to accept").arg(nick, address);
        FForm->AddStatusMessage(text);
        if (tab)
            FForm->AddLine(lkAction, tab, text);
        if (PlaySound)
            PlaySound(QStringLiteral("OnDCCChatRequest"));
        break;
    }
    case TDCCOfferKind::Send: {
        auto info = std::make_unique<TDCCSendInfo>();
        info->Active = false;
        info->Address = DCCAddressToText(offer.Address);
        info->Port = offer.Port;
        info->Nick = nick;
        info->FileName = Decode(offer.FileName);
        info->Size = offer.Size;
        info->DownloadDirectory = TMainConfig::Instance()->DownloadDirectory();
        // Likewise, the latest send offer is the one Ctrl+E accepts; the configured download
        // directory is taken at the time the offer arrives.
        FLastSendRequest = info.get();
        FTransfers.push_back(std::move(info));
        // Shows the transfers tab without focusing it; the tab is marked as having activity
        // instead.
        ShowTransfersTab(false);
        const QString text = QStringLiteral("DCC Send request from %1 (%2) for '%3', press Ctrl+E to accept")
                                 .arg(nick, address, FLastSendRequest->FileName);
        FForm->AddStatusMessage(text);
        if (tab)
            FForm->AddLine(lkAction, tab, text);
        if (PlaySound)
            PlaySound(QStringLiteral("OnDCCSendRequest"));
        break;
    }
    case TDCCOfferKind::Unknown:
        if (tab)
            FForm->AddLine(lkWarning, tab,
                           QStringLiteral("Unknown DCC type (%1) from %2 (%3)").arg(Decode(offer.Type), nick, address));
        break;
    case TDCCOfferKind::Malformed:
        if (tab)
            FForm->AddLine(lkAction, tab, QStringLiteral("Malformed DCC Chat request from %1 (%2)").arg(nick, address));
        break;
    }
}

// ---------------------------------------------------------------------------
// Own offers

void TDCCWindow::DCCChatPopupItemClick()
{
    // Each selected nick gets its own record, listening server and tab. The tab is tied to the
    // current connection, while the offer goes out through PopupConnection.
    const QStringList nicks = FForm->SelectedNicks;
    const TConnectionRef current = LiveConnection(FForm->CurrentConnection());
    const TConnectionRef popup = FForm->PopupConnection;
    TMainConfig *config = TMainConfig::Instance();
    for (const QString &nick : nicks) {
        auto info = std::make_unique<TDCCChatInfo>();
        info->Nick = nick;
        info->Outgoing = true;
        FChatConnections[info.get()] = current;
        auto server = std::make_unique<TDCCChatServer>();
        server->SetChatInfo(info.get());
        server->SetNotificationHwnd(this);
        server->SetNick(nick);
        server->SetPortRange(config->MinDCCPort(), config->MaxDCCPort());
        server->start();
        // The port is read after start; 0 means no port in the configured range was free, and then
        // no offer is sent and the tab shows an error line.
        const int port = server->Port();

        TDCCChatTabSheet *tab = FForm->CreateDCCChatTab(current.get(), nick);
        tab->ChatConnection = server.get();
        tab->Connected = false;
        FForm->ActivateTab(tab);
        FForm->AddLine(lkWarning, tab, QStringLiteral("* Close this tab if you want to cancel request"));
        FForm->AddLine(lkWarning, tab, QStringLiteral("* Waiting for other party to accept.."));
        FSessions.push_back(std::move(server));
        FChatRequests.push_back(std::move(info));
        if (port == 0)
            FForm->AddLine(lkError, tab, QStringLiteral("* No free port between %1 and %2 to listen on")
                                            .arg(config->MinDCCPort())
                                            .arg(config->MaxDCCPort()));
        else if (popup && popup->IsConnected())
            popup->CTCPQuery(nick.toUtf8(), "DCC " + BuildDCCChatOffer(LocalAddress(), port));
    }
}

void TDCCWindow::DCCSendPopupItemClick()
{
    const QStringList nicks = FForm->SelectedNicks;
    // An empty path means the file dialog was cancelled, and nothing is offered.
    const QString path = OpenFileHook ? OpenFileHook() : QFileDialog::getOpenFileName(FForm);
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    const TConnectionRef popup = FForm->PopupConnection;
    TMainConfig *config = TMainConfig::Instance();
    for (const QString &nick : nicks) {
        auto info = std::make_unique<TDCCSendInfo>();
        info->TargetNick = nick;
        info->Size = file.size();
        info->LocalPath = file.absoluteFilePath();
        // The file name shown in the list is converted for IRC, while the offer carries the plain
        // local name.
        info->FileName = QString::fromUtf8(ConvertToIRCFilename(file.fileName().toUtf8()));
        info->Active = false;
        auto *sender = new TDCCSendServer();   // frees itself when it ends
        sender->SetInfo(info.get());
        sender->SetNotificationHwnd(this);
        sender->SetTargetNick(nick);
        sender->SetFilePath(file.absoluteFilePath());
        sender->SetSize(file.size());
        sender->SetPortRange(config->MinDCCPort(), config->MaxDCCPort());
        sender->start();
        const int port = sender->Port();
        // Tracked per record, so the destructor and CancelTransfer can reach the sender until it
        // frees itself.
        FTransferThreads[info.get()] = sender;
        TDCCSendInfo *record = info.get();
        FTransfers.push_back(std::move(info));
        ShowTransfersTab(false);
        // With no port, or no connected popup connection, the record stays listed as waiting and
        // no offer goes out.
        if (port != 0 && popup && popup->IsConnected())
            popup->CTCPQuery(nick.toUtf8(),
                             "DCC " + BuildDCCSendOffer(file.fileName().toUtf8(), LocalAddress(), port, record->Size));
    }
}

// ---------------------------------------------------------------------------
// Accepting

void TDCCWindow::ReportToCurrentTab(const QString &text, int kind)
{
    // Lines go to the focused tab when it has a view, else to the status bar; kind holds a
    // TLineKind as an int.
    if (TIRCTabSheet *tab = FForm->CurrentTextTab(); tab && tab->View)
        FForm->AddLine(static_cast<TLineKind>(kind), tab, text);
    else
        FForm->AddStatusMessage(text);
}

void TDCCWindow::AcceptLastDCCChatActionExecute()
{
    // Accepted is set as soon as acceptance starts, so pressing Ctrl+D twice reports the second
    // press instead of opening a second session.
    if (!FLastChatRequest)
        ReportToCurrentTab(QStringLiteral("There is no last chat request to accept"), lkWarning);
    else if (FLastChatRequest->Accepted)
        ReportToCurrentTab(QStringLiteral("The last chat request was already accepted"), lkNotice);
    else
        AcceptChatRequest(FLastChatRequest);
}

void TDCCWindow::AcceptLastDCCSendActionExecute()
{
    if (!FLastSendRequest) {
        ReportToCurrentTab(QStringLiteral("There is no last send request to accept"), lkWarning);
    } else if (FLastSendRequest->Active) {
        // Active marks an accepted incoming send in the same way; after accepting, the transfers
        // tab is focused.
        ReportToCurrentTab(QStringLiteral("The last send request was already accepted"), lkNotice);
    } else {
        AcceptSendRequest(FLastSendRequest);
        ShowTransfersTab(true);
    }
}

// Rebuilt each time the menu opens. The shared chat list is copied under its lock, and the menu is
// filled after the lock is released.
void TDCCWindow::DCCChatSubmenuItemPopup()
{
    QMenu *menu = FForm->DCCChatMenu;
    menu->clear();
    std::vector<std::pair<TDCCChatInfo *, QString>> open;
    {
        TDCCChatInfoList &list = TDCCChatInfoList::Instance();
        QMutexLocker lock(&list.Lock());
        for (TDCCChatInfo *info : list.Items())
            if (!info->Outgoing && !info->Accepted)
                open.emplace_back(info, info->Nick);
    }
    for (const auto &[info, nick] : open) {
        QAction *item = menu->addAction(QStringLiteral("Direct chat with ") + nick);
        TDCCChatInfo *request = info;
        // The request may have left the shared list, or been accepted, since the menu was built,
        // so both are checked again at click time.
        connect(item, &QAction::triggered, this, [this, request] {
            bool listed;
            {
                TDCCChatInfoList &list = TDCCChatInfoList::Instance();
                QMutexLocker lock(&list.Lock());
                listed = list.Contains(request);
            }
            if (listed && !request->Accepted)
                AcceptChatRequest(request);
        });
    }
    if (open.empty())
        menu->addAction(QStringLiteral("There are no chat requests to accept"));
}

// Creates the client session and its tab, tied to the connection the offer came on if that is
// still known, else to none. The session joins FSessions, which owns it until CloseChatConnection.
void TDCCWindow::AcceptChatRequest(TDCCChatInfo *info)
{
    if (!info)
        return;
    auto client = std::make_unique<TDCCChatClient>();
    client->SetChatInfo(info);
    // Set before the thread starts, so the menu and Ctrl+D never accept the same request twice.
    info->Accepted = true;
    client->SetHost(info->Address);
    client->SetNick(info->Nick);
    client->SetPort(info->Port);
    const auto known = FChatConnections.find(info);
    TIRCThread *connection = known != FChatConnections.end() ? known->second.get() : nullptr;
    TDCCChatTabSheet *tab = FForm->CreateDCCChatTab(connection, info->Nick);
    tab->ChatConnection = client.get();
    FForm->ActivateTab(tab);
    client->SetNotificationHwnd(this);
    client->start();
    FSessions.push_back(std::move(client));
}

void TDCCWindow::AcceptSendRequest(TDCCSendInfo *info)
{
    // Only incoming offers not yet accepted are started here; own sends have a TargetNick and are
    // started by their server.
    if (!info || info->Active || !info->TargetNick.isEmpty())
        return;
    auto *client = new TDCCSendClient();
    // The client frees itself when its thread finishes, after which its entry in FTransferThreads
    // reads null.
    connect(client, &QThread::finished, client, &QObject::deleteLater);
    client->SetInfo(info);
    info->Active = true;
    client->SetNick(info->Nick);
    client->SetHost(info->Address);
    client->SetPort(info->Port);
    client->SetFileName(info->FileName);
    client->SetSize(info->Size);
    client->SetNotificationHwnd(this);
    FTransferThreads[info] = client;
    client->start();
}

void TDCCWindow::CancelTransfer(TDCCSendInfo *info)
{
    // Does nothing for a record without a thread, or whose thread has already freed itself.
    auto it = FTransferThreads.find(info);
    if (it != FTransferThreads.end() && it->second)
        it->second->Disconnect();
}

TDCCTransferThread *TDCCWindow::TransferThread(TDCCSendInfo *info) const
{
    auto it = FTransferThreads.find(info);
    return it != FTransferThreads.end() ? it->second.data() : nullptr;
}

// ---------------------------------------------------------------------------
// The transfers tab

TTransferRow TDCCWindow::TransferRowFor(const TDCCSendInfo &info)
{
    // Own sends are the records with a TargetNick. A transfer is complete only when it is active,
    // Position equals Size, and it has not failed or been cancelled. With Size 500, Position 500,
    // Active set and no failure, the row reads Sent or Received with Open links; at Position 300
    // it stays Sending or Receiving with Cancel.
    TTransferRow row;
    const bool own = !info.TargetNick.isEmpty();
    const bool active = info.Active;
    const qint64 size = info.Size;
    const qint64 position = info.Position;
    const TDCCOutcome outcome = info.Outcome;
    const bool complete = active && position == size && outcome != TDCCOutcome::Failed
        && outcome != TDCCOutcome::Cancelled;
    const bool ended = outcome == TDCCOutcome::Failed || outcome == TDCCOutcome::Cancelled;
    row.Maximum = size;
    row.Position = position;
    row.Complete = complete;
    if (own) {
        row.SecondLine = QStringLiteral("File transfer from you to %1").arg(info.TargetNick);
        if (!active) {
            row.FirstLine = QStringLiteral("Waiting for acceptance of '%1'").arg(info.FileName);
            row.ShowAction = true;
        } else if (complete) {
            row.FirstLine = QStringLiteral("Sent file '%1'").arg(info.FileName);
            row.ShowOpen = row.ShowOpenDirectory = true;
        } else {
            row.FirstLine = QStringLiteral("Sending file '%1'").arg(info.FileName);
            row.ShowAction = true;
        }
        // The caption is always Cancel for own sends; whether it shows depends on ShowAction.
        row.ActionCaption = QStringLiteral("Cancel");
    } else {
        row.SecondLine = QStringLiteral("File transfer from %1 to you").arg(info.Nick);
        if (!active) {
            row.FirstLine = QStringLiteral("Waiting for you to accept '%1'").arg(info.FileName);
            row.ShowAction = true;
            row.ActionCaption = QStringLiteral("Accept");
        } else if (complete) {
            row.FirstLine = QStringLiteral("Received file '%1'").arg(info.FileName);
            row.ShowOpen = row.ShowOpenDirectory = true;
        } else {
            row.FirstLine = QStringLiteral("Receiving file '%1'").arg(info.FileName);
            row.ShowOpenDirectory = row.ShowAction = true;
            row.ActionCaption = QStringLiteral("Cancel");
        }
    }
    // How a transfer that did not finish ended.
    if (ended) {
        // A failed or cancelled transfer loses its action link whatever was set above, and the
        // second line says how it ended and names any partial file that was kept.
        row.ShowAction = false;
        QString how = outcome == TDCCOutcome::Cancelled ? QStringLiteral("cancelled") : QStringLiteral("stopped early");
        const QString part = info.PartPath();
        if (!part.isEmpty())
            how += QStringLiteral(", partial file kept as '%1'").arg(QFileInfo(part).fileName());
        row.SecondLine += QStringLiteral(" (%1)").arg(how);
    }
    return row;
}

// Installs the row callbacks once per list; an existing RowData means they are already set.
void TDCCWindow::PrepareTransfersList()
{
    TDCCSendTabSheet *tab = FForm->TransfersTab();
    if (!tab || !tab->FileTransferList || tab->FileTransferList->RowData)
        return;
    // Captures nothing, so it reads the shared transfer list under its lock by row number; a row
    // out of range returns false.
    tab->FileTransferList->RowData = [](int row, TTransferRow &data) {
        TDCCTransfers &list = TDCCTransfers::Instance();
        QMutexLocker lock(&list.Lock());
        if (row < 0 || row >= static_cast<int>(list.Items().size()))
            return false;
        data = TransferRowFor(*list.Items()[static_cast<size_t>(row)]);
        return true;
    };
    QPointer<TDCCWindow> guard(this);
    tab->FileTransferList->OnLink = [guard](int row, TTransferLink link) {
        if (guard)
            guard->TransferLink(row, link);
    };
}

// The row indexes the shared list, which may hold records not owned here; only records in
// FTransfers are acted on. Action cancels own or active transfers and accepts a waiting incoming
// one, and the list is refreshed afterwards.
void TDCCWindow::TransferLink(int row, TTransferLink link)
{
    TDCCSendInfo *info = nullptr;
    {
        TDCCTransfers &list = TDCCTransfers::Instance();
        QMutexLocker lock(&list.Lock());
        if (row >= 0 && row < static_cast<int>(list.Items().size()))
            info = list.Items()[static_cast<size_t>(row)];
    }
    // Only records of this window are acted on.
    const bool ours = std::any_of(FTransfers.begin(), FTransfers.end(),
                                  [info](const std::unique_ptr<TDCCSendInfo> &p) { return p.get() == info; });
    if (!info || !ours)
        return;
    switch (link) {
    case TTransferLink::Open:
        if (OpenPathHook)
            OpenPathHook(info->GetLocalPath());
        break;
    case TTransferLink::OpenDirectory:
        if (OpenPathHook)
            OpenPathHook(QFileInfo(info->GetLocalPath()).absolutePath() + QLatin1Char('/'));
        break;
    case TTransferLink::Action:
        if (!info->TargetNick.isEmpty() || info->Active)
            CancelTransfer(info);
        else
            AcceptSendRequest(info);
        break;
    }
    DCCTransferTimerTimer();
}

// Opens the tab through the window's action when it is missing, then updates the row count and
// starts the refresh timer. Without activate, a tab that is not current is marked with activity
// instead of being focused.
void TDCCWindow::ShowTransfersTab(bool activate)
{
    if (!FForm->TransfersTab()) {
        FForm->ShowTransfersAction->setChecked(true);
        FForm->ShowTransfersActionExecute(activate);
    }
    TDCCSendTabSheet *tab = FForm->TransfersTab();
    if (!tab)
        return;
    PrepareTransfersList();
    tab->FileTransferList->SetRowCount(TDCCTransfers::Instance().Count());
    if (activate && FForm->CurrentTab() != tab) {
        FForm->ActivateTab(tab);
    } else if (FForm->CurrentTab() != tab) {
        tab->Activity = true;
        FForm->UpdateTabLook(tab);
    }
    FForm->DCCTransferTimer->start();
    FForm->ShowTransfersAction->setChecked(true);
}

// Clears the activity mark once the tab is current, then reads the row count again, since it may
// have changed, and repaints.
void TDCCWindow::DCCTransferTimerTimer()
{
    TDCCSendTabSheet *tab = FForm->TransfersTab();
    if (!tab)
        return;
    PrepareTransfersList();
    if (FForm->CurrentTab() == tab && tab->Activity) {
        tab->Activity = false;
        FForm->UpdateTabLook(tab);
    }
    tab->FileTransferList->SetRowCount(TDCCTransfers::Instance().Count());
    tab->FileTransferList->Refresh();
}

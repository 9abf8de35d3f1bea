/*
 * Runs DCC chats on their own threads. A global list tracks each live chat info object. A session
 * reads CRLF-ended lines and passes each one to the notification window through FLastLine and
 * WM_DCC_LINE. The server listens on a port range and takes one peer, and the client connects out.
 * FStop, FConnected and FSendLock are shared between the session thread and its callers, and
 * FSendLock keeps sends apart from Shutdown and Close.
 */
#include "DCCChatUnit.h"

#include <QMutexLocker>

#include <algorithm>

TDCCChatInfoList &TDCCChatInfoList::Instance()
{
    // Created on first use; C++ makes this first construction thread-safe.
    static TDCCChatInfoList list;
    return list;
}

bool TDCCChatInfoList::Contains(const TDCCChatInfo *info)
{
    return std::find(FItems.begin(), FItems.end(), info) != FItems.end();
}

void TDCCChatInfoList::Add(TDCCChatInfo *info)
{
    QMutexLocker lock(&FLock);
    FItems.push_back(info);
}

void TDCCChatInfoList::Remove(TDCCChatInfo *info)
{
    QMutexLocker lock(&FLock);
    // Erases every copy of the pointer, not only the first.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), info), FItems.end());
}

TDCCChatInfo::TDCCChatInfo()
{
    // Each chat info is in the list from its constructor to its destructor.
    TDCCChatInfoList::Instance().Add(this);
}

TDCCChatInfo::~TDCCChatInfo()
{
    TDCCChatInfoList::Instance().Remove(this);
}

// ---------------------------------------------------------------------------

TDCCChatSession::~TDCCChatSession() = default;

void TDCCChatSession::StopThread()
{
    Disconnect();
    // Returns only after run has ended, so the destructors that call this never free members the
    // thread still uses.
    wait();
}

void TDCCChatSession::SendLine(const QByteArray &text)
{
    if (!FConnected)
        return;
    // The lock keeps lines from different threads whole and keeps Shutdown and Close from running
    // in the middle of a send.
    QMutexLocker lock(&FSendLock);
    const QByteArray line = text + "\r\n";
    FSocket.SendAll(line.constData(), line.size(), FStop);
}

void TDCCChatSession::Disconnect()
{
    // FStop is set first so the read and accept loops end; cancelling the notifier then lets a
    // blocked notification return.
    FStop = true;
    FNotifier.Cancel();
    QMutexLocker lock(&FSendLock);
    FSocket.Shutdown();
}

void TDCCChatSession::ReadLines(bool reportBlank)
{
    QByteArray pending;
    char buffer[16384];
    while (!FStop) {
        // The 200 ms wait bounds how long a stop request goes unseen; bit 1 of the result means
        // the socket is readable.
        const int ready = FSocket.Wait(true, false, 200);
        if (ready < 0)
            break;
        if (!(ready & 1))
            continue;
        const qint64 n = FSocket.Receive(buffer, sizeof buffer);
        if (n < 0)
            break;
        // Bytes after the last LF stay in pending: receiving "hi\r\nyo" reports "hi" and keeps
        // "yo" for the next read.
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype lf; !FStop && (lf = pending.indexOf('\n', start)) >= 0; start = lf + 1) {
            QByteArray line = pending.mid(start, lf - start);
            if (line.endsWith('\r'))
                line.chop(1);
            const bool visible = std::any_of(line.begin(), line.end(),
                                              [](char c) { return static_cast<unsigned char>(c) > 32; });
            if (!reportBlank && !visible)
                continue;
            FLastLine = line;
            if (!FNotifier.Send(WM_DCC_LINE, this))
                break;
        }
        pending.remove(0, start);
    }
    FConnected = false;
}

// ---------------------------------------------------------------------------

TDCCChatServer::TDCCChatServer() = default;

TDCCChatServer::~TDCCChatServer()
{
    // Shutting the listener down first releases a blocked Accept, so the wait in StopThread can
    // return.
    FListener.Shutdown();
    StopThread();
}

void TDCCChatServer::SetNick(const QString &nick)
{
    TDCCChatSession::SetNick(nick);
    if (FChatInfo)
        FChatInfo->Nick = nick;
}

void TDCCChatServer::SetPortRange(int minPort, int maxPort)
{
    FMinPort = minPort;
    FMaxPort = maxPort;
}

QString TDCCChatServer::PeerAddress() const
{
    return FConnected ? FSocket.PeerAddress() : FPeerAddress;
}

int TDCCChatServer::Port()
{
    QMutexLocker lock(&FPortLock);
    // Waits in 50 ms slices until run has published the port or the thread has stopped running;
    // the port is 0 when no range came out or Listen gave 0.
    while (!FPortDone && isRunning())
        FPortKnown.wait(&FPortLock, 50);
    return FPort;
}

void TDCCChatServer::run()
{
    Q_ASSERT_X(NotificationHwnd(), "TDCCChatServer.Execute", "You need to set NotificationHwnd");
    int low = 0, high = 0;
    int port = 0;
    if (dcc::ComputePortRange(FMinPort, FMaxPort, low, high))
        port = FListener.Listen(low, high);
    {
        QMutexLocker lock(&FPortLock);
        FPort = port;
        FPortDone = true;
        FPortKnown.wakeAll();
    }
    if (port != 0 && FListener.Accept(FSocket, FStop)) {
        // Only one peer is taken: the listener closes as soon as it is accepted.
        FListener.Close();
        FPeerAddress = FSocket.PeerAddress();
        if (FChatInfo)
            FChatInfo->Accepted = true;
        FConnected = true;
        FNotifier.Post(WM_DCC_CONNECTED, this);
        ReadLines(true);
    }
    FConnected = false;
    FListener.Close();
    {
        QMutexLocker lock(&FSendLock);
        FSocket.Close();
    }
    // Posted in every case, even when no port could be opened.
    FNotifier.Post(WM_DCC_CLOSED, this);
}

// ---------------------------------------------------------------------------

TDCCChatClient::~TDCCChatClient()
{
    StopThread();
}

void TDCCChatClient::run()
{
    Q_ASSERT_X(NotificationHwnd(), "TDCCChatClient.Execute", "You need to set NotificationHwnd");
    // The client marks the chat accepted before connecting, and unlike the server it posts no
    // closing notification.
    if (FChatInfo)
        FChatInfo->Accepted = true;
    if (FSocket.Connect(FHost, FPort, FStop)) {
        FConnected = true;
        FNotifier.Post(WM_DCC_CONNECTED, this);
        ReadLines(false);
    }
    FConnected = false;
    QMutexLocker lock(&FSendLock);
    FSocket.Close();
}

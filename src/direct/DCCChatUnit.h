// DCC chat: the request record and its process-wide list, the listening
// session for chats this user offers (TDCCChatServer), the connecting session
// for offers this user accepts (TDCCChatClient), and the session interface
// the window drives them through.
#pragma once

#include "DCCSocket.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

// One chat request, incoming or outgoing. Listed in TDCCChatInfoList for its
// whole life. The IRC connection a request belongs to is kept by the window
// beside the record (this layer knows no IRC connections).
class TDCCChatInfo {
public:
    TDCCChatInfo();
    ~TDCCChatInfo();
    TDCCChatInfo(const TDCCChatInfo &) = delete;
    TDCCChatInfo &operator=(const TDCCChatInfo &) = delete;

    std::atomic<bool> Accepted{false};
    int Port = 0;
    QString Address;
    QString Nick;
    bool Outgoing = false;
};

// The process-wide, locked list of chat requests.
class TDCCChatInfoList {
public:
    static TDCCChatInfoList &Instance();
    QMutex &Lock() { return FLock; }
    // Under Lock().
    const std::vector<TDCCChatInfo *> &Items() const { return FItems; }
    bool Contains(const TDCCChatInfo *info);

private:
    friend class TDCCChatInfo;
    void Add(TDCCChatInfo *info);
    void Remove(TDCCChatInfo *info);
    QMutex FLock;
    std::vector<TDCCChatInfo *> FItems;
};

// What the window drives a chat session through. Not reference counted: the
// window owns the thread objects.
class IDCCChatSession {
public:
    virtual ~IDCCChatSession() = default;
    // Writes the text and CR LF when connected.
    virtual void SendLine(const QByteArray &text) = 0;
    virtual bool Connected() const = 0;
    virtual TDCCChatInfo *ChatInfo() const = 0;
    // The line most recently received; stable while WM_DCC_LINE is handled.
    virtual QByteArray LastLine() const = 0;
    virtual QString Nick() const = 0;
    virtual QString PeerAddress() const = 0;
    // Closes the connection or stops waiting for the peer.
    virtual void Disconnect() = 0;
};

// What both chat sessions share: the notification receiver, the connected
// socket, the line reading and sending.
class TDCCChatSession : public QThread, public IDCCChatSession {
    Q_OBJECT
public:
    ~TDCCChatSession() override;

    // The receiver of the window messages; must be set before start().
    void SetNotificationHwnd(QObject *receiver) { FNotifier.SetReceiver(receiver); }
    QObject *NotificationHwnd() const { return FNotifier.Receiver(); }
    void SetChatInfo(TDCCChatInfo *info) { FChatInfo = info; }
    virtual void SetNick(const QString &nick) { FNick = nick; }

    void SendLine(const QByteArray &text) override;
    bool Connected() const override { return FConnected; }
    TDCCChatInfo *ChatInfo() const override { return FChatInfo; }
    QByteArray LastLine() const override { return FLastLine; }
    QString Nick() const override { return FNick; }
    void Disconnect() override;

protected:
    // Reads lines until the connection ends; `reportBlank`: lines without a
    // character above the blank are reported too.
    void ReadLines(bool reportBlank);
    void StopThread();

    dcc::TDCCNotifier FNotifier;
    dcc::TDCCSocket FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FConnected{false};
    TDCCChatInfo *FChatInfo = nullptr;
    QString FNick;
    QByteArray FLastLine;
    QMutex FSendLock;
};

// Listens within the DCC port range for the peer of an own chat offer.
class TDCCChatServer : public TDCCChatSession {
    Q_OBJECT
public:
    TDCCChatServer();
    ~TDCCChatServer() override;
    // Also sets the request's Nick.
    void SetNick(const QString &nick) override;
    void SetPortRange(int minPort, int maxPort);
    QString PeerAddress() const override;
    // Waits until the listening socket is bound (its port) or the session
    // failed to bind (0). Call after start().
    int Port();

protected:
    void run() override;

private:
    dcc::TDCCSocket FListener;
    int FMinPort = 1024;
    int FMaxPort = 8192;
    QMutex FPortLock;
    QWaitCondition FPortKnown;
    bool FPortDone = false;
    int FPort = 0;
    QString FPeerAddress;
};

// Connects to the peer of an offer this user accepted.
class TDCCChatClient : public TDCCChatSession {
    Q_OBJECT
public:
    TDCCChatClient() = default;
    ~TDCCChatClient() override;
    void SetHost(const QString &host) { FHost = host; }
    void SetPort(int port) { FPort = port; }
    QString PeerAddress() const override { return FHost; }

protected:
    void run() override;

private:
    QString FHost;
    int FPort = 0;
};

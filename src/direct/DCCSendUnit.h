// DCC file transfers: the transfer record and its process-wide list, the
// sending thread for own offers (TDCCSendServer, listens) and the receiving
// thread for accepted offers (TDCCSendClient, connects).
//
// The wire format is the usual one: the sender writes the file's raw bytes;
// the receiver answers each batch with the total received so far, modulo
// 2^32, as 4 bytes in network order. Both ends use the system's socket
// buffers and move data in pieces of up to 64 KiB; the sender reads the
// acknowledgements and discards them, so they never pile up.
#pragma once

#include "DCCSocket.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <vector>

// How a transfer ended, for the transfers list.
enum class TDCCOutcome {
    Running,    // not ended (or not started)
    Complete,   // all announced bytes moved
    Cancelled,  // stopped by this user
    Failed,     // the peer closed early, the connection or the file failed
};

// One transfer, incoming or outgoing. Listed in TDCCTransfers for its whole
// life; the IRC connection of its offer is kept by the window. Size, Position, Active and Outcome are written by the transfer
// thread and read by the window without a lock.
class TDCCSendInfo {
public:
    TDCCSendInfo();
    ~TDCCSendInfo();
    TDCCSendInfo(const TDCCSendInfo &) = delete;
    TDCCSendInfo &operator=(const TDCCSendInfo &) = delete;

    QString Nick;        // the offering peer (incoming); empty for own offers
    QString FileName;    // as offered (incoming) or the local file's name (own)
    QString LocalPath;   // own offers: the file sent; incoming: the file once complete
    QString TargetNick;  // own offers: the peer offered to; empty for incoming
    std::atomic<qint64> Size{0};
    std::atomic<qint64> Position{0};
    std::atomic<bool> Active{false};
    std::atomic<TDCCOutcome> Outcome{TDCCOutcome::Running};
    int Port = 0;
    QString Address;
    // Incoming: the folder received files go to (empty: the system's
    // Downloads folder), and while receiving the ".part" file being written.
    QString DownloadDirectory;
    QString PartPath() const;
    void SetPartPath(const QString &path);
    // LocalPath written while the window may read it.
    void SetLocalPath(const QString &path);

    // The local file: LocalPath when set, else the download folder followed
    // by the file name made safe.
    QString GetLocalPath() const;

private:
    mutable QMutex FLock;
    QString FPartPath;
};

// The download folder for a setting's value: the value, or the system's
// Downloads folder when it is empty.
QString DCCDownloadFolder(const QString &setting);

// The process-wide, locked list of transfers.
class TDCCTransfers {
public:
    static TDCCTransfers &Instance();
    QMutex &Lock() { return FLock; }
    // Under Lock().
    const std::vector<TDCCSendInfo *> &Items() const { return FItems; }
    int Count();
    bool Contains(const TDCCSendInfo *info);

private:
    friend class TDCCSendInfo;
    void Add(TDCCSendInfo *info);
    void Remove(TDCCSendInfo *info);
    QMutex FLock;
    std::vector<TDCCSendInfo *> FItems;
};

// What both transfer threads share.
class TDCCTransferThread : public QThread {
    Q_OBJECT
public:
    ~TDCCTransferThread() override;
    void SetNotificationHwnd(QObject *receiver) { FNotifier.SetReceiver(receiver); }
    QObject *NotificationHwnd() const { return FNotifier.Receiver(); }
    void SetInfo(TDCCSendInfo *info) { FInfo = info; }
    TDCCSendInfo *Info() const { return FInfo; }

    bool Connected() const { return FConnected; }
    qint64 BytesTransferred() const { return FBytes; }
    // Closes the data connection (or stops waiting for it); the transfer
    // ends as cancelled.
    void Disconnect();

    static constexpr qint64 PieceSize = 64 * 1024;

protected:
    void Finish(TDCCOutcome outcome);
    void SetBytes(qint64 bytes);

    dcc::TDCCNotifier FNotifier;
    dcc::TDCCSocket FSocket;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FConnected{false};
    std::atomic<qint64> FBytes{0};
    TDCCSendInfo *FInfo = nullptr;
};

// Sends one file to the peer that connects to its listening port.
class TDCCSendServer : public TDCCTransferThread {
    Q_OBJECT
public:
    TDCCSendServer();
    ~TDCCSendServer() override;
    void SetTargetNick(const QString &nick);
    // Also sets the record's LocalPath and its FileName to the path's name part.
    void SetFilePath(const QString &path);
    void SetSize(qint64 size);
    void SetPortRange(int minPort, int maxPort);
    // Waits until the listening socket is bound (its port) or binding failed (0).
    int Port();

protected:
    void run() override;

private:
    TDCCOutcome Transfer();
    dcc::TDCCSocket FListener;
    QString FFilePath;
    qint64 FSize = 0;
    int FMinPort = 1024;
    int FMaxPort = 8192;
    QMutex FPortLock;
    QWaitCondition FPortKnown;
    bool FPortDone = false;
    int FPort = 0;
};

// Receives the file of an accepted offer.
class TDCCSendClient : public TDCCTransferThread {
    Q_OBJECT
public:
    TDCCSendClient() = default;
    ~TDCCSendClient() override;
    void SetNick(const QString &nick);
    void SetHost(const QString &host) { FHost = host; }
    void SetPort(int port) { FPort = port; }
    void SetFileName(const QString &name);
    void SetSize(qint64 size);

protected:
    void run() override;

private:
    TDCCOutcome Transfer();
    QString FHost;
    int FPort = 0;
    QString FNick;
    QString FFileName;
    qint64 FSize = 0;
};

// The sockets and the window notifications shared by the DCC chat and file
// threads: a listening socket bound within the DCC port range, a connecting
// socket, both non-blocking and waited on with poll so that a thread can be
// told to stop from the window thread at any moment; and the delivery of the
// window messages to a receiver object on the window thread.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <memory>

// Window messages of the DCC threads. The receiver (the "notification
// window") is a QObject with the invokable method
//     void DCCMessage(int message, QObject *thread)
// which is called on the receiver's thread.
constexpr int WM_DCC_LINE = 0x53F;       // a chat line arrived (sent: the thread waits)
constexpr int WM_DCC_CONNECTED = 0x540;  // the connection is open (posted)
constexpr int WM_DCC_CLOSED = 0x544;     // a listening thread has ended (posted)

namespace dcc {

#ifdef _WIN32
using TSocketHandle = std::uintptr_t;
#else
using TSocketHandle = int;
#endif
extern const TSocketHandle InvalidSocket;

// The listening port range: low is the minimum; high is the minimum plus a
// random R with 0 <= R < max - min (R = 0 when max equals min). False when a
// sum overflows or the high end lies below the low end.
bool ComputePortRange(int minPort, int maxPort, int &low, int &high);

// One TCP socket owned by a DCC thread. Close, Shutdown and the waits may be
// called while another thread waits in Wait: Shutdown wakes it.
class TDCCSocket {
public:
    TDCCSocket() = default;
    ~TDCCSocket();
    TDCCSocket(const TDCCSocket &) = delete;
    TDCCSocket &operator=(const TDCCSocket &) = delete;

    // Binds the first free port from high down to low on every local IPv4
    // address and listens; the port, or 0 when none could be bound.
    int Listen(int low, int high);
    // Waits for one peer; true with the accepted connection in `peer`. Ends
    // early (false) when stop becomes set.
    bool Accept(TDCCSocket &peer, const std::atomic<bool> &stop);
    // Connects to an IPv4 address (dotted) and port; false on failure or stop.
    bool Connect(const QString &address, int port, const std::atomic<bool> &stop);

    // Readiness: bit 1 readable (or closed), bit 2 writable; 0 on timeout,
    // -1 on an error of the socket.
    int Wait(bool read, bool write, int timeoutMs);
    // Non-blocking reads and writes: the count, 0 when nothing can be done
    // now, -1 when the connection is closed or failed.
    qint64 Receive(char *data, qint64 size);
    qint64 Send(const char *data, qint64 size);
    // Sends up to `size` bytes of an open file from `offset` without copying
    // them through the process: the count, 0 when the socket is full, -1
    // when closed or failed, -2 when the system cannot (use Send), -3 when
    // the file has no more bytes there.
    qint64 SendFile(int fileHandle, qint64 offset, qint64 size);
    static bool CanSendFile();
    // Receives up to `size` bytes straight into an open file at its current
    // position without copying them through the process: the count, 0 when
    // nothing has arrived, -1 when closed or failed, -2 when the system
    // cannot (use Receive), -3 when writing the file failed.
    qint64 ReceiveToFile(int fileHandle, qint64 size);
    // Sends all of it, waiting as needed; false when closed, failed or stopped.
    bool SendAll(const char *data, qint64 size, const std::atomic<bool> &stop);

    void Shutdown();
    void Close();
    bool IsOpen() const { return FHandle.load() != InvalidSocket; }
    int LocalPort() const;
    QString PeerAddress() const;

private:
    std::atomic<TSocketHandle> FHandle{InvalidSocket};
    std::atomic<bool> FShut{false};
    int FPipe[2] = {-1, -1};   // ReceiveToFile's kernel buffer
};

// Delivers the window messages of one DCC thread to its receiver. A sent
// message waits until the receiver has handled it, but never past Cancel()
// or the receiver's destruction, so a thread never hangs on a window that
// went away or that waits for the thread itself.
class TDCCNotifier {
public:
    TDCCNotifier();
    ~TDCCNotifier();
    void SetReceiver(QObject *receiver);
    QObject *Receiver() const { return FReceiver; }
    // `thread` is passed to the receiver; it is checked again there, on the
    // receiver's thread, and the message dropped when it is gone.
    void Post(int message, QObject *thread);
    // False when cancelled or the receiver is gone.
    bool Send(int message, QObject *thread);
    void Cancel();

private:
    struct TState {
        QMutex Lock;
        QWaitCondition Changed;
        bool Cancelled = false;
        bool ReceiverGone = false;
        quint64 Done = 0;
    };
    QObject *FReceiver = nullptr;
    std::shared_ptr<TState> FState;
    QMetaObject::Connection FDestroyed;
    quint64 FSent = 0;
};

} // namespace dcc

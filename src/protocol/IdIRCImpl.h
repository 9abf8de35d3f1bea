// Private state of TIdIRC, shared by its implementation files.
#pragma once

#include "CapNegotiationUnit.h"
#include "IdIRC.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

class QThread;
class TSocketWorker;

// Monotonic milliseconds.
inline qint64 IdNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One connection attempt and, once it is open, the open connection. Shared by
// the engine, its socket thread (which owns the socket) and its reading thread.
struct TIdConnection {
    // What the socket thread needs for the connect.
    QByteArray Host;
    quint16 Port = 0;
    TSocksVersion ProxyVersion = TSocksVersion::svNoSocks;
    QByteArray ProxyHost;
    quint16 ProxyPort = 0;
    bool ProxyAuthentication = false;
    QByteArray ProxyUsername, ProxyPassword;
    TIdTlsOptions Tls;
    int TimeoutMs = 30000;

    std::mutex Lock;
    std::condition_variable InCond;    // the reading thread waits for lines
    std::condition_variable StateCond; // the connecting thread waits for the result; senders wait for room

    // Connect phase (under Lock).
    enum class TState { Connecting, Established, Failed } State = TState::Connecting;
    QString Error;
    bool TlsVerifyFailed = false;
    QString TlsReason, TlsFingerprint;
    bool Aborted = false; // CloseSocket() was called

    // Received lines (under Lock).
    std::deque<QByteArray> Lines;
    qsizetype LineBytes = 0;
    bool ReadPaused = false; // the socket thread stopped reading until the reader catches up
    bool Eof = false;        // the connection ended; EofReason says how
    QString EofReason;
    bool Stopping = false; // closed on purpose: the reading thread stops at its next read
    // The reading thread: which it is, whether it was let go on its own (a
    // handler on it stopped the connection) and whether it has ended.
    std::thread::id LoopThread;
    bool LoopDetached = false;
    bool LoopDone = false;
    bool Quitting = false; // QUIT was sent: a close by the server is expected

    // Lines to send (under Lock).
    QByteArray Out;
    qint64 SocketPending = 0; // bytes the socket still has to write

    // The socket thread (under Lock once running).
    QThread *Thread = nullptr;
    TSocketWorker *Worker = nullptr;
    bool WorkerAlive = false;

    std::atomic<bool> Connected{false};
    std::atomic<qint64> LastReceiveMs{0};

    // Queues fn on the socket thread; false when it no longer takes work.
    // Call with Lock held.
    bool PostLocked(std::function<void(TSocketWorker *)> fn);
};

struct TIdIRC::TImpl {
    // Properties; StateLock guards those that other threads read.
    mutable std::mutex StateLock;
    QByteArray Nickname, AltNickname, Username, RealName, Password;
    TIdIRCUserMode UserMode = 0;
    int Port = 6667;
    TIdIRCReplies Replies;
    QByteArray SenderNickname, SenderHost;

    // Capability negotiation (CapLock): fed by the reading thread, started by Connect.
    mutable std::mutex CapLock;
    TCapNegotiation Cap;
    std::atomic<qint64> CapDeadlineMs{0};
    // While the negotiation runs, a server does not take other commands yet:
    // they wait here (CapLock) and go out after "CAP END", in order.
    std::atomic<bool> HoldOutgoing{false};
    std::vector<std::pair<QByteArray, QByteArray>> Held;
    qsizetype HeldBytes = 0;

    // Written only by inbound processing.
    bool Away = false;
    TIdStrings Accumulator;
    qsizetype AccumulatorBytes = 0;

    // The current connection and its reading thread (ConnLock).
    mutable std::mutex ConnLock;
    std::shared_ptr<TIdConnection> Conn;
    std::thread Reader;
    // Connections whose reading thread a handler on it let go: the engine
    // waits for them to leave its code before it is freed.
    std::vector<std::shared_ptr<TIdConnection>> DetachedLoops;
    std::atomic<qint64> LastReceiveFallbackMs{0}; // of the last connection, once it is gone

    std::shared_ptr<TIdConnection> Current() const
    {
        std::lock_guard<std::mutex> l(ConnLock);
        return Conn;
    }
};

// Stops the socket thread and the reading thread of a connection. graceful:
// pending lines are flushed and the socket is closed normally; otherwise it is
// aborted. reader is joined unless it is the calling thread (then detached).
void IdStopConnection(const std::shared_ptr<TIdConnection> &c, std::thread &reader, bool graceful);

// The kind of negotiation line a received line (tags and prefix taken off)
// is: 0 none, 1 CAP, 2 AUTHENTICATE, else its numeric (900 to 908, 410, 421,
// 451); params are then its parameters.
int IdNegotiationLine(const QByteArray &line, QList<QByteArray> &params);

// The reading thread.
void IdReadingLoop(TIdIRC *owner, std::shared_ptr<TIdConnection> c);

// Above this many bytes of buffered output, senders wait for the socket.
constexpr qint64 IdMaxPendingOutput = 8 * 1024 * 1024;
// Above this many bytes of received lines not yet handled, the socket thread stops reading.
constexpr qsizetype IdMaxPendingInput = 1024 * 1024;
// The reply accumulator keeps at most this many bytes and entries; later lines
// are dropped. An entry costs its text and IdAccumulatorEntryCost more (its
// slot in the list, the array header and the allocator's own), so a flood of
// empty texts is bounded as well as one of long ones.
constexpr qsizetype IdMaxAccumulatorBytes = 32 * 1024 * 1024;
constexpr qsizetype IdMaxAccumulatorEntries = 256 * 1024;
constexpr qsizetype IdAccumulatorEntryCost = 64;

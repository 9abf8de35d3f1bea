/*
 * Wraps a non-blocking IPv4 TCP socket for the DCC threads and provides a notifier that reports
 * from those threads to a window object. Each waiting step (Accept, Connect, Wait, SendAll) polls
 * in short steps and checks a stop flag and FShut, so Shutdown or a stop request from another
 * thread ends it quickly. Send and Receive return 0 when the socket would block and -1 when it is
 * shut, closed or failed. On Linux, SendFile and ReceiveToFile move file data without a user
 * buffer, and elsewhere they return -2. TDCCNotifier queues calls of the receiver's DCCMessage
 * slot and, through Send, can wait for one to run.
 */
#include "DCCSocket.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QtNumeric>

#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#define DCC_POLL WSAPoll
#define DCC_CLOSE closesocket
#define DCC_SHUT_BOTH SD_BOTH
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#define DCC_POLL ::poll
#define DCC_CLOSE ::close
#define DCC_SHUT_BOTH SHUT_RDWR
#endif

namespace dcc {

#ifdef _WIN32
const TSocketHandle InvalidSocket = INVALID_SOCKET;
#else
const TSocketHandle InvalidSocket = -1;
#endif

namespace {

#ifdef _WIN32
struct TWinsock {
    TWinsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void EnsureSockets() { static TWinsock winsock; }
bool WouldBlock()
{
    const int e = WSAGetLastError();
    // Interrupted and in-progress calls count as would-block, so callers treat them as no progress
    // and try again.
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}
void SetNonBlocking(TSocketHandle s)
{
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
#else
void EnsureSockets() {}
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == EINTR; }
void SetNonBlocking(TSocketHandle s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }
#endif

TSocketHandle NewSocket()
{
    EnsureSockets();
    TSocketHandle s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == InvalidSocket)
        return s;
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    // Every socket is non-blocking, because the wait loops rely on calls returning at once.
    SetNonBlocking(s);
    return s;
}

// One wait on one socket; the bits of TDCCSocket::Wait.
int PollOne(TSocketHandle s, bool read, bool write, int timeoutMs)
{
    pollfd p{};
    p.fd = s;
    p.events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    const int n = DCC_POLL(&p, 1, timeoutMs);
    if (n < 0)
        return WouldBlock() ? 0 : -1;
    if (n == 0)
        return 0;
    int result = 0;
    // Hang-up and error set the read bit, so the next Receive reports the close or failure. They
    // also set the write bit, so a waiting Connect or SendAll reads the error.
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
        result |= 1;
    if (p.revents & (POLLOUT | POLLERR | POLLHUP))
        result |= 2;
    // A handle that is not an open socket ends waiting with -1.
    if (p.revents & POLLNVAL)
        return -1;
    return result;
}

} // namespace

bool ComputePortRange(int minPort, int maxPort, int &low, int &high)
{
    low = minPort;
    // max - min and min + R, each checked for overflow.
    int span = 0;
    // A maxPort below minPort fails. Example: 1024 to 8192 gives a span of 7168 and a random r
    // from 0 to 7167, so high lies in 1024 to 8191.
    if (qSubOverflow(maxPort, minPort, &span) || span < 0)
        return false;
    int r = 0;
    if (span > 0)
        r = static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(span)));
    if (qAddOverflow(minPort, r, &high))
        return false;
    return high >= low;
}

TDCCSocket::~TDCCSocket()
{
    Close();
}

int TDCCSocket::Listen(int low, int high)
{
    Close();
    // Ports are tried from high down to low, so the random top varies the first port tried and the
    // lower ports remain as fallbacks. Ports outside 1 to 65535 are skipped.
    for (int port = high; port >= low; --port) {
        if (port < 1 || port > 65535)
            continue;
        TSocketHandle s = NewSocket();
        if (s == InvalidSocket)
            return 0;
#ifndef _WIN32
        // A port whose last connection is still in TIME_WAIT can be used again.
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<quint16>(port));
        // The backlog is 1: a single pending connection is queued.
        if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(s, 1) == 0) {
            FHandle = s;
            FShut = false;
            return port;
        }
        DCC_CLOSE(s);
    }
    return 0;
}

bool TDCCSocket::Accept(TDCCSocket &peer, const std::atomic<bool> &stop)
{
    // The 50 ms polls let the stop flag and Shutdown be seen.
    while (!stop && !FShut) {
        const TSocketHandle listening = FHandle;
        if (listening == InvalidSocket)
            return false;
        const int ready = PollOne(listening, true, false, 50);
        if (ready < 0)
            return false;
        if (!(ready & 1))
            continue;
        TSocketHandle s = ::accept(listening, nullptr, nullptr);
        if (s == InvalidSocket) {
            // The waiting connection can vanish between poll and accept; the loop then waits
            // again.
            if (WouldBlock())
                continue;
            return false;
        }
        // The mode is set explicitly because on some systems, Linux among them, an accepted socket
        // does not take the listener's non-blocking mode.
        SetNonBlocking(s);
#ifdef SO_NOSIGPIPE
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        peer.Close();
        peer.FHandle = s;
        peer.FShut = false;
        return true;
    }
    return false;
}

bool TDCCSocket::Connect(const QString &address, int port, const std::atomic<bool> &stop)
{
    Close();
    bool ok = false;
    const quint32 ip = QHostAddress(address).toIPv4Address(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    TSocketHandle s = NewSocket();
    if (s == InvalidSocket)
        return false;
    // The handle is stored before connecting so that Shutdown from another thread can end the wait
    // below.
    FHandle = s;
    FShut = false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(ip);
    target.sin_port = htons(static_cast<quint16>(port));
    if (::connect(s, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0)
        return true;
    if (!WouldBlock())
        return false;
    // A connect in progress; a few minutes at most, as the system would.
    for (int waited = 0; waited < 180000 && !stop && !FShut; waited += 50) {
        // The wait lasts at most 3600 polls of 50 ms (180000 ms). Writability marks the end of the
        // attempt, and SO_ERROR tells success from refusal.
        const int ready = PollOne(s, false, true, 50);
        if (ready < 0)
            return false;
        if (ready & 2) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
            return error == 0;
        }
    }
    return false;
}

int TDCCSocket::Wait(bool read, bool write, int timeoutMs)
{
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket || FShut)
        return -1;
    return PollOne(s, read, write, timeoutMs);
}

qint64 TDCCSocket::Receive(char *data, qint64 size)
{
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket || FShut)
        return -1;
    // recv takes an int length, so larger requests are cut and the caller loops.
    const int chunk = static_cast<int>(std::min<qint64>(size, std::numeric_limits<int>::max()));
    const auto n = ::recv(s, data, chunk, 0);
    if (n > 0)
        return n;
    // recv returning 0 is the peer's orderly close, reported as -1 like an error.
    if (n < 0 && WouldBlock())
        return 0;
    return -1;
}

qint64 TDCCSocket::Send(const char *data, qint64 size)
{
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket || FShut)
        return -1;
    const int chunk = static_cast<int>(std::min<qint64>(size, std::numeric_limits<int>::max()));
#ifdef MSG_NOSIGNAL
    // MSG_NOSIGNAL, or SO_NOSIGPIPE in NewSocket, makes writing to a closed connection return an
    // error instead of raising SIGPIPE.
    const auto n = ::send(s, data, chunk, MSG_NOSIGNAL);
#else
    const auto n = ::send(s, data, chunk, 0);
#endif
    if (n >= 0)
        return n;
    return WouldBlock() ? 0 : -1;
}

bool TDCCSocket::CanSendFile()
{
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

qint64 TDCCSocket::SendFile(int fileHandle, qint64 offset, qint64 size)
{
#ifdef __linux__
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket || FShut)
        return -1;
    // sendfile reads at this offset and leaves the file position alone; the caller passes the
    // count already sent.
    off_t at = static_cast<off_t>(offset);
    const ssize_t n = ::sendfile(s, fileHandle, &at, static_cast<size_t>(size));
    if (n > 0)
        return n;
    // Nothing was left at the offset: the file ended before the announced size.
    if (n == 0)
        return -3;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    // This file or socket cannot use sendfile; the caller switches to reading and Send.
    if (errno == EINVAL || errno == ENOSYS)
        return -2;
    return -1;
#else
    Q_UNUSED(fileHandle);
    Q_UNUSED(offset);
    Q_UNUSED(size);
    return -2;
#endif
}

qint64 TDCCSocket::ReceiveToFile(int fileHandle, qint64 size)
{
#ifdef __linux__
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket || FShut)
        return -1;
    // splice needs a pipe on one side, so data goes from the socket to the pipe to the file. The
    // pipe is made on first use and kept until Close.
    if (FPipe[0] < 0) {
        if (::pipe2(FPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            FPipe[0] = FPipe[1] = -1;
            return -2;
        }
        ::fcntl(FPipe[1], F_SETPIPE_SZ, 1024 * 1024);
    }
    const ssize_t n = ::splice(s, nullptr, FPipe[1], nullptr, static_cast<size_t>(size),
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    // splice returning 0 means the peer closed.
    if (n == 0)
        return -1;
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return 0;
        return errno == EINVAL || errno == ENOSYS ? -2 : -1;
    }
    // Every byte taken into the pipe must reach the file before returning, or it would stay there
    // and land after later data. A failure here returns -3.
    for (ssize_t left = n; left > 0;) {
        const ssize_t m = ::splice(FPipe[0], nullptr, fileHandle, nullptr, static_cast<size_t>(left), SPLICE_F_MOVE);
        if (m <= 0) {
            if (m < 0 && errno == EINTR)
                continue;
            return -3;
        }
        left -= m;
    }
    return n;
#else
    Q_UNUSED(fileHandle);
    Q_UNUSED(size);
    return -2;
#endif
}

bool TDCCSocket::SendAll(const char *data, qint64 size, const std::atomic<bool> &stop)
{
    // When the socket is full, this waits up to 100 ms for room, so the stop flag is checked at
    // least that often.
    while (size > 0) {
        if (stop)
            return false;
        const qint64 n = Send(data, size);
        if (n < 0)
            return false;
        if (n == 0) {
            if (Wait(false, true, 100) < 0)
                return false;
            continue;
        }
        data += n;
        size -= n;
    }
    return true;
}

void TDCCSocket::Shutdown()
{
    // FShut is set first so the polling loops return. shutdown wakes both the peer and any poll on
    // this handle, and the handle stays open for Close.
    FShut = true;
    const TSocketHandle s = FHandle;
    if (s != InvalidSocket)
        ::shutdown(s, DCC_SHUT_BOTH);
}

void TDCCSocket::Close()
{
    // The exchange makes a second Close, from another thread or the destructor, see InvalidSocket
    // and close nothing.
    const TSocketHandle s = FHandle.exchange(InvalidSocket);
    if (s != InvalidSocket)
        DCC_CLOSE(s);
#ifndef _WIN32
    for (int &end : FPipe)
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
#endif
}

int TDCCSocket::LocalPort() const
{
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket)
        return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

QString TDCCSocket::PeerAddress() const
{
    const TSocketHandle s = FHandle;
    if (s == InvalidSocket)
        return QString();
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QString();
    // QHostAddress takes the address in host order, hence ntohl.
    return QHostAddress(ntohl(address.sin_addr.s_addr)).toString();
}

// ---------------------------------------------------------------------------

TDCCNotifier::TDCCNotifier()
    : FState(std::make_shared<TState>())
{
}

TDCCNotifier::~TDCCNotifier()
{
    // Cancel wakes any Send waiting here. Calls already queued share the state and keep it alive.
    Cancel();
    QObject::disconnect(FDestroyed);
}

void TDCCNotifier::SetReceiver(QObject *receiver)
{
    // The previous receiver's destroyed connection is dropped; an earlier Cancel stays in effect.
    QObject::disconnect(FDestroyed);
    QMutexLocker lock(&FState->Lock);
    FReceiver = receiver;
    FState->ReceiverGone = false;
    if (receiver) {
        std::weak_ptr<TState> weak = FState;
        // The handler holds the state weakly and does nothing once the notifier's state is gone.
        // After the receiver's destruction, Post drops every message and Send returns false.
        FDestroyed = QObject::connect(receiver, &QObject::destroyed, [weak] {
            if (auto state = weak.lock()) {
                QMutexLocker lock(&state->Lock);
                state->Cancelled = true;
                state->ReceiverGone = true;
                state->Changed.wakeAll();
            }
        });
    }
}

void TDCCNotifier::Post(int message, QObject *thread)
{
    QMutexLocker lock(&FState->Lock);
    QObject *receiver = FReceiver;
    // After Cancel, lines are dropped, but other messages such as WM_DCC_CLOSED still go out.
    if (!receiver || FState->ReceiverGone || (FState->Cancelled && message == WM_DCC_LINE))
        return;
    // The queued call runs on the receiver's thread, and guard drops it if the thread object was
    // deleted meanwhile. DCCMessage is looked up by name and called with the message and the
    // thread object.
    QPointer<QObject> guard(thread);
    QMetaObject::invokeMethod(
        receiver,
        [receiver, guard, message] {
            if (guard)
                QMetaObject::invokeMethod(receiver, "DCCMessage", Qt::DirectConnection, Q_ARG(int, message),
                                          Q_ARG(QObject *, guard.data()));
        },
        Qt::QueuedConnection);
}

bool TDCCNotifier::Send(int message, QObject *thread)
{
    QMutexLocker lock(&FState->Lock);
    QObject *receiver = FReceiver;
    if (!receiver || FState->Cancelled)
        return false;
    // Sequence numbers follow the order of queuing, and the calls run in that order, so Done
    // reaching sequence means this call has run.
    const quint64 sequence = ++FSent;
    QPointer<QObject> guard(thread);
    std::shared_ptr<TState> state = FState;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, guard, message, state, sequence] {
            bool cancelled;
            {
                QMutexLocker lock(&state->Lock);
                cancelled = state->Cancelled;
            }
            if (guard && !cancelled)
                QMetaObject::invokeMethod(receiver, "DCCMessage", Qt::DirectConnection, Q_ARG(int, message),
                                          Q_ARG(QObject *, guard.data()));
            QMutexLocker lock(&state->Lock);
            // Done is updated even when cancelled, so no waiter waits for a call that has already
            // run.
            state->Done = std::max(state->Done, sequence);
            state->Changed.wakeAll();
        },
        Qt::QueuedConnection);
    // Send must be called off the receiver's thread: the wait ends only when that thread runs the
    // queued call or Cancel is called. It returns false when cancelled before the call ran.
    while (!FState->Cancelled && FState->Done < sequence)
        FState->Changed.wait(&FState->Lock);
    return FState->Done >= sequence;
}

void TDCCNotifier::Cancel()
{
    QMutexLocker lock(&FState->Lock);
    // From here on, Send returns false at once and Post drops WM_DCC_LINE; SetReceiver does not
    // clear the flag.
    FState->Cancelled = true;
    FState->Changed.wakeAll();
}

} // namespace dcc

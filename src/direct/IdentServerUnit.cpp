#include "IdentServerUnit.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace {

// Hands accepted descriptors to the responder instead of making sockets on
// the window thread.
class TIdentListener : public QTcpServer {
public:
    explicit TIdentListener(std::function<void(qintptr)> serve)
        : FServe(std::move(serve))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { FServe(descriptor); }

private:
    std::function<void(qintptr)> FServe;
};

} // namespace

TIdentServer *TIdentServer::Instance()
{
    static TIdentServer *instance = new TIdentServer();
    return instance;
}

TIdentServer::TIdentServer()
{
    FPool.setMaxThreadCount(MaxQueries);
}

TIdentServer::~TIdentServer()
{
    SetActive(false);
    FPool.waitForDone(2000);
}

QByteArray TIdentServer::UserId() const
{
    QMutexLocker lock(&FLock);
    return FUserId;
}

void TIdentServer::SetUserId(const QByteArray &value)
{
    QMutexLocker lock(&FLock);
    FUserId = value;
}

QByteArray TIdentServer::System() const
{
    QMutexLocker lock(&FLock);
    return FSystem;
}

void TIdentServer::SetSystem(const QByteArray &value)
{
    QMutexLocker lock(&FLock);
    FSystem = value;
}

bool TIdentServer::Active() const
{
    return FServer && FServer->isListening();
}

void TIdentServer::SetActive(bool on)
{
    if (!on) {
        if (FServer)
            FServer->close();
        FServer.reset();
        return;
    }
    if (Active())
        return;
    auto server = std::make_unique<TIdentListener>([this](qintptr d) { Serve(d); });
    if (!server->listen(FBindAddress, quint16(FPort)))
        throw EIdentBindError(server->errorString().toStdString());
    FServer = std::move(server);
}

QByteArray TIdentServer::MakeReply(const QByteArray &query, const QByteArray &system, const QByteArray &userId)
{
    return query + " : USERID : " + system + " : " + userId;
}

bool TIdentServer::IsPortPair(const QByteArray &query)
{
    const char *p = query.constData();
    const char *end = p + query.size();
    const auto blanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    };
    const auto port = [&] {
        int value = 0;
        const char *first = p;
        while (p < end && *p >= '0' && *p <= '9' && p - first < 5)
            value = value * 10 + (*p++ - '0');
        return p > first && (p == end || *p < '0' || *p > '9') && value >= 1 && value <= 65535;
    };
    blanks();
    if (!port())
        return false;
    blanks();
    if (p == end || *p++ != ',')
        return false;
    blanks();
    if (!port())
        return false;
    blanks();
    return p == end;
}

namespace {

// Closes a descriptor that no socket took over.
void CloseDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

} // namespace

void TIdentServer::Serve(qintptr descriptor)
{
    // Beyond MaxQueries at once the connection is closed at once: a flood of
    // connections can neither queue without end nor hold every thread.
    if (FBusy->load() >= MaxQueries) {
        CloseDescriptor(descriptor);
        return;
    }
    const QByteArray system = System();
    const QByteArray userId = UserId();
    const int timeoutMs = FQueryTimeoutMs.load();
    ++*FBusy;
    FPool.start([descriptor, system, userId, timeoutMs, busy = FBusy] {
        struct TDone {
            std::shared_ptr<std::atomic<int>> Busy;
            ~TDone() { --*Busy; }
        } done{busy};
        QTcpSocket socket;
        if (!socket.setSocketDescriptor(descriptor)) {
            CloseDescriptor(descriptor);
            return;
        }
        // One deadline for the whole query, however slowly its bytes come.
        const QDeadlineTimer deadline(timeoutMs);
        QByteArray buffer;
        qsizetype nl = -1;
        while ((nl = buffer.indexOf('\n')) < 0 && buffer.size() <= MaxQueryLength) {
            if (socket.bytesAvailable() == 0
                && (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))))
                return; // closed before a whole line, or too slow: drop it
            buffer += socket.read(MaxQueryLength + 1 - buffer.size());
        }
        if (nl < 0)
            return; // no line within the limit
        QByteArray query = buffer.left(nl);
        if (query.endsWith('\r'))
            query.chop(1);
        // Only a pair of port numbers is echoed: nothing else a peer sends
        // comes back in the reply.
        if (!IsPortPair(query))
            return;
        socket.write(MakeReply(query, system, userId) + "\r\n");
        socket.waitForBytesWritten(5000);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    });
}

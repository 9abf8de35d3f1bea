#include "IdentServerUnit.h"

#include <QTcpServer>
#include <QTcpSocket>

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
    FPool.setMaxThreadCount(4);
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

void TIdentServer::Serve(qintptr descriptor)
{
    const QByteArray system = System();
    const QByteArray userId = UserId();
    FPool.start([descriptor, system, userId] {
        QTcpSocket socket;
        if (!socket.setSocketDescriptor(descriptor))
            return;
        QByteArray buffer;
        qsizetype nl = -1;
        while ((nl = buffer.indexOf('\n')) < 0 && buffer.size() <= MaxQueryLength) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(QueryTimeoutMs))
                return; // closed before a whole line, or silent: drop it
            buffer += socket.read(MaxQueryLength + 1 - buffer.size());
        }
        if (nl < 0)
            return; // no line within the limit
        QByteArray query = buffer.left(nl);
        if (query.endsWith('\r'))
            query.chop(1);
        socket.write(MakeReply(query, system, userId) + "\r\n");
        socket.waitForBytesWritten(5000);
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(1000);
    });
}

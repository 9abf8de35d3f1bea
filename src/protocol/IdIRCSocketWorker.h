// The socket thread of a connection: owns the QTcpSocket (or QSslSocket), runs
// the connect, the SOCKS and TLS handshakes, splits received bytes into lines
// for the reading thread and writes what the send primitive queued.
#pragma once

#include "IdIRCImpl.h"
#include "LineSplitter.h"
#include "Socks.h"

#include <QAbstractSocket>
#include <QObject>

#include <vector>

class QTcpSocket;
class QSslSocket;
class QSslError;
class QHostInfo;
class QTimer;

class TSocketWorker : public QObject {
public:
    explicit TSocketWorker(std::shared_ptr<TIdConnection> connection);
    ~TSocketWorker() override;

    // All of these run on the socket thread.
    void Start();
    void Flush();
    void ResumeReading();
    void Abort();           // CloseSocket(): at once
    void CloseGracefully(); // after QUIT: pending lines go out, then the socket closes
    void Shutdown(bool graceful); // closes, frees the socket and ends the thread's event loop

private:
    enum class TPhase { Idle, Resolving, Connecting, Socks, Tls, Established, Closed };

    void ConnectTcp(const QByteArray &host, quint16 port);
    void OnResolved(const QHostInfo &info);
    void OnConnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    void OnDisconnected();
    void OnBytesWritten();
    void OnSslErrors(const QList<QSslError> &errors);
    void OnTimeout();
    void HandleSocks();
    void AfterTunnel();
    void Establish();
    void ReadLines();
    void Lost(const QString &reason);
    void FinishEof();
    void Fail(const QString &message);
    void FailTls(const QString &reason, const QString &fingerprint);
    void StopConnecting();
    QString ConnectTarget() const;
    QString ServerName() const;

    std::shared_ptr<TIdConnection> C;
    QTcpSocket *FSocket = nullptr;
    QSslSocket *FSsl = nullptr; // FSocket when TLS is on
    QTimer *FTimer = nullptr;
    TPhase FPhase = TPhase::Idle;
    int FLookupId = -1;
    quint32 FResolvedIpv4 = 0;
    std::unique_ptr<TSocksHandshake> FSocks;
    TLineSplitter FSplitter{TIdIRC::MaxLineLength};
    std::vector<QByteArray> FBatch;
    bool FPaused = false;
    bool FClosingGracefully = false;
    bool FPendingEof = false;
    QString FEofReason;
};

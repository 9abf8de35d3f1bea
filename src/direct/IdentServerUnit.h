// TIdentServer: a minimal ident (RFC 1413) responder. Every query gets the
// same user id and system name; each connection is served on a pool thread
// and closed after the one reply.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <stdexcept>

class QTcpServer;

// Switching on failed (the port could not be bound); what() is the platform's text.
class EIdentBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TIdentServer : public QObject {
    Q_OBJECT
public:
    // The single responder, created on first use; lives on the window thread.
    static TIdentServer *Instance();

    TIdentServer();
    ~TIdentServer() override;

    int Port() const { return FPort; }
    void SetPort(int port) { FPort = port; }
    QByteArray UserId() const;
    void SetUserId(const QByteArray &value);
    QByteArray System() const;
    void SetSystem(const QByteArray &value);
    // Where it listens; all local addresses by default.
    void SetBindAddress(const QHostAddress &address) { FBindAddress = address; }

    bool Active() const;
    // On: listens on Port(); throws EIdentBindError when the port cannot be bound.
    // Off: stops listening; queries being answered finish on their own.
    void SetActive(bool on);

    // The reply line (without CR LF) for one query as received.
    static QByteArray MakeReply(const QByteArray &query, const QByteArray &system, const QByteArray &userId);

    // Longest query read; a client that sends no line within QueryTimeoutMs is dropped.
    static constexpr int MaxQueryLength = 1000;
    static constexpr int QueryTimeoutMs = 30000;

private:
    void Serve(qintptr descriptor);

    int FPort = 113;
    QByteArray FUserId = "JohnDoe";
    QByteArray FSystem;
    QHostAddress FBindAddress = QHostAddress::Any;
    mutable QMutex FLock;
    std::unique_ptr<QTcpServer> FServer;
    QThreadPool FPool;
};

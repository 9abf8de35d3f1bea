// TIdentServer: a minimal ident (RFC 1413) responder. Every query that is a
// pair of port numbers gets the same user id and system name; each connection
// is served on a pool thread, at most MaxQueries at once, within one deadline,
// and closed after the one reply.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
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
    // A query that is two port numbers (1 to 65535) separated by a comma,
    // blanks around them allowed; only such a query is answered.
    static bool IsPortPair(const QByteArray &query);

    // Longest query read; a client that sends no line within QueryTimeoutMs is dropped.
    static constexpr int MaxQueryLength = 1000;
    static constexpr int QueryTimeoutMs = 30000;
    // Queries served at once; one more is closed as soon as it is accepted.
    static constexpr int MaxQueries = 16;

    // Tests shorten the deadline of a query (QueryTimeoutMs by default).
    void SetQueryTimeoutMs(int ms) { FQueryTimeoutMs = ms; }
    // Queries accepted and not yet closed.
    int BusyQueries() const { return FBusy->load(); }

private:
    void Serve(qintptr descriptor);

    int FPort = 113;
    QByteArray FUserId = "JohnDoe";
    QByteArray FSystem;
    QHostAddress FBindAddress = QHostAddress::Any;
    mutable QMutex FLock;
    std::unique_ptr<QTcpServer> FServer;
    std::atomic<int> FQueryTimeoutMs{QueryTimeoutMs};
    // Shared with the queries, which may outlive the responder by a little.
    std::shared_ptr<std::atomic<int>> FBusy = std::make_shared<std::atomic<int>>(0);
    QThreadPool FPool;
};

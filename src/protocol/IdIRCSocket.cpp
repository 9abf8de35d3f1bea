// TIdIRC: the connection. Connect (direct, through SOCKS, with TLS), the socket
// thread, the reading thread, quit, disconnect and closing the socket.
//
// Threads of one connection:
// - the connecting thread (the owner's) calls Connect, the commands and Disconnect;
// - the socket thread (private, with a Qt event loop) owns the socket: it runs the
//   handshakes, splits received bytes into lines (at most IdMaxPendingInput bytes
//   waiting) and writes the output buffer that the send primitive appends to;
// - the reading thread takes one line at a time and handles it completely,
//   event handlers included, before it takes the next.
#include "IdIRCSocketWorker.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
// Bookkeeping bytes counted per queued line besides its text.
constexpr qsizetype KLineOverhead = 64;
constexpr int KReadChunk = 16384;
constexpr int KGracefulFlushMs = 500;

} // namespace

// Keeps only letters and digits, upper-cased, so fingerprints compare equal whatever their
// separators or case; for example "aa:0f" and "AA0F" both give "AA0F".
QString NormalisedFingerprint(const QString &text)
{
    QString out;
    for (QChar ch : text)
        if (ch.isLetterOrNumber())
            out += ch.toUpper();
    return out;
}

// Queues fn to run later on the worker's own thread, never inline in the caller. It returns false,
// and queues nothing, once WorkerAlive has been cleared. Every caller in this file holds C->Lock,
// so the post and the clearing of WorkerAlive in IdStopConnection cannot interleave.
bool TIdConnection::PostLocked(std::function<void(TSocketWorker *)> fn)
{
    if (!WorkerAlive || !Worker)
        return false;
    TSocketWorker *w = Worker;
    QMetaObject::invokeMethod(w, [w, fn = std::move(fn)] { fn(w); }, Qt::QueuedConnection);
    return true;
}

// ---------------------------------------------------------------- socket thread

TSocketWorker::TSocketWorker(std::shared_ptr<TIdConnection> connection)
    : C(std::move(connection))
{
}

TSocketWorker::~TSocketWorker() = default;

// Text used in messages, for example "h port 6667".
QString TSocketWorker::ServerName() const
{
    return QStringLiteral("%1 port %2").arg(QString::fromUtf8(C->Host)).arg(C->Port);
}

// Names what the TCP connect actually aims at, so connection errors name the proxy when SOCKS is
// used.
QString TSocketWorker::ConnectTarget() const
{
    if (C->ProxyVersion == TSocksVersion::svNoSocks)
        return ServerName();
    return QStringLiteral("the SOCKS proxy %1 port %2").arg(QString::fromUtf8(C->ProxyHost)).arg(C->ProxyPort);
}

// Runs on the socket thread, posted by Connect. Timer and socket are children of the worker so
// they live on that thread. The phases run in order: Resolving, Connecting, Socks, Tls,
// Established. Each phase restarts the single-shot timer, and Establish stops it.
void TSocketWorker::Start()
{
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] { OnTimeout(); });
    // With TLS the socket is a QSslSocket, but encryption starts only in AfterTunnel, so plain
    // SOCKS bytes can pass over it first.
    if (C->Tls.Enabled) {
        if (!QSslSocket::supportsSsl()) {
            Fail(QStringLiteral("TLS is not available on this system"));
            return;
        }
        FSsl = new QSslSocket(this);
        FSocket = FSsl;
        connect(FSsl, &QSslSocket::encrypted, this, [this] {
            // Only counts during the Tls phase; after a failure the phase is Closed and a late
            // signal is ignored.
            if (FPhase == TPhase::Tls)
                Establish();
        });
        connect(FSsl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) { OnSslErrors(errors); });
    } else {
        FSocket = new QTcpSocket(this);
    }
    // The SOCKS handshake is done by hand, so Qt's application proxy must not be applied on top of
    // it.
    FSocket->setProxy(QNetworkProxy::NoProxy);
    // Qt stops taking bytes from the system once this much is buffered, so a paused ReadLines lets
    // TCP slow the server down.
    FSocket->setReadBufferSize(64 * 1024);
    connect(FSocket, &QAbstractSocket::connected, this, [this] { OnConnected(); });
    connect(FSocket, &QIODevice::readyRead, this, [this] { OnReadyRead(); });
    connect(FSocket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError e) { OnError(e); });
    connect(FSocket, &QAbstractSocket::disconnected, this, [this] { OnDisconnected(); });
    connect(FSocket, &QIODevice::bytesWritten, this, [this] { OnBytesWritten(); });

    FTimer->start(C->TimeoutMs);
    if (C->ProxyVersion == TSocksVersion::svNoSocks) {
        ConnectTcp(C->Host, C->Port);
        return;
    }
    // Fails before any network activity, while the phase is still Idle.
    if (C->ProxyHost.isEmpty()) {
        Fail(QStringLiteral("No SOCKS proxy host is set"));
        return;
    }
    // When the handshake must carry an address rather than a name, the name is looked up here.
    // FLookupId is kept so StopConnecting can abort the lookup.
    if (TSocksHandshake::NeedsLocalResolve(C->ProxyVersion, C->Host)) {
        FPhase = TPhase::Resolving;
        FLookupId = QHostInfo::lookupHost(QString::fromUtf8(C->Host), this,
                                          [this](const QHostInfo &info) { OnResolved(info); });
        return;
    }
    ConnectTcp(C->ProxyHost, C->ProxyPort);
}

// Takes the first IPv4 address only, as a 32-bit value for the handshake; IPv6 addresses are
// skipped.
void TSocketWorker::OnResolved(const QHostInfo &info)
{
    FLookupId = -1;
    // Drops the result if the connection was stopped or failed while the lookup ran.
    if (FPhase != TPhase::Resolving)
        return;
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            FResolvedIpv4 = a.toIPv4Address();
            break;
        }
    // Zero means no IPv4 address was found, including when the lookup returned nothing; it is
    // reported as host not found.
    if (FResolvedIpv4 == 0) {
        Fail(QStringLiteral("Could not connect to %1: host not found").arg(ServerName()));
        return;
    }
    ConnectTcp(C->ProxyHost, C->ProxyPort);
}

void TSocketWorker::ConnectTcp(const QByteArray &host, quint16 port)
{
    FPhase = TPhase::Connecting;
    FSocket->connectToHost(QString::fromUtf8(host), port);
}

void TSocketWorker::OnConnected()
{
    // Ignores a connected signal that arrives after the phase moved on, for example after a
    // time-out.
    if (FPhase != TPhase::Connecting)
        return;
    if (C->ProxyVersion == TSocksVersion::svNoSocks) {
        AfterTunnel();
        return;
    }
    FPhase = TPhase::Socks;
    // The SOCKS exchange gets its own full time-out, separate from the one for the TCP connect.
    FTimer->start(C->TimeoutMs);
    FSocks = std::make_unique<TSocksHandshake>(C->ProxyVersion, C->Host, C->Port, FResolvedIpv4,
                                               C->ProxyAuthentication, C->ProxyUsername, C->ProxyPassword);
    QByteArray out;
    if (!FSocks->Begin(out)) {
        Fail(FSocks->Error());
        return;
    }
    FSocket->write(out);
    // The proxy's reply may already be buffered; without this call it would wait for another
    // readyRead that might never come.
    HandleSocks();
}

// Reads exactly Needed() bytes per step, and only once that many are available, so a partial reply
// waits for more data. Feed reports the next step and may produce bytes to send back.
void TSocketWorker::HandleSocks()
{
    while (FPhase == TPhase::Socks && FSocket->bytesAvailable() >= FSocks->Needed()) {
        const QByteArray in = FSocket->read(FSocks->Needed());
        QByteArray out;
        switch (FSocks->Feed(in, out)) {
        case TSocksHandshake::TStep::Failed:
            Fail(FSocks->Error());
            return;
        case TSocksHandshake::TStep::Continue:
            if (!out.isEmpty())
                FSocket->write(out);
            break;
        case TSocksHandshake::TStep::Done:
            // Bytes after the handshake may already sit in the socket buffer. Without TLS they are
            // lines from the server, and are read now because no new readyRead may follow. With
            // TLS the phase is Tls and QSslSocket handles them.
            AfterTunnel();
            if (FPhase == TPhase::Established)
                ReadLines();
            return;
        }
    }
}

// Starts TLS over the already open connection. Peers are verified against the default CAs plus any
// extra PEM certificates.
void TSocketWorker::AfterTunnel()
{
    if (!C->Tls.Enabled) {
        Establish();
        return;
    }
    FPhase = TPhase::Tls;
    FTimer->start(C->TimeoutMs);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!C->Tls.ExtraCaCertificatesPem.isEmpty())
        conf.addCaCertificates(QSslCertificate::fromData(C->Tls.ExtraCaCertificatesPem, QSsl::Pem));
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    FSsl->setSslConfiguration(conf);
    // Verifies against the IRC server's host name, not the proxy's, unless a name is set
    // explicitly.
    FSsl->setPeerVerifyName(C->Tls.PeerVerifyName.isEmpty() ? QString::fromUtf8(C->Host) : C->Tls.PeerVerifyName);
    FSsl->startClientEncryption();
}

// A pinned fingerprint overrides verification errors. The SHA-256 digest is hex with colons; if it
// matches any accepted entry after normalising, the errors are ignored and the handshake goes on.
// Otherwise FailTls passes the reasons and the fingerprint on.
void TSocketWorker::OnSslErrors(const QList<QSslError> &errors)
{
    if (FPhase != TPhase::Tls)
        return;
    QSslCertificate cert = FSsl->peerCertificate();
    // If no peer certificate is available, the first certificate carried by an error is used.
    for (const QSslError &e : errors)
        if (cert.isNull() && !e.certificate().isNull())
            cert = e.certificate();
    const QString fingerprint =
        cert.isNull() ? QString() : QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    if (!fingerprint.isEmpty()) {
        const QString mine = NormalisedFingerprint(fingerprint);
        for (const QString &accepted : C->Tls.AcceptedFingerprints)
            if (NormalisedFingerprint(accepted) == mine) {
                FSsl->ignoreSslErrors(errors);
                return;
            }
    }
    QStringList reasons;
    // Several errors can share one message; each message is listed once.
    for (const QSslError &e : errors)
        if (!reasons.contains(e.errorString()))
            reasons << e.errorString();
    FailTls(reasons.join(QStringLiteral("; ")), fingerprint);
}

// Ends the connect phase and wakes Connect. State changes only while it is still Connecting, so an
// aborted or failed connection keeps its state; waiters are woken either way.
void TSocketWorker::Establish()
{
    FTimer->stop();
    FPhase = TPhase::Established;
    std::lock_guard<std::mutex> l(C->Lock);
    if (C->State == TIdConnection::TState::Connecting)
        C->State = TIdConnection::TState::Established;
    C->StateCond.notify_all();
}

void TSocketWorker::OnReadyRead()
{
    // In other phases incoming bytes are left to the socket; during Tls the QSslSocket consumes
    // them itself.
    if (FPhase == TPhase::Socks)
        HandleSocks();
    else if (FPhase == TPhase::Established)
        ReadLines();
}

// Moves bytes from the socket into the shared line queue, applying back-pressure, until the socket
// has nothing more buffered.
void TSocketWorker::ReadLines()
{
    // Once paused, readyRead does nothing until the reading thread posts ResumeReading.
    if (FPhase != TPhase::Established || FPaused || !FSocket)
        return;
    char buf[KReadChunk];
    for (;;) {
        {
            std::lock_guard<std::mutex> l(C->Lock);
            // Checked before each chunk. At or above the limit, reading pauses and ReadPaused
            // tells the reading thread to post a resume once the queue drains to half.
            if (C->LineBytes >= IdMaxPendingInput) {
                C->ReadPaused = true;
                FPaused = true;
                return;
            }
        }
        // read gives 0 when nothing is buffered and -1 on error; both end the loop.
        const qint64 n = FSocket->read(buf, sizeof buf);
        if (n <= 0)
            break;
        // The splitter calls back once per complete line and keeps any unfinished tail. FBatch
        // gathers the lines so the lock is taken once per chunk.
        FSplitter.Feed(buf, n, [this](QByteArray &&line) { FBatch.push_back(std::move(line)); });
        if (FBatch.empty())
            continue;
        std::lock_guard<std::mutex> l(C->Lock);
        for (QByteArray &line : FBatch) {
            // Each line is charged 64 extra bytes so floods of tiny lines still reach the limit;
            // the reading thread subtracts the same amount.
            C->LineBytes += line.size() + KLineOverhead;
            C->Lines.push_back(std::move(line));
        }
        FBatch.clear();
        C->LastReceiveMs = IdNowMs();
        // Only the reading loop waits on InCond in this file.
        C->InCond.notify_one();
    }
    // After Lost, the end is published only once every buffered byte is read. If reading paused
    // first, this happens later through ResumeReading.
    if (FPendingEof && FSocket->bytesAvailable() == 0)
        FinishEof();
}

void TSocketWorker::ResumeReading()
{
    FPaused = false;
    ReadLines();
}

// Publishes how many bytes the socket still has to write, so waiters on StateCond can see the
// backlog.
void TSocketWorker::OnBytesWritten()
{
    if (!FSocket)
        return;
    std::lock_guard<std::mutex> l(C->Lock);
    C->SocketPending = FSocket->bytesToWrite();
    C->StateCond.notify_all();
}

// Takes the whole output buffer in one swap under the lock, so sending threads keep appending
// without waiting for the write.
void TSocketWorker::Flush()
{
    QByteArray data;
    {
        std::lock_guard<std::mutex> l(C->Lock);
        data.swap(C->Out);
    }
    // In these cases the swapped-out data is not put back.
    if (data.isEmpty() || !FSocket || FSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // Before Established, output would mix into the SOCKS or TLS handshake. During a graceful
    // close the phase is already Closed, and FClosingGracefully still lets the final lines out.
    if (FPhase != TPhase::Established && !FClosingGracefully)
        return;
    FSocket->write(data);
    std::lock_guard<std::mutex> l(C->Lock);
    C->SocketPending = FSocket->bytesToWrite();
}

// Failures before Established go to Fail, which gives Connect its error; a failure after it goes
// to Lost, which ends the stream.
void TSocketWorker::OnError(QAbstractSocket::SocketError error)
{
    switch (FPhase) {
    case TPhase::Idle:
    case TPhase::Resolving:
    case TPhase::Connecting: {
        QString why;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError: why = QStringLiteral("connection refused"); break;
        case QAbstractSocket::HostNotFoundError: why = QStringLiteral("host not found"); break;
        case QAbstractSocket::SocketTimeoutError: why = QStringLiteral("timed out"); break;
        case QAbstractSocket::NetworkError: why = QStringLiteral("the network is unreachable"); break;
        default: why = FSocket->errorString(); break;
        }
        Fail(QStringLiteral("Could not connect to %1: %2").arg(ConnectTarget(), why));
        return;
    }
    case TPhase::Socks:
        if (error == QAbstractSocket::RemoteHostClosedError)
            Fail(QStringLiteral("The SOCKS proxy closed the connection during the handshake"));
        else
            Fail(QStringLiteral("The connection to the SOCKS proxy failed during the handshake: %1")
                     .arg(FSocket->errorString()));
        return;
    case TPhase::Tls:
        if (error == QAbstractSocket::RemoteHostClosedError)
            Fail(QStringLiteral("%1 closed the connection during the TLS handshake").arg(ServerName()));
        else
            Fail(QStringLiteral("The TLS handshake with %1 failed: %2").arg(ServerName(), FSocket->errorString()));
        return;
    // errorOccurred and disconnected can both fire for one close; Lost ignores the second because
    // FPendingEof is set.
    case TPhase::Established:
        Lost(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("Connection closed by the server")
                                                             : FSocket->errorString());
        return;
    case TPhase::Closed:
        return;
    }
}

// Same mapping as OnError for a close that comes without an error signal; Idle, Resolving and
// Closed ignore it.
void TSocketWorker::OnDisconnected()
{
    switch (FPhase) {
    case TPhase::Socks:
        Fail(QStringLiteral("The SOCKS proxy closed the connection during the handshake"));
        return;
    case TPhase::Tls:
        Fail(QStringLiteral("%1 closed the connection during the TLS handshake").arg(ServerName()));
        return;
    case TPhase::Connecting:
        Fail(QStringLiteral("Could not connect to %1: the connection was closed").arg(ConnectTarget()));
        return;
    case TPhase::Established:
        Lost(QStringLiteral("Connection closed by the server"));
        return;
    default:
        return;
    }
}

// Fires when the current phase exceeds TimeoutMs; it does nothing once Established or Closed.
void TSocketWorker::OnTimeout()
{
    switch (FPhase) {
    case TPhase::Resolving:
        Fail(QStringLiteral("Could not connect to %1: looking up the host name timed out").arg(ServerName()));
        return;
    case TPhase::Connecting:
        Fail(QStringLiteral("Could not connect to %1: timed out").arg(ConnectTarget()));
        return;
    case TPhase::Socks:
        Fail(QStringLiteral("The SOCKS proxy did not complete the handshake in time"));
        return;
    case TPhase::Tls:
        Fail(QStringLiteral("The TLS handshake with %1 timed out").arg(ServerName()));
        return;
    default:
        return;
    }
}

// Does not close at once. It marks the end as pending and clears Connected so commands see it,
// then drains what is left. FinishEof publishes Eof after the last line is queued, so the reading
// loop handles every line before reporting the loss.
void TSocketWorker::Lost(const QString &reason)
{
    if (FPhase != TPhase::Established || FPendingEof)
        return;
    FPendingEof = true;
    FEofReason = reason;
    C->Connected = false;
    {
        std::lock_guard<std::mutex> l(C->Lock);
        C->StateCond.notify_all();
    }
    // What arrived before the end is still handed over.
    ReadLines();
}

// A final line without a terminator is still handed over. Eof makes the reading loop leave once
// the queue is empty.
void TSocketWorker::FinishEof()
{
    FPhase = TPhase::Closed;
    QByteArray rest;
    const bool hasRest = FSplitter.TakeRest(rest);
    std::lock_guard<std::mutex> l(C->Lock);
    if (hasRest) {
        C->LineBytes += rest.size() + KLineOverhead;
        C->Lines.push_back(std::move(rest));
    }
    C->Eof = true;
    C->EofReason = FEofReason;
    C->Connected = false;
    C->InCond.notify_all();
    C->StateCond.notify_all();
}

void TSocketWorker::StopConnecting()
{
    // Closed makes every later socket signal handler return early.
    FPhase = TPhase::Closed;
    if (FTimer)
        FTimer->stop();
    if (FLookupId >= 0) {
        // An aborted lookup does not call OnResolved.
        QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
    }
}

// Only the first failure counts. The message is recorded only while Connect still waits in the
// Connecting state; otherwise waiters are just woken.
void TSocketWorker::Fail(const QString &message)
{
    if (FPhase == TPhase::Closed)
        return;
    StopConnecting();
    {
        std::lock_guard<std::mutex> l(C->Lock);
        if (C->State == TIdConnection::TState::Connecting) {
            C->State = TIdConnection::TState::Failed;
            C->Error = message;
        }
        C->StateCond.notify_all();
    }
    // Not from inside the socket's own signal: close it a moment later.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Shutdown may have deleted the socket before this runs.
            if (FSocket)
                FSocket->abort();
        },
        Qt::QueuedConnection);
}

// Records the TLS details before Fail so Connect can throw EIdTlsVerifyError carrying the
// fingerprint; the reason also serves as the plain error.
void TSocketWorker::FailTls(const QString &reason, const QString &fingerprint)
{
    if (FPhase == TPhase::Closed)
        return;
    {
        std::lock_guard<std::mutex> l(C->Lock);
        if (C->State == TIdConnection::TState::Connecting) {
            C->TlsVerifyFailed = true;
            C->TlsReason = reason;
            C->TlsFingerprint = fingerprint;
        }
    }
    Fail(reason);
}

// Immediate close without flushing, posted by CloseSocket.
void TSocketWorker::Abort()
{
    StopConnecting();
    if (FSocket)
        FSocket->abort();
}

// Posted by Quit. Before Established there is nothing to send, so it aborts. Otherwise it writes
// the queued output, and disconnectFromHost closes once that is sent. The phase is Closed by then,
// so the resulting disconnected signal reports no loss.
void TSocketWorker::CloseGracefully()
{
    if (FPhase != TPhase::Established) {
        Abort();
        return;
    }
    FClosingGracefully = true;
    Flush();
    StopConnecting();
    if (FSocket)
        FSocket->disconnectFromHost(); // writes what is pending first
}

// The last call on the worker, posted by IdStopConnection. It deletes the socket and timer on
// their own thread, then quits the event loop so the thread's wait can return.
void TSocketWorker::Shutdown(bool graceful)
{
    // Taken before StopConnecting sets the phase to Closed.
    const bool wasOpen = FPhase == TPhase::Established || FClosingGracefully;
    StopConnecting();
    if (FSocket) {
        if (graceful && wasOpen && FSocket->state() == QAbstractSocket::ConnectedState) {
            FClosingGracefully = true;
            Flush();
            QElapsedTimer t;
            t.start();
            // Waits only for the budget left; for example, after 200 ms it waits at most 300 ms
            // more.
            while (FSocket->bytesToWrite() > 0 && t.elapsed() < KGracefulFlushMs)
                if (!FSocket->waitForBytesWritten(int(KGracefulFlushMs - t.elapsed())))
                    break;
            FSocket->disconnectFromHost();
        }
        // Whatever is still unwritten after the budget is dropped. The socket is deleted directly
        // because the event loop is about to stop.
        FSocket->abort();
        delete FSocket;
        FSocket = nullptr;
        // FSsl is the same object as FSocket when TLS is on.
        FSsl = nullptr;
    }
    delete FTimer;
    FTimer = nullptr;
    QThread::currentThread()->quit();
}

// ---------------------------------------------------------------- reading thread

void IdReadingLoop(TIdIRC *owner, std::shared_ptr<TIdConnection> c)
{
    {
        std::lock_guard<std::mutex> l(c->Lock);
        // Records under the lock which thread runs the loop.
        c->LoopThread = std::this_thread::get_id();
    }
    // However the loop ends: an engine being freed may wait for this.
    struct TDone {
        TIdConnection &C;
        ~TDone()
        {
            std::lock_guard<std::mutex> l(C.Lock);
            // Set on every return path of the loop, so waiters on StateCond can tell it has ended.
            C.LoopDone = true;
            C.StateCond.notify_all();
        }
    } done{*c};
    for (;;) {
        {
            // Stopped: the engine may be gone already (a handler that
            // disconnected it leaves this thread detached), so nothing of it
            // is touched any more.
            std::lock_guard<std::mutex> l(c->Lock);
            if (c->Stopping)
                return;
        }
        // Checked even while lines keep arriving, because the wait below only times out when the
        // queue is empty; engine errors are swallowed.
        if (const qint64 due = owner->NegotiationDeadlineMs(); due > 0 && IdNowMs() >= due) {
            try {
                owner->NegotiationTimedOut(); // also while lines keep coming
            } catch (...) {
            }
        }
        QByteArray line;
        {
            std::unique_lock<std::mutex> l(c->Lock);
            const auto ready = [&] { return c->Stopping || c->Eof || !c->Lines.empty(); };
            // The capability negotiation's wait is bounded: at its deadline it gives up.
            const qint64 deadline = owner->NegotiationDeadlineMs();
            // With no deadline the wait is unbounded. Otherwise the remaining time is clamped at
            // zero; for example, a deadline of 1000 at time 1200 waits 0 ms and only checks the
            // predicate.
            if (deadline <= 0) {
                c->InCond.wait(l, ready);
            } else if (!c->InCond.wait_for(l, std::chrono::milliseconds(qMax<qint64>(0, deadline - IdNowMs())),
                                           ready)) {
                // The engine is called without c->Lock held.
                l.unlock();
                try {
                    owner->NegotiationTimedOut();
                } catch (...) {
                }
                continue;
            }
            if (c->Stopping)
                return;
            // Reached only at Eof, so this is the end with nothing left to handle.
            if (c->Lines.empty())
                break; // the end, and every line before it handled
            line = std::move(c->Lines.front());
            c->Lines.pop_front();
            c->LineBytes -= line.size() + KLineOverhead;
            // Resuming at half the limit rather than just below it keeps reading from flipping
            // between paused and running on every line.
            if (c->ReadPaused && c->LineBytes <= IdMaxPendingInput / 2) {
                c->ReadPaused = false;
                c->PostLocked([](TSocketWorker *w) { w->ResumeReading(); });
            }
        }
        // With a raw handler set, ProcessLine is skipped. A PING is answered automatically after
        // the handler returns, using the token taken before the line is moved away.
        if (owner->OnLineReceived) {
            QByteArray token;
            const bool ping = TIdIRC::PingToken(line, token);
            try {
                owner->OnLineReceived(owner, std::move(line), ping);
                if (ping)
                    owner->Pong(token);
            } catch (...) {
            }
            continue;
        }
        try {
            owner->ProcessLine(std::move(line));
        } catch (...) {
            // A failing handler ends the handling of its line only.
        }
    }
    QString reason;
    {
        std::lock_guard<std::mutex> l(c->Lock);
        // Quitting is set by Quit, so the close it causes is not reported as a lost connection.
        if (c->Stopping || c->Quitting)
            return;
        reason = c->EofReason;
    }
    if (owner->OnConnectionLost) {
        try {
            owner->OnConnectionLost(owner, reason);
        } catch (...) {
        }
    }
}

// ---------------------------------------------------------------- life of a connection

void IdStopConnection(const std::shared_ptr<TIdConnection> &c, std::thread &reader, bool graceful)
{
    {
        // Under the lock, Shutdown is posted and WorkerAlive cleared together, so nothing can be
        // posted after Shutdown.
        std::lock_guard<std::mutex> l(c->Lock);
        c->Stopping = true;
        c->Connected = false;
        c->PostLocked([graceful](TSocketWorker *w) { w->Shutdown(graceful); });
        c->WorkerAlive = false;
        c->InCond.notify_all();
        c->StateCond.notify_all();
    }
    if (reader.joinable()) {
        // Called from the reading thread itself, through a handler; joining would wait on itself
        // forever.
        if (reader.get_id() == std::this_thread::get_id()) {
            reader.detach(); // Disconnect from inside an event handler: the loop ends after it
            std::lock_guard<std::mutex> l(c->Lock);
            c->LoopDetached = true;
        } else
            reader.join();
    }
    if (c->Thread) {
        // Waits 5 s for Shutdown to end the thread, then asks the thread to quit and waits 2 s
        // more.
        if (!c->Thread->wait(QDeadlineTimer(5000))) {
            c->Thread->quit();
            c->Thread->wait(QDeadlineTimer(2000));
        }
        if (c->Thread->isFinished()) {
            // Freed only after its thread has finished, so nothing of it runs any more.
            delete c->Worker;
            delete c->Thread;
        } // else: a socket thread that hangs is left behind rather than freed under its feet
        c->Worker = nullptr;
        c->Thread = nullptr;
    }
}

namespace {
// Takes the current connection away from the engine and stops it.
void DropConnection(TIdIRC::TImpl &d, const std::shared_ptr<TIdConnection> &only, bool graceful)
{
    std::shared_ptr<TIdConnection> c;
    std::thread reader;
    {
        std::lock_guard<std::mutex> l(d.ConnLock);
        // With only set, nothing is dropped if a different connection has already replaced it.
        if (!d.Conn || (only && d.Conn != only))
            return;
        // Taken out under ConnLock, but stopped outside it, so other threads asking for the
        // current connection are not blocked through the joins.
        c.swap(d.Conn);
        reader.swap(d.Reader);
    }
    // Keeps the last receive time after the connection object is gone.
    d.LastReceiveFallbackMs = c->LastReceiveMs.load();
    IdStopConnection(c, reader, graceful);
    bool detached;
    {
        std::lock_guard<std::mutex> l(c->Lock);
        // A detached loop that is still running is kept in DetachedLoops so the engine can wait
        // for it later.
        detached = c->LoopDetached && !c->LoopDone;
    }
    if (detached) {
        std::lock_guard<std::mutex> l(d.ConnLock);
        // Those that have ended meanwhile need no waiting for.
        std::erase_if(d.DetachedLoops, [](const std::shared_ptr<TIdConnection> &loop) {
            std::lock_guard<std::mutex> ll(loop->Lock);
            return loop->LoopDone;
        });
        d.DetachedLoops.push_back(c);
    }
}
} // namespace

// Drops any previous connection gracefully and validates the settings. It copies them into a new
// connection, starts the socket thread and waits for the connect result. On success it runs
// OnConnected, starts negotiation and the reading thread, and sends the registration lines.
void TIdIRC::Connect(const QByteArray &host, int port)
{
    TImpl &d = *FImpl;
    DropConnection(d, nullptr, true);
    SetPort(port);
    if (host.isEmpty())
        throw EIdIRCError(QStringLiteral("No server host name is set"));
    if (port < 1 || port > 65535)
        throw EIdIRCError(QStringLiteral("The port %1 is not valid").arg(port));
    if (ProxyVersion != TSocksVersion::svNoSocks && (ProxyPort < 1 || ProxyPort > 65535))
        throw EIdIRCError(QStringLiteral("The SOCKS proxy port %1 is not valid").arg(ProxyPort));

    // Settings are copied so later changes to the properties do not affect this connection.
    auto c = std::make_shared<TIdConnection>();
    c->Host = host;
    c->Port = quint16(port);
    c->ProxyVersion = ProxyVersion;
    c->ProxyHost = ProxyHost;
    c->ProxyPort = quint16(ProxyPort);
    c->ProxyAuthentication = ProxyAuthentication;
    c->ProxyUsername = ProxyUsername;
    c->ProxyPassword = ProxyPassword;
    c->Tls = Tls;
    // A value that is not positive falls back to 30000 ms.
    c->TimeoutMs = ConnectTimeoutMs > 0 ? ConnectTimeoutMs : 30000;
    c->Thread = new QThread;
    c->Thread->setObjectName(QStringLiteral("IRC socket"));
    c->Worker = new TSocketWorker(c);
    // Moved before the thread starts, so Start, posted below, runs on the socket thread.
    c->Worker->moveToThread(c->Thread);
    c->WorkerAlive = true;
    {
        std::lock_guard<std::mutex> l(d.ConnLock);
        // Published before the thread starts, so CloseSocket from another thread can reach it
        // during the connect.
        d.Conn = c;
    }
    c->Thread->start();

    bool finished;
    {
        std::unique_lock<std::mutex> l(c->Lock);
        // Posted while holding c->Lock. Establish and Fail take the same lock before notifying, so
        // no wake-up is missed.
        c->PostLocked([](TSocketWorker *w) { w->Start(); });
        // Each phase has its own time-out on the socket thread; this is only a safety net.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4LL * c->TimeoutMs + 2000);
        finished = c->StateCond.wait_until(l, deadline, [&] {
            return c->Aborted || c->State != TIdConnection::TState::Connecting;
        });
    }
    // Drops only this connection, without flushing, then throws.
    const auto fail = [&](const auto &error) {
        DropConnection(d, c, false);
        throw error;
    };
    // Checked first: a CloseSocket during the connect ends it with EIdNotASocket, whatever the
    // state.
    if (c->Aborted)
        fail(EIdNotASocket());
    if (!finished)
        fail(EIdIRCError(QStringLiteral("Could not connect to %1 port %2: timed out").arg(QString::fromUtf8(host)).arg(port)));
    if (c->State == TIdConnection::TState::Failed) {
        if (c->TlsVerifyFailed)
            fail(EIdTlsVerifyError(c->TlsReason, c->TlsFingerprint));
        fail(EIdIRCError(c->Error));
    }

    // Idle time is measured from the moment the connection is established.
    c->LastReceiveMs = IdNowMs();
    c->Connected = true;
    try {
        if (OnConnected)
            OnConnected(this);
        StartNegotiation(); // before the reading thread, which then knows its deadline
        {
            std::lock_guard<std::mutex> l(d.ConnLock);
            // Starts only if the connection is still current; OnConnected may have disconnected or
            // reconnected.
            if (d.Conn == c)
                d.Reader = std::thread(IdReadingLoop, this, c);
        }
        const QByteArray password = Password();
        // PASS is sent only when a password is set; NICK and USER follow.
        if (!password.isEmpty())
            PassLine(password);
        NickLine(Nickname());
        UserLine(Username());
        // A CloseSocket during registration ends Connect through the catch below.
        if (c->Aborted)
            throw EIdNotASocket();
    } catch (...) {
        DropConnection(d, c, false);
        throw;
    }
}

// Quitting is set first so the reading loop does not report the close as a loss. After QUIT is
// sent, the 100 ms pause lets it go out. If the server closed in the meantime, Connected is
// already false and there is nothing more to do.
void TIdIRC::Quit(const QByteArray &reason)
{
    const auto c = FImpl->Current();
    if (!c || !c->Connected.load())
        return;
    {
        std::lock_guard<std::mutex> l(c->Lock);
        c->Quitting = true;
    }
    QuitLine(reason);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> l(c->Lock);
    if (!c->Connected.load())
        return;
    c->Connected = false;
    c->Stopping = true;
    // Stopping makes the reading loop leave at its next check; CloseGracefully flushes what is
    // queued.
    c->PostLocked([](TSocketWorker *w) { w->CloseGracefully(); });
    c->InCond.notify_all();
    c->StateCond.notify_all();
}

// An abrupt close, callable from another thread. Aborted also makes a waiting Connect throw
// EIdNotASocket.
void TIdIRC::CloseSocket()
{
    const auto c = FImpl->Current();
    if (!c)
        return;
    std::lock_guard<std::mutex> l(c->Lock);
    c->Aborted = true;
    c->Stopping = true;
    c->Connected = false;
    c->PostLocked([](TSocketWorker *w) { w->Abort(); });
    c->InCond.notify_all();
    c->StateCond.notify_all();
}

// Does nothing without a connection; otherwise it drops it gracefully and then calls
// OnDisconnected.
void TIdIRC::Disconnect()
{
    TImpl &d = *FImpl;
    if (!d.Current())
        return;
    DropConnection(d, nullptr, true);
    if (OnDisconnected)
        OnDisconnected(this);
}

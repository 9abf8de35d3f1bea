/*
 * Runs DCC file transfers on their own threads and keeps the records the window shows. Each
 * TDCCSendInfo adds itself to the TDCCTransfers list when built and leaves it when destroyed. A
 * TDCCSendServer listens, publishes its port through Port(), accepts one peer and writes the file
 * while reading and dropping acknowledgements. A TDCCSendClient connects, writes into a new
 * ".part" file, acknowledges each batch and renames the file once all announced bytes have
 * arrived. Both threads report progress into the record through SetBytes and store how they ended
 * through Finish.
 */
#include "DCCSendUnit.h"

#include "DCCOfferUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace {

// How long a sender that has written everything waits for the receiver's
// last acknowledgement or close, counted from the last sign of progress.
constexpr int LingerMs = 1000;
// Bytes taken from the connection at a time by the receiver.
constexpr qint64 ReceivePiece = 1024 * 1024;

// This is the receiver's acknowledgement: the running total modulo 2^32 in network order. A total
// of 5000000000 is sent as 705032704, that is 5000000000 - 4294967296.
void EncodeAck(qint64 total, char out[4])
{
    const auto v = static_cast<quint32>(static_cast<quint64>(total) & 0xFFFFFFFFu);
    out[0] = static_cast<char>(v >> 24);
    out[1] = static_cast<char>(v >> 16);
    out[2] = static_cast<char>(v >> 8);
    out[3] = static_cast<char>(v);
}

} // namespace

QString DCCDownloadFolder(const QString &setting)
{
    QString folder = setting;
    // A setting of only blanks counts as empty. If the system names no Downloads folder either,
    // the home folder's "Downloads" is used.
    if (folder.trimmed().isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/Downloads");
    // The result has '/' separators and no ".", ".." or doubled separators, so callers can append
    // '/' and a name.
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

// ---------------------------------------------------------------------------

TDCCSendInfo::TDCCSendInfo()
{
    TDCCTransfers::Instance().Add(this);
}

TDCCSendInfo::~TDCCSendInfo()
{
    TDCCTransfers::Instance().Remove(this);
}

QString TDCCSendInfo::PartPath() const
{
    QMutexLocker lock(&FLock);
    return FPartPath;
}

void TDCCSendInfo::SetPartPath(const QString &path)
{
    QMutexLocker lock(&FLock);
    FPartPath = path;
}

void TDCCSendInfo::SetLocalPath(const QString &path)
{
    QMutexLocker lock(&FLock);
    LocalPath = path;
}

QString TDCCSendInfo::GetLocalPath() const
{
    {
        // The receiving thread sets LocalPath through SetLocalPath once a file completes, hence
        // the lock. An empty LocalPath means the path comes from the folder setting and the
        // offered name.
        QMutexLocker lock(&FLock);
        if (!LocalPath.isEmpty())
            return LocalPath;
    }
    return DCCDownloadFolder(DownloadDirectory) + QLatin1Char('/') + SafeLocalFileName(FileName);
}

TDCCTransfers &TDCCTransfers::Instance()
{
    static TDCCTransfers list;
    return list;
}

int TDCCTransfers::Count()
{
    QMutexLocker lock(&FLock);
    return static_cast<int>(FItems.size());
}

bool TDCCTransfers::Contains(const TDCCSendInfo *info)
{
    return std::find(FItems.begin(), FItems.end(), info) != FItems.end();
}

void TDCCTransfers::Add(TDCCSendInfo *info)
{
    QMutexLocker lock(&FLock);
    FItems.push_back(info);
}

void TDCCTransfers::Remove(TDCCSendInfo *info)
{
    QMutexLocker lock(&FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), info), FItems.end());
}

// ---------------------------------------------------------------------------

TDCCTransferThread::~TDCCTransferThread() = default;

void TDCCTransferThread::Disconnect()
{
    // FStop ends the loops at their next check and turns a later unfinished outcome into
    // Cancelled. Cancel stops pending notifications, and Shutdown makes the socket's waiting calls
    // return.
    FStop = true;
    FNotifier.Cancel();
    FSocket.Shutdown();
}

void TDCCTransferThread::SetBytes(qint64 bytes)
{
    FBytes = bytes;
    if (FInfo)
        FInfo->Position = bytes;
}

void TDCCTransferThread::Finish(TDCCOutcome outcome)
{
    // A stop requested through Disconnect turns Failed or Running into Cancelled; a completed
    // transfer stays Complete.
    if (outcome != TDCCOutcome::Complete && FStop)
        outcome = TDCCOutcome::Cancelled;
    if (FInfo)
        FInfo->Outcome = outcome;
}

// ---------------------------------------------------------------------------

TDCCSendServer::TDCCSendServer()
{
    // Frees itself when it ends, on the thread that owns the object.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// Disconnect and the listener's Shutdown make run leave Accept or the send loops, so the wait
// ends.
TDCCSendServer::~TDCCSendServer()
{
    Disconnect();
    FListener.Shutdown();
    wait();
}

void TDCCSendServer::SetTargetNick(const QString &nick)
{
    if (FInfo)
        FInfo->TargetNick = nick;
}

void TDCCSendServer::SetFilePath(const QString &path)
{
    FFilePath = path;
    if (FInfo) {
        FInfo->LocalPath = path;
        FInfo->FileName = QFileInfo(path).fileName();
    }
}

void TDCCSendServer::SetSize(qint64 size)
{
    FSize = size;
    if (FInfo)
        FInfo->Size = size;
}

void TDCCSendServer::SetPortRange(int minPort, int maxPort)
{
    FMinPort = minPort;
    FMaxPort = maxPort;
}

int TDCCSendServer::Port()
{
    QMutexLocker lock(&FPortLock);
    // The wait goes in 50 ms steps so that a thread which ended without publishing is noticed.
    // Before start() or after the thread ends, FPort is returned at once, and it is 0 if no port
    // was bound.
    while (!FPortDone && isRunning())
        FPortKnown.wait(&FPortLock, 50);
    return FPort;
}

void TDCCSendServer::run()
{
    Q_ASSERT_X(NotificationHwnd(), "TDCCSendServer.DoExecute", "You need to set NotificationHwnd");
    // Transfer returns on every path, so the sockets are closed and WM_DCC_CLOSED is posted once
    // per run, after the record's outcome is set.
    Finish(Transfer());
    FConnected = false;
    FListener.Close();
    FSocket.Close();
    FNotifier.Post(WM_DCC_CLOSED, this);
}

TDCCOutcome TDCCSendServer::Transfer()
{
    int low = 0, high = 0;
    int port = 0;
    // ComputePortRange picks a random top, and Listen tries from it down to low; a range it
    // refuses leaves port 0.
    if (dcc::ComputePortRange(FMinPort, FMaxPort, low, high))
        port = FListener.Listen(low, high);
    {
        // The port is published even when binding failed, so waiters in Port() get 0 instead of
        // waiting for the thread to end.
        QMutexLocker lock(&FPortLock);
        FPort = port;
        FPortDone = true;
        FPortKnown.wakeAll();
    }
    // Accept returns false after Disconnect or the listener's Shutdown.
    if (port == 0 || !FListener.Accept(FSocket, FStop))
        return TDCCOutcome::Failed;
    // There is one peer per offer, so the listening port is released once the peer has connected.
    FListener.Close();
    FConnected = true;
    if (FInfo)
        FInfo->Active = true;
    FNotifier.Post(WM_DCC_CONNECTED, this);

    QFile file(FFilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return TDCCOutcome::Failed;

    std::vector<char> piece(static_cast<size_t>(PieceSize));
    char acks[4096];
    qint64 sent = 0;
    qint64 inPiece = 0, pieceStart = 0;
    bool peerClosed = false;
    int sinceDrain = 0;
    // Pieces of up to 64 KiB, straight from the file's cache where the
    // system can, else through a buffer; acknowledgements are read and
    // dropped whenever the socket is full and every few pieces.
    bool direct = dcc::TDCCSocket::CanSendFile();
    // Each pass moves at most PieceSize bytes. n is the count written, 0 when the socket is full,
    // -2 when direct sending is unavailable, -3 when the file ended early and -1 on a socket
    // error.
    while (sent < FSize && !FStop) {
        qint64 n = 0;
        const qint64 want = std::min(PieceSize, FSize - sent);
        if (direct) {
            n = FSocket.SendFile(file.handle(), sent, want);
            // The system cannot send from this file, so the rest goes through the buffer, reading
            // from the count already sent.
            if (n == -2) {
                direct = false;
                file.seek(sent);
                continue;
            }
        } else {
            // A new piece is read only after the previous one was written entirely; a partial send
            // leaves pieceStart inside the piece for the next pass.
            if (pieceStart >= inPiece) {
                inPiece = file.read(piece.data(), want);
                pieceStart = 0;
                if (inPiece <= 0)
                    return TDCCOutcome::Failed;  // the file shrank or cannot be read
            }
            n = FSocket.Send(piece.data() + pieceStart, inPiece - pieceStart);
            if (n > 0)
                pieceStart += n;
        }
        if (n == -3)
            return TDCCOutcome::Failed;  // the file shrank or cannot be read
        if (n < 0)
            return TDCCOutcome::Failed;
        if (n > 0) {
            sent += n;
            SetBytes(sent);
            // Progress skips the socket check for 15 pieces. Every 16th piece, and every pass that
            // wrote nothing, falls through to the check.
            if (++sinceDrain < 16)
                continue;
        }
        sinceDrain = 0;
        // When the socket is full, this waits up to 200 ms for room or for acknowledgements;
        // otherwise it only polls for readable data. Bit 1 means readable and bit 2 means
        // writable.
        const int ready = FSocket.Wait(true, n == 0, n == 0 ? 200 : 0);
        if (ready < 0)
            return TDCCOutcome::Failed;
        // Acknowledgements are read and dropped so the receiver never stalls writing them. Receive
        // below zero means the peer closed or the connection failed.
        if ((ready & 1) && FSocket.Receive(acks, sizeof acks) < 0) {
            peerClosed = true;
            break;
        }
    }
    // A receiver that closed after taking every byte still counts as Complete.
    if (FStop || peerClosed)
        return sent == FSize ? TDCCOutcome::Complete : TDCCOutcome::Failed;

    // Everything is written: wait for the receiver to take it all (its last
    // acknowledgement or its close), reading what it sends so that closing
    // never throws away data still on its way.
    const auto expected = static_cast<quint32>(static_cast<quint64>(FSize) & 0xFFFFFFFFu);
    QByteArray tail;
    int idle = 0;
    // idle counts only empty 50 ms waits and restarts with every received byte. The wait therefore
    // ends after 1000 ms without data, on a matching acknowledgement, on a close or on a stop.
    while (!FStop && idle < LingerMs) {
        const int ready = FSocket.Wait(true, false, 50);
        if (ready < 0)
            break;
        if (!(ready & 1)) {
            idle += 50;
            continue;
        }
        const qint64 n = FSocket.Receive(acks, sizeof acks);
        if (n < 0)
            break;  // the receiver closed
        idle = 0;
        tail.append(acks, n);
        if (tail.size() >= 4) {
            // Only the last complete 4-byte acknowledgement is read. With 10 bytes buffered, at is
            // 4, so bytes 4 to 7 are read and bytes 8 and 9 are kept.
            const qsizetype at = (tail.size() / 4) * 4 - 4;
            const auto *b = reinterpret_cast<const unsigned char *>(tail.constData() + at);
            const quint32 ack = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
            tail = tail.mid(at + 4);
            if (ack == expected)
                break;
        }
    }
    // All bytes were written, so the lingering's result does not change the outcome.
    return TDCCOutcome::Complete;
}

// ---------------------------------------------------------------------------

TDCCSendClient::~TDCCSendClient()
{
    Disconnect();
    wait();
}

void TDCCSendClient::SetNick(const QString &nick)
{
    FNick = nick;
    if (FInfo)
        FInfo->Nick = nick;
}

void TDCCSendClient::SetFileName(const QString &name)
{
    FFileName = name;
    if (FInfo)
        FInfo->FileName = name;
}

void TDCCSendClient::SetSize(qint64 size)
{
    FSize = size;
    if (FInfo)
        FInfo->Size = size;
}

void TDCCSendClient::run()
{
    Q_ASSERT_X(NotificationHwnd(), "TDCCSendClient.Execute", "You need to set NotificationHwnd");
    Finish(Transfer());
    FConnected = false;
    FSocket.Close();
}

TDCCOutcome TDCCSendClient::Transfer()
{
    // The record shows this offer's values from the start, even when SetNick, SetFileName or
    // SetSize ran before SetInfo.
    if (FInfo) {
        FInfo->Nick = FNick;
        FInfo->FileName = FFileName;
        FInfo->Size = FSize;
        FInfo->TargetNick.clear();
        FInfo->Position = 0;
    }
    if (!FSocket.Connect(FHost, FPort, FStop))
        return TDCCOutcome::Failed;
    FConnected = true;
    FNotifier.Post(WM_DCC_CONNECTED, this);
    if (FInfo)
        FInfo->Active = true;

    // The data goes to "<name>.part", created new (never over an existing
    // file), and gets its name when complete; names in use get " (n)".
    const QFileInfo target(FInfo ? FInfo->GetLocalPath()
                                 : DCCDownloadFolder(QString()) + QLatin1Char('/') + SafeLocalFileName(FFileName));
    const QString folder = target.absolutePath();
    const QString name = target.fileName();
    QDir().mkpath(folder);
    QFile file;
    int number = 0;
    // The loop tries name, "name (1)" and so on up to 9999, skipping a number when the final name
    // or its ".part" exists. NewOnly refuses a file created meanwhile: if the file now exists the
    // next number is tried, and any other open failure ends the transfer.
    for (; number < 10000; ++number) {
        const QString candidate = folder + QLatin1Char('/') + NumberedFileName(name, number);
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".part")))
            continue;
        file.setFileName(candidate + QStringLiteral(".part"));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!QFileInfo::exists(file.fileName()))
            return TDCCOutcome::Failed;
    }
    // All 10000 names were taken.
    if (!file.isOpen())
        return TDCCOutcome::Failed;
    if (FInfo)
        FInfo->SetPartPath(file.fileName());

    std::vector<char> buffer(static_cast<size_t>(ReceivePiece));
    qint64 received = 0;
    bool waitFirst = true;
    bool direct = true;
    // Exactly FSize bytes are expected, and the loop never reads past them.
    while (received < FSize) {
        if (FStop)
            return TDCCOutcome::Cancelled;
        // After a batch that filled its piece, more data is likely waiting, so the loop reads
        // again without polling.
        if (waitFirst) {
            const int ready = FSocket.Wait(true, false, 200);
            if (ready < 0)
                return TDCCOutcome::Failed;
            if (!(ready & 1))
                continue;
        }
        // All that has arrived, up to a piece, and never more than the
        // offer announced; one acknowledgement for the batch.
        const qint64 want = std::min(ReceivePiece, FSize - received);
        qint64 n = 0;
        bool closed = false;
        bool fallback = false;
        // The loop collects until the piece is full, the socket has nothing more (0) or it closed
        // (-1).
        while (n < want) {
            qint64 got;
            if (direct) {
                // Straight from the socket into the file where the system can.
                got = FSocket.ReceiveToFile(file.handle(), want - n);
                if (got == -2) {
                    // Not possible here: this batch stays as it is, the
                    // next ones go through the buffer.
                    fallback = true;
                    // Bytes already spliced into the file this batch must not be written again
                    // from the buffer. The batch therefore ends here, and fallback switches modes
                    // after the write step.
                    if (n > 0)
                        break;
                    direct = false;
                    continue;
                }
                if (got == -3)
                    return TDCCOutcome::Failed;
            } else {
                got = FSocket.Receive(buffer.data() + n, want - n);
            }
            if (got < 0)
                closed = true;
            if (got <= 0)
                break;
            n += got;
        }
        waitFirst = n < want;
        // If nothing arrived, a close before all bytes is a failure; otherwise the loop goes back
        // to waiting.
        if (n == 0) {
            if (closed)
                return TDCCOutcome::Failed;  // closed before the end
            continue;
        }
        received += n;
        SetBytes(received);
        char ack[4];
        // The acknowledgement comes before the buffered write; a batch received directly is
        // already in the file.
        EncodeAck(received, ack);
        if (!FSocket.SendAll(ack, 4, FStop))
            return TDCCOutcome::Failed;
        if (!direct && file.write(buffer.data(), n) != n)
            return TDCCOutcome::Failed;
        if (fallback)
            direct = false;
    }
    file.close();
    FSocket.Shutdown();

    // Named at last; a file that appeared under the name meanwhile is kept.
    const QString part = file.fileName();
    // Naming resumes at the number of the ".part" file. The existence test keeps an existing file,
    // and QFile::rename also refuses an existing target. Example: if "a.txt" appeared while
    // receiving, "a.txt.part" becomes "a (1).txt".
    for (; number < 10000; ++number) {
        const QString candidate = folder + QLatin1Char('/') + NumberedFileName(name, number);
        if (!QFileInfo::exists(candidate) && QFile::rename(part, candidate)) {
            if (FInfo) {
                FInfo->SetLocalPath(candidate);
                FInfo->SetPartPath(QString());
            }
            return TDCCOutcome::Complete;
        }
    }
    // With no free name, the data stays in the ".part" file, whose path the record still holds.
    return TDCCOutcome::Failed;
}

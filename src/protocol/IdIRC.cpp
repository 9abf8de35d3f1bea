// TIdIRC: errors, properties, construction and destruction.
#include "IdIRCImpl.h"

// The message is stored as UTF-8 bytes in the std::runtime_error, so what() is UTF-8 and Message()
// can decode it back without loss.
EIdIRCError::EIdIRCError(const QString &message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

QString EIdIRCError::Message() const
{
    return QString::fromUtf8(what());
}

EIdNotASocket::EIdNotASocket()
    : EIdIRCError(QStringLiteral("The connection was closed while it was being opened"))
{
}

// Reason and fingerprint are also kept apart from the sentence, so Reason() and Fingerprint()
// return them without the surrounding text.
EIdTlsVerifyError::EIdTlsVerifyError(const QString &reason, const QString &fingerprint)
    : EIdIRCError(QStringLiteral("The server's certificate could not be verified: %1 (SHA-256 fingerprint %2)")
                      .arg(reason, fingerprint)),
      FReason(reason), FFingerprint(fingerprint)
{
}

TIdIRC::TIdIRC()
    : FImpl(std::make_unique<TImpl>())
{
}

TIdIRC::~TIdIRC()
{
    // The connection and the reading thread are taken out under ConnLock, so no other thread finds
    // them once destruction has begun; stopping and joining then run with the lock released.
    std::shared_ptr<TIdConnection> c;
    std::thread reader;
    {
        std::lock_guard<std::mutex> l(FImpl->ConnLock);
        c.swap(FImpl->Conn);
        reader.swap(FImpl->Reader);
    }
    // Without a connection a reading thread may still be joinable, and it is joined so the
    // std::thread is not destroyed while joinable.
    if (c)
        IdStopConnection(c, reader, true);
    else if (reader.joinable())
        reader.join();
    // A reading thread that a handler on it let go may still be returning
    // through this engine's code: it is out of it before the engine goes
    // (unless this is that thread itself; bounded, so a handler that never
    // returns does not hold the caller for ever).
    std::vector<std::shared_ptr<TIdConnection>> detached;
    {
        std::lock_guard<std::mutex> l(FImpl->ConnLock);
        detached.swap(FImpl->DetachedLoops);
    }
    // Each loop is waited for on its own StateCond, at most 10 seconds, until it sets LoopDone.
    for (const std::shared_ptr<TIdConnection> &loop : detached) {
        std::unique_lock<std::mutex> l(loop->Lock);
        // The current thread cannot set LoopDone while it is still here, so waiting for itself
        // would only use up the whole timeout.
        if (loop->LoopThread == std::this_thread::get_id())
            continue;
        loop->StateCond.wait_for(l, std::chrono::seconds(10), [&] { return loop->LoopDone; });
    }
}

// Each getter copies the field under StateLock, so the caller holds a copy and not the lock.
#define ID_GET(type, name)                                                                                             \
    type TIdIRC::name() const                                                                                          \
    {                                                                                                                  \
        std::lock_guard<std::mutex> l(FImpl->StateLock);                                                               \
        return FImpl->name;                                                                                            \
    }
#define ID_SET(type, name)                                                                                             \
    void TIdIRC::Set##name(type value)                                                                                 \
    {                                                                                                                  \
        std::lock_guard<std::mutex> l(FImpl->StateLock);                                                               \
        FImpl->name = value;                                                                                           \
    }

// Nickname and Username get only a getter here; per the header, their setters also send NICK or
// USER when connected.
ID_GET(QByteArray, Nickname)
ID_GET(QByteArray, AltNickname)
ID_SET(const QByteArray &, AltNickname)
ID_GET(QByteArray, Username)
ID_GET(QByteArray, RealName)
ID_SET(const QByteArray &, RealName)
ID_GET(QByteArray, Password)
ID_SET(const QByteArray &, Password)
ID_GET(TIdIRCUserMode, UserMode)
ID_SET(TIdIRCUserMode, UserMode)
ID_GET(int, Port)
ID_SET(int, Port)
ID_GET(TIdIRCReplies, Replies)
ID_SET(const TIdIRCReplies &, Replies)
ID_GET(QByteArray, SenderNickname)
ID_GET(QByteArray, SenderHost)

#undef ID_GET
#undef ID_SET

bool TIdIRC::Connected() const
{
    // Current() is read once, so both tests apply to the same connection.
    const auto c = FImpl->Current();
    return c && c->Connected.load();
}

qint64 TIdIRC::MsSinceLastReceive() const
{
    const auto c = FImpl->Current();
    // Without a connection the time falls back to LastReceiveFallbackMs.
    const qint64 last = c ? c->LastReceiveMs.load() : FImpl->LastReceiveFallbackMs.load();
    // 0 stands for "nothing received yet" and gives 0, not the whole clock value; last 1000 and
    // now 1500 give 500.
    return last == 0 ? 0 : IdNowMs() - last;
}

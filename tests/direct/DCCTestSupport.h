// Shared by the DCC tests: a notification receiver that records the window
// messages, a bounded wait that keeps the event loop running, and files.
#pragma once

#include "DCCSocket.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <vector>

namespace dcctest {

struct TMessage {
    int Message;
    QPointer<QObject> Thread;
    QByteArray Line;   // WM_DCC_LINE: the session's LastLine read while handling it
};

class TReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<TMessage> Messages;
    // Reads the line of a WM_DCC_LINE while the session waits.
    std::function<QByteArray(QObject *)> ReadLine;
    std::function<void(int, QObject *)> OnMessage;

    Q_INVOKABLE void DCCMessage(int message, QObject *thread)
    {
        Messages.push_back({message, thread, message == WM_DCC_LINE && ReadLine ? ReadLine(thread) : QByteArray()});
        if (OnMessage)
            OnMessage(message, thread);
    }
    int Count(int message, QObject *thread = nullptr) const
    {
        int n = 0;
        for (const TMessage &m : Messages)
            n += m.Message == message && (!thread || m.Thread == thread);
        return n;
    }
    QList<QByteArray> Lines(QObject *thread) const
    {
        QList<QByteArray> lines;
        for (const TMessage &m : Messages)
            if (m.Message == WM_DCC_LINE && m.Thread == thread)
                lines.append(m.Line);
        return lines;
    }
};

// Runs the event loop until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline QByteArray Sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// A file of `size` pseudo-random bytes.
inline bool WriteFile(const QString &path, qint64 size, quint32 seed = 1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One random block, each copy marked with its number.
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (char &c : block) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        c = static_cast<char>(x);
    }
    for (qint64 left = size, index = 0; left > 0; ++index) {
        memcpy(block.data(), &index, sizeof index);
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

} // namespace dcctest

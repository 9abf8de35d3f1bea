/*
 * Implements a blocking line client over a loopback TCP socket owned by the object. Bytes read
 * from the socket collect in FBuffer; ReadLine cuts whole lines out of it with TakeLine, records
 * each in FSeen and answers PING on the spot. WaitFor builds on ReadLine, and Register sends the
 * two registration commands and then waits through WaitFor.
 */
#include "LineClient.h"

#include <QElapsedTimer>
#include <QHostAddress>

namespace testsupport {

LineClient::LineClient()
    : FSocket(std::make_unique<QTcpSocket>())
{
}

LineClient::~LineClient()
{
    Close();
}

bool LineClient::Connect(quint16 port, int timeoutMs)
{
    FSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return FSocket->waitForConnected(timeoutMs);
}

bool LineClient::Register(const QByteArray &nick, int timeoutMs, bool waitMotd)
{
    Send("NICK " + nick);
    // The user field is cut to 9 bytes, so "alice" stays whole and a 12-byte nick loses its last
    // 3.
    Send("USER " + nick.left(9) + " 0 * :Test " + nick);
    // 376 ends the message of the day and 422 says there is none, so either line means
    // registration is complete.
    if (waitMotd)
        return !WaitFor([](const QByteArray &l) { return l.contains(" 376 ") || l.contains(" 422 "); }, timeoutMs)
                    .isEmpty();
    return !WaitFor(" 001 ", timeoutMs).isEmpty();
}

void LineClient::Send(const QByteArray &line)
{
    SendRaw(line + "\r\n");
}

void LineClient::SendRaw(const QByteArray &bytes)
{
    FSocket->write(bytes);
    // Waits up to 2 s so the line has left before the caller starts reading for the answer.
    FSocket->waitForBytesWritten(2000);
}

bool TakeLine(QByteArray &buffer, QByteArray &line)
{
    // Only LF ends a line and a trailing CR is dropped: from "a\r\nb" the line is "a" and "b"
    // stays for the next call.
    const qsizetype nl = buffer.indexOf('\n');
    if (nl < 0)
        return false;
    line = buffer.left(nl);
    buffer.remove(0, nl + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool LineClient::ReadLine(QByteArray &line, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (TakeLine(FBuffer, line)) {
            FSeen.append(line);
            if (line.startsWith("PING "))
                Send("PONG " + line.mid(5));
            return true;
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        // Waits in slices of at most 100 ms; when nothing is buffered and the socket is no longer
        // connected, it gives up at once instead of using the rest of the time.
        if (FSocket->bytesAvailable() == 0 && !FSocket->waitForReadyRead(int(qMin<qint64>(left, 100)))) {
            if (FSocket->state() != QAbstractSocket::ConnectedState && FSocket->bytesAvailable() == 0)
                return false;
            continue;
        }
        FBuffer += FSocket->readAll();
    }
}

QByteArray LineClient::WaitFor(const QByteArray &needle, int timeoutMs)
{
    return WaitFor([&](const QByteArray &l) { return l.contains(needle); }, timeoutMs);
}

QByteArray LineClient::WaitFor(const std::function<bool(const QByteArray &)> &match, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QByteArray line;
    while (t.elapsed() < timeoutMs) {
        if (!ReadLine(line, int(timeoutMs - t.elapsed())))
            return {};
        if (match(line))
            return line.isEmpty() ? QByteArray(" ") : line;
    }
    return {};
}

void LineClient::Close()
{
    if (FSocket && FSocket->state() != QAbstractSocket::UnconnectedState) {
        // abort drops the connection at once and discards anything still unsent.
        FSocket->abort();
    }
}

bool LineClient::Connected() const
{
    return FSocket->state() == QAbstractSocket::ConnectedState;
}

} // namespace testsupport

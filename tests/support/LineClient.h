// A scripted IRC peer for tests: a blocking line client on loopback that
// registers, answers PING and waits for lines. Use it from one thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace testsupport {

// Takes the first whole line (up to LF, without CR LF) out of buffer; false
// when the buffer holds no whole line yet.
bool TakeLine(QByteArray &buffer, QByteArray &line);

class LineClient {
public:
    LineClient();
    ~LineClient();

    bool Connect(quint16 port, int timeoutMs = 5000);
    // NICK and USER, then waits for 001 (or 376/422 when waitMotd).
    bool Register(const QByteArray &nick, int timeoutMs = 5000, bool waitMotd = true);
    void Send(const QByteArray &line);        // CR LF is added
    void SendRaw(const QByteArray &bytes);    // sent as it is
    // Next line (without CR LF) or an empty optional-like result: ok=false on time-out or close.
    bool ReadLine(QByteArray &line, int timeoutMs);
    // Reads until a line contains needle; returns it, or empty on time-out.
    QByteArray WaitFor(const QByteArray &needle, int timeoutMs = 5000);
    QByteArray WaitFor(const std::function<bool(const QByteArray &)> &match, int timeoutMs = 5000);
    // Every line read so far, in order.
    const QList<QByteArray> &Seen() const { return FSeen; }
    void Close();
    bool Connected() const;
    QTcpSocket &Socket() { return *FSocket; }

private:
    std::unique_ptr<QTcpSocket> FSocket;
    QByteArray FBuffer;
    QList<QByteArray> FSeen;
};

} // namespace testsupport

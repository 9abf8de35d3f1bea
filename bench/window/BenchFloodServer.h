// What the loopback flood servers of the window benchmarks share: reading a
// line with a time-out, and taking the one client that registers.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

// Reads one line (trimmed) within timeoutMs; false when none came or the
// connection ended.
inline bool BenchReadLine(QTcpSocket &socket, QByteArray &line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        if (timer.elapsed() > timeoutMs || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(20);
    }
    line = socket.readLine().trimmed();
    return true;
}

// Listens on a free loopback port, tells listening() the port (0 when it
// could not listen), takes one client within 30 s and reads its registration
// up to USER. The client, or null when none came.
inline std::unique_ptr<QTcpSocket> BenchAcceptClient(QTcpServer &server, const std::function<void(quint16)> &listening)
{
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        listening(0);
        return nullptr;
    }
    listening(server.serverPort());
    if (!server.waitForNewConnection(30000))
        return nullptr;
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    QByteArray line;
    while (BenchReadLine(*socket, line, 10000))
        if (line.startsWith("USER "))
            break;
    return socket;
}

// A small HTTP server on a free loopback port, run by the test's own event
// loop: it records each request line and answers by path (the part before
// "?") with a status, headers and a body; a path may be held unanswered until
// the test releases it. Everything it opened closes with it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class TLocalHttpServer : public QObject
{
public:
    struct TReply
    {
        int Status = 200;
        QByteArray Reason = "OK";
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        bool Hold = false; // keep the request open until Release
    };

    TLocalHttpServer()
    {
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                FSockets << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            }
        });
    }
    ~TLocalHttpServer() override
    {
        FServer.close();
        for (const QPointer<QTcpSocket> &socket : FSockets) {
            if (socket)
                socket->abort();
            delete socket.data();
        }
    }

    bool Start() { return FServer.listen(QHostAddress::LocalHost, 0); }
    // "http://127.0.0.1:port"
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    void SetReply(const QByteArray &path, const TReply &reply) { FReplies.insert(path, reply); }
    void SetBody(const QByteArray &path, const QByteArray &body)
    {
        TReply reply;
        reply.Body = body;
        SetReply(path, reply);
    }
    // Answers the held requests with their path's reply, now without holding.
    void Release()
    {
        const auto held = FHeld;
        FHeld.clear();
        for (const auto &h : held) {
            if (h.first) {
                TReply reply = FReplies.value(h.second);
                reply.Hold = false;
                Answer(h.first, reply);
            }
        }
    }

    QList<QByteArray> RequestLines;
    int HeldCount() const { return int(FHeld.size()); }

private:
    void Read(QTcpSocket *socket)
    {
        QByteArray &buffer = FBuffers[socket];
        buffer += socket->readAll();
        const int end = int(buffer.indexOf("\r\n\r\n"));
        if (end < 0)
            return;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        buffer.clear();
        RequestLines << requestLine;
        QByteArray path = requestLine.split(' ').value(1);
        if (const int q = int(path.indexOf('?')); q >= 0)
            path.truncate(q);
        if (!FReplies.contains(path)) {
            TReply missing;
            missing.Status = 404;
            missing.Reason = "Not Found";
            Answer(socket, missing);
            return;
        }
        const TReply reply = FReplies.value(path);
        if (reply.Hold) {
            FHeld << qMakePair(QPointer<QTcpSocket>(socket), path);
            return;
        }
        Answer(socket, reply);
    }
    static void Answer(QTcpSocket *socket, const TReply &reply)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + reply.Reason + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
        out += "Connection: close\r\n";
        for (const auto &header : reply.Headers)
            out += header.first + ": " + header.second + "\r\n";
        out += "\r\n" + reply.Body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer FServer;
    QList<QPointer<QTcpSocket>> FSockets;
    QHash<QTcpSocket *, QByteArray> FBuffers;
    QHash<QByteArray, TReply> FReplies;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> FHeld;
};

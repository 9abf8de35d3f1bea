// Helpers for the protocol engine tests: a recorder that turns every event of
// an engine into one text line, and a blocking fake IRC server on loopback that
// a test drives line by line.
#pragma once

#include "IdIRC.h"

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Records events as "Name(arg|arg|...)"; list arguments as "[item|item]".
class TEventLog {
public:
    // raw: also record OnRaw as "Raw(in|...)" and "Raw(out|...)".
    void Attach(TIdIRC &irc, bool raw = false);
    QList<QByteArray> Events() const;
    void Clear();
    // The first recorded event that starts with prefix (from index from on),
    // waiting up to timeoutMs for it; empty when none came.
    QByteArray WaitFor(const QByteArray &prefix, int timeoutMs = 5000, qsizetype from = 0);
    // Index of that event, -1 when none.
    qsizetype WaitForIndex(const QByteArray &prefix, int timeoutMs = 5000, qsizetype from = 0);
    qsizetype Count() const;
    void Add(const QByteArray &event);

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    QList<QByteArray> FEvents;
};

QByteArray JoinList(const TIdStrings &list);

// A one-connection IRC server for exact lines. Everything runs on the calling
// thread with blocking waits.
class TFakeServer {
public:
    TFakeServer();
    ~TFakeServer();
    quint16 Port() const;
    // Waits for the engine's connection.
    bool Accept(int timeoutMs = 5000);
    // Next line from the client without CR LF; false on time-out or close.
    bool ReadLine(QByteArray &line, int timeoutMs = 5000);
    // Reads lines until one equals line; false when it did not come.
    bool Expect(const QByteArray &line, int timeoutMs = 5000);
    // Reads the registration lines (NICK and USER, PASS before them when set).
    bool ReadRegistration(int timeoutMs = 5000);
    void Send(const QByteArray &line); // adds CR LF
    void SendRaw(const QByteArray &bytes);
    void CloseClient();
    // Bytes the client sent that were not read as lines yet.
    bool ClientClosed(int timeoutMs);
    QTcpSocket *Client() { return FClient.get(); }
    QTcpServer &Server() { return FServer; }

private:
    QTcpServer FServer;
    std::unique_ptr<QTcpSocket> FClient;
    QByteArray FBuffer;
};

// Connects irc to a fake server and reads its registration (without
// capability negotiation).
bool ConnectToFake(TIdIRC &irc, TFakeServer &server);

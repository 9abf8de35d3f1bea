/*
 * Records an engine's events as text lines and provides a blocking fake IRC server for the
 * protocol tests. Attach installs a handler on each engine callback; each handler formats its
 * arguments with Ev and appends the line through Add, which wakes every thread blocked in
 * WaitForIndex so it can scan the list again for its prefix. The handlers capture the log by
 * pointer, so the log must outlive any callback the engine can still fire. TFakeServer listens on
 * a free loopback port from construction, takes one client in Accept, splits its bytes into lines
 * in ReadLine and writes synchronously in SendRaw. ConnectToFake chains connect, accept and the
 * registration read, with capability negotiation switched off.
 */
#include "ProtocolTestUtil.h"

#include "LineClient.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <chrono>

// Items are joined as they are with '|' between them: {"a","b"} gives "[a|b]", and an empty list
// gives "[]".
QByteArray JoinList(const TIdStrings &list)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += '|';
        out += list[i];
    }
    return out + ']';
}

namespace {
// Builds one event line: Ev("Join", {"x", "#c", "h"}) gives "Join(x|#c|h)", and no arguments give
// "Name()".
QByteArray Ev(const char *name, std::initializer_list<QByteArray> args)
{
    QByteArray out = name;
    out += '(';
    bool first = true;
    for (const QByteArray &a : args) {
        if (!first)
            out += '|';
        first = false;
        out += a;
    }
    return out + ')';
}
QByteArray N(qint64 v)
{
    return QByteArray::number(v);
}
QByteArray B(bool v)
{
    return v ? "true" : "false";
}
} // namespace

// notify_all is called while holding the lock, and every waiter then rechecks its own prefix, so
// waiters with different prefixes can share one condition variable.
void TEventLog::Add(const QByteArray &event)
{
    std::lock_guard<std::mutex> l(FLock);
    FEvents.append(event);
    FCond.notify_all();
}

QList<QByteArray> TEventLog::Events() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FEvents;
}

qsizetype TEventLog::Count() const
{
    std::lock_guard<std::mutex> l(FLock);
    return FEvents.size();
}

void TEventLog::Clear()
{
    std::lock_guard<std::mutex> l(FLock);
    FEvents.clear();
}

// wait_for with a predicate checks the list before it sleeps, so an event recorded earlier is
// found at once. After the time-out found stays -1. The first match from index from is returned,
// so two waits for the same prefix give the same event unless from moves past it.
qsizetype TEventLog::WaitForIndex(const QByteArray &prefix, int timeoutMs, qsizetype from)
{
    std::unique_lock<std::mutex> l(FLock);
    qsizetype found = -1;
    FCond.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        for (qsizetype i = from; i < FEvents.size(); ++i)
            if (FEvents[i].startsWith(prefix)) {
                found = i;
                return true;
            }
        return false;
    });
    return found;
}

QByteArray TEventLog::WaitFor(const QByteArray &prefix, int timeoutMs, qsizetype from)
{
    // The index is found under one lock, and the line is copied under a second lock.
    const qsizetype i = WaitForIndex(prefix, timeoutMs, from);
    if (i < 0)
        return {};
    std::lock_guard<std::mutex> l(FLock);
    return FEvents[i];
}

void TEventLog::Attach(TIdIRC &irc, bool raw)
{
    using B2 = const QByteArray &;
    // Raw traffic is recorded only when raw is true.
    if (raw)
        irc.OnRaw = [this](TIdIRC *, bool in, B2 m) { Add(Ev("Raw", {in ? "in" : "out", m})); };
    irc.OnServerWelcome = [this](TIdIRC *, const TIdStrings &l) { Add(Ev("ServerWelcome", {JoinList(l)})); };
    irc.OnServerInfo = [this](TIdIRC *, B2 m) { Add(Ev("ServerInfo", {m})); };
    irc.OnPingPong = [this](TIdIRC *) { Add("PingPong()"); };
    irc.OnPrivateMessage = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d) { Add(Ev("PrivateMessage", {a, b, c, d})); };
    irc.OnNotice = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d) { Add(Ev("Notice", {a, b, c, d})); };
    irc.OnCTCPQuery = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d, B2 e, B2 f) {
        Add(Ev("CTCPQuery", {a, b, c, d, e, f}));
    };
    irc.OnCTCPReply = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d, B2 e, B2 f) {
        Add(Ev("CTCPReply", {a, b, c, d, e, f}));
    };
    irc.OnJoin = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("Join", {a, b, c})); };
    irc.OnPart = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("Part", {a, b, c})); };
    irc.OnKick = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d, B2 e) { Add(Ev("Kick", {a, b, c, d, e})); };
    irc.OnNicknameChange = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("NicknameChange", {a, b, c})); };
    irc.OnQuit = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("Quit", {a, b, c})); };
    irc.OnInvite = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d) { Add(Ev("Invite", {a, b, c, d})); };
    irc.OnTopic = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d) { Add(Ev("Topic", {a, b, c, d})); };
    irc.OnTopicWhoTime = [this](TIdIRC *, B2 a, B2 b, B2 c, uint32_t t) { Add(Ev("TopicWhoTime", {a, b, c, N(t)})); };
    irc.OnCreationTime = [this](TIdIRC *, B2 a, uint32_t t) { Add(Ev("CreationTime", {a, N(t)})); };
    irc.OnChannelMode = [this](TIdIRC *, B2 a, B2 b, B2 c, B2 d, B2 e) { Add(Ev("ChannelMode", {a, b, c, d, e})); };
    irc.OnUserMode = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("UserMode", {a, b, c})); };
    irc.OnAway = [this](TIdIRC *, B2 a, B2 b, B2 c, bool away) { Add(Ev("Away", {a, b, c, B(away)})); };
    // A factory for the handlers of the four channel-list events. The name is captured as a
    // pointer to a string literal, so it stays valid for as long as the handler exists.
    const auto channelList = [this](const char *name) {
        return [this, name](TIdIRC *, B2 channel, const TIdStrings &l) { Add(Ev(name, {channel, JoinList(l)})); };
    };
    irc.OnNicknamesListReceived = channelList("NicknamesListReceived");
    irc.OnBanListReceived = channelList("BanListReceived");
    irc.OnExceptionListReceived = channelList("ExceptionListReceived");
    irc.OnInvitationListReceived = channelList("InvitationListReceived");
    // The same pattern for events that carry only a list. The message factory below does the same
    // for events that carry a single text.
    const auto list = [this](const char *name) {
        return [this, name](TIdIRC *, const TIdStrings &l) { Add(Ev(name, {JoinList(l)})); };
    };
    irc.OnWho = list("Who");
    irc.OnWhoIs = list("WhoIs");
    irc.OnWhoWas = list("WhoWas");
    irc.OnMOTD = list("MOTD");
    irc.OnUserInfoReceived = list("UserInfoReceived");
    irc.OnServerListReceived = list("ServerListReceived");
    irc.OnServerStatsReceived = list("ServerStatsReceived");
    irc.OnServerUsersListReceived = list("ServerUsersListReceived");
    irc.OnKnownServersListReceived = list("KnownServersListReceived");
    irc.OnChannelListItem = [this](TIdIRC *, B2 a, B2 b, int n) { Add(Ev("ChannelListItem", {a, b, N(n)})); };
    irc.OnServerError = [this](TIdIRC *, int code, B2 m) { Add(Ev("ServerError", {N(code), m})); };
    irc.OnNicknameError = [this](TIdIRC *, int code) { Add(Ev("NicknameError", {N(code)})); };
    irc.OnJoinError = [this](TIdIRC *, int code) { Add(Ev("JoinError", {N(code)})); };
    irc.OnHostChange = [this](TIdIRC *, B2 a, B2 b, B2 c) { Add(Ev("HostChange", {a, b, c})); };
    irc.OnLoggedIn = [this](TIdIRC *, B2 account) { Add(Ev("LoggedIn", {account})); };
    irc.OnLoginFailed = [this](TIdIRC *, int code, B2 m) { Add(Ev("LoginFailed", {N(code), m})); };
    const auto message = [this](const char *name) { return [this, name](TIdIRC *, B2 m) { Add(Ev(name, {m})); }; };
    irc.OnTryAgain = message("TryAgain");
    irc.OnError = message("Error");
    irc.OnNeedReggedNick = message("NeedReggedNick");
    irc.OnKill = message("Kill");
    irc.OnWallops = message("Wallops");
    irc.OnIsOnIRC = message("IsOnIRC");
    irc.OnInviting = message("Inviting");
    irc.OnSummon = message("Summon");
    irc.OnRehash = message("Rehash");
    irc.OnService = message("Service");
    irc.OnServerVersion = message("ServerVersion");
    irc.OnServerTime = message("ServerTime");
    irc.OnConnected = [this](TIdIRC *) { Add("Connected()"); };
    irc.OnDisconnected = [this](TIdIRC *) { Add("Disconnected()"); };
    // The reason arrives as a QString; it is encoded as UTF-8 because every event is stored as
    // bytes.
    irc.OnConnectionLost = [this](TIdIRC *, const QString &reason) {
        Add(Ev("ConnectionLost", {reason.toUtf8()}));
    };
}

// ---------------------------------------------------------------- fake server

TFakeServer::TFakeServer()
{
    // Port 0 lets the system pick a free port, which Port() then reports.
    FServer.listen(QHostAddress(QHostAddress::LocalHost), 0);
}

TFakeServer::~TFakeServer()
{
    CloseClient();
}

quint16 TFakeServer::Port() const
{
    return FServer.serverPort();
}

// Returns at once if a connection is already pending. setParent(nullptr) detaches the socket from
// the server, so the unique_ptr is its only owner. The buffer is cleared so that bytes left over
// from an earlier client do not become lines of the new one.
bool TFakeServer::Accept(int timeoutMs)
{
    if (!FServer.hasPendingConnections() && !FServer.waitForNewConnection(timeoutMs))
        return false;
    FClient.reset(FServer.nextPendingConnection());
    if (FClient)
        FClient->setParent(nullptr);
    FBuffer.clear();
    return FClient != nullptr;
}

// A complete line already in the buffer is returned before the socket is checked, so lines sent
// just before a close can still be read. Otherwise the loop pulls in the available bytes, or waits
// in slices of at most 50 ms until the time-out or a disconnect.
bool TFakeServer::ReadLine(QByteArray &line, int timeoutMs)
{
    if (!FClient)
        return false;
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (testsupport::TakeLine(FBuffer, line))
            return true;
        if (FClient->bytesAvailable() > 0) {
            FBuffer += FClient->readAll();
            continue;
        }
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || FClient->state() != QAbstractSocket::ConnectedState)
            return false;
        FClient->waitForReadyRead(int(qMin<qint64>(left, 50)));
    }
}

// Lines that do not match are dropped. Each ReadLine gets only the time that remains, so the total
// wait stays within timeoutMs.
bool TFakeServer::Expect(const QByteArray &expected, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QByteArray line;
    while (t.elapsed() < timeoutMs)
        if (ReadLine(line, int(timeoutMs - t.elapsed())) && line == expected)
            return true;
    return false;
}

// Returns true on the first line that starts with "USER " and drops every line before it. Each
// ReadLine gets the full timeoutMs, so the total wait can be longer than that.
bool TFakeServer::ReadRegistration(int timeoutMs)
{
    QByteArray line;
    while (ReadLine(line, timeoutMs))
        if (line.startsWith("USER "))
            return true;
    return false;
}

void TFakeServer::Send(const QByteArray &line)
{
    SendRaw(line + "\r\n");
}

// Blocks, waiting up to 2 s per round, until the bytes are written, so they are on the wire before
// the test goes on. Without a client it does nothing.
void TFakeServer::SendRaw(const QByteArray &bytes)
{
    if (!FClient)
        return;
    FClient->write(bytes);
    while (FClient->bytesToWrite() > 0 && FClient->waitForBytesWritten(2000)) {
    }
}

// Does nothing when there is no client, so the destructor can call it after a test has already
// closed the client.
void TFakeServer::CloseClient()
{
    if (FClient) {
        FClient->disconnectFromHost();
        if (FClient->state() != QAbstractSocket::UnconnectedState)
            FClient->waitForDisconnected(1000);
        FClient.reset();
    }
}

// Bytes that arrive while it polls are appended to FBuffer, so ReadLine can still return them
// afterwards. It returns true at once when there is no client.
bool TFakeServer::ClientClosed(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (FClient && t.elapsed() < timeoutMs) {
        if (FClient->state() != QAbstractSocket::ConnectedState)
            return true;
        FClient->waitForReadyRead(50);
        FBuffer += FClient->readAll();
    }
    return !FClient || FClient->state() != QAbstractSocket::ConnectedState;
}

// The server is already listening, so the engine's connection waits in the backlog until Accept
// takes it on this same thread.
bool ConnectToFake(TIdIRC &irc, TFakeServer &server)
{
    // The fake server speaks the original registration only; the negotiation
    // has its own tests.
    irc.CapNegotiation = false;
    irc.Connect("127.0.0.1", server.Port());
    return server.Accept() && server.ReadRegistration();
}

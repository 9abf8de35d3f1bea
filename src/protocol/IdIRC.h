// TIdIRC: the IRC client protocol engine. One instance serves one server
// connection: it opens the connection (optionally through a SOCKS 4, 4A or 5
// proxy, optionally with TLS), registers, turns every received line into typed
// events on its own reading thread, and builds every outgoing command line.
//
// All texts are 8-bit byte strings; the engine converts no character sets.
#pragma once

#include "IgnoreListUnit.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

class TIdIRC;

using TIdStrings = QList<QByteArray>;

// A certificate fingerprint as compared: its letters and digits in upper
// case ("ab:cd" and "ABCD" are the same fingerprint).
QString NormalisedFingerprint(const QString &text);

// IsChannel: the one channel-name test of every layer.
#include "UtilsUnit.h"

// A failure of the engine (connect, proxy, TLS, write). what() is a plain
// sentence for the user, UTF-8.
class EIdIRCError : public std::runtime_error {
public:
    explicit EIdIRCError(const QString &message);
    QString Message() const;
};

// The socket was closed by another thread while a connect was in progress
// (CloseSocket() during connect). The connection thread ignores it.
class EIdNotASocket : public EIdIRCError {
public:
    EIdNotASocket();
};

// TLS certificate verification failed. Reason() is the verification error in
// words; Fingerprint() the SHA-256 fingerprint of the peer's certificate as
// upper-case hex pairs separated by ":".
class EIdTlsVerifyError : public EIdIRCError {
public:
    EIdTlsVerifyError(const QString &reason, const QString &fingerprint);
    QString Reason() const { return FReason; }
    QString Fingerprint() const { return FFingerprint; }

private:
    QString FReason, FFingerprint;
};

enum class TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };

enum TIdIRCUserModeFlag : uint8_t {
    amAway = 1 << 0,
    amInvisible = 1 << 1,
    amWallops = 1 << 2,
    amRestricted = 1 << 3,
    amOperator = 1 << 4,
    amLocalOperator = 1 << 5,
    amReceiveServerNotices = 1 << 6,
};
using TIdIRCUserMode = uint8_t; // a set of TIdIRCUserModeFlag

struct TIdIRCReplies {
    QByteArray Finger, Version, UserInfo, ClientInfo;
};

// TLS for the next connect.
struct TIdTlsOptions {
    bool Enabled = false;
    // SHA-256 fingerprints (hex, any letter case, ":" optional) accepted even
    // when verification fails.
    QStringList AcceptedFingerprints;
    // Extra CA certificates in PEM (tests use a self-signed one).
    QByteArray ExtraCaCertificatesPem;
    // Host name to verify against; empty: the host given to Connect.
    QString PeerVerifyName;
};

class TIdIRC {
public:
    TIdIRC();
    ~TIdIRC(); // disconnects, stopping and joining the reading thread (raises no OnDisconnected)
    TIdIRC(const TIdIRC &) = delete;
    TIdIRC &operator=(const TIdIRC &) = delete;

    // ---- events (assign before connecting). All raised on the reading
    // thread, except OnRaw for sent lines (the sending thread), OnConnected
    // (the connecting thread) and OnDisconnected (the thread that disconnects).
    // List arguments are the reply accumulator: valid only during the call.
    // Handlers may be called until Disconnect() has returned or the engine is
    // destroyed, so what they use must live at least that long.
    std::function<void(TIdIRC *, bool AIn, const QByteArray &AMessage)> OnRaw;
    // After each received line, whatever its handlers did (also when one
    // failed); on the thread that handled the line.
    std::function<void(TIdIRC *)> OnLineHandled;
    // When set, the reading thread handles no line itself: it passes each
    // received line on, in order, and the owner hands it to ProcessLine on a
    // thread of its choice (one thread at a time, in the same order); then
    // that thread raises the line's events. A PING is answered by the reading
    // thread right after it was passed on (Ping is then set: the call must
    // not wait), so it is answered however far behind the handling is. The
    // handler may wait (to hold back a fast server); it must come back soon
    // once Disconnect or the engine's destruction has begun.
    std::function<void(TIdIRC *, QByteArray &&ALine, bool APing)> OnLineReceived;
    std::function<void(TIdIRC *, const TIdStrings &AWelcomeInfo)> OnServerWelcome;
    std::function<void(TIdIRC *, const QByteArray &AMessage)> OnServerInfo;
    std::function<void(TIdIRC *)> OnPingPong;
    std::function<void(TIdIRC *, const QByteArray &ANicknameFrom, const QByteArray &AHost,
                       const QByteArray &ANicknameTo, const QByteArray &AMessage)>
        OnPrivateMessage;
    std::function<void(TIdIRC *, const QByteArray &ANicknameFrom, const QByteArray &AHost,
                       const QByteArray &ANicknameTo, const QByteArray &ANotice)>
        OnNotice;
    using TCTCPEvent = std::function<void(TIdIRC *, const QByteArray &ANicknameFrom, const QByteArray &AHost,
                                          const QByteArray &ANicknameTo, const QByteArray &AChannel,
                                          const QByteArray &ACommand, const QByteArray &AParams)>;
    TCTCPEvent OnCTCPQuery;
    TCTCPEvent OnCTCPReply;
    using TChannelEvent =
        std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AChannel)>;
    TChannelEvent OnJoin;
    TChannelEvent OnPart;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AChannel,
                       const QByteArray &ATarget, const QByteArray &AReason)>
        OnKick;
    std::function<void(TIdIRC *, const QByteArray &AOldNickname, const QByteArray &AHost,
                       const QByteArray &ANewNickname)>
        OnNicknameChange;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AReason)>
        OnQuit;
    std::function<void(TIdIRC *, const QByteArray &ANicknameFrom, const QByteArray &AHost,
                       const QByteArray &ANicknameTo, const QByteArray &AChannel)>
        OnInvite;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AChannel,
                       const QByteArray &ATopic)>
        OnTopic;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AChannel,
                       uint32_t ATimeStamp)>
        OnTopicWhoTime;
    std::function<void(TIdIRC *, const QByteArray &AChannel, uint32_t ATimeStamp)> OnCreationTime;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AChannel,
                       const QByteArray &AMode, const QByteArray &AModeParam)>
        OnChannelMode;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AUserMode)>
        OnUserMode;
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &AAwayMessage,
                       bool UserAway)>
        OnAway;
    using TChannelListEvent = std::function<void(TIdIRC *, const QByteArray &AChannel, const TIdStrings &AList)>;
    TChannelListEvent OnNicknamesListReceived;
    TChannelListEvent OnBanListReceived;
    TChannelListEvent OnExceptionListReceived;
    TChannelListEvent OnInvitationListReceived;
    using TListEvent = std::function<void(TIdIRC *, const TIdStrings &AList)>;
    TListEvent OnWho;
    TListEvent OnWhoIs;
    TListEvent OnWhoWas;
    TListEvent OnMOTD;
    TListEvent OnUserInfoReceived;
    TListEvent OnServerListReceived;
    std::function<void(TIdIRC *, const QByteArray &AChannel, const QByteArray &ATopic, int ACount)> OnChannelListItem;
    std::function<void(TIdIRC *, int AErrorCode, const QByteArray &AErrorMessage)> OnServerError;
    std::function<void(TIdIRC *, int AError)> OnNicknameError;
    std::function<void(TIdIRC *, int AError)> OnJoinError;
    using TMessageEvent = std::function<void(TIdIRC *, const QByteArray &AMessage)>;
    TMessageEvent OnTryAgain;
    TMessageEvent OnError;
    TMessageEvent OnNeedReggedNick;
    // Entries nobody relies on: the whole line after pre-processing.
    TMessageEvent OnKill, OnWallops, OnIsOnIRC, OnInviting, OnSummon, OnRehash, OnService, OnServerVersion,
        OnServerTime;
    TListEvent OnServerStatsReceived, OnServerUsersListReceived, OnKnownServersListReceived;
    // The login at registration (SASL): logged in with the account (900,
    // also when the server logs us in later), or a reply that is no success:
    // the code (902, 904 to 908, or TCapNote::NoSasl, TCapNote::NoAnswer) and
    // the server's words. Registration goes on either way.
    std::function<void(TIdIRC *, const QByteArray &AAccount)> OnLoggedIn;
    std::function<void(TIdIRC *, int ACode, const QByteArray &AMessage)> OnLoginFailed;
    // A user's address changed ("CHGHOST user host"): ANewHost is "user@host".
    std::function<void(TIdIRC *, const QByteArray &ANickname, const QByteArray &AHost, const QByteArray &ANewHost)>
        OnHostChange;

    // Notifications of the underlying connection.
    std::function<void(TIdIRC *)> OnConnected;    // socket open, before registration; connecting thread
    std::function<void(TIdIRC *)> OnDisconnected; // raised by Disconnect()
    // The reading thread ended because the server closed the connection or the
    // network failed (not after Disconnect() or Quit()); reason in plain words,
    // for example "Connection closed by the server". Raised on the reading thread.
    std::function<void(TIdIRC *, const QString &AReason)> OnConnectionLost;

    // ---- properties
    QByteArray Nickname() const;
    void SetNickname(const QByteArray &value); // connected: sends NICK, keeps the stored value
    QByteArray AltNickname() const;
    void SetAltNickname(const QByteArray &value);
    QByteArray Username() const;
    void SetUsername(const QByteArray &value); // connected: sends USER, keeps the stored value
    QByteArray RealName() const;
    void SetRealName(const QByteArray &value);
    QByteArray Password() const;
    void SetPassword(const QByteArray &value);
    TIdIRCUserMode UserMode() const;
    void SetUserMode(TIdIRCUserMode value);
    int Port() const;
    void SetPort(int value);
    TIdIRCReplies Replies() const;
    void SetReplies(const TIdIRCReplies &value);
    QByteArray SenderNickname() const; // reading thread's view of the last prefix
    QByteArray SenderHost() const;

    TSocksVersion ProxyVersion = TSocksVersion::svNoSocks;
    QByteArray ProxyHost;
    int ProxyPort = 1080;
    bool ProxyAuthentication = false;
    QByteArray ProxyUsername;
    QByteArray ProxyPassword;
    TIdTlsOptions Tls;
    int ConnectTimeoutMs = 30000; // TCP connect, proxy handshake and TLS handshake each
    // Senders whose messages, notices, CTCP queries and invitations are
    // dropped before any event is raised (set before connecting; none: none).
    std::shared_ptr<const TIgnoreList> IgnoreList;
    // Capability negotiation at registration ("CAP LS 302" before NICK and
    // USER); with an account, the SASL PLAIN login. Read by Connect.
    bool CapNegotiation = true;
    QByteArray SaslAccount;
    QByteArray SaslPassword;

    // ---- operations
    // Opens the connection and registers. Throws EIdIRCError (or a subclass).
    void Connect(const QByteArray &host, int port);
    // The send primitive: dropped silently when not connected; otherwise OnRaw
    // (AIn false) on the calling thread, then the line and CR LF in one write.
    // A line is cut at its first CR, LF or NUL, so no caller can put a second
    // command behind it; OnRaw then gets what was sent followed by
    // "[cut at CR: n bytes not sent]" (LF, NUL), and a line cut to nothing is
    // not sent. Safe from several threads at once; lines never interleave.
    void SendLine(const QByteArray &line);
    void Quit(const QByteArray &reason);  // QUIT line, 100 ms, then marks the connection closed
    // Stops and joins the reading thread, closes (lines already queued are
    // still written, for at most half a second), raises OnDisconnected. Called
    // from an event handler, it does not wait for the reading thread, which
    // ends when that handler returns. Without a connection it does nothing.
    void Disconnect();
    bool Connected() const;
    // Closes the socket from any thread (also during a connect in progress,
    // which then fails with EIdNotASocket). Errors are ignored.
    void CloseSocket();
    // Milliseconds since the last line was received (or since connect).
    qint64 MsSinceLastReceive() const;
    // The capabilities the server enabled on this connection (any thread).
    QList<QByteArray> EnabledCapabilities() const;
    // The server's time of the line being handled ("time" tag), in ms since
    // 1970 UTC: on the thread that handles the line (the reading thread),
    // during its events. -1 when the line has none, and on any other thread.
    qint64 LineTimeMs() const;
    // Reading thread: when the negotiation gives up waiting (0: never), and
    // what it does then.
    qint64 NegotiationDeadlineMs() const;
    void NegotiationTimedOut();

    // ---- outgoing commands (Part of the protocol's sending side)
    void Say(const QByteArray &target, const QByteArray &text);
    void Notice(const QByteArray &target, const QByteArray &text);
    void CTCPQuery(const QByteArray &target, const QByteArray &command, const QByteArray &params);
    void CTCPReply(const QByteArray &target, const QByteArray &command, const QByteArray &params);
    void Join(const QByteArray &channel, const QByteArray &key = {});
    void Part(const QByteArray &channel, const QByteArray &reason = {});
    void Kick(const QByteArray &channel, const QByteArray &nickname, const QByteArray &reason);
    void SetChannelMode(const QByteArray &channel, const QByteArray &modes, const QByteArray &params = {});
    void ModeQuery(const QByteArray &target);
    void GetTopic(const QByteArray &channel);
    void SetTopic(const QByteArray &channel, const QByteArray &topic);
    void Away(const QByteArray &message);
    void List(const QByteArray &mask, const QByteArray &filter = {});
    void Invite(const QByteArray &nickname, const QByteArray &channel);
    void Who(const QByteArray &mask, bool operatorsOnly = false);
    void Whois(const QByteArray &nickname, const QByteArray &server = {});
    void Whowas(const QByteArray &nickname, int count = -1, const QByteArray &server = {});
    void Pong(const QByteArray &token, const QByteArray &token2 = {});
    void Userhost(const QByteArray &nickname);
    void QuitLine(const QByteArray &reason);
    void NickLine(const QByteArray &nickname);
    void UserLine(const QByteArray &username);
    void PassLine(const QByteArray &password);

    // Pre-processes and dispatches one received line (without CR LF) exactly
    // as the reading thread does. Used by the reading thread, the owner of
    // OnLineReceived, tests and benchmarks.
    void ProcessLine(QByteArray line);
    // The token a received line asks to be answered with PONG, when the line
    // is a PING with one (tags and prefix allowed in front).
    static bool PingToken(const QByteArray &line, QByteArray &token);

    // Longest received line handled whole; the rest up to the next LF is dropped.
    static constexpr int MaxLineLength = 8191;

    struct TImpl; // the engine's private state; named here for its implementation files only

private:
    // ProcessLine without the after-the-line event.
    void HandleLine(QByteArray line);
    // SendLine showing shown (when not empty) to OnRaw instead of the line.
    void SendLineShown(const QByteArray &line, const QByteArray &shown);
    // The negotiation's side of Connect and of a received line.
    void StartNegotiation();
    bool HandleNegotiation(int kind, const QList<QByteArray> &params);
    // Holds a line sent during the negotiation; false when it goes out now.
    bool HoldDuringNegotiation(const QByteArray &line, const QByteArray &shown);
    // Sends the held lines once the negotiation has ended.
    void ReleaseHeldLines();
    std::unique_ptr<TImpl> FImpl;
};

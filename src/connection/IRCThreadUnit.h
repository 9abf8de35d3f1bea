// TIRCThread: one connection to one IRC server.
//
// Three threads meet here:
// - the window thread (the thread of the QCoreApplication) calls the request
//   operations, which only enqueue, and the queries; it reads the model;
// - the connection thread runs the request loop and performs the requests
//   against the protocol engine, one at a time, paced to one per second;
// - the engine's reading thread answers PING and passes the received lines to
//   the window thread, which hands each to the engine's dispatch: the handlers
//   here update the channel and user model and raise the events there, line
//   by line (see IRCThreadInbox.cpp).
//
// Events raised on another thread (the connection thread; a thread that feeds
// the engine's dispatch itself, as tests do) are handed to the window thread
// and the raising thread waits until the handler has run there (an exception
// of the handler is passed back and rethrown on the raising thread), except
// where noted. Handlers are assigned once, before Start(). On the window
// thread itself a handler runs at once; an exception that escapes a handler
// of a received line ends that line's handling and goes to the hand-over's
// OnHandlerError.
//
// Nothing here deadlocks: destroying the object, or waiting for its end with
// WaitFor, releases every raising thread that waits for the window thread.
#pragma once

#include "IRCModel.h"
#include "IdIRC.h"
#include "ServerListUnit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class THandoverClient;

enum class TIRCThreadState : uint8_t {
    Connecting = 0,
    Connected = 1,
    Registered = 2,
    Disconnecting = 3,
    Disconnected = 4,
};

// Request types.
enum TIRCActionType : uint8_t {
    atNone = 0,
    atConnect = 1,
    atQuit = 2,
    atJoin = 3,
    atPart = 4,
    atPrivateMessage = 5,
    atNotice = 6,
    atMode = 7,
    atKick = 8,
    atTopic = 9,
    atRaw = 10,
    atNickname = 11,
    atBan = 12,
    atKickBan = 13,
    atCTCPQuery = 14,
    atCTCPReply = 15,
    atInvite = 16,
    atList = 17,
    atAway = 18,
    atUserhost = 19,
    atWho = 20,
    atWhois = 21,
    atWhowas = 22,
    atLookup = 23,
};

// One queued request.
struct TIRCAction {
    bool Urgent = false;
    uint8_t ActionType = 0;
    QByteArray Host{};
    int Port = -1;
    QByteArray Channel{};
    QByteArray Target{};
    QByteArray Modes{};
    QByteArray Text{};
};

// The error that ends a connection (fatal error of the thread).
class EIRCThreadError : public std::runtime_error {
public:
    explicit EIRCThreadError(const QString &message);
};

// The interpreter of typed slash commands: the request one line makes, or
// false when the line makes none (empty line, a command that needs words it
// was not given, a command of the window alone such as "help" or "ignore").
// A command word it does not know goes to the server as the line stands,
// without its slash.
bool ParseCommandLine(const QByteArray &line, TIRCAction &action);

// Seconds since 1970-01-01 00:00 of the local clock, without time-zone
// conversion (CTCP PING, channel times).
qint64 LocalUnixTime();

// Milliseconds of a clock that never goes back (pacing, time-outs, limits).
qint64 MonotonicMs();

class TIRCThread {
public:
    TIRCThread();
    ~TIRCThread();
    TIRCThread(const TIRCThread &) = delete;
    TIRCThread &operator=(const TIRCThread &) = delete;

    // ---- fields set by the window layer before Start()
    QByteArray Username;
    QByteArray RealName;
    TIRCServer Server; // the server entry this connection was made for
    // A silent server is sent "PING :" and a token after PingIntervalMs
    // without a received line; the connection ends with "Ping timeout" when
    // nothing arrives within PingTimeoutMs after that.
    std::atomic<int> PingIntervalMs{90000};
    std::atomic<int> PingTimeoutMs{90000};
    // A request taken less than PacingMs after the previous one first waits
    // PacingMs (unless it is urgent).
    std::atomic<int> PacingMs{1000};
    // After a quit the thread waits this long for the server to close.
    static constexpr int QuitWaitMs = 2000;

    std::unique_ptr<TIdIRC> Engine;

    // ---- life
    void Start();      // starts the connection thread (once)
    void Terminate();  // asks the loop to end once Requests is empty
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits at most ms for the loop to end; on the window thread the
    // connection's events are served meanwhile. True when it has ended.
    bool WaitFor(int ms);
    // Waits for several connections together (shutdown).
    static bool WaitForThreads(const QList<TIRCThread *> &threads, int ms);
    // The error that ended the loop; empty when it ended normally.
    QString FatalError() const;
    // When the loop ended because the server's TLS certificate could not be
    // verified: the reason in words and the certificate's SHA-256 fingerprint
    // (as EIdTlsVerifyError gives them); both empty otherwise.
    QString TlsVerifyReason() const;
    QString TlsVerifyFingerprint() const;

    // ---- state
    TIRCThreadState State() const { return FState.load(std::memory_order_acquire); }
    bool QuitRequested() const { return FQuitRequested.load(std::memory_order_acquire); }

    // ---- request operations (window thread; they only enqueue)
    void Connect(const QByteArray &host, int port);
    void Join(const QByteArray &channel, const QByteArray &key = {});
    void Part(const QByteArray &channel, const QByteArray &reason = {});
    void Say(const QByteArray &target, const QByteArray &text);
    void SetMode(const QByteArray &target, const QByteArray &modes, const QByteArray &parameters = {});
    void OpUser(const QByteArray &channel, const QByteArray &nickname);
    void DeopUser(const QByteArray &channel, const QByteArray &nickname);
    void VoiceUser(const QByteArray &channel, const QByteArray &nickname);
    void DevoiceUser(const QByteArray &channel, const QByteArray &nickname);
    void BanMask(const QByteArray &channel, const QByteArray &mask);
    void UnbanMask(const QByteArray &channel, const QByteArray &mask);
    void Kick(const QByteArray &channel, const QByteArray &nickname, const QByteArray &reason);
    void SetTopic(const QByteArray &channel, const QByteArray &topic);
    void SendRaw(const QByteArray &line);
    void CTCPQuery(const QByteArray &target, const QByteArray &text);
    void CTCPReply(const QByteArray &target, const QByteArray &text);
    void Invite(const QByteArray &nickname, const QByteArray &channel);
    void ListChannels(const QByteArray &mask, const QByteArray &filter = {});
    void Userhost(const QByteArray &nickname);
    void Whois(const QByteArray &nickname);
    void ChangeNickname(const QByteArray &nickname);
    void Quit(const QByteArray &reason);
    void ExecuteCommand(const QByteArray &line);

    // ---- queries (any thread)
    bool IsConnected() const;
    QByteArray GetNickname() const;
    bool IsKnownNickname(const QByteArray &nickname) const;
    TIRCChannelPtr FindChannel(const QByteArray &name) const;
    TIRCUserPtr FindUser(const QByteArray &nickname) const;
    void GetChannelsOfUser(const QByteArray &nickname, QList<QByteArray> *list) const;
    QList<TIRCChannelPtr> Channels() const;
    // Model operations (used by the engine's handlers; public for tools and tests).
    int AddUser(const QByteArray &channel, const QByteArray &nickname, bool force, const QByteArray &host);
    void RemoveUser(const QByteArray &channel, const QByteArray &nickname, bool allChannels);
    void SortUsers(const QByteArray &channel);
    TIRCModel &Model() { return FModel; }
    // Received lines the window thread has not handled yet (window thread;
    // tests and benchmarks).
    int UnhandledLines();
    // Requests waiting in each queue (tests).
    int PendingRequests() const;
    int PendingCommandRequests() const;

    // ---- events (first argument: the connection that raises them)
    using TNotifyEvent = std::function<void(TIRCThread *)>;
    using TLinesEvent = std::function<void(TIRCThread *, const QList<QByteArray> &Lines)>;
    using TTextEvent = std::function<void(TIRCThread *, const QByteArray &Message)>;
    using TMessageEvent = std::function<void(TIRCThread *, const QByteArray &NicknameFrom, const QByteArray &Host,
                                             const QByteArray &NicknameTo, const QByteArray &Message)>;
    using TCTCPEvent = std::function<void(TIRCThread *, const QByteArray &NicknameFrom, const QByteArray &Host,
                                          const QByteArray &NicknameTo, const QByteArray &Channel,
                                          const QByteArray &Command, const QByteArray &Params)>;
    using TChannelEvent = std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host,
                                             const QByteArray &Channel)>;
    using TChannelLinesEvent =
        std::function<void(TIRCThread *, const QByteArray &Channel, const QList<QByteArray> &Lines)>;
    using TErrorCodeEvent = std::function<void(TIRCThread *, int ErrorCode)>;

    TNotifyEvent OnConnected;
    TLinesEvent OnRegistered;
    TTextEvent OnServerInfo;
    TLinesEvent OnMOTD;
    TMessageEvent OnPrivateMessage;
    TMessageEvent OnNotice;
    TCTCPEvent OnCTCPQuery; // errors dropped
    TCTCPEvent OnCTCPReply; // errors dropped
    TChannelEvent OnJoin;   // Channel in lower case
    std::function<void(TIRCThread *, const QByteArray &Channel, const QList<QByteArray> &Names)> OnNamesList;
    TChannelEvent OnPart;
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &Channel,
                       const QByteArray &Target, const QByteArray &Reason)>
        OnKick;
    // Raised while the quitting user is still listed; removed after the handler.
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &Reason)>
        OnQuit;
    std::function<void(TIRCThread *, const QByteArray &OldNickname, const QByteArray &Host,
                       const QByteArray &NewNickname)>
        OnNicknameChange;
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &Channel,
                       const QByteArray &Mode, const QByteArray &ModeParam)>
        OnChannelMode;
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &UserMode)>
        OnUserMode;
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &Channel,
                       const QByteArray &Topic)>
        OnTopic;
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host, const QByteArray &Channel,
                       uint32_t TimeStamp)>
        OnTopicWhoTime;
    std::function<void(TIRCThread *, const QByteArray &Channel, uint32_t TimeStamp)> OnCreationTime;
    std::function<void(TIRCThread *, const QByteArray &NicknameFrom, const QByteArray &Host,
                       const QByteArray &NicknameTo, const QByteArray &Channel)>
        OnInvite; // Channel in lower case
    std::function<void(TIRCThread *, const QByteArray &Nickname, const QByteArray &Host,
                       const QByteArray &AwayMessage, bool UserAway)>
        OnAway;
    TLinesEvent OnWho;
    TLinesEvent OnWhoIs;
    TLinesEvent OnWhoWas;
    TLinesEvent OnUserInfo;
    TChannelLinesEvent OnBanList;
    TChannelLinesEvent OnExceptionList;
    TChannelLinesEvent OnInviteList;
    // Runs where the line is handled, not handed over (the window thread, or
    // a thread that feeds the engine's dispatch itself): guard what it
    // shares, and never wait for the window thread in it.
    std::function<void(TIRCThread *, const QByteArray &Channel, const QByteArray &Topic, int Count)>
        OnChannelListItem;
    TLinesEvent OnChannelListEnd;
    std::function<void(TIRCThread *, int ErrorCode, const QByteArray &ErrorMessage)> OnServerError;
    TErrorCodeEvent OnNicknameError;
    TErrorCodeEvent OnJoinError;
    TTextEvent OnTryAgain;
    TTextEvent OnError; // errors dropped
    // The SASL login of the server entry: logged in with the account, or the
    // reply that is no success (see TIdIRC::OnLoginFailed).
    TTextEvent OnLoggedIn;
    std::function<void(TIRCThread *, int Code, const QByteArray &Message)> OnLoginFailed;
    // Every received line (Incoming true) and every sent line; User is the
    // listed user that sent the last received line, or null.
    std::function<void(TIRCThread *, bool Incoming, TIRCUser *User, const QByteArray &Line)> OnRaw;
    std::function<void(TIRCThread *, const QByteArray &Name, const QByteArray &Result)> OnLookupDone;
    std::function<void(TIRCThread *, const QByteArray &Name, const QByteArray &ErrorMessage)> OnLookupFailed;
    std::function<void(TIRCThread *, TIRCThreadState State)> OnStateChange;
    TNotifyEvent OnDisconnected;
    // The termination notification: queued to the window thread after the
    // loop has ended, with the fatal error (empty when none). The handler may
    // destroy the thread object.
    std::function<void(TIRCThread *, const QString &FatalError)> OnTerminate;

private:
    struct TLookup;

    void Execute();
    void AttachEngine();
    void SetState(TIRCThreadState state);
    void Enqueue(TIRCAction action);
    void EnqueueCommand(TIRCAction action);
    // Adds a request to one of the two queues and wakes the loop.
    void Append(std::mutex &lock, std::deque<TIRCAction> &queue, TIRCAction action);
    bool TakeRequest(TIRCAction &action, quint64 &generation);
    void PerformRequest(const TIRCAction &action);
    void PerformConnect(const TIRCAction &action);
    void PerformQuit(const TIRCAction &action);
    void PerformCTCPQuery(const TIRCAction &action);
    void PerformLookup(const TIRCAction &action);
    // Sleeps up to ms; false when the wait was cut short because the loop
    // must end (destruction, connection lost, a stop).
    bool SleepInterruptible(int ms, quint64 generation = 0);
    bool MustStop() const;
    void CheckPing();
    void PostTermination();

    // Hands a call to the window thread and waits (see the top of this file).
    template <typename Handler, typename... Args>
    void Raise(bool dropErrors, const Handler &handler, const Args &...args);
    // The hand-over itself. On the reading thread a received line's raw event
    // travels with the next event of the same line, in one hand-over.
    void HandOver(std::function<void()> call, bool dropErrors);
    // Reading thread: hands over a raw event still held back, on its own.
    void FlushHeldRaw();

    // Received lines on their way to the window thread, which handles them
    // (model changes and events of each line together) in slices; see
    // IRCThreadInbox.cpp.
    void LineReceived(QByteArray &&line, bool ping);
    void AppendToInbox(QByteArray &&line, bool outgoing, bool wait);
    void DrainInbox();
    void RaiseRaw(bool incoming, const QByteArray &line);

    TIRCModel FModel;
    std::atomic<TIRCThreadState> FState{TIRCThreadState::Connecting};
    std::atomic<bool> FQuitRequested{false};

    mutable std::mutex FRequestsLock;
    std::deque<TIRCAction> FRequests;
    mutable std::mutex FCommandRequestsLock;
    std::deque<TIRCAction> FCommandRequests;
    // Bumped whenever Quit empties the queues; a request taken before that is
    // dropped when it is still waiting for its pacing turn.
    std::atomic<quint64> FQueueGeneration{1};

    // Wakes the loop: new request, termination, lost connection, destruction.
    std::mutex FWakeLock;
    std::condition_variable FWake;

    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDestroying{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FLoopEnded{false};
    std::atomic<bool> FInConnect{false};
    mutable std::mutex FErrorLock;
    QString FFatalError;
    QString FTlsVerifyReason, FTlsVerifyFingerprint;
    QString FLostReason; // set by the reading thread when the connection is lost
    std::atomic<bool> FLost{false};

    // Ping of a silent server.
    qint64 FPingSentAt = -1;
    quint64 FPingCounter = 0;

    // The lines' bytes are copied into one buffer on their way in and out
    // again on the window thread: neither thread frees what the other
    // allocated, line by line (a free into another thread's heap takes that
    // heap's lock).
    struct TInboxEntry {
        qsizetype Offset; // in the text buffer
        qsizetype Length;
        bool Outgoing;    // a sent line's raw event
    };
    std::mutex FInboxLock;
    std::condition_variable FInboxRoom; // the reading thread waits for room
    std::vector<TInboxEntry> FInbox;
    QByteArray FInboxText;
    qsizetype FInboxBytes = 0;       // appended and not yet handled
    bool FInboxScheduled = false;    // a drain is queued or running
    bool FInboxWaiting = false;      // the reading thread waits for room
    qint64 FInboxProgressMs = 0;     // the window thread last handled lines, or the inbox filled up
    // Window thread only.
    std::vector<TInboxEntry> FWorking;
    QByteArray FWorkingText;
    size_t FWorkingAt = 0;
    bool FInDrain = false;

    std::shared_ptr<THandoverClient> FClient;
    struct TLifeToken {
        std::atomic<TIRCThread *> Owner;
    };
    std::shared_ptr<TLifeToken> FToken;
};

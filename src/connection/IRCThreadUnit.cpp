// TIRCThread: life, request operations, queries and the request loop.
#include "IRCThreadUnit.h"

#include "IRCThreadRaise.h"

#include <QDateTime>

#include <chrono>
#include <utility>

using TClock = std::chrono::steady_clock;

namespace {
// The raw event of the line the reading thread is handling, held back to go
// over with that line's next event (reading threads only).
struct THeldRaw {
    // Owner tells which connection the held call belongs to.
    TIRCThread *Owner = nullptr;
    std::function<void()> Call;
};
// thread_local: each reading thread holds at most one raw event, its own.
thread_local THeldRaw tHeldRaw;

// The raw event this thread holds for owner, taken out (empty when none).
std::function<void()> TakeHeldRaw(const TIRCThread *owner)
{
    // A call held for another connection stays where it is.
    if (tHeldRaw.Owner != owner)
        return {};
    tHeldRaw.Owner = nullptr;
    return std::exchange(tHeldRaw.Call, nullptr);
}
} // namespace

// Steady clock time, which is unaffected by changes of the wall clock; pacing, the ping clock and
// the inbox stall clock all use it.
qint64 MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

static qint64 NowMs()
{
    return MonotonicMs();
}

EIRCThreadError::EIRCThreadError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// Seconds since the epoch shifted by the local offset: at UTC+2 the value is 7200 more than the
// UTC count.
qint64 LocalUnixTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

// ---------------------------------------------------------------- life

TIRCThread::TIRCThread()
    : Engine(std::make_unique<TIdIRC>()),
      FClient(std::make_shared<THandoverClient>()),
      FToken(std::make_shared<TLifeToken>())
{
    // The token outlives the object; the destructor clears Owner so posted termination calls and
    // inbox drains find no owner.
    FToken->Owner = this;
    AttachEngine();
}

TIRCThread::~TIRCThread()
{
    // No termination notification for an object that is gone.
    FToken->Owner = nullptr;
    // FDestroying makes Append, MustStop and the inbox refuse further work before the loop is
    // woken.
    FDestroying = true;
    FTerminated = true;
    {
        // Taking and releasing the lock before notifying means a loop that has just checked its
        // condition is already waiting, so the notification is not lost.
        std::lock_guard<std::mutex> lock(FWakeLock);
    }
    FWake.notify_all();
    // Every raising thread that waits for the window thread comes back now,
    // and no new call of this connection waits any more.
    TEventHandover::Instance().CloseClient(*FClient);
    {
        std::lock_guard<std::mutex> lock(FInboxLock);
    }
    FInboxRoom.notify_all();
    if (FThread.joinable()) {
        // A connect in progress is cut short; the loop notices the rest at once.
        while (!FFinished.load(std::memory_order_acquire)) {
            // The socket is closed again on every 5 ms round, since a connect may start after an
            // earlier close.
            if (FInConnect)
                Engine->CloseSocket();
            std::unique_lock<std::mutex> lock(FWakeLock);
            FWake.wait_for(lock, std::chrono::milliseconds(5));
        }
        FThread.join();
    }
    try {
        if (Engine->Connected())
            Engine->Disconnect();
    } catch (...) {
    }
    // The engine goes only after the loop thread is joined, because that thread uses Engine until
    // it ends.
    Engine.reset(); // stops the reading thread; its events are refused meanwhile
    FModel.Clear();
}

void TIRCThread::Start()
{
    // A second Start is ignored; the thread is created at most once.
    if (FStarted)
        return;
    FStarted = true;
    FThread = std::thread([this] { Execute(); });
}

void TIRCThread::Terminate()
{
    // The loop ends once Requests is empty; requests still waiting in CommandRequests are not
    // performed.
    FTerminated = true;
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
    }
    FWake.notify_all();
}

bool TIRCThread::WaitFor(int ms)
{
    // An object that was never started counts as finished at once.
    if (!FStarted)
        return true;
    // The window thread serves this connection's handed-over calls while it waits, so a loop that
    // is waiting for the window thread can still reach its end.
    return TEventHandover::Instance().ServeUntil([this] { return Finished(); }, {FClient.get()}, ms);
}

bool TIRCThread::WaitForThreads(const QList<TIRCThread *> &threads, int ms)
{
    std::vector<THandoverClient *> clients;
    // Null entries are skipped, and threads that were never started count as finished.
    for (TIRCThread *t : threads)
        if (t)
            clients.push_back(t->FClient.get());
    return TEventHandover::Instance().ServeUntil(
        [&] {
            for (TIRCThread *t : threads)
                if (t && t->FStarted && !t->Finished())
                    return false;
            return true;
        },
        clients, ms);
}

QString TIRCThread::FatalError() const
{
    std::lock_guard<std::mutex> lock(FErrorLock);
    return FFatalError;
}

QString TIRCThread::TlsVerifyReason() const
{
    std::lock_guard<std::mutex> lock(FErrorLock);
    return FTlsVerifyReason;
}

QString TIRCThread::TlsVerifyFingerprint() const
{
    std::lock_guard<std::mutex> lock(FErrorLock);
    return FTlsVerifyFingerprint;
}

void TIRCThread::SetState(TIRCThreadState state)
{
    // Flushing first keeps a held raw event ahead of the state event; the state is stored before
    // raising so the handler reads the new State().
    FlushHeldRaw();
    FState.store(state, std::memory_order_release);
    Raise(false, OnStateChange, state);
}

void TIRCThread::HandOver(std::function<void()> call, bool dropErrors)
{
    TEventHandover &handover = TEventHandover::Instance();
    // A held raw event goes in the same handover call as this event, so the two arrive together
    // and in order.
    std::function<void()> raw = TakeHeldRaw(this);
    if (!raw) {
        handover.Call(*FClient, std::move(call), dropErrors);
        return;
    }
    // The raw event first; its error is passed back whatever the event's
    // errors are, and the event then does not run, as if each had gone alone.
    handover.Call(*FClient, [raw = std::move(raw), call = std::move(call), dropErrors] {
        // The raw event's error propagates regardless of dropErrors, and then the event does not
        // run.
        raw();
        if (!dropErrors) {
            call();
            return;
        }
        try {
            call();
        } catch (...) {
        }
    });
}

void TIRCThread::FlushHeldRaw()
{
    // Sends a held raw event alone; nothing happens when this thread holds none for this
    // connection.
    if (std::function<void()> raw = TakeHeldRaw(this))
        TEventHandover::Instance().Call(*FClient, std::move(raw));
}

// ---------------------------------------------------------------- request operations

void TIRCThread::Enqueue(TIRCAction action)
{
    Append(FRequestsLock, FRequests, std::move(action));
}

void TIRCThread::EnqueueCommand(TIRCAction action)
{
    Append(FCommandRequestsLock, FCommandRequests, std::move(action));
}

void TIRCThread::Append(std::mutex &lock, std::deque<TIRCAction> &queue, TIRCAction action)
{
    // Requests are refused once destruction has begun.
    if (FDestroying)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(action));
    }
    {
        std::lock_guard<std::mutex> guard(FWakeLock);
    }
    FWake.notify_all();
}

void TIRCThread::Connect(const QByteArray &host, int port)
{
    // The state changes on the caller's thread before the request is taken, so a Quit right after
    // this sees Connecting.
    SetState(TIRCThreadState::Connecting);
    Enqueue({.ActionType = atConnect, .Host = host, .Port = port});
}

void TIRCThread::Join(const QByteArray &channel, const QByteArray &key)
{
    Enqueue({.ActionType = atJoin, .Channel = channel, .Text = key});
}

void TIRCThread::Part(const QByteArray &channel, const QByteArray &reason)
{
    // Urgent: a part skips the pacing wait in Execute.
    Enqueue({.Urgent = true, .ActionType = atPart, .Channel = channel, .Text = reason});
}

void TIRCThread::Say(const QByteArray &target, const QByteArray &text)
{
    Enqueue({.ActionType = atPrivateMessage, .Target = target, .Text = text});
}

void TIRCThread::SetMode(const QByteArray &target, const QByteArray &modes, const QByteArray &parameters)
{
    // The target goes into Channel and the parameters into Target, the fields PerformRequest
    // passes to SetChannelMode.
    Enqueue({.ActionType = atMode, .Channel = target, .Target = parameters, .Modes = modes});
}

void TIRCThread::OpUser(const QByteArray &channel, const QByteArray &nickname)
{
    SetMode(channel, "+o", nickname);
}

void TIRCThread::DeopUser(const QByteArray &channel, const QByteArray &nickname)
{
    SetMode(channel, "-o", nickname);
}

void TIRCThread::VoiceUser(const QByteArray &channel, const QByteArray &nickname)
{
    SetMode(channel, "+v", nickname);
}

void TIRCThread::DevoiceUser(const QByteArray &channel, const QByteArray &nickname)
{
    SetMode(channel, "-v", nickname);
}

void TIRCThread::BanMask(const QByteArray &channel, const QByteArray &mask)
{
    SetMode(channel, "+b", mask);
}

void TIRCThread::UnbanMask(const QByteArray &channel, const QByteArray &mask)
{
    SetMode(channel, "-b", mask);
}

void TIRCThread::Kick(const QByteArray &channel, const QByteArray &nickname, const QByteArray &reason)
{
    Enqueue({.ActionType = atKick, .Channel = channel, .Target = nickname, .Text = reason});
}

void TIRCThread::SetTopic(const QByteArray &channel, const QByteArray &topic)
{
    Enqueue({.ActionType = atTopic, .Channel = channel, .Text = topic});
}

void TIRCThread::SendRaw(const QByteArray &line)
{
    Enqueue({.ActionType = atRaw, .Text = line});
}

void TIRCThread::CTCPQuery(const QByteArray &target, const QByteArray &text)
{
    Enqueue({.ActionType = atCTCPQuery, .Target = target, .Text = text});
}

void TIRCThread::CTCPReply(const QByteArray &target, const QByteArray &text)
{
    Enqueue({.ActionType = atCTCPReply, .Target = target, .Text = text});
}

void TIRCThread::Invite(const QByteArray &nickname, const QByteArray &channel)
{
    Enqueue({.ActionType = atInvite, .Channel = channel, .Target = nickname});
}

void TIRCThread::ListChannels(const QByteArray &mask, const QByteArray &filter)
{
    Enqueue({.ActionType = atList, .Channel = mask, .Text = filter});
}

void TIRCThread::Userhost(const QByteArray &nickname)
{
    Enqueue({.ActionType = atUserhost, .Target = nickname});
}

void TIRCThread::Whois(const QByteArray &nickname)
{
    Enqueue({.ActionType = atWhois, .Target = nickname});
}

void TIRCThread::ChangeNickname(const QByteArray &nickname)
{
    // While disconnected only the model changes; Execute and PerformConnect register with that
    // nickname.
    if (!IsConnected()) {
        FModel.SetOwnNickname(nickname);
        return;
    }
    // Asking for the current nickname sends nothing.
    if (nickname == FModel.OwnNickname())
        return;
    Enqueue({.ActionType = atNickname, .Target = nickname});
}

void TIRCThread::Quit(const QByteArray &reason)
{
    if (FDestroying)
        return;
    // Bumping the generation under FRequestsLock drops any request sleeping in the pacing wait,
    // and TakeRequest reads it consistently.
    auto emptyQueues = [this] {
        {
            std::lock_guard<std::mutex> lock(FRequestsLock);
            FRequests.clear();
            FQueueGeneration.fetch_add(1);
        }
        std::lock_guard<std::mutex> lock(FCommandRequestsLock);
        FCommandRequests.clear();
    };
    // Once connected a QUIT is queued behind the emptied queues; Quit passes generation 0 to the
    // pacing sleep, so its own bump does not drop it.
    if (State() != TIRCThreadState::Connecting) {
        emptyQueues();
        FQuitRequested = true;
        SetState(TIRCThreadState::Disconnecting);
        Enqueue({.ActionType = atQuit, .Text = reason});
        return;
    }
    SetState(TIRCThreadState::Disconnecting);
    emptyQueues();
    FQuitRequested = true;
    // While connecting no QUIT can be sent: the loop is told to end and the socket is closed,
    // which makes the running Connect fail.
    Terminate();
    try {
        Engine->CloseSocket(); // a connect in progress fails and the loop ends
    } catch (...) {
    }
}

void TIRCThread::ExecuteCommand(const QByteArray &line)
{
    TIRCAction a;
    // Lines that do not parse are dropped; parsed ones wait until Requests is empty.
    if (ParseCommandLine(line, a))
        EnqueueCommand(std::move(a));
}

// ---------------------------------------------------------------- queries

bool TIRCThread::IsConnected() const
{
    try {
        // False when the engine is gone or when Connected throws.
        return Engine && Engine->Connected();
    } catch (...) {
        return false;
    }
}

QByteArray TIRCThread::GetNickname() const
{
    return FModel.OwnNickname();
}

bool TIRCThread::IsKnownNickname(const QByteArray &nickname) const
{
    return FModel.IsKnownNickname(nickname);
}

TIRCChannelPtr TIRCThread::FindChannel(const QByteArray &name) const
{
    return FModel.FindChannel(name);
}

TIRCUserPtr TIRCThread::FindUser(const QByteArray &nickname) const
{
    return FModel.FindUser(nickname);
}

void TIRCThread::GetChannelsOfUser(const QByteArray &nickname, QList<QByteArray> *list) const
{
    FModel.GetChannelsOfUser(nickname, list);
}

QList<TIRCChannelPtr> TIRCThread::Channels() const
{
    return FModel.Channels();
}

int TIRCThread::AddUser(const QByteArray &channel, const QByteArray &nickname, bool force, const QByteArray &host)
{
    return FModel.AddUser(channel, nickname, force, host);
}

void TIRCThread::RemoveUser(const QByteArray &channel, const QByteArray &nickname, bool allChannels)
{
    FModel.RemoveUser(channel, nickname, allChannels);
}

void TIRCThread::SortUsers(const QByteArray &channel)
{
    FModel.SortUsers(channel);
}

int TIRCThread::PendingRequests() const
{
    std::lock_guard<std::mutex> lock(FRequestsLock);
    return int(FRequests.size());
}

int TIRCThread::PendingCommandRequests() const
{
    std::lock_guard<std::mutex> lock(FCommandRequestsLock);
    return int(FCommandRequests.size());
}

// ---------------------------------------------------------------- the request loop

bool TIRCThread::MustStop() const
{
    // A lost connection stops the loop only without a quit; after a quit the loop goes on to its
    // end.
    return FDestroying || (FLost && !FQuitRequested);
}

// Takes the next request: Requests first, CommandRequests only when Requests
// is empty. False when there is none.
bool TIRCThread::TakeRequest(TIRCAction &action, quint64 &generation)
{
    {
        std::lock_guard<std::mutex> lock(FRequestsLock);
        if (!FRequests.empty()) {
            action = std::move(FRequests.front());
            FRequests.pop_front();
            generation = FQueueGeneration.load();
            return true;
        }
        // The generation is read even when Requests is empty, so a command request taken now is
        // dropped by a Quit that arrives during its pacing sleep.
        generation = FQueueGeneration.load();
    }
    std::lock_guard<std::mutex> lock(FCommandRequestsLock);
    if (FCommandRequests.empty())
        return false;
    action = std::move(FCommandRequests.front());
    FCommandRequests.pop_front();
    return true;
}

bool TIRCThread::SleepInterruptible(int ms, quint64 generation)
{
    // True only when the whole time has passed; false on a stop or when the queues were emptied. A
    // generation of 0 skips that check.
    const auto until = TClock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(FWakeLock);
    for (;;) {
        if (MustStop())
            return false;
        if (generation && FQueueGeneration.load() != generation)
            return false;
        if (TClock::now() >= until)
            return true;
        FWake.wait_until(lock, until);
    }
}

void TIRCThread::CheckPing()
{
    if (!IsConnected()) {
        FPingSentAt = -1;
        return;
    }
    const qint64 now = NowMs();
    const qint64 silent = Engine->MsSinceLastReceive();
    if (FPingSentAt >= 0) {
        // Example: a ping sent 3000 ms ago with 1000 ms of silence means a line arrived since, so
        // the ping is settled; with 5000 ms of silence the wait goes on.
        if (silent <= now - FPingSentAt) {
            FPingSentAt = -1; // something arrived after the ping (or in its millisecond)
        } else {
            // The timeout is measured from the ping, not from the last received line.
            if (now - FPingSentAt >= PingTimeoutMs.load())
                throw EIRCThreadError(QStringLiteral("Ping timeout"));
            return;
        }
    }
    if (silent >= PingIntervalMs.load()) {
        FPingSentAt = now;
        // The payload is the local time and a running counter, so successive pings differ even
        // within one second.
        Engine->SendLine("PING :" + QByteArray::number(LocalUnixTime()) + '.' + QByteArray::number(++FPingCounter));
    }
}

void TIRCThread::Execute()
{
    // The identity is set before the first request, so the first connect registers with it.
    Engine->SetUsername(Username);
    Engine->SetNickname(FModel.OwnNickname());
    Engine->SetRealName(RealName);

    bool havePrevious = false;
    qint64 previousMs = 0;
    QString fatal;
    try {
        for (;;) {
            if (MustStop())
                break;
            // A terminate still lets queued Requests run first.
            if (FTerminated && PendingRequests() == 0)
                break;
            CheckPing();
            TIRCAction action;
            quint64 generation = 0;
            if (!TakeRequest(action, generation)) {
                // Idle until a request, a stop, or the next look at the ping.
                int waitMs = 1000;
                if (IsConnected()) {
                    // The wait ends at the next ping decision: an interval of 60000 ms with 59500
                    // ms of silence waits 500 ms; the result is clamped to 1–1000 ms.
                    const qint64 left = FPingSentAt >= 0
                                            ? PingTimeoutMs.load() - (NowMs() - FPingSentAt)
                                            : PingIntervalMs.load() - Engine->MsSinceLastReceive();
                    waitMs = int(std::clamp<qint64>(left, 1, 1000));
                }
                std::unique_lock<std::mutex> lock(FWakeLock);
                // Locks are taken in the order FWakeLock, FRequestsLock, FCommandRequestsLock.
                FWake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
                    if (MustStop() || FTerminated)
                        return true;
                    std::lock_guard<std::mutex> r(FRequestsLock);
                    if (!FRequests.empty())
                        return true;
                    std::lock_guard<std::mutex> c(FCommandRequestsLock);
                    return !FCommandRequests.empty();
                });
                continue;
            }
            // Pacing: a request within a second of the previous one waits a second.
            const int pacing = PacingMs.load();
            // A request 400 ms after the previous one with a pacing of 1000 ms sleeps the whole
            // 1000 ms, not the 600 ms left.
            if (!action.Urgent && havePrevious && NowMs() - previousMs <= pacing - 1) {
                if (!SleepInterruptible(pacing, action.ActionType == atQuit ? 0 : generation))
                    continue; // stopped, or dropped by a Quit meanwhile
            }
            havePrevious = true;
            // The time is taken before performing, so a slow request does not lengthen the next
            // one's wait.
            previousMs = NowMs();
            PerformRequest(action);
            if (action.ActionType == atQuit)
                break;
        }
    } catch (const EIdTlsVerifyError &e) {
        // A TLS verification failure also keeps its reason and fingerprint for TlsVerifyReason and
        // TlsVerifyFingerprint.
        fatal = QString::fromUtf8(e.what());
        std::lock_guard<std::mutex> lock(FErrorLock);
        FTlsVerifyReason = e.Reason();
        FTlsVerifyFingerprint = e.Fingerprint();
    } catch (const std::exception &e) {
        fatal = QString::fromUtf8(e.what());
    } catch (...) {
        fatal = QStringLiteral("Unknown error");
    }
    // From now on OnConnectionLost is ignored, so a close at the end is not reported as a loss.
    FLoopEnded = true;
    if (fatal.isEmpty() && FLost && !FQuitRequested) {
        std::lock_guard<std::mutex> lock(FErrorLock);
        // A loss without a quit is fatal, with the engine's reason or a default text.
        fatal = FLostReason.isEmpty() ? QStringLiteral("Connection closed by the server") : FLostReason;
    }

    if (FQuitRequested) {
        // Give the server the chance to close the connection after the QUIT.
        const qint64 until = NowMs() + QuitWaitMs;
        // Polls every 1 ms for up to QuitWaitMs; a destructor cuts the wait short.
        while (IsConnected() && NowMs() < until && !FDestroying)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    try {
        Engine->CloseSocket();
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> lock(FErrorLock);
        // Written before FFinished is released, so a thread that sees the loop finished also finds
        // the error.
        FFatalError = fatal;
    }
    FFinished.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(FWakeLock);
    }
    FWake.notify_all();
    // Wakes a window thread in ServeUntil so that WaitFor and WaitForThreads check their
    // conditions again.
    TEventHandover::Instance().Wake();
    PostTermination();
}

void TIRCThread::PostTermination()
{
    // The call holds the token, not the object: once the destructor clears Owner, nothing runs.
    std::shared_ptr<TLifeToken> token = FToken;
    const QString error = FatalError();
    TEventHandover::Instance().Post([token, error] {
        TIRCThread *thread = token->Owner.load();
        if (!thread)
            return;
        // A copy: the handler may destroy the thread object.
        auto handler = thread->OnTerminate;
        if (handler)
            handler(thread, error);
    });
}

// ---------------------------------------------------------------- engine events

void TIRCThread::AttachEngine()
{
    // Each handler runs on the thread that calls the engine; Raise passes events from other
    // threads to the window thread.
    TIdIRC &e = *Engine;
    e.OnConnected = [this](TIdIRC *) {
        SetState(TIRCThreadState::Connected);
        Raise(false, OnConnected);
    };
    e.OnDisconnected = [this](TIdIRC *) {
        SetState(TIRCThreadState::Disconnected);
        Raise(false, OnDisconnected);
    };
    e.OnConnectionLost = [this](TIdIRC *, const QString &reason) {
        // After a quit, or once the loop has ended, a loss is expected and ignored.
        if (FQuitRequested || FLoopEnded)
            return;
        {
            std::lock_guard<std::mutex> lock(FErrorLock);
            FLostReason = reason;
        }
        // The loop wakes and, through MustStop, ends with the recorded reason.
        FLost = true;
        {
            std::lock_guard<std::mutex> lock(FWakeLock);
        }
        FWake.notify_all();
    };
    e.OnLineReceived = [this](TIdIRC *, QByteArray &&line, bool ping) { LineReceived(std::move(line), ping); };
    e.OnRaw = [this](TIdIRC *engine, bool in, const QByteArray &line) {
        if (!in && !TEventHandover::Instance().IsWindowThread()) {
            // A sent line's raw event takes its place among the received lines.
            AppendToInbox(QByteArray(line), true, false);
            return;
        }
        // The sender is recorded in the model before the event, also when no handler is set.
        TIRCUserPtr user = FModel.SenderSeen(engine->SenderNickname(), engine->SenderHost());
        if (!OnRaw)
            return;
        TEventHandover &handover = TEventHandover::Instance();
        if (handover.IsWindowThread()) {
            OnRaw(this, in, user.get(), line);
            return;
        }
        std::function<void()> call = [this, fn = OnRaw, in, user, line] { fn(this, in, user.get(), line); };
        if (in) {
            // A received line: its raw event waits for the line's first event
            // and goes over with it (or alone once the line is handled). Until
            // then nothing of the model changes, so the handler finds what it
            // would have found at once.
            FlushHeldRaw();
            tHeldRaw.Owner = this;
            tHeldRaw.Call = std::move(call);
            return;
        }
        HandOver(std::move(call), false);
    };
    // A line that raised no event sends its held raw event alone.
    e.OnLineHandled = [this](TIdIRC *) { FlushHeldRaw(); };
    e.OnServerWelcome = [this](TIdIRC *, const TIdStrings &lines) {
        SetState(TIRCThreadState::Registered);
        Raise(false, OnRegistered, lines);
    };
    e.OnServerInfo = [this](TIdIRC *, const QByteArray &message) { Raise(false, OnServerInfo, message); };
    e.OnMOTD = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnMOTD, lines); };
    e.OnPrivateMessage = [this](TIdIRC *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                                const QByteArray &message) { Raise(false, OnPrivateMessage, from, host, to, message); };
    e.OnNotice = [this](TIdIRC *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                        const QByteArray &notice) { Raise(false, OnNotice, from, host, to, notice); };
    e.OnCTCPQuery = [this](TIdIRC *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                           const QByteArray &channel, const QByteArray &command, const QByteArray &params) {
        Raise(true, OnCTCPQuery, from, host, to, channel, command, params);
    };
    e.OnCTCPReply = [this](TIdIRC *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                           const QByteArray &channel, const QByteArray &command, const QByteArray &params) {
        Raise(true, OnCTCPReply, from, host, to, channel, command, params);
    };
    e.OnJoin = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel) {
        FlushHeldRaw();
        // The model changes before the event is raised; only the event gets the lowercased channel
        // name.
        FModel.UserJoined(nickname, host, channel);
        Raise(false, OnJoin, nickname, host, LowerChannelName(channel));
    };
    e.OnNicknamesListReceived = [this](TIdIRC *, const QByteArray &channel, const TIdStrings &names) {
        FlushHeldRaw();
        FModel.NamesList(channel, names);
        Raise(false, OnNamesList, channel, names);
    };
    e.OnPart = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel) {
        FlushHeldRaw();
        FModel.UserParted(nickname, channel);
        Raise(false, OnPart, nickname, host, channel);
    };
    e.OnKick = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel,
                      const QByteArray &target, const QByteArray &reason) {
        FlushHeldRaw();
        FModel.UserKicked(channel, target);
        Raise(false, OnKick, nickname, host, channel, target, reason);
    };
    e.OnQuit = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &reason) {
        // The handler still finds the quitting user; the user goes afterwards,
        // also when the handler fails.
        try {
            Raise(false, OnQuit, nickname, host, reason);
        } catch (...) {
            FModel.UserQuit(nickname);
            throw;
        }
        FModel.UserQuit(nickname);
    };
    e.OnNicknameChange = [this](TIdIRC *, const QByteArray &oldNickname, const QByteArray &host,
                                const QByteArray &newNickname) {
        FlushHeldRaw();
        // When the model rejects the change, no event is raised.
        if (!FModel.NicknameChanged(oldNickname, newNickname))
            return;
        Raise(false, OnNicknameChange, oldNickname, host, newNickname);
    };
    e.OnChannelMode = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel,
                             const QByteArray &mode, const QByteArray &param) {
        FlushHeldRaw();
        FModel.ChannelMode(channel, mode, param);
        Raise(false, OnChannelMode, nickname, host, channel, mode, param);
    };
    e.OnUserMode = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &mode) {
        Raise(false, OnUserMode, nickname, host, mode);
    };
    e.OnTopic = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel,
                       const QByteArray &topic) { Raise(false, OnTopic, nickname, host, channel, topic); };
    e.OnTopicWhoTime = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host,
                              const QByteArray &channel,
                              uint32_t stamp) { Raise(false, OnTopicWhoTime, nickname, host, channel, stamp); };
    e.OnCreationTime = [this](TIdIRC *, const QByteArray &channel, uint32_t stamp) {
        Raise(false, OnCreationTime, channel, stamp);
    };
    e.OnInvite = [this](TIdIRC *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                        const QByteArray &channel) {
        Raise(false, OnInvite, from, host, to, LowerChannelName(channel));
    };
    e.OnAway = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &host, const QByteArray &message,
                      bool away) { Raise(false, OnAway, nickname, host, message, away); };
    e.OnWho = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnWho, lines); };
    e.OnWhoIs = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnWhoIs, lines); };
    e.OnWhoWas = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnWhoWas, lines); };
    e.OnUserInfoReceived = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnUserInfo, lines); };
    e.OnBanListReceived = [this](TIdIRC *, const QByteArray &channel, const TIdStrings &lines) {
        Raise(false, OnBanList, channel, lines);
    };
    e.OnExceptionListReceived = [this](TIdIRC *, const QByteArray &channel, const TIdStrings &lines) {
        Raise(false, OnExceptionList, channel, lines);
    };
    e.OnInvitationListReceived = [this](TIdIRC *, const QByteArray &channel, const TIdStrings &lines) {
        Raise(false, OnInviteList, channel, lines);
    };
    e.OnChannelListItem = [this](TIdIRC *, const QByteArray &channel, const QByteArray &topic, int count) {
        // Runs directly on the calling thread, not handed over; only the held raw event is flushed
        // first.
        if (!OnChannelListItem)
            return;
        // The line's raw event still comes first.
        FlushHeldRaw();
        OnChannelListItem(this, channel, topic, count);
    };
    e.OnServerListReceived = [this](TIdIRC *, const TIdStrings &lines) { Raise(false, OnChannelListEnd, lines); };
    e.OnServerError = [this](TIdIRC *, int code, const QByteArray &message) {
        Raise(false, OnServerError, code, message);
    };
    e.OnNicknameError = [this](TIdIRC *, int code) { Raise(false, OnNicknameError, code); };
    e.OnJoinError = [this](TIdIRC *, int code) { Raise(false, OnJoinError, code); };
    e.OnTryAgain = [this](TIdIRC *, const QByteArray &message) { Raise(false, OnTryAgain, message); };
    e.OnHostChange = [this](TIdIRC *, const QByteArray &nickname, const QByteArray &, const QByteArray &newHost) {
        // Not shown: the user list and query tabs find the new address.
        FlushHeldRaw();
        FModel.SenderSeen(nickname, newHost);
    };
    e.OnLoggedIn = [this](TIdIRC *, const QByteArray &account) { Raise(false, OnLoggedIn, account); };
    e.OnLoginFailed = [this](TIdIRC *, int code, const QByteArray &message) {
        Raise(false, OnLoginFailed, code, message);
    };
    // Errors from an error handler are dropped, like those of the CTCP handlers.
    e.OnError = [this](TIdIRC *, const QByteArray &message) { Raise(true, OnError, message); };
    // Received but not passed on: PING/PONG, KILL, WALLOPS, ISON, INVITING,
    // SUMMON, REHASH, SERVICE, VERSION, TIME, STATS, USERS, LINKS.
}

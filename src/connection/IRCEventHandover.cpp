#include "IRCEventHandover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
static inline void CpuRelax() { _mm_pause(); }
#else
static inline void CpuRelax() { std::this_thread::yield(); }
#endif

namespace {
using TClock = std::chrono::steady_clock;

enum TCallState : int { csQueued = 0, csRunning = 1, csDone = 2, csCancelled = 3 };

const QEvent::Type DrainEventType = QEvent::Type(QEvent::registerEventType());

// Waiting for the other side: pauses first (it usually answers within a few
// microseconds, and each yield is a system call, dear on a virtual machine),
// then yielding, so that on a busy machine the spinning side hands its core to
// the side it waits for. The spin budget bounds both.
constexpr int SpinPauses = 1024;
inline void Backoff(int n)
{
    if (n < SpinPauses)
        CpuRelax();
    else
        std::this_thread::yield();
}
} // namespace

struct TEventHandover::TCall {
    THandoverClient *Client = nullptr;
    std::function<void()> Fn;
    std::exception_ptr Error;
    bool DropErrors = false;
    bool Async = false; // nobody waits: freed once run or dropped
    std::atomic<int> State{csQueued};
    // Guarded by FDoneLock: the raising thread sleeps on Cv.
    bool Sleeping = false;
    std::condition_variable Cv;
};

// One call running on the window thread's stack.
struct TEventHandover::TFrame {
    TCall *Call;
    THandoverClient *Client;
    bool Released;
    TFrame *Outer;
};

class TEventHandover::TReceiver : public QObject {
public:
    explicit TReceiver(TEventHandover *owner) : FOwner(owner) {}
    bool event(QEvent *e) override
    {
        if (e->type() == DrainEventType) {
            FOwner->Drain();
            return true;
        }
        return QObject::event(e);
    }

private:
    TEventHandover *FOwner;
};

TEventHandover::TEventHandover() = default;

// Spinning pays while the other side answers within the spin, and only costs
// (the core, on a busy machine) when it does not: the budget doubles after a
// spin that worked and halves after one that did not, within 2 us and the
// configured maximum.
void TEventHandover::AdaptBudget(std::atomic<int> &budget, int maximum, int used, bool worked)
{
    const int next = worked ? std::min(maximum, used * 2) : std::max(2, used / 2);
    if (next != used)
        budget.store(next, std::memory_order_relaxed);
}

TEventHandover &TEventHandover::Instance()
{
    // Never destroyed: worker threads may still use it while statics go away.
    static TEventHandover *instance = new TEventHandover;
    return *instance;
}

QObject *TEventHandover::Receiver()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    std::lock_guard<std::mutex> lock(FReceiverLock);
    if (!FReceiver || FReceiverThread != app->thread()) {
        // A new application object (tests may make more than one in turn).
        auto *receiver = new TReceiver(this);
        if (receiver->thread() != app->thread())
            receiver->moveToThread(app->thread());
        QObject::connect(app, &QObject::destroyed, receiver, [this, receiver] {
            std::lock_guard<std::mutex> l(FReceiverLock);
            if (FReceiver == receiver)
                FReceiver = nullptr;
        }, Qt::DirectConnection);
        receiver->setParent(nullptr);
        FReceiver = receiver;
        FReceiverThread = app->thread();
    }
    return FReceiver;
}

bool TEventHandover::IsWindowThread() const
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void TEventHandover::PostDrain()
{
    QObject *receiver = Receiver();
    if (!receiver)
        return;
    PostedEvents.fetch_add(1, std::memory_order_relaxed);
    QCoreApplication::postEvent(receiver, new QEvent(DrainEventType));
}

bool TEventHandover::Call(THandoverClient &client, std::function<void()> fn, bool dropErrors)
{
    if (IsWindowThread() || !Receiver()) {
        if (dropErrors) {
            try {
                fn();
            } catch (...) {
            }
        } else {
            fn();
        }
        return true;
    }
    if (client.Closed.load(std::memory_order_acquire))
        return false;

    TCall call;
    call.Client = &client;
    call.Fn = std::move(fn);
    call.DropErrors = dropErrors;
    if (!Enqueue(client, &call, false))
        return false;

    // Spin briefly when so tuned: the window side may take the call within
    // microseconds.
    if (const int maximum = RaiserSpinUs.load(std::memory_order_relaxed); maximum > 0) {
        const int budget = FRaiserBudgetUs.load(std::memory_order_relaxed);
        const auto spinUntil = TClock::now() + std::chrono::microseconds(budget);
        for (int n = 0; call.State.load(std::memory_order_acquire) < csDone; ++n) {
            if (n >= SpinPauses && TClock::now() >= spinUntil)
                break;
            Backoff(n);
        }
        AdaptBudget(FRaiserBudgetUs, maximum, budget, call.State.load(std::memory_order_acquire) >= csDone);
    }
    if (call.State.load(std::memory_order_acquire) < csDone) {
        // Going to sleep: make sure the window thread will look at the queue
        // even when its drain loop is held up inside a handler (a handler that
        // runs a nested event loop must still serve us).
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(FQueueLock);
            if (!FPosted && call.State.load(std::memory_order_relaxed) == csQueued)
                FPosted = post = true;
        }
        if (post)
            PostDrain();
        std::unique_lock<std::mutex> lock(FDoneLock);
        if (call.State.load(std::memory_order_relaxed) < csDone) {
            call.Sleeping = true;
            call.Cv.wait(lock, [&] { return call.State.load(std::memory_order_relaxed) >= csDone; });
        }
    }
    // After the final state was stored the window side no longer touches call.
    if (call.State.load(std::memory_order_acquire) == csCancelled)
        return false;
    if (call.Error && !dropErrors)
        std::rethrow_exception(call.Error);
    return true;
}

void TEventHandover::Complete(TCall *call, int state, std::exception_ptr error)
{
    std::lock_guard<std::mutex> lock(FDoneLock);
    call->Error = std::move(error);
    const bool sleeping = call->Sleeping;
    std::condition_variable *cv = &call->Cv;
    // From this store on the raising thread may return and free call; only a
    // sleeping one is sure to wait for FDoneLock first.
    call->State.store(state, std::memory_order_release);
    if (sleeping)
        cv->notify_one();
}

void TEventHandover::RunCall(TCall *call)
{
    if (call->Async) {
        std::unique_ptr<TCall> owned(call);
        try {
            owned->Fn();
        } catch (...) {
            if (OnHandlerError)
                OnHandlerError(std::current_exception());
        }
        return;
    }
    TFrame frame{call, call->Client, false, FFrames};
    FFrames = &frame;
    call->State.store(csRunning, std::memory_order_relaxed);
    // The function is ours now: when the call is released while it runs, the
    // raising thread's copy of the arguments is gone but this one stays.
    std::function<void()> fn = std::move(call->Fn);
    const bool dropErrors = call->DropErrors;
    std::exception_ptr error;
    try {
        fn();
    } catch (...) {
        error = std::current_exception();
        if (!dropErrors && OnHandlerError && OnHandlerError(error))
            error = nullptr;
    }
    FFrames = frame.Outer;
    if (!frame.Released)
        Complete(call, csDone, std::move(error));
}

void TEventHandover::Drain()
{
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FPosted = false;
        FDraining = true;
    }
    const auto start = TClock::now();
    const auto slice = std::chrono::microseconds(SliceUs.load(std::memory_order_relaxed));
    FSliceEnd = start + slice;
    for (;;) {
        TCall *call = nullptr;
        {
            std::lock_guard<std::mutex> lock(FQueueLock);
            if (!FQueue.empty()) {
                call = FQueue.front();
                FQueue.pop_front();
                FQueued.fetch_sub(1, std::memory_order_relaxed);
                FDraining = true;
            }
        }
        if (call) {
            RunCall(call);
            if (TClock::now() - start >= slice) {
                // Let the event loop breathe; continue in a fresh event.
                bool post = false;
                {
                    std::lock_guard<std::mutex> lock(FQueueLock);
                    FDraining = false;
                    if (!FQueue.empty() && !FPosted)
                        FPosted = post = true;
                }
                if (post)
                    PostDrain();
                return;
            }
            continue;
        }
        // When so tuned, wait a little for the next call before going back to
        // the event loop.
        if (const int maximum = WindowSpinUs.load(std::memory_order_relaxed); maximum > 0) {
            const int budget = FWindowBudgetUs.load(std::memory_order_relaxed);
            const auto spinUntil = TClock::now() + std::chrono::microseconds(budget);
            for (int n = 0; FQueued.load(std::memory_order_acquire) == 0; ++n) {
                if (n >= SpinPauses && TClock::now() >= spinUntil)
                    break;
                Backoff(n);
            }
            const bool came = FQueued.load(std::memory_order_acquire) > 0;
            AdaptBudget(FWindowBudgetUs, maximum, budget, came);
            if (came)
                continue;
        }
        std::lock_guard<std::mutex> lock(FQueueLock);
        if (FQueue.empty()) {
            FDraining = false;
            return;
        }
    }
}

void TEventHandover::CloseClient(THandoverClient &client)
{
    client.Closed.store(true, std::memory_order_release);
    std::vector<TCall *> cancelled;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        for (auto it = FQueue.begin(); it != FQueue.end();) {
            if ((*it)->Client == &client) {
                cancelled.push_back(*it);
                it = FQueue.erase(it);
                FQueued.fetch_sub(1, std::memory_order_relaxed);
            } else {
                ++it;
            }
        }
    }
    for (TCall *call : cancelled) {
        if (call->Async)
            delete call;
        else
            Complete(call, csCancelled, nullptr);
    }
    if (!IsWindowThread())
        return;
    for (TFrame *frame = FFrames; frame; frame = frame->Outer) {
        if (frame->Client == &client && !frame->Released) {
            frame->Released = true;
            Complete(frame->Call, csCancelled, nullptr);
        }
    }
}

bool TEventHandover::ServeUntil(const std::function<bool()> &done, const std::vector<THandoverClient *> &clients,
                                int timeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const bool serve = IsWindowThread();
    for (;;) {
        if (done())
            return true;
        if (TClock::now() >= deadline)
            return done();
        TCall *call = nullptr;
        std::unique_lock<std::mutex> lock(FQueueLock);
        if (serve) {
            for (auto it = FQueue.begin(); it != FQueue.end(); ++it) {
                if (std::find(clients.begin(), clients.end(), (*it)->Client) != clients.end()) {
                    call = *it;
                    FQueue.erase(it);
                    FQueued.fetch_sub(1, std::memory_order_relaxed);
                    break;
                }
            }
        }
        if (call) {
            lock.unlock();
            FSliceEnd = TClock::now() + std::chrono::microseconds(SliceUs.load(std::memory_order_relaxed));
            RunCall(call);
            continue;
        }
        ++FServeWaiters;
        const auto wakeAt = std::min(deadline, TClock::now() + std::chrono::milliseconds(5));
        FServeCv.wait_until(lock, wakeAt);
        --FServeWaiters;
    }
}

void TEventHandover::Wake()
{
    std::lock_guard<std::mutex> lock(FQueueLock);
    if (FServeWaiters)
        FServeCv.notify_all();
}

void TEventHandover::Post(std::function<void()> fn)
{
    QObject *receiver = Receiver();
    if (!receiver) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

bool TEventHandover::Queue(THandoverClient &client, std::function<void()> fn, bool front)
{
    // Without an application object there is no window thread to run it.
    if (!Receiver())
        return false;
    auto *call = new TCall;
    call->Client = &client;
    call->Fn = std::move(fn);
    call->Async = true;
    if (!Enqueue(client, call, front)) {
        delete call;
        return false;
    }
    return true;
}

bool TEventHandover::Enqueue(THandoverClient &client, TCall *call, bool front)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        if (client.Closed.load(std::memory_order_relaxed))
            return false;
        if (front)
            FQueue.push_front(call);
        else
            FQueue.push_back(call);
        FQueued.fetch_add(1, std::memory_order_release);
        if (!FDraining && !FPosted)
            FPosted = post = true;
        if (FServeWaiters)
            FServeCv.notify_all();
    }
    if (post)
        PostDrain();
    return true;
}

bool TEventHandover::SliceOver() const
{
    return TClock::now() >= FSliceEnd;
}

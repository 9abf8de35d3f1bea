// Hands calls from worker threads to the window thread (the thread of the
// QCoreApplication) and blocks the worker until the call has run there.
//
// A worker appends its call to one process-wide queue and posts an event to
// the window thread only when the window side is not already draining the
// queue, so calls that come while it drains cost no event of their own.
// Either side can be tuned to spin briefly before it sleeps (off by default),
// and the window thread returns to its event loop after a bounded slice. Calls
// that nobody waits for (Queue) share the queue and its order.
//
// Nothing here may deadlock: a connection that is being destroyed (or whose
// end the window thread is waiting for) cancels its queued calls and releases
// its running ones, so the raising threads always come back.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

class QThread;

// The identity of one raising party (one connection). Closed refuses new calls.
class THandoverClient {
public:
    std::atomic<bool> Closed{false};
};

class TEventHandover {
public:
    static TEventHandover &Instance();

    // Runs fn on the window thread and waits until it has run. An exception of
    // fn is rethrown here unless dropErrors is set. On the window thread itself
    // (or without an application object) fn runs at once. Returns false when
    // the call was cancelled or refused (fn did not run, or ran without us).
    bool Call(THandoverClient &client, std::function<void()> fn, bool dropErrors = false);

    // Refuses further calls of the client, cancels its queued calls and, on the
    // window thread, releases the raising threads of its calls that are running
    // further up the stack (a handler that runs a nested event loop).
    void CloseClient(THandoverClient &client);

    // Window thread: runs the queued calls of the given clients until done()
    // holds or timeoutMs passed. Returns done(). Off the window thread it only
    // waits. Other clients' calls stay queued in their order.
    bool ServeUntil(const std::function<bool()> &done, const std::vector<THandoverClient *> &clients,
                    int timeoutMs);
    // Wakes ServeUntil (a condition it waits for may have changed).
    void Wake();

    // Queues fn to run on the window thread without waiting (for example a
    // termination notification). Without an application object it runs at once.
    void Post(std::function<void()> fn);

    // Queues fn as a call of the client that nobody waits for: it runs in the
    // queue's order with the client's other calls (first of all when front is
    // set: the rest of a call that gave the event loop its turn). An exception
    // goes to OnHandlerError or is dropped. A closed client's calls are
    // dropped unrun, and so is every call while no application object
    // exists; false when it was refused.
    bool Queue(THandoverClient &client, std::function<void()> fn, bool front = false);

    // Window thread, inside a call: true once the current slice of the drain
    // is used up, so a call that does much work in steps should stop and
    // queue its rest (in front).
    bool SliceOver() const;

    bool IsWindowThread() const;

    // An exception that escapes a handler run by the window thread's drain
    // (and whose errors are not dropped) goes here first, on the window
    // thread. Returning true takes it over: it is then not passed back to the
    // raising thread. Set once at start (the window's exception report).
    std::function<bool(const std::exception_ptr &error)> OnHandlerError;

    // Tuning: how long a raising thread spins before it sleeps, how long the
    // window thread waits for the next call before it returns to its event
    // loop (both off: received lines no longer cross one call each, and with
    // the machine under load spinning showed no gain), and the longest slice
    // it drains without returning there.
    std::atomic<int> RaiserSpinUs{0};
    std::atomic<int> WindowSpinUs{0};
    std::atomic<int> SliceUs{8000};

    // Counters for tests and benchmarks.
    std::atomic<quint64> PostedEvents{0};

private:
    TEventHandover();
    struct TCall;
    struct TFrame;
    class TReceiver;

    QObject *Receiver();
    void PostDrain();
    // Puts a call in the queue (at its front when asked) and has the window
    // thread drain it; false, and nothing queued, when the client has closed.
    bool Enqueue(THandoverClient &client, TCall *call, bool front);
    void Drain();
    void RunCall(TCall *call);
    void Complete(TCall *call, int state, std::exception_ptr error);

    std::mutex FQueueLock;
    std::deque<TCall *> FQueue;
    std::atomic<int> FQueued{0};
    bool FDraining = false;
    bool FPosted = false;
    int FServeWaiters = 0;
    std::condition_variable FServeCv;

    std::mutex FDoneLock;

    // Current spin budgets (microseconds), adapted to how often spinning works.
    std::atomic<int> FRaiserBudgetUs{40};
    std::atomic<int> FWindowBudgetUs{60};
    static void AdaptBudget(std::atomic<int> &budget, int maximum, int used, bool worked);

    // Window thread only: the calls running on its stack, innermost first,
    // and the end of the current slice.
    TFrame *FFrames = nullptr;
    std::chrono::steady_clock::time_point FSliceEnd{};

    std::mutex FReceiverLock;
    QObject *FReceiver = nullptr;
    QThread *FReceiverThread = nullptr;
};

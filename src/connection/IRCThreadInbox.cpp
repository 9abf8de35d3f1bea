// TIRCThread: the way received lines take to the window thread.
//
// The engine's reading thread does not handle lines itself: it answers PING at
// once and appends every line to this connection's inbox. The window thread
// takes the inbox in one swap and hands each line to the engine's dispatch, so
// a line's model changes and its events run there together, in the order of
// the lines, each handler seeing the model as its own line left it. It handles
// lines until its slice is used up and then queues the rest in front of
// everything else, so the event loop gets its turn at least once a slice and
// nothing of a later event overtakes an earlier line. A sent line's raw event
// goes into the same inbox, so the debug tab shows the lines in the order they
// crossed the wire.
//
// Holding back a fast server: above a small amount of unhandled lines the
// reading thread waits for the window thread, as long as the window thread
// makes progress. When the window thread is held up (a long paint, a slow
// handler), the reading thread goes on up to a large bound, so PING is still
// answered; beyond that bound it waits in any case.
#include "IRCThreadUnit.h"

#include "IRCEventHandover.h"

#include <chrono>

namespace {
// What an entry costs besides its text (the entry and the text's header).
constexpr qsizetype KEntryCost = 64;
// Unhandled bytes up to which the reading thread reads on freely.
constexpr qsizetype KInboxSoftLimit = 128 * 1024;
// Unhandled bytes the reading thread never goes past.
constexpr qsizetype KInboxHardLimit = 32 * 1024 * 1024;
// How long the window thread may make no progress before the reading thread
// goes on past the soft limit.
constexpr qint64 KStallMs = 100;
// An inbox that grew larger than this many entries gives its room back once
// it is empty again.
constexpr size_t KKeptCapacity = 16384;
// The same for the buffer of the lines' bytes.
constexpr qsizetype KKeptTextCapacity = 4 * 1024 * 1024;
} // namespace

void TIRCThread::LineReceived(QByteArray &&line, bool ping)
{
    if (TEventHandover::Instance().IsWindowThread()) {
        // No application object: nothing to hand over to.
        try {
            Engine->ProcessLine(std::move(line));
        } catch (...) {
        }
        return;
    }
    // A PING is answered right after this call: it must not wait for room.
    AppendToInbox(std::move(line), false, !ping);
}

void TIRCThread::AppendToInbox(QByteArray &&line, bool outgoing, bool wait)
{
    const qsizetype cost = line.size() + KEntryCost;
    bool schedule = false;
    {
        std::unique_lock<std::mutex> lock(FInboxLock);
        for (;;) {
            if (FClient->Closed.load(std::memory_order_acquire) || FDestroying)
                return;
            if (!wait || FInboxBytes < KInboxSoftLimit)
                break;
            if (FInboxBytes < KInboxHardLimit && MonotonicMs() - FInboxProgressMs >= KStallMs)
                break;
            FInboxWaiting = true;
            FInboxRoom.wait_for(lock, std::chrono::milliseconds(20));
            FInboxWaiting = false;
        }
        // Crossing the soft limit starts the clock of a stalled window thread.
        if (FInboxBytes < KInboxSoftLimit && FInboxBytes + cost >= KInboxSoftLimit)
            FInboxProgressMs = MonotonicMs();
        FInboxBytes += cost;
        FInbox.push_back({FInboxText.size(), line.size(), outgoing});
        FInboxText.append(line);
        if (!FInboxScheduled)
            FInboxScheduled = schedule = true;
    }
    if (schedule)
        TEventHandover::Instance().Queue(*FClient, [this] { DrainInbox(); });
}

void TIRCThread::RaiseRaw(bool incoming, const QByteArray &line)
{
    TIRCUserPtr user = FModel.SenderSeen(Engine->SenderNickname(), Engine->SenderHost());
    if (OnRaw)
        OnRaw(this, incoming, user.get(), line);
}

void TIRCThread::DrainInbox()
{
    if (FInDrain)
        return;
    FInDrain = true;
    TEventHandover &handover = TEventHandover::Instance();
    const std::shared_ptr<TLifeToken> token = FToken;
    qsizetype handled = 0;
    unsigned count = 0;
    // Gives the handled bytes back to the reading thread (under FInboxLock).
    auto settle = [&] {
        FInboxBytes -= handled;
        handled = 0;
        FInboxProgressMs = MonotonicMs();
        if (FInboxWaiting && FInboxBytes < KInboxSoftLimit / 2)
            FInboxRoom.notify_all();
    };
    for (;;) {
        if (FWorkingAt >= FWorking.size()) {
            FWorking.clear();
            FWorkingText.resize(0); // keeps its room for the next swap
            FWorkingAt = 0;
            std::lock_guard<std::mutex> lock(FInboxLock);
            settle();
            if (FInbox.empty()) {
                FInboxScheduled = false;
                FInDrain = false;
                if (FInbox.capacity() > KKeptCapacity)
                    std::vector<TInboxEntry>().swap(FInbox);
                if (FWorking.capacity() > KKeptCapacity)
                    std::vector<TInboxEntry>().swap(FWorking);
                if (FInboxText.capacity() > KKeptTextCapacity)
                    FInboxText = QByteArray();
                if (FWorkingText.capacity() > KKeptTextCapacity)
                    FWorkingText = QByteArray();
                return;
            }
            FWorking.swap(FInbox);
            FWorkingText.swap(FInboxText);
        }
        const TInboxEntry entry = FWorking[FWorkingAt++];
        handled += entry.Length + KEntryCost;
        QByteArray line(FWorkingText.constData() + entry.Offset, entry.Length);
        try {
            if (entry.Outgoing)
                RaiseRaw(false, line);
            else
                Engine->ProcessLine(std::move(line));
        } catch (...) {
            // The failing handler ends its line only, as on any thread.
            if (handover.OnHandlerError)
                handover.OnHandlerError(std::current_exception());
        }
        if (token->Owner.load(std::memory_order_acquire) != this)
            return; // a handler destroyed this connection
        if ((++count & 255) == 0) {
            std::lock_guard<std::mutex> lock(FInboxLock);
            settle();
        }
        if (handover.SliceOver()) {
            {
                std::lock_guard<std::mutex> lock(FInboxLock);
                settle();
            }
            FInDrain = false;
            handover.Queue(*FClient, [this] { DrainInbox(); }, true);
            return;
        }
    }
}

int TIRCThread::UnhandledLines()
{
    std::lock_guard<std::mutex> lock(FInboxLock);
    return int(FInbox.size() + (FWorking.size() - FWorkingAt));
}

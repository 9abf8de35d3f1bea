/*
 * Owns the window's connections: each TEntry holds the TIRCThread's unique_ptr together with a
 * shared slot that every TConnectionRef reads, FEntries finds the entry by pointer and FOrder
 * keeps the order of adding. All reads and writes of these go under FLock. Take and the destructor
 * set the slot's Thread to null before the TIRCThread leaves the list, so every handle turns empty
 * while its Id stays readable. The constructor loads the configured ignore masks into one shared
 * TIgnoreList, which Add hands to each connection's Engine.
 */
#include "ConnectionListUnit.h"

#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "IgnoreListUnit.h"

#include <QMutexLocker>

TConnectionList::TConnectionList(QObject *parent)
    : QObject(parent)
    , FIgnoreList(std::make_shared<TIgnoreList>())
{
    // The configured masks are stored as UTF-8.
    QList<QByteArray> masks;
    for (const QString &mask : TMainConfig::Instance()->IgnoreList()->Items())
        masks << mask.toUtf8();
    FIgnoreList->SetMasks(masks);
}

TConnectionList::~TConnectionList()
{
    // Handles first, so nothing reaches a connection while it goes.
    QList<TEntry *> entries;
    {
        // The lists are copied and cleared under the lock, so Threads() called from another thread
        // sees an empty list while entries are freed.
        QMutexLocker lock(&FLock);
        for (TIRCThread *thread : std::as_const(FOrder))
            entries.append(FEntries.value(thread));
        FOrder.clear();
        FEntries.clear();
    }
    for (TEntry *entry : entries) {
        // Every slot is emptied and every OnTerminate cleared before any entry is deleted.
        entry->Slot->Thread = nullptr;
        entry->Thread->OnTerminate = nullptr;
    }
    for (TEntry *entry : entries)
        delete entry;
}

TIRCThread *TConnectionList::Add(std::unique_ptr<TIRCThread> connection)
{
    // A null connection is not listed and gives null.
    if (!connection)
        return nullptr;
    TIRCThread *thread = connection.get();
    // A connection without an Engine gets no ignore list.
    if (thread->Engine)
        thread->Engine->IgnoreList = FIgnoreList;
    auto *entry = new TEntry;
    entry->Thread = std::move(connection);
    entry->Slot = std::make_shared<TConnectionRef::TSlot>();
    entry->Slot->Thread = thread;
    {
        QMutexLocker lock(&FLock);
        // Ids start at 1 and only grow, so 0 can stand for "no connection".
        entry->Slot->Id = FNextId++;
        FOrder.append(thread);
        FEntries.insert(thread, entry);
    }
    // Emitted after the lock is released, so a receiver may call back into the list.
    emit ConnectionAdded(thread);
    return thread;
}

std::unique_ptr<TIRCThread> TConnectionList::Take(const TIRCThread *connection)
{
    TEntry *entry = nullptr;
    {
        QMutexLocker lock(&FLock);
        // An unknown pointer returns null and emits nothing.
        entry = FEntries.take(connection);
        if (!entry)
            return nullptr;
        FOrder.removeAll(const_cast<TIRCThread *>(connection));
    }
    // Read before the entry is freed: once the slot is empty, Ref() can no longer find the id, so
    // the signal carries it.
    const quint64 id = entry->Slot->Id;
    entry->Slot->Thread = nullptr;
    std::unique_ptr<TIRCThread> thread = std::move(entry->Thread);
    delete entry;
    // The handles are already empty here, while the thread itself stays alive until the caller
    // drops it.
    emit ConnectionRemoved(thread.get(), id);
    return thread;
}

void TConnectionList::Remove(const TIRCThread *connection)
{
    std::unique_ptr<TIRCThread> thread = Take(connection);
    // OnTerminate is cleared before the unique_ptr frees the thread at the end of this scope.
    if (thread)
        thread->OnTerminate = nullptr;
}

bool TConnectionList::Contains(const TIRCThread *connection) const
{
    if (!connection)
        return false;
    QMutexLocker lock(&FLock);
    return FEntries.contains(connection);
}

TConnectionRef TConnectionList::Ref(const TIRCThread *connection) const
{
    if (!connection)
        return {};
    QMutexLocker lock(&FLock);
    const TEntry *entry = FEntries.value(connection);
    // The handle shares the entry's slot, so it sees the slot emptied later.
    return entry ? TConnectionRef(entry->Slot) : TConnectionRef();
}

QList<TIRCThread *> TConnectionList::Threads() const
{
    QMutexLocker lock(&FLock);
    // A copy, so callers may iterate it without holding the lock.
    return FOrder;
}

int TConnectionList::Count() const
{
    QMutexLocker lock(&FLock);
    return int(FOrder.size());
}

void TConnectionList::TerminateAll()
{
    // Iterates a snapshot; with OnTerminate cleared, the connections stay listed after being told
    // to end.
    for (TIRCThread *thread : Threads()) {
        thread->OnTerminate = nullptr;
        thread->Terminate();
    }
}

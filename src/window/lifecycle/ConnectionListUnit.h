// The server connections of the main window and the one place that owns them.
//
// TConnectionList owns every TIRCThread the window starts (std::unique_ptr),
// is the only list of them, and tells the window when one is added and when
// one goes. Everything else (tabs, dialogs, menus, the chat logs, the CTCP
// limiter, invitations) keeps a TConnectionRef: a handle that turns empty the
// moment its connection is removed, so that a dialog answered after the
// connection ended, or a new connection made at the address of an old one,
// can never be mistaken for the connection the handle was taken from.
//
// The list is changed on the window thread only; Threads() may be read from
// any thread.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>

class TIRCThread;
class TIgnoreList;

class TConnectionRef
{
public:
    TConnectionRef() = default;
    TConnectionRef(std::nullptr_t) {}

    // The connection while it is listed, else null.
    TIRCThread *get() const noexcept { return FSlot ? FSlot->Thread : nullptr; }
    operator TIRCThread *() const noexcept { return get(); }
    TIRCThread *operator->() const noexcept { return get(); }
    // The connection's number: unique for the run, never reused; 0 for none.
    quint64 Id() const noexcept { return FSlot ? FSlot->Id : 0; }

private:
    friend class TConnectionList;
    struct TSlot
    {
        TIRCThread *Thread = nullptr;
        quint64 Id = 0;
    };
    explicit TConnectionRef(std::shared_ptr<TSlot> slot)
        : FSlot(std::move(slot))
    {
    }
    std::shared_ptr<TSlot> FSlot;
};

class TConnectionList : public QObject
{
    Q_OBJECT

public:
    explicit TConnectionList(QObject *parent = nullptr);
    // Connections still listed are told to end and freed.
    ~TConnectionList() override;

    // Takes a connection over; returns it.
    TIRCThread *Add(std::unique_ptr<TIRCThread> connection);
    // Gives a connection back to the caller (null when it is not listed).
    std::unique_ptr<TIRCThread> Take(const TIRCThread *connection);
    // Frees a listed connection; its handles turn empty first.
    void Remove(const TIRCThread *connection);

    bool Contains(const TIRCThread *connection) const;
    // A handle on a listed connection; an empty one for anything else.
    TConnectionRef Ref(const TIRCThread *connection) const;
    QList<TIRCThread *> Threads() const;
    int Count() const;

    // Tells every connection to end, without waiting for any of them.
    void TerminateAll();

    // The senders every connection of the window ignores; each connection is
    // given it as it is added (before it starts).
    TIgnoreList &IgnoreList() const { return *FIgnoreList; }

signals:
    void ConnectionAdded(TIRCThread *connection);
    // Before the connection is freed (its handles are empty already).
    void ConnectionRemoved(TIRCThread *connection, quint64 id);

private:
    struct TEntry
    {
        std::unique_ptr<TIRCThread> Thread;
        std::shared_ptr<TConnectionRef::TSlot> Slot;
    };
    mutable QMutex FLock;
    QList<TIRCThread *> FOrder;
    QHash<const TIRCThread *, TEntry *> FEntries;
    quint64 FNextId = 1;
    std::shared_ptr<TIgnoreList> FIgnoreList;
};

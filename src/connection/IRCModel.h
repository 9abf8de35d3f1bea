// The channel and user model of one server connection: the channels it is in,
// the users listed in each, and each user's operator and voice status there.
//
// Locks: the model lock (channels and known nicknames), then a channel's users
// lock, then its modes lock; never the other way round, and at most one
// channel's locks at a time. All three are re-entrant.
//
// Channels are shared (std::shared_ptr): a channel that the quit request
// drops stays valid for a thread that still works on it. A user carries its
// own count of holders (TIRCUserPtr): the model's index of known users holds
// it, and so does every channel entry that lists it and every caller that
// looked it up, so it lives as long as any of them.
//
// Users are listed operators first, then voiced users, then the rest, each
// group in the locale's case-sensitive order. Names of printable ASCII are
// compared through two small tables built from the locale's collator (see
// TAsciiCollation); other names get the collator's sort key once, when they
// enter the list or change. A join inserts at its sorted place and a names
// list sorts once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TIRCChannel;
class TIRCModel;
class TIRCUserPtr;

// Nicknames compare without regard to (ASCII) letter case.
QByteArray FoldNickname(const QByteArray &nickname);
// Channel names compare after converting ASCII letters to lower case.
QByteArray LowerChannelName(const QByteArray &name);

// The hash of a nickname with its ASCII letters folded to lower case, read
// eight bytes at a time and folded on the way (no folded copy is made).
// Seeded with the process's random seed, so a server cannot choose names that
// collide.
size_t HashNickname(QByteArrayView nickname) noexcept;
// Equal when equal after folding ASCII letters to lower case.
bool SameNickname(QByteArrayView a, QByteArrayView b) noexcept;

// One user, shared by every channel of the connection that lists it. Its
// fields may change on one thread while another reads them, so they are read
// and written under a lock (one of a few shared ones). The nickname changes
// only through the model, under the model lock, since the model's index of
// known users is keyed by it.
class TIRCUser {
public:
    TIRCUser(const QByteArray &nickname, const QByteArray &host);
    TIRCUser(const TIRCUser &) = delete;
    TIRCUser &operator=(const TIRCUser &) = delete;
    QByteArray Ident() const;
    QByteArray Nickname() const;
    QByteArray Host() const;
    void SetIdent(const QByteArray &value);
    void SetHost(const QByteArray &value);
    void SetAddress(const QByteArray &ident, const QByteArray &host);
    // From «user@host»: Ident the part before the first "@", Host the rest
    // (no "@": Ident all of it, Host empty).
    void SetAddressFrom(const QByteArray &userAtHost);

private:
    friend class TIRCUserPtr;
    friend class TIRCModel;
    friend QByteArrayView IndexedNickname(const TIRCUser *user);
    static std::mutex &LockOf(const TIRCUser *user);
    void SetNickname(const QByteArray &value);
    std::atomic<int> FHolders{0};
    QByteArray FIdent, FNickname, FHost;
};

// A counted hold on a user (the count lives in the user): the user is freed
// when the last hold goes. Copies may be made and dropped on any thread.
class TIRCUserPtr {
public:
    TIRCUserPtr() noexcept = default;
    TIRCUserPtr(std::nullptr_t) noexcept {} // NOLINT: as a null pointer converts
    // hold false adopts a hold that the caller already counted (see detach).
    explicit TIRCUserPtr(TIRCUser *user, bool hold = true) noexcept : FUser(user)
    {
        if (hold)
            Hold();
    }
    TIRCUserPtr(const TIRCUserPtr &other) noexcept : FUser(other.FUser) { Hold(); }
    TIRCUserPtr(TIRCUserPtr &&other) noexcept : FUser(std::exchange(other.FUser, nullptr)) {}
    ~TIRCUserPtr() { Release(); }
    TIRCUserPtr &operator=(const TIRCUserPtr &other) noexcept
    {
        TIRCUserPtr(other).swap(*this);
        return *this;
    }
    TIRCUserPtr &operator=(TIRCUserPtr &&other) noexcept
    {
        TIRCUserPtr(std::move(other)).swap(*this);
        return *this;
    }
    void swap(TIRCUserPtr &other) noexcept { std::swap(FUser, other.FUser); }
    void reset() noexcept { TIRCUserPtr().swap(*this); }
    // Gives the user up without dropping its hold: the caller keeps the count.
    TIRCUser *detach() noexcept { return std::exchange(FUser, nullptr); }

    TIRCUser *get() const noexcept { return FUser; }
    TIRCUser *operator->() const noexcept { return FUser; }
    TIRCUser &operator*() const noexcept { return *FUser; }
    explicit operator bool() const noexcept { return FUser != nullptr; }
    // How many holds the user has (0 for a null pointer).
    long use_count() const noexcept { return FUser ? FUser->FHolders.load(std::memory_order_relaxed) : 0; }

    friend bool operator==(const TIRCUserPtr &a, const TIRCUserPtr &b) noexcept { return a.FUser == b.FUser; }
    friend bool operator==(const TIRCUserPtr &a, std::nullptr_t) noexcept { return !a.FUser; }

private:
    void Hold() noexcept
    {
        if (FUser)
            FUser->FHolders.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept
    {
        if (FUser && FUser->FHolders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete FUser;
    }
    TIRCUser *FUser = nullptr;
};

// One user's status in one channel.
struct TIRCUserMode {
    bool Op = false;
    bool Voice = false;
};

// A set of items (channel entries, users) keyed by their nickname, letter case
// ignored: open addressing over an array of pointers and a byte of the hash
// per slot, so a look-up rarely follows a pointer that does not match. The
// key is the item's own name (no copy is kept); an item's name must not change
// while it is in the set. Used by the model only, under the lock that guards
// its owner.
template <class T>
class TNickIndex {
public:
    TNickIndex() = default;
    ~TNickIndex();
    TNickIndex(const TNickIndex &) = delete;
    TNickIndex &operator=(const TNickIndex &) = delete;

    qsizetype Size() const { return FSize; }
    T *Find(QByteArrayView nickname) const { return Find(nickname, HashNickname(nickname)); }
    T *Find(QByteArrayView nickname, size_t hash) const;
    // The slot of nickname (hash its HashNickname): second true when the
    // name was missing and the slot is new; the caller then fills it at once.
    std::pair<T **, bool> Emplace(QByteArrayView nickname, size_t hash);
    // A hint that a look-up of this hash follows soon (a names list walks
    // tens of thousands of names through the index at random places).
    void Prefetch(size_t hash) const
    {
#if defined(__GNUC__) || defined(__clang__)
        if (FCapacity) {
            __builtin_prefetch(&FTags[qsizetype(hash) & (FCapacity - 1)]);
            __builtin_prefetch(&FItems[qsizetype(hash) & (FCapacity - 1)]);
        }
#else
        (void)hash;
#endif
    }
    // Takes out the item of that name and gives it back (null when none).
    T *Take(QByteArrayView nickname);
    // Takes out this very item (not another one of the same name).
    bool Erase(const T *item);
    // Room for count items without growing.
    void Reserve(qsizetype count);
    // Every item, in no particular order; the set is left empty.
    std::vector<T *> TakeAll();
    template <class F>
    void ForEach(F &&f) const
    {
        for (qsizetype i = 0; i < FCapacity; ++i)
            if (FTags[i] >= Full)
                f(FItems[i]);
    }

private:
    static constexpr uint8_t Empty = 0, Deleted = 1, Full = 0x80;
    static qsizetype MaxLoad(qsizetype capacity) { return capacity - capacity / 8; }
    static uint8_t TagOf(size_t hash) { return uint8_t(Full | (hash >> (sizeof(size_t) * 8 - 7))); }
    qsizetype Locate(QByteArrayView nickname, size_t hash) const;
    void EraseAt(qsizetype slot);
    void Rehash(qsizetype capacity);
    void MakeRoom(qsizetype count);
    void ShrinkIfSparse();

    std::unique_ptr<T *[]> FItems;
    std::unique_ptr<uint8_t[]> FTags;
    qsizetype FCapacity = 0; // 0 or a power of two
    qsizetype FSize = 0;
    qsizetype FDeleted = 0;
};

// The locale's order of nicknames made of printable ASCII (0x21..0x7E, nearly
// every nickname), from two tables instead of a collation key per name: a
// primary weight per character, shared by letters that differ only in case,
// and a case weight that breaks ties after the whole primary sequence (a
// shorter prefix first). The tables are taken from the collator itself (its
// order of the single characters) and then checked against it on every
// string of one and two such characters; a locale whose order they cannot
// express (letters that combine, as "ch" in Czech or "aa" in Danish) leaves
// the tables invalid, and every name then keeps the collator's key.
class TAsciiCollation {
public:
    // The collator as the user lists use it: case-sensitive, punctuation
    // counted, no numeric order.
    explicit TAsciiCollation(const QLocale &locale);
    // The one for the locale of the user lists, built at first use.
    static const TAsciiCollation &Instance();

    bool Valid() const { return FValid; }
    // A name the tables can order: printable ASCII only.
    static bool Covers(QByteArrayView nickname) noexcept;
    // -1, 0 or 1 as the collator would compare a and b; both must be covered.
    int Compare(QByteArrayView a, QByteArrayView b) const noexcept;
    // The primary weights of the first 15 characters, 8 bits each, the first
    // character highest, as a number pair that orders like the names' starts
    // (a zero for each missing character). The top byte of high is left 0.
    void PackPrimary(QByteArrayView nickname, quint64 &high, quint64 &low) const noexcept;

private:
    bool FValid = false;
    uint8_t FPrimary[128] = {};
    uint8_t FCase[128] = {};
};

// The users of a channel in list order; look-up ignores letter case. Read it
// only under the channel's users lock (TIRCChannel::LockUsers).
class TIRCUsers {
public:
    TIRCChannel *FOwner = nullptr;

    TIRCUsers();
    ~TIRCUsers();
    TIRCUsers(const TIRCUsers &) = delete;
    TIRCUsers &operator=(const TIRCUsers &) = delete;

    int Count() const { return FCount; }
    // The nickname of entry index, as listed (without status character).
    QByteArray Strings(int index) const;
    TIRCUser *Objects(int index) const;
    TIRCUserPtr User(int index) const;
    // Index of the nickname (letter case ignored), or -1.
    int IndexOf(const QByteArray &nickname) const;
    bool Contains(const QByteArray &nickname) const;
    // The nicknames in list order.
    QList<QByteArray> Nicknames() const;

    struct TEntry; // opaque outside the model
    struct TBlock;
    struct TSortItem;

private:
    friend class TIRCModel;
    friend class TIRCChannel;
    friend class TIRCUserModes;

    TEntry *Find(QByteArrayView nickname) const;
    TEntry *EntryAt(int index) const;
    int IndexOfEntry(const TEntry *entry) const;
    void Append(TEntry *entry);
    void InsertSorted(TEntry *entry);
    void Detach(TEntry *entry); // out of the order, still in the index
    void Erase(TEntry *entry);  // out of both; frees the entry
    void Reposition(TEntry *entry);
    void SortAll();
    // Sorts the listed entries together with added ones (not listed yet, with
    // their sort items made).
    void SortWith(std::vector<TSortItem> &&added);
    void Clear();
    void Rebuild(const std::vector<TSortItem> &items);

    std::vector<std::unique_ptr<TBlock>> FBlocks;
    TNickIndex<TEntry> FIndex; // every entry, by its name
    int FCount = 0;
};

// Operator and voice status per nickname of one channel (kept with each
// listed user); look-up ignores letter case. Read it only under the channel's
// users lock and then its modes lock.
class TIRCUserModes {
public:
    TIRCChannel *FOwner = nullptr;

    int Count() const;
    // The status of the nickname, or null when it is not listed.
    const TIRCUserMode *Find(const QByteArray &nickname) const;

private:
    friend class TIRCModel;
    friend class TIRCChannel;
    TIRCUserMode *FindMutable(const QByteArray &nickname);
};

// One channel the connection is in.
class TIRCChannel {
public:
    explicit TIRCChannel(const QByteArray &name);
    TIRCChannel(const TIRCChannel &) = delete;
    TIRCChannel &operator=(const TIRCChannel &) = delete;

    // The name as first seen.
    const QByteArray Name;

    TIRCUsers &LockUsers();
    void UnlockUsers();
    TIRCUserModes &LockUserModes();
    void UnlockUserModes();
    bool IsOp(const QByteArray &nickname);
    bool IsVoice(const QByteArray &nickname);

    // Scoped forms of LockUsers/UnlockUsers and of the modes lock.
    class TUsersLock {
    public:
        explicit TUsersLock(TIRCChannel &channel) : FChannel(channel), FUsers(channel.LockUsers()) {}
        ~TUsersLock() { FChannel.UnlockUsers(); }
        TIRCUsers &operator*() const { return FUsers; }
        TIRCUsers *operator->() const { return &FUsers; }

    private:
        TIRCChannel &FChannel;
        TIRCUsers &FUsers;
    };

private:
    friend class TIRCModel;
    friend class TIRCUserModes;
    const QByteArray FLowerName;
    TIRCUsers FUsers;
    TIRCUserModes FUserModes;
    std::recursive_mutex FUsersLock;
    std::recursive_mutex FModesLock;
    bool FSorted = true; // guarded by the users lock
};

using TIRCChannelPtr = std::shared_ptr<TIRCChannel>;

// Compares entries index1 and index2 of a channel's users: operators first,
// then voiced users, then the rest, each group in the locale's case-sensitive
// order. users must be given ("CustomSortUsers: Users must be assigned").
int CustomSortUsers(const TIRCUsers *users, int index1, int index2);

// The locale-aware, case-sensitive comparison used for user lists. The C and
// POSIX locales have no collation of their own; English order stands in.
int CompareNicknames(const QByteArray &a, const QByteArray &b);

class TIRCModel {
public:
    TIRCModel();
    ~TIRCModel();
    TIRCModel(const TIRCModel &) = delete;
    TIRCModel &operator=(const TIRCModel &) = delete;

    QByteArray OwnNickname() const;
    void SetOwnNickname(const QByteArray &nickname);

    // The model lock (guards the channel list and the known nicknames).
    std::recursive_mutex &Lock() { return FLock; }

    TIRCChannelPtr FindChannel(const QByteArray &name) const;
    TIRCUserPtr FindUser(const QByteArray &nickname) const;
    void GetChannelsOfUser(const QByteArray &nickname, QList<QByteArray> *list) const;
    int AddUser(const QByteArray &channelName, const QByteArray &nickname, bool force, const QByteArray &host);
    void RemoveUser(const QByteArray &channelName, const QByteArray &nickname, bool allChannels);
    void SortUsers(const QByteArray &channelName);
    bool IsKnownNickname(const QByteArray &nickname) const;
    // The known nicknames, folded to lower case.
    QList<QByteArray> KnownNicknames() const;
    // A snapshot of the channel list, in order.
    QList<TIRCChannelPtr> Channels() const;
    int ChannelCount() const;
    // Drops every channel (the quit request, the end of the connection).
    void Clear();
    void RemoveChannel(const TIRCChannelPtr &channel);

    // ---- updates made by the engine's events (reading thread)
    void UserJoined(const QByteArray &nickname, const QByteArray &host, const QByteArray &channel);
    void NamesList(const QByteArray &channel, const QList<QByteArray> &names);
    void UserParted(const QByteArray &nickname, const QByteArray &channel);
    void UserKicked(const QByteArray &channel, const QByteArray &kicked);
    void UserQuit(const QByteArray &nickname);
    // False when no channel lists the old nickname (nothing changed).
    bool NicknameChanged(const QByteArray &oldNickname, const QByteArray &newNickname);
    void ChannelMode(const QByteArray &channel, const QByteArray &mode, const QByteArray &parameter);
    // Records the address of the sender of a line; returns the listed user.
    TIRCUserPtr SenderSeen(const QByteArray &senderNickname, const QByteArray &senderHost);

private:
    TIRCChannelPtr FindOrAddChannel(const QByteArray &name);
    int AddUserTo(const TIRCChannelPtr &channel, const QByteArray &nickname, bool force, const QByteArray &host,
                  bool sorted);
    void RemoveUserFrom(const TIRCChannelPtr &channel, const QByteArray &nickname);
    void ForgetUnlisted(const QList<QByteArray> &nicknames);
    void ForgetKnown(QByteArrayView nickname); // under the model lock
    int ChannelsListing(const QByteArray &nickname) const;

    mutable std::recursive_mutex FLock;
    std::vector<TIRCChannelPtr> FChannels;
    // Every user some channel lists, by nickname: the known nicknames, and the
    // one user object the channels share. It holds one count of each user.
    TNickIndex<TIRCUser> FKnownUsers;
    mutable std::mutex FOwnLock;
    QByteArray FOwnNickname;
};

// The channel and user model of one server connection: the channels it is in,
// the users listed in each, and each user's operator and voice status there.
//
// Locks: the model lock (channels and known nicknames), then a channel's users
// lock, then its modes lock; never the other way round, and at most one
// channel's locks at a time. All three are re-entrant.
//
// Channels and users are shared (std::shared_ptr): a channel that the quit
// request drops stays valid for a thread that still works on it, and a user
// lives as long as some channel lists it.
//
// Users are listed operators first, then voiced users, then the rest, each
// group in the locale's case-sensitive order. The collation key of a name is
// computed once, when the name enters the list or changes; a join inserts at
// its sorted place and a names list sorts once.
#pragma once

#include <QByteArray>
#include <QCollatorSortKey>
#include <QHash>
#include <QSet>
#include <QList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TIRCChannel;
class TIRCModel;

// Nicknames compare without regard to (ASCII) letter case.
QByteArray FoldNickname(const QByteArray &nickname);

// A folded nickname as the key of the model's look-ups. Hashed with a fast
// seeded hash: Qt's own hash of byte arrays cost more than all the rest of a
// names list's work.
struct TNickKey {
    QByteArray Bytes;
    TNickKey(const QByteArray &bytes) : Bytes(bytes) {} // NOLINT: a folded nickname is a key
    bool operator==(const TNickKey &other) const { return Bytes == other.Bytes; }
};
size_t qHash(const TNickKey &key, size_t seed) noexcept;
// Channel names compare after converting ASCII letters to lower case.
QByteArray LowerChannelName(const QByteArray &name);

// One user, shared by every channel of the connection that lists it. Its
// fields may change on one thread while another reads them, so they are read
// and written under a lock (one of a few shared ones).
class TIRCUser {
public:
    TIRCUser(const QByteArray &nickname, const QByteArray &host);
    QByteArray Ident() const;
    QByteArray Nickname() const;
    QByteArray Host() const;
    void SetIdent(const QByteArray &value);
    void SetNickname(const QByteArray &value);
    void SetHost(const QByteArray &value);
    void SetAddress(const QByteArray &ident, const QByteArray &host);
    // From «user@host»: Ident the part before the first "@", Host the rest
    // (no "@": Ident all of it, Host empty).
    void SetAddressFrom(const QByteArray &userAtHost);

private:
    static std::mutex &LockOf(const TIRCUser *user);
    QByteArray FIdent, FNickname, FHost;
};

using TIRCUserPtr = std::shared_ptr<TIRCUser>;

// One user's status in one channel.
struct TIRCUserMode {
    bool Op = false;
    bool Voice = false;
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

private:
    friend class TIRCModel;
    friend class TIRCChannel;
    friend class TIRCUserModes;

    TEntry *Find(const QByteArray &nickname) const;
    TEntry *EntryAt(int index) const;
    int IndexOfEntry(const TEntry *entry) const;
    void Append(TEntry *entry);
    void InsertSorted(TEntry *entry);
    void Detach(TEntry *entry); // out of the order, still in the index
    void Erase(TEntry *entry);  // out of both; frees the entry
    void Reposition(TEntry *entry);
    void SortAll();
    void Clear();
    void Rebuild(std::vector<TEntry *> &&entries);

    std::vector<std::unique_ptr<TBlock>> FBlocks;
    QHash<TNickKey, TEntry *> FIndex; // folded name -> entry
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
    int ChannelsListing(const QByteArray &nickname) const;

    mutable std::recursive_mutex FLock;
    std::vector<TIRCChannelPtr> FChannels;
    // Every user some channel lists, by folded nickname: the known nicknames,
    // and the one user object the channels share.
    QHash<TNickKey, TIRCUserPtr> FKnownUsers;
    mutable std::mutex FOwnLock;
    QByteArray FOwnNickname;
};

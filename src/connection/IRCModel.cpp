#include "IRCModel.h"
#include "StatusPrefixUnit.h"

#include <cstring>

#include "UtilsUnit.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------- helpers

size_t qHash(const TNickKey &key, size_t seed) noexcept
{
    // Eight bytes at a time, each mixed in by a multiplication; the seed is
    // the process's random one, so a server cannot choose colliding names.
    const char *p = key.Bytes.constData();
    qsizetype n = key.Bytes.size();
    quint64 h = quint64(seed) ^ (quint64(n) * 0x9E3779B97F4A7C15ull);
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, size_t(n));
        h = (h ^ w) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return size_t(h);
}

QByteArray FoldNickname(const QByteArray &nickname)
{
    // ASCII only: nicknames are bytes, and servers fold them the same way.
    // Most names have no capital letter after the first few: share those.
    const char *s = nickname.constData();
    const qsizetype n = nickname.size();
    qsizetype first = 0;
    while (first < n && !(s[first] >= 'A' && s[first] <= 'Z'))
        ++first;
    if (first == n)
        return nickname;
    QByteArray r = nickname;
    char *p = r.data();
    for (qsizetype i = first; i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = char(p[i] + 32);
    return r;
}

QByteArray LowerChannelName(const QByteArray &name)
{
    return FoldNickname(name);
}

// Bytes as text for collation: UTF-8 when it is valid UTF-8, else Latin-1.
static QString NicknameText(const QByteArray &nickname)
{
    bool ascii = true;
    for (char c : nickname)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(nickname);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(nickname);
    if (decoder.hasError())
        return QString::fromLatin1(nickname);
    return text;
}

static QLocale CollationLocale()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// QCollator is not to be shared between threads; each thread keeps its own.
static QCollator &ThreadCollator()
{
    thread_local QCollator collator = [] {
        QCollator c(CollationLocale());
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

static QCollatorSortKey SortKeyOf(const QByteArray &nickname)
{
    return ThreadCollator().sortKey(NicknameText(nickname));
}

int CompareNicknames(const QByteArray &a, const QByteArray &b)
{
    const int r = ThreadCollator().compare(NicknameText(a), NicknameText(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

static int RankOfMode(const TIRCUserMode *mode)
{
    if (!mode)
        return 2;
    return mode->Op ? 0 : (mode->Voice ? 1 : 2);
}

// ---------------------------------------------------------------- TIRCUser

// The users' fields are guarded by a few shared locks rather than one lock
// each (a channel of 50,000 users would carry 50,000 locks); the lock of a
// user is picked by its address.
std::mutex &TIRCUser::LockOf(const TIRCUser *user)
{
    static std::mutex locks[64];
    return locks[(quintptr(user) / alignof(std::max_align_t)) % std::size(locks)];
}

TIRCUser::TIRCUser(const QByteArray &nickname, const QByteArray &host)
    : FNickname(nickname), FHost(host)
{
}

QByteArray TIRCUser::Ident() const
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    return FIdent;
}

QByteArray TIRCUser::Nickname() const
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    return FNickname;
}

QByteArray TIRCUser::Host() const
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    return FHost;
}

void TIRCUser::SetIdent(const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    FIdent = value;
}

void TIRCUser::SetNickname(const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    FNickname = value;
}

void TIRCUser::SetHost(const QByteArray &value)
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    FHost = value;
}

void TIRCUser::SetAddressFrom(const QByteArray &userAtHost)
{
    const qsizetype at = userAtHost.indexOf('@');
    const QByteArrayView ident = at < 0 ? QByteArrayView(userAtHost) : QByteArrayView(userAtHost).first(at);
    const QByteArrayView host = at < 0 ? QByteArrayView() : QByteArrayView(userAtHost).sliced(at + 1);
    std::lock_guard<std::mutex> lock(LockOf(this));
    // Usually unchanged since the user's previous line: nothing to copy then.
    if (QByteArrayView(FIdent) != ident)
        FIdent = ident.toByteArray();
    if (QByteArrayView(FHost) != host)
        FHost = host.toByteArray();
}

void TIRCUser::SetAddress(const QByteArray &ident, const QByteArray &host)
{
    std::lock_guard<std::mutex> lock(LockOf(this));
    FIdent = ident;
    FHost = host;
}

// ---------------------------------------------------------------- TIRCUsers
//
// The order is kept in blocks of a few hundred entries, so that inserting or
// removing one user in a channel of tens of thousands moves a few hundred
// pointers instead of all of them. A hash finds an entry by its folded name.

struct TIRCUsers::TEntry {
    QByteArray Name;
    QByteArray Folded;
    TIRCUserPtr User;
    std::optional<QCollatorSortKey> Key;
    TIRCUserMode Mode;
    int Rank = 2;
    TBlock *Block = nullptr;
};

struct TIRCUsers::TBlock {
    std::vector<TEntry *> Items;
};

namespace {
constexpr size_t MaxBlockSize = 512;
constexpr size_t FillBlockSize = 256;
} // namespace

static inline bool EntryLess(const TIRCUsers::TEntry *a, const TIRCUsers::TEntry *b);

TIRCUsers::TIRCUsers() = default;

TIRCUsers::~TIRCUsers()
{
    Clear();
}

void TIRCUsers::Clear()
{
    for (TEntry *e : std::as_const(FIndex))
        delete e;
    FIndex.clear();
    FBlocks.clear();
    FCount = 0;
}

TIRCUsers::TEntry *TIRCUsers::Find(const QByteArray &nickname) const
{
    return FIndex.value(FoldNickname(nickname), nullptr);
}

TIRCUsers::TEntry *TIRCUsers::EntryAt(int index) const
{
    if (index < 0 || index >= FCount)
        return nullptr;
    for (const auto &block : FBlocks) {
        const int n = int(block->Items.size());
        if (index < n)
            return block->Items[size_t(index)];
        index -= n;
    }
    return nullptr;
}

int TIRCUsers::IndexOfEntry(const TEntry *entry) const
{
    int base = 0;
    for (const auto &block : FBlocks) {
        if (block.get() == entry->Block) {
            auto it = std::find(block->Items.begin(), block->Items.end(), entry);
            return it == block->Items.end() ? -1 : base + int(it - block->Items.begin());
        }
        base += int(block->Items.size());
    }
    return -1;
}

QByteArray TIRCUsers::Strings(int index) const
{
    TEntry *e = EntryAt(index);
    return e ? e->Name : QByteArray();
}

TIRCUser *TIRCUsers::Objects(int index) const
{
    TEntry *e = EntryAt(index);
    return e ? e->User.get() : nullptr;
}

TIRCUserPtr TIRCUsers::User(int index) const
{
    TEntry *e = EntryAt(index);
    return e ? e->User : nullptr;
}

int TIRCUsers::IndexOf(const QByteArray &nickname) const
{
    TEntry *e = Find(nickname);
    return e ? IndexOfEntry(e) : -1;
}

bool TIRCUsers::Contains(const QByteArray &nickname) const
{
    return Find(nickname) != nullptr;
}

QList<QByteArray> TIRCUsers::Nicknames() const
{
    QList<QByteArray> r;
    r.reserve(FCount);
    for (const auto &block : FBlocks)
        for (TEntry *e : block->Items)
            r.append(e->Name);
    return r;
}

void TIRCUsers::Append(TEntry *entry)
{
    if (FBlocks.empty() || FBlocks.back()->Items.size() >= MaxBlockSize)
        FBlocks.push_back(std::make_unique<TBlock>());
    TBlock *block = FBlocks.back().get();
    block->Items.push_back(entry);
    entry->Block = block;
    ++FCount;
}

void TIRCUsers::InsertSorted(TEntry *entry)
{
    if (FBlocks.empty()) {
        Append(entry);
        return;
    }
    // The first block whose last entry sorts after the new one.
    auto bit = std::partition_point(FBlocks.begin(), FBlocks.end(), [&](const std::unique_ptr<TBlock> &b) {
        return !EntryLess(entry, b->Items.back());
    });
    if (bit == FBlocks.end())
        --bit;
    TBlock *block = bit->get();
    auto pos = std::upper_bound(block->Items.begin(), block->Items.end(), entry,
                                [](const TEntry *a, const TEntry *b) { return EntryLess(a, b); });
    block->Items.insert(pos, entry);
    entry->Block = block;
    ++FCount;
    if (block->Items.size() > MaxBlockSize) {
        auto tail = std::make_unique<TBlock>();
        const size_t half = block->Items.size() / 2;
        tail->Items.assign(block->Items.begin() + qsizetype(half), block->Items.end());
        block->Items.resize(half);
        for (TEntry *e : tail->Items)
            e->Block = tail.get();
        FBlocks.insert(bit + 1, std::move(tail));
    }
}

void TIRCUsers::Detach(TEntry *entry)
{
    TBlock *block = entry->Block;
    if (!block)
        return;
    auto it = std::find(block->Items.begin(), block->Items.end(), entry);
    if (it != block->Items.end()) {
        block->Items.erase(it);
        --FCount;
    }
    entry->Block = nullptr;
    if (block->Items.empty()) {
        auto bit = std::find_if(FBlocks.begin(), FBlocks.end(),
                                [&](const std::unique_ptr<TBlock> &b) { return b.get() == block; });
        if (bit != FBlocks.end())
            FBlocks.erase(bit);
    }
}

void TIRCUsers::Erase(TEntry *entry)
{
    Detach(entry);
    auto it = FIndex.find(entry->Folded);
    if (it != FIndex.end() && it.value() == entry)
        FIndex.erase(it);
    delete entry;
}

void TIRCUsers::Reposition(TEntry *entry)
{
    Detach(entry);
    InsertSorted(entry);
}

void TIRCUsers::Rebuild(std::vector<TEntry *> &&entries)
{
    FBlocks.clear();
    FCount = 0;
    const size_t chunk = (MaxBlockSize + FillBlockSize) / 2;
    for (size_t i = 0; i < entries.size(); i += chunk) {
        auto block = std::make_unique<TBlock>();
        const size_t end = std::min(entries.size(), i + chunk);
        block->Items.assign(entries.begin() + qsizetype(i), entries.begin() + qsizetype(end));
        for (TEntry *e : block->Items)
            e->Block = block.get();
        FCount += int(block->Items.size());
        FBlocks.push_back(std::move(block));
    }
}

void TIRCUsers::SortAll()
{
    // Rank and key side by side: one pointer less to follow per comparison.
    struct TItem {
        int Rank;
        const QCollatorSortKey *Key;
        TEntry *Entry;
    };
    std::vector<TItem> items;
    items.reserve(size_t(FCount));
    for (const auto &block : FBlocks)
        for (TEntry *e : block->Items)
            items.push_back({e->Rank, &*e->Key, e});
    auto less = [](const TItem &a, const TItem &b) {
        return a.Rank != b.Rank ? a.Rank < b.Rank : a.Key->compare(*b.Key) < 0;
    };
    std::stable_sort(items.begin(), items.end(), less);
    std::vector<TEntry *> all;
    all.reserve(items.size());
    for (const TItem &item : items)
        all.push_back(item.Entry);
    Rebuild(std::move(all));
}

static inline bool EntryLess(const TIRCUsers::TEntry *a, const TIRCUsers::TEntry *b)
{
    if (a->Rank != b->Rank)
        return a->Rank < b->Rank;
    return a->Key->compare(*b->Key) < 0;
}

// ---------------------------------------------------------------- TIRCUserModes

const TIRCUserMode *TIRCUserModes::Find(const QByteArray &nickname) const
{
    const TIRCUsers::TEntry *e = FOwner ? FOwner->FUsers.Find(nickname) : nullptr;
    return e ? &e->Mode : nullptr;
}

TIRCUserMode *TIRCUserModes::FindMutable(const QByteArray &nickname)
{
    TIRCUsers::TEntry *e = FOwner ? FOwner->FUsers.Find(nickname) : nullptr;
    return e ? &e->Mode : nullptr;
}

int TIRCUserModes::Count() const
{
    return FOwner ? FOwner->FUsers.Count() : 0;
}

// ---------------------------------------------------------------- TIRCChannel

TIRCChannel::TIRCChannel(const QByteArray &name)
    : Name(name), FLowerName(LowerChannelName(name))
{
    FUsers.FOwner = this;
    FUserModes.FOwner = this;
}

TIRCUsers &TIRCChannel::LockUsers()
{
    FUsersLock.lock();
    return FUsers;
}

void TIRCChannel::UnlockUsers()
{
    FUsersLock.unlock();
}

TIRCUserModes &TIRCChannel::LockUserModes()
{
    FModesLock.lock();
    return FUserModes;
}

void TIRCChannel::UnlockUserModes()
{
    FModesLock.unlock();
}

bool TIRCChannel::IsOp(const QByteArray &nickname)
{
    std::lock_guard<std::recursive_mutex> users(FUsersLock);
    std::lock_guard<std::recursive_mutex> lock(FModesLock);
    const TIRCUserMode *m = FUserModes.Find(nickname);
    return m && m->Op;
}

bool TIRCChannel::IsVoice(const QByteArray &nickname)
{
    std::lock_guard<std::recursive_mutex> users(FUsersLock);
    std::lock_guard<std::recursive_mutex> lock(FModesLock);
    const TIRCUserMode *m = FUserModes.Find(nickname);
    return m && m->Voice;
}

int CustomSortUsers(const TIRCUsers *users, int index1, int index2)
{
    if (!users)
        throw std::invalid_argument("CustomSortUsers: Users must be assigned");
    if (index1 == index2)
        return 0;
    TIRCUser *u1 = users->Objects(index1);
    TIRCUser *u2 = users->Objects(index2);
    if (!u1 && !u2)
        return 0;
    const QByteArray n1 = u1 ? u1->Nickname() : QByteArray();
    const QByteArray n2 = u2 ? u2->Nickname() : QByteArray();
    auto rank = [&](const QByteArray &nick) {
        if (!users->FOwner)
            return 2;
        if (users->FOwner->IsOp(nick))
            return 0;
        return users->FOwner->IsVoice(nick) ? 1 : 2;
    };
    const int r1 = rank(n1), r2 = rank(n2);
    if (r1 != r2)
        return r1 < r2 ? -1 : 1;
    return CompareNicknames(n1, n2);
}

// ---------------------------------------------------------------- TIRCModel

TIRCModel::TIRCModel() = default;
TIRCModel::~TIRCModel() = default;

QByteArray TIRCModel::OwnNickname() const
{
    std::lock_guard<std::mutex> lock(FOwnLock);
    return FOwnNickname;
}

void TIRCModel::SetOwnNickname(const QByteArray &nickname)
{
    std::lock_guard<std::mutex> lock(FOwnLock);
    FOwnNickname = nickname;
}

TIRCChannelPtr TIRCModel::FindChannel(const QByteArray &name) const
{
    const QByteArray lower = LowerChannelName(name);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (auto it = FChannels.rbegin(); it != FChannels.rend(); ++it)
        if ((*it)->FLowerName == lower)
            return *it;
    return nullptr;
}

TIRCUserPtr TIRCModel::FindUser(const QByteArray &nickname) const
{
    const QByteArray folded = FoldNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    auto found = FKnownUsers.constFind(folded);
    return found == FKnownUsers.constEnd() ? nullptr : found.value();
}

void TIRCModel::GetChannelsOfUser(const QByteArray &nickname, QList<QByteArray> *list) const
{
    if (!list)
        return;
    const QByteArray folded = FoldNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (auto it = FChannels.rbegin(); it != FChannels.rend(); ++it) {
        TIRCChannel &ch = **it;
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        if (ch.FUsers.FIndex.contains(folded))
            list->append(ch.Name);
    }
}

int TIRCModel::ChannelsListing(const QByteArray &nickname) const
{
    QList<QByteArray> names;
    GetChannelsOfUser(nickname, &names);
    return int(names.size());
}

bool TIRCModel::IsKnownNickname(const QByteArray &nickname) const
{
    const QByteArray folded = FoldNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FKnownUsers.contains(folded);
}

QList<QByteArray> TIRCModel::KnownNicknames() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    QList<QByteArray> r;
    r.reserve(qsizetype(FKnownUsers.size()));
    for (auto it = FKnownUsers.constBegin(); it != FKnownUsers.constEnd(); ++it)
        r.append(it.key().Bytes);
    return r;
}

QList<TIRCChannelPtr> TIRCModel::Channels() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return QList<TIRCChannelPtr>(FChannels.begin(), FChannels.end());
}

int TIRCModel::ChannelCount() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return int(FChannels.size());
}

void TIRCModel::Clear()
{
    std::vector<TIRCChannelPtr> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        dropped.swap(FChannels);
        FKnownUsers.clear();
    }
    // The channels (and users only they list) go when the last holder lets go.
}

void TIRCModel::RemoveChannel(const TIRCChannelPtr &channel)
{
    if (!channel)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        auto it = std::find(FChannels.begin(), FChannels.end(), channel);
        if (it == FChannels.end())
            return;
        FChannels.erase(it);
    }
    QList<QByteArray> names;
    {
        std::lock_guard<std::recursive_mutex> users(channel->FUsersLock);
        names = channel->FUsers.Nicknames();
    }
    ForgetUnlisted(names);
}

// Drops from the known nicknames those that no channel lists any more.
void TIRCModel::ForgetUnlisted(const QList<QByteArray> &nicknames)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (const QByteArray &nick : nicknames) {
        const QByteArray folded = FoldNickname(nick);
        bool listed = false;
        for (const auto &ch : FChannels) {
            std::lock_guard<std::recursive_mutex> users(ch->FUsersLock);
            if (ch->FUsers.FIndex.contains(folded)) {
                listed = true;
                break;
            }
        }
        if (!listed)
            FKnownUsers.remove(folded);
    }
}

TIRCChannelPtr TIRCModel::FindOrAddChannel(const QByteArray &name)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    TIRCChannelPtr ch = FindChannel(name);
    if (!ch) {
        ch = std::make_shared<TIRCChannel>(name);
        FChannels.push_back(ch);
    }
    return ch;
}

int TIRCModel::AddUser(const QByteArray &channelName, const QByteArray &nickname, bool force, const QByteArray &host)
{
    return AddUserTo(FindOrAddChannel(channelName), nickname, force, host, false);
}

int TIRCModel::AddUserTo(const TIRCChannelPtr &channel, const QByteArray &nickname, bool force,
                         const QByteArray &host, bool sorted)
{
    if (!force && nickname == OwnNickname())
        return -1;
    bool op = false, voice = false;
    const QByteArray nick = TakeStatusPrefixes(nickname, op, voice);
    const QByteArray folded = FoldNickname(nick);
    TIRCChannel &ch = *channel;

    // Listed already (a names list for a channel that has users): the names
    // list is the server's current word on the status, so it is taken over
    // instead of listing the user twice.
    {
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        auto found = ch.FUsers.FIndex.constFind(folded);
        if (found != ch.FUsers.FIndex.constEnd()) {
            TIRCUsers::TEntry *e = found.value();
            if (force) {
                std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
                TIRCUserMode *m = &e->Mode;
                const bool hadVoice = m->Voice;
                m->Op = op;
                m->Voice = voice || (op && hadVoice);
                const int rank = RankOfMode(m);
                if (rank != e->Rank) {
                    e->Rank = rank;
                    if (ch.FSorted)
                        ch.FUsers.Reposition(e);
                }
            }
            return ch.FUsers.IndexOfEntry(e);
        }
    }

    TIRCUserPtr user;
    {
        // Listed elsewhere: the same user.
        std::lock_guard<std::recursive_mutex> lock(FLock);
        TIRCUserPtr &known = FKnownUsers[folded];
        if (!known)
            known = std::make_shared<TIRCUser>(nick, host);
        user = known;
    }

    auto *entry = new TIRCUsers::TEntry;
    entry->Name = nick;
    entry->Folded = folded;
    entry->User = std::move(user);
    entry->Key = SortKeyOf(nick);
    entry->Rank = op ? 0 : (voice ? 1 : 2);

    entry->Mode.Op = op;
    entry->Mode.Voice = voice;
    std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
    std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
    ch.FUsers.FIndex.insert(folded, entry);
    if (sorted && ch.FSorted) {
        ch.FUsers.InsertSorted(entry);
    } else {
        const bool stillSorted = ch.FSorted && (ch.FUsers.Count() == 0 || !EntryLess(entry, ch.FUsers.FBlocks.back()->Items.back()));
        ch.FUsers.Append(entry);
        ch.FSorted = stillSorted;
    }
    return ch.FUsers.IndexOfEntry(entry);
}

void TIRCModel::SortUsers(const QByteArray &channelName)
{
    TIRCChannelPtr ch = FindChannel(channelName);
    if (!ch)
        return;
    std::lock_guard<std::recursive_mutex> users(ch->FUsersLock);
    if (!ch->FSorted) {
        ch->FUsers.SortAll();
        ch->FSorted = true;
    }
}

void TIRCModel::RemoveUserFrom(const TIRCChannelPtr &channel, const QByteArray &nickname)
{
    // Counted before this channel's locks: a channel lock never waits for the
    // model lock.
    const int listings = ChannelsListing(nickname);
    TIRCChannel &ch = *channel;
    QByteArray folded;
    bool freed = false;
    {
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
        TIRCUsers::TEntry *e = ch.FUsers.Find(nickname);
        if (!e)
            return;
        folded = e->Folded;
        freed = listings <= 1;
        ch.FUsers.Erase(e);
    }
    if (freed) {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        FKnownUsers.remove(folded);
    }
    // Taking one entry out keeps the order.
}

void TIRCModel::RemoveUser(const QByteArray &channelName, const QByteArray &nickname, bool allChannels)
{
    if (allChannels) {
        QList<QByteArray> names;
        GetChannelsOfUser(nickname, &names);
        for (const QByteArray &name : names)
            RemoveUser(name, nickname, false);
        return;
    }
    TIRCChannelPtr ch = FindChannel(channelName);
    if (ch) {
        RemoveUserFrom(ch, nickname);
        SortUsers(ch->Name);
    }
}

// ---------------------------------------------------------------- updates from the engine

void TIRCModel::UserJoined(const QByteArray &nickname, const QByteArray &host, const QByteArray &channel)
{
    if (nickname == OwnNickname()) {
        // The own join: a record left from before (an own kick keeps it) is
        // started afresh, since the names list that follows lists everybody.
        TIRCChannelPtr old = FindChannel(channel);
        if (old) {
            bool empty;
            {
                std::lock_guard<std::recursive_mutex> users(old->FUsersLock);
                empty = old->FUsers.Count() == 0;
            }
            if (!empty) {
                auto fresh = std::make_shared<TIRCChannel>(old->Name);
                {
                    std::lock_guard<std::recursive_mutex> lock(FLock);
                    auto it = std::find(FChannels.begin(), FChannels.end(), old);
                    if (it != FChannels.end())
                        *it = fresh;
                }
                QList<QByteArray> names;
                {
                    std::lock_guard<std::recursive_mutex> users(old->FUsersLock);
                    names = old->FUsers.Nicknames();
                }
                ForgetUnlisted(names);
            }
            return;
        }
        FindOrAddChannel(channel);
        return;
    }
    AddUserTo(FindOrAddChannel(channel), nickname, false, host, true);
}

void TIRCModel::NamesList(const QByteArray &channel, const QList<QByteArray> &names)
{
    TIRCChannelPtr channelPtr = FindOrAddChannel(channel);
    TIRCChannel &ch = *channelPtr;

    // Everything that needs no lock first: names with their status character
    // taken off, folded names, collation keys and the new entries, once per
    // name. (Sharing this with a helper thread measured slower and far less
    // steady on two cores: the second thread's heap arena costs more than the
    // halved work saves.)
    struct TName {
        bool Op = false, Voice = false;
        std::unique_ptr<TIRCUsers::TEntry> Entry;
    };
    std::vector<TName> batch(size_t(names.size()));
    for (size_t i = 0; i < batch.size(); ++i) {
        TName &n = batch[i];
        QByteArray nick = TakeStatusPrefixes(names.at(qsizetype(i)), n.Op, n.Voice);
        n.Entry = std::make_unique<TIRCUsers::TEntry>();
        TIRCUsers::TEntry &e = *n.Entry;
        e.Folded = FoldNickname(nick);
        e.Key = SortKeyOf(nick);
        e.Rank = n.Op ? 0 : (n.Voice ? 1 : 2);
        e.User = std::make_shared<TIRCUser>(nick, QByteArray());
        e.Name = std::move(nick);
    }

    std::lock_guard<std::recursive_mutex> model(FLock);
    FKnownUsers.reserve(FKnownUsers.size() + qsizetype(batch.size()));
    std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
    std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
    ch.FUsers.FIndex.reserve(ch.FUsers.FIndex.size() + qsizetype(batch.size()));
    for (TName &n : batch) {
        TIRCUsers::TEntry *&slot = ch.FUsers.FIndex[n.Entry->Folded];
        if (slot) {
            // Listed already: the names list's word on the status counts.
            TIRCUserMode &m = slot->Mode;
            const bool hadVoice = m.Voice;
            m.Op = n.Op;
            m.Voice = n.Voice || (n.Op && hadVoice);
            slot->Rank = RankOfMode(&m);
            ch.FSorted = false;
            continue;
        }
        n.Entry->Mode.Op = n.Op;
        n.Entry->Mode.Voice = n.Voice;
        // Users that other channels list already are shared.
        TIRCUserPtr &known = FKnownUsers[n.Entry->Folded];
        if (known)
            n.Entry->User = known;
        else
            known = n.Entry->User;
        slot = n.Entry.release();
        ch.FUsers.Append(slot);
        ch.FSorted = false;
    }
    if (!ch.FSorted) {
        ch.FUsers.SortAll();
        ch.FSorted = true;
    }
}

void TIRCModel::UserParted(const QByteArray &nickname, const QByteArray &channel)
{
    TIRCChannelPtr ch = FindChannel(channel);
    if (!ch)
        return;
    RemoveUserFrom(ch, nickname);
    if (nickname == OwnNickname())
        RemoveChannel(ch);
}

void TIRCModel::UserKicked(const QByteArray &channel, const QByteArray &kicked)
{
    TIRCChannelPtr ch = FindChannel(channel);
    if (ch)
        RemoveUserFrom(ch, kicked);
}

void TIRCModel::UserQuit(const QByteArray &nickname)
{
    RemoveUser(QByteArray(), nickname, true);
}

bool TIRCModel::NicknameChanged(const QByteArray &oldNickname, const QByteArray &newNickname)
{
    TIRCUserPtr user = FindUser(oldNickname);
    if (!user)
        return false;
    user->SetNickname(newNickname);
    const QByteArray oldFolded = FoldNickname(oldNickname);
    const QByteArray newFolded = FoldNickname(newNickname);
    const QCollatorSortKey key = SortKeyOf(newNickname);
    QList<QByteArray> names;
    GetChannelsOfUser(oldNickname, &names);
    QList<QByteArray> displaced;
    for (const QByteArray &name : names) {
        TIRCChannelPtr ch = FindChannel(name);
        if (!ch)
            continue;
        std::lock_guard<std::recursive_mutex> users(ch->FUsersLock);
        std::lock_guard<std::recursive_mutex> modes(ch->FModesLock);
        TIRCUsers::TEntry *e = ch->FUsers.Find(oldNickname);
        if (!e)
            continue;
        if (newFolded != oldFolded) {
            // A stale entry under the new name would shadow this one.
            if (TIRCUsers::TEntry *other = ch->FUsers.Find(newNickname)) {
                displaced.append(other->Name);
                ch->FUsers.Erase(other);
            }
            ch->FUsers.FIndex.remove(oldFolded);
            ch->FUsers.FIndex.insert(newFolded, e);
        }
        e->Name = newNickname;
        e->Folded = newFolded;
        e->Key = key;
        if (ch->FSorted)
            ch->FUsers.Reposition(e);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        FKnownUsers.remove(oldFolded);
        FKnownUsers.insert(newFolded, user);
    }
    if (!displaced.isEmpty())
        ForgetUnlisted(displaced);
    return true;
}

void TIRCModel::ChannelMode(const QByteArray &channel, const QByteArray &mode, const QByteArray &parameter)
{
    if (IsChannel(parameter))
        return;
    bool set;
    bool op;
    if (mode == "+o") {
        set = true, op = true;
    } else if (mode == "-o") {
        set = false, op = true;
    } else if (mode == "+v") {
        set = true, op = false;
    } else if (mode == "-v") {
        set = false, op = false;
    } else {
        return;
    }
    // The channel of that name, when it lists the user.
    TIRCChannelPtr ch = FindChannel(channel);
    if (!ch || ch->Name != channel)
        return;
    std::lock_guard<std::recursive_mutex> users(ch->FUsersLock);
    TIRCUsers::TEntry *e = ch->FUsers.Find(parameter);
    if (!e)
        return;
    std::lock_guard<std::recursive_mutex> modes(ch->FModesLock);
    TIRCUserMode *m = &e->Mode;
    (op ? m->Op : m->Voice) = set;
    const int rank = RankOfMode(m);
    if (e->Rank != rank) {
        e->Rank = rank;
        if (ch->FSorted)
            ch->FUsers.Reposition(e);
    }
}

TIRCUserPtr TIRCModel::SenderSeen(const QByteArray &senderNickname, const QByteArray &senderHost)
{
    if (senderNickname.isEmpty())
        return nullptr;
    TIRCUserPtr user = FindUser(senderNickname);
    if (user)
        user->SetAddressFrom(senderHost);
    return user;
}

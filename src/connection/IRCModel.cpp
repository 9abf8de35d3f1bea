#include "IRCModel.h"
#include "StatusPrefixUnit.h"

#include <cstring>

#include "UtilsUnit.h"

#include <QCollator>
#include <QHashFunctions>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <new>
#include <stdexcept>

// ---------------------------------------------------------------- helpers

namespace {
constexpr quint64 Ones = 0x0101010101010101ull;

// The ASCII capitals among eight bytes to lower case, the other bytes as they are.
inline quint64 FoldWord(quint64 w) noexcept
{
    const quint64 low7 = w & (0x7F * Ones);
    const quint64 fromA = low7 + (0x80 - 'A') * Ones;     // top bit: the byte is 'A' or above
    const quint64 pastZ = low7 + (0x80 - 'Z' - 1) * Ones; // top bit: the byte is above 'Z'
    const quint64 capital = fromA & ~pastZ & ~w & (0x80 * Ones);
    return w | (capital >> 2);
}

inline quint64 LoadWord(const char *p) noexcept
{
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

// The last 1 to 7 bytes of a name as one word: every byte in it, each in a
// lane of its own or twice, the same way for every name of that length (two
// overlapping loads rather than a copy of variable length).
inline quint64 LoadTail(const char *p, qsizetype n) noexcept
{
    if (n >= 4) {
        quint32 first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return quint64(first) | (quint64(last) << 32);
    }
    return quint64(uchar(p[0])) | (quint64(uchar(p[n / 2])) << 8) | (quint64(uchar(p[n - 1])) << 16);
}
} // namespace

size_t HashNickname(QByteArrayView nickname) noexcept
{
    // Taken once: every index of the process hashes alike, so a hash made for
    // one look-up serves another.
    static const size_t seed = QHashSeed::globalSeed();
    const char *p = nickname.data();
    qsizetype n = nickname.size();
    quint64 h = quint64(seed) ^ (quint64(n) * 0x9E3779B97F4A7C15ull);
    while (n >= 8) {
        h = (h ^ FoldWord(LoadWord(p))) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        h = (h ^ FoldWord(LoadTail(p, n))) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return size_t(h);
}

bool SameNickname(QByteArrayView a, QByteArrayView b) noexcept
{
    if (a.size() != b.size())
        return false;
    const char *p = a.data(), *q = b.data();
    qsizetype n = a.size();
    for (; n >= 8; p += 8, q += 8, n -= 8)
        if (FoldWord(LoadWord(p)) != FoldWord(LoadWord(q)))
            return false;
    return n == 0 || FoldWord(LoadTail(p, n)) == FoldWord(LoadTail(q, n));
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

static QCollator ListCollator(const QLocale &locale, Qt::CaseSensitivity sensitivity)
{
    QCollator c(locale);
    c.setCaseSensitivity(sensitivity);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
    return c;
}

// QCollator is not to be shared between threads; each thread keeps its own.
static QCollator &ThreadCollator()
{
    thread_local QCollator collator = ListCollator(CollationLocale(), Qt::CaseSensitive);
    return collator;
}

static int Sign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

static int CollatorCompare(const QByteArray &a, const QByteArray &b)
{
    return Sign(ThreadCollator().compare(NicknameText(a), NicknameText(b)));
}

int CompareNicknames(const QByteArray &a, const QByteArray &b)
{
    const TAsciiCollation &ascii = TAsciiCollation::Instance();
    if (ascii.Valid() && TAsciiCollation::Covers(a) && TAsciiCollation::Covers(b))
        return ascii.Compare(a, b);
    return CollatorCompare(a, b);
}

// The collator's key of a name the ASCII tables cannot order; none for the others.
static std::unique_ptr<QCollatorSortKey> SortKeyFor(const QByteArray &nickname)
{
    if (TAsciiCollation::Instance().Valid() && TAsciiCollation::Covers(nickname))
        return nullptr;
    return std::make_unique<QCollatorSortKey>(ThreadCollator().sortKey(NicknameText(nickname)));
}

static int RankOfMode(const TIRCUserMode *mode)
{
    if (!mode)
        return 2;
    return mode->Op ? 0 : (mode->Voice ? 1 : 2);
}

// ---------------------------------------------------------------- TAsciiCollation

TAsciiCollation::TAsciiCollation(const QLocale &locale)
{
    QCollator exact = ListCollator(locale, Qt::CaseSensitive);
    QCollator caseless = ListCollator(locale, Qt::CaseInsensitive);
    auto text = [](char c) { return QString(QChar::fromLatin1(c)); };

    // The weights from the collator's order of the single characters: a new
    // primary weight where the case-blind collator tells two neighbours
    // apart, else the next case weight where the exact one does.
    std::vector<char> chars;
    for (int c = 0x21; c <= 0x7E; ++c)
        chars.push_back(char(c));
    std::stable_sort(chars.begin(), chars.end(),
                     [&](char a, char b) { return exact.compare(text(a), text(b)) < 0; });
    uint8_t primary = 0, caseWeight = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || caseless.compare(text(chars[i - 1]), text(chars[i])) != 0) {
            ++primary;
            caseWeight = 0;
        } else if (exact.compare(text(chars[i - 1]), text(chars[i])) != 0) {
            ++caseWeight;
        }
        FPrimary[uchar(chars[i])] = primary;
        FCase[uchar(chars[i])] = caseWeight;
    }

    // The check: every string of one or two characters, in the tables' order,
    // must be in the collator's order too, ties where the collator has ties.
    // Neighbours suffice: both orders are total, so agreeing on each step of
    // the sequence they agree on every pair.
    std::vector<QByteArray> strings;
    strings.reserve(chars.size() * (chars.size() + 1));
    for (char a : chars) {
        strings.push_back(QByteArray(1, a));
        for (char b : chars)
            strings.push_back(QByteArray{} + a + b);
    }
    std::sort(strings.begin(), strings.end(),
              [this](const QByteArray &a, const QByteArray &b) { return Compare(a, b) < 0; });
    for (size_t i = 0; i + 1 < strings.size(); ++i) {
        const int ours = Compare(strings[i], strings[i + 1]);
        const int theirs = Sign(exact.compare(QString::fromLatin1(strings[i]), QString::fromLatin1(strings[i + 1])));
        if (ours != theirs)
            return;
    }
    FValid = true;
}

const TAsciiCollation &TAsciiCollation::Instance()
{
    static const TAsciiCollation instance(CollationLocale());
    return instance;
}

bool TAsciiCollation::Covers(QByteArrayView nickname) noexcept
{
    // Eight bytes at a time: a top bit where a byte is below 0x21, or above
    // 0x7E (with the bytes of 0x80 and more).
    auto outside = [](quint64 w) {
        const quint64 below = (w - 0x21 * Ones) & ~w;
        const quint64 above = (w + (0x7F - 0x7E) * Ones) | w;
        return ((below | above) & (0x80 * Ones)) != 0;
    };
    const char *p = nickname.data();
    qsizetype n = nickname.size();
    for (; n >= 8; p += 8, n -= 8)
        if (outside(LoadWord(p)))
            return false;
    if (n == 0)
        return true;
    char tail[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}; // past the end: inside the range
    std::memcpy(tail, p, size_t(n));
    return !outside(LoadWord(tail));
}

int TAsciiCollation::Compare(QByteArrayView a, QByteArrayView b) const noexcept
{
    const uchar *p = reinterpret_cast<const uchar *>(a.data());
    const uchar *q = reinterpret_cast<const uchar *>(b.data());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != q[i] && FPrimary[p[i]] != FPrimary[q[i]])
            return FPrimary[p[i]] < FPrimary[q[i]] ? -1 : 1;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != q[i] && FCase[p[i]] != FCase[q[i]])
            return FCase[p[i]] < FCase[q[i]] ? -1 : 1;
    return 0;
}

void TAsciiCollation::PackPrimary(QByteArrayView nickname, quint64 &high, quint64 &low) const noexcept
{
    high = 0;
    low = 0;
    const uchar *p = reinterpret_cast<const uchar *>(nickname.data());
    const qsizetype n = nickname.size();
    for (qsizetype i = 0, end = std::min<qsizetype>(n, 7); i < end; ++i)
        high |= quint64(FPrimary[p[i]]) << (8 * (6 - i));
    for (qsizetype i = 7, end = std::min<qsizetype>(n, 15); i < end; ++i)
        low |= quint64(FPrimary[p[i]]) << (8 * (14 - i));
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

QByteArrayView IndexedNickname(const TIRCUser *user)
{
    // Read without the user's lock: the model changes a nickname only under
    // the model lock, and the index of users is read only under it.
    return user->FNickname;
}

// ---------------------------------------------------------------- TIRCUsers
//
// The order is kept in blocks of a few hundred entries, so that inserting or
// removing one user in a channel of tens of thousands moves a few hundred
// pointers instead of all of them. An index finds an entry by its name.

struct TIRCUsers::TEntry {
    QByteArray Name;
    TIRCUserPtr User;
    TBlock *Block = nullptr;
    // The collator's key, only for a name the ASCII tables cannot order.
    std::unique_ptr<QCollatorSortKey> Key;
    TIRCUserMode Mode;
    uint8_t Rank = 2;
};

struct TIRCUsers::TBlock {
    std::vector<TEntry *> Items;
};

static QByteArrayView IndexedNickname(const TIRCUsers::TEntry *entry)
{
    return entry->Name;
}

namespace {
constexpr size_t MaxBlockSize = 512;
constexpr size_t FillBlockSize = 256;
} // namespace

// ---------------------------------------------------------------- TNickIndex

template <class T>
TNickIndex<T>::~TNickIndex() = default;

template <class T>
qsizetype TNickIndex<T>::Locate(QByteArrayView nickname, size_t hash) const
{
    if (FCapacity == 0)
        return -1;
    const qsizetype mask = FCapacity - 1;
    const uint8_t tag = TagOf(hash);
    // Ends: the load stays below the capacity, so an empty slot is ahead.
    for (qsizetype i = qsizetype(hash) & mask;; i = (i + 1) & mask) {
        const uint8_t t = FTags[i];
        if (t == Empty)
            return -1;
        if (t == tag && SameNickname(IndexedNickname(FItems[i]), nickname))
            return i;
    }
}

template <class T>
T *TNickIndex<T>::Find(QByteArrayView nickname, size_t hash) const
{
    const qsizetype i = Locate(nickname, hash);
    return i < 0 ? nullptr : FItems[i];
}

template <class T>
std::pair<T **, bool> TNickIndex<T>::Emplace(QByteArrayView nickname, size_t hash)
{
    MakeRoom(FSize + 1);
    const qsizetype mask = FCapacity - 1;
    const uint8_t tag = TagOf(hash);
    qsizetype free = -1;
    qsizetype i = qsizetype(hash) & mask;
    for (;; i = (i + 1) & mask) {
        const uint8_t t = FTags[i];
        if (t == Empty)
            break;
        if (t == Deleted) {
            if (free < 0)
                free = i;
        } else if (t == tag && SameNickname(IndexedNickname(FItems[i]), nickname)) {
            return {&FItems[i], false};
        }
    }
    if (free >= 0) {
        i = free;
        --FDeleted;
    }
    FTags[i] = tag;
    FItems[i] = nullptr;
    ++FSize;
    return {&FItems[i], true};
}

template <class T>
void TNickIndex<T>::EraseAt(qsizetype slot)
{
    const qsizetype mask = FCapacity - 1;
    --FSize;
    if (FTags[(slot + 1) & mask] != Empty) {
        FTags[slot] = Deleted;
        ++FDeleted;
        return;
    }
    // Before an empty slot no probe needs a mark: clear it, and the marks
    // that lead up to it.
    FTags[slot] = Empty;
    for (qsizetype i = (slot - 1) & mask; FTags[i] == Deleted; i = (i - 1) & mask) {
        FTags[i] = Empty;
        --FDeleted;
    }
}

template <class T>
T *TNickIndex<T>::Take(QByteArrayView nickname)
{
    const qsizetype i = Locate(nickname, HashNickname(nickname));
    if (i < 0)
        return nullptr;
    T *item = FItems[i];
    EraseAt(i);
    ShrinkIfSparse();
    return item;
}

template <class T>
bool TNickIndex<T>::Erase(const T *item)
{
    if (FCapacity == 0)
        return false;
    const size_t hash = HashNickname(IndexedNickname(item));
    const qsizetype mask = FCapacity - 1;
    const uint8_t tag = TagOf(hash);
    for (qsizetype i = qsizetype(hash) & mask; FTags[i] != Empty; i = (i + 1) & mask)
        if (FTags[i] == tag && FItems[i] == item) {
            EraseAt(i);
            ShrinkIfSparse();
            return true;
        }
    return false;
}

template <class T>
void TNickIndex<T>::Reserve(qsizetype count)
{
    MakeRoom(count);
}

template <class T>
void TNickIndex<T>::MakeRoom(qsizetype count)
{
    if (count + FDeleted <= MaxLoad(FCapacity))
        return;
    qsizetype capacity = FCapacity ? FCapacity : 16;
    while (MaxLoad(capacity) < count)
        capacity *= 2;
    // Mostly live items: grow, rather than clearing the marks of taken-out
    // items again and again at the same size.
    if (capacity == FCapacity && count > MaxLoad(capacity) / 2)
        capacity *= 2;
    Rehash(capacity);
}

template <class T>
void TNickIndex<T>::ShrinkIfSparse()
{
    if (FCapacity <= 64 || FSize >= MaxLoad(FCapacity) / 8)
        return;
    qsizetype capacity = 16;
    while (MaxLoad(capacity) < 2 * FSize)
        capacity *= 2;
    try {
        Rehash(capacity);
    } catch (const std::bad_alloc &) {
        // Staying larger is as good: a removal never fails for want of memory.
    }
}

template <class T>
void TNickIndex<T>::Rehash(qsizetype capacity)
{
    auto items = std::make_unique_for_overwrite<T *[]>(size_t(capacity));
    auto tags = std::make_unique<uint8_t[]>(size_t(capacity)); // all Empty
    const qsizetype mask = capacity - 1;
    for (qsizetype j = 0; j < FCapacity; ++j) {
        if (FTags[j] < Full)
            continue;
        const size_t hash = HashNickname(IndexedNickname(FItems[j]));
        qsizetype i = qsizetype(hash) & mask;
        while (tags[i] != Empty)
            i = (i + 1) & mask;
        tags[i] = TagOf(hash);
        items[i] = FItems[j];
    }
    FItems = std::move(items);
    FTags = std::move(tags);
    FCapacity = capacity;
    FDeleted = 0;
}

template <class T>
std::vector<T *> TNickIndex<T>::TakeAll()
{
    std::vector<T *> all;
    all.reserve(size_t(FSize));
    ForEach([&](T *item) { all.push_back(item); });
    FItems.reset();
    FTags.reset();
    FCapacity = FSize = FDeleted = 0;
    return all;
}

template class TNickIndex<TIRCUsers::TEntry>;
template class TNickIndex<TIRCUser>;

// ---------------------------------------------------------------- TIRCUsers

static inline bool EntryLess(const TIRCUsers::TEntry *a, const TIRCUsers::TEntry *b);

TIRCUsers::TIRCUsers() = default;

TIRCUsers::~TIRCUsers()
{
    Clear();
}

void TIRCUsers::Clear()
{
    for (TEntry *e : FIndex.TakeAll())
        delete e;
    FBlocks.clear();
    FCount = 0;
}

TIRCUsers::TEntry *TIRCUsers::Find(QByteArrayView nickname) const
{
    return FIndex.Find(nickname);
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
    FIndex.Erase(entry);
    delete entry;
}

void TIRCUsers::Reposition(TEntry *entry)
{
    Detach(entry);
    InsertSorted(entry);
}

// -1, 0 or 1 as the names of a and b compare in the list's order.
static int CompareEntryNames(const TIRCUsers::TEntry *a, const TIRCUsers::TEntry *b)
{
    if (!a->Key && !b->Key)
        return TAsciiCollation::Instance().Compare(a->Name, b->Name);
    if (a->Key && b->Key)
        return Sign(a->Key->compare(*b->Key));
    // One name of each kind: the collator itself, so that all of it stays one order.
    return CollatorCompare(a->Name, b->Name);
}

// An entry with its rank and the start of its name's primary weights side by
// side: most comparisons of a sort end on two numbers, without following a
// pointer.
// An entry whose name has a collation key carries the key's address in Low.
struct TIRCUsers::TSortItem {
    // Marks an item with a collation key: a bit above every weight of the
    // first character, which are all below 0x80.
    static constexpr quint64 Keyed = quint64(1) << 55;
    quint64 High = 0, Low = 0;
    TEntry *Entry = nullptr;

    TSortItem(TEntry *entry, const TAsciiCollation &ascii) : Entry(entry)
    {
        if (entry->Key)
            SetKey(entry->Key.get());
        else
            ascii.PackPrimary(entry->Name, High, Low);
        High |= quint64(entry->Rank) << 56;
    }
    void SetKey(const QCollatorSortKey *key)
    {
        High |= Keyed;
        Low = quint64(quintptr(key));
    }
    const QCollatorSortKey &Key() const { return *reinterpret_cast<const QCollatorSortKey *>(quintptr(Low)); }
};

void TIRCUsers::Rebuild(const std::vector<TSortItem> &items)
{
    FBlocks.clear();
    FCount = 0;
    const size_t chunk = (MaxBlockSize + FillBlockSize) / 2;
    for (size_t i = 0; i < items.size(); i += chunk) {
        auto block = std::make_unique<TBlock>();
        const size_t end = std::min(items.size(), i + chunk);
        block->Items.reserve(end - i);
        for (size_t j = i; j < end; ++j) {
            block->Items.push_back(items[j].Entry);
            items[j].Entry->Block = block.get();
        }
        FCount += int(block->Items.size());
        FBlocks.push_back(std::move(block));
    }
}

void TIRCUsers::SortAll()
{
    SortWith({});
}

void TIRCUsers::SortWith(std::vector<TSortItem> &&added)
{
    const TAsciiCollation &ascii = TAsciiCollation::Instance();
    std::vector<TSortItem> items = std::move(added);
    items.reserve(items.size() + size_t(FCount));
    for (const auto &block : FBlocks)
        for (TEntry *e : block->Items)
            items.emplace_back(e, ascii);
    const size_t keyed =
        size_t(std::count_if(items.begin(), items.end(), [](const TSortItem &i) { return i.High & TSortItem::Keyed; }));
    auto asciiLess = [&ascii](const TSortItem &a, const TSortItem &b) {
        if (a.High != b.High)
            return a.High < b.High;
        if (a.Low != b.Low)
            return a.Low < b.Low;
        return ascii.Compare(a.Entry->Name, b.Entry->Name) < 0;
    };
    if (!keyed) {
        std::stable_sort(items.begin(), items.end(), asciiLess);
    } else {
        // A name with a key against one without goes through the collator,
        // which costs far more than comparing keys: with many such names the
        // ASCII names get keys too, for this sort only.
        std::vector<QCollatorSortKey> temporary;
        if (keyed * 5 > items.size()) {
            temporary.reserve(items.size() - keyed); // no moving: the items point into it
            for (TSortItem &item : items)
                if (!(item.High & TSortItem::Keyed)) {
                    temporary.push_back(ThreadCollator().sortKey(NicknameText(item.Entry->Name)));
                    item.SetKey(&temporary.back());
                }
        }
        std::stable_sort(items.begin(), items.end(), [&](const TSortItem &a, const TSortItem &b) {
            if ((a.High >> 56) != (b.High >> 56))
                return a.High < b.High;
            if (a.High & b.High & TSortItem::Keyed)
                return a.Key().compare(b.Key()) < 0;
            if (!((a.High | b.High) & TSortItem::Keyed))
                return asciiLess(a, b);
            return CollatorCompare(a.Entry->Name, b.Entry->Name) < 0;
        });
    }
    Rebuild(items);
}

static inline bool EntryLess(const TIRCUsers::TEntry *a, const TIRCUsers::TEntry *b)
{
    if (a->Rank != b->Rank)
        return a->Rank < b->Rank;
    return CompareEntryNames(a, b) < 0;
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

// The nickname order's tables are built with the first name the model
// lists (a few milliseconds, once per process), not here: a client that joins
// nothing never loads the locale's collation.
TIRCModel::TIRCModel() = default;

TIRCModel::~TIRCModel()
{
    for (TIRCUser *user : FKnownUsers.TakeAll())
        TIRCUserPtr(user, false); // the index's hold goes
}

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
    const size_t hash = HashNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return TIRCUserPtr(FKnownUsers.Find(nickname, hash));
}

void TIRCModel::GetChannelsOfUser(const QByteArray &nickname, QList<QByteArray> *list) const
{
    if (!list)
        return;
    const size_t hash = HashNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (auto it = FChannels.rbegin(); it != FChannels.rend(); ++it) {
        TIRCChannel &ch = **it;
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        if (ch.FUsers.FIndex.Find(nickname, hash))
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
    const size_t hash = HashNickname(nickname);
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return FKnownUsers.Find(nickname, hash) != nullptr;
}

QList<QByteArray> TIRCModel::KnownNicknames() const
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    QList<QByteArray> r;
    r.reserve(FKnownUsers.Size());
    FKnownUsers.ForEach([&](const TIRCUser *user) { r.append(FoldNickname(user->FNickname)); });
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
        for (TIRCUser *user : FKnownUsers.TakeAll())
            TIRCUserPtr(user, false);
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
        const size_t hash = HashNickname(nick);
        bool listed = false;
        for (const auto &ch : FChannels) {
            std::lock_guard<std::recursive_mutex> users(ch->FUsersLock);
            if (ch->FUsers.FIndex.Find(nick, hash)) {
                listed = true;
                break;
            }
        }
        if (!listed)
            ForgetKnown(nick);
    }
}

void TIRCModel::ForgetKnown(QByteArrayView nickname)
{
    TIRCUserPtr(FKnownUsers.Take(nickname), false); // the index's hold goes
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
    const size_t hash = HashNickname(nick);
    TIRCChannel &ch = *channel;

    // Listed already (a names list for a channel that has users): the names
    // list is the server's current word on the status, so it is taken over
    // instead of listing the user twice.
    auto takeOver = [&](TIRCUsers::TEntry *e) {
        if (force) {
            std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
            TIRCUserMode *m = &e->Mode;
            const bool hadVoice = m->Voice;
            m->Op = op;
            m->Voice = voice || (op && hadVoice);
            const int rank = RankOfMode(m);
            if (rank != e->Rank) {
                e->Rank = uint8_t(rank);
                if (ch.FSorted)
                    ch.FUsers.Reposition(e);
            }
        }
        return ch.FUsers.IndexOfEntry(e);
    };
    {
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        if (TIRCUsers::TEntry *e = ch.FUsers.FIndex.Find(nick, hash))
            return takeOver(e);
    }

    TIRCUserPtr user;
    {
        // Listed elsewhere: the same user.
        std::lock_guard<std::recursive_mutex> lock(FLock);
        user = TIRCUserPtr(FKnownUsers.Find(nick, hash));
        if (!user) {
            user = TIRCUserPtr(new TIRCUser(nick, host));
            *FKnownUsers.Emplace(nick, hash).first = TIRCUserPtr(user).detach();
        }
    }

    auto entry = std::make_unique<TIRCUsers::TEntry>();
    entry->Name = nick;
    entry->User = std::move(user);
    entry->Key = SortKeyFor(nick);
    entry->Rank = uint8_t(op ? 0 : (voice ? 1 : 2));
    entry->Mode.Op = op;
    entry->Mode.Voice = voice;

    std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
    auto [slot, fresh] = ch.FUsers.FIndex.Emplace(nick, hash);
    if (!fresh)
        return takeOver(*slot); // listed meanwhile
    *slot = entry.release();
    std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
    if (sorted && ch.FSorted) {
        ch.FUsers.InsertSorted(*slot);
    } else {
        const bool stillSorted =
            ch.FSorted && (ch.FUsers.Count() == 0 || !EntryLess(*slot, ch.FUsers.FBlocks.back()->Items.back()));
        ch.FUsers.Append(*slot);
        ch.FSorted = stillSorted;
    }
    return ch.FUsers.IndexOfEntry(*slot);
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
    QByteArray name;
    bool freed = false;
    {
        std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
        std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
        TIRCUsers::TEntry *e = ch.FUsers.Find(nickname);
        if (!e)
            return;
        name = e->Name;
        freed = listings <= 1;
        ch.FUsers.Erase(e);
    }
    if (freed) {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        ForgetKnown(name);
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
    // taken off, their hashes, the new entries and users, once per name.
    // (Sharing this with a helper thread measured slower and far less steady
    // on two cores: the second thread's heap arena costs more than the halved
    // work saves.)
    // Each new entry with its sort item, and its name's hash beside; each
    // user with two holds, the entry's and the one the known users take over,
    // counted before anybody can see it.
    using TSortItem = TIRCUsers::TSortItem;
    const TAsciiCollation &ascii = TAsciiCollation::Instance();
    std::vector<TSortItem> batch;
    std::vector<size_t> hashes;
    batch.reserve(size_t(names.size()));
    hashes.reserve(size_t(names.size()));
    auto dropEntry = [](TIRCUsers::TEntry *e) {
        TIRCUserPtr(e->User.get(), false); // the spare hold
        delete e;
    };
    for (const QByteArray &name : names) {
        bool op, voice;
        QByteArray nick = TakeStatusPrefixes(name, op, voice);
        auto entry = std::make_unique<TIRCUsers::TEntry>();
        TIRCUsers::TEntry &e = *entry;
        e.Key = SortKeyFor(nick);
        e.Rank = uint8_t(op ? 0 : (voice ? 1 : 2));
        e.Mode.Op = op;
        e.Mode.Voice = voice;
        hashes.push_back(HashNickname(nick));
        auto *user = new TIRCUser(nick, QByteArray());
        user->FHolders.store(2, std::memory_order_relaxed);
        e.User = TIRCUserPtr(user, false);
        e.Name = std::move(nick);
        batch.emplace_back(entry.release(), ascii);
    }

    std::lock_guard<std::recursive_mutex> model(FLock);
    FKnownUsers.Reserve(FKnownUsers.Size() + qsizetype(batch.size()));
    std::lock_guard<std::recursive_mutex> users(ch.FUsersLock);
    std::lock_guard<std::recursive_mutex> modes(ch.FModesLock);
    TNickIndex<TIRCUsers::TEntry> &index = ch.FUsers.FIndex;
    index.Reserve(index.Size() + qsizetype(batch.size()));
    // The new entries stay at the front of the batch, in order.
    size_t added = 0;
    bool changed = false;
    constexpr size_t ahead = 8;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i + ahead < batch.size()) {
            index.Prefetch(hashes[i + ahead]);
            FKnownUsers.Prefetch(hashes[i + ahead]);
        }
        TIRCUsers::TEntry *e = batch[i].Entry;
        auto [slot, fresh] = index.Emplace(e->Name, hashes[i]);
        if (!fresh) {
            // Listed already: the names list's word on the status counts.
            TIRCUserMode &m = (*slot)->Mode;
            const bool hadVoice = m.Voice;
            m.Op = e->Mode.Op;
            m.Voice = e->Mode.Voice || (m.Op && hadVoice);
            (*slot)->Rank = uint8_t(RankOfMode(&m));
            changed = true;
            dropEntry(e);
            continue;
        }
        *slot = e;
        // Users that other channels list already are shared.
        auto [known, unknown] = FKnownUsers.Emplace(e->Name, hashes[i]);
        if (unknown) {
            *known = e->User.get(); // the spare hold
        } else {
            TIRCUserPtr(e->User.get(), false);
            e->User = TIRCUserPtr(*known);
        }
        batch[added++] = batch[i];
    }
    batch.erase(batch.begin() + qsizetype(added), batch.end());
    if (changed) // a name listed twice: the item made for the first is out of date
        for (TSortItem &item : batch)
            item = TSortItem(item.Entry, ascii);
    if (changed || !batch.empty() || !ch.FSorted) {
        ch.FUsers.SortWith(std::move(batch));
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
    TIRCUserPtr user, stale;
    {
        // The known users are keyed by the user's own nickname: it changes
        // while the user is out of that index. A user known under the new
        // name already is stale (its holds elsewhere keep it alive).
        std::lock_guard<std::recursive_mutex> lock(FLock);
        user = TIRCUserPtr(FKnownUsers.Find(oldNickname));
        if (!user)
            return false;
        FKnownUsers.Reserve(FKnownUsers.Size() + 1); // nothing below can fail
        FKnownUsers.Erase(user.get());
        user->SetNickname(newNickname);
        auto [slot, fresh] = FKnownUsers.Emplace(newNickname, HashNickname(newNickname));
        if (!fresh)
            stale = TIRCUserPtr(*slot, false);
        *slot = user.get(); // the index's hold, moved
    }
    const bool sameName = SameNickname(oldNickname, newNickname);
    const std::unique_ptr<QCollatorSortKey> key = SortKeyFor(newNickname);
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
        if (!sameName) {
            // A stale entry under the new name would shadow this one.
            if (TIRCUsers::TEntry *other = ch->FUsers.Find(newNickname)) {
                displaced.append(other->Name);
                ch->FUsers.Erase(other);
            }
            ch->FUsers.FIndex.Reserve(ch->FUsers.FIndex.Size() + 1);
            ch->FUsers.FIndex.Erase(e);
            e->Name = newNickname;
            *ch->FUsers.FIndex.Emplace(e->Name, HashNickname(e->Name)).first = e;
        } else {
            e->Name = newNickname; // the same key: it stays where it is
        }
        e->Key = key ? std::make_unique<QCollatorSortKey>(*key) : nullptr;
        if (ch->FSorted)
            ch->FUsers.Reposition(e);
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

/*
 * Matches senders against wildcard masks and keeps the mask list behind a reader-writer lock.
 * NormalizeIgnoreMask turns typed text into a full nick!user@host mask. SetMasks and Add store
 * masks without case-insensitive duplicates. Matches joins a sender's nick and user@host and tests
 * the result against each mask with WildcardMatches. FEmpty mirrors whether the list is empty and
 * is written under the exclusive lock, so Matches can return false early without taking the lock.
 */
#include "IgnoreListUnit.h"

#include <cstring>
#include <mutex>

namespace {

inline char Fold(char c)
{
    // Only ASCII A to Z are folded; every other byte, including those above 127, must match
    // exactly.
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool SameMask(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool WildcardMatches(QByteArrayView mask, QByteArrayView text)
{
    // Greedy with one back-track point: linear in practice, never exponential.
    qsizetype m = 0, t = 0, starM = -1, starT = 0;
    // Example: mask "a*c" on "abbc". The star records starM 1 and starT 1, then "c" fails against
    // each "b". The loop retries with the star swallowing one more byte each time until "c" meets
    // "c" and both ends are reached.
    while (t < text.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starT = t;
        } else if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(text[t]))) {
            ++m;
            ++t;
        } else if (starM >= 0) {
            m = starM + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the mask's end match an empty rest, so "bob*" matches "bob".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

QByteArray NormalizeIgnoreMask(QByteArrayView typed)
{
    const QByteArray text = typed.toByteArray().trimmed();
    if (text.isEmpty())
        return {};
    for (char c : text)
        if (quint8(c) <= 32)
            return {};
    // Examples: "bob" gives "bob!*@*", "bob!u" gives "bob!u@*" and "u@h" gives "*!u@h"; text
    // holding both separators is kept as typed.
    const bool bang = text.contains('!');
    const bool at = text.contains('@');
    if (bang && at)
        return text;
    if (bang)
        return text + "@*";
    if (at)
        return "*!" + text;
    return text + "!*@*";
}

void TIgnoreList::SetMasks(const QList<QByteArray> &masks)
{
    QList<QByteArray> clean;
    for (const QByteArray &mask : masks) {
        const QByteArray normal = NormalizeIgnoreMask(mask);
        // Empty results and masks already taken (letter case ignored) are skipped, so the first
        // spelling wins. The list is built before the lock is taken, so the lock covers only the
        // swap.
        bool listed = normal.isEmpty();
        for (const QByteArray &have : clean)
            listed = listed || SameMask(have, normal);
        if (!listed)
            clean << normal;
    }
    std::unique_lock lock(FLock);
    FMasks = clean;
    FEmpty.store(FMasks.isEmpty(), std::memory_order_release);
}

QList<QByteArray> TIgnoreList::Masks() const
{
    std::shared_lock lock(FLock);
    return FMasks;
}

bool TIgnoreList::Add(const QByteArray &mask)
{
    if (mask.isEmpty())
        return false;
    std::unique_lock lock(FLock);
    // The duplicate check runs under the same exclusive lock as the append, so two threads adding
    // the same mask cannot both insert it.
    for (const QByteArray &have : FMasks)
        if (SameMask(have, mask))
            return false;
    FMasks << mask;
    FEmpty.store(false, std::memory_order_release);
    return true;
}

bool TIgnoreList::Remove(const QByteArray &mask)
{
    std::unique_lock lock(FLock);
    for (qsizetype i = 0; i < FMasks.size(); ++i)
        if (SameMask(FMasks[i], mask)) {
            FMasks.removeAt(i);
            FEmpty.store(FMasks.isEmpty(), std::memory_order_release);
            return true;
        }
    return false;
}

bool TIgnoreList::Matches(QByteArrayView nick, QByteArrayView userHost) const
{
    if (FEmpty.load(std::memory_order_acquire) || nick.isEmpty() || userHost.isEmpty())
        return false;
    // nick!user@host on the stack for the usual lengths.
    char buffer[512];
    const qsizetype length = nick.size() + 1 + userHost.size();
    QByteArray large;
    char *full = buffer;
    // Example: nick "bob" and "u@h" give length 7 and "bob!u@h" in the stack buffer. Only senders
    // longer than 512 bytes use a heap array.
    if (length > qsizetype(sizeof buffer)) {
        large.resize(length);
        full = large.data();
    }
    std::memcpy(full, nick.data(), size_t(nick.size()));
    full[nick.size()] = '!';
    std::memcpy(full + nick.size() + 1, userHost.data(), size_t(userHost.size()));
    const QByteArrayView sender(full, length);
    std::shared_lock lock(FLock);
    for (const QByteArray &mask : FMasks)
        if (WildcardMatches(mask, sender))
            return true;
    return false;
}

// The senders the user ignores: masks of the form nick!user@host with the
// wildcards * (any run of characters) and ? (one character), compared without
// regard to ASCII letter case. The engine asks the list before it raises a
// message, notice, CTCP query or invitation, so an ignored sender's traffic
// is dropped on the reading thread before anything opens a tab or answers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <atomic>
#include <memory>
#include <shared_mutex>

// Whether text matches a wildcard mask (* and ?), ASCII letters folded.
bool WildcardMatches(QByteArrayView mask, QByteArrayView text);

// The full mask for what the user typed: a nick alone becomes "nick!*@*",
// "nick!user" gets "@*", "user@host" gets "*!" in front. Blanks and control
// characters are not part of a mask: empty when the text holds any, or is
// empty.
QByteArray NormalizeIgnoreMask(QByteArrayView typed);

// Thread-safe: the window thread changes the masks, reading threads ask.
class TIgnoreList
{
public:
    void SetMasks(const QList<QByteArray> &masks);
    QList<QByteArray> Masks() const;
    // Adds a normalized mask; false when it was listed already (letter case
    // ignored) or is empty.
    bool Add(const QByteArray &mask);
    // Removes a mask (letter case ignored); false when it was not listed.
    bool Remove(const QByteArray &mask);

    // Whether a sender (nick, and "user@host" as the prefix gives it) is
    // ignored. A sender without a user and host (a server) never is.
    bool Matches(QByteArrayView nick, QByteArrayView userHost) const;

private:
    mutable std::shared_mutex FLock;
    QList<QByteArray> FMasks;
    std::atomic<bool> FEmpty{true};
};

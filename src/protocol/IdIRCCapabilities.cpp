// TIdIRC: the engine's side of the capability negotiation and the login. The
// state machine is TCapNegotiation; here it is started, fed and obeyed.
#include "IdIRCImpl.h"

#include <cstring>

namespace {

// True when the first n bytes start with word, compared without regard to case, followed by the
// end or a blank: "cap LS" matches "CAP", "CAPX" does not. Only s is upper-cased, so word must be
// given in upper case.
bool WordIs(const char *s, qsizetype n, const char *word)
{
    const qsizetype len = qsizetype(std::strlen(word));
    if (n < len || (n > len && s[len] != ' '))
        return false;
    for (qsizetype i = 0; i < len; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

// Sends what the negotiation asked for and raises its notes; no lock held.
void Perform(TIdIRC *owner, const TCapOutput &out, void (TIdIRC::*send)(const QByteArray &, const QByteArray &))
{
    // Lines go out before any note is raised. No lock is held here, so a handler may call back
    // into the engine, for example EnabledCapabilities, without meeting CapLock already held on
    // its own thread.
    for (const TCapSend &s : out.Send)
        (owner->*send)(s.Line, s.Shown);
    for (const TCapNote &note : out.Notes) {
        // Only 900 goes to OnLoggedIn; every other code, whether the server's or NoSasl and
        // NoAnswer, goes to OnLoginFailed.
        if (note.Code == TCapNote::LoggedIn) {
            if (owner->OnLoggedIn)
                owner->OnLoggedIn(owner, note.Text);
        } else if (owner->OnLoginFailed) {
            owner->OnLoginFailed(owner, note.Code, note.Text);
        }
    }
}

} // namespace

// For a line whose first word is its command, returns 1 for CAP, 2 for AUTHENTICATE, the code for
// 900 to 908, 410, 421 and 451, and 0 otherwise. Params is filled only when the result is not 0.
int IdNegotiationLine(const QByteArray &line, QList<QByteArray> &params)
{
    const char *s = line.constData();
    const qsizetype n = line.size();
    if (n == 0)
        return 0;
    int kind = 0;
    qsizetype skip = 0;
    switch (s[0]) {
    case 'C':
    case 'c':
        if (WordIs(s, n, "CAP"))
            kind = 1, skip = 3;
        break;
    case 'A':
    case 'a':
        if (WordIs(s, n, "AUTHENTICATE"))
            kind = 2, skip = 12;
        break;
    case '4':
    case '9':
        // Exactly three digits, then the end or a blank: "904 nick :failed" gives 904, "4210" is
        // no match.
        if (n >= 3 && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9' && (n == 3 || s[3] == ' ')) {
            const int code = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
            if ((code >= 900 && code <= 908) || code == 410 || code == 421 || code == 451)
                kind = code, skip = 3;
        }
        break;
    default:
        break;
    }
    if (kind)
        params = SplitLineParams(QByteArrayView(s + skip, n - skip));
    return kind;
}

void TIdIRC::StartNegotiation()
{
    TImpl &d = *FImpl;
    TCapOutput out;
    {
        std::lock_guard<std::mutex> l(d.CapLock);
        // Each connect starts from a fresh state machine and an empty hold queue. With
        // CapNegotiation off, Start is not called, Negotiating() stays false and nothing is held.
        d.Cap = TCapNegotiation();
        d.Held.clear();
        d.HeldBytes = 0;
        if (CapNegotiation)
            d.Cap.Start(SaslAccount, SaslPassword, IdNowMs(), out);
        // CapDeadlineMs is an atomic copy, so NegotiationDeadlineMs reads it without CapLock.
        d.CapDeadlineMs = d.Cap.DeadlineMs();
        d.HoldOutgoing = d.Cap.Negotiating();
    }
    Perform(this, out, &TIdIRC::SendLineShown);
}

bool TIdIRC::HoldDuringNegotiation(const QByteArray &line, const QByteArray &shown)
{
    // What registration itself sends, and what must never wait, goes at once.
    static const char *const KNow[] = {"CAP ", "AUTHENTICATE ", "NICK ", "USER ", "PASS ", "QUIT", "PONG ", "PING "};
    // These prefixes are compared with case at the start of the line. "QUIT" has no blank, so a
    // bare QUIT also passes.
    for (const char *word : KNow)
        if (line.startsWith(word))
            return false;
    TImpl &d = *FImpl;
    std::lock_guard<std::mutex> l(d.CapLock);
    if (!d.HoldOutgoing)
        return false;
    constexpr qsizetype KMaxHeldBytes = 1024 * 1024;
    // Held lines are capped at 1 MiB in all. A line that would pass that is neither held nor sent:
    // 1048000 held plus a 600-byte line exceeds 1048576, so it is dropped.
    if (d.HeldBytes + line.size() > KMaxHeldBytes)
        return true; // a flood typed into a negotiation that hangs: dropped
    d.HeldBytes += line.size();
    d.Held.emplace_back(line, shown);
    return true;
}

void TIdIRC::ReleaseHeldLines()
{
    TImpl &d = *FImpl;
    std::vector<std::pair<QByteArray, QByteArray>> held;
    {
        std::lock_guard<std::mutex> l(d.CapLock);
        // Nothing is released while the negotiation goes on. Once HoldOutgoing is false, later
        // calls return here at once.
        if (!d.HoldOutgoing || d.Cap.Negotiating())
            return;
        // HoldOutgoing is cleared under the lock before the sends, so from now on
        // HoldDuringNegotiation lets lines out directly.
        d.HoldOutgoing = false;
        held.swap(d.Held);
        d.HeldBytes = 0;
    }
    for (const auto &h : held)
        SendLineShown(h.first, h.second);
}

bool TIdIRC::HandleNegotiation(int kind, const QList<QByteArray> &params)
{
    TImpl &d = *FImpl;
    TCapOutput out;
    bool consumed = true;
    {
        std::lock_guard<std::mutex> l(d.CapLock);
        const qint64 now = IdNowMs();
        // Only Numeric can report a line as not the negotiation's. CAP and AUTHENTICATE lines are
        // always consumed.
        if (kind == 1)
            d.Cap.Cap(params, now, out);
        else if (kind == 2)
            d.Cap.Authenticate(params, now, out);
        else
            consumed = d.Cap.Numeric(kind, params, now, out);
        d.CapDeadlineMs = d.Cap.DeadlineMs();
    }
    // Perform runs before ReleaseHeldLines, so a "CAP END" it sends leaves ahead of the held
    // lines.
    Perform(this, out, &TIdIRC::SendLineShown);
    ReleaseHeldLines();
    return consumed;
}

qint64 TIdIRC::NegotiationDeadlineMs() const
{
    return FImpl->CapDeadlineMs.load();
}

void TIdIRC::NegotiationTimedOut()
{
    TImpl &d = *FImpl;
    TCapOutput out;
    {
        std::lock_guard<std::mutex> l(d.CapLock);
        const qint64 now = IdNowMs();
        // The deadline is checked again under the lock, since a line handled after the atomic copy
        // was read may have moved or cleared it; 0 means nothing is awaited.
        if (d.Cap.DeadlineMs() == 0 || now < d.Cap.DeadlineMs())
            return;
        d.Cap.TimedOut(now, out);
        d.CapDeadlineMs = d.Cap.DeadlineMs();
    }
    Perform(this, out, &TIdIRC::SendLineShown);
    ReleaseHeldLines();
}

QList<QByteArray> TIdIRC::EnabledCapabilities() const
{
    std::lock_guard<std::mutex> l(FImpl->CapLock);
    // Enabled() returns a copy taken under CapLock, so any thread may call this.
    return FImpl->Cap.Enabled();
}

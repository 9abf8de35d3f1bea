// TIdIRC: the receiving side. Pre-processing of a received line, the command
// table, the numeric fallback, CTCP recognition, channel-mode expansion and the
// reply accumulator.
#include "IdIRCImpl.h"
#include "MessageTagsUnit.h"

#include <QVarLengthArray>

#include <array>
#include <limits>
#include <utility>
#include <cstring>

namespace {

// A part of the line being handled.
struct TView {
    // Points into the line being handled and owns nothing, so a view is only valid while that line
    // is alive and unchanged.
    const char *P = nullptr;
    qsizetype N = 0;
    // Copies the viewed bytes. A default view (null, 0) gives an empty array.
    QByteArray Bytes() const { return QByteArray(P, N); }
    bool Is(char c) const { return N == 1 && *P == c; }
};

// Searches only [p, end). When p equals end the length is zero and the result is null, as it is
// when there is no blank.
const char *FindBlank(const char *p, const char *end)
{
    return static_cast<const char *>(std::memchr(p, ' ', size_t(end - p)));
}

// The words of a parameter text (split at blanks, empty words dropped), found
// as far as they are asked for.
class TWords {
public:
    // Nothing is scanned here. Words are found on demand and cached, so a handler that needs only
    // the first word never walks a long trailing text.
    TWords(const char *p, qsizetype n) : FPos(p), FEnd(p + n) {}

    // Scans forward only until word i exists or the text runs out, so asking again for a lower
    // index costs nothing. For example, with "a  b c", Get(1) scans "a", skips the two blanks and
    // yields "b".
    bool Get(qsizetype i, TView &word)
    {
        while (FWords.size() <= i && FPos < FEnd)
            ScanNext();
        if (i >= FWords.size())
            return false;
        word = FWords[i];
        return true;
    }
    bool Has(qsizetype i)
    {
        TView w;
        return Get(i, w);
    }
    // When the word is missing, w stays a default view and the result is an empty array rather
    // than a failure.
    QByteArray At(qsizetype i) // the caller made sure it exists
    {
        TView w;
        Get(i, w);
        return w.Bytes();
    }

private:
    // Skips a run of blanks, then takes one word up to the next blank or the end. When only blanks
    // remain, nothing is appended and FPos reaches the end, which stops Get's loop.
    void ScanNext()
    {
        while (FPos < FEnd && *FPos == ' ')
            ++FPos;
        if (FPos >= FEnd)
            return;
        const char *blank = FindBlank(FPos, FEnd);
        const char *stop = blank ? blank : FEnd;
        FWords.append(TView{FPos, stop - FPos});
        FPos = stop;
    }

    const char *FPos;
    const char *FEnd;
    // Up to eight words stay inline without a heap allocation, which covers most command lines.
    QVarLengthArray<TView, 8> FWords;
};

// The text after the n-th blank (n = 1 or 2); all of the text when it has fewer blanks.
TView AfterBlanks(TView p, int n)
{
    // Counts single blanks, not runs. With "a  b" and n = 1, the result is " b". Callers can spot
    // the no-blank case because the result then starts at p.P.
    const char *end = p.P + p.N;
    const char *q = p.P;
    for (int i = 0; i < n; ++i) {
        const char *blank = FindBlank(q, end);
        if (!blank)
            return p;
        q = blank + 1;
    }
    return TView{q, end - q};
}

// A decimal integer with an optional sign; false when the text is not one or
// does not fit.
bool ParseInt64(TView t, qint64 &value)
{
    const char *p = t.P;
    const char *end = t.P + t.N;
    bool negative = false;
    // At most one sign is taken. A text that is only a sign, or is empty, fails below.
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return false;
    quint64 v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // Overflow guard in two steps: refusing v above 2^63/10 before multiplying keeps v*10
        // within 64 bits, and the check after adding caps the magnitude at 2^63.
        if (v > (quint64(1) << 63) / 10)
            return false;
        v = v * 10 + quint64(*p - '0');
        if (v > (quint64(1) << 63))
            return false;
    }
    // A magnitude of exactly 2^63 is valid only when negative. "-9223372036854775808" gives the
    // qint64 minimum, while the same digits without the sign fail here.
    if (!negative && v > quint64(std::numeric_limits<qint64>::max()))
        return false;
    // 0 - v wraps in unsigned arithmetic, so the cast gives the negative value, including the
    // minimum, without signed overflow.
    value = negative ? qint64(0 - v) : qint64(v);
    return true;
}

// Both a text that is not an integer and a value outside int's range give fallback. For example,
// "3000000000" returns fallback.
int ParseInt32(TView t, int fallback)
{
    qint64 v;
    if (!ParseInt64(t, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return fallback;
    return int(v);
}

// A time stamp word: blanks and control characters around it removed, read as a
// decimal integer (0 when it is not one), of which the low 32 bits count.
uint32_t TimeStamp(TView t)
{
    // Bytes up to 32 are blanks and control characters. They are trimmed from both ends before
    // parsing.
    while (t.N > 0 && quint8(t.P[0]) <= 32) {
        ++t.P;
        --t.N;
    }
    while (t.N > 0 && quint8(t.P[t.N - 1]) <= 32)
        --t.N;
    qint64 v;
    if (!ParseInt64(t, v))
        return 0;
    // Negative values wrap modulo 2^32: "-1" gives 0xFFFFFFFF. Text that is not a number gives 0.
    return uint32_t(quint64(v) & 0xFFFFFFFFu);
}

// Only s is uppercased (ASCII letters only), so entry must be written in capitals. Only the first
// len bytes are compared.
bool StartsWithCI(const char *s, qsizetype n, const char *entry, qsizetype len)
{
    if (n < len)
        return false;
    for (qsizetype i = 0; i < len; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != entry[i])
            return false;
    }
    return true;
}

// eNone sends the line to Fallback. Every other entry is handled by Table.
enum TEntry : uint8_t {
    eNone,
    ePrivmsg,
    eNotice,
    eJoin,
    ePart,
    eKick,
    eMode,
    eNick,
    eQuit,
    eInvite,
    eKill,
    ePing,
    eWallops,
    eTopic,
    eError,
    eChghost, // a user's new user name and host (capability "chghost")
    eNumeric, // one of the numerics of the table; the code says which
};

// The numerics that have their own entry in the command table.
constexpr std::array<int, 33> KTableNumerics{1,   4,   219, 235, 263, 302, 303, 315, 318, 323, 324,
                                             329, 331, 332, 333, 341, 342, 347, 349, 351, 353, 365,
                                             366, 368, 369, 374, 376, 381, 382, 383, 391, 394, 477};

// A lookup indexed by every three-digit code 0 to 999, built at compile time from the list above.
struct TNumericTable {
    std::array<bool, 1000> InTable{};
    constexpr TNumericTable()
    {
        for (int c : KTableNumerics)
            InTable[size_t(c)] = true;
    }
};
constexpr TNumericTable KNumerics;

// The entry of the command table that handles the line, and the length of its text.
TEntry MatchEntry(const char *s, qsizetype n, qsizetype &len, int &numeric)
{
    // An empty command matches nothing, so Fallback handles the line.
    if (n == 0)
        return eNone;
    const char c0 = s[0];
    if (c0 >= '0' && c0 <= '9') {
        // Only three leading digits form a code, which keeps the index below 1000. Numerics
        // outside the table go to Fallback, which parses the whole first word.
        if (n >= 3 && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9') {
            const int code = (c0 - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
            if (KNumerics.InTable[size_t(code)]) {
                len = 3;
                numeric = code;
                return eNumeric;
            }
        }
        return eNone;
    }
    struct TName {
        const char *Text;
        qsizetype Len;
        TEntry Entry;
    };
#define ID_E(text, entry)                                                                                              \
    TName { text, qsizetype(sizeof(text) - 1), entry }
    const auto pick = [&](std::initializer_list<TName> names) {
        // Names are tried in list order and the first match wins. Its length tells the caller
        // where the parameters start.
        for (const TName &name : names)
            if (StartsWithCI(s, n, name.Text, name.Len)) {
                len = name.Len;
                return name.Entry;
            }
        return eNone;
    };
    // OR-ing 0x20 lowercases an ASCII capital, so the first letter selects its group in either
    // case.
    switch (c0 | 0x20) {
    case 'p': return pick({ID_E("PRIVMSG", ePrivmsg), ID_E("PART", ePart), ID_E("PING", ePing)});
    case 'n': return pick({ID_E("NOTICE", eNotice), ID_E("NICK", eNick)});
    case 'j': return pick({ID_E("JOIN", eJoin)});
    case 'k': return pick({ID_E("KICK", eKick), ID_E("KILL", eKill)});
    case 'm': return pick({ID_E("MODE", eMode)});
    case 'q': return pick({ID_E("QUIT", eQuit)});
    case 'i': return pick({ID_E("INVITE", eInvite)});
    case 'w': return pick({ID_E("WALLOPS", eWallops)});
    case 't': return pick({ID_E("TOPIC", eTopic)});
    case 'e': return pick({ID_E("ERROR", eError)});
    case 'c': return pick({ID_E("CHGHOST", eChghost)});
    default: return eNone;
    }
#undef ID_E
}

// Unset handlers are skipped, so every event in this file is optional.
template <typename F, typename... A>
inline void Raise(const F &event, A &&...args)
{
    if (event)
        event(std::forward<A>(args)...);
}

} // namespace

namespace {

// The whole of one line's handling, with access to the engine's state.
struct TInbound {
    // Line is the line after tags, prefix and the first trailing colon have been taken off.
    // Handlers that get it whole see that form.
    TIdIRC *Owner;
    TIdIRC::TImpl &D;
    const QByteArray &Line;

    // Other threads read the sender properties under StateLock, so writes from here take it too.
    void SetSender(QByteArray nick, QByteArray host)
    {
        std::lock_guard<std::mutex> l(D.StateLock);
        D.SenderNickname = std::move(nick);
        D.SenderHost = std::move(host);
    }
    void SetSenderNickname(QByteArray nick)
    {
        std::lock_guard<std::mutex> l(D.StateLock);
        D.SenderNickname = std::move(nick);
    }
    QByteArray OwnNickname() const
    {
        std::lock_guard<std::mutex> l(D.StateLock);
        return D.Nickname;
    }
    // S and H are written only on this thread, so they are read without the lock.
    const QByteArray &S() const { return D.SenderNickname; }
    const QByteArray &H() const { return D.SenderHost; }

    // Each entry costs its length plus IdAccumulatorEntryCost. A 100-byte name costs 164. Once the
    // entry or byte limit is reached, texts are silently dropped, and the next Deliver passes only
    // what was kept.
    void Accumulate(const char *p, qsizetype n)
    {
        const qsizetype cost = n + IdAccumulatorEntryCost;
        if (D.Accumulator.size() >= IdMaxAccumulatorEntries || D.AccumulatorBytes + cost > IdMaxAccumulatorBytes)
            return;
        D.AccumulatorBytes += cost;
        D.Accumulator.append(QByteArray(p, n));
    }
    void Accumulate(TView v) { Accumulate(v.P, v.N); }
    void ClearAccumulator()
    {
        D.Accumulator.clear();
        D.AccumulatorBytes = 0;
    }
    // The accumulated list always goes as the last argument. It is cleared afterwards even when no
    // handler is set, so each reply batch starts empty.
    template <typename F, typename... A>
    void Deliver(const F &event, A &&...args)
    {
        Raise(event, Owner, std::forward<A>(args)..., D.Accumulator);
        ClearAccumulator();
    }

    // The sender is on the user's ignore list.
    bool Ignored() const { return Owner->IgnoreList && Owner->IgnoreList->Matches(S(), H()); }
    void Ctcp(bool query, TWords &w, TView a1);
    void ChannelModes(TWords &w, qsizetype k);
    void Table(TEntry entry, int numeric, TView p);
    void Fallback();
};

// Leading and trailing bytes up to 32 are trimmed, which also removes the 0x01 delimiters.
// "\x01PING 123\x01" gives command "PING" and params "123". The command's case is kept as
// received.
void TInbound::Ctcp(bool query, TWords &w, TView a1)
{
    const char *b = a1.P;
    const char *e = a1.P + a1.N;
    while (b < e && quint8(*b) <= 32)
        ++b;
    while (e > b && quint8(e[-1]) <= 32)
        --e;
    const char *blank = FindBlank(b, e);
    const QByteArray command(b, (blank ? blank : e) - b);
    const QByteArray params = blank ? QByteArray(blank + 1, e - blank - 1) : QByteArray();
    const QByteArray target = w.At(0);
    // A reply whose command is "DCC" raises no event. The target is passed in both target
    // positions.
    if (query) {
        Raise(Owner->OnCTCPQuery, Owner, S(), H(), target, target, command, params);
    } else if (command != "DCC") {
        Raise(Owner->OnCTCPReply, Owner, S(), H(), target, target, command, params);
    }
}

// k is the index of the mode word and the channel is the word before it. A mode word needs a sign
// and at least one letter.
void TInbound::ChannelModes(TWords &w, qsizetype k)
{
    TView modes;
    if (!w.Get(k, modes) || modes.N < 2)
        return;
    const QByteArray channel = w.At(k - 1);
    // Any first byte other than '+' counts as '-'.
    const char sign = modes.P[0] == '+' ? '+' : '-';
    static constexpr char KKnown[] = "opsitnmbvkl";
    static constexpr char KWithParam[] = "obvkl";
    qsizetype i = 0;
    // Each known letter raises one event. Letters that take a parameter use up the next word after
    // the mode word, in order. For "#c +ov a b" (k = 1), 'o' gets "a" and 'v' gets "b". Unknown
    // letters take no word.
    for (qsizetype j = 1; j < modes.N; ++j) {
        const char letter = modes.P[j];
        // strchr also finds the terminating NUL, so a NUL byte would count as known without this
        // check.
        if (letter == '\0' || !std::strchr(KKnown, letter))
            continue;
        QByteArray param;
        if (std::strchr(KWithParam, letter)) {
            ++i;
            TView pw;
            // A missing word or a "*" leaves the parameter empty.
            if (w.Get(k + i, pw) && !pw.Is('*'))
                param = pw.Bytes();
        }
        const char mode[2] = {sign, letter};
        Raise(Owner->OnChannelMode, Owner, S(), H(), channel, QByteArray(mode, 2), param);
    }
}

// p holds the parameters after the command word. Its words are found lazily.
void TInbound::Table(TEntry entry, int numeric, TView p)
{
    TWords w(p.P, p.N);
    switch (entry) {
    case ePrivmsg:
    case eNotice: {
        if (Ignored())
            return;
        TView w1;
        // A message needs a target and at least one word of text.
        if (!w.Get(1, w1))
            return;
        // The text is everything after the target, which keeps the blanks between its words.
        const TView a1 = AfterBlanks(p, 1);
        // A text starting with 0x01 is a CTCP query (PRIVMSG) or reply (NOTICE) instead of an
        // ordinary message.
        if (w1.P[0] == '\x01')
            Ctcp(entry == ePrivmsg, w, a1);
        else if (entry == ePrivmsg)
            Raise(Owner->OnPrivateMessage, Owner, S(), H(), w.At(0), a1.Bytes());
        else
            Raise(Owner->OnNotice, Owner, S(), H(), w.At(0), a1.Bytes());
        return;
    }
    case eJoin:
        if (w.Has(0))
            Raise(Owner->OnJoin, Owner, S(), H(), w.At(0));
        return;
    case ePart:
        if (w.Has(0))
            Raise(Owner->OnPart, Owner, S(), H(), w.At(0));
        return;
    case eKick:
        if (w.Has(1))
            Raise(Owner->OnKick, Owner, S(), H(), w.At(0), w.At(1), AfterBlanks(p, 2).Bytes());
        return;
    case eMode: {
        TView w0;
        if (!w.Get(0, w0))
            return;
        // A target starting with a channel prefix character expands per mode letter. Any other
        // target is a user, whose mode word is passed whole.
        if (w0.P[0] == '!' || w0.P[0] == '#' || w0.P[0] == '&' || w0.P[0] == '+')
            ChannelModes(w, 1);
        else if (w.Has(1))
            Raise(Owner->OnUserMode, Owner, S(), H(), w.At(1));
        return;
    }
    case eNick: {
        if (!w.Has(0))
            return;
        // With a single parameter, AfterBlanks returns all of p, so "bob" gives "bob".
        const QByteArray newNick = AfterBlanks(p, 1).Bytes();
        {
            std::lock_guard<std::mutex> l(D.StateLock);
            // The own nickname follows the change only when the sender is the current nickname,
            // compared byte for byte.
            if (D.SenderNickname == D.Nickname)
                D.Nickname = newNick;
        }
        Raise(Owner->OnNicknameChange, Owner, S(), H(), newNick);
        return;
    }
    case eQuit:
        Raise(Owner->OnQuit, Owner, S(), H(), w.Has(1) ? p.Bytes() : QByteArray());
        return;
    case eInvite:
        if (w.Has(1) && !Ignored())
            Raise(Owner->OnInvite, Owner, S(), H(), w.At(0), w.At(1));
        return;
    case eKill:
        Raise(Owner->OnKill, Owner, Line);
        return;
    case ePing:
        if (!w.Has(0))
            return;
        // With OnLineReceived the reading thread has answered it already.
        if (!Owner->OnLineReceived)
            Owner->Pong(w.At(0));
        Raise(Owner->OnPingPong, Owner);
        return;
    case eWallops:
        Raise(Owner->OnWallops, Owner, Line);
        return;
    case eTopic:
        if (w.Has(0))
            Raise(Owner->OnTopic, Owner, S(), H(), w.At(0), AfterBlanks(p, 1).Bytes());
        return;
    case eError:
        Raise(Owner->OnError, Owner, p.Bytes());
        return;
    case eChghost:
        if (w.Has(1))
            Raise(Owner->OnHostChange, Owner, S(), H(), w.At(0) + '@' + w.At(1));
        return;
    case eNumeric:
        break;
    case eNone:
        return;
    }

    // Reached only for eNumeric, with numeric set by MatchEntry.
    switch (numeric) {
    case 1: {
        // Registration is complete, so the negotiation is told and its deadline is cleared.
        // HandleLine releases held lines after this returns.
        std::lock_guard<std::mutex> l(D.CapLock);
        D.Cap.Registered();
        D.CapDeadlineMs = 0;
    }
        Accumulate(p);
        Deliver(Owner->OnServerWelcome);
        return;
    case 4:
        Raise(Owner->OnServerInfo, Owner, p.Bytes());
        return;
    case 219:
        Accumulate(p);
        Deliver(Owner->OnServerStatsReceived);
        return;
    // Having a table entry keeps these out of Fallback, which would add their text to the
    // accumulator.
    case 235:
    case 381:
        return;
    case 263:
        Raise(Owner->OnTryAgain, Owner, AfterBlanks(p, 1).Bytes());
        return;
    case 302:
    case 374:
        Accumulate(p);
        Deliver(Owner->OnUserInfoReceived);
        return;
    case 303:
        Raise(Owner->OnIsOnIRC, Owner, Line);
        return;
    case 315:
        Deliver(Owner->OnWho);
        return;
    case 318:
        Deliver(Owner->OnWhoIs);
        return;
    case 323:
        // Drops the oldest accumulated entry and its cost before the list is delivered.
        if (!D.Accumulator.isEmpty()) {
            D.AccumulatorBytes -= D.Accumulator.first().size() + IdAccumulatorEntryCost;
            D.Accumulator.removeFirst();
        }
        Deliver(Owner->OnServerListReceived);
        return;
    case 324:
        // In "me #chan +nt", the mode word is word 2 and the channel is word 1.
        ChannelModes(w, 2);
        return;
    case 329: {
        TView stamp;
        // Word 1 is the channel and word 2 is the creation time.
        if (w.Get(2, stamp))
            Raise(Owner->OnCreationTime, Owner, w.At(1), TimeStamp(stamp));
        return;
    }
    case 331:
        if (w.Has(0))
            Raise(Owner->OnTopic, Owner, S(), H(), w.At(0), QByteArray());
        return;
    case 332:
        if (w.Has(1))
            Raise(Owner->OnTopic, Owner, S(), H(), w.At(1), AfterBlanks(p, 2).Bytes());
        return;
    case 333: {
        TView setter;
        if (!w.Get(2, setter))
            return;
        // The setter word "nick!user@host" replaces the sender, so the event reports who set the
        // topic rather than the server.
        const char *bang = static_cast<const char *>(std::memchr(setter.P, '!', size_t(setter.N)));
        if (bang)
            SetSender(QByteArray(setter.P, bang - setter.P), QByteArray(bang + 1, setter.P + setter.N - bang - 1));
        else
            SetSender(setter.Bytes(), QByteArray());
        TView stamp;
        if (w.Get(3, stamp))
            Raise(Owner->OnTopicWhoTime, Owner, S(), H(), w.At(1), TimeStamp(stamp));
        return;
    }
    case 341:
        Raise(Owner->OnInviting, Owner, Line);
        return;
    case 342:
        Raise(Owner->OnSummon, Owner, Line);
        return;
    case 347:
        // S() is the sender from this line's prefix, typically the server.
        Deliver(Owner->OnInvitationListReceived, S());
        return;
    case 349:
        Deliver(Owner->OnExceptionListReceived, S());
        return;
    case 351:
        Raise(Owner->OnServerVersion, Owner, Line);
        return;
    case 353: {
        TView name;
        // In "me = #chan a b c", names start at word 3. They pile up until 366 delivers them with
        // its channel word.
        for (qsizetype i = 3; w.Get(i, name); ++i)
            Accumulate(name);
        return;
    }
    case 365:
        Deliver(Owner->OnKnownServersListReceived);
        return;
    case 366:
        if (w.Has(1))
            Deliver(Owner->OnNicknamesListReceived, w.At(1));
        return;
    case 368:
        Deliver(Owner->OnBanListReceived, S());
        return;
    case 369:
        Deliver(Owner->OnWhoWas);
        return;
    case 376:
        Accumulate(p);
        Deliver(Owner->OnMOTD);
        return;
    case 382:
        Raise(Owner->OnRehash, Owner, Line);
        return;
    case 383:
        Raise(Owner->OnService, Owner, Line);
        return;
    case 391:
        Raise(Owner->OnServerTime, Owner, Line);
        return;
    case 394:
        Accumulate(p);
        Deliver(Owner->OnServerUsersListReceived);
        return;
    case 477:
        Raise(Owner->OnNeedReggedNick, Owner, p.Bytes());
        return;
    default:
        return;
    }
}

void TInbound::Fallback()
{
    // Works on the whole line. The first word must be an integer. A non-numeric word gives -1 and
    // the line is ignored.
    const char *s = Line.constData();
    const char *end = s + Line.size();
    const char *blank1 = FindBlank(s, end);
    const int code = ParseInt32(TView{s, (blank1 ? blank1 : end) - s}, -1);
    if (code == -1 || code == 6 || code == 7)
        return;
    const char *blank2 = blank1 ? FindBlank(blank1 + 1, end) : nullptr;
    const bool full = blank2 != nullptr; // "code recipient text"
    // With a recipient, the text is everything after it. "401 me bob No such nick" gives "bob No
    // such nick".
    const TView text = full ? TView{blank2 + 1, end - blank2 - 1} : TView{s + 1, end - s - 1};

    if (code == 10 || (code >= 401 && code <= 424) || (code >= 437 && code <= 470) || (code >= 480 && code <= 502)) {
        Raise(Owner->OnServerError, Owner, code, text.Bytes());
        return;
    }
    switch (code) {
    case 301: {
        if (!full)
            return;
        // The first word of the text is the away user and the rest is the message.
        const char *tEnd = text.P + text.N;
        const char *blank = FindBlank(text.P, tEnd);
        const QByteArray nick(text.P, (blank ? blank : tEnd) - text.P);
        if (nick.isEmpty())
            return;
        const QByteArray message = blank ? QByteArray(blank + 1, tEnd - blank - 1) : QByteArray();
        SetSenderNickname(nick);
        D.Away = true;
        Raise(Owner->OnAway, Owner, nick, H(), message, true);
        return;
    }
    case 305:
    case 306: {
        const bool away = code == 306;
        // 305 and 306 concern the own user, so the own nickname becomes the sender.
        const QByteArray own = OwnNickname();
        SetSenderNickname(own);
        D.Away = away;
        Raise(Owner->OnAway, Owner, own, H(), text.Bytes(), away);
        return;
    }
    case 322: {
        if (!full)
            return;
        TWords tw(text.P, text.N);
        TView channel, count;
        if (!tw.Get(0, channel) || !tw.Get(1, count))
            return;
        // "#chan 12 some topic" gives "some topic". With fewer than two blanks, AfterBlanks
        // returns text itself, which the pointer comparison detects. A count that is not an int
        // gives -1.
        const TView topic = AfterBlanks(text, 2);
        const bool hasTopic = topic.P != text.P;
        Raise(Owner->OnChannelListItem, Owner, channel.Bytes(), hasTopic ? topic.Bytes() : QByteArray(),
              ParseInt32(count, -1));
        return;
    }
    case 431:
    case 432:
    case 433:
    case 436:
        Raise(Owner->OnNicknameError, Owner, code);
        return;
    case 471:
    case 473:
    case 474:
    case 475:
    case 479:
        Raise(Owner->OnJoinError, Owner, code);
        return;
    default:
        // Other numerics (for example the lines of a WHOIS reply or MOTD) collect text for the
        // next delivering numeric.
        Accumulate(text);
        return;
    }
}

} // namespace

// The reading thread can answer a PING with this before the line is handled.
bool TIdIRC::PingToken(const QByteArray &line, QByteArray &token)
{
    const char *p = line.constData();
    const char *end = p + line.size();
    // Tags, then a prefix, each up to its blank.
    for (const char lead : {'@', ':'}) {
        if (p < end && *p == lead) {
            const char *blank = FindBlank(p, end);
            if (!blank)
                return false;
            p = blank + 1;
        }
    }
    if (end - p < 4 || (p[0] | 0x20) != 'p' || (p[1] | 0x20) != 'i' || (p[2] | 0x20) != 'n' || (p[3] | 0x20) != 'g')
        return false;
    p += 4;
    // "PINGX" is some other command, not PING.
    if (p < end && *p != ' ')
        return false;
    // The first word of the parameters, a leading colon taken off as the
    // handling of the line does.
    while (p < end && *p == ' ')
        ++p;
    if (p < end && *p == ':') {
        ++p;
        while (p < end && *p == ' ')
            ++p;
    }
    if (p >= end)
        return false;
    const char *blank = FindBlank(p, end);
    // For "@t=1 :srv PING :abc def", the token is "abc".
    token = QByteArray(p, (blank ? blank : end) - p);
    return true;
}

namespace {
// The server's time of the line this thread is handling; -1 outside a line.
thread_local qint64 tLineTimeMs = -1;
} // namespace

// The value is per thread, so callers on any thread other than the one handling a line get -1.
qint64 TIdIRC::LineTimeMs() const
{
    return tLineTimeMs;
}

void TIdIRC::ProcessLine(QByteArray line)
{
    // Resets the time stamp on every exit, including exceptions, so it never leaks into the next
    // line.
    struct TLineEnd {
        ~TLineEnd() { tLineTimeMs = -1; }
    } lineEnd;
    try {
        HandleLine(std::move(line));
    } catch (...) {
        // OnLineHandled runs even when handling throws. Its own exception is swallowed there, so
        // the original one is rethrown.
        if (OnLineHandled) {
            try {
                OnLineHandled(this);
            } catch (...) {
            }
        }
        throw;
    }
    if (OnLineHandled)
        OnLineHandled(this);
}

void TIdIRC::HandleLine(QByteArray line)
{
    TImpl &d = *FImpl;
    // The tags go first (together with the prefix, below), so they never
    // count as prefix or command. Only the server's time of the line is kept.
    const qsizetype tags = MessageTagsLength(line);
    if (tags > 0) {
        // qMin guards a tags length past the end. The view leaves out the leading byte and any
        // trailing blanks.
        const qsizetype end = qMin(tags, line.size());
        qsizetype text = end;
        while (text > 1 && line.at(text - 1) == ' ')
            --text;
        tLineTimeMs = MessageTagsServerTime(QByteArrayView(line.constData() + 1, text - 1));
        // Such a line raises no event, not even OnRaw.
        if (tags >= line.size())
            return; // a line of only tags says nothing
    }
    // The prefix: ":nick!user@host " or ":server ".
    if (tags < line.size() && line.at(tags) == ':') {
        const char *s = line.constData() + tags;
        const char *end = line.constData() + line.size();
        const char *blank = FindBlank(s, end);
        const char *prefixEnd = blank ? blank : end;
        // The nick runs up to the first '!' and the host is the rest of the prefix (user@host). A
        // line without a prefix keeps the previous line's sender.
        const char *bang = static_cast<const char *>(std::memchr(s + 1, '!', size_t(prefixEnd - s - 1)));
        QByteArray nick, host;
        if (bang) {
            nick = QByteArray(s + 1, bang - s - 1);
            host = QByteArray(bang + 1, prefixEnd - bang - 1);
        } else {
            nick = QByteArray(s + 1, prefixEnd - s - 1);
        }
        {
            std::lock_guard<std::mutex> l(d.StateLock);
            d.SenderNickname = std::move(nick);
            d.SenderHost = std::move(host);
        }
        // A prefix with no blank after it is the whole line. The empty remainder then goes to
        // Fallback and is ignored.
        line.remove(0, blank ? blank - line.constData() + 1 : line.size());
    } else if (tags > 0) {
        line.remove(0, tags);
    }
    // Lines of the capability negotiation and the login are read here whole
    // (their trailing parameter is a list).
    QList<QByteArray> negotiationParams;
    // Read before the colon is removed, so a trailing list keeps its form.
    const int negotiation = IdNegotiationLine(line, negotiationParams);

    // The colon of the first " :" goes: the trailing parameter becomes ordinary words.
    const qsizetype colon = line.indexOf(" :");
    if (colon >= 0)
        line.remove(colon + 1, 1);

    Raise(OnRaw, this, true, std::as_const(line));
    // A negotiation line that HandleNegotiation consumes goes no further. Otherwise it is handled
    // as usual.
    if (negotiation && HandleNegotiation(negotiation, negotiationParams))
        return;

    TInbound in{this, d, line};
    qsizetype len = 0;
    int numeric = 0;
    const TEntry entry = MatchEntry(line.constData(), line.size(), len, numeric);
    if (entry == eNone) {
        in.Fallback();
        return;
    }
    // Skips the command and one blank. qMin covers a line that is only the command.
    const qsizetype start = qMin(line.size(), len + 1);
    in.Table(entry, numeric, TView{line.constData() + start, line.size() - start});
    // Held lines go out only after 001 has been handled by Table.
    if (numeric == 1 && d.HoldOutgoing.load())
        ReleaseHeldLines(); // registered: whatever waited for the negotiation goes
}

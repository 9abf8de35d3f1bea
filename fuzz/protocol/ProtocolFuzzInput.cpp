/*
 * Turns one fuzz input into a run of the protocol code, chosen by the first byte. An odd first
 * byte plays the remaining bytes as a SOCKS proxy's replies to a handshake. An even first byte
 * splits the bytes into lines for a fresh IRC engine with every event handler attached, then
 * replays those lines through the capability negotiation. Each handler reads all its arguments by
 * adding their sizes and last bytes to one shared volatile sum.
 */
#include "ProtocolFuzzInput.h"

#include "IdIRC.h"
#include "IdIRCImpl.h"
#include "MessageTagsUnit.h"
#include "LineSplitter.h"
#include "Socks.h"

namespace {

// Writes to a volatile object cannot be skipped, so every value added here has truly been read.
volatile size_t GSink;

void Add(size_t v)
{
    GSink = GSink + v;
}
void Touch(const QByteArray &b)
{
    // Size plus last byte: "ab" adds 2 + 98 = 100. An empty array adds 0 and back() is never
    // called on it.
    Add(size_t(b.size()) + (b.isEmpty() ? 0 : size_t(quint8(b.back()))));
}
void Touch(const TIdStrings &l)
{
    for (const QByteArray &b : l)
        Touch(b);
}

void AttachAll(TIdIRC &irc)
{
    using B = const QByteArray &;
    irc.OnRaw = [](TIdIRC *, bool, B m) { Touch(m); };
    irc.OnServerWelcome = [](TIdIRC *, const TIdStrings &l) { Touch(l); };
    irc.OnServerInfo = [](TIdIRC *, B m) { Touch(m); };
    irc.OnPrivateMessage = [](TIdIRC *, B a, B b, B c, B d) { Touch(a), Touch(b), Touch(c), Touch(d); };
    irc.OnNotice = [](TIdIRC *, B a, B b, B c, B d) { Touch(a), Touch(b), Touch(c), Touch(d); };
    irc.OnCTCPQuery = [](TIdIRC *, B a, B b, B c, B d, B e, B f) { Touch(a), Touch(b), Touch(c), Touch(d), Touch(e), Touch(f); };
    // Events with the same signature share one lambda, so assigning the already-set member copies
    // it.
    irc.OnCTCPReply = irc.OnCTCPQuery;
    irc.OnJoin = [](TIdIRC *, B a, B b, B c) { Touch(a), Touch(b), Touch(c); };
    irc.OnPart = irc.OnJoin;
    irc.OnKick = [](TIdIRC *, B a, B b, B c, B d, B e) { Touch(a), Touch(b), Touch(c), Touch(d), Touch(e); };
    irc.OnNicknameChange = [](TIdIRC *, B a, B b, B c) { Touch(a), Touch(b), Touch(c); };
    irc.OnQuit = irc.OnNicknameChange;
    irc.OnInvite = [](TIdIRC *, B a, B b, B c, B d) { Touch(a), Touch(b), Touch(c), Touch(d); };
    irc.OnTopic = irc.OnInvite;
    irc.OnTopicWhoTime = [](TIdIRC *, B a, B b, B c, uint32_t t) { Touch(a), Touch(b), Touch(c), Add(size_t(t)); };
    irc.OnCreationTime = [](TIdIRC *, B a, uint32_t t) { Touch(a), Add(size_t(t)); };
    irc.OnChannelMode = [](TIdIRC *, B a, B b, B c, B d, B e) { Touch(a), Touch(b), Touch(c), Touch(d), Touch(e); };
    irc.OnUserMode = [](TIdIRC *, B a, B b, B c) { Touch(a), Touch(b), Touch(c); };
    irc.OnAway = [](TIdIRC *, B a, B b, B c, bool w) { Touch(a), Touch(b), Touch(c), Add(size_t(w)); };
    const auto channelList = [](TIdIRC *, B c, const TIdStrings &l) { Touch(c), Touch(l); };
    irc.OnNicknamesListReceived = channelList;
    irc.OnBanListReceived = channelList;
    irc.OnExceptionListReceived = channelList;
    irc.OnInvitationListReceived = channelList;
    const auto list = [](TIdIRC *, const TIdStrings &l) { Touch(l); };
    // All nine list events take a single list, so one lambda serves them all.
    for (TIdIRC::TListEvent *e : {&irc.OnWho, &irc.OnWhoIs, &irc.OnWhoWas, &irc.OnMOTD, &irc.OnUserInfoReceived,
                                  &irc.OnServerListReceived, &irc.OnServerStatsReceived, &irc.OnServerUsersListReceived,
                                  &irc.OnKnownServersListReceived})
        *e = list;
    irc.OnChannelListItem = [](TIdIRC *, B a, B b, int n) { Touch(a), Touch(b), Add(size_t(n)); };
    irc.OnServerError = [](TIdIRC *, int n, B m) { Touch(m), Add(size_t(n)); };
    irc.OnNicknameError = [](TIdIRC *, int n) { Add(size_t(n)); };
    irc.OnJoinError = irc.OnNicknameError;
    irc.OnLoggedIn = [](TIdIRC *, B a) { Touch(a); };
    irc.OnLoginFailed = [](TIdIRC *, int n, B m) { Touch(m), Add(size_t(n)); };
    const auto message = [](TIdIRC *, B m) { Touch(m); };
    for (TIdIRC::TMessageEvent *e : {&irc.OnTryAgain, &irc.OnError, &irc.OnNeedReggedNick, &irc.OnKill, &irc.OnWallops,
                                     &irc.OnIsOnIRC, &irc.OnInviting, &irc.OnSummon, &irc.OnRehash, &irc.OnService,
                                     &irc.OnServerVersion, &irc.OnServerTime})
        *e = message;
}

void FeedNegotiation(const QList<QByteArray> &lines);

void FeedLines(const uint8_t *data, size_t size, qsizetype limit)
{
    TIdIRC irc;
    irc.SetNickname("me");
    AttachAll(irc);
    // With a limit of 24 even short input produces over-long lines, so the splitter's cutting path
    // gets exercised.
    TLineSplitter splitter(limit);
    QList<QByteArray> lines;
    const auto handle = [&](QByteArray &&line) {
        // The trap ends the run at once, so the fuzzer records a line longer than the limit as a
        // crash.
        if (line.size() > limit)
            __builtin_trap(); // the splitter let a line through that is too long
        // Only the first 256 lines are kept for the negotiation replay, which bounds that second
        // pass.
        if (lines.size() < 256)
            lines.append(line);
        irc.ProcessLine(std::move(line));
    };
    // Fed in two parts, so that lines also cross a read boundary.
    const size_t half = size / 2;
    splitter.Feed(reinterpret_cast<const char *>(data), qsizetype(half), handle);
    splitter.Feed(reinterpret_cast<const char *>(data + half), qsizetype(size - half), handle);
    QByteArray rest;
    // Trailing bytes with no line end come back here and are handled as one last line.
    if (splitter.TakeRest(rest))
        handle(std::move(rest));
    Touch(irc.Nickname());
    Touch(irc.SenderNickname());
    Touch(irc.SenderHost());
    FeedNegotiation(lines);
}

// The negotiation's state machine, started with a login, fed every line as
// the engine would hand it over (tags and prefix off), and its wait run out
// now and then.
void FeedNegotiation(const QList<QByteArray> &lines)
{
    TCapNegotiation cap;
    TCapOutput out;
    // Start comes before any other call, as a login would, and fills out with its first lines.
    cap.Start("account", "password", 0, out);
    qint64 now = 0;
    for (QByteArray line : lines) {
        const qsizetype tags = MessageTagsLength(line);
        // The first character of the tag part is left out of the parse; with no tags the slice is
        // empty.
        for (const TMessageTag &tag : ParseMessageTags(QByteArrayView(line).first(tags).sliced(qMin<qsizetype>(1, tags))))
            Touch(tag.Key), Touch(tag.Value);
        line.remove(0, tags);
        if (line.startsWith(':'))
            line.remove(0, line.contains(' ') ? line.indexOf(' ') + 1 : line.size());
        QList<QByteArray> params;
        const int kind = IdNegotiationLine(line, params);
        // The clock moves 100 per line, so how soon a wait runs out depends only on the number of
        // lines.
        now += 100;
        // Kind 1 goes to Cap, 2 to Authenticate, other nonzero kinds are numerics. An unrecognised
        // line whose length is a multiple of 7, such as 14, runs the wait out instead.
        if (kind == 1)
            cap.Cap(params, now, out);
        else if (kind == 2)
            cap.Authenticate(params, now, out);
        else if (kind)
            cap.Numeric(kind, params, now, out);
        else if (line.size() % 7 == 0)
            cap.TimedOut(now, out);
        else if (line.startsWith("001"))
            cap.Registered();
    }
    for (const TCapSend &s : out.Send)
        Touch(s.Line), Touch(s.Shown);
    for (const TCapNote &n : out.Notes)
        Touch(n.Text), Add(size_t(n.Code));
    Add(size_t(cap.Enabled().size()));
}

void FeedSocks(uint8_t mode, const uint8_t *data, size_t size)
{
    // Bits 1 and 2 pick the version: mode 0x07 gives (7 >> 1) % 3 = 0, SOCKS4.
    static const TSocksVersion KVersions[] = {TSocksVersion::svSocks4, TSocksVersion::svSocks4A,
                                              TSocksVersion::svSocks5};
    const bool auth = mode & 0x10;
    const QByteArray host = (mode & 0x20) ? QByteArray("irc.example.net") : QByteArray("127.0.0.1");
    TSocksHandshake h(KVersions[(mode >> 1) % 3], host, 6667, 0x7F000001, auth, "user", "password");
    QByteArray out;
    if (!h.Begin(out))
        return;
    size_t pos = 0;
    while (pos < size) {
        const qsizetype need = h.Needed();
        // The handshake is fed exactly the byte count it asks for. The run stops when it asks for
        // none or the input runs short.
        if (need <= 0 || size - pos < size_t(need))
            return;
        const QByteArray in(reinterpret_cast<const char *>(data + pos), need);
        pos += size_t(need);
        const TSocksHandshake::TStep step = h.Feed(in, out);
        Touch(out);
        // Any step other than Continue ends the handshake, success or failure, and its error text
        // is read.
        if (step != TSocksHandshake::TStep::Continue) {
            Touch(h.Error().toUtf8());
            return;
        }
    }
}

} // namespace

void ProtocolFuzzInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    const uint8_t mode = data[0];
    // Bit 0 picks SOCKS, and the rest of the mode byte goes along to choose its options.
    if (mode & 1) {
        FeedSocks(mode, data + 1, size - 1);
        return;
    }
    // Bit 1 of the mode byte picks the 24-byte line limit.
    FeedLines(data + 1, size - 1, (mode & 2) ? 24 : TIdIRC::MaxLineLength);
}

// A hostile server through the real reading thread: floods of replies that
// only accumulate must stay bounded in entries and bytes, and nothing a server
// or a user hands the engine may put a CR, LF or NUL inside an outgoing line.
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

QByteArray Bytes(const char *s, size_t n)
{
    return QByteArray(s, qsizetype(n));
}
#define BYTES(s) Bytes(s, sizeof(s) - 1)

// ---------------------------------------------------------------- accumulator

struct TFloodCase {
    const char *Name;
    QByteArray Text;  // the text of each "999 x :" line
    int Lines;        // how many of them the server sends
    qsizetype MaxKept; // the most entries the welcome may carry
};

void PrintTo(const TFloodCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ProtocolAccumulatorFlood : public testing::TestWithParam<TFloodCase> {};

// The server floods numerics that only accumulate, then sends 001 (which hands
// the list over) and a PING: the list is bounded and the PING still answered.
TEST_P(ProtocolAccumulatorFlood, BoundedAndStillAnswering)
{
    const TFloodCase &c = GetParam();
    TIdIRC irc;
    irc.SetNickname("me");
    irc.SetUsername("u");
    std::atomic<qsizetype> entries{-1};
    std::atomic<qint64> textBytes{-1};
    irc.OnServerWelcome = [&](TIdIRC *, const TIdStrings &list) {
        qint64 bytes = 0;
        for (const QByteArray &s : list)
            bytes += s.size();
        textBytes = bytes;
        entries = list.size();
    };
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));

    const QByteArray one = ":s 999 x :" + c.Text + "\r\n";
    QByteArray chunk;
    constexpr int KPerChunk = 4096;
    for (int i = 0; i < KPerChunk; ++i)
        chunk += one;
    for (int sent = 0; sent < c.Lines; sent += KPerChunk) {
        server.SendRaw(chunk);
        server.Client()->waitForBytesWritten(5000);
    }
    server.Send(":s 001 me :Welcome");
    server.Send("PING :after-flood");
    ASSERT_TRUE(server.Expect("PONG after-flood", 60000));
    ASSERT_GE(entries.load(), 1);
    EXPECT_LE(entries.load(), c.MaxKept);
    // The one line of 001 is kept after whatever the flood left room for.
    EXPECT_LE(textBytes.load(), qint64(c.MaxKept) * (c.Text.size() + 8));
    irc.Disconnect();
}

// At most 262,144 entries, and each costs its bytes and 64 more.
const TFloodCase KFloods[] = {
    {"EmptyTexts", "", 300 * 1024, 256 * 1024},
    {"OneByteTexts", "y", 300 * 1024, 256 * 1024},
    // 200-byte texts: 32 MiB / (200 + 64) entries, though the texts alone fit.
    {"MidSizedTexts", QByteArray(200, 'z'), 160 * 1024, 32 * 1024 * 1024 / (200 + 64) + 1},
};

INSTANTIATE_TEST_SUITE_P(ProtocolHostile, ProtocolAccumulatorFlood, testing::ValuesIn(KFloods),
                         [](const testing::TestParamInfo<TFloodCase> &i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- outgoing lines

struct TOutCase {
    const char *Name;
    // What the server sends first (through the reading thread), if anything.
    QByteArray FromServer;
    // What the user's side does, if anything.
    std::function<void(TIdIRC &)> Action;
    // The lines the server must receive, in order.
    QList<QByteArray> Lines;
    // The OnRaw text of the cut line.
    QByteArray Raw;
};

void PrintTo(const TOutCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ProtocolOutgoingCut : public testing::TestWithParam<TOutCase> {};

TEST_P(ProtocolOutgoingCut, NoSecondCommandSmuggledIn)
{
    const TOutCase &c = GetParam();
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("me");
    irc.SetUsername("u");
    TFakeServer server;
    ASSERT_TRUE(ConnectToFake(irc, server));
    log.Attach(irc, true);
    if (!c.FromServer.isEmpty())
        server.SendRaw(c.FromServer);
    if (c.FromServer.contains("PING")) {
        ASSERT_FALSE(log.WaitFor("PingPong(").isEmpty());
    }
    if (c.Action)
        c.Action(irc);
    irc.SendLine("MARK");
    QList<QByteArray> lines;
    QByteArray line;
    while (server.ReadLine(line, 5000) && line != "MARK")
        lines << line;
    EXPECT_EQ(line, "MARK");
    EXPECT_EQ(lines, c.Lines);
    // The debug tab is told what went out and that the rest was dropped.
    EXPECT_FALSE(log.WaitFor("Raw(out|" + c.Raw + ")", 2000).isEmpty()) << c.Raw.constData();
    irc.Disconnect();
}

const TOutCase KOut[] = {
    {"PingTokenWithCR", "PING :a\rQUIT :bye\r\n", nullptr, {"PONG a"}, "PONG a [cut at CR: 5 bytes not sent]"},
    {"PingTokenWithNul", BYTES("PING :tok\0JOIN #x\r\n"), nullptr, {"PONG tok"},
     "PONG tok [cut at NUL: 5 bytes not sent]"},
    {"CtcpReplyToNickWithCR", {},
     [](TIdIRC &irc) { irc.CTCPReply("bad\rQUIT", "VERSION", "Orvane"); },
     {"NOTICE bad"}, "NOTICE bad [cut at CR: 23 bytes not sent]"},
    {"JoinInvitedChannelWithLF", {}, [](TIdIRC &irc) { irc.Join("#c\nPRIVMSG x :spam"); }, {"JOIN #c"},
     "JOIN #c [cut at LF: 16 bytes not sent]"},
    {"SayWithCRLF", {}, [](TIdIRC &irc) { irc.Say("#c", "hi\r\nQUIT"); }, {"PRIVMSG #c :hi"},
     "PRIVMSG #c :hi [cut at CR: 6 bytes not sent]"},
    {"TypedRawLineLeadingLF", {}, [](TIdIRC &irc) { irc.SendLine("\nQUIT"); }, {},
     "[cut at LF: 5 bytes not sent]"},
    {"PartReasonWithNul", {}, [](TIdIRC &irc) { irc.Part("#c", BYTES("bye\0QUIT")); }, {"PART #c :bye"},
     "PART #c :bye [cut at NUL: 5 bytes not sent]"},
};

INSTANTIATE_TEST_SUITE_P(ProtocolHostile, ProtocolOutgoingCut, testing::ValuesIn(KOut),
                         [](const testing::TestParamInfo<TOutCase> &i) { return std::string(i.param.Name); });

} // namespace

// The tag section of received lines: parsing and unescaping, the server's
// time, and that tags never reach the prefix or the command parser.
#include "MessageTagsUnit.h"
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

namespace {

struct TTagCase {
    const char *Name;
    QByteArray Text;
    TMessageTags Tags;
};

void PrintTo(const TTagCase &c, std::ostream *os)
{
    *os << c.Name;
}

class MessageTags : public testing::TestWithParam<TTagCase> {};

TEST_P(MessageTags, ParseGivesKeysAndUnescapedValues)
{
    EXPECT_EQ(ParseMessageTags(GetParam().Text), GetParam().Tags);
}

// Escapes: "\:" is ";", "\s" a blank, "\\" a backslash, "\r" and "\n" the line ends; any other
// escaped character stands for itself. A key without "=" gets an empty value, only the first "="
// splits, and a section longer than MaxMessageTagsLength gives no tags at all while one of exactly
// that length is read.
const TTagCase KTagCases[] = {
    {"Plain", "time=2026-12-13T06:01:12.345Z;msgid=abc",
     {{"time", "2026-12-13T06:01:12.345Z"}, {"msgid", "abc"}}},
    {"Escapes", "a=semi\\:space\\sback\\\\cr\\rlf\\n", {{"a", "semi;space back\\cr\rlf\n"}}},
    {"UnknownEscapeDropsBackslash", "a=\\b\\x", {{"a", "bx"}}},
    {"TrailingLoneBackslashGoes", "a=end\\", {{"a", "end"}}},
    {"MissingValue", "account;b", {{"account", ""}, {"b", ""}}},
    {"EmptyValue", "a=;b=", {{"a", ""}, {"b", ""}}},
    {"ValueWithEquals", "a=x=y", {{"a", "x=y"}}},
    {"ClientAndVendorKeys", "+example.com/foo=1;example.org/bar", {{"+example.com/foo", "1"}, {"example.org/bar", ""}}},
    {"EmptyKeysSkipped", ";;=v;a=1;", {{"a", "1"}}},
    {"DuplicateKeyLastValueWins", "a=1;b=2;a=3", {{"a", "3"}, {"b", "2"}}},
    {"Empty", "", {}},
    {"OverTheLimitGivesNothing", "a=" + QByteArray(MaxMessageTagsLength, 'x'), {}},
    {"AtTheLimitIsRead", "a=" + QByteArray(MaxMessageTagsLength - 2, 'x'), {{"a", QByteArray(MaxMessageTagsLength - 2, 'x')}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MessageTags, testing::ValuesIn(KTagCases),
                         [](const testing::TestParamInfo<TTagCase> &i) { return std::string(i.param.Name); });

TEST(MessageTags, EscapeIsTheReverseOfUnescape)
{
    const QByteArray value = "a;b c\\d\re\nf";
    // Escaping maps each special byte to its two-byte form, so unescaping the result restores the
    // value byte for byte.
    EXPECT_EQ(EscapeTagValue(value), "a\\:b\\sc\\\\d\\re\\nf");
    EXPECT_EQ(UnescapeTagValue(EscapeTagValue(value)), value);
}

TEST(MessageTags, FindReadsOneTag)
{
    QByteArray v;
    // The value is unescaped before it is returned.
    EXPECT_TRUE(FindMessageTag("a=1;time=x\\sy;b", "time", v));
    EXPECT_EQ(v, "x y");
    EXPECT_TRUE(FindMessageTag("a=1;b", "b", v));
    EXPECT_EQ(v, "");
    // Keys match whole, so "timex" is not "time"; an over-long section finds nothing.
    EXPECT_FALSE(FindMessageTag("a=1;timex=2", "time", v));
    EXPECT_FALSE(FindMessageTag("time=" + QByteArray(MaxMessageTagsLength, '1'), "time", v));
}

TEST(MessageTags, TakeLeavesTheRestOfTheLine)
{
    const struct {
        QByteArray Line, Tags, Rest;
    } rows[] = {
        {"@a=1;b :nick!u@h PRIVMSG #c :hi", "a=1;b", ":nick!u@h PRIVMSG #c :hi"},
        {"@a=1   PING :x", "a=1", "PING :x"},
        {"@a=1;b=2", "a=1;b=2", ""},   // a line of only tags
        {"@a=1 ", "a=1", ""},
        {"@", "", ""},
        {"PING :x", "", "PING :x"},    // no tags: untouched
        {":s 001 me :@not a tag", "", ":s 001 me :@not a tag"},
    };
    for (const auto &r : rows) {
        QByteArray line = r.Line;
        EXPECT_EQ(TakeMessageTags(line), r.Tags) << r.Line.constData();
        EXPECT_EQ(line, r.Rest) << r.Line.constData();
    }
}

TEST(MessageTags, ServerTime)
{
    const struct {
        QByteArray Text;
        qint64 Ms;
    } rows[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-13T06:01:12.345Z", 1797141672345},
        {"2000-02-29T23:59:59.9Z", 951868799900},
        {"2026-12-13T06:01:12.123456Z", 1797141672123},
        {"2026-12-13T06:01:12.Z", -1},
        {"2026-12-13 06:01:12.345Z", -1},
        {"2026-12-13T06:01:12.345", -1},
        {"2026-13-13T06:01:12.345Z", -1},
        {"2026-12-13T24:01:12.345Z", -1},
        {"2026-12-13T06:01:1x.345Z", -1},
        {"", -1},
    };
    for (const auto &r : rows)
        EXPECT_EQ(ParseServerTime(r.Text), r.Ms) << r.Text.constData();
}

// In the engine: tags go before anything looks at the line.
TEST(MessageTags, EngineStripsTagsBeforePrefixAndCommand)
{
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("me");
    log.Attach(irc, true);
    qint64 seenTime = 0;
    irc.OnPrivateMessage = [&](TIdIRC *e, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                               const QByteArray &text) {
        // LineTimeMs is read inside the handler, where it still holds the time of the line being
        // handled.
        seenTime = e->LineTimeMs();
        log.Add("PrivateMessage(" + from + "|" + host + "|" + to + "|" + text + ")");
    };
    irc.ProcessLine("@time=2026-12-13T06:01:12.345Z;msgid=a\\sb :nick!user@host PRIVMSG #c :hello");
    EXPECT_EQ(seenTime, 1797141672345);
    // A line of only tags produces no event, not even a Raw one.
    irc.ProcessLine("@a=1;b=2");                      // only tags: nothing at all
    irc.ProcessLine("@a=1 PING :tok");                 // tags, no prefix
    // A tag section over the limit is ignored, but the rest of the line is still handled.
    irc.ProcessLine("@" + QByteArray(9000, 'x') + " :n!u@h PRIVMSG #c :long tags");
    irc.ProcessLine("@time=garbage :n!u@h NOTICE #c :bad time");
    // An unreadable time gives -1.
    EXPECT_EQ(irc.LineTimeMs(), -1);
    irc.ProcessLine(":n!u@h NOTICE #c :no tags");
    // A line without tags resets the time to -1 instead of keeping the last one.
    EXPECT_EQ(irc.LineTimeMs(), -1);
    irc.ProcessLine("@time=2026-12-13T06:01:12.345Z :n!u@h CHGHOST newu new.host");
    // With only the new user given as a trailing parameter, CHGHOST yields its Raw event but no
    // HostChange.
    irc.ProcessLine(":n!u@h CHGHOST :newu");
    EXPECT_EQ(log.Events(), (QList<QByteArray>{
                                "Raw(in|PRIVMSG #c hello)",
                                "PrivateMessage(nick|user@host|#c|hello)",
                                "Raw(in|PING tok)",
                                "PingPong()",
                                "Raw(in|PRIVMSG #c long tags)",
                                "PrivateMessage(n|u@h|#c|long tags)",
                                "Raw(in|NOTICE #c bad time)",
                                "Notice(n|u@h|#c|bad time)",
                                "Raw(in|NOTICE #c no tags)",
                                "Notice(n|u@h|#c|no tags)",
                                "Raw(in|CHGHOST newu new.host)",
                                "HostChange(n|u@h|newu@new.host)",
                                "Raw(in|CHGHOST newu)",
                            }));
}

} // namespace

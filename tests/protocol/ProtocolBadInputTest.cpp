// Lines a broken or hostile server may send: too few words, empty lines, only a
// prefix or only " :", NUL bytes, bytes from 0x80 up, huge numbers. The engine
// raises no event where a word is missing, never crashes and stays in step.
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Builds the array from an explicit length, so NUL bytes inside the text are kept instead of
// ending it.
QByteArray Bytes(const char *s, size_t n)
{
    return QByteArray(s, qsizetype(n));
}
// sizeof of a string literal counts its closing NUL, so subtracting one gives the written bytes:
// BYTES("\0\0\0") is three NUL bytes. It works only on literals, since a pointer's sizeof is the
// pointer's size.
#define BYTES(s) Bytes(s, sizeof(s) - 1)

// One row: every line in Lines goes, in order, to the same engine, and Events is the whole
// expected list from all of them together.
struct TBadCase {
    const char *Name;
    QList<QByteArray> Lines;
    QList<QByteArray> Events;
};

// googletest finds this overload and prints a failing row by its name instead of dumping its byte
// lists.
void PrintTo(const TBadCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ProtocolBadInput : public testing::TestWithParam<TBadCase> {};

TEST_P(ProtocolBadInput, NoEventWithoutItsWords)
{
    const TBadCase &c = GetParam();
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("me");
    // Attached without raw logging, so the rows list no Raw(in|...) entries.
    log.Attach(irc);
    for (const QByteArray &line : c.Lines)
        irc.ProcessLine(line);
    EXPECT_EQ(log.Events(), c.Events);
    // Rows such as "NICK :" carry no new name, and they must leave the own nickname untouched.
    EXPECT_EQ(irc.Nickname(), "me");
}

// Worked traces from the rows. In ManyModeLetters, "+oooo a" gives four +o events and only the
// first takes "a", while "++--" names no letter and gives nothing. In HugeNumbers, 99999999999
// users is reported as -1, but -2147483648 fits and is kept. "00000000433" still counts as 433.
// The "x y" tails of codes 401000 and -5 are collected, and 315 then delivers them. EmptyCtcp
// shows that a lone 0x01 still raises a query with an empty command and empty parameters.
const TBadCase KBad[] = {
    {"BareCommands",
     {"PRIVMSG", "NOTICE", "JOIN", "PART", "KICK", "MODE", "NICK", "INVITE", "PING", "TOPIC", "331", "332", "333", "329",
      "324", "366", "353", "322", "301"},
     {}},
    {"OneWordShort",
     {"PRIVMSG #c", "PRIVMSG #c :", "NOTICE #c :", "KICK #c", "INVITE bob", "MODE me", "MODE #c", "MODE #c +",
      ":s 332 me", ":s 333 me #c", ":s 329 me #c", ":s 324 me #c", ":s 366 me", ":s 322 me #c", ":s 322 me", "301 me",
      ":s 301 me  ", "NICK :", "JOIN :", "TOPIC :"},
     {}},
    {"PrefixOnly", {":", ":nick", ":a!b", ": :", "::::"}, {}},
    {"BlankAndColonOnly", {"", " ", " :", "  :  ", ":x  :"}, {}},
    {"NulBytesKept", {BYTES(":a!b@c PRIVMSG #c :x\0y"), BYTES("\0\0\0"), BYTES(":\0!\0 JOIN \0")},
     {BYTES("PrivateMessage(a|b@c|#c|x\0y)"), BYTES("Join(\0|\0|\0)")}},
    {"HighBytesKept", {":\xff\xfe!\x80@\x81 PRIVMSG #\xe9 :\xc3\xa9t\xe9", ":\xff PART \xfe"},
     {"PrivateMessage(\xff\xfe|\x80@\x81|#\xe9|\xc3\xa9t\xe9)", "Part(\xff||\xfe)"}},
    {"HugeNumbers",
     {":s 99999999999999999999 me :x", ":s 401000 me x y", ":s 00000000433 * n :x", ":s -5 me x y",
      ":s 329 me #c 99999999999999999999999", ":s 333 me #c a!b -99999999999999999999", ":s 322 me #c 99999999999 :t",
      ":s 322 me #c -2147483648 :u", ":s 315 me :end"},
     {"NicknameError(433)", "CreationTime(#c|0)", "TopicWhoTime(a|b|#c|0)", "ChannelListItem(#c|t|-1)",
      "ChannelListItem(#c|u|-2147483648)", "Who([x y|x y])"}},
    {"EmptyCtcp", {":a!b@c PRIVMSG me :\x01", ":a!b@c PRIVMSG me :\x01\x01 \x01", ":a!b@c NOTICE me :\x01"},
     {"CTCPQuery(a|b@c|me|me||)", "CTCPQuery(a|b@c|me|me||)", "CTCPReply(a|b@c|me|me||)"}},
    {"ManyModeLetters", {":o!u@h MODE #c +oooo a", ":o!u@h MODE #c ++--"},
     {"ChannelMode(o|u@h|#c|+o|a)", "ChannelMode(o|u@h|#c|+o|)", "ChannelMode(o|u@h|#c|+o|)", "ChannelMode(o|u@h|#c|+o|)"}},
    {"ListsWithNothing", {":s 366 me #c :End", ":s 323 me :End", ":s 001", ":s 376"},
     {"NicknamesListReceived(#c|[])", "ServerListReceived([])", "ServerWelcome([])", "MOTD([])"}},
    {"ErrorAndQuitNeedNoWords", {"ERROR", "QUIT"}, {"Error()", "Quit(||)"}},
};

// Each test is named after its row's Name, so names must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(ProtocolLines, ProtocolBadInput, testing::ValuesIn(KBad),
                         [](const testing::TestParamInfo<TBadCase> &i) { return std::string(i.param.Name); });

// Every command and every three-digit numeric, with every malformed tail and
// prefix: no crash, and the next good line is handled exactly as usual.
TEST(ProtocolBadInputSweep, EngineStaysInStep)
{
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("me");
    // Here raw logging is on, so the check also proves that the sentinel's raw line is reported
    // correctly.
    log.Attach(irc, true);
    // The odd-case spellings are included because command matching ignores case.
    QList<QByteArray> commands{"PRIVMSG", "NOTICE", "JOIN", "PART", "KICK", "MODE", "NICK", "QUIT", "INVITE",
                               "KILL",    "PING",   "WALLOPS", "TOPIC", "ERROR", "privmsg", "NoTiCe"};
    // The codes are padded to three digits, so 0 becomes "000". That makes 16 + 1000 = 1016
    // commands.
    for (int code = 0; code < 1000; ++code)
        commands << QByteArray::number(code).rightJustified(3, '0');
    const QList<QByteArray> tails{"",
                                  " ",
                                  " :",
                                  "  :",
                                  " :x",
                                  " a",
                                  " a b",
                                  " #c +ovkl a",
                                  " me #c",
                                  " me #c a!b",
                                  " a b c d e f g h i j k l",
                                  BYTES(" \0 \0"),
                                  " \x80\xff \xfe",
                                  " 99999999999999999999 99999999999999999999 99999999999999999999",
                                  " * * * *",
                                  " :\x01",
                                  " a :\x01 DCC \x01",
                                  " #c :\x01" "ACTION",
                                  " " + QByteArray(300, 'w')};
    const QList<QByteArray> prefixes{"", ":", ":n!u@h ", ":srv ", ":! "};
    const QByteArray sentinel = ":x!y@z PRIVMSG #sentinel :still in step";
    // 5 prefixes × 1016 commands × 19 tails = 96,520 bad lines, each followed by the sentinel.
    int lines = 0;
    for (const QByteArray &prefix : prefixes)
        for (const QByteArray &command : commands)
            for (const QByteArray &tail : tails) {
                irc.ProcessLine(prefix + command + tail);
                // Drops whatever the bad line raised, so only the sentinel's events are compared.
                log.Clear();
                irc.ProcessLine(sentinel);
                const QList<QByteArray> events = log.Events();
                // The raw text has lost the prefix and the colon before the trailing text. The bad
                // line is printed percent-encoded because it may hold NUL or high bytes.
                ASSERT_EQ(events, (QList<QByteArray>{"Raw(in|PRIVMSG #sentinel still in step)",
                                                     "PrivateMessage(x|y@z|#sentinel|still in step)"}))
                    << (prefix + command + tail).toPercentEncoding().constData();
                log.Clear();
                ++lines;
            }
    // Guards against the loops running short without anyone noticing.
    EXPECT_GT(lines, 90000);
}

} // namespace

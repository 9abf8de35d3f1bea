// Received lines to events: pre-processing, the command table, the numeric
// fallback, CTCP, channel-mode expansion and the reply accumulator. Each row
// feeds lines to a fresh engine and compares every event it raised.
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Fields after Events have defaults, so a short row can leave them out in aggregate
// initialisation.
struct TInboundCase {
    const char *Name;
    QByteArray Nickname; // the engine's own nickname before the lines
    QList<QByteArray> Lines;
    QList<QByteArray> Events;
    // When true, Raw(in|...) events are logged too, and Events must list them.
    bool Raw = false;
    QByteArray NicknameAfter = {};       // checked when not empty
    QByteArray SenderNicknameAfter = {}; // checked when not empty
    // "-" stands for "not checked" because an empty host is itself a value rows expect, as
    // ServerNoticeHasEmptyHost shows.
    QByteArray SenderHostAfter = "-";    // checked unless "-"
};

// The byte that opens and closes CTCP text. As a QByteArray it joins with the string literals in
// the rows by byte-array concatenation.
const QByteArray C1 = "\x01";

void PrintTo(const TInboundCase &c, std::ostream *os)
{
    *os << c.Name;
}

class ProtocolInbound : public testing::TestWithParam<TInboundCase> {};

TEST_P(ProtocolInbound, LinesGiveEvents)
{
    const TInboundCase &c = GetParam();
    TEventLog log;
    TIdIRC irc;
    // Set before any line arrives, because NICK handling compares the sender with it
    // case-sensitively. The row NickMatchIsCaseSensitive keeps "Me" when "me" changes nick.
    irc.SetNickname(c.Nickname);
    log.Attach(irc, c.Raw);
    for (const QByteArray &line : c.Lines)
        irc.ProcessLine(line);
    // Compared as a whole list, so an extra, missing or reordered event fails the row.
    EXPECT_EQ(log.Events(), c.Events);
    if (!c.NicknameAfter.isEmpty()) {
        EXPECT_EQ(irc.Nickname(), c.NicknameAfter);
    }
    if (!c.SenderNicknameAfter.isEmpty()) {
        EXPECT_EQ(irc.SenderNickname(), c.SenderNicknameAfter);
    }
    if (c.SenderHostAfter != "-") {
        EXPECT_EQ(irc.SenderHost(), c.SenderHostAfter);
    }
}

// Worked traces from the rows. In TimeStampsKeepLow32Bits, 99999999999 = 23 × 4294967296 +
// 1215752191, so only 1215752191 survives, and -1 becomes 4294967295. In ModeLaterSignIgnored,
// "+o-v" reports v as +v. In ChannelList, a count of "x" becomes -1, 321 raises nothing, and 323
// delivers an empty list. In WelcomeLinesCollectUntilMotd, 001 delivers only its own line. The
// lines from 002 to 376 are then collected into one MOTD delivery, with "me" kept only in the 376
// entry. In Consumed235And381, 235 and 381 add nothing, so 315 delivers an empty list.
const TInboundCase KCases[] = {
    {"PrivmsgRawAndEvent", "me", {":nick!user@host PRIVMSG #chan :hello world"},
     {"Raw(in|PRIVMSG #chan hello world)", "PrivateMessage(nick|user@host|#chan|hello world)"}, true},
    {"OnlyFirstColonRemoved", "me", {":n!u@h PRIVMSG #c :a :b c"}, {"Raw(in|PRIVMSG #c a :b c)", "PrivateMessage(n|u@h|#c|a :b c)"}, true},
    {"ServerNoticeHasEmptyHost", "me", {":srv1 NOTICE AUTH :*** Looking up your hostname"},
     {"Notice(srv1||AUTH|*** Looking up your hostname)"}, false, {}, "srv1", ""},
    {"NoPrefixFirstLineHasEmptySender", "me", {"NOTICE AUTH :*** Looking up your hostname"},
     {"Notice(||AUTH|*** Looking up your hostname)"}},
    {"NoPrefixKeepsPreviousSender", "me", {":a!b@c PRIVMSG me :hi", "NOTICE AUTH :x y"},
     {"PrivateMessage(a|b@c|me|hi)", "Notice(a|b@c|AUTH|x y)"}},
    {"CommandsIgnoreCase", "me", {":a!b@c privmsg #c :hi there", ":a!b@c Join :#d"},
     {"PrivateMessage(a|b@c|#c|hi there)", "Join(a|b@c|#d)"}},
    {"CtcpQueryWithoutParams", "me", {":a!b@c PRIVMSG me :" + C1 + "VERSION" + C1},
     {"CTCPQuery(a|b@c|me|me|VERSION|)"}},
    {"CtcpAction", "me", {":a!b@c PRIVMSG #c :" + C1 + "ACTION waves hello" + C1},
     {"CTCPQuery(a|b@c|#c|#c|ACTION|waves hello)"}},
    {"CtcpCommandKeepsCase", "me", {":a!b@c PRIVMSG me :" + C1 + "ping 123" + C1}, {"CTCPQuery(a|b@c|me|me|ping|123)"}},
    {"CtcpReply", "me", {":a!b@c NOTICE me :" + C1 + "VERSION Some client 1.0" + C1},
     {"CTCPReply(a|b@c|me|me|VERSION|Some client 1.0)"}},
    {"DccOfferIsAQuery", "me", {":a!b@c PRIVMSG me :" + C1 + "DCC SEND report.txt 3232235777 5000 1024" + C1},
     {"CTCPQuery(a|b@c|me|me|DCC|SEND report.txt 3232235777 5000 1024)"}},
    {"DccInNoticeRaisesNothing", "me", {":a!b@c NOTICE me :" + C1 + "DCC CHAT chat 3232235777 5000" + C1}, {}},
    {"DccCheckIsCaseSensitive", "me", {":a!b@c NOTICE me :" + C1 + "dcc x" + C1}, {"CTCPReply(a|b@c|me|me|dcc|x)"}},
    {"Join", "me", {":n!u@h JOIN :#c"}, {"Join(n|u@h|#c)"}},
    {"PartDropsMessage", "me", {":n!u@h PART #c :see you"}, {"Part(n|u@h|#c)"}},
    {"Kick", "me", {":op!u@h KICK #c bob :flooding the channel"}, {"Kick(op|u@h|#c|bob|flooding the channel)"}},
    {"Invite", "me", {":n!u@h INVITE me :#c"}, {"Invite(n|u@h|me|#c)"}},
    {"Topic", "me", {":n!u@h TOPIC #c :new topic here"}, {"Topic(n|u@h|#c|new topic here)"}},
    {"TopicCleared", "me", {":n!u@h TOPIC #c :"}, {"Topic(n|u@h|#c|)"}},
    {"Error", "me", {"ERROR :Closing Link: me (Quit)"}, {"Error(Closing Link: me (Quit))"}},
    {"ModeTwoParams", "me", {":op!u@h MODE #c +ov alice bob"},
     {"ChannelMode(op|u@h|#c|+o|alice)", "ChannelMode(op|u@h|#c|+v|bob)"}},
    {"ModeLaterSignIgnored", "me", {":op!u@h MODE #c +o-v alice bob"},
     {"ChannelMode(op|u@h|#c|+o|alice)", "ChannelMode(op|u@h|#c|+v|bob)"}},
    {"ModeOnlySomeLettersTakeParams", "me", {":op!u@h MODE #c +imk secret"},
     {"ChannelMode(op|u@h|#c|+i|)", "ChannelMode(op|u@h|#c|+m|)", "ChannelMode(op|u@h|#c|+k|secret)"}},
    {"ModeMissingParamIsEmpty", "me", {":op!u@h MODE #c +l"}, {"ChannelMode(op|u@h|#c|+l|)"}},
    {"ModeUnknownLettersSkipped", "me", {":op!u@h MODE #c +Ct"}, {"ChannelMode(op|u@h|#c|+t|)"}},
    {"ModeMinus", "me", {":op!u@h MODE #c -b *!*@bad"}, {"ChannelMode(op|u@h|#c|-b|*!*@bad)"}},
    {"ModeStarParamIsEmpty", "me", {":op!u@h MODE #c -k *"}, {"ChannelMode(op|u@h|#c|-k|)"}},
    {"ModeSingleCharacterWordRaisesNothing", "me", {":op!u@h MODE #c t"}, {}},
    {"ModeOnUser", "me", {":me!u@h MODE me :+i"}, {"UserMode(me|u@h|+i)"}},
    {"OwnNickChangeFollowed", "me", {":me!u@h NICK :newme"}, {"NicknameChange(me|u@h|newme)"}, false, "newme"},
    {"NickMatchIsCaseSensitive", "Me", {":me!u@h NICK :newme"}, {"NicknameChange(me|u@h|newme)"}, false, "Me"},
    {"OtherNickChange", "me", {":bob!u@h NICK bobby"}, {"NicknameChange(bob|u@h|bobby)"}, false, "me"},
    {"QuitOneWordReasonIsEmpty", "me", {":x!u@h QUIT :Leaving"}, {"Quit(x|u@h|)"}},
    {"QuitReason", "me", {":x!u@h QUIT :Quit: Leaving"}, {"Quit(x|u@h|Quit: Leaving)"}},
    {"Welcome", "me", {":s 001 me :Welcome to the TestNet me"}, {"ServerWelcome([me Welcome to the TestNet me])"}},
    {"ServerInfo", "me", {":s 004 me s ngircd-26 abc def"}, {"ServerInfo(me s ngircd-26 abc def)"}},
    {"WelcomeLinesCollectUntilMotd", "me",
     {":s 001 me :Welcome", ":s 002 me :Your host is s", ":s 005 me NICKLEN=9 :are supported", ":s 375 me :- s Message of the day -",
      ":s 372 me :- line one", ":s 372 me :- line two", ":s 376 me :End of MOTD command"},
     {"ServerWelcome([me Welcome])",
      "MOTD([Your host is s|NICKLEN=9 are supported|- s Message of the day -|- line one|- line two|me End of MOTD command])"}},
    {"ChannelList", "me",
     {":s 321 me Channel :Users  Name", ":s 322 me #a 5 :topic of a", ":s 322 me #b 12 :", ":s 322 me #c x :t c",
      ":s 323 me :End of LIST"},
     {"ChannelListItem(#a|topic of a|5)", "ChannelListItem(#b||12)", "ChannelListItem(#c|t c|-1)",
      "ServerListReceived([])"}},
    {"Names", "me", {":s 353 me = #c :@op +v nick", ":s 353 me = #c :other", ":s 366 me #c :End of NAMES list"},
     {"NicknamesListReceived(#c|[@op|+v|nick|other])"}},
    {"TopicReplies", "me",
     {":s 332 me #c :the topic text", ":s 333 me #c setter!su@sh 1700000000", ":s 331 me #c :No topic is set"},
     {"Topic(s||#c|the topic text)", "TopicWhoTime(setter|su@sh|#c|1700000000)", "Topic(s||me|)"}},
    {"TopicWhoTimeBareNick", "me", {":s 333 me #c setter 1700000000"}, {"TopicWhoTime(setter||#c|1700000000)"}},
    {"TopicWhoTimeWithoutStampSetsSender", "me", {":s 333 me #c setter!a@b"}, {}, false, {}, "setter", "a@b"},
    {"TopicWhoTimeBadStampIsZero", "me", {":s 333 me #c x!y@z soon"}, {"TopicWhoTime(x|y@z|#c|0)"}},
    {"TimeStampsKeepLow32Bits", "me", {":s 329 me #c 99999999999", ":s 329 me #c -1"},
     {"CreationTime(#c|1215752191)", "CreationTime(#c|4294967295)"}},
    {"CreationTime", "me", {":s 329 me #c 1700000000"}, {"CreationTime(#c|1700000000)"}},
    {"ChannelModeReply", "me", {":s 324 me #c +ntk key"},
     {"ChannelMode(s||#c|+n|)", "ChannelMode(s||#c|+t|)", "ChannelMode(s||#c|+k|key)"}},
    {"BanListChannelIsServer", "me",
     {":srv 367 me #c *!*@bad op 1700000000", ":srv 367 me #c *!*@worse op 1700000001",
      ":srv 368 me #c :End of Channel Ban List"},
     {"BanListReceived(srv|[#c *!*@bad op 1700000000|#c *!*@worse op 1700000001])"}},
    {"ExceptionAndInviteLists", "me",
     {":srv 348 me #c *!*@ok", ":srv 349 me #c :End", ":srv 346 me #c *!*@in", ":srv 347 me #c :End"},
     {"ExceptionListReceived(srv|[#c *!*@ok])", "InvitationListReceived(srv|[#c *!*@in])"}},
    {"Whois", "me",
     {":s 311 me bob ~bob host * :Bob B", ":s 319 me bob :#a @#b", ":s 318 me bob :End of WHOIS list"},
     {"WhoIs([bob ~bob host * Bob B|bob #a @#b])"}},
    {"Who", "me", {":s 352 me #c ~u h s bob H :0 Bob", ":s 315 me #c :End of WHO list"}, {"Who([#c ~u h s bob H 0 Bob])"}},
    {"Whowas", "me", {":s 314 me bob ~u h * :Bob", ":s 369 me bob :End of WHOWAS"}, {"WhoWas([bob ~u h * Bob])"}},
    {"UserInfo", "me", {":s 302 me :bob=+~u@h", ":s 374 me :End of INFO list"},
     {"UserInfoReceived([me bob=+~u@h])", "UserInfoReceived([me End of INFO list])"}},
    {"Nick433", "me", {":s 433 * nick :Nickname is already in use"}, {"NicknameError(433)"}},
    {"NickErrors", "me", {":s 431 me :No nickname", ":s 432 me x :Erroneous", ":s 436 me x :Collision"},
     {"NicknameError(431)", "NicknameError(432)", "NicknameError(436)"}},
    {"Numeric434IsAccumulated", "me", {":s 434 me x :y", ":s 472 me q :unknown mode", ":s 315 me :End"},
     {"Who([x y|q unknown mode])"}},
    {"JoinErrors", "me",
     {":s 471 me #c :full", ":s 473 me #c :invite only", ":s 474 me #c :banned", ":s 475 me #c :bad key",
      ":s 479 me #c :bad name"},
     {"JoinError(471)", "JoinError(473)", "JoinError(474)", "JoinError(475)", "JoinError(479)"}},
    {"ServerErrorRanges", "me",
     {":s 401 me bob :No such nick/channel", ":s 403 me #x :No such channel", ":s 424 me :File error",
      ":s 437 me x :unavailable", ":s 502 me :Cant change mode for other users", ":s 010 me other 6667 :Try it"},
     {"ServerError(401|bob No such nick/channel)", "ServerError(403|#x No such channel)",
      "ServerError(424|File error)", "ServerError(437|x unavailable)", "ServerError(502|Cant change mode for other users)",
      "ServerError(10|other 6667 Try it)"}},
    {"ServerErrorShortLineLosesFirstCharacter", "me", {"401 x"}, {"ServerError(401|01 x)"}},
    {"Away301", "me", {":s 301 me bob :gone fishing"}, {"Away(bob||gone fishing|true)"}, false, {}, "bob"},
    {"Away305And306", "me", {":s 306 me :You have been marked as being away", ":s 305 me :You are no longer away"},
     {"Away(me||You have been marked as being away|true)", "Away(me||You are no longer away|false)"}, false, {}, "me"},
    {"TryAgain", "me", {":s 263 me LIST :Server load is too heavy"}, {"TryAgain(LIST Server load is too heavy)"}},
    {"NeedReggedNick", "me", {":s 477 me #c :You need a registered nick"}, {"NeedReggedNick(me #c You need a registered nick)"}},
    {"Consumed235And381", "me", {":s 235 me :End", ":s 381 me :You are now an IRC operator", ":s 315 me :x"}, {"Who([])"}},
    {"Dropped6And7AndNonNumeric", "me", {":s 006 me x", ":s 007 me y", ":s PONG s :tok", "CAP * LS :x", ":s 315 me :x"},
     {"Who([])"}},
    {"EmptyLineOnlyRaw", "me", {""}, {"Raw(in|)"}, true},
    {"StatsAndUsers", "me", {":s 211 me a b", ":s 219 me l :End of STATS", ":s 393 me u", ":s 394 me :End of users"},
     {"ServerStatsReceived([a b|me l End of STATS])", "ServerUsersListReceived([u|me End of users])"}},
    {"LinksList", "me", {":s 364 me s s :0 info", ":s 365 me * :End of LINKS"}, {"KnownServersListReceived([s s 0 info])"}},
    {"IgnoredEntriesGetWholeLine", "me",
     {":k!u@h KILL me :bye", ":w!u@h WALLOPS :hi", ":s 303 me :bob", ":s 341 me bob #c", ":s 342 me bob", ":s 351 me v s :c",
      ":s 382 me f :Rehashing", ":s 383 me :You are service x", ":s 391 me s :Sunday"},
     {"Kill(KILL me bye)", "Wallops(WALLOPS hi)", "IsOnIRC(303 me bob)", "Inviting(341 me bob #c)", "Summon(342 me bob)",
      "ServerVersion(351 me v s c)", "Rehash(382 me f Rehashing)", "Service(383 me You are service x)",
      "ServerTime(391 me s Sunday)"}},
    // An entry matches the first characters of the line, and the one character
    // after them is skipped, blank or not.
    {"EntryMatchesLineStart", "me", {":a!b@c JOINED #x"}, {"Join(a|b@c|D)"}},
};

// Each test is named after its row's Name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ProtocolLines, ProtocolInbound, testing::ValuesIn(KCases),
                         [](const testing::TestParamInfo<TInboundCase> &i) { return std::string(i.param.Name); });

// The accumulator is one list shared by every reply: lines of several replies
// arrive together in the next delivery, and a delivery empties it.
TEST(ProtocolAccumulator, DeliveryEmptiesAndListIsOnlyValidDuringCall)
{
    TIdIRC irc;
    TIdStrings kept;
    int calls = 0;
    // The list is copied out, because the test then checks whether the next delivery still holds
    // the earlier lines.
    irc.OnWhoIs = [&](TIdIRC *, const TIdStrings &l) {
        kept = l;
        ++calls;
    };
    // 311 only adds its line to the shared list and raises nothing yet.
    irc.ProcessLine(":s 311 me bob u h * :Bob");
    irc.ProcessLine(":s 318 me bob :End");
    // A second end-of-WHOIS with nothing collected still raises OnWhoIs, this time with an empty
    // list, which is why calls reaches 2.
    irc.ProcessLine(":s 318 me bob :End");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(kept.isEmpty()) << "the second delivery must not repeat the first one's lines";
}

// A handler that throws ends the handling of its line only; the next line is
// handled normally.
TEST(ProtocolAccumulator, ThrowingHandlerEndsOnlyItsLine)
{
    TEventLog log; // declared first: it outlives the engine and its reading thread
    TIdIRC irc;
    log.Attach(irc);
    // This replaces the OnJoin handler after Attach.
    irc.OnJoin = [](TIdIRC *, const QByteArray &, const QByteArray &, const QByteArray &) {
        throw std::runtime_error("handler failed");
    };
    // The exception reaches the caller of ProcessLine.
    EXPECT_THROW(irc.ProcessLine(":a!b@c JOIN #x"), std::runtime_error);
    irc.ProcessLine(":a!b@c PART #x");
    // The PART line after the failed JOIN is handled in full, and it is the only logged event.
    EXPECT_EQ(log.Events(), QList<QByteArray>{"Part(a|b@c|#x)"});
}

} // namespace

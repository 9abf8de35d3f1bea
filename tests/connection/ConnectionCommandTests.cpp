// The command-line interpreter: each typed line and the request it makes.
#include <gtest/gtest.h>

#include "IRCThreadUnit.h"

namespace {

// One row per typed line. When Makes is false, the row only checks that no request is made, and
// its other fields are ignored. Port -1 and empty texts mean the field stays unset.
struct TCommandCase {
    const char *Line;
    bool Makes;
    uint8_t Type;
    bool Urgent;
    const char *Host;
    int Port;
    const char *Channel;
    const char *Target;
    const char *Modes;
    const char *Text;
};

// line, makes a request, type, urgent, Host, Port, Channel, Target, Modes, Text
const TCommandCase Cases[] = {
    {"", false, 0, false, "", -1, "", "", "", ""},
    {"/foo bar", true, atRaw, false, "", -1, "", "", "", "foo bar"},
    {"/frobnicate  x y ", true, atRaw, false, "", -1, "", "", "", "frobnicate  x y "},
    {"/ ", false, 0, false, "", -1, "", "", "", ""},
    {"/quote PRIVMSG #c :raw  text", true, atRaw, false, "", -1, "", "", "", "PRIVMSG #c :raw  text"},
    {"/RAW names #c", true, atRaw, false, "", -1, "", "", "", "names #c"},
    {"/quote", false, 0, false, "", -1, "", "", "", ""},
    {"/quote   ", false, 0, false, "", -1, "", "", "", ""},
    {"/notice bob hi  there", true, atNotice, false, "", -1, "", "bob", "", "hi  there"},
    {"/notice", false, 0, false, "", -1, "", "", "", ""},
    {"/topic #c new topic", true, atTopic, false, "", -1, "#c", "", "", "new topic"},
    {"/topic #c", true, atTopic, false, "", -1, "#c", "", "", ""},
    {"/topic", false, 0, false, "", -1, "", "", "", ""},
    {"/mode #c +o x", true, atRaw, false, "", -1, "", "", "", "MODE #c +o x"},
    {"/op #c a b  c", true, atRaw, false, "", -1, "", "", "", "MODE #c +ooo a b c"},
    {"/deop #c a", true, atRaw, false, "", -1, "", "", "", "MODE #c -o a"},
    {"/voice #c a b", true, atRaw, false, "", -1, "", "", "", "MODE #c +vv a b"},
    {"/devoice #c a", true, atRaw, false, "", -1, "", "", "", "MODE #c -v a"},
    {"/op #c", false, 0, false, "", -1, "", "", "", ""},
    {"/query bob hello", true, atPrivateMessage, false, "", -1, "", "bob", "", "hello"},
    {"/query bob", false, 0, false, "", -1, "", "", "", ""},
    {"/list #a*", true, atList, false, "", -1, "#a*", "", "", ""},
    {"/help", false, 0, false, "", -1, "", "", "", ""},
    {"/ignore bob", false, 0, false, "", -1, "", "", "", ""},
    {"/unignore bob", false, 0, false, "", -1, "", "", "", ""},
    {"/", false, 0, false, "", -1, "", "", "", ""},
    {"/connect srv1", true, atConnect, false, "srv1", 6667, "", "", "", ""},
    {"/connect srv1 x", true, atConnect, false, "srv1", 6667, "", "", "", ""},
    {"/CONNECT srv1 7000 extra", true, atConnect, false, "srv1", 7000, "", "", "", ""},
    {"/quit", true, atQuit, false, "", -1, "", "", "", ""},
    {"/bye see  you ", true, atQuit, false, "", -1, "", "", "", "see  you "},
    {"/j chan key", true, atJoin, false, "", -1, "#chan", "", "", "key"},
    {"/join &local", true, atJoin, false, "", -1, "&local", "", "", ""},
    {"/Join +modeless", true, atJoin, false, "", -1, "+modeless", "", "", ""},
    {"/join", true, atJoin, false, "", -1, "#", "", "", ""},
    {"/part #c going  now", true, atPart, false, "", -1, "#c", "", "", "going  now"},
    {"/msg nick hello  there", true, atPrivateMessage, false, "", -1, "", "nick", "", "hello  there"},
    {"/msg  nick hi", true, atPrivateMessage, false, "", -1, "", "", "", "nick hi"},
    {"/kick #c bob you know why", true, atKick, true, "", -1, "#c", "bob", "", "you know why"},
    {"/k #c bob", true, atKick, true, "", -1, "#c", "bob", "", ""},
    {"/nick newbie rest", true, atNickname, false, "", -1, "", "newbie", "", ""},
    {"/n x", true, atNickname, false, "", -1, "", "x", "", ""},
    {"/ban #c *!*@bad.host", true, atBan, true, "", -1, "#c", "*!*@bad.host", "+b", ""},
    {"/b #c mask unused", true, atBan, true, "", -1, "#c", "mask", "+b", "unused"},
    {"/kb #c bob spamming", true, atKickBan, true, "", -1, "#c", "bob", "+b", "spamming"},
    {"/kickban #c bob", true, atKickBan, true, "", -1, "#c", "bob", "+b", ""},
    {"/me #c waves", true, atCTCPQuery, false, "", -1, "", "#c", "", "ACTION waves"},
    {"/ME #c waves", true, atCTCPQuery, false, "", -1, "", "#c", "", "waves"},
    {"/Me #c waves back", true, atCTCPQuery, false, "", -1, "", "#c", "", "waves back"},
    {"/ctcp nick version", true, atCTCPQuery, false, "", -1, "", "nick", "", "version"},
    {"/invite bob #c", true, atInvite, false, "", -1, "#c", "bob", "", ""},
    {"/i bob", true, atInvite, false, "", -1, "", "bob", "", ""},
    {"/away", true, atAway, false, "", -1, "", "", "", ""},
    {"/away gone fishing", true, atAway, false, "", -1, "", "", "", "gone fishing"},
    {"/who #c o", true, atWho, false, "", -1, "", "#c o", "", ""},
    {"/w bob", true, atWhois, false, "", -1, "", "bob", "", ""},
    {"/whois bob", true, atWhois, false, "", -1, "", "bob", "", ""},
    {"/whowas bob", true, atWhowas, false, "", -1, "", "bob", "", ""},
    {"/dns localhost extra", true, atLookup, false, "", -1, "", "localhost", "", ""},
    {"msg nick without slash", true, atPrivateMessage, false, "", -1, "", "nick", "", "without slash"},
};

// Notable rows in the table: command names ignore case, except that only lower-case "/me" prefixes
// ACTION. Unknown commands go out raw without the slash. "/join" with no name gives "#". "/op #c a
// b  c" collapses spaces and repeats the mode letter per nick, giving "+ooo a b c". "/connect"
// defaults to port 6667, also for "x". A doubled space after "/msg" leaves Target empty. Kick and
// ban requests are urgent.
TEST(ConnectionCommands, EachLineMakesItsRequest)
{
    for (const TCommandCase &c : Cases) {
        // The line is attached to every failure inside this loop iteration.
        SCOPED_TRACE(c.Line);
        TIRCAction a;
        // ASSERT stops at the first row whose yes/no result is wrong, before its fields would be
        // compared.
        ASSERT_EQ(ParseCommandLine(c.Line, a), c.Makes);
        if (!c.Makes)
            continue;
        EXPECT_EQ(a.ActionType, c.Type);
        EXPECT_EQ(a.Urgent, c.Urgent);
        EXPECT_EQ(a.Host, QByteArray(c.Host));
        EXPECT_EQ(a.Port, c.Port);
        EXPECT_EQ(a.Channel, QByteArray(c.Channel));
        EXPECT_EQ(a.Target, QByteArray(c.Target));
        EXPECT_EQ(a.Modes, QByteArray(c.Modes));
        EXPECT_EQ(a.Text, QByteArray(c.Text));
    }
}

// Lines that make no request, such as "/help", "/ignore bob" and an empty line, leave the command
// queue at 0. Each of the three lines that make a request adds one entry to the command queue and
// none to the general request queue.
TEST(ConnectionCommands, ExecuteCommandQueuesWhatGoesToTheServer)
{
    TIRCThread t;
    t.ExecuteCommand("/help");
    t.ExecuteCommand("/ignore bob");
    t.ExecuteCommand("");
    EXPECT_EQ(t.PendingCommandRequests(), 0);
    t.ExecuteCommand("/join #a");
    t.ExecuteCommand("/msg bob hi");
    t.ExecuteCommand("/foo bar");
    EXPECT_EQ(t.PendingCommandRequests(), 3);
    EXPECT_EQ(t.PendingRequests(), 0);
}

} // namespace

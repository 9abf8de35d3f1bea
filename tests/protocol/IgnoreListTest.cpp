// The ignore list: masks, their matching, and the engine dropping what an
// ignored sender sends while joins, parts and quits still arrive.
#include "IgnoreListUnit.h"
#include "ProtocolTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

// "*" matches any run including an empty one, "?" exactly one character, letter case is ignored,
// and the whole text must match, so "bobby!u@h" fails "bob!*@*".
TEST(ProtocolIgnore, WildcardsAndLetterCase)
{
    struct TCase
    {
        const char *Mask;
        const char *Text;
        bool Matches;
    };
    const TCase cases[] = {
        {"bob!*@*", "bob!u@h", true},
        {"bob!*@*", "BOB!u@h", true},
        {"bob!*@*", "bobby!u@h", false},
        {"*!*@*.bad.example", "x!y@a.bad.example", true},
        {"*!*@*.bad.example", "x!y@bad.example", false},
        {"b?b!*@*", "bab!u@h", true},
        {"b?b!*@*", "bb!u@h", false},
        {"*", "", true},
        {"", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**?", "x", true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WildcardMatches(c.Mask, c.Text), c.Matches) << c.Mask << " " << c.Text;
}

TEST(ProtocolIgnore, TypedMasksAreCompleted)
{
    // Missing parts are filled with "*": a bare nick gets "!*@*", "nick!user" gets "@*" and
    // "user@host" gets "*!" in front, after outer blanks are trimmed.
    EXPECT_EQ(NormalizeIgnoreMask("bob"), "bob!*@*");
    EXPECT_EQ(NormalizeIgnoreMask(" bob!u "), "bob!u@*");
    EXPECT_EQ(NormalizeIgnoreMask("*@bad.host"), "*!*@bad.host");
    EXPECT_EQ(NormalizeIgnoreMask("a!b@c"), "a!b@c");
    // A mask with an inner blank, or an empty one, normalizes to "", which SetMasks drops.
    EXPECT_EQ(NormalizeIgnoreMask("two words"), "");
    EXPECT_EQ(NormalizeIgnoreMask(""), "");

    TIgnoreList list;
    EXPECT_FALSE(list.Matches("bob", "u@h"));
    // "BOB!*@*" duplicates "bob" once normalized, ignoring case, so only the first is kept and "x
    // y" is dropped.
    list.SetMasks({"bob", "BOB!*@*", "*@*.bad", "x y"});
    EXPECT_EQ(list.Masks(), (QList<QByteArray>{"bob!*@*", "*!*@*.bad"}));
    EXPECT_TRUE(list.Matches("Bob", "u@h"));
    EXPECT_TRUE(list.Matches("eve", "e@host.bad"));
    EXPECT_FALSE(list.Matches("eve", "e@host.good"));
    // A server (no user and host) is never ignored.
    EXPECT_FALSE(list.Matches("bob", ""));
    // Add refuses a mask already present in another letter case, and Remove finds one the same
    // way.
    EXPECT_FALSE(list.Add("Bob!*@*"));
    EXPECT_TRUE(list.Remove("BOB!*@*"));
    EXPECT_FALSE(list.Matches("bob", "u@h"));
    EXPECT_FALSE(list.Remove("bob!*@*"));
    // A sender longer than the stack buffer.
    list.Add("*!*@*.long");
    // The assembled nick!user@host is over 600 bytes long here.
    EXPECT_TRUE(list.Matches(QByteArray(300, 'n'), "u@" + QByteArray(300, 'h') + ".long"));
}

TEST(ProtocolIgnore, EngineDropsWhatAnIgnoredSenderSendsButNotWhereHeGoes)
{
    TEventLog log;
    TIdIRC irc;
    irc.SetNickname("me");
    auto list = std::make_shared<TIgnoreList>();
    list->SetMasks({"pest", "*!*@spam.example"});
    irc.IgnoreList = list;
    log.Attach(irc, false);
    // Messages, CTCP queries, DCC offers, actions, notices and invites from an ignored sender are
    // all dropped, and a host-only mask catches any nick.
    const QList<QByteArray> dropped = {
        ":pest!u@h PRIVMSG #c :hello me",
        ":pest!u@h PRIVMSG me :\x01VERSION\x01",
        ":pest!u@h PRIVMSG me :\x01" "DCC SEND f 2130706433 5000 10\x01",
        ":pest!u@h PRIVMSG #c :\x01" "ACTION waves\x01",
        ":pest!u@h NOTICE me :psst",
        ":pest!u@h INVITE me #trap",
        ":other!o@spam.example PRIVMSG me :buy",
    };
    for (const QByteArray &line : dropped)
        irc.ProcessLine(line);
    EXPECT_TRUE(log.Events().isEmpty()) << log.Events().join('\n').toStdString();

    irc.ProcessLine(":pest!u@h JOIN #c");
    irc.ProcessLine(":pest!u@h PART #c");
    irc.ProcessLine(":pest!u@h QUIT :bye");
    irc.ProcessLine(":friend!f@h PRIVMSG #c :hi");
    // The join, part and quit of the ignored nick plus the friend's message make exactly four
    // events.
    EXPECT_EQ(log.Events().size(), 4) << log.Events().join('\n').toStdString();

    // Removing by the normalized form lifts the ignore at once.
    list->Remove("pest!*@*");
    irc.ProcessLine(":pest!u@h PRIVMSG #c :back");
    EXPECT_EQ(log.Events().last(), "PrivateMessage(pest|u@h|#c|back)");
}

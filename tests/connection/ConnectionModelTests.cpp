// The channel and user model, driven by server lines through the engine's
// dispatch, as the reading thread would (here on the window thread, where the
// events run at once).
#include <gtest/gtest.h>

#include "IRCThreadUnit.h"
#include "StatusPrefixUnit.h"

#include <QCollator>
#include <QRandomGenerator>

#include <algorithm>

namespace {

class ConnectionModel : public ::testing::Test {
protected:
    void SetUp() override { T.ChangeNickname("me"); }
    void Line(const QByteArray &line) { T.Engine->ProcessLine(line); }
    QList<QByteArray> Users(const QByteArray &channel)
    {
        TIRCChannelPtr ch = T.FindChannel(channel);
        if (!ch)
            return {};
        TIRCChannel::TUsersLock users(*ch);
        return users->Nicknames();
    }
    void Names(const QByteArray &channel, const QByteArray &names)
    {
        Line(":srv 353 me = " + channel + " :" + names);
        Line(":srv 366 me " + channel + " :End of NAMES list");
    }
    TIRCThread T;
};

using L = QList<QByteArray>;

TEST_F(ConnectionModel, NamesListOrdersOperatorsVoicedThenTheRestInLocaleOrder)
{
    Line(":me!u@h JOIN #a");
    ASSERT_TRUE(T.FindChannel("#a"));
    EXPECT_EQ(Users("#a"), L{});
    Names("#a", "@op +val z x me");
    EXPECT_EQ(Users("#a"), (L{"op", "val", "me", "x", "z"}));
    for (const char *n : {"op", "val", "x", "z", "me", "OP"})
        EXPECT_TRUE(T.IsKnownNickname(n)) << n;
    EXPECT_FALSE(T.IsKnownNickname("nobody"));

    Line(":me!u@h JOIN #b");
    Names("#b", "Carl Bob alice +Zed +adam @x-ray @xa");
    EXPECT_EQ(Users("#b"), (L{"x-ray", "xa", "adam", "Zed", "alice", "Bob", "Carl"}));
    // Lower case before upper case of the same letters. (One server lists a
    // nickname once whatever its letter case, so the list itself cannot
    // hold both.)
    EXPECT_LT(CompareNicknames("bob", "Bob"), 0);
    EXPECT_GT(CompareNicknames("Bob", "bob"), 0);
    EXPECT_LT(CompareNicknames("Bob", "carl"), 0);
}

TEST_F(ConnectionModel, JoinInsertsAtItsSortedPlace)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "@op b d f");
    Line(":c!u@h JOIN #a");
    Line(":A!u@h JOIN #a");
    Line(":zz!u@h JOIN #a");
    EXPECT_EQ(Users("#a"), (L{"op", "A", "b", "c", "d", "f", "zz"}));
    TIRCChannelPtr ch = T.FindChannel("#A");
    TIRCChannel::TUsersLock users(*ch);
    EXPECT_EQ(users->IndexOf("C"), 3);
    EXPECT_EQ(users->Objects(3)->Host(), QByteArray("u@h"));
}

TEST_F(ConnectionModel, ModesMoveUsersAndFollowTheExactChannelName)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "@op a x z @+both");
    TIRCChannelPtr ch = T.FindChannel("#a");
    EXPECT_TRUE(ch->IsOp("both")); // every status character is taken off (multi-prefix)
    EXPECT_TRUE(ch->IsVoice("both"));

    Line(":op!u@h MODE #a +o x");
    EXPECT_EQ(Users("#a"), (L{"both", "op", "x", "a", "z"}));
    EXPECT_TRUE(ch->IsOp("X"));
    Line(":op!u@h MODE #a -o x");
    Line(":op!u@h MODE #a +v z");
    EXPECT_EQ(Users("#a"), (L{"both", "op", "z", "a", "x"}));
    Line(":op!u@h MODE #a -v z");
    EXPECT_EQ(Users("#a"), (L{"both", "op", "a", "x", "z"}));

    // A MODE whose channel differs in letter case changes nothing.
    Line(":op!u@h MODE #A +o z");
    EXPECT_FALSE(ch->IsOp("z"));
    EXPECT_EQ(Users("#a").last(), QByteArray("z"));
    // Other modes, and unknown users, change nothing.
    Line(":op!u@h MODE #a +b z");
    Line(":op!u@h MODE #a +o nobody");
    EXPECT_EQ(Users("#a"), (L{"both", "op", "a", "x", "z"}));
}

TEST(ConnectionStatusPrefixes, NamesEntries)
{
    const struct {
        QByteArray Entry, Nick;
        bool Op, Voice;
    } rows[] = {
        {"nick", "nick", false, false},   {"@nick", "nick", true, false},  {"+nick", "nick", false, true},
        {"@+nick", "nick", true, true},   {"+@nick", "nick", true, true},  {"~@%+nick", "nick", true, true},
        {"&nick", "nick", false, false},  {"%+nick", "nick", false, true}, {"@", "", true, false},
        {"", "", false, false},           {"n@ck+", "n@ck+", false, false},
    };
    for (const auto &r : rows) {
        bool op = true, voice = true;
        EXPECT_EQ(TakeStatusPrefixes(r.Entry, op, voice), r.Nick) << r.Entry.constData();
        EXPECT_EQ(op, r.Op) << r.Entry.constData();
        EXPECT_EQ(voice, r.Voice) << r.Entry.constData();
    }
}

TEST_F(ConnectionModel, MultiPrefixNamesGiveBothModesAndTheListShowsTheHighest)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "+@both ~@%+owner +v plain");
    TIRCChannelPtr ch = T.FindChannel("#a");
    EXPECT_EQ(Users("#a"), (L{"both", "owner", "v", "plain"}));
    EXPECT_TRUE(ch->IsOp("both") && ch->IsVoice("both"));
    EXPECT_TRUE(ch->IsOp("owner") && ch->IsVoice("owner"));
    // Losing the operator status leaves the voice: the user moves down one rank.
    Line(":x!u@h MODE #a -o both");
    EXPECT_FALSE(ch->IsOp("both"));
    EXPECT_TRUE(ch->IsVoice("both"));
    EXPECT_EQ(Users("#a"), (L{"owner", "both", "v", "plain"}));
    // A names list again (a second NAMES) takes both statuses over.
    Names("#a", "@+both");
    EXPECT_TRUE(ch->IsOp("both") && ch->IsVoice("both"));
    EXPECT_EQ(Users("#a").first(), QByteArray("both"));

    // One name twice in one list: listed once, where its later status puts it.
    Line(":me!u@h JOIN #c");
    Names("#c", "@op @dup other DUP");
    EXPECT_EQ(Users("#c"), (L{"op", "dup", "other"}));
    EXPECT_FALSE(T.FindChannel("#c")->IsOp("dup"));
}

TEST_F(ConnectionModel, ChangedHostIsTakenOverWithoutAQuit)
{
    Line(":me!u@h JOIN #a");
    Line(":bob!b@old.example JOIN #a");
    ASSERT_TRUE(T.FindUser("bob"));
    Line("@time=2026-12-13T06:01:12.345Z :bob!b@old.example CHGHOST bobby cloak/bob");
    EXPECT_EQ(T.FindUser("bob")->Ident(), "bobby");
    EXPECT_EQ(T.FindUser("bob")->Host(), "cloak/bob");
    EXPECT_EQ(Users("#a"), L{"bob"}); // still listed, once
}

TEST_F(ConnectionModel, UserSharedByChannelsLivesUntilTheLastPart)
{
    Line(":me!u@h JOIN #a");
    Line(":me!u@h JOIN #b");
    Line(":bob!b@host JOIN #a");
    Line(":bob!b@host JOIN #b");
    TIRCUserPtr bob = T.FindUser("BOB");
    ASSERT_TRUE(bob);
    {
        TIRCChannelPtr a = T.FindChannel("#a"), b = T.FindChannel("#b");
        TIRCChannel::TUsersLock ua(*a), ub(*b);
        EXPECT_EQ(ua->User(ua->IndexOf("bob")), ub->User(ub->IndexOf("bob")));
    }
    // Held here as well: the model's holds are the rest.
    EXPECT_GT(bob.use_count(), 1);
    QList<QByteArray> channels;
    T.GetChannelsOfUser("bob", &channels);
    EXPECT_EQ(channels, (L{"#b", "#a"}));
    T.GetChannelsOfUser("bob", nullptr); // a missing list is left alone

    Line(":bob!b@host PART #a :bye");
    EXPECT_GT(bob.use_count(), 1);
    EXPECT_TRUE(T.IsKnownNickname("bob"));
    Line(":bob!b@host PART #b");
    // The model let go; the user lives on only for whoever still holds it.
    EXPECT_EQ(bob.use_count(), 1);
    EXPECT_EQ(bob->Nickname(), QByteArray("bob"));
    EXPECT_FALSE(T.IsKnownNickname("bob"));
    EXPECT_FALSE(T.FindUser("bob"));
}

TEST_F(ConnectionModel, NicknameChangeRenamesEverywhereAndResorts)
{
    int events = 0;
    T.OnNicknameChange = [&](TIRCThread *, const QByteArray &o, const QByteArray &, const QByteArray &n) {
        ++events;
        // The model already shows the new nickname.
        ASSERT_TRUE(T.FindUser(n));
        EXPECT_EQ(T.FindUser(n)->Nickname(), n);
        EXPECT_EQ(T.FindUser(o) != nullptr, o.toLower() == n.toLower());
    };
    Line(":me!u@h JOIN #a");
    Line(":me!u@h JOIN #b");
    Names("#a", "a x z");
    Names("#b", "+x y");
    TIRCUserPtr x = T.FindUser("x");
    Line(":x!u@h NICK :zz");
    EXPECT_EQ(events, 1);
    EXPECT_EQ(x->Nickname(), QByteArray("zz"));
    EXPECT_EQ(Users("#a"), (L{"a", "z", "zz"}));
    EXPECT_EQ(Users("#b"), (L{"zz", "y"}));
    EXPECT_TRUE(T.FindChannel("#b")->IsVoice("zz"));
    EXPECT_TRUE(T.IsKnownNickname("zz"));
    EXPECT_FALSE(T.IsKnownNickname("x"));

    // A later x is somebody else.
    Line(":x!u@h JOIN #a");
    EXPECT_NE(T.FindUser("x"), x);
    // A nickname that no channel lists raises nothing.
    Line(":ghost!u@h NICK :spirit");
    EXPECT_EQ(events, 1);
    // A change of letter case only.
    Line(":a!u@h NICK :A");
    EXPECT_EQ(Users("#a"), (L{"A", "x", "z", "zz"}));
}

TEST_F(ConnectionModel, QuitHandlerStillSeesTheUserInEveryChannel)
{
    Line(":me!u@h JOIN #a");
    Line(":me!u@h JOIN #b");
    Names("#a", "q r");
    Names("#b", "q");
    QList<QByteArray> during;
    T.OnQuit = [&](TIRCThread *t, const QByteArray &nick, const QByteArray &, const QByteArray &reason) {
        t->GetChannelsOfUser(nick, &during);
        EXPECT_EQ(reason, QByteArray("Quit: gone"));
    };
    Line(":q!u@h QUIT :Quit: gone");
    EXPECT_EQ(during, (L{"#b", "#a"}));
    EXPECT_FALSE(T.FindUser("q"));
    EXPECT_EQ(Users("#a"), L{"r"});
    EXPECT_FALSE(T.IsKnownNickname("q"));

    // A failing handler still lets the user go.
    T.OnQuit = [](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &) {
        throw std::runtime_error("window failed");
    };
    EXPECT_THROW(Line(":r!u@h QUIT :x y"), std::runtime_error);
    EXPECT_FALSE(T.FindUser("r"));
}

TEST_F(ConnectionModel, PartsAndKicks)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "@op a b me");
    Line(":op!u@h KICK #a a :out");
    EXPECT_EQ(Users("#a"), (L{"op", "b", "me"}));
    Line(":x!u@h PART #nowhere"); // unknown channel: nothing
    Line(":nobody!u@h PART #a");  // unlisted nickname: nothing
    EXPECT_EQ(Users("#a"), (L{"op", "b", "me"}));

    // An own kick keeps the record; the own join that follows starts it afresh.
    Line(":op!u@h KICK #a me :out");
    ASSERT_TRUE(T.FindChannel("#a"));
    EXPECT_EQ(Users("#a"), (L{"op", "b"}));
    EXPECT_TRUE(T.IsKnownNickname("b"));
    Line(":me!u@h JOIN #a");
    EXPECT_EQ(Users("#a"), L{});
    EXPECT_FALSE(T.IsKnownNickname("b"));
    Names("#a", "@op b me");
    EXPECT_EQ(Users("#a"), (L{"op", "b", "me"}));
    // A second names list for a listed channel does not list anybody twice
    // and takes over the status it shows.
    Names("#a", "op +b me new");
    EXPECT_EQ(Users("#a"), (L{"b", "me", "new", "op"}));

    // The own part drops the channel record.
    Line(":me!u@h PART #a");
    EXPECT_FALSE(T.FindChannel("#a"));
    EXPECT_FALSE(T.IsKnownNickname("new"));
}

TEST_F(ConnectionModel, RawLinesRecordTheSendersAddress)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "bob");
    TIRCUser *seen = nullptr;
    QByteArray raw;
    T.OnRaw = [&](TIRCThread *, bool in, TIRCUser *user, const QByteArray &line) {
        EXPECT_TRUE(in);
        seen = user;
        raw = line;
    };
    Line(":bob!~bobby@example.org PRIVMSG #a :hi there");
    TIRCUserPtr bob = T.FindUser("bob");
    EXPECT_EQ(seen, bob.get());
    EXPECT_EQ(raw, QByteArray("PRIVMSG #a hi there"));
    EXPECT_EQ(bob->Ident(), QByteArray("~bobby"));
    EXPECT_EQ(bob->Host(), QByteArray("example.org"));
    Line(":stranger!s@h PRIVMSG #a :x");
    EXPECT_EQ(seen, nullptr);
}

TEST_F(ConnectionModel, CustomSortUsers)
{
    try {
        CustomSortUsers(nullptr, 0, 1);
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "CustomSortUsers: Users must be assigned");
    }
    Line(":me!u@h JOIN #a");
    Names("#a", "Bob alice +v @o");
    TIRCChannelPtr ch = T.FindChannel("#a");
    TIRCChannel::TUsersLock users(*ch);
    ASSERT_EQ(users->Nicknames(), (L{"o", "v", "alice", "Bob"}));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(CustomSortUsers(&*users, i, j), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
}

// The ASCII tables against the collator itself, per locale: where the tables
// are taken up they order every name as the collator does (generated names
// with near ties: a letter's case, one character more or less, punctuation
// in place of a letter); where a locale's letters combine they must stand
// down.
TEST(NicknameOrder, AsciiTablesAgreeWithTheCollatorWhereTheLocaleAllows)
{
    const struct {
        const char *Locale;
        int Valid; // 1 taken up, 0 refused, -1 either
    } locales[] = {
        {"en_US", 1}, {"de_DE", -1}, {"fr_FR", -1}, {"sv_SE", -1}, {"tr_TR", -1},
        {"pl_PL", -1}, {"ja_JP", -1}, {"da_DK", 0}, {"cs_CZ", 0},
    };
    QRandomGenerator rng(7);
    auto randomChar = [&] {
        static const QByteArray common = "abcxyzABCXYZ019_-[]{}|^`\\";
        return rng.bounded(3) ? common.at(rng.bounded(int(common.size()))) : char(0x21 + rng.bounded(94));
    };
    QList<QByteArray> nicks;
    for (int i = 0; i < 1500; ++i) {
        QByteArray base;
        for (int n = rng.bounded(9); n > 0; --n)
            base += randomChar();
        nicks << base;
        QByteArray flipped = base;
        for (char &c : flipped)
            if (std::isalpha(uchar(c)) && rng.bounded(2))
                c = char(c ^ 0x20);
        nicks << flipped << base + randomChar() << base.chopped(base.isEmpty() ? 0 : 1);
        if (!base.isEmpty()) {
            QByteArray punct = base;
            punct[rng.bounded(int(base.size()))] = "-_[`"[rng.bounded(4)];
            nicks << punct;
        }
    }
    for (const auto &l : locales) {
        const QLocale locale(QString::fromLatin1(l.Locale));
        const TAsciiCollation ascii(locale);
        if (l.Valid >= 0) {
            EXPECT_EQ(ascii.Valid(), l.Valid == 1) << l.Locale;
        }
        if (!ascii.Valid())
            continue;
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        collator.setNumericMode(false);
        collator.setIgnorePunctuation(false);
        int mismatches = 0;
        for (qsizetype i = 0; i < nicks.size() && mismatches < 5; ++i) {
            // Each name against its neighbours (its own variants) and a random one.
            for (const qsizetype j : {i + 1, i + 2, qsizetype(rng.bounded(int(nicks.size())))}) {
                if (j >= nicks.size())
                    continue;
                const QByteArray &a = nicks.at(i), &b = nicks.at(j);
                const int want = collator.compare(QString::fromLatin1(a), QString::fromLatin1(b));
                const int got = ascii.Compare(a, b);
                if ((want > 0) - (want < 0) != got) {
                    ++mismatches;
                    ADD_FAILURE() << l.Locale << ": \"" << a.constData() << "\" vs \"" << b.constData() << "\": "
                                  << got << ", the collator " << want;
                }
            }
        }
    }
    // The user lists' own locale (the C locale has English order) takes them up.
    EXPECT_TRUE(TAsciiCollation::Instance().Valid());
    for (const char *n : {"", "!", "~~~~~~~~", "[Guest]_01^`~", "sixteen_bytes_ok"})
        EXPECT_TRUE(TAsciiCollation::Covers(n)) << n;
    for (const char *n : {"a b", "tab\tx", "del\x7f", "caf\xc3\xa9", "bell\x07", "\x80" "bcdefghij", "long_nickname\x7f",
                          "eight_ok tail", "sixteen_bytes_ok\xff"})
        EXPECT_FALSE(TAsciiCollation::Covers(n)) << n;
}

// Names the ASCII tables cannot order (UTF-8 letters, Latin-1 bytes) among
// those they can: one list in the collator's order, through a names list,
// joins and nickname changes either way.
TEST_F(ConnectionModel, NamesOfAnyScriptShareOneOrder)
{
    Line(":me!u@h JOIN #a");
    Names("#a", "zoe \xc3\x89mile eve Bob \xc3\xa9mile @\xc3\x98ystein alice \xe9t\xe9 Zo\xc3\xab +yann");
    EXPECT_EQ(Users("#a"), (L{"\xc3\x98ystein", "yann", "alice", "Bob", "\xc3\xa9mile", "\xc3\x89mile", "\xe9t\xe9",
                              "eve", "zoe", "Zo\xc3\xab"}));
    Line(":\xc3\xa5sa!u@h JOIN #a");
    Line(":Eva!u@h JOIN #a");
    Line(":eve!u@h NICK :\xc3\x8bve");
    Line(":\xc3\xa9mile!u@h NICK :emile");
    EXPECT_EQ(Users("#a"), (L{"\xc3\x98ystein", "yann", "alice", "\xc3\xa5sa", "Bob", "emile", "\xc3\x89mile",
                              "\xe9t\xe9", "Eva", "\xc3\x8bve", "zoe", "Zo\xc3\xab"}));

    // The same against a collator of the test's own, over larger mixes: a few
    // names beyond ASCII among many ASCII ones, and about half of each.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseSensitive);
    auto text = [](const QByteArray &n) {
        const QString s = QString::fromUtf8(n);
        return s.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(n) : s;
    };
    // Long shared starts too: ASCII names are sorted on their first fifteen
    // characters before the rest is looked at.
    static const char *const ascii[] = {"a", "B", "o", "-", "_", "z", "1", "Guest", "guest_", "[away]"};
    static const char *const other[] = {"\xc3\xa9", "\xc3\x89", "\xc3\xb6", "\xe8"};
    QRandomGenerator rng(11);
    for (const int otherPercent : {4, 50}) {
        QByteArray names;
        for (int i = 0; i < 3000; ++i) {
            QByteArray n = "n";
            for (int k = rng.bounded(1, 6); k > 0; --k)
                n += ascii[rng.bounded(int(std::size(ascii)))];
            if (rng.bounded(100) < otherPercent)
                n.insert(rng.bounded(1, int(n.size()) + 1), other[rng.bounded(int(std::size(other)))]);
            names += n + ' ';
        }
        const QByteArray channel = "#mix" + QByteArray::number(otherPercent);
        Line(":me!u@h JOIN " + channel);
        Names(channel, names.trimmed());
        const QList<QByteArray> listed = Users(channel);
        ASSERT_GT(listed.size(), 1000);
        for (qsizetype i = 0; i + 1 < listed.size(); ++i)
            ASSERT_LE(collator.compare(text(listed.at(i)), text(listed.at(i + 1))), 0)
                << otherPercent << "%: " << listed.at(i).toHex().constData() << " "
                << listed.at(i + 1).toHex().constData();
    }
}

// A channel that empties and fills again, users coming and going in any
// order and changing the letter case of their nicknames: every look-up, in
// the channel and among the known nicknames, answers as a plain set would.
TEST_F(ConnectionModel, LookUpsHoldWhileAChannelEmptiesAndFillsAgain)
{
    Line(":me!u@h JOIN #a");
    QSet<QByteArray> present; // folded
    QByteArray names;
    for (int i = 0; i < 3000; ++i) {
        names += "Nick" + QByteArray::number(i) + ' ';
        present.insert("nick" + QByteArray::number(i));
    }
    Names("#a", names.trimmed());
    QRandomGenerator rng(5);
    auto someone = [&] { return "nick" + QByteArray::number(rng.bounded(4000)); };
    auto flipped = [&](QByteArray n) {
        for (char &c : n)
            if (rng.bounded(2))
                c = char(std::toupper(uchar(c)));
        return n;
    };
    TIRCChannelPtr ch = T.FindChannel("#a");
    for (int step = 0; step < 12000; ++step) {
        // Mostly parts at first (down to a few users), then mostly joins.
        const bool leaving = rng.bounded(100) < (step < 6000 ? 90 : 15);
        QByteArray n = someone();
        if (leaving && !present.isEmpty()) // a listed user (one of the first few the set yields)
            n = *std::next(present.begin(), rng.bounded(int(std::min<qsizetype>(present.size(), 32))));
        if (leaving) {
            Line(":" + flipped(n) + "!u@h PART #a");
            present.remove(n);
        } else if (rng.bounded(4)) {
            Line(":" + flipped(n) + "!u@h JOIN #a");
            present.insert(n);
        } else if (present.contains(n)) {
            Line(":" + n + "!u@h NICK :" + flipped(n)); // the same name in other letters
        }
        const QByteArray probe = someone();
        ASSERT_EQ(T.IsKnownNickname(flipped(probe)), present.contains(probe)) << step << " " << probe.constData();
        TIRCChannel::TUsersLock users(*ch);
        ASSERT_EQ(users->Contains(flipped(probe)), present.contains(probe)) << step << " " << probe.constData();
    }
    TIRCChannel::TUsersLock users(*ch);
    ASSERT_EQ(users->Count(), present.size());
    for (int i = 0; i < users->Count(); ++i)
        ASSERT_EQ(users->IndexOf(flipped(users->Strings(i))), i);
    const QList<QByteArray> known = T.Model().KnownNicknames();
    EXPECT_EQ(QSet<QByteArray>(known.begin(), known.end()), present);
}

// Random joins, parts, nickname and mode changes in a channel big enough for
// several blocks of the list: the order must always be the full sort's.
TEST_F(ConnectionModel, BigChannelKeepsTheSortedOrderThroughUpdates)
{
    Line(":me!u@h JOIN #big");
    QByteArray names;
    QList<QByteArray> present;
    // Big enough for the names list to share its work with a helper thread.
    for (int i = 0; i < 9000; ++i) {
        const QByteArray n = "u" + QByteArray::number(i * 7919 % 10007);
        names += (i % 50 == 0 ? "@" : (i % 20 == 0 ? "+" : "")) + n + ' ';
        present.append(n);
    }
    Line(":srv 353 me = #big :" + names.trimmed());
    Line(":srv 366 me #big :End");
    QRandomGenerator rng(42);
    int fresh = 0;
    for (int step = 0; step < 3000; ++step) {
        const int what = rng.bounded(4);
        const QByteArray someone = present.at(rng.bounded(int(present.size())));
        if (what == 0) {
            const QByteArray n = (rng.bounded(2) ? "N" : "n") + QByteArray::number(fresh++);
            Line(":" + n + "!x@y JOIN #big");
            present.append(n);
        } else if (what == 1) {
            Line(":" + someone + "!x@y PART #big");
            present.removeOne(someone);
        } else if (what == 2) {
            const QByteArray n = "r" + QByteArray::number(fresh++);
            Line(":" + someone + "!x@y NICK :" + n);
            present.replace(present.indexOf(someone), n);
        } else {
            static const char *modes[] = {"+o", "-o", "+v", "-v"};
            Line(":op!x@y MODE #big " + QByteArray(modes[rng.bounded(4)]) + " " + someone);
        }
    }
    TIRCChannelPtr ch = T.FindChannel("#big");
    TIRCChannel::TUsersLock users(*ch);
    ASSERT_EQ(users->Count(), present.size());
    for (int i = 0; i + 1 < users->Count(); ++i)
        ASSERT_LE(CustomSortUsers(&*users, i, i + 1), 0) << users->Strings(i).constData() << " "
                                                         << users->Strings(i + 1).constData();
    for (int i = 0; i < users->Count(); i += 97)
        ASSERT_EQ(users->IndexOf(users->Strings(i)), i);
}

} // namespace

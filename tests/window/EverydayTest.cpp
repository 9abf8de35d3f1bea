// Everyday use against ngircd with scripted peers: mentions (the matcher's
// table, then the line, the tab and the notification), ignoring senders
// (every kind of traffic dropped, no answer, no tab; unignore restores),
// typed commands reaching the other client exactly, and the server's answer
// to a command it does not know.
#include "ChatFind.h"
#include "ChatFindBar.h"
#include "EventChain.h"
#include "IRCThreadUnit.h"
#include "InputRichEditUnit.h"
#include "IgnoreListUnit.h"
#include "LineClient.h"
#include "MentionMatch.h"
#include "NgircdServer.h"
#include "ServerFeatures.h"
#include "WindowTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <climits>
#include <memory>

// ---------------------------------------------------------------------------
// The matcher alone

TEST(WindowMentionMatch, WholeWordsByTheCaseMapping)
{
    // One row of the table: the nick given to the matcher, the text tested, and whether that text
    // should count as a mention.
    struct TCase
    {
        const char *Nick;
        const char *Text;
        bool Mention;
    };
    // The rows expect a nick to count only as a whole word. Brackets, punctuation, '@' and the
    // \x02 formatting byte end a word, but '_', '|' and a following 'é' do not. So "the_nick",
    // "nick_away" and "nick|afk" fail, while "(nick)" and "[nick]" pass. A nick that holds such
    // characters itself, like "[nick]" or "a|b", still matches as a whole, and only in full:
    // "hello nick" is no match for "[nick]".
    const TCase cases[] = {
        {"nick", "nick: hello", true},
        {"nick", "hello nick", true},
        {"nick", "NiCk, look", true},
        {"nick", "thanks,nick!", true},
        {"nick", "(nick)", true},
        {"nick", "@nick", true},
        {"nick", "\x02nick\x02 bold", true},
        {"nick", "my nickname", false},
        {"nick", "the_nick", false},
        {"nick", "nick_away is gone", false},
        {"nick", "nick|afk", false},
        {"nick", "[nick]", true},
        {"nick", "nické", false},
        {"nick", "", false},
        {"nick", "nic", false},
        {"[nick]", "hello [nick]!", true},
        {"[nick]", "hello [NICK]", true},
        {"[nick]", "hello nick", false},
        {"a|b", "a|b: hi", true},
    };
    // A single matcher is reused for every row; each Set replaces the nick and, with the empty
    // list, drops any extra words.
    TMentionMatcher matcher;
    for (const TCase &c : cases) {
        matcher.Set(c.Nick, {});
        // The streamed nick and text name the failing row, since the loop would otherwise report
        // only the assertion.
        EXPECT_EQ(matcher.Matches(c.Text), c.Mention) << c.Nick << " in " << c.Text;
    }

    // Extra words, and the rfc1459 mapping folding brackets.
    matcher.Set("me", {"release", " ", "Build Server"});
    EXPECT_TRUE(matcher.Matches("the RELEASE is out"));
    EXPECT_TRUE(matcher.Matches("build server down"));
    // Extra words follow the same whole-word rule: "releases" runs on past "release" into a
    // letter.
    EXPECT_FALSE(matcher.Matches("releases"));
    EXPECT_FALSE(matcher.Matches("   "));
    // Under the rfc1459 mapping the braces of "{x}" fold onto the brackets of "[X]", so they
    // compare equal; under Ascii they stay different characters.
    matcher.Set("{x}", {}, TCaseMapping::Rfc1459);
    EXPECT_TRUE(matcher.Matches("hi [X]"));
    matcher.Set("{x}", {}, TCaseMapping::Ascii);
    EXPECT_FALSE(matcher.Matches("hi [X]"));
    // The token from the server is read without regard to case, and an unknown token falls back to
    // the Ascii mapping.
    EXPECT_EQ(CaseMappingFromToken("RFC1459"), TCaseMapping::Rfc1459);
    EXPECT_EQ(CaseMappingFromToken("strict-rfc1459"), TCaseMapping::StrictRfc1459);
    EXPECT_EQ(CaseMappingFromToken("unknown"), TCaseMapping::Ascii);
}

TEST(WindowServerFeatures, CaseMappingAndModesFromThe005Lines)
{
    const auto *a = reinterpret_cast<const TIRCThread *>(0x1000);
    // Before any 005 line is noted, the features report the default of three modes per line.
    EXPECT_EQ(ServerFeaturesOf(a).Modes, 3);
    NoteServerFeatures(a, "005 me CASEMAPPING=rfc1459 PREFIX=(ov)@+ are supported by this server");
    NoteServerFeatures(a, "005 me MODES=6 CHANTYPES=# are supported by this server");
    EXPECT_EQ(ServerFeaturesOf(a).CaseMapping, TCaseMapping::Rfc1459);
    EXPECT_EQ(ServerFeaturesOf(a).Modes, 6);
    // Neither a zero nor a non-numeric MODES value replaces the 6 already stored. Neither does
    // "005" appearing inside a PRIVMSG text, because that line is not a numeric reply.
    NoteServerFeatures(a, "005 me MODES=0 MODES=x");
    NoteServerFeatures(a, "PRIVMSG #c :005 me MODES=1");
    EXPECT_EQ(ServerFeaturesOf(a).Modes, 6);
    // A very large MODES value is capped: 100000 is stored as 64.
    NoteServerFeatures(a, "005 me MODES=100000");
    EXPECT_EQ(ServerFeaturesOf(a).Modes, 64);
    // A new registration starts afresh.
    NoteServerFeatures(a, "001 me :Welcome");
    EXPECT_EQ(ServerFeaturesOf(a).Modes, 3);
    EXPECT_EQ(ServerFeaturesOf(a).CaseMapping, TCaseMapping::Ascii);
}

// ---------------------------------------------------------------------------
// Against ngircd

namespace {

using testsupport::LineClient;

// Shorthand for windowtest::ServeUntil with a ten-second default, used for every wait on the
// window.
template <typename Cond>
bool Serve(Cond cond, int ms = 10000)
{
    return windowtest::ServeUntil(cond, ms);
}

// Strips a leading "[...] " timestamp so tests can compare message bodies: "[t] <peer> hi" has "]
// " at index 2, so mid(4) gives "<peer> hi". A line starting with '[' but lacking "] " is returned
// whole. SetUp turns timestamps on, so every shown line needs this.
QString Body(const QString &line)
{
    if (line.startsWith(QLatin1Char('['))) {
        const qsizetype end = line.indexOf(QLatin1String("] "));
        if (end > 0)
            return line.mid(end + 2);
    }
    return line;
}

// Compares whole bodies, not substrings, so "<peer> me" will not match "<peer> me hello".
bool HasLine(const TIRCTabSheet *tab, const QString &body)
{
    for (const QString &line : windowtest::ViewLines(tab))
        if (Body(line) == body)
            return true;
    return false;
}

// The index of the line with this body, or -1.
int LineIndex(const TIRCTabSheet *tab, const QString &body)
{
    // Returns the first line with that body; tests send each text once, so the first is the one
    // they mean.
    const QStringList lines = windowtest::ViewLines(tab);
    for (int i = 0; i < lines.size(); ++i)
        if (Body(lines[i]) == body)
            return i;
    return -1;
}

// True if any text run of the line has that background colour. A negative index (line not found)
// gives false instead of reading a line that does not exist.
bool LineHasBackground(const TIRCTabSheet *tab, int index, TColor color)
{
    if (index < 0)
        return false;
    for (const TKlTextRun &run : tab->View->Line(index).Runs)
        if (run.BackColor == color)
            return true;
    return false;
}

// Each test gets a fresh window on a throw-away profile, a local ngircd, and lists that record
// sounds, notifications and raw outgoing lines.
class WindowEveryday : public testing::Test
{
protected:
    // The profile is set before any config value is written, so the settings below land in the
    // throw-away profile. Timestamps are on, hence Body. pmOpen makes private messages open query
    // tabs, which the ignore test relies on. Every message box is answered with Yes.
    void SetUp() override
    {
        windowtest::UseThrowAwayProfile(Profile.path());
        TMainConfig *config = TMainConfig::Instance();
        config->SetTimestamp(true);
        config->SetOnPrivateMessageAction(TPrivateMessageAction::pmOpen);
        config->SetIgnoreList({});
        config->SetHighlightWords({});
        config->SetNotifyOnHighlight(true);
        TMainWindowParts parts = windowtest::BuildTestWindow(
            false, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrYes); });
        Form = std::move(parts.Form);
        Presenter = parts.Presenter;
        Actions = parts.Actions;
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        Presenter->PlayEventSound = [](const QString &) {};
        // Sounds and notifications are recorded instead of played or shown, so tests can count
        // them and read their text.
        Form->PlayMentionSound = [this](const QString &event) { Sounds << event; };
        Form->ShowMentionNotification = [this](const QString &, const QString &message) {
            Notifications << message;
        };
        // The server starts only after the window is up; its error text is printed if it fails.
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
    }

    void TearDown() override
    {
        // The window is closed before the server stops, so its connection goes away while the
        // server can still answer.
        windowtest::CloseTestWindow(Form);
        Ircd.Stop();
    }

    // The window's connection "me", registered, in #room, its tab current.
    void ConnectAndJoin()
    {
        auto *c = new TIRCThread();
        c->ChangeNickname("me");
        c->Username = "me";
        c->RealName = "Test";
        // Zero pacing so typed commands go out at once and tests need not wait for throttling.
        c->PacingMs = 0;
        TIRCServer server;
        server.SetHost(QStringLiteral("127.0.0.1"));
        server.SetNetwork(QStringLiteral("TestNet"));
        c->Server = server;
        Presenter->Attach(c);
        Actions->AttachHandlers(c);
        // Every outgoing raw line is kept in Sent; the command test checks exact wire text there,
        // including lines the peer would not see.
        Chain(c->OnRaw, [this](TIRCThread *, bool incoming, TIRCUser *, const QByteArray &line) {
            if (!incoming)
                Sent << line;
        });
        windowtest::AddTestConnection(Form.get(), c);
        // The server tab exists before connecting, so the registration lines have a tab to land
        // in.
        ServerTab = Form->CreateServerTab(c, QStringLiteral("127.0.0.1"));
        c->Connect("127.0.0.1", Ircd.Port());
        c->Start();
        // Joining is only valid once registered; Connection is assigned only after this succeeds.
        ASSERT_TRUE(Serve([c] { return c->State() == TIRCThreadState::Registered; }));
        Connection = c;
        c->Join("#room");
        // The predicate stores the tab it found into Room while polling.
        ASSERT_TRUE(Serve([&] { return (Room = Form->FindChannelTab(c, QStringLiteral("#room"))) != nullptr; }));
        // The "Talking in" line marks the join as fully handled before a test sends anything to
        // the channel.
        ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("* Talking in #room")); }));
        Show(Room);
    }

    // A scripted peer, registered and in #room as seen by the window.
    std::unique_ptr<LineClient> Peer(const QByteArray &nick, bool join = true)
    {
        // EXPECT rather than ASSERT is used here because gtest's fatal assertions only work in
        // functions returning void.
        auto peer = std::make_unique<LineClient>();
        EXPECT_TRUE(peer->Connect(Ircd.Port()));
        EXPECT_TRUE(peer->Register(nick));
        if (join) {
            peer->Send("JOIN #room");
            // The 366 end-of-names reply tells the peer its join is complete. The next wait then
            // makes sure the window's user list has it too, so later messages from the peer come
            // from a known channel member.
            EXPECT_FALSE(peer->WaitFor(" 366 ").isEmpty());
            EXPECT_TRUE(Serve([&] { return Room->UserProvider().IndexOf(QString::fromUtf8(nick)) >= 0; }));
        }
        return peer;
    }

    // Reads a peer's lines while serving the window, until one matches.
    QByteArray PeerWait(LineClient &peer, const std::function<bool(const QByteArray &)> &match, int ms = 10000)
    {
        // Runs the window's events and the peer's reads in turn, 5 ms each, on one thread, so
        // neither side stalls the other. Lines that do not match are read and discarded; on
        // timeout the result is empty, so callers checking endsWith or isEmpty fail rather than
        // hang.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QByteArray line;
            if (peer.ReadLine(line, 5) && match(line))
                return line;
        }
        return {};
    }
    QByteArray PeerWait(LineClient &peer, const QByteArray &needle)
    {
        // Overload that matches any line containing the given bytes.
        return PeerWait(peer, [&](const QByteArray &line) { return line.contains(needle); });
    }

    // Makes a tab the current one (a click on the current tab's button would
    // go back to the previous one).
    void Show(TTabSheet *tab)
    {
        if (Form->CurrentTab() != tab)
            Form->ActivateTab(tab);
        ASSERT_EQ(Form->CurrentTab(), tab);
    }

    // Types a line into a tab's input and sends it with Enter.
    void Type(TIRCTabSheet *tab, const QString &text)
    {
        // Clears any leftover text first, so each call sends exactly the given line.
        tab->Input->setFocus();
        tab->Input->clear();
        QTest::keyClicks(tab->Input, text);
        QTest::keyClick(tab->Input, Qt::Key_Return);
    }

    QTemporaryDir Profile;
    testsupport::NgircdServer Ircd;
    std::unique_ptr<TMainForm> Form;
    TConnectionPresenter *Presenter = nullptr;
    TMainFormActions *Actions = nullptr;
    TIRCThread *Connection = nullptr;
    TServerTabSheet *ServerTab = nullptr;
    TChannelTabSheet *Room = nullptr;
    // Filled by the hooks set in SetUp; the tests clear or count them.
    QStringList Sounds;
    QStringList Notifications;
    QList<QByteArray> Sent;
};

} // namespace

TEST_F(WindowEveryday, MentionsAreMarkedSoundedAndNotifiedWhileInactive)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    TMainConfig::Instance()->SetHighlightWords({QStringLiteral("release")});
    const TColor highlight = TMainConfig::Instance()->HighlightColor();
    auto peer = Peer("peer");

    struct TCase
    {
        QByteArray Sent;
        QString Shown;
        bool Mention;
    };
    // Mentions come from the nick anywhere as a word, including after another nick's prefix,
    // inside brackets and inside an action. They also come from the highlight word "release" in
    // any case. "meeting" contains "me" but is not a mention.
    const TCase cases[] = {
        {"PRIVMSG #room :me hello", QStringLiteral("<peer> me hello"), true},
        {"PRIVMSG #room :peer: me: look", QStringLiteral("<peer> peer: me: look"), true},
        {"PRIVMSG #room :ping [me]", QStringLiteral("<peer> ping [me]"), true},
        {"PRIVMSG #room :welcome to the meeting", QStringLiteral("<peer> welcome to the meeting"), false},
        {"PRIVMSG #room :the RELEASE is out", QStringLiteral("<peer> the RELEASE is out"), true},
        {"PRIVMSG #room :\x01" "ACTION pokes me\x01", QStringLiteral("* peer pokes me"), true},
        {"PRIVMSG #room :\x01" "ACTION sleeps\x01", QStringLiteral("* peer sleeps"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Sent.toStdString());
        peer->Send(c.Sent);
        ASSERT_TRUE(Serve([&] { return HasLine(Room, c.Shown); }));
        EXPECT_EQ(LineHasBackground(Room, LineIndex(Room, c.Shown), highlight), c.Mention);
    }
    // The table has five mention rows, so five sounds, each for the OnHighlight event.
    EXPECT_EQ(Sounds.size(), 5);
    EXPECT_TRUE(Sounds.isEmpty() || Sounds.first() == QStringLiteral("OnHighlight"));

    // Own lines never count, whatever they say.
    Type(Room, QStringLiteral("me and the release"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("<me> me and the release")); }));
    EXPECT_FALSE(LineHasBackground(Room, LineIndex(Room, QStringLiteral("<me> me and the release")), highlight));
    EXPECT_EQ(Sounds.size(), 5);

    // A mention in a tab in the background marks it apart from activity.
    Show(ServerTab);
    peer->Send("PRIVMSG #room :just chatting");
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("<peer> just chatting")); }));
    EXPECT_TRUE(Room->ShowsActivity());
    EXPECT_FALSE(Room->ShowsMention());
    peer->Send("PRIVMSG #room :me, are you there?");
    ASSERT_TRUE(Serve([&] { return Room->ShowsMention(); }));
    EXPECT_TRUE(Room->WindowButton->property("mention").toBool());
    Show(Room);
    EXPECT_FALSE(Room->ShowsMention());
    EXPECT_FALSE(Room->WindowButton->property("mention").toBool());

    // Notified only while the window is not the active one.
    EXPECT_TRUE(Notifications.isEmpty()) << Notifications.join(u'\n').toStdString();
    // Another window takes focus so the main form is inactive; only then is a mention expected to
    // raise a notification, in the form "nick in channel: text".
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(Serve([&] { return !Form->isActiveWindow(); }));
    Notifications.clear();
    peer->Send("PRIVMSG #room :me: wake up");
    ASSERT_TRUE(Serve([&] { return !Notifications.isEmpty(); }));
    EXPECT_EQ(Notifications, QStringList{QStringLiteral("peer in #room: me: wake up")});
    EXPECT_TRUE(Room->ShowsMention());
    // With notifications turned off, the next mention must not add one. Waiting for its line gives
    // the handler its chance to run before the count is checked.
    TMainConfig::Instance()->SetNotifyOnHighlight(false);
    peer->Send("PRIVMSG #room :me again");
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("<peer> me again")); }));
    EXPECT_EQ(Notifications.size(), 1);
}

TEST_F(WindowEveryday, IgnoredSendersAreDroppedBeforeAnyTabOrAnswer)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    // pest joins #room; friend stays out of it, so its message arrives only as a private one.
    auto pest = Peer("pest");
    auto friendly = Peer("friend", false);

    // A bare nick is stored as the mask "pest!*@*".
    Type(Room, QStringLiteral("/ignore pest"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("Ignoring pest!*@*")); }));
    EXPECT_EQ(TMainConfig::Instance()->IgnoreList()->Items(), QStringList{QStringLiteral("pest!*@*")});

    // Every kind of traffic from pest, then a line from a friend that shows
    // the window has handled everything before it.
    pest->Send("PRIVMSG me :hello");
    pest->Send("PRIVMSG #room :me look");
    pest->Send("PRIVMSG #room :\x01" "ACTION waves\x01");
    pest->Send("PRIVMSG me :\x01VERSION\x01");
    pest->Send("PRIVMSG me :\x01PING 12345\x01");
    // The CTCP and DCC lines, which could otherwise draw an automatic reply or open something, are
    // sent both as PRIVMSG and as NOTICE.
    pest->Send("PRIVMSG me :\x01" "DCC SEND file.txt 2130706433 5000 10\x01");
    pest->Send("NOTICE me :psst");
    pest->Send("NOTICE me :DCC SEND file.txt 2130706433 5000 10");
    pest->Send("INVITE me #trap");
    friendly->Send("PRIVMSG me :sentinel");
    TUserTabSheet *friendTab = nullptr;
    ASSERT_TRUE(Serve([&] { return (friendTab = Form->FindQueryTab(Connection, QStringLiteral("friend"))); }));
    ASSERT_TRUE(Serve([&] { return HasLine(friendTab, QStringLiteral("<friend> sentinel")); }));
    // No query tab was opened for pest, and no invitation was recorded.
    EXPECT_EQ(Form->FindQueryTab(Connection, QStringLiteral("pest")), nullptr);
    EXPECT_TRUE(Actions->Invitations().empty());
    for (const QString &line : windowtest::ViewLines(Room))
        EXPECT_FALSE(line.contains(QStringLiteral("waves")) || line.contains(QStringLiteral("look"))) << line.toStdString();
    // No tab at all shows pest's notice or a CTCP line.
    for (TTabSheet *tab : Form->Tabs()) {
        if (TIRCTabSheet *text = tab->AsTextTab()) {
            for (const QString &line : windowtest::ViewLines(text))
                EXPECT_FALSE(line.contains(QStringLiteral("psst")) || line.contains(QStringLiteral("CTCP")))
                    << line.toStdString();
        }
    }
    // No answer reached pest: the next thing it gets from us is a marker sent
    // after all of the above was handled.
    Connection->Say("pest", "marker");
    const QByteArray next = PeerWait(*pest, [](const QByteArray &line) {
        return line.contains(" NOTICE pest ") || line.contains(" PRIVMSG pest ");
    });
    EXPECT_TRUE(next.endsWith("PRIVMSG pest :marker")) << next.toStdString();

    // Joins, parts and quits stay visible.
    pest->Send("PART #room");
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("* User pest left #room")); }));

    // By mask; "/ignore" alone lists; unignore restores.
    Type(Room, QStringLiteral("/ignore *!*@127.0.0.1"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("Ignoring *!*@127.0.0.1")); }));
    friendly->Send("PRIVMSG me :hidden by mask");
    // A bare "/ignore" lists each mask on its own line, indented by two spaces.
    Type(Room, QStringLiteral("/ignore"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("  *!*@127.0.0.1")); }));
    EXPECT_TRUE(HasLine(Room, QStringLiteral("  pest!*@*")));
    EXPECT_FALSE(HasLine(friendTab, QStringLiteral("<friend> hidden by mask")));
    Type(Room, QStringLiteral("/unignore *!*@127.0.0.1"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("No longer ignoring *!*@127.0.0.1")); }));
    Type(Room, QStringLiteral("/unignore pest"));
    ASSERT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("No longer ignoring pest!*@*")); }));
    EXPECT_TRUE(TMainConfig::Instance()->IgnoreList()->Items().isEmpty());
    // Once unignored, a VERSION request is answered again with a NOTICE.
    pest->Send("PRIVMSG me :\x01VERSION\x01");
    EXPECT_FALSE(PeerWait(*pest, " NOTICE pest :\x01VERSION").isEmpty());
    // The user menu's Ignore and Unignore do the same for the selected nicks.
    Form->SelectedNicks = {QStringLiteral("pest")};
    Form->IgnorePopupItem->trigger();
    EXPECT_EQ(TMainConfig::Instance()->IgnoreList()->Items(), QStringList{QStringLiteral("pest!*@*")});
    EXPECT_TRUE(Form->Connections().IgnoreList().Matches("pest", "u@h"));
    Form->UnignorePopupItem->trigger();
    EXPECT_TRUE(TMainConfig::Instance()->IgnoreList()->Items().isEmpty());
    EXPECT_TRUE(HasLine(Room, QStringLiteral("No longer ignoring pest!*@*")));

    // After unignoring, a private message opens a query tab as usual.
    pest->Send("PRIVMSG me :heard again");
    TUserTabSheet *pestTab = nullptr;
    ASSERT_TRUE(Serve([&] { return (pestTab = Form->FindQueryTab(Connection, QStringLiteral("pest"))); }));
    EXPECT_TRUE(Serve([&] { return HasLine(pestTab, QStringLiteral("<pest> heard again")); }));
}

TEST_F(WindowEveryday, TypedCommandsReachTheOtherClientExactly)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndJoin());
    auto peer = Peer("peer");

    // Each typed command is checked by the exact tail of the line the peer receives.
    Type(Room, QStringLiteral("/mode #room +o peer"));
    EXPECT_TRUE(PeerWait(*peer, " MODE #room +o peer").endsWith(" MODE #room +o peer"));
    // "/topic" without a channel applies to the current tab's channel.
    Type(Room, QStringLiteral("/topic t"));
    EXPECT_TRUE(PeerWait(*peer, " TOPIC #room").endsWith(" TOPIC #room :t"));
    Type(Room, QStringLiteral("/quote PRIVMSG #room :raw"));
    EXPECT_TRUE(PeerWait(*peer, " PRIVMSG #room").endsWith(" PRIVMSG #room :raw"));
    // The text goes out unchanged, double space included. It is also echoed locally as "-> -peer-
    // ...".
    Type(Room, QStringLiteral("/notice peer quiet  please"));
    EXPECT_TRUE(PeerWait(*peer, " NOTICE peer").endsWith(" NOTICE peer :quiet  please"));
    EXPECT_TRUE(Serve([&] { return HasLine(Room, QStringLiteral("-> -peer- quiet  please")); }));
    Type(Room, QStringLiteral("/deop peer"));
    EXPECT_TRUE(PeerWait(*peer, " MODE #room").endsWith(" MODE #room -o peer"));
    // The server's MODES count: as many nicks in one line as it allows.
    const int modes = ServerFeaturesOf(Connection).Modes;
    ASSERT_GT(modes, 3);
    // One nick more than the limit forces a split. With MODES=6, the seven nicks go out as "MODE
    // #room +vvvvvv" with six nicks, then "MODE #room +v peer".
    QString many;
    for (int i = 0; i <= modes; ++i)
        many += QStringLiteral(" peer");
    Type(Room, QStringLiteral("/voice") + many);
    EXPECT_TRUE(Serve([&] {
        return Sent.contains("MODE #room +" + QByteArray(modes, 'v') + QByteArray(" peer").repeated(modes))
            && Sent.contains("MODE #room +v peer");
    })) << modes;
    // Sent holds the line in the form "names #room".
    Type(Room, QStringLiteral("/names #room"));
    EXPECT_TRUE(Serve([&] { return Sent.contains("names #room"); }));

    // A command the server does not know: its 421 line is shown.
    Type(Room, QStringLiteral("/frobnicate now"));
    EXPECT_TRUE(Serve([&] {
        for (const QString &line : windowtest::ViewLines(Room))
            if (line.contains(QStringLiteral("Error 421")) && line.contains(QStringLiteral("FROBNICATE"), Qt::CaseInsensitive))
                return true;
        return false;
    })) << windowtest::ViewLines(Room).join(u'\n').toStdString();

    // /query opens the tab, brings it to the front and sends the text.
    Type(Room, QStringLiteral("/query peer hello there"));
    TUserTabSheet *query = nullptr;
    ASSERT_TRUE(Serve([&] { return (query = Form->FindQueryTab(Connection, QStringLiteral("peer"))); }));
    EXPECT_EQ(Form->CurrentTab(), query);
    EXPECT_TRUE(PeerWait(*peer, " PRIVMSG peer").endsWith(" PRIVMSG peer :hello there"));
    EXPECT_TRUE(HasLine(query, QStringLiteral("<me> hello there")));

    // /help lists the commands in the tab.
    Type(query, QStringLiteral("/help"));
    EXPECT_TRUE(Serve([&] { return HasLine(query, QStringLiteral("/help: shows this list")); }));
}

// ---------------------------------------------------------------------------
// Finding text

TEST(WindowChatFind, NextAndPreviousGoRoundAndIgnoreLetterCase)
{
    // Four lines, the last empty; "beta" occurs at 0:6, 2:0 and 2:5 in any letter case.
    const QStringList lines{QStringLiteral("alpha Beta"), QStringLiteral("nothing"), QStringLiteral("beta beta"),
                            QStringLiteral("")};
    const TFindLineSource at = [&](int i) { return QStringView(lines[i]); };
    const int n = int(lines.size());
    // Read from the calls: line count, line source, needle, starting line, starting column,
    // backward. A match is {line, column, length}. Searching forward from 0:0 finds "Beta" at 0:6.
    EXPECT_EQ(FindInLines(n, at, u"BETA", 0, 0, false), (TFindMatch{0, 6, 4}));
    EXPECT_EQ(FindInLines(n, at, u"beta", 3, INT_MAX, true), (TFindMatch{2, 5, 4}));
    EXPECT_EQ(FindInLines(n, at, u"beta", 0, 6, true), (TFindMatch{0, 6, 4})); // a match at the place counts
    EXPECT_FALSE(FindInLines(n, at, u"gamma", 0, 0, false).Valid());
    // Neither an empty needle nor zero lines give a match.
    EXPECT_FALSE(FindInLines(n, at, u"", 0, 0, false).Valid());
    EXPECT_FALSE(FindInLines(0, at, u"beta", 0, 0, false).Valid());

    // Walking forward: 0:6, 2:0, 2:5, round to 0:6; backward the other way.
    TFindMatch m = FindNextMatch(n, at, u"beta", {}, false);
    std::vector<TFindMatch> forward;
    for (int i = 0; i < 4; ++i, m = FindNextMatch(n, at, u"beta", m, false))
        forward.push_back(m);
    EXPECT_EQ(forward, (std::vector<TFindMatch>{{0, 6, 4}, {2, 0, 4}, {2, 5, 4}, {0, 6, 4}}));
    m = FindNextMatch(n, at, u"beta", {}, true);
    std::vector<TFindMatch> backward;
    for (int i = 0; i < 4; ++i, m = FindNextMatch(n, at, u"beta", m, true))
        backward.push_back(m);
    EXPECT_EQ(backward, (std::vector<TFindMatch>{{2, 5, 4}, {2, 0, 4}, {0, 6, 4}, {2, 5, 4}}));
    // One match only: next finds it again.
    EXPECT_EQ(FindNextMatch(n, at, u"alpha", {0, 0, 5}, false), (TFindMatch{0, 0, 5}));
    EXPECT_EQ(FindNextMatch(n, at, u"alpha", {0, 0, 5}, true), (TFindMatch{0, 0, 5}));

    std::vector<std::pair<int, int>> marks;
    // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2, not 1.
    MatchesInLine(u"aaaa", u"aa", marks);
    EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}}));
}

namespace {

// A window with one text tab and no connection.
class WindowEditAndFind : public testing::Test
{
protected:
    // A server tab with no connection serves as a plain text tab. The window is made active so the
    // focus checks below can pass.
    void SetUp() override
    {
        windowtest::UseThrowAwayProfile(Profile.path());
        TMainWindowParts parts = windowtest::BuildTestWindow(
            false, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrYes); });
        Form = std::move(parts.Form);
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        Tab = Form->CreateServerTab(nullptr, QStringLiteral("irc.example"));
        ASSERT_EQ(Form->CurrentTab(), Tab);
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    void TearDown() override { windowtest::CloseTestWindow(Form); }

    QTemporaryDir Profile;
    std::unique_ptr<TMainForm> Form;
    TServerTabSheet *Tab = nullptr;
};

} // namespace

TEST_F(WindowEditAndFind, FindBarWalksAHundredThousandLines)
{
    TKlRichEdit *view = Tab->View;
    // The line limit is raised so none of the 100000 lines is dropped.
    view->SetMaxLines(100000);
    for (int i = 0; i < 100000; ++i)
        view->AppendText(i % 25000 == 7 ? QStringLiteral("line %1 has the NEEDLE here").arg(i)
                                        : QStringLiteral("line %1 is plain chatter").arg(i));
    ASSERT_EQ(view->LineCount(), 100000);
    view->ScrollToLine(50000); // scrolled back

    // Ctrl+F in the input opens the tab's find bar and moves focus to its edit.
    QTest::keyClick(Tab->Input, Qt::Key_F, Qt::ControlModifier);
    TChatFindBar *bar = TChatFindBar::ForTab(Tab);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(windowtest::ServeUntil([&] { return bar->Edit()->hasFocus(); }, 2000));

    // As typed: the newest match upwards from the end; the view shows it.
    QTest::keyClicks(bar->Edit(), QStringLiteral("needle"));
    EXPECT_EQ(bar->Current(), (TFindMatch{75007, 19, 6}));
    EXPECT_EQ(view->SelectedText(), QStringLiteral("NEEDLE"));
    EXPECT_LE(view->TopLine(), 75007);
    EXPECT_GT(view->TopLine() + 60, 75007);

    QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->Current().Line, 50007);
    QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->Current().Line, 7);
    QTest::keyClick(bar->Edit(), Qt::Key_Return, Qt::ShiftModifier); // round to the newest
    EXPECT_EQ(bar->Current().Line, 75007);
    QTest::keyClick(bar->Edit(), Qt::Key_Return); // and forward round to the oldest
    EXPECT_EQ(bar->Current().Line, 7);
    QTest::keyClick(bar->Edit(), Qt::Key_Return);
    EXPECT_EQ(bar->Current().Line, 25007);
    EXPECT_LE(view->TopLine(), 25007);

    // No match says so; Esc closes and gives the view back.
    QTest::keyClicks(bar->Edit(), QStringLiteral("zz"));
    EXPECT_FALSE(bar->Current().Valid());
    EXPECT_EQ(bar->StatusText(), QStringLiteral("Not found"));
    // Esc hides the bar and clears the selection it made in the view.
    QTest::keyClick(bar->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(view->HasSelection());
}

TEST_F(WindowEditAndFind, EditMenuPastesPlainTextOnlyIntoTheInputAndCopiesTheView)
{
    ASSERT_NE(Form->EditMenu, nullptr);
    EXPECT_EQ(Form->EditMenu->title(), QStringLiteral("&Edit"));
    EXPECT_EQ(Form->PasteAction->text(), QStringLiteral("&Paste"));
    // Shift+Insert is one of the paste shortcuts.
    EXPECT_TRUE(Form->PasteAction->shortcuts().contains(QKeySequence(Qt::SHIFT | Qt::Key_Insert)));

    // The clipboard takes ownership of the mime data; it carries both an HTML and a plain-text
    // form.
    auto *rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b> words"));
    rich->setText(QStringLiteral("bold words"));
    QGuiApplication::clipboard()->setMimeData(rich);

    // Focus elsewhere: nothing happens.
    Tab->View->setFocus();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return Tab->View->hasFocus(); }, 2000));
    Form->PasteAction->trigger();
    EXPECT_TRUE(Tab->Input->toPlainText().isEmpty());

    // Into the focused input line, without the formatting.
    Tab->Input->setFocus();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return Tab->Input->hasFocus(); }, 2000));
    // Pasting into the focused input takes the plain text only, so no bold weight shows up in the
    // input's HTML.
    Form->PasteAction->trigger();
    EXPECT_EQ(Tab->Input->toPlainText(), QStringLiteral("bold words"));
    EXPECT_FALSE(Tab->Input->toHtml().contains(QStringLiteral("font-weight:700")));
    Tab->Input->clear();
    // The keyboard shortcut pastes the same plain text as the menu action.
    QTest::keyClick(Tab->Input, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Tab->Input->toPlainText(), QStringLiteral("bold words"));

    // Select all and copy in the chat view.
    Tab->View->AppendText(QStringLiteral("first"));
    Tab->View->AppendText(QStringLiteral("second"));
    Tab->View->setFocus();
    ASSERT_TRUE(windowtest::ServeUntil([&] { return Tab->View->hasFocus(); }, 2000));
    Form->SelectAllAction->trigger();
    Form->CopyAction->trigger();
    // The copied text is split on an optional carriage return, so either line ending passes.
    EXPECT_EQ(QGuiApplication::clipboard()->text().split(QRegularExpression(QStringLiteral("\r?\n"))),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

// What the window shows of a connection's events: the tab, the line and its
// kind, channel modes, topics and the title, notices by the private message
// setting, invitations, away replies, WHO/WHOIS, errors, lookups, the chat
// logs and the debug tab.
//
// The pure pieces are tables; the handlers are driven directly on unstarted
// connections where a real server would not send the case (a repeated mode,
// an empty kick reason), and end to end against ngircd with scripted peers.
#include "ChatLogUnit.h"
#include "WindowTestUtil.h"
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "LineClient.h"
#include "MainFormEvents.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "UtilsUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <ctime>
#include <memory>

namespace {

// Runs the event loop until cond holds or ms have passed.
template <typename Cond>
bool WaitFor(Cond cond, int ms = 8000)
{
    // Reports whether cond held before the time ran out; callers wrap it in EXPECT or ASSERT, so a
    // timeout shows as a failed check instead of a hang.
    return windowtest::ServeUntil(cond, ms);
}

// Returns the lines as the tab's view holds them, timestamp prefix included; the log tests compare
// these with the files line for line.
QStringList ViewLines(const TIRCTabSheet *tab)
{
    return windowtest::ViewLines(tab);
}

// The text of a line after its timestamp ("[12:34] "), as the handlers word it.
QString Body(const QString &line)
{
    // Only a line that opens with '[' loses a prefix, and only up to the first "] ". For example,
    // "[12:34] <bob> hi" finds "] " at index 6 and keeps mid(8), which is "<bob> hi".
    if (line.startsWith(QLatin1Char('['))) {
        const qsizetype end = line.indexOf(QLatin1String("] "));
        if (end > 0)
            return line.mid(end + 2);
    }
    // Without a leading bracket, or with no "] " after it, the line comes back whole, so the
    // helpers also work on lines without a timestamp.
    return line;
}

// Bodies keep the view's order, so a test can compare them with an exact list, as the topic test
// does.
QStringList Bodies(const TIRCTabSheet *tab)
{
    QStringList bodies;
    for (const QString &line : ViewLines(tab))
        bodies << Body(line);
    return bodies;
}

// The whole body must match; HasLineStarting below is for lines whose tail (a host, a time) the
// test cannot know in advance.
bool HasLine(const TIRCTabSheet *tab, const QString &body)
{
    return Bodies(tab).contains(body);
}

bool HasLineStarting(const TIRCTabSheet *tab, const QString &start)
{
    for (const QString &body : Bodies(tab))
        if (body.startsWith(start))
            return true;
    return false;
}

// Counting exact copies is how the mode test shows that a repeated change added no second line.
int CountLines(const TIRCTabSheet *tab, const QString &body)
{
    return int(Bodies(tab).count(body));
}

QStringList LogLines(const QString &fileName)
{
    // The logs write what waits when the event loop gets its turn.
    QCoreApplication::sendPostedEvents();
    // A file that cannot be opened gives an empty list, which the tests read as nothing logged.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads through a handle of its own while the form may still hold the log open, so a line
    // counts as logged only once it has reached the file.
    const QByteArray all = file.readAll();
    // Log lines end with CRLF, so splitting leaves an empty tail: "a\r\nb\r\n" gives ["a", "b",
    // ""], and dropping the tail leaves two lines.
    QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The settings every test starts from.
void ResetSettings(const QString &logFolder)
{
    // The configuration is one shared instance that outlives each test, so every setting a test
    // here changes is put back before the next one; otherwise a switched-off log or a changed
    // private message action would carry over.
    TMainConfig *config = TMainConfig::Instance();
    config->SetLogDirectory(logFolder);
    config->SetLogChannels(true);
    config->SetLogPrivate(true);
    config->SetLogServer(true);
    config->SetLogDCCChat(false);
    config->SetTimestamp(true);
    // pmOpen is the starting point; the notice tests switch to pmCurrent and pmChannels
    // themselves.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmOpen);
    config->WriteValue(QStringLiteral("ShowKeyInTitle"), false);
    config->WriteValue(QStringLiteral("ShowInvitesInCurrent"), false);
    config->WriteValue(QStringLiteral("StripCodesFromDebug"), true);
    // The debug test lowers this to 40 to check the buffer's cap.
    config->WriteValue(QStringLiteral("MaxDebugLines"), 500);
}

// Gives each test its own shown window, its own log folder and a recorder for sounds; connections
// are added by the helpers below.
class PresentationFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without the folder the logs would have nowhere to go, so the test stops here.
        ASSERT_TRUE(LogFolder.isValid());
        ResetSettings(LogFolder.path());
        // The callback answers every message box with mrYes, so no dialog waits for a click during
        // a test.
        TMainWindowParts parts = windowtest::BuildTestWindow(
            false, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrYes); });
        Form = std::move(parts.Form);
        Presenter = parts.Presenter;
        Actions = parts.Actions;
        // Later checks of the current tab and the title run on this shown window; if showing
        // fails, the test stops here.
        ASSERT_TRUE(windowtest::ShowTestWindow(Form.get()));
        // Sounds are recorded by event name instead of played, so the notice tests can count them.
        Presenter->PlayEventSound = [this](const QString &event) { Sounds << event; };
    }

    // The window is closed here, before the fixture's members, the log folder among them, are
    // destroyed.
    void TearDown() override { windowtest::CloseTestWindow(Form); }

    // An unstarted connection named me whose model lists the channel's users.
    TIRCThread *NewConnection(const QString &network = QStringLiteral("TestNet"))
    {
        // The connection is never started, so nothing arrives from a network; the tests call the
        // presenter's handlers on it directly.
        auto *connection = new TIRCThread();
        // The tests pass "me" as the nick wherever a handler should treat the event as the user's
        // own, such as a part that frees the tab.
        connection->ChangeNickname("me");
        TIRCServer server;
        server.SetHost(QStringLiteral("irc.example"));
        // The network is the first part of every log file name of this connection; an empty one
        // makes the names begin with the dot.
        server.SetNetwork(network);
        connection->Server = server;
        windowtest::AddTestConnection(Form.get(), connection);
        // The caption "irc.example" names the server log: "TestNet.irc.example.log", or
        // ".irc.example.log" with an empty network.
        Form->CreateServerTab(connection, QStringLiteral("irc.example"));
        return connection;
    }

    // The user's own join of a channel whose model lists the users.
    TChannelTabSheet *JoinChannel(TIRCThread *connection, const QByteArray &channel, const QList<QByteArray> &users)
    {
        // The model is filled before the handlers run, because the quit and pmChannels notice
        // handlers go by who the model lists. JOIN and the names list then reach the presenter in
        // the order a server sends them.
        connection->Model().UserJoined("me", "me@host", channel);
        connection->Model().NamesList(channel, users);
        Presenter->IRCJoin(connection, "me", "me@host", channel);
        Presenter->IRCNamesList(connection, channel, users);
        // Returns null if no tab was made; callers check before use.
        return Form->FindChannelTab(connection, QString::fromUtf8(channel));
    }

    // Makes the tab the active one (a click on the active tab's button would
    // switch back to the one before).
    void Activate(TTabSheet *tab)
    {
        if (Form->CurrentTab() != tab)
            Form->WindowButtonClick(tab);
        // A failed ASSERT here returns from this helper only; the test goes on with the failure
        // recorded.
        ASSERT_EQ(Form->CurrentTab(), tab);
    }

    // Declared before Form, so it is destroyed after the window; QTemporaryDir removes the folder
    // then, so no test sees another's files.
    QTemporaryDir LogFolder;
    std::unique_ptr<TMainForm> Form;
    TConnectionPresenter *Presenter = nullptr;
    TMainFormActions *Actions = nullptr;
    // Holds event names in the order played; tests compare the list or its size after each case.
    QStringList Sounds;
};

using WindowPresentModes = PresentationFixture;
using WindowPresentHandlers = PresentationFixture;
using WindowPresentLogs = PresentationFixture;

} // namespace

// ---------------------------------------------------------------------------
// Pure pieces

TEST(WindowPresentPure, ChannelModeTemplate)
{
    // One row per change: the channel's modes string, limit and key before, the change and its
    // parameter, whether the key is shown, and what the three should be after.
    struct Case {
        const char *modes;
        int limit;
        const char *key;
        const char *change;
        const char *parameter;
        bool showKey;
        const char *wantModes;
        int wantLimit;
        const char *wantKey;
    };
    // In these rows the plain letters come out in alphabetical order, then l, then k, then the
    // limit and, if shown, the key: "ntk" with key pw plus "+l 9" and showKey gives "ntlk 9 pw". A
    // limit of -1 means none, and "+l many" leaves Limit at -1 though the string reads "ntl -1";
    // o, which names a user, leaves the state as it was.
    const Case cases[] = {
        {"nt", -1, "", "+m", "", false, "mnt", -1, ""},           // template order
        {"mnt", -1, "", "+m", "", false, "mnt", -1, ""},          // already set: same letters
        {"mnt", -1, "", "-m", "", false, "nt", -1, ""},
        {"", -1, "", "+k", "pw", false, "k", -1, "pw"},           // key kept, not shown
        {"", -1, "", "+k", "pw", true, "k pw", -1, "pw"},          // key shown
        {"mnt", -1, "", "+l", "25", false, "mntl 25", 25, ""},
        {"mntl 25", 25, "", "+n", "", false, "mntl 25", 25, ""},  // the limit stays
        {"mntl 25", 25, "", "-l", "", false, "mnt", -1, ""},
        {"ntl 50", 50, "", "+l", "60", false, "ntl 60", 60, ""},
        {"nt", -1, "", "+l", "many", false, "ntl -1", -1, ""},     // no number
        {"ntlk 5 pw", 5, "pw", "+m", "", true, "mntlk 5 pw", 5, "pw"},
        {"ntlk 5", 5, "pw", "+m", "", false, "mntlk 5", 5, "pw"},
        {"ntk pw", -1, "pw", "-k", "pw", true, "nt", -1, ""},
        {"ntk", -1, "pw", "+l", "9", true, "ntlk 9 pw", 9, "pw"},  // limit before key
        {"tn", -1, "", "+i", "", false, "int", -1, ""},            // letters reordered
        {"nt", -1, "", "+o", "bob", false, "nt", -1, ""},          // not a channel letter
        {"nt", -1, "", "+", "", false, "nt", -1, ""},              // too short
        {"psimnt", -1, "", "+s", "", false, "imnpst", -1, ""},
    };
    for (const Case &c : cases) {
        // The state before the change is rebuilt for each row, so no row depends on another.
        const TChannelModeState before{QString::fromLatin1(c.modes), c.limit, QString::fromLatin1(c.key)};
        const TChannelModeState after = ApplyChannelModeChange(before, QString::fromLatin1(c.change),
                                                               QString::fromLatin1(c.parameter), c.showKey);
        // Labels a failure with the row's input, since the loop alone would not say which row
        // failed.
        SCOPED_TRACE(std::string(c.modes) + " " + c.change + " " + c.parameter);
        EXPECT_EQ(after.Modes, QString::fromLatin1(c.wantModes));
        EXPECT_EQ(after.Limit, c.wantLimit);
        EXPECT_EQ(after.Key, QString::fromLatin1(c.wantKey));
    }
}

// ChatLogFileName joins network, caption and ".log" with dots and must turn any input into a plain
// name inside the folder.
TEST(WindowPresentPure, LogFileNamesStayInsideTheFolder)
{
    struct Case {
        QString network, caption, want;
    };
    // In these rows slashes, backslashes, the characters : * ? " < > | and control characters each
    // become '_', while dots stay. A network that is a reserved device name, in any case or with a
    // trailing space, gets a leading '_'. For example, the network "../.." becomes ".._..", and
    // with ".", "#c" and ".log" the name is ".._...#c.log".
    const Case cases[] = {
        {"TestNet", "#chan", "TestNet.#chan.log"},           // the usual names are unchanged
        {"", "#chan", ".#chan.log"},                         // an empty network: begins with the dot
        {"Net", "bob [DCC]", "Net.bob [DCC].log"},
        {"Net", "#../../x", "Net.#.._.._x.log"},             // no way out of the folder
        {"Net", "#a\\b", "Net.#a_b.log"},
        {"Net", "#a:b*c?d\"e<f>g|h", "Net.#a_b_c_d_e_f_g_h.log"},
        {"Net", QString::fromUtf8("#\x01x\x1f\x7f"), "Net.#_x__.log"},
        {"../..", "#c", ".._...#c.log"},
        {"CON", "#c", "_CON.#c.log"},                        // device names
        {"nul ", "#c", "_nul .#c.log"},
        {"Com1", "#c", "_Com1.#c.log"},
        {"LPT9", "x", "_LPT9.x.log"},
        {"COM10", "#c", "COM10.#c.log"},
        {"CONSOLE", "#c", "CONSOLE.#c.log"},
        {"", "NUL", ".NUL.log"},                             // only the first part counts
        {"Net", QString::fromUtf8("#caf\xc3\xa9"), QString::fromUtf8("Net.#caf\xc3\xa9.log")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.network + " | " + c.caption).toStdString());
        const QString name = ChatLogFileName(c.network, c.caption);
        EXPECT_EQ(name, c.want);
        // Beyond the exact names in the table, every result must contain no separator and, joined
        // to /logs, must have /logs itself as its directory.
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.contains(QLatin1Char('\\')));
        EXPECT_EQ(QFileInfo(QDir(QStringLiteral("/logs")).filePath(name)).absolutePath(), QStringLiteral("/logs"));
    }
}

TEST(WindowPresentPure, ChannelTimesAreShownWithoutTimeZone)
{
    // TZ and the locale are process-wide, so both are saved here and put back at the end; the
    // restore runs even when a check fails, since EXPECT does not return.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // tzset makes the C library read the changed TZ; without it the old zone could still be in
    // effect.
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 2009-02-13 23:31:30 UTC; in Tokyo it is already the 14th.
    const QString text = ChannelTimeText(1234567890u);
    // The 13th at 11:31:30 PM, though Tokyo is already past midnight, shows the text is not in the
    // local zone; the short US form comes from the default locale set above.
    EXPECT_EQ(text, QStringLiteral("2/13/09 11:31:30 PM"));
    // Zero gives the start of the epoch itself, 1/1/70 12:00:00 AM.
    EXPECT_EQ(ChannelTimeText(0), QStringLiteral("1/1/70 12:00:00 AM"));
    QLocale::setDefault(QLocale::system());
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(WindowPresentPure, DebugLines)
{
    // The first argument picks the arrow: true gives "<-" and false gives "->". A non-empty nick
    // is put before the line with "::", and an empty one is left out.
    EXPECT_EQ(DebugLineText(true, QStringLiteral("bob"), QStringLiteral("PRIVMSG #c hi")),
              QStringLiteral("<-bob::PRIVMSG #c hi"));
    EXPECT_EQ(DebugLineText(true, QString(), QStringLiteral("PING x")), QStringLiteral("<-PING x"));
    EXPECT_EQ(DebugLineText(false, QString(), QStringLiteral("PONG x")), QStringLiteral("->PONG x"));
}

// ---------------------------------------------------------------------------
// Handlers on a connection whose model is filled by hand

TEST_F(WindowPresentModes, ModeChangesShowOnlyWhatChangesTheChannel)
{
    TIRCThread *c = NewConnection();
    TChannelTabSheet *tab = JoinChannel(c, "#chan", {"me", "bob"});
    ASSERT_NE(tab, nullptr);
    // bob sends every change; the parameter defaults to empty for letters that take none.
    auto mode = [&](const char *change, const char *parameter = "") {
        Presenter->IRCChannelMode(c, "bob", "bob@host", "#chan", change, parameter);
    };
    // A new tab starts with no modes; after +n and +t the button shows them in brackets after the
    // channel name.
    mode("+n");
    mode("+t");
    EXPECT_EQ(tab->Modes, QStringLiteral("nt"));
    EXPECT_EQ(tab->ButtonCaption(), QStringLiteral("#chan [nt]"));

    mode("+m");
    EXPECT_EQ(tab->Modes, QStringLiteral("mnt"));
    EXPECT_EQ(tab->ButtonCaption(), QStringLiteral("#chan [mnt]"));
    EXPECT_EQ(CountLines(tab, QStringLiteral("* bob sets mode +m")), 1);
    mode("+m"); // nothing changes, nothing is shown
    EXPECT_EQ(CountLines(tab, QStringLiteral("* bob sets mode +m")), 1);

    mode("+l", "25");
    EXPECT_EQ(tab->Modes, QStringLiteral("mntl 25"));
    EXPECT_EQ(tab->Limit, 25);
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* bob sets mode +l 25")));
    // +n is already set, so the string is unchanged and the count of its line stays at one, from
    // the first +n.
    mode("+n");
    EXPECT_EQ(tab->Modes, QStringLiteral("mntl 25"));
    EXPECT_EQ(CountLines(tab, QStringLiteral("* bob sets mode +n")), 1);
    // -l drops both the letter and the number, and Limit goes back to -1.
    mode("-l");
    EXPECT_EQ(tab->Modes, QStringLiteral("mnt"));
    EXPECT_EQ(tab->Limit, -1);

    // ShowKeyInTitle is off, so the key is kept in Key but neither the modes string nor the title
    // shows it.
    mode("+k", "sesame");
    EXPECT_EQ(tab->Modes, QStringLiteral("mntk"));
    EXPECT_EQ(tab->Key, QStringLiteral("sesame"));
    EXPECT_TRUE(Form->ApplicationTitle().endsWith(QStringLiteral("[mntk]")));
    EXPECT_FALSE(Form->ApplicationTitle().contains(QStringLiteral("sesame")));

    // A user's status: one line, the letters as they were.
    const int before = tab->View->LineCount();
    // +o names a user, not a channel setting, so it adds exactly one line and leaves the modes
    // string as it was.
    mode("+o", "bob");
    EXPECT_EQ(tab->View->LineCount(), before + 1);
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* bob sets mode +o bob")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mntk"));

    // Changes for channels without a tab or shorter than a sign and a letter.
    mode("+");
    // A channel with no tab has nowhere to show its change; the count checked next still includes
    // only the +o line.
    Presenter->IRCChannelMode(c, "bob", "", "#elsewhere", "+i", "");
    EXPECT_EQ(tab->View->LineCount(), before + 1);
}

TEST_F(WindowPresentHandlers, NoticesFollowThePrivateMessageSetting)
{
    TIRCThread *c = NewConnection();
    // svc is listed in #chan and #other but not in #third, which is what the pmChannels case goes
    // by.
    TChannelTabSheet *chan = JoinChannel(c, "#chan", {"me", "svc"});
    TChannelTabSheet *other = JoinChannel(c, "#other", {"me", "svc"});
    TChannelTabSheet *third = JoinChannel(c, "#third", {"me"});
    TServerTabSheet *server = Form->FindServerTab(c);
    ASSERT_TRUE(chan && other && third && server);
    TMainConfig *config = TMainConfig::Instance();
    // Every notice comes from the same user and host; only the nick, the target and the text
    // change.
    auto notice = [&](const char *from, const char *to, const char *text) {
        Presenter->IRCNotice(c, from, "svc@services", to, text);
    };

    // pmCurrent: the active tab, with the sound.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmCurrent);
    Activate(other);
    notice("svc", "me", "current one");
    EXPECT_TRUE(HasLine(other, QStringLiteral("<svc> current one")));
    EXPECT_FALSE(HasLine(chan, QStringLiteral("<svc> current one")));
    EXPECT_EQ(Sounds, QStringList{QStringLiteral("OnPrivateMessage")});

    // pmChannels: every channel that lists the sender, nowhere else.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmChannels);
    notice("svc", "me", "shared one");
    EXPECT_TRUE(HasLine(chan, QStringLiteral("<svc> shared one")));
    EXPECT_TRUE(HasLine(other, QStringLiteral("<svc> shared one")));
    EXPECT_FALSE(HasLine(third, QStringLiteral("<svc> shared one")));
    EXPECT_FALSE(HasLine(server, QStringLiteral("<svc> shared one")));
    // ghost is in no channel the model knows, so under pmChannels the notice is shown in none of
    // the four tabs.
    notice("ghost", "me", "nobody shares");
    for (TIRCTabSheet *tab : {(TIRCTabSheet *)chan, (TIRCTabSheet *)other, (TIRCTabSheet *)third,
                              (TIRCTabSheet *)server})
        EXPECT_FALSE(HasLine(tab, QStringLiteral("<ghost> nobody shares")));
    // There are three sounds: one for the current notice, one for the shared one, and one for
    // ghost's, although ghost's notice was shown nowhere.
    EXPECT_EQ(Sounds.size(), 3);

    // pmOpen: the sender's query tab, made for it.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmOpen);
    notice("svc", "me", "open one");
    TUserTabSheet *query = Form->FindQueryTab(c, QStringLiteral("svc"));
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(HasLine(query, QStringLiteral("<svc> open one")));
    EXPECT_EQ(Sounds.size(), 4);

    // Once the query exists, notices go there without a sound, whatever the setting.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmCurrent);
    Activate(chan);
    // "SVC" finds the query tab "svc", so the nick is matched without regard to case; the line
    // keeps the sender's own spelling.
    notice("SVC", "me", "into the query");
    EXPECT_TRUE(HasLine(query, QStringLiteral("<SVC> into the query")));
    EXPECT_FALSE(HasLine(chan, QStringLiteral("<SVC> into the query")));
    EXPECT_EQ(Sounds.size(), 4);

    // To a channel: that channel's tab, as a notice with the sender.
    notice("svc", "#other", "to the channel");
    // A notice to a channel goes to that channel's tab whatever the setting, and plays no sound.
    EXPECT_TRUE(HasLine(other, QStringLiteral("<svc> to the channel")));
    EXPECT_EQ(Sounds.size(), 4);

    // The server's connection notices and sender-less ones: the server tab, without nick.
    notice("irc.example", "AUTH", "*** Looking up your hostname");
    notice("", "me", "*** no sender");
    EXPECT_TRUE(HasLine(server, QStringLiteral("*** Looking up your hostname")));
    EXPECT_TRUE(HasLine(server, QStringLiteral("*** no sender")));

    // DCC offers as notices are dropped.
    const int lines = query->View->LineCount() + server->View->LineCount() + chan->View->LineCount();
    notice("svc", "me", "dcc send file 1 2 3");
    notice("svc", "me", "DCC CHAT chat 1 2");
    EXPECT_EQ(query->View->LineCount() + server->View->LineCount() + chan->View->LineCount(), lines);
    EXPECT_EQ(Sounds.size(), 4);
}

TEST_F(WindowPresentHandlers, ShortFormsReasonsAndLookups)
{
    TIRCThread *c = NewConnection();
    TChannelTabSheet *tab = JoinChannel(c, "#chan", {"me", "bob", "eve"});
    ASSERT_NE(tab, nullptr);
    TServerTabSheet *server = Form->FindServerTab(c);

    // An empty reason gives the short form without parentheses; a reason has its colour and bold
    // codes removed before it is put in parentheses.
    Presenter->IRCKick(c, "me", "", "#chan", "bob", "");
    Presenter->IRCKick(c, "me", "", "#chan", "eve", "\x03" "4,2go\x03 \x02" "away\x02");
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* User bob was kicked by me")));
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* User eve was kicked (go away) by me")));

    // The quit handler shows a line only in channels whose model lists the user, as the stranger
    // below shows, so bob and eve are listed again before they quit.
    c->Model().NamesList("#chan", {"me", "bob", "eve"});
    Presenter->IRCQuit(c, "bob", "", "");
    // The underline codes are removed, just as the colours are in the kick reason.
    Presenter->IRCQuit(c, "eve", "", "\x1f" "bye\x1f now");
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* User bob quit")));
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* User eve quit (bye now)")));
    // A quit of someone no channel lists shows nothing.
    const int count = tab->View->LineCount();
    Presenter->IRCQuit(c, "stranger", "", "x");
    EXPECT_EQ(tab->View->LineCount(), count);

    // The current text tab gets replies besides the server tab; the debug tab
    // is no text tab, so they go to the server tab only.
    Activate(tab);
    // The CRLF inside the error text becomes " - ", so the reply stays on one line: "Host not
    // found - Try again".
    Presenter->IRCLookupFailed(c, "nowhere.invalid", "Host not found\r\nTry again");
    Presenter->IRCServerError(c, 401, "nobody No such nick");
    for (TIRCTabSheet *t : {(TIRCTabSheet *)tab, (TIRCTabSheet *)server}) {
        EXPECT_TRUE(HasLine(t, QStringLiteral("Unable to resolve nowhere.invalid: Host not found - Try again")));
        EXPECT_TRUE(HasLine(t, QStringLiteral("Error 401: nobody No such nick")));
    }
    // Showing the debug tab makes it the current one, so the next reply has no text tab to go to
    // besides the server tab.
    Form->ShowDebugAction->setChecked(true);
    Form->ShowDebugActionExecute();
    ASSERT_EQ(Form->CurrentTab(), Form->DebugTab());
    Presenter->IRCLookupDone(c, "localhost", "127.0.0.1");
    // The lines are counted rather than just found, so a second copy in the server tab would fail
    // too.
    EXPECT_EQ(CountLines(server, QStringLiteral("localhost resolved to 127.0.0.1")), 1);
    EXPECT_FALSE(HasLine(tab, QStringLiteral("localhost resolved to 127.0.0.1")));
}

TEST_F(WindowPresentHandlers, OwnPartFreesTheTabAndTopicFormsFollowTheJoin)
{
    TIRCThread *c = NewConnection();
    // The names list is held back, so the tab is still in its just-joined state when the first
    // topic arrives.
    c->Model().UserJoined("me", "me@host", "#chan");
    Presenter->IRCJoin(c, "me", "me@host", "#chan");
    TChannelTabSheet *tab = Form->FindChannelTab(c, QStringLiteral("#chan"));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->JustJoined);
    // A topic that arrives while JustJoined is set reads "Topic is '...'", with bold removed. The
    // names list then ends that state, and bob's later topic reads as a change with his nick.
    Presenter->IRCTopic(c, "irc.example", "", "#chan", "hello \x02world\x02");
    Presenter->IRCNamesList(c, "#chan", {"me"});
    EXPECT_FALSE(tab->JustJoined);
    Presenter->IRCTopic(c, "bob", "b@h", "#chan", "later");
    // The topic without channel (331 carries the own nick): nothing.
    Presenter->IRCTopic(c, "irc.example", "", "me", "");
    // Exactly these three lines: the topic sent to "me" added none, and the names list added no
    // line of its own.
    EXPECT_EQ(Bodies(tab), (QStringList{QStringLiteral("* Talking in #chan"), QStringLiteral("Topic is 'hello world'"),
                                       QStringLiteral("bob sets topic to 'later'")}));
    EXPECT_EQ(tab->Topic, QStringLiteral("later"));
    // The join also adds the channel to the recent channels list.
    EXPECT_TRUE(TMainConfig::Instance()->RecentChannels()->Contains(QStringLiteral("#chan")));

    // Another user's part of a channel without a tab shows nothing; the own part
    // shows in the server tab and frees the tab.
    Presenter->IRCPart(c, "me", "", "#nowhere");
    EXPECT_FALSE(HasLine(Form->FindServerTab(c), QStringLiteral("* You have left #nowhere")));
    QPointer<TChannelTabSheet> guard(tab);
    // The part names "#CHAN" yet frees the tab "#chan", so channel names are matched without
    // regard to case; the message keeps the casing it received.
    Presenter->IRCPart(c, "me", "", "#CHAN");
    EXPECT_TRUE(HasLine(Form->FindServerTab(c), QStringLiteral("* You have left #CHAN")));
    // The tab is not deleted at once; the guard goes null only after the event loop has run, hence
    // the wait.
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }, 2000));
}

TEST_F(WindowPresentHandlers, AwayInvitationsAndMotdInTheirTabs)
{
    TIRCThread *c = NewConnection();
    TServerTabSheet *server = Form->FindServerTab(c);
    // No active tab at all: nothing.
    Form->ForgetCurrentTab();
    Presenter->IRCAway(c, "bob", "", "gone", true);
    EXPECT_FALSE(HasLine(server, QStringLiteral("* bob is away (gone)")));
    // After MainPageControlChange the server tab is current again, as asserted, so the replies
    // below have a place to go.
    Form->MainPageControlChange();
    ASSERT_EQ(Form->CurrentTab(), server);
    // Colour codes in another user's away message are removed. The user's own away and back
    // replies become fixed texts chosen by the last argument, not the server's wording.
    Presenter->IRCAway(c, "bob", "", "\x03" "4out\x03 to lunch", true);
    Presenter->IRCAway(c, "me", "", "You have been marked as being away", true);
    Presenter->IRCAway(c, "me", "", "You are no longer marked as being away", false);
    EXPECT_TRUE(HasLine(server, QStringLiteral("* bob is away (out to lunch)")));
    EXPECT_TRUE(HasLine(server, QStringLiteral("* You are now away")));
    EXPECT_TRUE(HasLine(server, QStringLiteral("* You are now back")));

    // With ShowInvitesInCurrent the invitation goes to the active tab, no query tab is made.
    TMainConfig::Instance()->WriteValue(QStringLiteral("ShowInvitesInCurrent"), true);
    // The line goes to the server tab because it is the current one; the inviter's user and host
    // are shown in parentheses.
    Presenter->IRCInvite(c, "bob", "b@host", "me", "#party");
    EXPECT_TRUE(HasLine(server, QStringLiteral("* User bob (b@host) invites you to #party, press Ctrl+J to join")));
    EXPECT_EQ(Form->FindQueryTab(c, QStringLiteral("bob")), nullptr);

    // The message of the day: each line in the server tab.
    Presenter->IRCMOTD(c, {"- first", "- \x02second\x02"});
    EXPECT_TRUE(HasLine(server, QStringLiteral("- first")));
    EXPECT_TRUE(HasLine(server, QStringLiteral("- second")));
}

// ---------------------------------------------------------------------------
// Chat logs

TEST_F(WindowPresentLogs, SameCaptionOnOneNetworkSharesOneFile)
{
    // Two connections on TestNet and one on OtherNet each join #chan, so two tabs share a caption
    // and a network and the third differs only in network.
    TIRCThread *first = NewConnection();
    TIRCThread *second = NewConnection();
    TIRCThread *elsewhere = NewConnection(QStringLiteral("OtherNet"));
    TChannelTabSheet *a = JoinChannel(first, "#chan", {"me"});
    TChannelTabSheet *b = JoinChannel(second, "#chan", {"me"});
    TChannelTabSheet *e = JoinChannel(elsewhere, "#chan", {"me"});
    ASSERT_TRUE(a && b && e && a != b);
    Form->AddLine(lkMessage, a, QStringLiteral("from the first"), QStringLiteral("me"));
    Form->AddLine(lkMessage, b, QStringLiteral("from the second"), QStringLiteral("me"));
    Form->AddLine(lkMessage, e, QStringLiteral("elsewhere"), QStringLiteral("me"));

    // Both TestNet tabs write into this one file; OtherNet's tab writes to its own.
    const QString shared = QDir(LogFolder.path()).filePath(QStringLiteral("TestNet.#chan.log"));
    // The file holds as many lines as the two views together; a's message was written before b's,
    // so the last two lines of the file are a's last line and then b's last line.
    QStringList expected = ViewLines(a);
    expected += ViewLines(b);
    // Both tabs' lines, each in the order written: the joins first, then the messages.
    const QStringList lines = LogLines(shared);
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines.last(), ViewLines(b).last());
    EXPECT_EQ(lines.at(lines.size() - 2), ViewLines(a).last());
    // OtherNet's file matches its one tab exactly, so no line from the other network reached it.
    EXPECT_EQ(LogLines(QDir(LogFolder.path()).filePath(QStringLiteral("OtherNet.#chan.log"))), ViewLines(e));
    // One open file per full name.
    int open = 0;
    // The two tabs share a single open log for the file, not one each.
    for (const auto &log : Form->ChatLogs()->OpenLogs)
        if (log->FileName == shared)
            ++open;
    EXPECT_EQ(open, 1);
}

TEST_F(WindowPresentLogs, SwitchesFoldersAndUnsafeNames)
{
    TMainConfig *config = TMainConfig::Instance();
    // An empty network, so every log name of this connection begins with the dot.
    TIRCThread *c = NewConnection(QString());
    TServerTabSheet *server = Form->FindServerTab(c);
    const QDir folder(LogFolder.path());

    // An empty network: the name begins with the dot.
    Form->AddLine(lkNotice, server, QStringLiteral("server line"));
    TChannelTabSheet *chan = JoinChannel(c, "#chan", {"me"});
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".#chan.log"))), ViewLines(chan));
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".irc.example.log"))), ViewLines(server));

    // A channel name that tries to leave the folder logs inside it.
    QDir(LogFolder.path()).mkpath(QStringLiteral("sub"));
    // Logs move to sub for the next tab, whose channel name tries to climb back out with "..".
    config->SetLogDirectory(folder.filePath(QStringLiteral("sub")));
    TChannelTabSheet *evil = JoinChannel(c, "#../x", {"me"});
    ASSERT_NE(evil, nullptr);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("x.log"))));
    // The slash became '_', so the file sits in sub as ".#.._x.log"; the x.log checked one level
    // up does not exist.
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral("sub/.#.._x.log"))), ViewLines(evil));

    // Each switch governs its kind of tab.
    config->SetLogDirectory(folder.path());
    config->SetLogChannels(false);
    config->SetLogPrivate(false);
    // With channel logging off this line is shown but not written, so the last line of the file is
    // an earlier one.
    Form->AddLine(lkNotice, chan, QStringLiteral("not logged"));
    TUserTabSheet *query = Form->CreateQueryTab(c, QStringLiteral("bob"));
    Form->AddLine(lkMessage, query, QStringLiteral("private"), QStringLiteral("bob"));
    EXPECT_FALSE(LogLines(folder.filePath(QStringLiteral(".#chan.log"))).last().endsWith(QStringLiteral("not logged")));
    // With private logging off, the query's first message leaves no file.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral(".bob.log"))));
    config->SetLogPrivate(true);
    Form->AddLine(lkMessage, query, QStringLiteral("now logged"), QStringLiteral("bob"));
    // Only the line written after the switch came on is in the file, so the earlier line was not
    // held back and written later.
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".bob.log"))), QStringList{ViewLines(query).last()});
    // A query tab renamed with its user's nick writes under the new name.
    query->SetCaption(QStringLiteral("robert"));
    Form->AddLine(lkMessage, query, QStringLiteral("renamed"), QStringLiteral("robert"));
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".robert.log"))), QStringList{ViewLines(query).last()});
    // The caption is set back to "bob", so the later lines of this test reach ".bob.log" again.
    query->SetCaption(QStringLiteral("bob"));
    // The DCC tab's file name carries " [DCC]" after the nick, and its own switch decides whether
    // it is written, off at first and then on for exactly one line.
    TDCCChatTabSheet *dcc = Form->CreateDCCChatTab(c, QStringLiteral("bob"));
    Form->AddLine(lkMessage, dcc, QStringLiteral("dcc line"), QStringLiteral("bob"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral(".bob [DCC].log"))));
    config->SetLogDCCChat(true);
    Form->AddLine(lkMessage, dcc, QStringLiteral("dcc logged"), QStringLiteral("bob"));
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".bob [DCC].log"))).size(), 1);

    // A missing folder: nothing logged, nothing reported, the line still shown.
    config->SetLogDirectory(folder.filePath(QStringLiteral("missing")));
    Form->AddLine(lkMessage, query, QStringLiteral("lost"), QStringLiteral("bob"));
    EXPECT_TRUE(Body(ViewLines(query).last()).endsWith(QStringLiteral("lost")));
    EXPECT_FALSE(QDir(folder.filePath(QStringLiteral("missing"))).exists());

    // A tab whose connection has ended goes on logging what it shows, in the
    // same file.
    config->SetLogDirectory(folder.path());
    // With no connection, the file name comes from what the tab kept, and it is still ".bob.log".
    // It now has two lines, "now logged" and "after the end", since "renamed" went to
    // ".robert.log" and "lost" went nowhere.
    query->Connection = nullptr;
    Form->AddLine(lkMessage, query, QStringLiteral("after the end"), QStringLiteral("bob"));
    EXPECT_EQ(LogLines(folder.filePath(QStringLiteral(".bob.log"))).size(), 2);
}

TEST_F(WindowPresentLogs, EachLineIsInTheFileAsSoonAsItIsShown)
{
    TIRCThread *c = NewConnection();
    TChannelTabSheet *chan = JoinChannel(c, "#chan", {"me", "bob"});
    const QString name = QDir(LogFolder.path()).filePath(QStringLiteral("TestNet.#chan.log"));
    for (int i = 0; i < 5; ++i) {
        // Each message carries a colour code and a smiley; the file must show the text with the
        // code removed and the smiley kept, exactly as the view does.
        Presenter->IRCPrivateMessage(c, "bob", "b@h", "#chan", "line " + QByteArray::number(i) + " \x03" "4red :)");
        // Read by another handle while the log stays open.
        const QStringList lines = LogLines(name);
        ASSERT_FALSE(lines.isEmpty());
        // Checked after every message, so a line written only later, or at close, would fail here.
        EXPECT_EQ(lines.last(), ViewLines(chan).last());
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("<bob> line %1 red :)").arg(i)));
    }
}

TEST_F(WindowPresentLogs, LinesBeyondAsciiAreWrittenAsUtf8)
{
    TIRCThread *c = NewConnection();
    TChannelTabSheet *chan = JoinChannel(c, "#chan", {"me", "bob"});
    const QString name = QDir(LogFolder.path()).filePath(QStringLiteral("TestNet.#chan.log"));
    // ASCII first, then two- three- and four-byte characters (a surrogate
    // pair in the text), and a Latin-1 line that is not valid UTF-8.
    const QByteArray texts[] = {"caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac end",
                                "\xe6\x97\xa5 first", "na\xefve"};
    for (const QByteArray &text : texts) {
        Presenter->IRCPrivateMessage(c, "bob", "b@h", "#chan", text);
        const QStringList lines = LogLines(name);
        ASSERT_FALSE(lines.isEmpty());
        // The last line of the file must equal the last line of the view after each message, as in
        // the test above.
        EXPECT_EQ(lines.last(), ViewLines(chan).last());
    }
    // The bytes are checked without decoding, so this tests what is on disk: UTF-8 with CRLF line
    // endings.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("<bob> caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac end\r\n"));
    EXPECT_TRUE(bytes.contains("<bob> \xe6\x97\xa5 first\r\n"));
    EXPECT_TRUE(bytes.contains("<bob> na\xc3\xafve\r\n")); // shown as Latin-1, logged as UTF-8
}

// ---------------------------------------------------------------------------
// End to end against ngircd

namespace {

class WindowPresentServer : public PresentationFixture
{
protected:
    void SetUp() override
    {
        // The window is built first and then the server is started; if the server fails to start,
        // the test stops with its error.
        PresentationFixture::SetUp();
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
    }

    // A connection of the window, attached, with its server tab; registered.
    TIRCThread *Connect(const QByteArray &nick)
    {
        // Unlike NewConnection, this one really connects and registers with the test server.
        auto *c = new TIRCThread();
        c->ChangeNickname(nick);
        c->Username = nick;
        c->RealName = "Test";
        c->PacingMs = 0;
        TIRCServer server;
        server.SetHost(QStringLiteral("127.0.0.1"));
        server.SetNetwork(QStringLiteral("TestNet"));
        c->Server = server;
        // The presenter is attached before the connection starts, so its handlers get every event
        // from the first line on.
        Presenter->Attach(c);
        windowtest::AddTestConnection(Form.get(), c);
        Form->CreateServerTab(c, QStringLiteral("127.0.0.1"));
        // The port is the one the test server reports; Start then runs the connection.
        c->Connect("127.0.0.1", Ircd.Port());
        c->Start();
        // A failed registration is recorded, but the connection is still returned and the test
        // goes on.
        EXPECT_TRUE(WaitFor([c] { return c->State() == TIRCThreadState::Registered; }, 10000));
        return c;
    }

    // A scripted peer, registered and in the channels.
    std::unique_ptr<testsupport::LineClient> Peer(const QByteArray &nick, const QList<QByteArray> &channels = {})
    {
        // Each JOIN waits for the end-of-names reply, numeric 366, so the peer is in the channel
        // before the test goes on; its lines come from the test, not from the window.
        auto peer = std::make_unique<testsupport::LineClient>();
        EXPECT_TRUE(peer->Connect(Ircd.Port()));
        EXPECT_TRUE(peer->Register(nick));
        for (const QByteArray &channel : channels) {
            peer->Send("JOIN " + channel);
            EXPECT_FALSE(peer->WaitFor(" 366 ").isEmpty());
        }
        return peer;
    }

    TChannelTabSheet *WaitChannelTab(TIRCThread *c, const QString &name)
    {
        TChannelTabSheet *tab = nullptr;
        // The lambda stores the tab it found, so the result is that tab, or null after a timeout.
        WaitFor([&] { return (tab = Form->FindChannelTab(c, name)) != nullptr; });
        return tab;
    }

    // Waits for a line in a tab (that may go meanwhile).
    bool WaitLine(const TIRCTabSheet *tab, const QString &body)
    {
        // A QPointer turns null if the tab is deleted during the wait, so the condition becomes
        // false instead of reading a freed tab.
        QPointer<const TIRCTabSheet> guard(tab);
        return WaitFor([&] { return guard && HasLine(guard, body); });
    }
    bool WaitLineStarting(const TIRCTabSheet *tab, const QString &start)
    {
        QPointer<const TIRCTabSheet> guard(tab);
        return WaitFor([&] { return guard && HasLineStarting(guard, start); });
    }

    testsupport::NgircdServer Ircd;
};

} // namespace

TEST_F(WindowPresentServer, OwnJoinTopicsModesTitleAndLog)
{
    // The peer creates #room and sets its modes and topic before the user joins, so the join must
    // bring them in through the server's replies.
    auto peer = Peer("peer", {"#room"});
    peer->Send("MODE #room +nt");
    peer->Send("TOPIC #room :first \x02topic\x02");
    // Waiting for the TOPIC echo means the server has the modes and the topic before the user's
    // connection exists.
    ASSERT_FALSE(peer->WaitFor(" TOPIC #room ").isEmpty());

    TIRCThread *c = Connect("me");
    c->Join("#room");
    TChannelTabSheet *tab = WaitChannelTab(c, QStringLiteral("#room"));
    ASSERT_NE(tab, nullptr);
    // The modes arrive after the join; waiting for them first lets the line checks below find
    // them.
    ASSERT_TRUE(WaitFor([&] { return tab->Modes == QStringLiteral("nt"); }));
    QStringList bodies = Bodies(tab);
    ASSERT_GE(bodies.size(), 3);
    // On the join the tab starts with its own line, then the topic with bold removed, then who set
    // it; the time after "Set by peer" varies, so only the start is checked.
    EXPECT_EQ(bodies.at(0), QStringLiteral("* Talking in #room"));
    EXPECT_EQ(bodies.at(1), QStringLiteral("Topic is 'first topic'"));
    EXPECT_TRUE(bodies.at(2).startsWith(QStringLiteral("Set by peer")));
    // Modes learned from the server's reply on join are shown as set by the server's name, one
    // line per letter.
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* irc.test.local sets mode +n")));
    EXPECT_TRUE(HasLine(tab, QStringLiteral("* irc.test.local sets mode +t")));
    // The creation time varies, so only the line's prefix can be matched.
    EXPECT_TRUE(WaitLineStarting(tab, QStringLiteral("Channel created at ")));
    EXPECT_EQ(tab->ButtonCaption(), QStringLiteral("#room [nt]"));
    EXPECT_EQ(Form->CurrentTab(), tab);
    // The title names the channel, its topic, its two users (peer and me) and the modes in
    // brackets; the test waits for it rather than reading it once.
    EXPECT_TRUE(WaitFor([&] {
        return Form->ApplicationTitle() == QStringLiteral("Orvane IRC - #room - first topic [2 users] [nt]");
    })) << Form->ApplicationTitle().toStdString();

    peer->Send("TOPIC #room :second");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("peer sets topic to 'second'")));
    EXPECT_EQ(tab->Topic, QStringLiteral("second"));
    EXPECT_TRUE(Form->ApplicationTitle().startsWith(QStringLiteral("Orvane IRC - #room - second ")));

    peer->Send("MODE #room +m");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("* peer sets mode +m")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mnt"));
    EXPECT_EQ(tab->ButtonCaption(), QStringLiteral("#room [mnt]"));
    peer->Send("MODE #room +l 25");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("* peer sets mode +l 25")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mntl 25"));
    peer->Send("MODE #room -l");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("* peer sets mode -l")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mnt"));
    EXPECT_EQ(tab->Limit, -1);

    // The key appears in the line but, with ShowKeyInTitle off, not in the modes string or the
    // title.
    peer->Send("MODE #room +k sesame");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("* peer sets mode +k sesame")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mntk"));
    EXPECT_EQ(tab->Key, QStringLiteral("sesame"));
    EXPECT_TRUE(Form->ApplicationTitle().endsWith(QStringLiteral("[mntk]")));
    peer->Send("MODE #room -k sesame");
    EXPECT_TRUE(WaitFor([&] { return tab->Modes == QStringLiteral("mnt"); }));
    // From here on the key is shown, so +k open makes the string, the caption and the title end in
    // "mntk open".
    TMainConfig::Instance()->WriteValue(QStringLiteral("ShowKeyInTitle"), true);
    peer->Send("MODE #room +k open");
    EXPECT_TRUE(WaitFor([&] { return tab->Modes == QStringLiteral("mntk open"); }));
    EXPECT_EQ(tab->ButtonCaption(), QStringLiteral("#room [mntk open]"));
    EXPECT_TRUE(Form->ApplicationTitle().endsWith(QStringLiteral("[mntk open]")));

    // A user status change: one line, the user list shows it, the letters stay.
    peer->Send("MODE #room +o me");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("* peer sets mode +o me")));
    EXPECT_EQ(tab->Modes, QStringLiteral("mntk open"));
    // The pending user changes are flushed first, so the rows read below include the +o, shown as
    // "@me".
    tab->UserList->FlushUsersChanged();
    QStringList rows;
    for (int i = 0; i < tab->UserList->Model()->rowCount(); ++i)
        rows << tab->UserList->Model()->data(tab->UserList->Model()->index(i)).toString();
    EXPECT_TRUE(rows.contains(QStringLiteral("@me"))) << rows.join(u' ').toStdString();

    // A message with colours, a smiley and a link, shown and logged alike.
    peer->Send("PRIVMSG #room :\x03" "4look\x03 at https://example.org/x :)");
    EXPECT_TRUE(WaitLine(tab, QStringLiteral("<peer> look at https://example.org/x :)")));

    const QStringList log = LogLines(QDir(LogFolder.path()).filePath(QStringLiteral("TestNet.#room.log")));
    EXPECT_EQ(log, ViewLines(tab));
    EXPECT_TRUE(log.first().startsWith(QLatin1Char('[')));
    const QStringList serverLog = LogLines(QDir(LogFolder.path()).filePath(QStringLiteral("TestNet.127.0.0.1.log")));
    EXPECT_EQ(serverLog, ViewLines(Form->FindServerTab(c)));
}

TEST_F(WindowPresentServer, JoinsPartsKicksQuitsAndNickChanges)
{
    TIRCThread *c = Connect("me");
    c->Join("#room");
    c->Join("#other");
    // Both tabs must exist and #other must have its join line before the peers come, so their
    // joins show in both.
    TChannelTabSheet *room = WaitChannelTab(c, QStringLiteral("#room"));
    TChannelTabSheet *other = WaitChannelTab(c, QStringLiteral("#other"));
    ASSERT_TRUE(room && other);
    ASSERT_TRUE(WaitLine(other, QStringLiteral("* Talking in #other")));

    auto peer = Peer("peer", {"#room", "#other"});
    auto peer2 = Peer("peer2", {"#room"});
    // The host after "(" depends on the server, so only the start is awaited and the end is
    // checked afterwards.
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("* User peer (")));
    EXPECT_TRUE(WaitLineStarting(other, QStringLiteral("* User peer (")));
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("* User peer2 (")));
    const QString joined = Bodies(room).filter(QStringLiteral("* User peer2 (")).value(0);
    EXPECT_TRUE(joined.endsWith(QStringLiteral("@127.0.0.1) joined #room"))) << joined.toStdString();
    // Three users: me, peer and peer2.
    EXPECT_TRUE(WaitFor([&] { return room->UserProvider().UserCount() == 3; }));

    // The part line is matched exactly, so the reason "see you" does not appear in it.
    peer2->Send("PART #room :see you");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* User peer2 left #room")));
    EXPECT_TRUE(WaitFor([&] { return room->UserProvider().UserCount() == 2; }));

    // Kicks with a coloured reason and without one.
    peer2->Send("JOIN #room");
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("* User peer2 (")));
    // The kick goes out from the user's connection; the reason comes back with its colour and bold
    // codes removed.
    c->Kick("#room", "peer2", "\x03" "4,1too\x03 \x02loud\x02");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* User peer2 was kicked (too loud) by me")));
    peer2->Send("JOIN #room");
    EXPECT_TRUE(WaitFor([&] { return room->UserProvider().UserCount() == 3; }));
    // (The server fills in a reason of its own; the short form is shown above
    // with the handler alone.)
    c->SendRaw("KICK #room peer2");
    EXPECT_TRUE(WaitFor([&] { return Bodies(room).filter(QStringLiteral("* User peer2 was kicked")).size() == 2; }));

    // A quit with a reason in colour codes.
    peer2->Send("JOIN #room");
    EXPECT_TRUE(WaitFor([&] { return room->UserProvider().UserCount() == 3; }));
    peer2->Send("QUIT :\x02gone\x02 \x03" "12home\x03 now");
    // The exact form after the quit varies; the check is only that the stripped text "gone home
    // now" is in it.
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("* User peer2 quit")));
    const QString quit = Bodies(room).filter(QStringLiteral("* User peer2 quit")).value(0);
    if (quit.isEmpty())
        ADD_FAILURE() << Bodies(room).join(u'\n').toStdString();
    EXPECT_TRUE(quit.contains(QStringLiteral("gone home now"))) << quit.toStdString();
    // peer2 never joined #other, so no quit line appears there.
    EXPECT_FALSE(HasLineStarting(other, QStringLiteral("* User peer2 quit")));
    // The title counts the users once the quitting user is gone.
    Activate(room);
    EXPECT_TRUE(WaitFor([&] { return Form->ApplicationTitle().contains(QStringLiteral("[2 users]")); }))
        << Form->ApplicationTitle().toStdString();

    // A nick change shows in every shared channel; a query tab keeps its caption.
    peer->Send("PRIVMSG me :hello");
    TUserTabSheet *query = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (query = Form->FindQueryTab(c, QStringLiteral("peer"))) != nullptr; }));
    EXPECT_TRUE(WaitLine(query, QStringLiteral("<peer> hello")));
    peer->Send("NICK peer_");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* User peer is now known as peer_")));
    EXPECT_TRUE(WaitLine(other, QStringLiteral("* User peer is now known as peer_")));
    // Both shared channels announce the change, but the query tab keeps the caption "peer".
    EXPECT_EQ(query->Caption(), QStringLiteral("peer"));

    // A quit without a reason.
    peer->Send("QUIT");
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("* User peer_ quit")));
    EXPECT_TRUE(WaitLineStarting(other, QStringLiteral("* User peer_ quit")));
    // Only me is left in #other once peer_ has quit.
    EXPECT_TRUE(WaitFor([&] { return other->UserProvider().UserCount() == 1; }));

    // The own part: the server tab says so and the tab goes.
    QPointer<TChannelTabSheet> guard(other);
    c->Part("#other");
    EXPECT_TRUE(WaitLine(Form->FindServerTab(c), QStringLiteral("* You have left #other")));
    EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));
}

TEST_F(WindowPresentServer, NoticesInvitationsAwayRepliesErrorsAndLookups)
{
    TIRCThread *c = Connect("me");
    c->Join("#room");
    c->Join("#other");
    TChannelTabSheet *room = WaitChannelTab(c, QStringLiteral("#room"));
    TChannelTabSheet *other = WaitChannelTab(c, QStringLiteral("#other"));
    ASSERT_TRUE(room && other);
    // The peer is also in #secret, so the invitation names a real channel; waiting until #other
    // counts two users makes sure the peer's joins have reached the window.
    auto peer = Peer("peer", {"#room", "#other", "#secret"});
    ASSERT_TRUE(WaitFor([&] { return other->UserProvider().UserCount() == 2; }));
    TServerTabSheet *server = Form->FindServerTab(c);
    TMainConfig *config = TMainConfig::Instance();

    // pmOpen: a query tab of the sender.
    peer->Send("NOTICE me :open one");
    TUserTabSheet *query = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (query = Form->FindQueryTab(c, QStringLiteral("peer"))) != nullptr; }));
    EXPECT_TRUE(WaitLine(query, QStringLiteral("<peer> open one")));
    // One sound for the new query under pmOpen.
    EXPECT_EQ(Sounds, QStringList{QStringLiteral("OnPrivateMessage")});
    // The query is freed because, while it exists, notices go there whatever the setting.
    Form->FreeTab(query);

    // pmCurrent: the active tab.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmCurrent);
    Activate(room);
    peer->Send("NOTICE me :current one");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("<peer> current one")));
    EXPECT_FALSE(HasLine(other, QStringLiteral("<peer> current one")));

    // pmChannels: both shared channels.
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmChannels);
    peer->Send("NOTICE me :shared one");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("<peer> shared one")));
    EXPECT_TRUE(WaitLine(other, QStringLiteral("<peer> shared one")));
    EXPECT_FALSE(HasLine(server, QStringLiteral("<peer> shared one")));
    // There are three sounds, for the open, the current and the shared notices.
    EXPECT_EQ(Sounds.size(), 3);

    // A channel notice.
    peer->Send("NOTICE #other :to everyone");
    EXPECT_TRUE(WaitLine(other, QStringLiteral("<peer> to everyone")));

    // An invitation: the inviter's query tab, the last invitation, a status message.
    peer->Send("INVITE me #Secret");
    // The invitation makes the inviter's query tab again.
    ASSERT_TRUE(WaitFor([&] { return (query = Form->FindQueryTab(c, QStringLiteral("peer"))) != nullptr; }));
    EXPECT_TRUE(WaitLineStarting(query, QStringLiteral("* User peer (")));
    const QString invite = Bodies(query).filter(QStringLiteral("invites you")).value(0);
    // The line and the saved invitation read "#secret", though the peer sent "#Secret".
    EXPECT_TRUE(invite.endsWith(QStringLiteral(") invites you to #secret, press Ctrl+J to join")))
        << invite.toStdString();
    TMainFormActions *actions = Actions;
    ASSERT_NE(actions, nullptr);
    ASSERT_NE(actions->LastInvite(), nullptr);
    // The last invitation keeps the channel, the inviter and the connection it came on.
    EXPECT_EQ(actions->LastInvite()->Channel, QByteArray("#secret"));
    EXPECT_EQ(actions->LastInvite()->Nickname, QByteArray("peer"));
    EXPECT_EQ(actions->LastInvite()->Connection, c);
    // Exactly one invitation is held.
    EXPECT_EQ(actions->Invitations().size(), 1u);
    // The status text begins with a space before the invitation's wording.
    EXPECT_TRUE(WaitFor([&] { return Form->StatusText().startsWith(QStringLiteral(" User peer (")); }))
        << Form->StatusText().toStdString();

    // WHOIS of an away user: the away line in the current tab, the reply
    // lines in the server tab and the current tab.
    Activate(room);
    peer->Send("AWAY :out \x03" "4for\x03 lunch");
    // Waiting for numeric 306, the reply that the peer is now away, ensures the WHOIS sees the
    // away state.
    ASSERT_FALSE(peer->WaitFor(" 306 ").isEmpty());
    c->ExecuteCommand("/whois peer");
    // The away line, with its colour removed, goes to the current tab.
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* peer is away (out for lunch)")));
    ASSERT_TRUE(WaitFor([&] { return HasLineStarting(server, QStringLiteral("peer ")); }));
    // Every reply line in the server tab that begins with the nick must also appear in the current
    // tab.
    const QStringList whoisServer = Bodies(server).filter(QRegularExpression(QStringLiteral("^peer ")));
    for (const QString &line : whoisServer)
        EXPECT_TRUE(HasLine(room, line)) << line.toStdString();

    // WHO, in the server tab and the current tab.
    c->ExecuteCommand("/who #other");
    // The server tab must gain at least two lines naming #other from the WHO replies.
    EXPECT_TRUE(WaitFor([&] { return Bodies(server).filter(QStringLiteral("#other")).size() >= 2; }));

    // The own away state.
    c->ExecuteCommand("/away gone");
    // The user's own away state comes back as the same fixed texts the handler test checks.
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* You are now away")));
    c->ExecuteCommand("/away");
    EXPECT_TRUE(WaitLine(room, QStringLiteral("* You are now back")));

    // A numeric error reply.
    c->ExecuteCommand("/whois nobody");
    // The error for an unknown nick shows in both tabs as "Error 401:" followed by the server's
    // text.
    EXPECT_TRUE(WaitLineStarting(server, QStringLiteral("Error 401: nobody")));
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("Error 401: nobody")));

    // A name lookup.
    c->ExecuteCommand("/dns localhost");
    // The lookup result goes to both tabs; the address is not fixed, so only the start of the line
    // is checked.
    EXPECT_TRUE(WaitLineStarting(server, QStringLiteral("localhost resolved to ")));
    EXPECT_TRUE(WaitLineStarting(room, QStringLiteral("localhost resolved to ")));
}

TEST_F(WindowPresentServer, DebugTabShowsTrafficWithoutMovingItsView)
{
    // Set before connecting, so the cap of 40 holds for all the traffic in this test.
    TMainConfig::Instance()->WriteValue(QStringLiteral("MaxDebugLines"), 40);
    TIRCThread *c = Connect("me");
    c->Join("#room");
    TChannelTabSheet *room = WaitChannelTab(c, QStringLiteral("#room"));
    ASSERT_NE(room, nullptr);
    auto peer = Peer("peer", {"#room"});
    peer->Send("PRIVMSG #room :\x02" "bold\x02 words");
    ASSERT_TRUE(WaitLine(room, QStringLiteral("<peer> bold words")));

    QStringList buffer = Form->DebugBuffer();
    EXPECT_LE(buffer.size(), 40);
    // Received lines carry "<-", the sender and "::", with the bold codes gone because
    // StripCodesFromDebug is on.
    EXPECT_TRUE(buffer.contains(QStringLiteral("<-peer::PRIVMSG #room bold words"))) << buffer.join(u'\n').toStdString();
    // Sent lines as they were sent.
    c->SendRaw("PING :probe");
    EXPECT_TRUE(WaitFor([&] {
        for (const QString &line : Form->DebugBuffer())
            if (line.startsWith(QStringLiteral("->")) && line.endsWith(QStringLiteral("PING :probe")))
                return true;
        return false;
    }));

    // Checking the action and running its handler shows the debug tab, whose view then holds the
    // whole buffer.
    Form->ShowDebugAction->setChecked(true);
    Form->ShowDebugActionExecute();
    TDebugTabSheet *debug = Form->DebugTab();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->View->LineCount(), Form->DebugBuffer().size());

    // Scrolled back, the view stays where it is while lines arrive.
    debug->View->ScrollToLine(2);
    const int top = debug->View->TopLine();
    for (int i = 0; i < 5; ++i)
        peer->Send("PRIVMSG #room :more " + QByteArray::number(i));
    ASSERT_TRUE(WaitLine(room, QStringLiteral("<peer> more 4")));
    EXPECT_EQ(debug->View->TopLine(), top);
    // New lines are still added while the view stays put: the view's last line equals the buffer's
    // last.
    EXPECT_EQ(debug->View->LineText(debug->View->LineCount() - 1), Form->DebugBuffer().last());
    EXPECT_TRUE(Form->DebugBuffer().contains(QStringLiteral("<-peer::PRIVMSG #room more 4")));
}

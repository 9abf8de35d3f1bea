// Events handed from a reading thread to the window thread: order, thread,
// error passing, and the hand-over's behaviour when the window side cancels,
// nests event loops or waits.
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "IRCEventHandover.h"
#include "IRCEventTime.h"
#include "IRCThreadUnit.h"

#include <QEventLoop>
#include <future>
#include <QThread>

using namespace conntest;

namespace {

// The window thread is the thread that owns the application object.
bool OnWindowThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs lines through the engine's dispatch on a thread of its own, as the
// reading thread does, while the test thread serves the window side.
// Returns the error each line passed back ("" when none).
QList<QByteArray> FeedFromWorker(TIRCThread &t, const QList<QByteArray> &lines)
{
    // Only the worker appends to errors, and the list is read only after join, so no lock is
    // needed. Each line's exception is caught on its own, so one failing line does not stop the
    // later ones.
    QList<QByteArray> errors;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (const QByteArray &line : lines) {
            try {
                t.Engine->ProcessLine(line);
                errors.append("");
            } catch (const std::exception &e) {
                errors.append(e.what());
            }
        }
        done = true;
    });
    // The test thread serves the window side while the worker runs, for up to 10 s. The join waits
    // for the worker even if that bound runs out.
    PumpUntil([&] { return done.load(); }, 10000);
    worker.join();
    return errors;
}

// The time tag converts to milliseconds since the epoch. 2020-01-01 00:00 UTC is 1577836800 s;
// adding 12:34:56 (45296 s) gives 1577882096 s, and with the fraction, 1577882096789. Lines
// without a time tag, including one that carries only another tag, give -1.
TEST(ConnectionEvents, ServerTimeOfTheLineTravelsWithItsEvents)
{
    TIRCThread t;
    t.ChangeNickname("me");
    QList<qint64> seen;
    t.OnPrivateMessage = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                             const QByteArray &) { seen << EventServerTimeMs(); };
    t.OnJoin = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &) {
        seen << EventServerTimeMs();
    };
    FeedFromWorker(t, {"@time=2020-01-01T12:34:56.789Z :a!u@h PRIVMSG #c :said long ago",
                       ":a!u@h PRIVMSG #c :said now",
                       "@msgid=x :a!u@h JOIN #c",
                       "@time=2020-01-01T12:35:00.000Z :b!u@h JOIN :#c"});
    EXPECT_EQ(seen, (QList<qint64>{1577882096789, -1, -1, 1577882100000}));
    EXPECT_EQ(EventServerTimeMs(), -1); // only while a handler runs
}

// The expected log shows several rules. Channel names reach the events in lower case, yet
// GetChannelsOfUser returns "#Chan" as first joined. "+ov a b" gives one raw event and two mode
// events. The 322 list item is handled off the window thread. The quit handler still sees b's
// channels, and b is gone only afterwards.
TEST(ConnectionEvents, OrderThreadAndModelFirst)
{
    TIRCThread t;
    t.ChangeNickname("me");
    QList<QByteArray> log;
    bool allOnWindow = true;
    auto note = [&](const QByteArray &what) {
        // A single handler call off the window thread turns this false for good.
        allOnWindow = allOnWindow && OnWindowThread();
        log.append(what);
    };
    t.OnRaw = [&](TIRCThread *s, bool in, TIRCUser *, const QByteArray &line) {
        EXPECT_EQ(s, &t);
        note("raw " + line.left(line.indexOf(' ')));
    };
    t.OnJoin = [&](TIRCThread *s, const QByteArray &nick, const QByteArray &, const QByteArray &channel) {
        // The model already lists the joined user.
        EXPECT_TRUE(s->FindUser(nick) || nick == "me");
        note("join " + nick + " " + channel);
    };
    t.OnChannelMode = [&](TIRCThread *s, const QByteArray &, const QByteArray &, const QByteArray &channel,
                          const QByteArray &mode, const QByteArray &param) {
        // The operator status must already be recorded when the "+o" event arrives.
        if (mode == "+o") {
            EXPECT_TRUE(s->FindChannel(channel)->IsOp(param));
        }
        note("mode " + mode + " " + param);
    };
    t.OnPrivateMessage = [&](TIRCThread *, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                             const QByteArray &text) { note("msg " + from + " " + host + " " + to + " " + text); };
    t.OnInvite = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                     const QByteArray &channel) { note("invite " + channel); };
    // Atomic because this handler runs on the worker thread.
    std::atomic<bool> listItemOnWindow{true};
    t.OnChannelListItem = [&](TIRCThread *, const QByteArray &channel, const QByteArray &topic, int count) {
        listItemOnWindow = OnWindowThread();
        log.append("item " + channel + " " + QByteArray::number(count) + " " + topic);
    };
    t.OnQuit = [&](TIRCThread *s, const QByteArray &nick, const QByteArray &, const QByteArray &) {
        QList<QByteArray> channels;
        s->GetChannelsOfUser(nick, &channels);
        note("quit " + nick + " in " + channels.join(','));
    };

    const QList<QByteArray> errors = FeedFromWorker(
        t, {":me!u@h JOIN #Chan", ":a!x@y JOIN #Chan", ":b!x@y JOIN #chan", ":op!x@y MODE #Chan +ov a b",
            ":a!x@y PRIVMSG #chan :hello  world", ":a!x@y INVITE me #Big", ":srv 322 me #c 12 :the topic",
            ":b!x@y QUIT :Quit: later"});
    EXPECT_EQ(errors, QList<QByteArray>(8, ""));
    EXPECT_TRUE(allOnWindow);
    EXPECT_FALSE(listItemOnWindow);
    const QList<QByteArray> expected = {
        "raw JOIN",  "join me #chan", "raw JOIN",     "join a #chan",
        "raw JOIN",  "join b #chan",  "raw MODE",     "mode +o a",
        "mode +v b", "raw PRIVMSG",   "msg a x@y #chan hello  world",
        "raw INVITE", "invite #big",  "raw 322",      "item #c 12 the topic",
        "raw QUIT",  "quit b in #Chan"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(t.FindUser("b"));
}

// A received line's raw event goes over together with the line's first event,
// or alone when the line raises none; either way its handler sees the model as
// it was before the line.
TEST(ConnectionEvents, RawEventSeesTheModelBeforeItsLine)
{
    TIRCThread t;
    t.ChangeNickname("me");
    QList<QByteArray> log;
    // Each raw entry records the user known for the line and whether "a" is an operator, both read
    // before the line is applied. So the JOIN raw shows no user and the NICK raw still shows "a"
    // as operator.
    t.OnRaw = [&](TIRCThread *s, bool in, TIRCUser *user, const QByteArray &line) {
        if (!in)
            return;
        const QByteArray command = line.left(line.indexOf(' '));
        log.append("raw " + command + " " + (user ? user->Nickname() : QByteArray("-")) + " "
                   + (s->FindChannel("#c") && s->FindChannel("#c")->IsOp("a") ? "op" : "-"));
    };
    t.OnJoin = [&](TIRCThread *, const QByteArray &nick, const QByteArray &, const QByteArray &) {
        log.append("join " + nick);
    };
    t.OnNicknameChange = [&](TIRCThread *, const QByteArray &from, const QByteArray &, const QByteArray &to) {
        log.append("nick " + from + " " + to);
    };
    t.OnPrivateMessage = [&](TIRCThread *, const QByteArray &from, const QByteArray &, const QByteArray &,
                             const QByteArray &) { log.append("msg " + from); };
    t.OnChannelMode = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                          const QByteArray &mode, const QByteArray &) { log.append("mode " + mode); };

    const QList<QByteArray> errors =
        FeedFromWorker(t, {":me!u@h JOIN #c", ":a!x@y JOIN #c", ":s!x@y MODE #c +o a", ":a!x@y NICK :b",
                           ":b!x@y PRIVMSG #c :hi", ":srv 999 me :nothing comes of this", ":srv 998 me :last"});
    EXPECT_EQ(errors, QList<QByteArray>(7, ""));
    const QList<QByteArray> expected = {
        "raw JOIN - -", "join me",       "raw JOIN - -", "join a",     "raw MODE - -",
        "mode +o",      "raw NICK a op", "nick a b",     "raw PRIVMSG b -", "msg b",
        "raw 999 - -",  "raw 998 - -"};
    EXPECT_EQ(log, expected);
}

// Expected errors: a join handler's logic_error is passed back like any std::exception. The first
// MODE line's error ends that line. The CTCP and error handlers' exceptions are dropped, so those
// lines report "". The last MODE line delivers its "+v" normally.
TEST(ConnectionEvents, HandlerErrorsArePassedBackOrDropped)
{
    TIRCThread t;
    t.ChangeNickname("me");
    QList<QByteArray> log;
    t.OnChannelMode = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                          const QByteArray &mode, const QByteArray &) {
        log.append(mode);
        if (mode == "+o")
            throw std::runtime_error("mode handler failed");
    };
    t.OnCTCPQuery = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                        const QByteArray &, const QByteArray &command, const QByteArray &) {
        log.append(command);
        throw std::runtime_error("ctcp handler failed");
    };
    t.OnError = [&](TIRCThread *, const QByteArray &message) {
        log.append(message);
        throw std::runtime_error("error handler failed");
    };
    t.OnJoin = [&](TIRCThread *, const QByteArray &nick, const QByteArray &, const QByteArray &) {
        log.append("join " + nick);
        throw std::logic_error("join handler failed");
    };
    const QList<QByteArray> errors =
        FeedFromWorker(t, {":me!u@h JOIN #c", ":op!x@y MODE #c +ov a b", ":a!x@y PRIVMSG me :\001VERSION\001",
                           "ERROR :Closing link", ":op!x@y MODE #c +v a"});
    // The failing mode handler ends its line: "+v" of that line never comes.
    EXPECT_EQ(errors, (QList<QByteArray>{"join handler failed", "mode handler failed", "", "", ""}));
    EXPECT_EQ(log, (QList<QByteArray>{"join me", "+o", "VERSION", "Closing link", "+v"}));
    // The model was updated before the failing handler ran.
    EXPECT_TRUE(t.FindChannel("#c"));
}

// Called on the window thread, Call runs the function at once and returns true. Its exception
// reaches the caller unless the third argument is true, in which case it is swallowed.
TEST(ConnectionHandover, WindowThreadCallsRunAtOnce)
{
    THandoverClient client;
    TEventHandover &h = TEventHandover::Instance();
    bool ran = false;
    EXPECT_TRUE(h.Call(client, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_THROW(h.Call(client, [] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_NO_THROW(h.Call(client, [] { throw std::runtime_error("x"); }, true));
}

TEST(ConnectionHandover, ClosingAClientReleasesItsQueuedCalls)
{
    THandoverClient closing, other;
    TEventHandover &h = TEventHandover::Instance();
    std::atomic<int> results{0};
    std::atomic<bool> closingRan{false}, otherRan{false};
    std::atomic<int> closingResult{-1};
    // The window thread is busy (not serving its event loop) while both wait.
    std::thread a([&] {
        closingResult = h.Call(closing, [&] { closingRan = true; }) ? 1 : 0;
        ++results;
    });
    std::thread b([&] {
        h.Call(other, [&] { otherRan = true; });
        ++results;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(results.load(), 0);
    // Closing the client must release its waiting call with false, without running the function.
    h.CloseClient(closing);
    const qint64 until = NowMs() + 5000;
    while (closingResult.load() < 0 && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(closingResult.load(), 0);
    EXPECT_FALSE(closingRan);
    // A closed client is refused at once; the other one is served as usual.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return h.Call(closing, [] {}); }).get());
    PumpUntil([&] { return results.load() == 2; });
    a.join();
    b.join();
    EXPECT_TRUE(otherRan);
}

TEST(ConnectionHandover, NestedEventLoopsKeepServingAndReleaseRunningCalls)
{
    THandoverClient outer, inner;
    TEventHandover &h = TEventHandover::Instance();
    std::atomic<bool> outerReturned{false}, innerRan{false};
    std::atomic<int> outerResult{-1};
    // Plain bool: it is written and read only on the window thread.
    bool handlerFinished = false;
    // Started inside the outer handler and joined only at the end, after both workers are done.
    std::thread innerWorker;
    std::thread outerWorker([&] {
        outerResult = h.Call(outer, [&] {
            // A handler with a modal loop, like a dialog: calls of other
            // connections are served inside it.
            innerWorker = std::thread([&] { h.Call(inner, [&] { innerRan = true; }); });
            PumpUntil([&] { return innerRan.load(); }, 5000);
            // The connection of this very call goes away meanwhile: its
            // raising thread is released although the handler still runs.
            h.CloseClient(outer);
            PumpUntil([&] { return outerReturned.load(); }, 5000);
            handlerFinished = true;
        }) ? 1 : 0;
        outerReturned = true;
    });
    PumpUntil([&] { return handlerFinished; }, 10000);
    outerWorker.join();
    innerWorker.join();
    EXPECT_TRUE(innerRan);
    EXPECT_TRUE(handlerFinished);
    EXPECT_EQ(outerResult.load(), 0);
}

TEST(ConnectionHandover, ServeUntilServesOnlyTheGivenClients)
{
    THandoverClient mine, others;
    TEventHandover &h = TEventHandover::Instance();
    std::atomic<int> mineRan{0};
    std::atomic<bool> othersRan{false};
    std::thread a([&] {
        for (int i = 0; i < 3; ++i)
            h.Call(mine, [&] { ++mineRan; });
    });
    std::thread b([&] { h.Call(others, [&] { othersRan = true; }); });
    // Serves only the calls of the listed clients until the condition holds, giving true within
    // 5000 ms. The other client's call stays waiting. With a condition that never holds, it gives
    // up after 20 ms and returns false.
    EXPECT_TRUE(h.ServeUntil([&] { return mineRan.load() == 3; }, {&mine}, 5000));
    EXPECT_FALSE(othersRan);
    EXPECT_FALSE(h.ServeUntil([] { return false; }, {&mine}, 20)); // bounded
    // A plain pump finally serves the other client, so thread b can be joined.
    PumpUntil([&] { return othersRan.load(); });
    a.join();
    b.join();
    EXPECT_TRUE(othersRan);
}

} // namespace

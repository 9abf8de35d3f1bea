// Speed of the connection layer: the hand-over of events to the window
// thread, a big names list, and joins and parts in a big channel.
//
// Run from the build folder: ./bench/connection/bench_connection
#include <benchmark/benchmark.h>

#include <malloc.h>

#include "IRCEventHandover.h"
#include "IRCModel.h"
#include "IRCThreadUnit.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>

namespace {

// Runs work on a thread of its own while this (the window) thread serves its
// event loop until the work is done.
void RunAgainstEventLoop(const std::function<void()> &work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// One marshalled call: the worker hands a call over and waits until the
// window thread has run it.
void BM_HandoverRoundTrip(benchmark::State &state)
{
    THandoverClient client;
    TEventHandover &h = TEventHandover::Instance();
    const int batch = 100000;
    quint64 sum = 0;
    for (auto _ : state) {
        RunAgainstEventLoop([&] {
            for (int i = 0; i < batch; ++i)
                h.Call(client, [&sum, i] { sum += quint64(i); });
        });
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_HandoverRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: Qt's blocking queued invocation, the same round trip.
void BM_QtBlockingQueuedReference(benchmark::State &state)
{
    QObject target;
    const int batch = 20000;
    quint64 sum = 0;
    for (auto _ : state) {
        RunAgainstEventLoop([&] {
            for (int i = 0; i < batch; ++i)
                QMetaObject::invokeMethod(&target, [&sum, i] { sum += quint64(i); }, Qt::BlockingQueuedConnection);
        });
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_QtBlockingQueuedReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// A flood of 200,000 channel messages through the engine's dispatch on a
// reading thread: each line is two hand-overs (the raw line and the message).
void BM_MessageFloodThroughTheConnection(benchmark::State &state)
{
    TIRCThread t;
    t.ChangeNickname("me");
    t.Engine->ProcessLine(":me!u@h JOIN #chan");
    t.Engine->ProcessLine(":srv 353 me = #chan :me alice bob");
    t.Engine->ProcessLine(":srv 366 me #chan :End");
    quint64 raw = 0, messages = 0;
    t.OnRaw = [&](TIRCThread *, bool, TIRCUser *, const QByteArray &) { ++raw; };
    t.OnPrivateMessage = [&](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                             const QByteArray &) { ++messages; };
    const int lines = 200000;
    for (auto _ : state) {
        RunAgainstEventLoop([&] {
            for (int i = 0; i < lines; ++i)
                t.Engine->ProcessLine(":alice!~a@example.org PRIVMSG #chan :a message of a usual length, number "
                                      + QByteArray::number(i));
        });
    }
    state.SetItemsProcessed(state.iterations() * lines * 2);
    state.counters["handovers"] = benchmark::Counter(double(raw + messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessageFloodThroughTheConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50,000 names, with a share (in percent) of names beyond ASCII; some with
// a status character.
QList<QByteArray> NamesOf(int otherShare)
{
    static const char *const stems[] = {"J\xc3\xb6rg", "\xc5\x81ukasz", "\xd0\x94\xd0\xb8\xd0\xbc\xd0\xb0",
                                        "Ren\xc3\xa9", "\xe5\xa4\xaa\xe9\x83\x8e"};
    QList<QByteArray> names;
    for (int i = 0; i < 50000; ++i) {
        const QByteArray number = QByteArray::number(quint64(i) * 7919 % 1000003);
        const bool other = (i * 37 % 100) < otherShare;
        const QByteArray n = other ? stems[i % 5] + number : "User" + number + (i % 3 ? "x" : "_Y");
        names.append(i % 100 == 0 ? "@" + n : (i % 40 == 0 ? "+" + n : n));
    }
    return names;
}

// The names list into a new channel: every name added, then the channel
// sorted once; and what the model holds per user (the list itself excluded).
void MeasureNamesList(benchmark::State &state, const QList<QByteArray> &names)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<TIRCModel>();
        model->SetOwnNickname("me");
        model->UserJoined("me", "u@h", "#big");
        const size_t heapBefore = mallinfo2().uordblks;
        state.ResumeTiming();
        model->NamesList("#big", names);
        state.PauseTiming();
        state.counters["bytes_per_user"] = double(mallinfo2().uordblks - heapBefore) / double(names.size());
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_NamesList50000(benchmark::State &state)
{
    MeasureNamesList(state, NamesOf(0));
}
BENCHMARK(BM_NamesList50000)->Unit(benchmark::kMillisecond);

// The same with a share of names beyond ASCII: those are ordered through the
// locale's collation keys, and against ASCII names through the collator.
void BM_NamesList50000OtherScripts(benchmark::State &state)
{
    MeasureNamesList(state, NamesOf(int(state.range(0))));
}
BENCHMARK(BM_NamesList50000OtherScripts)->Arg(2)->Arg(10)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

// A JOIN and a PART of a new user in a channel of 20,000 users.
void BM_JoinAndPartIn20000(benchmark::State &state)
{
    TIRCModel model;
    model.SetOwnNickname("me");
    model.UserJoined("me", "u@h", "#big");
    QList<QByteArray> names;
    for (int i = 0; i < 20000; ++i)
        names.append((i % 50 == 0 ? "@n" : "n") + QByteArray::number(i * 7919 % 100003));
    model.NamesList("#big", names);
    quint64 i = 0;
    for (auto _ : state) {
        const QByteArray nick = "joiner" + QByteArray::number(i++ % 50000);
        model.UserJoined(nick, "user@host", "#big");
        model.UserParted(nick, "#big");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["joins"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["parts"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinAndPartIn20000);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

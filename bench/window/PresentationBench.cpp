// The whole client, offscreen, against a loopback server that sends a flood
// and then a PING: the time runs from the first byte of the flood until the
// client has answered the PING and its window thread has handled the PING
// line, so every line of the flood has been shown in its tab, written to the
// channel log and recorded in the debug buffer. The PONG alone comes earlier
// (the reading thread answers it): "pong_ms". "cpu_s" is the CPU time of the
// client's threads together (the server's thread left out), "peak_mib" the
// process's resident memory at its highest during the exchange (the flood's
// own bytes, which the benchmark holds, left out), "idle_mib" the process
// once the client has registered, before any flood; for the names list,
// "grew_mib" is the heap the client took for the channel (the previous
// round's channel parted and its tab gone before).
//
//   - a names list of 500 users, then 200,000 channel messages (nicks from the
//     list, some colour codes and URLs);
//   - a names list of 50,000 users;
//   - 20,000 joins and 20,000 parts in a channel of 20,000 users;
//   - 100,000 mixed lines (messages, notices, modes, topics, nick changes,
//     quits, actions) over 10 channels of 2,000 users.
//
// Run from the build folder: ./bench/window/bench_window_presentation
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "ChatLogUnit.h"
#include "MainFormEvents.h"
#include "MainFormUnit.h"
#include "MainFormActions.h"

#include "BenchClientWindow.h"
#include "BenchFloodServer.h"
#include "WindowBenchMain.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

// A scripted IRC server on its own thread with blocking sockets: it welcomes
// one client, then on request sends a block of lines followed by a PING and
// measures the time until the matching PONG.
class TFloodServer
{
public:
    TFloodServer()
    {
        FThread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(FLock);
        FWake.wait(lock, [this] { return FPort != 0 || FFailed; });
    }

    ~TFloodServer()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    quint16 Port() const { return FPort; }

    // Starts sending data and a PING; done() is called on this server's
    // thread with the nanoseconds from the first byte to the PONG (-1 on
    // failure).
    void Send(QByteArray data, std::function<void(qint64)> done)
    {
        Send(std::move(data), std::move(done), [] {});
    }
    // The same, calling started() on this server's thread just before the
    // first byte goes out.
    void Send(QByteArray data, std::function<void(qint64)> done, std::function<void()> started)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FJob = std::move(data);
            FDone = std::move(done);
            FStarted = std::move(started);
            FHaveJob = true;
        }
        FWake.notify_all();
    }

private:
    void Run()
    {
        QTcpServer server;
        std::unique_ptr<QTcpSocket> socket = BenchAcceptClient(server, [this](quint16 port) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                FPort = port;
                FFailed = port == 0;
            }
            FWake.notify_all();
        });
        if (!socket)
            return;
        QByteArray line;
        socket->write(":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
        socket->waitForBytesWritten(5000);
        quint64 token = 0;
        for (;;) {
            QByteArray job;
            std::function<void(qint64)> done;
            std::function<void()> started;
            {
                std::unique_lock<std::mutex> lock(FLock);
                // Lines the client sends meanwhile are read and dropped.
                while (!FHaveJob && !FStop) {
                    lock.unlock();
                    if (socket->waitForReadyRead(20))
                        socket->readAll();
                    lock.lock();
                    FWake.wait_for(lock, std::chrono::milliseconds(1));
                }
                if (FStop)
                    return;
                job = std::move(FJob);
                done = std::move(FDone);
                started = std::move(FStarted);
                FHaveJob = false;
            }
            const QByteArray pong = "PONG flood" + QByteArray::number(++token);
            started();
            QElapsedTimer timer;
            timer.start();
            socket->write(job);
            socket->write("PING :flood" + QByteArray::number(token) + "\r\n");
            while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
                socket->waitForBytesWritten(50);
                if (socket->bytesAvailable() > (1 << 20))
                    socket->readAll();
            }
            qint64 elapsed = -1;
            while (BenchReadLine(*socket, line, 120000)) {
                // "PONG flood1" or "PONG :flood1", with or without a server name.
                QByteArray plain = line;
                plain.replace(":", "");
                if (plain.startsWith("PONG") && plain.endsWith(pong.mid(5))) {
                    elapsed = timer.nsecsElapsed();
                    break;
                }
            }
            done(elapsed);
        }
    }

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    quint16 FPort = 0;
    bool FFailed = false;
    bool FStop = false;
    bool FHaveJob = false;
    QByteArray FJob;
    std::function<void(qint64)> FDone;
    std::function<void()> FStarted;

public:
    // CPU time this server's thread has used, in nanoseconds.
    qint64 CpuNs()
    {
        clockid_t clock;
        timespec ts{};
        if (pthread_getcpuclockid(FThread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
            return 0;
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
};

qint64 ProcessCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Resident memory now.
double RssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                             : 0.0;
}

qint64 SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client's resident memory once it is registered and idle.
double IdleMiB = 0;

// What one exchange took.
struct TExchange {
    qint64 Ns = -1;     // until the PONG and the window thread's handling of the PING
    qint64 PongNs = -1; // until the PONG
    qint64 CpuNs = 0;   // CPU of the client's threads
    double PeakMiB = 0; // the process's resident memory at its highest, the flood's bytes left out
};

// The client: a main window and one connection to the flood server, with
// channel logging on.
class TClient
{
public:
    TClient()
    {
        QDir(Dir.path()).mkpath(QStringLiteral("logs"));
        TMainConfig::DestroyInstance();
        TMainConfig::SetInstanceFolder(Dir.path());
        TMainConfig *config = TMainConfig::Instance();
        config->SetLogDirectory(QDir(Dir.path()).filePath(QStringLiteral("logs")));
        config->SetLogChannels(true);
        config->SetLogServer(true);
        config->SetLogPrivate(true);
        config->SetTimestamp(true);
        Window = std::make_unique<TBenchClientWindow>(Server.Port());
        Form = Window->Form.get();
        Connection = Window->Connection;
        Connection->Engine->OnPingPong = [this](TIdIRC *) { PingHandled(); };
        QApplication::processEvents();
        IdleMiB = RssMiB();
    }

    ~TClient()
    {
        Window.reset();
        TMainConfig::DestroyInstance();
    }

    bool Ready() const { return Connection->State() == TIRCThreadState::Registered; }

    // Sends the lines and serves the window thread until the PONG is back
    // and the window thread has handled the PING.
    TExchange Exchange(const QByteArray &lines)
    {
        QEventLoop loop;
        std::atomic<qint64> result{-1};
        std::atomic<bool> answered{false};
        std::atomic<qint64> startNs{0};
        const int pingsBefore = FPingsHandled;
        auto finishWhenDone = [&] {
            if (answered && FPingsHandled > pingsBefore)
                loop.quit();
        };
        FOnPing = finishWhenDone;
        // The resident memory, sampled while the exchange runs.
        std::atomic<bool> sampling{true};
        std::atomic<double> peak{RssMiB()};
        std::thread sampler([&] {
            while (sampling) {
                const double now = RssMiB();
                if (now > peak)
                    peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const qint64 cpuBefore = ProcessCpuNs() - Server.CpuNs();
        Server.Send(
            lines,
            [&](qint64 ns) {
                result = ns;
                answered = true;
                QMetaObject::invokeMethod(&loop, finishWhenDone, Qt::QueuedConnection);
            },
            [&] { startNs = SteadyNs(); });
        loop.exec();
        FOnPing = nullptr;
        sampling = false;
        sampler.join();
        TExchange exchange;
        // The flood's bytes are held once by the benchmark (the server sends
        // from the same buffer): not the client's.
        exchange.PeakMiB = peak - double(lines.size()) / (1024.0 * 1024.0);
        exchange.CpuNs = ProcessCpuNs() - Server.CpuNs() - cpuBefore;
        exchange.PongNs = result;
        if (result >= 0)
            exchange.Ns = std::max<qint64>(result, FLastPingNs - startNs);
        // Let the views take their frame.
        QApplication::processEvents();
        return exchange;
    }

    // Parts the channels and lets their closed tabs go, so the next round
    // starts from a client that holds none of them.
    void Leave(const QList<QByteArray> &channels);

    // The window thread handled a PING line (in the order of the lines).
    void PingHandled()
    {
        ++FPingsHandled;
        FLastPingNs = SteadyNs();
        if (FOnPing)
            FOnPing();
    }
    int FPingsHandled = 0;
    qint64 FLastPingNs = 0;
    std::function<void()> FOnPing;

    QTemporaryDir Dir;
    TFloodServer Server;
    std::unique_ptr<TBenchClientWindow> Window;
    TMainForm *Form = nullptr;
    TIRCThread *Connection = nullptr;
};

QByteArray Parts(const QList<QByteArray> &channels);

void TClient::Leave(const QList<QByteArray> &channels)
{
    Exchange(Parts(channels));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The heap in use (allocated and not freed), in bytes.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One client for all cases; it goes before the application does.
std::unique_ptr<TClient> GClient;

TClient *SharedClient()
{
    if (!GClient)
        GClient = std::make_unique<TClient>();
    return GClient.get();
}

QByteArray NamesList(const QByteArray &channel, const QList<QByteArray> &nicks)
{
    QByteArray out = ":me!me@bench.host JOIN " + channel + "\r\n";
    QByteArray line;
    for (int i = 0; i < nicks.size(); ++i) {
        if (line.isEmpty())
            line = ":srv 353 me = " + channel + " :";
        else
            line += ' ';
        line += (i % 97 == 0 ? "@" : (i % 31 == 0 ? "+" : "")) + nicks.at(i);
        if (line.size() > 400) {
            out += line + "\r\n";
            line.clear();
        }
    }
    if (!line.isEmpty())
        out += line + "\r\n";
    out += ":srv 366 me " + channel + " :End of NAMES list\r\n";
    return out;
}

QList<QByteArray> Nicks(const QByteArray &prefix, int count)
{
    QList<QByteArray> nicks;
    nicks.reserve(count);
    for (int i = 0; i < count; ++i)
        nicks << prefix + QByteArray::number(quint64(i) * 7919 % 1000003);
    return nicks;
}

QByteArray Parts(const QList<QByteArray> &channels)
{
    QByteArray out;
    for (const QByteArray &channel : channels)
        out += ":me!me@bench.host PART " + channel + "\r\n";
    return out;
}

const char *const Texts[] = {
    "hello everybody, how is it going today?",
    "see \x03" "4https://example.org/some/page\x03 for the details",
    "\x02important:\x02 the meeting moves to three o'clock",
    "I think that \x03" "12,1this\x03 is what we wanted :)",
    "www.example.com/download has the new build",
    "no, the other one, the one with the blue \x1f" "label\x1f",
};

void Report(benchmark::State &state, const TExchange &exchange, int lines)
{
    if (exchange.Ns < 0) {
        state.SkipWithError("no PONG from the client");
        return;
    }
    state.SetIterationTime(double(exchange.Ns) / 1e9);
    state.counters["lines"] = double(lines);
    // The last iteration's figures.
    state.counters["pong_ms"] = double(exchange.PongNs) / 1e6;
    state.counters["cpu_s"] = double(exchange.CpuNs) / 1e9;
    state.counters["peak_mib"] = exchange.PeakMiB;
    state.counters["idle_mib"] = IdleMiB;
}

void Finish(benchmark::State &state, int lines)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
    state.counters["lines/s"] = benchmark::Counter(double(lines) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------------------

void BM_Flood200000Messages(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const int messages = 200000;
    const QList<QByteArray> nicks = Nicks("user", 500);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray channel = "#flood" + QByteArray::number(++round);
        QByteArray flood = NamesList(channel, nicks);
        flood.reserve(flood.size() + qsizetype(messages) * 110);
        for (int i = 0; i < messages; ++i) {
            const QByteArray &nick = nicks.at(int(quint64(i) * 2654435761u % quint64(nicks.size())));
            flood += ':' + nick + '!' + nick + "@host.example PRIVMSG " + channel + " :"
                + Texts[i % int(std::size(Texts))] + "\r\n";
        }
        state.ResumeTiming();
        Report(state, client->Exchange(flood), messages);
        state.PauseTiming();
        client->Leave({channel});
        state.ResumeTiming();
    }
    Finish(state, messages);
}
BENCHMARK(BM_Flood200000Messages)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NamesList50000(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const QList<QByteArray> nicks = Nicks("nick", 50000);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray channel = "#big" + QByteArray::number(++round);
        const QByteArray flood = NamesList(channel, nicks);
        const size_t heapBefore = HeapInUse();
        state.ResumeTiming();
        Report(state, client->Exchange(flood), 50000);
        // What the client holds for the channel: the heap it took.
        state.counters["grew_mib"] = (double(HeapInUse()) - double(heapBefore)) / (1024.0 * 1024.0);
        state.PauseTiming();
        client->Leave({channel});
        state.ResumeTiming();
    }
    Finish(state, 50000);
}
BENCHMARK(BM_NamesList50000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JoinsAndPartsIn20000(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const QList<QByteArray> nicks = Nicks("member", 20000);
    const int pairs = 20000;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray channel = "#busy" + QByteArray::number(++round);
        client->Exchange(NamesList(channel, nicks));
        QByteArray flood;
        flood.reserve(qsizetype(pairs) * 2 * 60);
        for (int i = 0; i < pairs; ++i) {
            const QByteArray nick = "guest" + QByteArray::number(i);
            flood += ':' + nick + '!' + nick + "@guest.example JOIN " + channel + "\r\n";
            flood += ':' + nick + '!' + nick + "@guest.example PART " + channel + "\r\n";
        }
        state.ResumeTiming();
        Report(state, client->Exchange(flood), pairs * 2);
        state.PauseTiming();
        client->Leave({channel});
        state.ResumeTiming();
    }
    Finish(state, pairs * 2);
}
BENCHMARK(BM_JoinsAndPartsIn20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MixedLinesOver10Channels(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const int lines = 100000;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        QList<QByteArray> channels;
        QList<QList<QByteArray>> members;
        QByteArray setup;
        for (int c = 0; c < 10; ++c) {
            const QByteArray channel = "#mix" + QByteArray::number(round) + "_" + QByteArray::number(c);
            channels << channel;
            members << Nicks("c" + QByteArray::number(c) + "u", 2000);
            setup += NamesList(channel, members.last());
        }
        client->Exchange(setup);

        std::mt19937 random(12345u + unsigned(round));
        QByteArray flood;
        flood.reserve(qsizetype(lines) * 100);
        int renamed = 0;
        for (int i = 0; i < lines; ++i) {
            const int c = int(random() % 10);
            QList<QByteArray> &list = members[c];
            const int who = int(random() % quint32(list.size()));
            const QByteArray nick = list.at(who);
            const QByteArray prefix = ':' + nick + '!' + nick + "@mixed.example ";
            const QByteArray &channel = channels.at(c);
            const int kind = int(random() % 100);
            if (kind < 50) {
                flood += prefix + "PRIVMSG " + channel + " :" + Texts[i % int(std::size(Texts))] + "\r\n";
            } else if (kind < 60) {
                flood += prefix + "NOTICE " + channel + " :a notice for everybody here\r\n";
            } else if (kind < 70) {
                flood += prefix + "MODE " + channel + ((kind & 1) ? " +v " : " -v ") + list.at((who + 1) % list.size())
                    + "\r\n";
            } else if (kind < 75) {
                flood += prefix + "TOPIC " + channel + " :the topic of the hour, number " + QByteArray::number(i)
                    + "\r\n";
            } else if (kind < 82) {
                const QByteArray newNick = "r" + QByteArray::number(++renamed) + nick.left(8);
                flood += prefix + "NICK :" + newNick + "\r\n";
                list[who] = newNick;
            } else if (kind < 85 && list.size() > 100) {
                flood += prefix + "QUIT :gone for \x02" "lunch\x02\r\n";
                list.removeAt(who);
            } else {
                flood += prefix + "PRIVMSG " + channel + " :\x01" "ACTION waves at everybody\x01\r\n";
            }
        }
        state.ResumeTiming();
        Report(state, client->Exchange(flood), lines);
        state.PauseTiming();
        client->Leave(channels);
        state.ResumeTiming();
    }
    Finish(state, lines);
}
BENCHMARK(BM_MixedLinesOver10Channels)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The shared client goes before the application does.
    return RunWindowBenchmarks(argc, argv, [] { GClient.reset(); });
}

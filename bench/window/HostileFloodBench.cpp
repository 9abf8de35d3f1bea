// The whole client, offscreen, against a hostile loopback server. Each case
// streams its flood (never holding it whole), then sends a PING and waits for
// the PONG. Reported:
//   - peak_rss_MiB: the process's peak resident set (getrusage) after the
//     flood; target under 200 MiB;
//   - pong_ms: from the last byte of the flood written to the PONG (what the
//     socket buffers and the engine's input still held of the flood is
//     handled before it);
//   - next_pong_ms: a PING sent once the flood is handled, to its PONG;
//     target under 1000 ms;
//   - the manual time: the whole flood, from its first byte to the PONG;
//   - tabs: the tabs open once the window thread has handled every line.
//
// Cases:
//   - 10,000,000 lines "999 x :" (replies that only accumulate);
//   - 5,000 senders with one private message each (each would open a query
//     tab and its log file).
//
// The peak resident set is the process's own, so run each case alone:
//   ./bench/window/bench_window_hostile --benchmark_filter=BM_Flood999Lines
//   ./bench/window/bench_window_hostile --benchmark_filter=BM_FiveThousandSenders
// (or under /usr/bin/time -v for the same figure as "Maximum resident set size").
#include "ChatLogUnit.h"
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormActions.h"
#include "MainFormEvents.h"
#include "MainFormUnit.h"

#include "BenchClientWindow.h"
#include "BenchFloodServer.h"
#include "WindowBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Produces the next piece of a flood into chunk; false once it is all sent.
using TFloodSource = std::function<bool(QByteArray &chunk)>;

struct TFloodResult {
    qint64 TotalNs = -1; // first byte to PONG
    qint64 PongNs = -1;  // last byte of the flood to PONG
};

// A scripted IRC server on its own thread with blocking sockets: it welcomes
// one client, then on request streams a flood, a PING, and times the PONG.
class TStreamServer {
public:
    TStreamServer()
    {
        FThread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> lock(FLock);
        FWake.wait(lock, [this] { return FPort != 0 || FFailed; });
    }

    ~TStreamServer()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    quint16 Port() const { return FPort; }

    void Send(TFloodSource source, std::function<void(TFloodResult)> done)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FSource = std::move(source);
            FDone = std::move(done);
            FHaveJob = true;
        }
        FWake.notify_all();
    }

private:
    // Writes data, reading (and dropping) what the client sends meanwhile so
    // neither side blocks the other.
    static bool WriteAll(QTcpSocket &socket, const QByteArray &data)
    {
        socket.write(data);
        while (socket.bytesToWrite() > 0) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                return false;
            socket.waitForBytesWritten(20);
            if (socket.bytesAvailable() > 0) {
                // Keep whole lines for the PONG search; the rest is noise.
                while (socket.canReadLine())
                    socket.readLine();
            }
        }
        return true;
    }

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
        WriteAll(*socket, ":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
        quint64 token = 0;
        for (;;) {
            TFloodSource source;
            std::function<void(TFloodResult)> done;
            {
                std::unique_lock<std::mutex> lock(FLock);
                while (!FHaveJob && !FStop) {
                    lock.unlock();
                    if (socket->waitForReadyRead(20))
                        socket->readAll();
                    lock.lock();
                    FWake.wait_for(lock, std::chrono::milliseconds(1));
                }
                if (FStop)
                    return;
                source = std::move(FSource);
                done = std::move(FDone);
                FHaveJob = false;
            }
            TFloodResult result;
            QElapsedTimer total;
            total.start();
            QByteArray chunk;
            bool ok = true;
            while (ok && source(chunk))
                ok = WriteAll(*socket, chunk);
            const QByteArray pong = "flood" + QByteArray::number(++token);
            QElapsedTimer afterFlood;
            afterFlood.start();
            ok = ok && WriteAll(*socket, "PING :" + pong + "\r\n");
            while (ok && BenchReadLine(*socket, line, 120000)) {
                QByteArray plain = line;
                plain.replace(":", "");
                if (plain.startsWith("PONG") && plain.endsWith(pong)) {
                    result.PongNs = afterFlood.nsecsElapsed();
                    result.TotalNs = total.nsecsElapsed();
                    break;
                }
            }
            done(result);
        }
    }

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FWake;
    quint16 FPort = 0;
    bool FFailed = false;
    bool FStop = false;
    bool FHaveJob = false;
    TFloodSource FSource;
    std::function<void(TFloodResult)> FDone;
};

// The client: a main window and one connection, every kind of log on, private
// messages opening query tabs.
class TClient {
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
        config->SetOnPrivateMessageAction(TPrivateMessageAction::pmOpen);
        Window = std::make_unique<TBenchClientWindow>(Server.Port());
        Form = Window->Form.get();
        Connection = Window->Connection;
    }

    ~TClient()
    {
        Window.reset();
        TMainConfig::DestroyInstance();
    }

    bool Ready() const { return Connection->State() == TIRCThreadState::Registered; }

    // Streams the flood and serves the window thread until the PONG is back.
    TFloodResult Exchange(TFloodSource source)
    {
        QEventLoop loop;
        TFloodResult result;
        Server.Send(std::move(source), [&](TFloodResult r) {
            result = r;
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        QApplication::processEvents();
        return result;
    }

    QTemporaryDir Dir;
    TStreamServer Server;
    std::unique_ptr<TBenchClientWindow> Window;
    TMainForm *Form = nullptr;
    TIRCThread *Connection = nullptr;
};

std::unique_ptr<TClient> GClient;

TClient *SharedClient()
{
    if (!GClient)
        GClient = std::make_unique<TClient>();
    return GClient.get();
}

double PeakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Lines made by line(i) for i in [0, count), about 64 KiB at a time.
TFloodSource Lines(qint64 count, std::function<void(qint64, QByteArray &)> line)
{
    auto next = std::make_shared<qint64>(0);
    return [count, line = std::move(line), next](QByteArray &chunk) {
        if (*next >= count)
            return false;
        chunk.clear();
        while (*next < count && chunk.size() < 64 * 1024)
            line((*next)++, chunk);
        return true;
    };
}

void Report(benchmark::State &state, const TFloodResult &r, TClient *client)
{
    if (r.TotalNs < 0) {
        state.SkipWithError("no PONG from the client");
        return;
    }
    state.SetIterationTime(double(r.TotalNs) / 1e9);
    state.counters["pong_ms"] = double(r.PongNs) / 1e6;
    const TFloodResult next = client->Exchange([](QByteArray &) { return false; });
    // The PONG comes from the reading thread: let the window thread handle
    // what is still waiting before the tabs are counted.
    QElapsedTimer waited;
    waited.start();
    while (client->Connection->UnhandledLines() > 0 && waited.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["tabs"] = double(client->Form->Tabs().size());
    state.counters["next_pong_ms"] = double(next.PongNs) / 1e6;
}

// ---------------------------------------------------------------------------

void BM_Flood999Lines(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const qint64 lines = state.range(0);
    for (auto _ : state) {
        Report(state, client->Exchange(Lines(lines, [](qint64, QByteArray &out) { out += "999 x :\r\n"; })), client);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
}
BENCHMARK(BM_Flood999Lines)->Arg(10000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FiveThousandSenders(benchmark::State &state)
{
    TClient *client = SharedClient();
    if (!client->Ready()) {
        state.SkipWithError("the client did not register");
        return;
    }
    const qint64 senders = state.range(0);
    int round = 0;
    for (auto _ : state) {
        const QByteArray tag = "r" + QByteArray::number(++round) + "n";
        Report(state, client->Exchange(Lines(senders, [tag](qint64 i, QByteArray &out) {
                   const QByteArray nick = tag + QByteArray::number(i);
                   out += ':' + nick + '!' + nick + "@bot.example PRIVMSG me :hi, I am a new sender\r\n";
               })),
               client);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * senders);
}
BENCHMARK(BM_FiveThousandSenders)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv, [] { GClient.reset(); });
}

// Speed of the protocol engine:
// - parse and dispatch of a realistic received stream into handlers that copy
//   their arguments (target: at least 2,000,000 lines per second on one core);
// - sending 100,000 PRIVMSG lines to a loopback peer that reads them all
//   (target: under 0.5 s).
#include "IdIRC.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What handlers keep: copies of every argument.
struct TSink {
    // The handlers overwrite these fields on each event, so only the latest arguments survive;
    // Events counts the handler calls of the events that carry data.
    QByteArray A, B, C, D, E;
    TIdStrings List;
    qint64 Events = 0;
};

void AttachCopyingHandlers(TIdIRC &irc, TSink &s)
{
    using Q = const QByteArray &;
    // Every argument is assigned into a QByteArray field, so the cost of copying arguments is part
    // of what is measured.
    irc.OnPrivateMessage = [&s](TIdIRC *, Q a, Q b, Q c, Q d) { s.A = a, s.B = b, s.C = c, s.D = d, ++s.Events; };
    // NOTICE shares the PRIVMSG handler, and PART and QUIT share the JOIN handler, so each of
    // these events copies as many arguments as its partner does.
    irc.OnNotice = irc.OnPrivateMessage;
    irc.OnJoin = [&s](TIdIRC *, Q a, Q b, Q c) { s.A = a, s.B = b, s.C = c, ++s.Events; };
    irc.OnPart = irc.OnJoin;
    irc.OnQuit = irc.OnJoin;
    irc.OnChannelMode = [&s](TIdIRC *, Q a, Q b, Q c, Q d, Q e) { s.A = a, s.B = b, s.C = c, s.D = d, s.E = e, ++s.Events; };
    irc.OnNicknamesListReceived = [&s](TIdIRC *, Q c, const TIdStrings &l) { s.C = c, s.List = l, ++s.Events; };
    // The raw handler keeps the line but does not add to Events.
    irc.OnRaw = [&s](TIdIRC *, bool, Q m) { s.E = m; };
}

// Builds 1,000 lines that repeat a pattern of 20: kinds 0–11 are PRIVMSG with colour and bold
// codes (60%), 12 is a 353 names reply, 13 is the 366 end of names, 14–15 are MODE, 16–17 are
// JOIN, 18 is PART and 19 is QUIT. For example, i = 33 gives kind 13, a 366 line.
std::vector<QByteArray> RealisticStream()
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray who = "nick" + n + "!~user" + n + "@host-" + n + ".dsl.example.net";
        const int kind = i % 20;
        if (kind < 12)
            lines.push_back(":" + who + " PRIVMSG #channel :\x03" "04,01colour\x03 text with \x02" "bold\x02 words, line " + n +
                            " of a longer sentence here");
        else if (kind == 12)
            lines.push_back(":irc.example.net 353 me = #channel :@op +voice nick1 nick2 nick3 nick4 nick5 nick6 nick7 " + n);
        else if (kind == 13)
            lines.push_back(":irc.example.net 366 me #channel :End of NAMES list");
        else if (kind < 16)
            lines.push_back(":op!~op@services.example.net MODE #channel +ov nick" + n + " nick" + n);
        else if (kind < 18)
            lines.push_back(":" + who + " JOIN :#channel");
        else if (kind == 18)
            lines.push_back(":" + who + " PART #channel :see you later");
        else
            lines.push_back(":" + who + " QUIT :Quit: leaving for today");
    }
    return lines;
}

void BM_ParseAndDispatch(benchmark::State &state)
{
    TIdIRC irc;
    irc.SetNickname("me");
    TSink sink;
    AttachCopyingHandlers(irc, sink);
    const std::vector<QByteArray> lines = RealisticStream();
    size_t i = 0;
    qint64 bytes = 0;
    // Each iteration parses one line and wraps round the 1,000 lines, so the number of items
    // equals the number of iterations.
    for (auto _ : state) {
        const QByteArray &line = lines[i];
        bytes += line.size();
        irc.ProcessLine(line);
        if (++i == lines.size())
            i = 0;
    }
    // Keeps the handlers' effects observable, so their work cannot be dropped as unused.
    benchmark::DoNotOptimize(sink.Events);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    // kIsRate divides the iteration count by the elapsed time, which reports lines per second.
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndDispatch);

// A loopback peer that counts the lines it reads.
class TCountingPeer {
public:
    // The constructor blocks on the future until the peer thread has published its port. Port 0
    // lets the system pick a free loopback port.
    TCountingPeer()
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        FThread = std::thread([this, port = std::move(port)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress(QHostAddress::LocalHost), 0);
            // The port is published before the wait for a client, so the constructor returns and
            // the caller can connect.
            port.set_value(server.serverPort());
            // If no client connects within 10 s, the thread exits, FLines stays 0, and each
            // WaitForLines call times out.
            if (!server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            char buf[65536];
            // FStop is checked after every wait of at most 50 ms, which bounds how long the
            // destructor's join waits while the connection is idle.
            while (!FStop && s->state() == QAbstractSocket::ConnectedState) {
                if (s->bytesAvailable() == 0 && !s->waitForReadyRead(50))
                    continue;
                qint64 n;
                while ((n = s->read(buf, sizeof buf)) > 0) {
                    qint64 lines = 0;
                    // Counts the '\n' bytes in each chunk. A line split across two reads is
                    // counted once, in the read that holds its newline.
                    for (const char *p = buf, *end = buf + n; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))));
                         ++p)
                        ++lines;
                    // The count is updated under the lock and the waiters are woken once per chunk
                    // read, not once per line.
                    std::lock_guard<std::mutex> l(FLock);
                    FLines += lines;
                    FCond.notify_all();
                }
            }
        });
        FPort = ready.get();
    }
    ~TCountingPeer()
    {
        FStop = true;
        FThread.join();
    }
    quint16 Port() const { return FPort; }
    // Returns false if the cumulative count has not reached count within 30 s.
    bool WaitForLines(qint64 count)
    {
        std::unique_lock<std::mutex> l(FLock);
        return FCond.wait_for(l, std::chrono::seconds(30), [&] { return FLines >= count; });
    }
    qint64 Lines()
    {
        std::lock_guard<std::mutex> l(FLock);
        return FLines;
    }

private:
    std::thread FThread;
    quint16 FPort = 0;
    // Atomic because the destructor writes it while the peer thread reads it.
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::condition_variable FCond;
    // Cumulative lines read since the connection opened; guarded by FLock.
    qint64 FLines = 0;
};

void BM_Send100kPrivmsg(benchmark::State &state)
{
    constexpr int KLines = 100000;
    TCountingPeer peer;
    TIdIRC irc;
    irc.SetNickname("sender");
    irc.SetUsername("sender");
    irc.SetRealName("Sender");
    irc.CapNegotiation = false; // the peer only counts lines
    irc.Connect("127.0.0.1", peer.Port());
    // Waiting for the two registration lines keeps them out of the first iteration's time.
    qint64 expected = 2; // NICK and USER
    peer.WaitForLines(expected);
    const QByteArray text = "\x03" "04a line of ordinary chat text that is about as long as most lines are";
    // Each iteration sends 100,000 lines and waits until the peer has read all of them. expected
    // is cumulative, so after the third iteration it is 2 + 300,000.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < KLines; ++i)
            irc.Say("#channel", text);
        expected += KLines;
        if (!peer.WaitForLines(expected)) {
            state.SkipWithError("the peer did not receive every line");
            break;
        }
        // The manual time covers the span from the first Say until the peer has counted every
        // line.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * KLines);
    irc.Disconnect();
}
// UseManualTime reports the times given to SetIterationTime, and the iteration count is fixed at
// 10.
BENCHMARK(BM_Send100kPrivmsg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The application object is created before any benchmark runs and lives until main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unrecognised command-line arguments end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Costs of the modern registration:
// - parsing and dispatching lines that carry tags (time, msgid, account)
//   against the same lines without (target: at most 20% more);
// - registration with capability negotiation and a SASL PLAIN login against
//   a scripted server on loopback that answers at once (target: under 50 ms
//   from Connect to 001).
#include "IdIRC.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Builds 1,000 lines, cycling by i % 4 through two PRIVMSGs, a JOIN and a NOTICE, so both variants
// share one mix and differ only in the tag prefix.
std::vector<QByteArray> ChatLines(bool tagged)
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray line = ":nick" + n + "!~user" + n + "@host-" + n + ".dsl.example.net ";
        switch (i % 4) {
        case 0:
        case 1: line += "PRIVMSG #channel :an ordinary line of chat, number " + n + " of a longer talk"; break;
        case 2: line += "JOIN #channel"; break;
        default: line += "NOTICE #channel :a notice to the channel " + n; break;
        }
        // The seconds run 10 + i % 50, from 10 to 59, so every time tag stays a valid time; the
        // numbered msgid differs on each line.
        if (tagged)
            line = "@account=user" + n + ";msgid=Zm9vYmFyYmF6" + n + ";time=2026-12-13T06:01:" +
                   QByteArray::number(10 + i % 50) + ".345Z " + line;
        lines.push_back(line);
    }
    return lines;
}

void BM_ParseLines(benchmark::State &state)
{
    const bool tagged = state.range(0) != 0;
    TIdIRC irc;
    irc.SetNickname("me");
    QByteArray a, b, c, d;
    qint64 stamp = 0;
    using Q = const QByteArray &;
    // Each handler stores its arguments and sums the line's time, so the parse results are used
    // and the tagged run pays for reading its time.
    irc.OnPrivateMessage = [&](TIdIRC *e, Q x, Q y, Q z, Q w) { a = x, b = y, c = z, d = w, stamp += e->LineTimeMs(); };
    irc.OnNotice = irc.OnPrivateMessage;
    irc.OnJoin = [&](TIdIRC *e, Q x, Q y, Q z) { a = x, b = y, c = z, stamp += e->LineTimeMs(); };
    irc.OnRaw = [&](TIdIRC *, bool, Q m) { d = m; };
    const std::vector<QByteArray> lines = ChatLines(tagged);
    size_t i = 0;
    // Walks the lines round-robin, wrapping after the thousandth, so any iteration count keeps the
    // mix.
    for (auto _ : state) {
        irc.ProcessLine(lines[i]);
        if (++i == lines.size())
            i = 0;
    }
    benchmark::DoNotOptimize(stamp);
    state.SetLabel(tagged ? "with tags" : "without tags");
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseLines)->Arg(0)->Arg(1);

// A server that answers the negotiation and the login at once and welcomes
// each client after "CAP END".
class TScriptedServer {
public:
    // The thread listens on port 0 and hands the chosen port back through the promise; the
    // constructor blocks on the future, so Port() is set before any client connects.
    TScriptedServer()
    {
        std::promise<quint16> port;
        auto ready = port.get_future();
        FThread = std::thread([this, port = std::move(port)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress(QHostAddress::LocalHost), 0);
            port.set_value(server.serverPort());
            // Waiting at most 50 ms per try lets the thread see FStop soon after it is set;
            // clients are served one at a time.
            while (!FStop) {
                if (!server.waitForNewConnection(50))
                    continue;
                std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
                // Replies go out at once, as a server's would (no waiting for
                // the client's delayed acknowledgement between two replies).
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                Serve(*s);
            }
        });
        FPort = ready.get();
    }
    ~TScriptedServer()
    {
        FStop = true;
        FThread.join();
    }
    quint16 Port() const { return FPort; }

private:
    void Serve(QTcpSocket &s)
    {
        QByteArray buffer;
        const auto send = [&](const QByteArray &line) { s.write(":irc.bench " + line + "\r\n"); s.flush(); };
        // canReadLine is checked first because lines may already be buffered, and waitForReadyRead
        // waits only for data not yet received.
        while (!FStop && s.state() == QAbstractSocket::ConnectedState) {
            if (!s.canReadLine() && !s.waitForReadyRead(50))
                continue;
            while (s.canReadLine()) {
                const QByteArray line = s.readLine().trimmed();
                // Answers only what registration sends: the capability list, an ACK echoing the
                // requested capabilities (mid(9) drops the nine characters of "CAP REQ :"), a
                // go-ahead for PLAIN, success for any credentials, and 001 on CAP END.
                if (line == "CAP LS 302")
                    send("CAP * LS :multi-prefix sasl=PLAIN server-time away-notify");
                else if (line.startsWith("CAP REQ :"))
                    send("CAP bob ACK :" + line.mid(9));
                else if (line == "AUTHENTICATE PLAIN")
                    send("AUTHENTICATE +");
                else if (line.startsWith("AUTHENTICATE ")) {
                    send("900 bob bob!bob@127.0.0.1 bob :You are now logged in as bob");
                    send("903 bob :SASL authentication successful");
                } else if (line == "CAP END")
                    send("001 bob :Welcome to the bench network");
                else if (line.startsWith("QUIT"))
                    return;
            }
        }
    }

    std::thread FThread;
    quint16 FPort = 0;
    // Atomic because the destructor writes it on a thread other than the serving one.
    std::atomic<bool> FStop{false};
};

void BM_RegistrationWithNegotiation(benchmark::State &state)
{
    TScriptedServer server;
    for (auto _ : state) {
        TIdIRC irc;
        irc.SetNickname("bob");
        irc.SetUsername("bob");
        irc.SetRealName("Bob");
        irc.SaslAccount = "bob";
        irc.SaslPassword = "bob-pw";
        std::mutex lock;
        std::condition_variable cond;
        // The handlers may run on another thread, so the flags are guarded by lock, and the
        // welcome wakes cond.
        bool welcomed = false, loggedIn = false;
        irc.OnLoggedIn = [&](TIdIRC *, const QByteArray &) {
            std::lock_guard<std::mutex> l(lock);
            loggedIn = true;
        };
        irc.OnServerWelcome = [&](TIdIRC *, const TIdStrings &) {
            std::lock_guard<std::mutex> l(lock);
            welcomed = true;
            cond.notify_all();
        };
        // Time runs from just before Connect to the welcome and is reported as manual time, so
        // setup and Quit stay out.
        const auto start = std::chrono::steady_clock::now();
        irc.Connect("127.0.0.1", server.Port());
        {
            std::unique_lock<std::mutex> l(lock);
            // No welcome within 10 s, or no login seen by the time the welcome arrives, ends the
            // run with an error.
            if (!cond.wait_for(l, std::chrono::seconds(10), [&] { return welcomed; }) || !loggedIn) {
                state.SkipWithError("no welcome after the login");
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Quit makes Serve return, freeing the server thread for the next iteration's connection.
        irc.Quit("bench");
        irc.Disconnect();
    }
}
BENCHMARK(BM_RegistrationWithNegotiation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

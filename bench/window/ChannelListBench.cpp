// The whole client, offscreen, browsing a loopback server that answers LIST
// with 100,000 channels (realistic names, counts, topics with colour codes).
// Each iteration opens the browser through the "Find channels" action, clicks
// "&Perform full search" and serves the window thread until the list is
// shown. Reported:
//   - the time from the click to the list shown (the benchmark's time);
//   - shown_after_end_ms: from the server's last byte of the list (the 323
//     line written) to the list shown;
//   - shown_after_received_ms: from the moment the reading thread has put the
//     last channel into the browser's buffer to the list shown (the end of
//     the list crossing to the window thread, and the end step);
//   - max_gap_arriving_ms: the longest gap between two turns of the window
//     thread's event loop while the list arrives (up to the server's last
//     byte);
//   - max_gap_end_ms: the longest gap from then until the list is shown (the
//     end step: sorted, saved, shown).
//
// Run from the build folder: ./bench/window/bench_window_channellist
#include "AppMain.h"
#include "ChannelListSample.h"
#include "ConfigUnit.h"
#include "FindChannelsFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormChannelList.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "ProgressFormUnit.h"
#include "ServerListUnit.h"

#include "WindowBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// ORVANE_BENCH_CHANNELS sets another count (a quick check of the set-up).
const int ChannelCount = qEnvironmentVariableIsSet("ORVANE_BENCH_CHANNELS")
    ? qEnvironmentVariableIntValue("ORVANE_BENCH_CHANNELS")
    : 100000;

using TClock = std::chrono::steady_clock;

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

// A loopback IRC server on its own thread with blocking sockets: it welcomes
// one client and answers every LIST with the whole channel list.
class TListServer
{
public:
    explicit TListServer(QByteArray list)
        : FList(std::move(list))
    {
        FThread = std::thread([this] { Run(); });
        for (int i = 0; i < 1000 && FPort.load() == 0 && !FFailed.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TListServer()
    {
        FStop = true;
        FThread.join();
    }
    quint16 Port() const { return FPort.load(); }
    // NowNs() when the last list's last byte was written; 0 before.
    qint64 ListEndNs() const { return FListEnd.load(); }
    void ResetListEnd() { FListEnd = 0; }

private:
    void Run()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            FFailed = true;
            return;
        }
        FPort = server.serverPort();
        std::unique_ptr<QTcpSocket> socket;
        for (int i = 0; i < 600 && !FStop && !socket; ++i)
            if (server.waitForNewConnection(50))
                socket.reset(server.nextPendingConnection());
        if (!socket)
            return;
        QByteArray buffer;
        while (!FStop && socket->state() == QAbstractSocket::ConnectedState) {
            if (!socket->waitForReadyRead(20))
                continue;
            buffer += socket->readAll();
            qsizetype end;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(end).trimmed();
                buffer.remove(0, end + 1);
                if (line.startsWith("USER ")) {
                    socket->write(":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
                } else if (line.startsWith("PING ")) {
                    socket->write(":srv PONG srv " + line.mid(5) + "\r\n");
                } else if (line.startsWith("LIST")) {
                    socket->write(":srv 321 me Channel :Users  Name\r\n");
                    socket->write(FList);
                    socket->write(":srv 323 me :End of /LIST\r\n");
                    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
                        socket->waitForBytesWritten(50);
                    FListEnd = NowNs();
                }
            }
            socket->flush();
        }
    }

    QByteArray FList;
    std::thread FThread;
    std::atomic<quint16> FPort{0};
    std::atomic<bool> FFailed{false};
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FListEnd{0};
};

QByteArray ListLines()
{
    QByteArray lines;
    for (const TSampleChannel &c : SampleChannelList(ChannelCount))
        lines += ":srv 322 me " + c.Name + ' ' + QByteArray::number(c.Users) + " :" + c.Topic + "\r\n";
    return lines;
}

// The client: a main window and one connection, either started by the
// window's lifecycle with every handler (the debug tab shows each received
// line), or wired with the channel list handlers alone.
class TClient
{
public:
    explicit TClient(bool wholeClient)
        : Server(ListLines())
        , WholeClient(wholeClient)
    {
        TMainConfig::DestroyInstance();
        TMainConfig::SetInstanceFolder(Dir.path());
        TServerList::SetInstanceFolder(Dir.path());
        // Nothing leaves the machine: no update check, no first-run notice.
        TMainConfig::Instance()->SetCheckUpdateOnStartup(false);
        TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
        if (wholeClient) {
            TMainWindowParts parts = BuildMainWindow();
            Form = std::move(parts.Form);
            Lifecycle = parts.Lifecycle;
            ChannelList = parts.ChannelList;
        } else {
            Form = std::make_unique<TMainForm>();
            ChannelList = new TMainFormChannelList(Form.get());
        }
        // No message box waits for an answer here.
        Form->Dialogs().MessageAnswer = [](const QString &text, TMsgDlgButtons buttons, TMsgDlgType) {
            fprintf(stderr, "message: %s\n", qPrintable(text));
            return (buttons & mbYes) ? int(mrYes) : int(mrOk);
        };
        Form->resize(1000, 700);
        Form->show();
        QApplication::processEvents();
        TIRCServer entry;
        entry.SetHost(QStringLiteral("127.0.0.1"));
        entry.SetPorts(QString::number(Server.Port()));
        entry.SetNetwork(QStringLiteral("BenchNet"));
        if (wholeClient) {
            Connection = Lifecycle->StartConnection(QStringLiteral("me"), QStringLiteral("me"), true, entry,
                                                    QStringLiteral("Bench"));
        } else {
            Connection = new TIRCThread();
            Connection->ChangeNickname("me");
            Connection->Username = "me";
            Connection->RealName = "Bench";
            Connection->Server = entry;
            ChannelList->AttachHandlers(Connection);
            Form->Connections().Add(std::unique_ptr<TIRCThread>(Connection));
            Form->CreateServerTab(Connection, QStringLiteral("127.0.0.1"));
            Connection->Connect("127.0.0.1", Server.Port());
            Connection->Start();
        }
        QElapsedTimer timer;
        timer.start();
        while (Connection && Connection->State() != TIRCThreadState::Registered && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ~TClient()
    {
        Form->BeginClosing();
        Form.reset();
        QApplication::processEvents();
        TServerList::DestroyInstance();
        TMainConfig::DestroyInstance();
    }
    bool Ready() const { return Connection && Connection->State() == TIRCThreadState::Registered; }

    QTemporaryDir Dir;
    TListServer Server;
    std::unique_ptr<TMainForm> Form;
    bool WholeClient;
    TMainFormLifecycle *Lifecycle = nullptr;
    TMainFormChannelList *ChannelList = nullptr;
    TIRCThread *Connection = nullptr;
};

std::unique_ptr<TClient> GClient;

void BM_FullSearch100k(benchmark::State &state)
{
    const bool wholeClient = state.range(0) != 0;
    if (!GClient || GClient->WholeClient != wholeClient) {
        GClient.reset();
        GClient = std::make_unique<TClient>(wholeClient);
    }
    TClient *client = GClient.get();
    if (!client->Ready()) {
        state.SkipWithError("not registered");
        return;
    }
    TMainFormChannelList *part = client->ChannelList;
    double gapArrivingMax = 0, gapEndMax = 0;
    std::vector<double> afterEnd, afterReceived;
    for (auto _ : state) {
        client->Form->FindChannelsAction->trigger();
        TFindChannelsForm *browser = part ? part->Browser() : nullptr;
        if (!browser) {
            state.SkipWithError("browser not opened");
            return;
        }
        QApplication::processEvents();
        client->Server.ResetListEnd();

        // Every turn of the event loop is timed by a 1 ms timer.
        std::vector<std::pair<qint64, qint64>> ticks; // (time, gap before it)
        ticks.reserve(200000);
        qint64 last = NowNs();
        // A watcher off the window thread notes when every channel is in the
        // browser's buffer (the reading thread has handled the whole list).
        std::atomic<qint64> allReceived{0};
        std::atomic<bool> watching{true};
        std::shared_ptr<TChannelListBuffer> buffer = browser->Buffer();
        std::thread watcher([&] {
            while (watching.load() && allReceived.load() == 0) {
                if (buffer->Count() >= ChannelCount)
                    allReceived = NowNs();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = NowNs();
            ticks.emplace_back(now, now - last);
            last = now;
        });
        ticker.start();

        const qint64 start = NowNs();
        browser->SearchButton->click();
        qint64 shown = 0;
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 120000) {
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            if (!part->ProgressForm()->isVisible() && browser->Model()->rowCount() == ChannelCount) {
                shown = NowNs();
                break;
            }
        }
        ticker.stop();
        watching = false;
        watcher.join();
        ticks.emplace_back(shown, shown - last);
        if (shown == 0) {
            state.SkipWithError("list not shown");
            return;
        }
        state.SetIterationTime(double(shown - start) / 1e9);
        const double ms = double(shown - client->Server.ListEndNs()) / 1e6;
        afterEnd.push_back(ms);
        if (allReceived.load() != 0)
            afterReceived.push_back(double(shown - allReceived.load()) / 1e6);
        // A gap that ends before the list's last byte was written falls
        // while it arrives; the others belong to the end step.
        const qint64 end = client->Server.ListEndNs();
        for (const auto &[time, gap] : ticks) {
            if (time <= end)
                gapArrivingMax = std::max(gapArrivingMax, double(gap) / 1e6);
            else
                gapEndMax = std::max(gapEndMax, double(gap) / 1e6);
        }
        browser->close();
        QApplication::processEvents();
    }
    std::sort(afterEnd.begin(), afterEnd.end());
    std::sort(afterReceived.begin(), afterReceived.end());
    state.counters["shown_after_end_ms"] = afterEnd.empty() ? 0 : afterEnd[afterEnd.size() / 2];
    state.counters["shown_after_received_ms"] = afterReceived.empty() ? 0 : afterReceived[afterReceived.size() / 2];
    state.counters["max_gap_arriving_ms"] = gapArrivingMax;
    state.counters["max_gap_end_ms"] = gapEndMax;
}
// whole:1 is the whole client; whole:0 the browser's own path alone.
BENCHMARK(BM_FullSearch100k)->Arg(1)->Arg(0)->ArgName("whole")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv, [] { GClient.reset(); });
}

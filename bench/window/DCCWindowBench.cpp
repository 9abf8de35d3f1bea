// Direct connections with the main window open: a 200-row transfers tab's
// 200 ms refresh, and a 1 GiB transfer from our sender to our receiver over
// loopback while the transfers tab is shown and refreshed. Reports MiB/s,
// the process's CPU seconds per GiB and the growth of its peak memory.
#include "WindowBenchMain.h"

#include "ConfigUnit.h"
#include "DCCWindowUnit.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "TransferListUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

// ru_maxrss is the peak resident set of the whole process, in KiB on Linux. It never falls, so the
// benchmark reports only its growth from a reading taken before the loop.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// User plus system CPU time of the whole process across all threads, in seconds. Subtracting two
// readings gives the CPU cost of the sender, receiver and window together.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The main window with its actions and its DCC part, as the application
// builds them.
std::unique_ptr<TMainForm> OpenWindow(TDCCWindow **dcc)
{
    auto form = std::make_unique<TMainForm>();
    auto *actions = new TMainFormActions(form.get());
    *dcc = new TDCCWindow(form.get(), actions);
    form->SetDCCWindow(*dcc);
    form->resize(1000, 700);
    form->show();
    // Handles the show and first layout here, so that work is not counted in a benchmark's first
    // iteration.
    QCoreApplication::processEvents();
    return form;
}

void BM_TransfersTabRefresh200Rows(benchmark::State &state)
{
    TDCCWindow *dcc = nullptr;
    auto form = OpenWindow(&dcc);
    std::vector<std::unique_ptr<TDCCSendInfo>> records;
    for (int i = 0; i < 200; ++i) {
        auto info = std::make_unique<TDCCSendInfo>();
        info->FileName = QStringLiteral("file %1.bin").arg(i);
        (i % 2 ? info->TargetNick : info->Nick) = QStringLiteral("peer%1").arg(i);
        info->Size = 1000000;
        // Row 199 starts at 995000 of 1000000, near the end of its bar.
        info->Position = i * 5000;
        // Every third row (i = 0, 3, 6, …) is inactive.
        info->Active = i % 3 != 0;
        records.push_back(std::move(info));
    }
    dcc->ShowTransfersTab(true);
    // Without this stop, the timer's own 200 ms ticks would add refreshes at unpredictable points
    // in the timed loop.
    form->DCCTransferTimer->stop();   // ticked by hand below
    QCoreApplication::processEvents();
    int tick = 0;
    for (auto _ : state) {
        for (auto &info : records)
            info->Position = (info->Position + 1000 + tick) % 1000000;
        ++tick;
        // The tick and the painting it causes (every bar moved).
        dcc->DCCTransferTimerTimer();
        QCoreApplication::processEvents();
    }
    records.clear();
    form->BeginClosing();
}
BENCHMARK(BM_TransfersTabRefresh200Rows)->Unit(benchmark::kMillisecond);

int FreePort()
{
    // The port is picked by the system; the server closes when s goes out of scope, leaving the
    // port free for the sender to bind.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

void BM_TransferWithWindowOpen(benchmark::State &state)
{
    // Converts the MiB argument to bytes, so 1024 gives 1 GiB.
    const qint64 size = state.range(0) << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\x33');
        for (qint64 i = 0; i < (size >> 20); ++i) {
            // Writes the block's index into its first 8 bytes, so no two MiB of the file are
            // identical.
            memcpy(block.data(), &i, sizeof i);
            f.write(block);
        }
    }
    TDCCWindow *dcc = nullptr;
    auto form = OpenWindow(&dcc);
    dcc->ShowTransfersTab(true);
    const long before = PeakRssKiB();
    double cpu = 0;
    int round = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        const int port = FreePort();
        TDCCSendInfo out, in;
        // Each round gets its own download directory, so a round never meets the previous round's
        // target.
        in.DownloadDirectory = dir.filePath(QStringLiteral("in%1").arg(round++));
        // The wait below ends only once the sender object is gone, which QPointer shows by turning
        // null.
        QPointer<TDCCSendServer> sender = new TDCCSendServer();
        sender->SetInfo(&out);
        sender->SetNotificationHwnd(dcc);
        sender->SetTargetNick(QStringLiteral("b"));
        sender->SetFilePath(path);
        sender->SetSize(size);
        // A range of one port, so the client knows exactly where to connect.
        sender->SetPortRange(port, port);
        sender->start();
        sender->Port();
        TDCCSendClient client;
        client.SetInfo(&in);
        client.SetNotificationHwnd(dcc);
        client.SetNick(QStringLiteral("a"));
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(port);
        client.SetFileName(QStringLiteral("target.bin"));
        client.SetSize(size);
        in.Active = true;
        client.start();
        // The window keeps running: the transfers tab refreshes every 200 ms.
        while (!client.isFinished() || sender)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        cpu += CpuSeconds() - cpuBefore;
        if (in.Outcome != TDCCOutcome::Complete || in.Position != size)
            state.SkipWithError("transfer incomplete");
        state.PauseTiming();
        QFile::remove(in.GetLocalPath());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(size) / (1 << 20) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
    // For example, 6 CPU seconds over 3 iterations of 1 GiB gives 2.
    state.counters["cpu_s_per_GiB"] = cpu / state.iterations() / (static_cast<double>(size) / (1LL << 30));
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
    form->BeginClosing();
}
// Real time is used because the transfer runs outside the benchmark's own thread.
BENCHMARK(BM_TransferWithWindowOpen)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

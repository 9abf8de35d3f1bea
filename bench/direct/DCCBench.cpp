// DCC file transfer over loopback: our sender to our receiver, 1 GiB, with
// the file read from and written to disk. Reports MiB/s, the process's CPU
// seconds per GiB and how much its peak resident memory grew.
#include <benchmark/benchmark.h>

#include "DCCSendUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

namespace {

// Gives the sender and the client a notification target whose DCCMessage does nothing, so their
// notifications are taken and dropped.
class TQuietReceiver : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void DCCMessage(int, QObject *) {}
};

// User plus system time of the whole process, in seconds, so both ends and the event loop are
// included.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// ru_maxrss is the process's peak resident size, in KiB on Linux; it never falls, so only growth
// can show.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lets the system pick a free loopback port; the listener closes on return so the sender can bind
// that port.
int FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

void BM_DCCTransferLoopback(benchmark::State &state)
{
    // The argument is in MiB: 1024 << 20 is 1 GiB.
    const qint64 size = state.range(0) << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.bin"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\x5a');
        for (qint64 i = 0; i < (size >> 20); ++i) {
            // Each 1 MiB block carries its index in its first eight bytes, so no two blocks are
            // the same.
            memcpy(block.data(), &i, sizeof i);
            f.write(block);
        }
    }
    TQuietReceiver receiver;
    // Taken after the source file is written, so the growth counts only the transfers.
    const long before = PeakRssKiB();
    int round = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        const int port = FreePort();
        TDCCSendInfo out, in;
        in.DownloadDirectory = dir.filePath(QStringLiteral("in%1").arg(round++));
        QPointer<TDCCSendServer> sender = new TDCCSendServer();
        sender->SetInfo(&out);
        sender->SetNotificationHwnd(&receiver);
        sender->SetTargetNick(QStringLiteral("b"));
        sender->SetFilePath(path);
        sender->SetSize(size);
        sender->SetPortRange(port, port);
        sender->start();
        sender->Port();
        TDCCSendClient client;
        client.SetInfo(&in);
        client.SetNotificationHwnd(&receiver);
        client.SetNick(QStringLiteral("a"));
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(port);
        client.SetFileName(QStringLiteral("target.bin"));
        client.SetSize(size);
        client.start();
        client.wait();
        // The QPointer goes null once the sender object is destroyed; events are served until then
        // so anything it queues to this thread is delivered.
        while (sender)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        cpu += CpuSeconds() - cpuBefore;
        // Success needs the receiver's outcome to be Complete and its position to equal the full
        // size.
        if (in.Outcome != TDCCOutcome::Complete || in.Position != size)
            state.SkipWithError("transfer incomplete");
        state.PauseTiming();
        // Removing each received copy, with timing paused, keeps disk use to the source plus one
        // copy.
        QFile::remove(in.GetLocalPath());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(size) / (1 << 20) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
    // Both ends' CPU time (the process's): what the transfer costs apart
    // from waiting for a busy machine.
    state.counters["cpu_s_per_GiB"] = cpu / state.iterations() / (static_cast<double>(size) / (1LL << 30));
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_DCCTransferLoopback)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "DCCBench.moc"

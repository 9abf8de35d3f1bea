// DCC file transfers between our window and irssi over loopback (ngircd and
// irssi in tmux on a private socket; skipped when they are missing): 1 GiB
// from us to irssi and from irssi to us, with the transfers tab shown.
#include "WindowBenchMain.h"

#include "ConfigUnit.h"
#include "DCCWindowUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "TestProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <memory>

namespace {

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

template <typename Cond>
bool Serve(Cond cond, int ms)
{
    // Sleeps between looks (a 5 ms tick), so the process's CPU time is the
    // transfer's own.
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!cond()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct TIrssiPeer {
    QTemporaryDir Scratch{QDir::tempPath() + QStringLiteral("/dcc-irssi-XXXXXX")};
    testsupport::NgircdServer Ircd;
    std::unique_ptr<TMainForm> Form;
    TMainFormActions *Actions = nullptr;
    TDCCWindow *DCC = nullptr;
    TIRCThread *Connection = nullptr;
    QString Error;

    bool Tmux(const QStringList &args)
    {
        QProcess tmux;
        tmux.start(QStringLiteral("tmux"), QStringList{"-S", Scratch.filePath(QStringLiteral("tmux.sock"))} + args);
        return tmux.waitForFinished(10000) && tmux.exitCode() == 0;
    }
    void Irssi(const QString &command)
    {
        Tmux({"send-keys", "-t", "irssi", command, "Enter"});
        Serve([] { return false; }, 300);
    }
    bool Start()
    {
        if (!testsupport::HaveProgram(QStringLiteral("irssi")) || !testsupport::HaveProgram(QStringLiteral("tmux")))
            return Error = QStringLiteral("irssi or tmux is not installed"), false;
        if (!Ircd.Start())
            return Error = Ircd.Error(), false;
        QDir(Scratch.path()).mkpath(QStringLiteral("home"));
        QDir(Scratch.path()).mkpath(QStringLiteral("dl"));
        QDir(Scratch.path()).mkpath(QStringLiteral("in"));
        TMainConfig::Instance()->SetDownloadDirectory(Scratch.filePath(QStringLiteral("in")));
        Form = std::make_unique<TMainForm>();
        Actions = new TMainFormActions(Form.get());
        DCC = new TDCCWindow(Form.get(), Actions);
        Form->SetDCCWindow(DCC);
        Form->resize(1000, 700);
        Form->show();
        DCC->LocalAddressHook = [] { return quint32(0x7F000001); };
        DCC->PlaySound = [](const QString &) {};
        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Username = "me";
        Connection->RealName = "me";
        Connection->PacingMs = 0;
        Actions->AttachHandlers(Connection);
        Form->Connections().Add(std::unique_ptr<TIRCThread>(Connection));
        Form->ActivateTab(Form->CreateServerTab(Connection, QStringLiteral("127.0.0.1")));
        Connection->Connect("127.0.0.1", Ircd.Port());
        Connection->Start();
        Tmux({"new-session", "-d", "-s", "irssi", "-x", "160", "-y", "45",
              QStringLiteral("irssi --home=%1 -n irssiuser -c 127.0.0.1 -p %2")
                  .arg(Scratch.filePath(QStringLiteral("home")))
                  .arg(Ircd.Port())});
        if (!Serve([&] { return Ircd.Log().contains("User \"irssiuser!") && Ircd.Log().contains("User \"me!"); }, 20000))
            return Error = QStringLiteral("irssi did not come"), false;
        Irssi(QStringLiteral("/set dcc_download_path %1").arg(Scratch.filePath(QStringLiteral("dl"))));
        Irssi(QStringLiteral("/set dcc_autoget on"));
        DCC->ShowTransfersTab(true);
        return true;
    }
    ~TIrssiPeer()
    {
        Tmux({"kill-server"});
        if (Form) {
            Form->BeginClosing();
            Form.reset();
        }
        Ircd.Stop();
    }
};

QString MakeFile(const QString &path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\x21');
    for (qint64 i = 0; i < (size >> 20); ++i) {
        memcpy(block.data(), &i, sizeof i);
        f.write(block);
    }
    return path;
}

void BM_IrssiTransfer(benchmark::State &state)
{
    const bool toIrssi = state.range(0) == 0;
    const qint64 size = state.range(1) << 20;
    TIrssiPeer peer;
    if (!peer.Start()) {
        state.SkipWithError(peer.Error.toUtf8().constData());
        return;
    }
    const QString source = MakeFile(peer.Scratch.filePath(QStringLiteral("source.bin")), size);
    const long before = PeakRssKiB();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = QStringLiteral("r%1.bin").arg(round++);
        QFile::remove(peer.Scratch.filePath(name));
        QFile::link(source, peer.Scratch.filePath(name));
        TDCCSendInfo *before = peer.DCC->LastSendRequest();
        state.ResumeTiming();
        bool done;
        if (toIrssi) {
            peer.Form->PopupConnection = peer.Form->Connections().Ref(peer.Connection);
            peer.Form->SelectedNicks = {QStringLiteral("irssiuser")};
            peer.DCC->OpenFileHook = [&] { return source; };
            peer.DCC->DCCSendPopupItemClick();
            const QString target = peer.Scratch.filePath(QStringLiteral("dl/source.bin"));
            done = Serve([&] { return QFileInfo(target).size() == size; }, 600000);
            state.PauseTiming();
            QFile::remove(target);
            Serve([] { return false; }, 1200);   // irssi closes its side
            state.ResumeTiming();
        } else {
            peer.Irssi(QStringLiteral("/dcc send me %1").arg(peer.Scratch.filePath(name)));
            done = Serve([&] { return peer.DCC->LastSendRequest() != before; }, 20000);
            if (done) {
                TDCCSendInfo *in = peer.DCC->LastSendRequest();
                peer.DCC->AcceptSendRequest(in);
                done = Serve([&] { return in->Outcome != TDCCOutcome::Running; }, 600000)
                    && in->Outcome == TDCCOutcome::Complete;
                state.PauseTiming();
                QFile::remove(in->GetLocalPath());
                state.ResumeTiming();
            }
        }
        if (!done) {
            state.SkipWithError("transfer did not finish");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(size) / (1 << 20) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
}
// Arguments: direction (0: to irssi, 1: from irssi), size in MiB.
BENCHMARK(BM_IrssiTransfer)->Args({0, 1024})->Args({1, 1024})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

// DCC file transfers between our window and real peer clients over loopback,
// each on a private ngircd: irssi (in tmux on a private socket) and WeeChat
// (its headless binary in a throw-away home, set up for fast transfers).
// 1 GiB from us to the peer and from the peer to us, with the transfers tab
// shown; a peer that is not installed is skipped.
#include "WindowBenchMain.h"

#include "ConfigUnit.h"
#include "DCCWindowUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "TestProcess.h"
#include "WeechatPeer.h"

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

enum TPeerKind { PeerIrssi, PeerWeechat };

struct TPeer {
    explicit TPeer(TPeerKind kind) : Kind(kind) {}

    TPeerKind Kind;
    // No blanks in its path: it is typed into the peer's command line.
    QTemporaryDir Scratch{QDir::tempPath() + QStringLiteral("/dcc-peer-XXXXXX")};
    testsupport::NgircdServer Ircd;
    testsupport::WeechatPeer Weechat;
    std::unique_ptr<TMainForm> Form;
    TMainFormActions *Actions = nullptr;
    TDCCWindow *DCC = nullptr;
    TIRCThread *Connection = nullptr;
    QString Error;
    int OwnPort = 0;   // our one listening port for file offers

    QString Nick() const { return Kind == PeerIrssi ? QStringLiteral("irssiuser") : QStringLiteral("weeuser"); }

    bool Tmux(const QStringList &args)
    {
        QProcess tmux;
        tmux.start(QStringLiteral("tmux"), QStringList{"-S", Scratch.filePath(QStringLiteral("tmux.sock"))} + args);
        return tmux.waitForFinished(10000) && tmux.exitCode() == 0;
    }
    // A command typed into the peer, given a moment to be taken.
    void Command(const QString &command)
    {
        if (Kind == PeerIrssi)
            Tmux({"send-keys", "-t", "irssi", command, "Enter"});
        else
            Weechat.Command(command);
        Serve([] { return false; }, 300);
    }
    bool Start()
    {
        if (Kind == PeerIrssi
            && (!testsupport::HaveProgram(QStringLiteral("irssi")) || !testsupport::HaveProgram(QStringLiteral("tmux"))))
            return Error = QStringLiteral("irssi or tmux is not installed"), false;
        if (Kind == PeerWeechat && !testsupport::WeechatPeer::Installed())
            return Error = QStringLiteral("weechat-headless is not installed"), false;
        if (!Ircd.Start())
            return Error = Ircd.Error(), false;
        QDir(Scratch.path()).mkpath(QStringLiteral("home"));
        QDir(Scratch.path()).mkpath(QStringLiteral("dl"));
        QDir(Scratch.path()).mkpath(QStringLiteral("in"));
        TMainConfig::Instance()->SetDownloadDirectory(Scratch.filePath(QStringLiteral("in")));
        OwnPort = testsupport::FreeLoopbackPort();
        TMainConfig::Instance()->WriteValue(QStringLiteral("MinDCCPort"), OwnPort);
        TMainConfig::Instance()->WriteValue(QStringLiteral("MaxDCCPort"), OwnPort);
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
        if (Kind == PeerIrssi) {
            Tmux({"new-session", "-d", "-s", "irssi", "-x", "160", "-y", "45",
                  QStringLiteral("irssi --home=%1 -n irssiuser -c 127.0.0.1 -p %2")
                      .arg(Scratch.filePath(QStringLiteral("home")))
                      .arg(Ircd.Port())});
        } else {
            // As a user who wants fast transfers sets it up: the largest
            // blocks, sending without waiting for each acknowledgement, files
            // taken as offered (without the nick before the name).
            const QStringList setup{
                QStringLiteral("/set xfer.network.blocksize 102400"),
                QStringLiteral("/set xfer.network.fast_send on"),
                QStringLiteral("/set xfer.network.own_ip 127.0.0.1"),
                QStringLiteral("/set xfer.file.auto_accept_files on"),
                QStringLiteral("/set xfer.file.use_nick_in_filename off"),
                QStringLiteral("/set xfer.file.download_path %1").arg(Scratch.filePath(QStringLiteral("dl"))),
            };
            if (!Weechat.Start(Ircd.Port(), Nick(), setup))
                return Error = Weechat.Error(), false;
        }
        const QByteArray peerUser = "User \"" + Nick().toLatin1() + '!';
        if (!Serve([&] { return Ircd.Log().contains(peerUser) && Ircd.Log().contains("User \"me!"); }, 20000))
            return Error = Nick() + QStringLiteral(" did not come"), false;
        if (Kind == PeerIrssi) {
            Command(QStringLiteral("/set dcc_download_path %1").arg(Scratch.filePath(QStringLiteral("dl"))));
            Command(QStringLiteral("/set dcc_autoget on"));
        }
        DCC->ShowTransfersTab(true);
        return true;
    }
    ~TPeer()
    {
        if (Kind == PeerIrssi)
            Tmux({"kill-server"});
        Weechat.Stop();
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

void BM_PeerTransfer(benchmark::State &state)
{
    const auto kind = TPeerKind(state.range(0));
    const bool toPeer = state.range(1) == 0;
    const qint64 size = state.range(2) << 20;
    const bool reoffer = state.range(3) != 0;
    TPeer peer(kind);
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
        if (toPeer) {
            peer.Form->PopupConnection = peer.Form->Connections().Ref(peer.Connection);
            peer.Form->SelectedNicks = {peer.Nick()};
            peer.DCC->OpenFileHook = [&] { return source; };
            peer.DCC->DCCSendPopupItemClick();
            if (reoffer) {
                // The same listening sender offered again without the
                // trailing "T": WeeChat reads the last three words of an offer
                // as address, port and size, so it takes ours for a file named
                // "source.bin <address>" of size "T" and never connects.
                peer.Connection->CTCPQuery(peer.Nick().toUtf8(), "DCC SEND source.bin 2130706433 "
                                               + QByteArray::number(peer.OwnPort) + ' ' + QByteArray::number(size));
            }
            const QString target = peer.Scratch.filePath(QStringLiteral("dl/source.bin"));
            // Irssi and WeeChat write into the name itself or into "<name>.part".
            const bool began = Serve([&] { return QFileInfo::exists(target) || QFileInfo::exists(target + ".part"); },
                                     20000);
            if (!began) {
                const QString seen = QDir(peer.Scratch.filePath(QStringLiteral("dl"))).entryList(QDir::Files).join(", ");
                state.SkipWithError(("the peer did not take our offer; its download folder holds: " + seen)
                                        .toUtf8()
                                        .constData());
                break;
            }
            done = Serve([&] { return QFileInfo(target).size() == size; }, 600000);
            state.PauseTiming();
            QFile::remove(target);
            Serve([] { return false; }, 1200);   // the peer closes its side
            state.ResumeTiming();
        } else {
            // Timed from our accepting: giving the peer its command takes a
            // fixed pause of its own.
            state.PauseTiming();
            peer.Command(QStringLiteral("/dcc send me %1").arg(peer.Scratch.filePath(name)));
            done = Serve([&] { return peer.DCC->LastSendRequest() != before; }, 20000);
            state.ResumeTiming();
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
// Arguments: peer (0: irssi, 1: WeeChat), direction (0: to the peer, 1: from
// the peer), size in MiB, and whether our offer is sent again without its
// trailing "T" (for WeeChat, which does not read it as sent).
BENCHMARK(BM_PeerTransfer)
    ->ArgNames({"peer", "from", "MiB", "reoffer"})
    ->Args({PeerIrssi, 0, 1024, 0})
    ->Args({PeerIrssi, 1, 1024, 0})
    ->Args({PeerWeechat, 0, 1024, 0})
    ->Args({PeerWeechat, 0, 1024, 1})
    ->Args({PeerWeechat, 1, 1024, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

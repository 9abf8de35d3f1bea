// Hundreds of connections made and ended against ngircd while a flood of
// channel messages keeps events in flight and the window thread is now
// serving, now busy. Every way of ending a connection that the window layer
// uses (quit, destroy at once, terminate and wait, destroy from the
// termination notification, shutdown's wait for all) must come back within a
// bound; a deadlock shows as a hang that the test's time limit catches.
#include <gtest/gtest.h>

#include "ConnectionTestSupport.h"
#include "IRCThreadUnit.h"
#include "LineClient.h"
#include "NgircdServer.h"

#include <QRandomGenerator>

#include <set>

using namespace conntest;

namespace {

// Floods #stress from its own connection until stopped.
class TFlooder {
public:
    bool Start(quint16 port)
    {
        std::atomic<int> ready{0};
        FThread = std::thread([this, port, &ready] {
            testsupport::LineClient client;
            if (!client.Connect(port) || !client.Register("flooder")) {
                ready = -1;
                return;
            }
            client.Send("JOIN #stress");
            if (client.WaitFor(" 366 ").isEmpty()) {
                ready = -1;
                return;
            }
            ready = 1;
            quint64 n = 0;
            QByteArray line;
            while (!FStop && client.Connected()) {
                QByteArray burst;
                for (int i = 0; i < 20; ++i)
                    burst += "PRIVMSG #stress :flood line " + QByteArray::number(++n) + "\r\n";
                client.SendRaw(burst);
                while (client.ReadLine(line, 0)) {
                }
                client.ReadLine(line, 2);
                Sent = n;
            }
        });
        while (ready == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ready == 1;
    }
    ~TFlooder()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    std::atomic<quint64> Sent{0};

private:
    std::thread FThread;
    std::atomic<bool> FStop{false};
};

struct TStats {
    std::atomic<quint64> Messages{0};
    std::atomic<quint64> Raw{0};
    int Terminations = 0;
    int DeletedInNotification = 0;
    qint64 LongestEndMs = 0;
};

TIRCThread *NewConnection(quint16 port, int n, TStats &stats, std::set<TIRCThread *> &live,
                          QRandomGenerator &rng)
{
    auto *t = new TIRCThread;
    t->ChangeNickname("s" + QByteArray::number(n));
    t->Username = "stress";
    t->RealName = "Stress";
    const bool slowHandlers = rng.bounded(3) == 0;
    t->OnRaw = [&stats, slowHandlers](TIRCThread *, bool, TIRCUser *, const QByteArray &) {
        ++stats.Raw;
        if (slowHandlers)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    t->OnPrivateMessage = [&stats](TIRCThread *, const QByteArray &, const QByteArray &, const QByteArray &,
                                   const QByteArray &) { ++stats.Messages; };
    t->OnNamesList = [](TIRCThread *s, const QByteArray &channel, const QList<QByteArray> &) {
        // Read the model the way the window does.
        if (TIRCChannelPtr ch = s->FindChannel(channel)) {
            TIRCChannel::TUsersLock users(*ch);
            for (int i = 0; i < users->Count(); ++i)
                (void)users->Objects(i)->Nickname();
        }
    };
    t->OnStateChange = [](TIRCThread *, TIRCThreadState) {};
    const bool deleteOnEnd = rng.bounded(2) == 0;
    t->OnTerminate = [&stats, &live, deleteOnEnd](TIRCThread *self, const QString &) {
        ++stats.Terminations;
        if (deleteOnEnd && live.count(self)) {
            // As the window does: the notification frees the connection.
            live.erase(self);
            const qint64 start = NowMs();
            delete self;
            stats.LongestEndMs = std::max(stats.LongestEndMs, NowMs() - start);
            ++stats.DeletedInNotification;
        }
    };
    t->Connect("127.0.0.1", port);
    t->Join("#stress");
    t->Start();
    live.insert(t);
    return t;
}

TEST(ConnectionStress, ConnectQuitDestroyCyclesNeverHang)
{
    testsupport::NgircdServer server;
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    TFlooder flooder;
    ASSERT_TRUE(flooder.Start(server.Port()));

    QRandomGenerator rng(20261213);
    TStats stats;
    std::set<TIRCThread *> live;
    const int cycles = 300;
    const qint64 started = NowMs();
    auto timedDelete = [&](TIRCThread *t) {
        live.erase(t);
        const qint64 start = NowMs();
        delete t;
        stats.LongestEndMs = std::max(stats.LongestEndMs, NowMs() - start);
    };

    for (int n = 0; n < cycles; ++n) {
        NewConnection(server.Port(), n, stats, live, rng);
        // Let some events flow, or keep the window thread busy meanwhile.
        if (rng.bounded(2))
            PumpFor(int(rng.bounded(8)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(rng.bounded(5)));
        if (live.size() < 4)
            continue;
        // End one of the live connections, one way or another.
        auto it = live.begin();
        std::advance(it, rng.bounded(int(live.size())));
        TIRCThread *t = *it;
        switch (rng.bounded(5)) {
        case 0: // quit, wait a bounded while serving its events, destroy
            if (t->State() <= TIRCThreadState::Registered)
                t->Quit("bye");
            t->WaitFor(int(rng.bounded(300)));
            timedDelete(t);
            break;
        case 1: // destroy at once, events in flight
            timedDelete(t);
            break;
        case 2: // terminate, short wait, destroy
            t->Terminate();
            t->WaitFor(int(rng.bounded(20)));
            timedDelete(t);
            break;
        case 3: // quit and leave the rest to the termination notification
            if (t->State() <= TIRCThreadState::Registered)
                t->Quit("later");
            else
                timedDelete(t);
            break;
        default: // destroy while the window thread has been busy
            std::this_thread::sleep_for(std::chrono::milliseconds(rng.bounded(10)));
            timedDelete(t);
            break;
        }
    }

    // Shutdown as the window does it: no notifications, terminate all, one
    // bounded wait for all together, then free them.
    PumpFor(50);
    QList<TIRCThread *> remaining(live.begin(), live.end());
    for (TIRCThread *t : remaining) {
        t->OnTerminate = nullptr;
        t->Terminate();
    }
    const qint64 waitStart = NowMs();
    TIRCThread::WaitForThreads(remaining, 2000);
    EXPECT_LE(NowMs() - waitStart, 2500);
    for (TIRCThread *t : remaining)
        timedDelete(t);
    EXPECT_TRUE(live.empty());

    // Termination notifications of freed connections never arrive.
    PumpFor(100);
    const qint64 elapsed = NowMs() - started;
    RecordProperty("cycles", cycles);
    RecordProperty("elapsed_ms", int(elapsed));
    std::printf("stress: %d cycles in %lld ms; %llu raw and %llu message events served; %d terminations "
                "(%d freed in the notification); longest end %lld ms; flood lines %llu\n",
                cycles, elapsed, (unsigned long long)stats.Raw.load(), (unsigned long long)stats.Messages.load(),
                stats.Terminations, stats.DeletedInNotification, stats.LongestEndMs,
                (unsigned long long)flooder.Sent.load());
    EXPECT_GT(stats.Messages.load(), 0u);
    // Ending a connection is bounded: the connect timeout at worst (a
    // destruction closes the socket of a connect in progress at once).
    EXPECT_LT(stats.LongestEndMs, 5000);
}

} // namespace

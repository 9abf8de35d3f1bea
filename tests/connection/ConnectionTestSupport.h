// Helpers for the connection tests: pumping the window thread's event loop
// while waiting, and an IRC peer that runs on a thread of its own (the test
// thread is the window thread and must stay free to serve events).
#pragma once

#include "LineClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace conntest {

inline qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs the window thread's events until cond() holds or ms passed.
inline bool PumpUntil(const std::function<bool()> &cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// A registered IRC client on its own thread; records every line with the
// time it arrived.
class TPeer {
public:
    struct TLine {
        QByteArray Text;
        qint64 AtMs;
    };

    ~TPeer() { Stop(); }

    bool Start(quint16 port, const QByteArray &nick, const QList<QByteArray> &join = {})
    {
        std::atomic<int> ready{0};
        FThread = std::thread([this, port, nick, join, &ready] {
            testsupport::LineClient client;
            if (!client.Connect(port) || !client.Register(nick)) {
                ready = -1;
                return;
            }
            for (const QByteArray &ch : join) {
                client.Send("JOIN " + ch);
                if (client.WaitFor(" 366 ").isEmpty()) {
                    ready = -1;
                    return;
                }
            }
            ready = 1;
            while (!FStop) {
                std::deque<QByteArray> out;
                {
                    std::lock_guard<std::mutex> lock(FLock);
                    out.swap(FOut);
                }
                for (const QByteArray &l : out)
                    client.Send(l);
                QByteArray line;
                while (client.ReadLine(line, out.empty() ? 5 : 0)) {
                    std::lock_guard<std::mutex> lock(FLock);
                    FLines.push_back({line, NowMs()});
                }
                if (!client.Connected())
                    break;
            }
            client.Close();
        });
        const qint64 until = NowMs() + 10000;
        while (ready == 0 && NowMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return ready == 1;
    }

    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

    void Send(const QByteArray &line)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FOut.push_back(line);
    }

    std::vector<TLine> Lines() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }

    void ClearLines()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.clear();
    }

    // Waits (pumping the window thread) for a line containing needle.
    QByteArray WaitFor(const QByteArray &needle, int ms = 5000)
    {
        QByteArray found;
        PumpUntil(
            [&] {
                for (const TLine &l : Lines())
                    if (l.Text.contains(needle)) {
                        found = l.Text;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }

    // Arrival time of the first line containing needle, -1 when none.
    qint64 TimeOf(const QByteArray &needle) const
    {
        for (const TLine &l : Lines())
            if (l.Text.contains(needle))
                return l.AtMs;
        return -1;
    }

    int CountOf(const QByteArray &needle) const
    {
        int n = 0;
        for (const TLine &l : Lines())
            if (l.Text.contains(needle))
                ++n;
        return n;
    }

private:
    std::thread FThread;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::deque<QByteArray> FOut;
    std::vector<TLine> FLines;
};

} // namespace conntest

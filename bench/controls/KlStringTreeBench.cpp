// Opening and scrolling a user list of 50,000 users, offscreen.
#include "KeltCompUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMutex>
#include <QScrollBar>

#include <memory>
#include <vector>

namespace {

// A channel's users behind a lock, as the connection's model keeps them.
class TChannelUsers : public IKlUserListProvider
{
public:
    // Builds count users named user00000 upward, the index padded to five digits so text order
    // matches index order; the second field is set on every 50th user and the third on every 7th,
    // so user00000 gets both.
    explicit TChannelUsers(int count)
    {
        FUsers.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            FUsers.push_back({QStringLiteral("user%1").arg(i, 5, 10, QLatin1Char('0')), i % 50 == 0, i % 7 == 0});
    }
    int UserCount() const override
    {
        QMutexLocker lock(&FLock);
        return int(FUsers.size());
    }
    // Counts every call, including calls for an index out of range, which return false and leave
    // row untouched.
    bool UserAt(int index, TKlUserRow &row) const override
    {
        QMutexLocker lock(&FLock);
        ++Reads;
        if (index < 0 || size_t(index) >= FUsers.size())
            return false;
        row = FUsers[size_t(index)];
        return true;
    }

    // Mutable so the const UserAt can count; it is changed under FLock but read by the benchmarks
    // without it, only after each loop ends.
    mutable int64_t Reads = 0;

    void Join(const QString &nick)
    {
        QMutexLocker lock(&FLock);
        FUsers.push_back({nick, false, false});
    }
    // Called only right after a Join, so it removes the newcomer just added.
    void PartLast()
    {
        QMutexLocker lock(&FLock);
        FUsers.pop_back();
    }

private:
    mutable QMutex FLock;
    std::vector<TKlUserRow> FUsers;
};

void BM_OpenUserList50k(benchmark::State &state)
{
    TChannelUsers users(50000);
    for (auto _ : state) {
        // Creating the list, giving it the channel and drawing it once.
        auto list = std::make_unique<TKlStringTree>();
        list->resize(150, 700);
        list->SetProvider(&users);
        list->show();
        // The window system reports the list exposed; it paints then.
        QApplication::processEvents();
        // repaint paints at once instead of queuing, so the first paint falls inside the timed
        // part.
        list->repaint();
        benchmark::DoNotOptimize(list->model()->rowCount());
        state.PauseTiming();
        list.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // Reads is not reset in this benchmark, so this is the average over all iterations; the
    // provider's constructor reads nothing.
    state.counters["rows_read_per_open"] = double(users.Reads) / double(state.iterations());
    state.SetLabel("create + provider + show + first paint");
}
BENCHMARK(BM_OpenUserList50k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScrollUserList50k(benchmark::State &state)
{
    TChannelUsers users(50000);
    TKlStringTree list;
    list.resize(150, 700);
    list.SetProvider(&users);
    list.show();
    QApplication::processEvents();
    list.repaint();
    // Reads from setup are dropped so the counter holds only the loop's reads.
    users.Reads = 0;
    QScrollBar *bar = list.verticalScrollBar();
    int value = 0;
    for (auto _ : state) {
        // Moves one page down and wraps at the maximum: with a page step of 30 and a maximum of
        // 100 the values run 30, 60, 90, 20. std::max keeps the modulo off zero when the list
        // cannot scroll.
        value = (value + bar->pageStep()) % std::max(1, bar->maximum());
        bar->setValue(value);
        list.viewport()->repaint();
    }
    state.counters["rows_read_per_scroll"] = double(users.Reads) / double(state.iterations());
    state.SetLabel("one page down + repaint");
}
BENCHMARK(BM_ScrollUserList50k)->Unit(benchmark::kMicrosecond);

void BM_UsersChanged50k(benchmark::State &state)
{
    TChannelUsers users(50000);
    TKlStringTree list;
    list.resize(150, 700);
    list.SetProvider(&users);
    list.show();
    QApplication::processEvents();
    list.repaint();
    users.Reads = 0;
    bool join = true;
    for (auto _ : state) {
        // Alternating a join and a part keeps the channel at 50,000 or 50,001 users, so every
        // iteration sees the same size.
        if (join)
            users.Join(QStringLiteral("newcomer"));
        else
            users.PartLast();
        join = !join;
        list.FlushUsersChanged();
        QApplication::processEvents(); // the list's delayed relayout
        list.viewport()->repaint();
    }
    state.counters["rows_read_per_change"] = double(users.Reads) / double(state.iterations());
    state.SetLabel("one change taken (at most once per frame) in a 50,000-user channel");
}
BENCHMARK(BM_UsersChanged50k)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is made, so offscreen must be set before it; a
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

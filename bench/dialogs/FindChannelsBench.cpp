// The channel list browser's own work on 100,000 channels, offscreen: one
// filter pass, the sorts of a header click, and opening the browser over a
// cached list of that size (read, parsed, sorted and shown).
//
// Run from the build folder: ./bench/dialogs/bench_dialogs_findchannels
#include "WindowBenchMain.h"
#include "ChannelListSample.h"
#include "FindChannelsFormUnit.h"
#include "ProgressFormUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace {

constexpr int ChannelCount = 100000;

QString StripCodes(const QByteArray &text)
{
    // Enough for the sample's codes: colour with digits and commas, bold.
    QString out;
    const QString in = QString::fromUtf8(text);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c == QChar(0x03)) {
            while (i + 1 < in.size() && (in.at(i + 1).isDigit() || in.at(i + 1) == QLatin1Char(',')))
                ++i;
        } else if (c.unicode() >= 0x20) {
            out += c;
        }
    }
    return out;
}

const std::vector<TSimpleIRCChannel> &Channels()
{
    static const std::vector<TSimpleIRCChannel> channels = [] {
        std::vector<TSimpleIRCChannel> list;
        for (const TSampleChannel &c : SampleChannelList(ChannelCount))
            list.push_back({QString::fromUtf8(c.Name), c.Users, StripCodes(c.Topic)});
        return list;
    }();
    return channels;
}

void BM_FilterPass(benchmark::State &state)
{
    const auto &channels = Channels();
    // A typed name part, a topic word and a minimum: every test runs.
    const TChannelFilter filter = TChannelFilter::FromTexts(QStringLiteral("LINUX"), QStringLiteral("3"),
                                                            QStringLiteral("welcome"));
    std::vector<bool> shown;
    for (auto _ : state) {
        FilterChannels(channels, filter, shown);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_FilterPass)->Unit(benchmark::kMillisecond);

void BM_FilterPassModel(benchmark::State &state)
{
    // The whole step of the filter timer: pass, rows rebuilt, model reset.
    TChannelListModel model;
    model.SetChannels(Channels(), {TChannelColumn::Name, Qt::AscendingOrder});
    int flip = 0;
    for (auto _ : state) {
        model.ApplyFilter(TChannelFilter::FromTexts((flip++ & 1) ? QStringLiteral("chat") : QStringLiteral("dev"),
                                                    QString(), QString()));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FilterPassModel)->Unit(benchmark::kMillisecond);

// A header click on a list whose keys exist (the list has been sorted by
// that column before).
void BM_SortHeaderClick(benchmark::State &state)
{
    const auto column = TChannelColumn(state.range(0));
    TChannelListModel model;
    model.SetChannels(Channels(), {column, Qt::AscendingOrder});
    TChannelSort sort = model.Sort();
    for (auto _ : state) {
        sort = sort.Clicked(column);
        model.SortBy(sort);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_SortHeaderClick)->Arg(0)->Arg(1)->Arg(2)->ArgName("column")->Unit(benchmark::kMillisecond);

// The first sort by a text column: its collation keys are made, then sorted.
void BM_SortFirstByText(benchmark::State &state)
{
    const auto column = TChannelColumn(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<TChannelListModel>();
        model->SetChannels(Channels(), {TChannelColumn::Users, Qt::DescendingOrder});
        state.ResumeTiming();
        model->SortBy({column, Qt::DescendingOrder});
        benchmark::DoNotOptimize(model->rowCount());
    }
}
void BM_CollationKeys(benchmark::State &state)
{
    for (auto _ : state) {
        TChannelSortKeys keys;
        AppendChannelSortKeys(Channels(), TChannelColumn::Name, keys);
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_CollationKeys)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SortFirstByText)->Arg(0)->Arg(2)->ArgName("column")->Unit(benchmark::kMillisecond);

void BM_SaveCache(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = ChannelCacheFilePath(folder.path(), QStringLiteral("BigNet"), QString());
    for (auto _ : state)
        if (!WriteChannelCache(path, Channels()))
            state.SkipWithError("cache not written");
}
BENCHMARK(BM_SaveCache)->Unit(benchmark::kMillisecond);

void BM_OpenCachedList(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = ChannelCacheFilePath(folder.path(), QStringLiteral("BigNet"), QString());
    // Written as the browser writes it after a search: by name.
    TChannelListModel sorted;
    sorted.SetChannels(Channels(), {TChannelColumn::Name, Qt::AscendingOrder});
    if (!WriteChannelCache(path, sorted.Channels(), &sorted.Order())) {
        state.SkipWithError("cache not written");
        return;
    }
    TProgressForm progress;
    TFindChannelsConnection connection;
    connection.NetworkName = [] { return QStringLiteral("BigNet"); };
    connection.IsConnected = [] { return true; };
    for (auto _ : state) {
        TFindChannelsForm form(&progress, folder.path());
        form.SetConnection(connection);
        form.show();
        QApplication::processEvents();
        if (form.Model()->rowCount() != ChannelCount)
            state.SkipWithError("list not shown");
        state.PauseTiming();
        form.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenCachedList)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

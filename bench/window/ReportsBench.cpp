// What recording the stack of every throw costs, and what building an
// exception report's stack lines and its query encoding cost.
#include "ThrowSiteStack.h"
#include "UpdateCheckUnit.h"
#include "WindowBenchMain.h"

#include <stdexcept>

namespace {

[[gnu::noinline]] void ThrowAt(int depth)
{
    if (depth <= 0)
        throw std::runtime_error("bench");
    ThrowAt(depth - 1);
    benchmark::ClobberMemory();
}

// A throw and its catch, with the stack recorded, at a given call depth.
void BM_ThrowAndCatch(benchmark::State &state)
{
    const int depth = int(state.range(0));
    for (auto _ : state) {
        try {
            ThrowAt(depth);
        } catch (const std::exception &e) {
            benchmark::DoNotOptimize(&e);
        }
    }
}
BENCHMARK(BM_ThrowAndCatch)->Arg(1)->Arg(20);

// The report's stack lines with names, files and lines (after the first
// lookup, which reads the debug information).
void BM_ThrowSiteStackLines(benchmark::State &state)
{
    for (auto _ : state) {
        try {
            ThrowAt(10);
        } catch (const std::exception &e) {
            benchmark::DoNotOptimize(ThrowSiteStack(dynamic_cast<const void *>(&e)));
        }
    }
}
BENCHMARK(BM_ThrowSiteStackLines)->Unit(benchmark::kMillisecond);

// The query encoding of a 4 KB report.
void BM_EncodeReport(benchmark::State &state)
{
    QByteArray report;
    while (report.size() < 4096)
        report += "#12 0x000055b5fcda0244 in TSomething::Method(QString const&) at ../src/x.cpp:48\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeQueryText(report));
    state.SetBytesProcessed(state.iterations() * report.size());
}
BENCHMARK(BM_EncodeReport);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

// AddLine's formatting and appending, offscreen:
//   - into a following view held at the 512-line limit (lines per second,
//     heap growth over the run);
//   - into a scrolled-back view growing to 100,000 lines (cost per line at
//     several lengths, heap bytes per character held).
#include "ChatFormat.h"
#include "ConfigUnit.h"

#include "WindowBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace {

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// Lines as a busy channel shows them: colour codes, a link, a smiley.
const QString RawLines[] = {
    QString::fromUtf8("hey \x03" "4,1look\x03 at http://example.org/page?id=42 :) nice"),
    QString::fromUtf8("\x02" "bold\x02 news: www.example.com/today has it ;) \x03" "12blue\x03 text"),
    QString::fromUtf8("plain text of an ordinary chat message without anything special in it"),
    QString::fromUtf8("\x03" "3green\x03 and \x1funderlined\x1f words, mail me at joe@example.net :D"),
    QString::fromUtf8("caf\xc3\xa9 cr\xc3\xa8me \x03" "7,2orange on navy\x03 ^^ see https://x.example.org/a/b"),
};
const QString Nicks[] = {QStringLiteral("someone"), QStringLiteral("joe"), QStringLiteral("AnotherNick")};

struct TViewFixture
{
    TKlRichEdit View;
    TChatLineWriter Writer;
    TChatFormatSettings Settings;

    TViewFixture()
    {
        View.resize(800, 600);
        View.show();
        QApplication::processEvents();
    }

    void Add(size_t i)
    {
        Writer.AddLine(&View, lkMessage, RawLines[i % 5], Nicks[i % 3], Settings);
    }
};

void BM_AddLine_FollowingAt512(benchmark::State &state)
{
    TViewFixture f;
    for (size_t i = 0; i < 2000; ++i)
        f.Add(i);
    QApplication::processEvents();
    const size_t heapBefore = HeapInUse();
    size_t i = 0;
    for (auto _ : state) {
        f.Add(i++);
        // Let the view paint when a frame is due, as the window's event loop would.
        if ((i & 255) == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["lines_held"] = f.View.LineCount();
    state.counters["heap_growth_KiB"] = (double(HeapInUse()) - double(heapBefore)) / 1024.0;
}
BENCHMARK(BM_AddLine_FollowingAt512)->MinTime(2.0);

// The same with every setting read from the store at each line, as the
// window's AddLine does.
void BM_AddLine_FollowingAt512_SettingsFromStore(benchmark::State &state)
{
    QTemporaryDir dir;
    TMainConfig::DestroyInstance();
    TMainConfig::SetInstanceFolder(dir.path());
    TMainConfig::Instance();
    TViewFixture f;
    for (size_t i = 0; i < 2000; ++i)
        f.Add(i);
    QApplication::processEvents();
    size_t i = 0;
    for (auto _ : state) {
        f.Writer.AddLine(&f.View, lkMessage, RawLines[i % 5], Nicks[i % 3]);
        if ((++i & 255) == 0)
            QApplication::processEvents();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    TMainConfig::DestroyInstance();
}
BENCHMARK(BM_AddLine_FollowingAt512_SettingsFromStore)->MinTime(1.0);

// A view the user scrolled back in grows by range(0) - 600 lines; the time per
// line and the heap per character held are reported.
void BM_AddLine_ScrolledBackGrowing(benchmark::State &state)
{
    const int64_t total = state.range(0);
    double bytesPerChar = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<TViewFixture>();
        for (size_t i = 0; i < 600; ++i)
            f->Add(i);
        f->View.FlushUpdates();
        f->View.ScrollToLine(0);
        QApplication::processEvents();
        const size_t heapBefore = HeapInUse();
        const qint64 charsBefore = f->View.CharacterCount();
        const int linesBefore = f->View.LineCount(); // the prefill followed: 513
        state.ResumeTiming();
        for (int64_t i = 600; i < total; ++i) {
            f->Add(size_t(i));
            if ((i & 255) == 0)
                QApplication::processEvents();
        }
        state.PauseTiming();
        if (f->View.TopLine() != 0 || f->View.LineCount() != linesBefore + total - 600) {
            state.SkipWithError("the scrolled-back view moved or lost lines");
            break;
        }
        bytesPerChar = (double(HeapInUse()) - double(heapBefore)) / double(f->View.CharacterCount() - charsBefore);
        f.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (total - 600));
    state.counters["heap_bytes_per_char"] = bytesPerChar;
    state.counters["ns_per_line"] =
        benchmark::Counter(double(state.iterations()) * double(total - 600), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddLine_ScrolledBackGrowing)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

double ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// One view scrolled back and grown to 100,000 lines in blocks of 10,000: the
// thread CPU time per appended line of the first and the last block, and the
// time of one frame (scroll bar update and repaint) at 10,000 and at 100,000
// lines. Frames come at most every 16 ms whatever the rate of lines, so their
// cost is measured apart from the appends.
void BM_AddLine_ScrolledBackBlocks(benchmark::State &state)
{
    constexpr int Block = 10000;
    constexpr int Blocks = 10;
    double first = 0, last = 0, worst = 0, frameFirst = 0, frameLast = 0;
    auto frame = [](TViewFixture &f) {
        const double start = ThreadCpuNs();
        f.View.FlushUpdates();
        f.View.viewport()->repaint();
        return (ThreadCpuNs() - start) / 1e6;
    };
    for (auto _ : state) {
        auto f = std::make_unique<TViewFixture>();
        for (size_t i = 0; i < 600; ++i)
            f->Add(i);
        f->View.FlushUpdates();
        f->View.ScrollToLine(0);
        QApplication::processEvents();
        size_t i = 600;
        while (f->View.LineCount() < Block)
            f->Add(i++);
        frame(*f);
        frameFirst = frame(*f) ; // with the tail laid out once, as in steady flow
        for (int b = 0; b < Blocks - 1; ++b) {
            const double start = ThreadCpuNs();
            for (int k = 0; k < Block; ++k)
                f->Add(i++);
            const double perLine = (ThreadCpuNs() - start) / Block;
            if (b == 0)
                first = perLine;
            last = perLine;
            worst = std::max(worst, perLine);
            frame(*f);
        }
        frameLast = frame(*f);
        if (f->View.TopLine() != 0 || f->View.LineCount() != Block * Blocks) {
            state.SkipWithError("the scrolled-back view moved or lost lines");
            break;
        }
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ns_per_line_10k_to_20k"] = first;
    state.counters["cpu_ns_per_line_90k_to_100k"] = last;
    state.counters["cpu_ns_per_line_worst_block"] = worst;
    state.counters["frame_ms_at_10k"] = frameFirst;
    state.counters["frame_ms_at_100k"] = frameLast;
}
BENCHMARK(BM_AddLine_ScrolledBackBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

// Formatting alone (no view).
void BM_FormatChatLine(benchmark::State &state)
{
    TChatFormatSettings settings;
    TFormattedLine out;
    size_t i = 0;
    for (auto _ : state) {
        FormatChatLine(lkMessage, RawLines[i % 5], Nicks[i % 3], settings, u"[12:00] ", out);
        benchmark::DoNotOptimize(out.Line.Text.data());
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FormatChatLine);

// Formatting as the writer does it: with the log's text, and the line's text
// kept afterwards (as a view keeps it), so the next line cannot reuse it.
void BM_FormatChatLine_LoggedAndKept(benchmark::State &state)
{
    TChatFormatSettings settings;
    TFormattedLine out;
    std::vector<QString> kept(1024);
    size_t i = 0;
    for (auto _ : state) {
        FormatChatLine(lkMessage, RawLines[i % 5], Nicks[i % 3], settings, u"[12:00] ", out, true);
        kept[i % kept.size()] = out.Line.Text;
        benchmark::DoNotOptimize(out.LogText.data());
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FormatChatLine_LoggedAndKept);

void BM_StripControlChars(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StripControlChars(RawLines[i++ % 5]));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StripControlChars);

void BM_ReadChatFormatSettings(benchmark::State &state)
{
    QTemporaryDir dir;
    TMainConfig::DestroyInstance();
    TMainConfig::SetInstanceFolder(dir.path());
    const TMainConfig &config = *TMainConfig::Instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadChatFormatSettings(config, lkMessage));
    TMainConfig::DestroyInstance();
}
BENCHMARK(BM_ReadChatFormatSettings);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

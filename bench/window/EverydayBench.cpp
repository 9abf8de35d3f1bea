// The per-line cost of the mention check (to set against the per-line cost of
// the message flood in bench_window_presentation), and one find step over a
// chat view of 100,000 lines.
#include "WindowBenchMain.h"

#include "ChatFind.h"
#include "IRCThreadUnit.h"
#include "KlRichEdit.h"
#include "MentionMatch.h"
#include "Mentions.h"

#include <climits>
#include <memory>

namespace {

// The texts of the message flood.
const QByteArray Texts[] = {
    "hello everybody, how is it going today?",
    "see \x03" "4https://example.org/some/page\x03 for the details",
    "\x02important:\x02 the meeting moves to three o'clock",
    "I think that \x03" "12,1this\x03 is what we wanted :)",
    "www.example.com/download has the new build",
    "no, the other one, the one with the blue \x1f" "label\x1f",
};

// The matcher alone: the usual case, no mention.
void BM_MentionMatcherNoMatch(benchmark::State &state)
{
    TMentionMatcher matcher;
    matcher.Set("benchuser", {"release", "deploy", "outage"});
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matcher.Matches(Texts[i % std::size(Texts)]));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MentionMatcherNoMatch);

// The check as the presentation makes it for each channel line: the
// connection's nick, the cached matcher, the match.
void BM_IsMentionPerChannelLine(benchmark::State &state)
{
    TIRCThread connection;
    connection.ChangeNickname("benchuser");
    const QByteArray from = "someone";
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsMention(&connection, from, Texts[i % std::size(Texts)]));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_IsMentionPerChannelLine);

// A view of 100,000 lines, made once.
TKlRichEdit *HundredThousandLines()
{
    static std::unique_ptr<TKlRichEdit> view;
    if (!view) {
        view = std::make_unique<TKlRichEdit>();
        view->resize(800, 600);
        view->SetMaxLines(100000);
        for (int i = 0; i < 100000; ++i)
            view->AppendText(QStringLiteral("[12:%1] <user%2> %3")
                                 .arg(i % 60, 2, 10, QLatin1Char('0'))
                                 .arg(i % 500)
                                 .arg(QString::fromUtf8(Texts[size_t(i) % std::size(Texts)])));
        view->AppendText(QStringLiteral("the one line with the needle"));
    }
    return view.get();
}

// One step: from the newest line, the next match is the only one, just
// before it going round over every other line (the longest a step can take).
void BM_FindStepOver100000Lines(benchmark::State &state)
{
    TKlRichEdit *view = HundredThousandLines();
    const TFindLineSource lines = [view](int i) { return view->LineTextView(i); };
    const int count = view->LineCount();
    const TFindMatch from = FindInLines(count, lines, u"NEEDLE", count - 1, 0, false);
    TFindMatch found;
    for (auto _ : state) {
        found = FindNextMatch(count, lines, u"NEEDLE", from, false);
        benchmark::DoNotOptimize(found);
    }
    if (found != from || !from.Valid())
        state.SkipWithError("the match was not found");
}
BENCHMARK(BM_FindStepOver100000Lines)->Unit(benchmark::kMillisecond);

// A search as typed for text that is nowhere.
void BM_FindNothingIn100000Lines(benchmark::State &state)
{
    TKlRichEdit *view = HundredThousandLines();
    const TFindLineSource lines = [view](int i) { return view->LineTextView(i); };
    const int count = view->LineCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(FindInLines(count, lines, u"absent text", count - 1, INT_MAX, true));
}
BENCHMARK(BM_FindNothingIn100000Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

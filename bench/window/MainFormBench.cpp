// The main window shell, offscreen:
//   - opening a channel tab for a channel of N users (50,000 by default) and
//     showing its user list, up to the first painted frame;
//   - scrolling that user list by a page, at several channel sizes: the cost
//     stays that of the rows on screen.
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"

#include "WindowBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Returns count + 1 nicks: "me" first, then "userN", where every hundredth nick gets '@' and every
// other twentieth gets '+'. For example, i = 0 gives "@user0", i = 20 gives "+user20", i = 40
// gives "+user40" and i = 100 gives "@user100".
QList<QByteArray> ChannelNames(int count)
{
    QList<QByteArray> names;
    names.reserve(count + 1);
    names << "me";
    for (int i = 0; i < count; ++i) {
        QByteArray nick = "user" + QByteArray::number(i);
        if (i % 100 == 0)
            nick.prepend('@');
        else if (i % 20 == 0)
            nick.prepend('+');
        names << nick;
    }
    return names;
}

// Fixture for one benchmark: a shown main form with a single connection whose model already holds
// "#big" with the given number of users.
struct TShell
{
    QTemporaryDir Dir;
    std::unique_ptr<TMainForm> Form;
    TIRCThread *Connection = nullptr;

    explicit TShell(int users)
    {
        // The configuration is reset and pointed at this fixture's temporary folder before the
        // form is built.
        TMainConfig::DestroyInstance();
        TMainConfig::SetInstanceFolder(Dir.path());
        Form = std::make_unique<TMainForm>();
        Form->resize(1000, 700);
        Form->show();
        QApplication::processEvents();
        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Model().NamesList("#big", ChannelNames(users));
        // The connection is handed to the form's connection list; the raw pointer is kept for
        // creating tabs.
        Form->Connections().Add(std::unique_ptr<TIRCThread>(Connection));
    }

    ~TShell()
    {
        // Closing starts before the form is destroyed, and the configuration is torn down last,
        // after pending events have run.
        Form->BeginClosing();
        Form.reset();
        QApplication::processEvents();
        TMainConfig::DestroyInstance();
    }
};

void BM_OpenChannelTab(benchmark::State &state)
{
    TShell shell(int(state.range(0)));
    for (auto _ : state) {
        TChannelTabSheet *tab = shell.Form->CreateChannelTab(shell.Connection, QByteArray("#big"));
        QApplication::processEvents();
        tab->UserList->viewport()->repaint();
        benchmark::DoNotOptimize(tab->UserList->Model()->rowCount());
        // Freeing the tab is left out of the timing; the deferred deletes are sent so the tab's
        // objects are gone before the next round.
        state.PauseTiming();
        shell.Form->FreeTab(tab);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["users"] = double(state.range(0));
}
BENCHMARK(BM_OpenChannelTab)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ScrollUserList(benchmark::State &state)
{
    TShell shell(int(state.range(0)));
    TChannelTabSheet *tab = shell.Form->CreateChannelTab(shell.Connection, QByteArray("#big"));
    QApplication::processEvents();
    QScrollBar *bar = tab->UserList->verticalScrollBar();
    const int page = std::max(1, bar->pageStep());
    int value = 0;
    for (auto _ : state) {
        // Steps by one page and wraps to the top past the end. For example, with page 30 and
        // maximum 70 the values are 30, 60, then 0.
        value += page;
        if (value > bar->maximum())
            value = 0;
        bar->setValue(value);
        tab->UserList->viewport()->repaint();
    }
    state.counters["users"] = double(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ScrollUserList)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

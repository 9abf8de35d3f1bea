// The settings dialog, offscreen: opening it (created, loaded and shown) over
// 500 servers in 50 networks, and OK with every page changed (every key
// written and the settings file saved in one atomic write).
#include "WindowBenchMain.h"
#include <benchmark/benchmark.h>

#include "ConfigUnit.h"
#include "ServerListUnit.h"
#include "SettingsFormUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace {

// Gives each benchmark its own temporary folder holding a config and a server list. Dir is
// declared first, so it is destroyed last, after Config and Servers.
struct TBenchFolder
{
    QTemporaryDir Dir;
    std::unique_ptr<TMainConfig> Config;
    std::unique_ptr<TServerList> Servers;

    // Adds networks times serversPerNetwork servers, each host made unique by its two numbers;
    // with 50 and 10 that is 500 servers, ten per network.
    explicit TBenchFolder(int networks, int serversPerNetwork)
    {
        Config = std::make_unique<TMainConfig>(Dir.path());
        Servers = std::make_unique<TServerList>(Dir.path());
        for (int n = 0; n < networks; ++n) {
            for (int s = 0; s < serversPerNetwork; ++s) {
                auto server = std::make_unique<TIRCServer>();
                server->SetName(QStringLiteral("Server %1").arg(s));
                server->SetHost(QStringLiteral("irc%1.net%2.example").arg(s).arg(n));
                server->SetNetwork(QStringLiteral("Network %1").arg(n));
                Servers->Add(std::move(server));
            }
        }
        // Non-empty join and command lists give those pages something to load, and Save stores
        // this state before any form is created.
        Config->SetJoinOnConnect({QStringLiteral("#one"), QStringLiteral("#two")});
        Config->SetCommandsOnConnect({QStringLiteral("/mode me +i")});
        Config->Save();
    }
};

void BM_OpenWithLargeServerList(benchmark::State &state)
{
    TBenchFolder folder(50, 10);
    // The form is made and shown inside the timed part and destroyed at the end of each pass,
    // which is also timed; only hide is paused.
    for (auto _ : state) {
        TSettingsForm form(folder.Config.get(), folder.Servers.get());
        form.SetPageIndex(TSettingsForm::ServersPage);
        form.show();
        // Lets the events queued by show run, so the time covers the dialog's first layout and
        // drawing.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(form.ServerStringTree->topLevelItemCount());
        state.PauseTiming();
        form.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenWithLargeServerList)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OKWithEveryPageChanged(benchmark::State &state)
{
    TBenchFolder folder(50, 10);
    int round = 0;
    for (auto _ : state) {
        // Creating, showing and changing the form are paused; only the OK click below is timed.
        state.PauseTiming();
        auto form = std::make_unique<TSettingsForm>(folder.Config.get(), folder.Servers.get());
        form->show();
        QCoreApplication::processEvents();
        // A fresh round number makes each text differ from the last round's, and every toggle
        // flips its box again, so each round changes every page.
        const QString n = QString::number(++round);
        form->PerformUpdateCheckCheckBox->toggle();
        form->MinimizeToTrayCheckBox->toggle();
        // The indexes cycle with the round: round 7 picks entry 1 here, 3 for the proxy version
        // and sound event 1.
        form->OnPrivateMessageComboBox->setCurrentIndex(round % 3);
        form->DefaultQuitReasonEdit->setText(QStringLiteral("bye ") + n);
        form->StripColorsCheckBox->toggle();
        form->TimestampFormatEdit->setText(QStringLiteral("[hh:nn] ") + n);
        form->ShowCaptionsCheckbox->toggle();
        // Supplies the text that AddChannelButton asks for, returning true as if accepted, so
        // channel #c plus the round is added without a dialog; n outlives the form, which is reset
        // within this iteration.
        form->InputQueryHook = [&n](const QString &, const QString &, QString &text) {
            text = QStringLiteral("#c") + n;
            return true;
        };
        form->AddChannelButton->click();
        form->CommandsMemo->setPlainText(QStringLiteral("/away ") + n);
        form->DownloadDirEdit->setText(QStringLiteral("downloads ") + n);
        form->ProxyVersionComboBox->setCurrentIndex(round % 4);
        form->ProxyHostEdit->setText(QStringLiteral("127.0.0.1"));
        form->ProxyPasswordEdit->setText(QStringLiteral("secret ") + n);
        form->SoundEventsStringTree->setCurrentItem(form->SoundEventsStringTree->topLevelItem(round % 6));
        form->SoundEdit->setText(QStringLiteral("sound ") + n + QStringLiteral(".wav"));
        form->LogChannelsCheckBox->toggle();
        form->LogDirectoryEdit->setText(QStringLiteral("logs ") + n);
        state.ResumeTiming();
        form->OKButton->click();
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OKWithEveryPageChanged)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}

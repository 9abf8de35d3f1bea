// Cost of settings reads on the hot path (every chat line reads a few keys),
// of a write and of a save of a full Config.xml.
#include <benchmark/benchmark.h>

#include "ConfigUnit.h"
#include "ServerListUnit.h"

#include <QTemporaryDir>

#include <memory>

namespace {

// A store holding every written key, as after the settings dialog's OK.
struct TFullStore
{
    // Declared before config, so the folder exists when config is built and is destroyed only
    // after config.
    QTemporaryDir dir;
    std::unique_ptr<TMainConfig> config;
    // Writes every key the store offers, so each read searches a full store.
    TFullStore()
    {
        config = std::make_unique<TMainConfig>(dir.path());
        TMainConfig &c = *config;
        c.SetNickname("Nick"); c.SetRealName("Real"); c.SetUsername("user"); c.SetEmail("a@b.c");
        c.SetLastNetwork("Net"); c.SetLastServer("{00000000-0000-0000-0000-000000000001}");
        c.SetConnectOnStartup(true); c.SetDefaultQuitReason("bye"); c.SetJoinOnConnect({"#a", "#b"});
        c.SetCommandsOnConnect({"/mode x"}); c.SetFavouriteChannels({"#f"}); c.SetRecentChannels({"#r"});
        c.SetAlertOnPrivate(true); c.SetMinimizeToTray(true); c.SetConfirmURLNavigate(true);
        c.SetCheckUpdateOnStartup(true); c.SetTimestampFormat("[hh:nn]"); c.SetStripColors(false);
        c.SetStripStyles(false); c.SetUseImageSmilies(true); c.SetChatFont("Mono"); c.SetChatFontSize(10);
        c.SetUserListFont("Mono"); c.SetUserListFontSize(10); c.SetMessageColor(clWindowText);
        c.SetNoticeColor(clGreen); c.SetActionColor(RGBColor(156, 0, 156)); c.SetKickColor(clRed);
        c.SetShowCaptions(true); c.SetUseSmallImages(false); c.SetLogChannels(true); c.SetLogPrivate(true);
        c.SetLogDCCChat(true); c.SetLogServer(true); c.SetLogDirectory("/logs"); c.SetDownloadDirectory("/dl/");
        c.SetProxyVersion(TProxyVersion::svSocks5); c.SetProxyHost("127.0.0.1"); c.SetProxyPort(1080);
        c.SetProxyAuthentication(TProxyAuthentication::saUsernamePassword); c.SetProxyUsername("u");
        c.SetProxyPassword("secret");
        // Writes one sound key per entry in SoundEvents.
        for (const QString &e : SoundEvents)
            c.SetSound(e, "/sounds/" + e + ".wav");
        c.SetWarningColor(clRed); // the last key written: the longest search
        c.SetTimestamp(true);
    }
};

void BM_ReadBoolLastKey(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->Timestamp());
}
BENCHMARK(BM_ReadBoolLastKey);

void BM_ReadColor(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->WarningColor());
}
BENCHMARK(BM_ReadColor);

// MaxDebugLines is never written in TFullStore, so this read takes the default path.
void BM_ReadMissingKeyDefault(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->MaxDebugLines());
}
BENCHMARK(BM_ReadMissingKeyDefault);

void BM_ReadProxyPassword(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->ProxyPassword());
}
BENCHMARK(BM_ReadProxyPassword);

// Every iteration writes the same text to the same key.
void BM_WriteText(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        store.config->SetNickname("Someone <else>");
}
BENCHMARK(BM_WriteText);

void BM_SaveFullConfig(benchmark::State &state)
{
    TFullStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.config->Save());
}
BENCHMARK(BM_SaveFullConfig)->Unit(benchmark::kMicrosecond);

// In the set-up, Net%1 uses i % 20, so Net7 holds 25 of the 500 servers (i = 7, 27, …, 487).
void BM_LoadServerList500(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        TServerList list(dir.path());
        for (int i = 0; i < 500; ++i) {
            auto server = std::make_unique<TIRCServer>();
            server->SetName(QStringLiteral("Server %1").arg(i));
            server->SetHost(QStringLiteral("irc%1.example.net").arg(i));
            server->SetNetwork(QStringLiteral("Net%1").arg(i % 20));
            list.Add(std::move(server));
        }
    }
    for (auto _ : state) {
        // A new list is built from the folder in each iteration, so the timing includes loading
        // the list as well as the lookup.
        TServerList list(dir.path());
        QList<TIRCServer *> servers;
        list.GetServersByNetwork("Net7", &servers);
        benchmark::DoNotOptimize(servers.size());
    }
}
BENCHMARK(BM_LoadServerList500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Tests TMainConfig, an XML-backed settings store, on the folder that the SettingsFolder fixture
 * supplies. The tests cover defaults on a fresh file, parsing of hand-written values, writing
 * against a golden file, round trips of every written key, list objects that mirror into the
 * document, writing at destruction and its failure path, the chat-font check, and concurrent use.
 * A typical test opens a store, changes it through setters, and then either calls Save or lets
 * destruction write. It then builds a new store on the same folder, so only what reached disk is
 * checked. The lower-level helpers for node search, text encoding and colour or enumeration text
 * are tested directly, without a folder.
 */
#include "SettingsTestSupport.h"

#include "ConfigUnit.h"
#include "UtilsUnit.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Fixture whose two helpers each build a new store. Reassigning a unique_ptr to one of them
// constructs the new store before the old one is destroyed.
class SettingsConfig : public SettingsFolder
{
protected:
    // As the first test shows, constructing on a folder without Config.xml creates that file at
    // once, holding only the declaration and an empty Config root.
    std::unique_ptr<TMainConfig> Open() { return std::make_unique<TMainConfig>(Folder()); }
    // Copies the hand-written fixture in before opening, so the store parses it instead of
    // creating an empty file.
    std::unique_ptr<TMainConfig> OpenFixture()
    {
        CopyFixture(QStringLiteral("Config.xml"), QStringLiteral("Config.xml"));
        return Open();
    }
};

TEST_F(SettingsConfig, MissingFileIsCreatedAndEveryKeyReadsItsDefault)
{
    auto config = Open();
    // The file exists straight after construction, before any Save, with nothing but the XML
    // declaration and an empty root element.
    EXPECT_EQ(ReadBytes(Path("Config.xml")), QByteArray("<?xml version=\"1.0\"?>\n<Config/>\n"));

    EXPECT_EQ(config->Nickname(), "JohnDoe");
    EXPECT_EQ(config->RealName(), "JohnDoe");
    EXPECT_EQ(config->Username(), "johndoe");
    EXPECT_EQ(config->Email(), TMainConfig::DefaultEmail);
    // Checked apart from the line above, so that an empty DefaultEmail could not make that
    // comparison pass trivially.
    EXPECT_FALSE(config->Email().isEmpty());
    EXPECT_EQ(config->LastNetwork(), "");
    EXPECT_EQ(config->LastServer(), "");
    EXPECT_FALSE(config->ConnectOnStartup());
    EXPECT_TRUE(config->ReconnectOnDisconnect());
    EXPECT_EQ(config->MaxReconnectRetries(), 3);
    EXPECT_TRUE(config->PerformUserhost());
    EXPECT_EQ(config->DefaultQuitReason(), "Orvane IRC");
    EXPECT_EQ(config->LastKickReason(), "Orvane IRC");
    EXPECT_TRUE(config->CommandsOnConnect()->Items().isEmpty());
    EXPECT_TRUE(config->JoinOnConnect()->Items().isEmpty());
    EXPECT_TRUE(config->FavouriteChannels()->Items().isEmpty());
    EXPECT_TRUE(config->RecentChannels()->Items().isEmpty());
    EXPECT_EQ(config->MaxRecentChannels(), 5);
    EXPECT_EQ(config->OnPrivateMessageAction(), TPrivateMessageAction::pmOpen);
    EXPECT_FALSE(config->AlertOnPrivate());
    EXPECT_FALSE(config->MinimizeToTray());
    EXPECT_TRUE(config->ConfirmURLNavigate());
    EXPECT_TRUE(config->CheckUpdateOnStartup());
    EXPECT_FALSE(config->ShowInvitesInCurrent());
    EXPECT_FALSE(config->ShowKeyInTitle());
    EXPECT_TRUE(config->Timestamp());
    EXPECT_EQ(config->TimestampFormat(), "[t]");
    EXPECT_FALSE(config->StripColors());
    EXPECT_FALSE(config->StripStyles());
    EXPECT_TRUE(config->UseImageSmilies());
    EXPECT_EQ(config->ChatFont(), "FixedSys");
    EXPECT_EQ(config->ChatFontSize(), 10);
    EXPECT_EQ(config->UserListFont(), "FixedSys");
    EXPECT_EQ(config->UserListFontSize(), 10);
    EXPECT_EQ(config->MessageColor(), clWindowText);
    EXPECT_EQ(config->NoticeColor(), RGBColor(0, 128, 0));
    EXPECT_EQ(config->UserNoticeColor(), RGBColor(127, 0, 0));
    EXPECT_EQ(config->ActionColor(), RGBColor(156, 0, 156));
    EXPECT_EQ(config->KickColor(), RGBColor(255, 0, 0));
    EXPECT_EQ(config->WarningColor(), RGBColor(255, 0, 0));
    EXPECT_TRUE(config->ShowCaptions());
    EXPECT_FALSE(config->UseSmallImages());
    EXPECT_EQ(config->MaxScrollbackLines(), 100000);
    EXPECT_EQ(config->MaxDebugLines(), 500);
    EXPECT_TRUE(config->StripCodesFromDebug());
    EXPECT_FALSE(config->LogChannels());
    EXPECT_FALSE(config->LogPrivate());
    EXPECT_FALSE(config->LogDCCChat());
    EXPECT_FALSE(config->LogServer());
    // These two defaults depend on the environment: the log folder is Logs under AppDataFolder(),
    // and the download folder is the system temp path with a trailing slash.
    EXPECT_EQ(config->LogDirectory(), QDir(AppDataFolder()).filePath("Logs"));
    EXPECT_EQ(config->DateStringFormat(), "yyyy-mm-dd hh:nn:ss");
    EXPECT_EQ(config->DownloadDirectory(), QDir::tempPath() + "/");
    EXPECT_EQ(config->MinDCCPort(), 1024);
    EXPECT_EQ(config->MaxDCCPort(), 8192);
    EXPECT_EQ(config->ProxyVersion(), TProxyVersion::svNoSocks);
    EXPECT_EQ(config->ProxyHost(), "");
    EXPECT_EQ(config->ProxyPort(), 1080);
    EXPECT_EQ(config->ProxyAuthentication(), TProxyAuthentication::saNoAuthentication);
    EXPECT_EQ(config->ProxyUsername(), "");
    EXPECT_EQ(config->ProxyPassword(), "");
    EXPECT_TRUE(config->UseIdentServer());
    EXPECT_FALSE(config->IdentServerAlwaysOn());
    EXPECT_EQ(config->IdentServerIdentity(), "johndoe");
    EXPECT_EQ(config->IdentServerSystem(), "WIN32");
    // Every event named in SoundEvents starts with no sound file.
    for (const QString &event : SoundEvents)
        EXPECT_EQ(config->GetSound(event), "");

    // Nothing was written, so nothing changes at destruction.
    config.reset();
    EXPECT_EQ(ReadBytes(Path("Config.xml")), QByteArray("<?xml version=\"1.0\"?>\n<Config/>\n"));
}

TEST_F(SettingsConfig, HandWrittenFileReadsEveryValueForm)
{
    auto config = OpenFixture();
    // Texts: both encoding levels undone; entity names in any letter case.
    EXPECT_EQ(config->Nickname(), "Zed");
    EXPECT_EQ(config->RealName(), "Zed & Co <zed> 'q' \"x\"");
    // Text that itself looks like an entity comes back literally, so the file must hold it encoded
    // at both levels rather than once.
    EXPECT_EQ(config->DefaultQuitReason(), "&lt;");
    EXPECT_EQ(config->LastKickReason(), "&LT; <b>");
    // An element without value attribute and without children reads as the default.
    EXPECT_EQ(config->Email(), TMainConfig::DefaultEmail);

    // Booleans in any letter case and as numbers; other text gives the default.
    EXPECT_TRUE(config->ConnectOnStartup());
    EXPECT_FALSE(config->ReconnectOnDisconnect());
    EXPECT_FALSE(config->PerformUserhost());
    EXPECT_TRUE(config->MinimizeToTray());
    EXPECT_TRUE(config->AlertOnPrivate());
    EXPECT_TRUE(config->ConfirmURLNavigate());
    EXPECT_TRUE(config->CheckUpdateOnStartup());
    EXPECT_FALSE(config->ShowKeyInTitle());

    // Integers parse as written, while MaxRecentChannels keeps its default of 5 for the fixture's
    // entry.
    EXPECT_EQ(config->MaxReconnectRetries(), 7);
    EXPECT_EQ(config->MaxRecentChannels(), 5);
    EXPECT_EQ(config->ProxyPort(), 1081);

    // Colours: name, "$" hex, decimal (also negative system colours), bad text.
    EXPECT_EQ(config->MessageColor(), clRed);
    // A "$" value is taken as a raw 32-bit number, here 0x00FF8000.
    EXPECT_EQ(config->NoticeColor(), 0x00FF8000u);
    EXPECT_EQ(config->UserNoticeColor(), clRed);
    EXPECT_EQ(config->ActionColor(), clWindowText);
    EXPECT_EQ(config->KickColor(), clWindowText);
    EXPECT_EQ(config->WarningColor(), clRed);

    // Enumerations by member name; an unknown name gives the default.
    EXPECT_EQ(config->OnPrivateMessageAction(), TPrivateMessageAction::pmChannels);
    EXPECT_EQ(config->ProxyVersion(), TProxyVersion::svSocks4A);
    EXPECT_EQ(config->ProxyAuthentication(), TProxyAuthentication::saNoAuthentication);

    // Lists: trimmed, items of other names ignored, items without text skipped.
    EXPECT_EQ(config->JoinOnConnect()->Items(), QStringList({"#orvane", "", "#a&b"}));
    EXPECT_EQ(config->FavouriteChannels()->Items(), QStringList());

    // Sounds are child elements named after the event, and events absent from the file read as
    // empty text.
    EXPECT_EQ(config->GetSound("OnConnected"), "/snd/a&b.wav");
    EXPECT_EQ(config->GetSound("OnRegistered"), "");
    EXPECT_EQ(config->GetSound("OnDisconnected"), "");
    EXPECT_EQ(config->ChatFont(), "DejaVu Sans Mono");
}

// Changes a mix of keys on the fixture and compares the saved file byte for byte with
// Config.golden.xml. Untouched elements, their order and the formatting must therefore come out
// exactly as the golden file records them. The test then reloads to prove each change reads back.
TEST_F(SettingsConfig, WritesKeepLayoutAndMatchGoldenFile)
{
    auto config = OpenFixture();
    // The nickname holds every character that needs escaping, and the quit reason looks like an
    // entity; both go through the double encoding shown in EncodeAndDecodeText.
    config->SetNickname("Ann <&> 'q' \"x\"");
    config->SetDefaultQuitReason("&lt;");
    config->SetLastNetwork("EFnet");
    config->SetConnectOnStartup(false);
    config->SetMessageColor(RGBColor(1, 2, 3));
    config->SetNoticeColor(clGreen);
    config->SetActionColor(clWindowText);
    config->SetOnPrivateMessageAction(TPrivateMessageAction::pmCurrent);
    config->SetProxyVersion(TProxyVersion::svSocks5);
    // List setters trim items, so " #x " is stored and read back as "#x".
    config->SetJoinOnConnect({" #x ", "#y"});
    // Add on the list object writes into the document too, trimmed to "#fav", without a call on
    // the config.
    config->FavouriteChannels()->Add(" #fav");
    // Setting an empty list removes every item; after the reload RecentChannels is empty.
    config->SetRecentChannels({});
    config->SetSound("OnDisconnected", "/snd/bye <1>.wav");
    // Setting a sound to empty text clears it, and it reads back empty after the reload.
    config->SetSound("OnConnected", "");
    config->SetChatFontSize(12);
    ASSERT_TRUE(config->Save());

    const QByteArray golden = ReadBytes(SettingsFixture("Config.golden.xml"));
    // An empty read means the golden file is missing, which is reported here rather than as a long
    // mismatch.
    ASSERT_FALSE(golden.isEmpty());
    // Both sides are converted to std::string so that gtest prints readable text if they differ.
    EXPECT_EQ(ReadBytes(Path("Config.xml")).toStdString(), golden.toStdString());

    // Open() runs before the old store is destroyed, so the new store sees only what Save put on
    // disk.
    config = Open();
    EXPECT_EQ(config->Nickname(), "Ann <&> 'q' \"x\"");
    EXPECT_EQ(config->DefaultQuitReason(), "&lt;");
    EXPECT_EQ(config->LastNetwork(), "EFnet");
    EXPECT_FALSE(config->ConnectOnStartup());
    EXPECT_EQ(config->MessageColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(config->NoticeColor(), clGreen);
    EXPECT_EQ(config->ActionColor(), clWindowText);
    EXPECT_EQ(config->OnPrivateMessageAction(), TPrivateMessageAction::pmCurrent);
    EXPECT_EQ(config->ProxyVersion(), TProxyVersion::svSocks5);
    EXPECT_EQ(config->JoinOnConnect()->Items(), QStringList({"#x", "#y"}));
    EXPECT_EQ(config->FavouriteChannels()->Items(), QStringList({"#fav"}));
    EXPECT_EQ(config->RecentChannels()->Items(), QStringList());
    EXPECT_EQ(config->GetSound("OnDisconnected"), "/snd/bye <1>.wav");
    EXPECT_EQ(config->GetSound("OnConnected"), "");
    EXPECT_EQ(config->ChatFontSize(), 12);
    // ChatFont was never set here, so the fixture's value must survive the rewrite of the file.
    EXPECT_EQ(config->ChatFont(), "DejaVu Sans Mono");
}

// Every written key, set to a value other than its default, survives Save and
// a fresh load.
TEST_F(SettingsConfig, EveryWrittenKeyRoundTrips)
{
    // One key under test: a name used in failure messages, a setter that moves the key off its
    // default, and a check run on the live store and again after reload.
    struct Key
    {
        const char *name;
        std::function<void(TMainConfig &)> set;
        std::function<bool(TMainConfig &)> check;
    };
    // Mixes every character EncodeText escapes, text shaped like an entity, a control character
    // and non-ASCII text. The literal is split after \x03 because otherwise the hex escape would
    // swallow the following digit 4.
    const QString special = QStringLiteral("a&b<c>d'e\"f &amp; \x03" "4red\u00e9\u4e2d");
    // Each value differs from its default in the first test, for example ChatFontSize 14 against
    // 10. A key that fails to persist therefore cannot pass by reading its default.
    const std::vector<Key> keys = {
        {"Nickname", [&](TMainConfig &c) { c.SetNickname(special); }, [&](TMainConfig &c) { return c.Nickname() == special; }},
        {"RealName", [](TMainConfig &c) { c.SetRealName("R N"); }, [](TMainConfig &c) { return c.RealName() == "R N"; }},
        {"Username", [](TMainConfig &c) { c.SetUsername("u"); }, [](TMainConfig &c) { return c.Username() == "u"; }},
        {"Email", [](TMainConfig &c) { c.SetEmail("a@b.c"); }, [](TMainConfig &c) { return c.Email() == "a@b.c"; }},
        {"LastNetwork", [](TMainConfig &c) { c.SetLastNetwork("Net"); }, [](TMainConfig &c) { return c.LastNetwork() == "Net"; }},
        {"LastServer", [](TMainConfig &c) { c.SetLastServer("{X}"); }, [](TMainConfig &c) { return c.LastServer() == "{X}"; }},
        {"ConnectOnStartup", [](TMainConfig &c) { c.SetConnectOnStartup(true); }, [](TMainConfig &c) { return c.ConnectOnStartup(); }},
        {"DefaultQuitReason", [&](TMainConfig &c) { c.SetDefaultQuitReason(special); }, [&](TMainConfig &c) { return c.DefaultQuitReason() == special; }},
        {"CommandsOnConnect", [](TMainConfig &c) { c.SetCommandsOnConnect({"/msg a <b>", "/mode x"}); }, [](TMainConfig &c) { return c.CommandsOnConnect()->Items() == QStringList({"/msg a <b>", "/mode x"}); }},
        {"JoinOnConnect", [](TMainConfig &c) { c.SetJoinOnConnect({"#a"}); }, [](TMainConfig &c) { return c.JoinOnConnect()->Items() == QStringList({"#a"}); }},
        {"FavouriteChannels", [](TMainConfig &c) { c.SetFavouriteChannels({"#f", "&g"}); }, [](TMainConfig &c) { return c.FavouriteChannels()->Items() == QStringList({"#f", "&g"}); }},
        {"RecentChannels", [](TMainConfig &c) { c.SetRecentChannels({"#r"}); }, [](TMainConfig &c) { return c.RecentChannels()->Items() == QStringList({"#r"}); }},
        {"OnPrivateMessageAction", [](TMainConfig &c) { c.SetOnPrivateMessageAction(TPrivateMessageAction::pmChannels); }, [](TMainConfig &c) { return c.OnPrivateMessageAction() == TPrivateMessageAction::pmChannels; }},
        {"AlertOnPrivate", [](TMainConfig &c) { c.SetAlertOnPrivate(true); }, [](TMainConfig &c) { return c.AlertOnPrivate(); }},
        {"MinimizeToTray", [](TMainConfig &c) { c.SetMinimizeToTray(true); }, [](TMainConfig &c) { return c.MinimizeToTray(); }},
        {"ConfirmURLNavigate", [](TMainConfig &c) { c.SetConfirmURLNavigate(false); }, [](TMainConfig &c) { return !c.ConfirmURLNavigate(); }},
        {"CheckUpdateOnStartup", [](TMainConfig &c) { c.SetCheckUpdateOnStartup(false); }, [](TMainConfig &c) { return !c.CheckUpdateOnStartup(); }},
        {"Timestamp", [](TMainConfig &c) { c.SetTimestamp(false); }, [](TMainConfig &c) { return !c.Timestamp(); }},
        {"TimestampFormat", [](TMainConfig &c) { c.SetTimestampFormat("'<'hh:nn'>'"); }, [](TMainConfig &c) { return c.TimestampFormat() == "'<'hh:nn'>'"; }},
        {"StripColors", [](TMainConfig &c) { c.SetStripColors(true); }, [](TMainConfig &c) { return c.StripColors(); }},
        {"StripStyles", [](TMainConfig &c) { c.SetStripStyles(true); }, [](TMainConfig &c) { return c.StripStyles(); }},
        {"UseImageSmilies", [](TMainConfig &c) { c.SetUseImageSmilies(false); }, [](TMainConfig &c) { return !c.UseImageSmilies(); }},
        {"ChatFont", [](TMainConfig &c) { c.SetChatFont("Mono"); }, [](TMainConfig &c) { return c.ChatFont() == "Mono"; }},
        {"ChatFontSize", [](TMainConfig &c) { c.SetChatFontSize(14); }, [](TMainConfig &c) { return c.ChatFontSize() == 14; }},
        {"UserListFont", [](TMainConfig &c) { c.SetUserListFont("Sans"); }, [](TMainConfig &c) { return c.UserListFont() == "Sans"; }},
        {"UserListFontSize", [](TMainConfig &c) { c.SetUserListFontSize(-3); }, [](TMainConfig &c) { return c.UserListFontSize() == -3; }},
        {"MessageColor", [](TMainConfig &c) { c.SetMessageColor(clNone); }, [](TMainConfig &c) { return c.MessageColor() == clNone; }},
        {"NoticeColor", [](TMainConfig &c) { c.SetNoticeColor(0x00ABCDEFu); }, [](TMainConfig &c) { return c.NoticeColor() == 0x00ABCDEFu; }},
        {"ActionColor", [](TMainConfig &c) { c.SetActionColor(clDefault); }, [](TMainConfig &c) { return c.ActionColor() == clDefault; }},
        {"KickColor", [](TMainConfig &c) { c.SetKickColor(clMenuBar); }, [](TMainConfig &c) { return c.KickColor() == clMenuBar; }},
        {"WarningColor", [](TMainConfig &c) { c.SetWarningColor(0xFF00001Fu); }, [](TMainConfig &c) { return c.WarningColor() == 0xFF00001Fu; }},
        {"ShowCaptions", [](TMainConfig &c) { c.SetShowCaptions(false); }, [](TMainConfig &c) { return !c.ShowCaptions(); }},
        {"UseSmallImages", [](TMainConfig &c) { c.SetUseSmallImages(true); }, [](TMainConfig &c) { return c.UseSmallImages(); }},
        {"LogChannels", [](TMainConfig &c) { c.SetLogChannels(true); }, [](TMainConfig &c) { return c.LogChannels(); }},
        {"LogPrivate", [](TMainConfig &c) { c.SetLogPrivate(true); }, [](TMainConfig &c) { return c.LogPrivate(); }},
        {"LogDCCChat", [](TMainConfig &c) { c.SetLogDCCChat(true); }, [](TMainConfig &c) { return c.LogDCCChat(); }},
        {"LogServer", [](TMainConfig &c) { c.SetLogServer(true); }, [](TMainConfig &c) { return c.LogServer(); }},
        {"LogDirectory", [](TMainConfig &c) { c.SetLogDirectory("/l o g"); }, [](TMainConfig &c) { return c.LogDirectory() == "/l o g"; }},
        {"DownloadDirectory", [](TMainConfig &c) { c.SetDownloadDirectory("/d/"); }, [](TMainConfig &c) { return c.DownloadDirectory() == "/d/"; }},
        {"ProxyVersion", [](TMainConfig &c) { c.SetProxyVersion(TProxyVersion::svSocks4); }, [](TMainConfig &c) { return c.ProxyVersion() == TProxyVersion::svSocks4; }},
        {"ProxyHost", [](TMainConfig &c) { c.SetProxyHost("127.0.0.1"); }, [](TMainConfig &c) { return c.ProxyHost() == "127.0.0.1"; }},
        {"ProxyPort", [](TMainConfig &c) { c.SetProxyPort(9050); }, [](TMainConfig &c) { return c.ProxyPort() == 9050; }},
        {"ProxyAuthentication", [](TMainConfig &c) { c.SetProxyAuthentication(TProxyAuthentication::saUsernamePassword); }, [](TMainConfig &c) { return c.ProxyAuthentication() == TProxyAuthentication::saUsernamePassword; }},
        {"ProxyUsername", [](TMainConfig &c) { c.SetProxyUsername("pu"); }, [](TMainConfig &c) { return c.ProxyUsername() == "pu"; }},
        {"ProxyPassword", [&](TMainConfig &c) { c.SetProxyPassword(special); }, [&](TMainConfig &c) { return c.ProxyPassword() == special; }},
        {"Sounds", [](TMainConfig &c) { for (const QString &e : SoundEvents) c.SetSound(e, "/s/" + e + " & <x>.wav"); },
         [](TMainConfig &c) { for (const QString &e : SoundEvents) if (c.GetSound(e) != "/s/" + e + " & <x>.wav") return false; return true; }},
    };

    // All setters run on one store before any check, so a setter that disturbed another key would
    // also show up.
    auto config = Open();
    for (const Key &key : keys)
        key.set(*config);
    for (const Key &key : keys)
        EXPECT_TRUE(key.check(*config)) << "in memory: " << key.name;
    ASSERT_TRUE(config->Save());
    // The fresh store knows only the file, so this second pass tests persistence rather than
    // memory.
    config = Open();
    for (const Key &key : keys)
        EXPECT_TRUE(key.check(*config)) << "after reload: " << key.name;
    // The file holds the specials double-encoded, never the password in the clear.
    const QByteArray file = ReadBytes(Path("Config.xml"));
    // EncodeText turns & into &amp;, and the XML writer escapes that & once more. So "a&b" appears
    // as a&amp;amp;b, and the literal "&amp; " in the text appears as &amp;amp;amp;.
    EXPECT_TRUE(file.contains("a&amp;amp;b&amp;lt;c&amp;gt;d&amp;apos;e&amp;quot;f &amp;amp;amp;"));
    // Only the leading "a" of the special text is probed: finding it right after value=" would
    // mean the password element holds the text as written.
    EXPECT_FALSE(file.contains("ProxyPassword value=\"a"));
}

TEST_F(SettingsConfig, ListChangesAreWrittenBackTrimmed)
{
    auto config = Open();
    // The list object stays owned by the config; the raw pointer is only used while config is
    // alive.
    TConfigStringList *list = config->RecentChannels();
    EXPECT_EQ(list, config->RecentChannels()); // one object per key
    config->SetRecentChannels({"#a", "#b", "#c"});
    // A second set replaces the list rather than appending, so the document holds only #only.
    config->SetRecentChannels({"#only"});
    // ReadValue with a dotted path returns the Channel children of RecentChannels as a string
    // list, showing that each set goes straight into the document.
    EXPECT_EQ(config->ReadValue("RecentChannels.Channel", QVariant()).toStringList(), QStringList({"#only"}));

    // Trace: Insert and Add give [#new, #only, #last]; Move(2, 0) gives [#last, #new, #only];
    // Put(1, " #put") gives [#last, #put, #only]. Each item is trimmed on the way in.
    list->Insert(0, "  #new  ");
    list->Add("#last ");
    list->Move(2, 0);
    list->Put(1, " #put");
    EXPECT_EQ(list->Items(), QStringList({"#last", "#put", "#only"}));
    // Every list edit is mirrored into the document at once, not only at Save.
    EXPECT_EQ(config->ReadValue("RecentChannels.Channel", QVariant()).toStringList(), list->Items());
    // This leaves [#last, #only], which is why #only is found at index 1 below, matched without
    // regard to case.
    list->Delete(1);
    list->Delete(7); // out of range: nothing happens
    EXPECT_EQ(list->IndexOf("#ONLY", Qt::CaseInsensitive), 1);
    ASSERT_TRUE(config->Save());
    // The saved file holds exactly the two remaining items.
    EXPECT_EQ(ReadBytes(Path("Config.xml")).count("<Channel>"), 2);

    // Clear followed by Save leaves no Channel element in the file, and a reload gives an empty
    // list.
    list->Clear();
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(ReadBytes(Path("Config.xml")).count("<Channel>"), 0);
    config = Open();
    EXPECT_EQ(config->RecentChannels()->Items(), QStringList());
    // With no Channel element present, ReadValue returns the caller's default rather than an empty
    // list.
    EXPECT_EQ(config->ReadValue("RecentChannels.Channel", QStringList({"default"})).toStringList(),
              QStringList({"default"}));
}

TEST_F(SettingsConfig, WrittenKeyWithoutSaveReachesTheFileAtDestruction)
{
    // Set first so that Instance() builds its shared store on the test folder.
    TMainConfig::SetInstanceFolder(Folder());
    TMainConfig::Instance()->SetNickname("AtExit");
    TMainConfig::Instance()->SetLastServer("{00000000-0000-0000-0000-000000000001}");
    // Setters alone do not touch the file; the nickname is absent until the instance is destroyed.
    EXPECT_FALSE(ReadBytes(Path("Config.xml")).contains("AtExit"));
    // Destroying the shared store writes its pending change, with no Save call.
    TMainConfig::DestroyInstance();
    EXPECT_TRUE(ReadBytes(Path("Config.xml")).contains("<Nickname value=\"AtExit\"/>"));

    // After DestroyInstance, Instance() builds a new store, which reloads the file written at
    // destruction.
    TMainConfig *again = TMainConfig::Instance();
    EXPECT_EQ(again->Nickname(), "AtExit");
    EXPECT_EQ(again->LastServer(), "{00000000-0000-0000-0000-000000000001}");
    TMainConfig::DestroyInstance();
    // Clears the folder so that later tests do not inherit it for the shared store.
    TMainConfig::SetInstanceFolder(QString());
}

TEST_F(SettingsConfig, ReadsDuringDestructionGiveDefaultsAndWritesAreIgnored)
{
    // The write at destruction fails (the folder became a file); the event log
    // callback then looks at the store being destroyed.
    const QString folder = Path("sub");
    // The store is built on sub, and then sub is replaced by a plain file so that the write at
    // destruction fails.
    ASSERT_TRUE(QDir().mkpath(folder));
    auto config = std::make_unique<TMainConfig>(folder);
    config->SetNickname("Changed");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(WriteBytes(folder, "a file now"));

    QString seen;
    // Taken before reset because the callback must reach the store while its destructor is
    // running.
    TMainConfig *raw = config.get();
    // The callback fires when the failed write is logged during destruction. In that state the
    // setter is ignored and the getters return defaults, so "JohnDoe|" is expected rather than
    // "Changed".
    TLog::Instance()->SetOnChange([&](TLog *, int, const QString &) {
        raw->SetNickname("Ignored");
        seen = raw->Nickname() + "|" + raw->GetSound("OnConnected");
    });
    config.reset();
    // Cleared because the lambda captures locals of this test and TLog outlives it.
    TLog::Instance()->SetOnChange(nullptr);
    EXPECT_EQ(seen, "JohnDoe|");
}

TEST_F(SettingsConfig, ChatFontKeepsValueWhenFontIsNotInstalled)
{
    auto config = Open();
    // No check is installed yet, so the name is accepted without one.
    config->SetChatFont("Installed");
    // SetFontCheck is static and applies to every store. While the check is installed, SetChatFont
    // ignores any name it rejects and keeps the previous value.
    TMainConfig::SetFontCheck([](const QString &name) { return name == "Installed" || name == "Other"; });
    config->SetChatFont("Missing Font");
    EXPECT_EQ(config->ChatFont(), "Installed");
    config->SetChatFont("Other");
    EXPECT_EQ(config->ChatFont(), "Other");
    config->SetUserListFont("Missing Font"); // no check for the user list
    EXPECT_EQ(config->UserListFont(), "Missing Font");
    // Removed again both to show that names pass unchecked without it and so that later tests do
    // not inherit the shared check.
    TMainConfig::SetFontCheck(nullptr);
    config->SetChatFont("Missing Font");
    EXPECT_EQ(config->ChatFont(), "Missing Font");
}

TEST_F(SettingsConfig, SoundsFollowTheLastMatchingElement)
{
    WriteBytes(Path("Config.xml"),
               "<?xml version=\"1.0\"?>\n<Config>\n"
               "  <Sounds><OnConnected>first</OnConnected></Sounds>\n"
               "  <Sounds><OnRegistered>reg</OnRegistered></Sounds>\n"
               "</Config>\n");
    auto config = Open();
    // The later Sounds element decides, even though it lacks the event.
    EXPECT_EQ(config->GetSound("OnConnected"), "");
    EXPECT_EQ(config->GetSound("OnRegistered"), "reg");
    // The write goes to the last Sounds element, the one reads use, so the first element's
    // OnConnected text stays in the file.
    config->SetSound("OnConnected", "new");
    EXPECT_EQ(config->GetSound("OnConnected"), "new");
    // Read before Save, to prove that the save did change the file.
    const QByteArray file = ReadBytes(Path("Config.xml"));
    ASSERT_TRUE(config->Save());
    EXPECT_TRUE(ReadBytes(Path("Config.xml")).contains("<OnConnected>first</OnConnected>"));
    EXPECT_NE(ReadBytes(Path("Config.xml")), file);
}

TEST(SettingsXML, SearchByNodeNameLastMatchDecides)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<r><a><b id='1'/></a><a><b id='2'/><b id='3'/></a><a><c/></a><x/></r>"));
    const pugi::xml_node root = doc.document_element();
    // With three a children, the last one decides, and its first child is c.
    EXPECT_STREQ(TXMLConfig::SearchByNodeName(root, "a").first_child().name(), "c");
    // The last a holds no b, so the dotted search finds nothing.
    EXPECT_FALSE(TXMLConfig::SearchByNodeName(root, "a.b"));
    EXPECT_FALSE(TXMLConfig::SearchByNodeName(root, "b")); // direct children only
    EXPECT_TRUE(TXMLConfig::SearchByNodeName(root, "x"));
    // A null starting node gives a null result instead of failing.
    EXPECT_FALSE(TXMLConfig::SearchByNodeName(pugi::xml_node(), "x"));

    ASSERT_TRUE(doc.load_string("<r><a><b id='1'/></a><a><b id='2'/><b id='3'/></a></r>"));
    // Here the last a does hold b children, and the last of them, with id 3, is returned.
    EXPECT_STREQ(TXMLConfig::SearchByNodeName(doc.document_element(), "a.b").attribute("id").value(), "3");
}

TEST(SettingsXML, EncodeAndDecodeText)
{
    // Each of the five XML special characters becomes its named entity.
    EXPECT_EQ(TMainConfig::EncodeText("a&b<c>d'e\"f"), "a&amp;b&lt;c&gt;d&apos;e&quot;f");
    EXPECT_EQ(TMainConfig::EncodeText("&lt;"), "&amp;lt;");
    // Entity names match in any letter case, and decoding runs only once, so &amp;lt; becomes &lt;
    // rather than <.
    EXPECT_EQ(TMainConfig::DecodeText("&AMP;&Lt;&gT;&APOS;&quot;&amp;lt;"), "&<>'\"&lt;");
    // Encoding and then decoding gives back the input, including bare ampersands, stray
    // semicolons, half-formed entities and empty text.
    for (const QString &text : {QString("&amp;"), QString("&&&;;"), QString("&lt&gt;;"), QString("<<>>&quot;"),
                                QString("plain"), QString()})
        EXPECT_EQ(TMainConfig::DecodeText(TMainConfig::EncodeText(text)), text) << text.toStdString();
}

TEST(SettingsXML, ColoursAndEnumerationsAsText)
{
    // One case: the text, whether StringToColor accepts it, and the expected colour. Names match
    // in any case and "$" takes up to eight hex digits. Decimal covers the signed and unsigned
    // 32-bit range, so -16777208 gives clWindowText and 4294967295 gives 0xFFFFFFFF. Empty text,
    // nine hex digits, a signed hex value, trailing letters and 4294967296 fail.
    struct Case
    {
        const char *text;
        bool ok;
        TColor color;
    } cases[] = {
        {"clGreen", true, clGreen}, {"CLGREEN", true, clGreen}, {"clWindowText", true, clWindowText},
        {"clNone", true, clNone}, {"clDefault", true, clDefault}, {"$00FF8000", true, 0x00FF8000u},
        {"$ff", true, 0xFFu}, {"$FF000008", true, clWindowText}, {"255", true, 255u},
        {"-16777208", true, clWindowText}, {"4294967295", true, 0xFFFFFFFFu}, {"", false, 0},
        {"$", false, 0}, {"$123456789", false, 0}, {"$-1", false, 0}, {"clPink", false, 0},
        {"12a", false, 0}, {"4294967296", false, 0},
    };
    for (const Case &c : cases) {
        // Preset before each call; the colour is compared only when the parse succeeds.
        TColor color = 0x12345678u;
        EXPECT_EQ(StringToColor(c.text, color), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(color, c.color) << c.text;
        }
    }
    EXPECT_EQ(ColorToString(clGreen), "clGreen");
    EXPECT_EQ(ColorToString(clWindowText), "clWindowText");
    // A colour without a name is written as "$" and eight hex digits, so RGBColor(156, 0, 156)
    // becomes $009C009C.
    EXPECT_EQ(ColorToString(RGBColor(156, 0, 156)), "$009C009C");
    EXPECT_EQ(ColorToString(0xFF000019u), "$FF000019"); // system index 25 has no name

    EXPECT_EQ(EnumToString(TProxyVersion::svSocks4A), "svSocks4A");
    EXPECT_EQ(EnumToString(TProxyAuthentication::saUsernamePassword), "saUsernamePassword");
    EXPECT_EQ(EnumToString(TPrivateMessageAction::pmChannels), "pmChannels");
    TProxyVersion v = TProxyVersion::svNoSocks;
    EXPECT_TRUE(StringToEnum("SVSOCKS5", v));
    EXPECT_EQ(v, TProxyVersion::svSocks5);
    // A failed StringToEnum leaves the variable as it was, still svSocks5.
    EXPECT_FALSE(StringToEnum("svSocks6", v));
    EXPECT_EQ(v, TProxyVersion::svSocks5);
}

TEST_F(SettingsConfig, ConcurrentReadersAndWritersKeepTheDocumentWhole)
{
    auto config = Open();
    std::atomic<bool> bad{false};
    std::vector<QThread *> threads;
    // Each of the four threads owns one key. A read that differs from the value just written
    // therefore means concurrent access disturbed the document.
    for (int t = 0; t < 4; ++t)
        threads.push_back(QThread::create([&, t] {
            const QString key = QStringLiteral("Key%1").arg(t);
            for (int i = 0; i < 500; ++i) {
                config->WriteValue(key, i);
                if (config->ReadValue(key, -1).toInt() != i)
                    bad = true;
                // A getter and a Save every 100 iterations mix reads, writes and file output
                // across the threads.
                config->Nickname();
                if (i % 100 == 0)
                    config->Save();
            }
        }));
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        // Each thread is waited for before it is deleted, since the test owns the QThread objects.
        thread->wait();
        delete thread;
    }
    EXPECT_FALSE(bad);
    ASSERT_TRUE(config->Save());
    config = Open();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(config->ReadValue(QStringLiteral("Key%1").arg(t), -1).toInt(), 499);
}

} // namespace

// Saving never leaves a half-written or empty file, and a file that cannot be
// parsed is kept aside instead of being overwritten.
#include "SettingsTestSupport.h"

#include "ConfigUnit.h"
#include "ServerListUnit.h"
#include "UtilsUnit.h"

#include <QRegularExpression>

#include <csignal>
#include <sys/resource.h>

namespace {

// Limits the size of files this process writes (root is bound by it too);
// writes beyond it fail with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit
{
public:
    // Saves the current limit and ignores SIGXFSZ, so an oversized write returns an error instead
    // of ending the process. It then lowers only the soft limit; Active reports whether setrlimit
    // accepted it.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        limit.rlim_cur = bytes;
        FActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores the limit before the signal handler, so that no oversized write can occur once
    // SIGXFSZ handling is back.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    bool Active() const { return FActive; }

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FActive = false;
};

class SettingsDataSafety : public SettingsFolder
{
protected:
    // Installs a handler that does nothing, so the failures these tests provoke show no messages.
    // TearDown clears it again for later tests.
    void SetUp() override { SetShowMessageHandler([](const QString &) {}); }
    void TearDown() override { SetShowMessageHandler(nullptr); }
};

TEST_F(SettingsDataSafety, FailedConfigSaveKeepsThePreviousFileByteForByte)
{
    CopyFixture("Config.xml", "Config.xml");
    const QByteArray before = ReadBytes(Path("Config.xml"));
    TMainConfig config(Folder());
    // 8000 characters make the saved file larger than the 1024-byte limit set below.
    config.SetNickname(QString(8000, 'n'));
    TLogWatch log;
    {
        // The limit holds only within this block; its destructor lifts it before the second Save.
        TFileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(config.Save());
    }
    EXPECT_EQ(ReadBytes(Path("Config.xml")), before);
    // Only Config.xml remains, so the failed save removed any file it had started.
    EXPECT_EQ(Entries(), QStringList({"Config.xml"})); // no temporary file left
    EXPECT_TRUE(log.Contains("Could not save")) << log.Messages().join('\n').toStdString();
    // The change is still pending and reaches the file once saving works.
    EXPECT_TRUE(config.Modified());
    EXPECT_TRUE(config.Save());
    EXPECT_TRUE(ReadBytes(Path("Config.xml")).contains(QByteArray(8000, 'n')));
}

TEST_F(SettingsDataSafety, FailedServerListSaveKeepsThePreviousFile)
{
    CopyFixture("Servers.xml", "Servers.xml");
    TServerList list(Folder());
    // Read after the load, which gives the entry without ID its ID.
    const QByteArray before = ReadBytes(Path("Servers.xml"));
    TLogWatch log;
    {
        // The limit applies to the whole update: both the added server and the changed host must
        // stay out of the file.
        TFileSizeLimit limit(256);
        ASSERT_TRUE(limit.Active());
        auto server = std::make_unique<TIRCServer>();
        server->SetName("Added while the disk is full");
        list.Add(std::move(server));
        list.Items(0)->SetHost("changed.example.org");
        EXPECT_FALSE(list.Update());
    }
    EXPECT_EQ(ReadBytes(Path("Servers.xml")), before);
    EXPECT_EQ(Entries(), QStringList({"Servers.xml"}));
    EXPECT_TRUE(log.Contains("Could not save"));
    // Once the limit is lifted, the same pending changes save and reach the file.
    EXPECT_TRUE(list.Update());
    EXPECT_TRUE(ReadBytes(Path("Servers.xml")).contains("changed.example.org"));
}

TEST_F(SettingsDataSafety, FolderThatIsAFileFailsVisiblyAndTheStoreStillWorks)
{
    ASSERT_TRUE(WriteBytes(Path("plain"), "not a folder"));
    TLogWatch log;
    // A folder below a plain file cannot be created. The store still reads defaults and keeps
    // changes in memory.
    TMainConfig config(Path("plain/sub"));
    EXPECT_EQ(config.Nickname(), "JohnDoe");
    config.SetNickname("Kept in memory");
    EXPECT_EQ(config.Nickname(), "Kept in memory");
    EXPECT_FALSE(config.Save());
    EXPECT_TRUE(log.Contains("Could not save"));
    EXPECT_EQ(ReadBytes(Path("plain")), QByteArray("not a folder"));
}

TEST_F(SettingsDataSafety, ApplicationDataFolderThatCannotBeCreated)
{
    ASSERT_TRUE(WriteBytes(Path("data"), "a file"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Points the application data location at a plain file so that its folder cannot be created.
    qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
    EXPECT_THROW(AppDataFolder(), EInOutError);
    TLogWatch log;
    {
        // Empty folder text makes the store use the application data folder, which fails here.
        // Values still work in memory, and Save reports failure.
        TMainConfig config{QString()};
        EXPECT_EQ(config.ProxyPort(), 1080);
        config.SetProxyPort(1);
        EXPECT_EQ(config.ProxyPort(), 1);
        EXPECT_FALSE(config.Save());
    }
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_TRUE(log.Contains("Could not create the folder"));
    EXPECT_EQ(ReadBytes(Path("data")), QByteArray("a file"));
}

TEST_F(SettingsDataSafety, UnreadableConfigIsNeverOverwritten)
{
    // A Config.xml that exists but cannot be read (here a folder of that name).
    ASSERT_TRUE(QDir(Folder()).mkdir("Config.xml"));
    ASSERT_TRUE(WriteBytes(Path("Config.xml/inside"), "x"));
    TLogWatch log;
    {
        TMainConfig config(Folder());
        EXPECT_EQ(config.Nickname(), "JohnDoe");
        config.SetNickname("Changed");
        EXPECT_FALSE(config.Save());
    }
    EXPECT_TRUE(log.Contains("Could not read"));
    // The folder named Config.xml and its contents are untouched, and no file was created beside
    // it.
    EXPECT_EQ(ReadBytes(Path("Config.xml/inside")), QByteArray("x"));
    EXPECT_EQ(Entries(), QStringList({"Config.xml"}));
}

TEST_F(SettingsDataSafety, CorruptFilesAreMovedAsideNotOverwritten)
{
    // Moved-aside names carry a date and time suffix of eight and six digits.
    const QRegularExpression aside(R"(^(Config|Servers)\.xml\.corrupt-\d{8}-\d{6}$)");
    // Three unparseable forms: truncated XML, an empty file, and bytes with leading NULs. The
    // explicit length keeps the NULs in the array.
    const QByteArray cases[] = {
        QByteArray("<?xml version=\"1.0\"?>\n<Config>\n  <Nickname value=\"Zed\"/>\n  <Unclosed"),
        QByteArray(),
        QByteArray("\0\0\0garbage", 10),
    };
    for (const QByteArray &content : cases) {
        // A fresh temporary folder for each case, so the counts below see only this case's files.
        QTemporaryDir dir;
        const QString config = QDir(dir.path()).filePath("Config.xml");
        const QString servers = QDir(dir.path()).filePath("Servers.xml");
        ASSERT_TRUE(WriteBytes(config, content));
        ASSERT_TRUE(WriteBytes(servers, content));
        TLogWatch log;
        {
            // Loading moves the corrupt Config.xml aside, reports where it went, and starts from
            // defaults.
            TMainConfig store(dir.path());
            EXPECT_FALSE(store.MovedAsideTo().isEmpty());
            EXPECT_EQ(store.Nickname(), "JohnDoe");
            store.SetNickname("Fresh");
            EXPECT_TRUE(store.Save());
            TServerList list(dir.path());
            EXPECT_EQ(list.Count(), 0);
            // The added entry gives the list something to write when it is destroyed at the end of
            // the block.
            list.Add(std::make_unique<TIRCServer>());
        }
        const QStringList entries = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        // Two rewritten files plus two moved-aside copies.
        ASSERT_EQ(entries.size(), 4) << entries.join(' ').toStdString();
        int moved = 0;
        for (const QString &name : entries)
            if (aside.match(name).hasMatch()) {
                ++moved;
                // Each moved-aside copy holds exactly the bytes that failed to parse.
                EXPECT_EQ(ReadBytes(QDir(dir.path()).filePath(name)), content) << name.toStdString();
            }
        EXPECT_EQ(moved, 2);
        EXPECT_TRUE(ReadBytes(config).contains("<Nickname value=\"Fresh\"/>"));
        EXPECT_TRUE(ReadBytes(servers).contains("<IRCServer Name=\"\""));
        EXPECT_TRUE(log.Contains("Config.xml.corrupt-"));
        EXPECT_TRUE(log.Contains("Servers.xml.corrupt-"));
    }
}

} // namespace

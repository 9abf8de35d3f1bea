// Config.xml holds the proxy password: the settings files are readable by the
// user only, and the application data folder is the user's alone (Linux).
#include "SettingsTestSupport.h"

#include "ConfigUnit.h"
#include "ServerListUnit.h"
#include "UtilsUnit.h"

#include <QtGlobal>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr fs::perms KFileMode = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms KFolderMode = fs::perms::owner_all;

fs::perms Mode(const QString &path)
{
    return fs::status(path.toStdString()).permissions();
}

class SettingsPrivateFiles : public SettingsFolder {
protected:
    void SetUp() override
    {
#ifndef Q_OS_LINUX
        GTEST_SKIP() << "file modes are checked on Linux";
#endif
    }
};

// Created fresh, or found readable by others: after saving, each file is
// readable and writable by its owner only.
TEST_F(SettingsPrivateFiles, SettingsFilesAreTheUsersOnly)
{
    for (const bool existedOpen : {false, true}) {
        SCOPED_TRACE(existedOpen ? "existing 0644 files" : "new files");
        QTemporaryDir dir;
        const QString config = QDir(dir.path()).filePath("Config.xml");
        const QString servers = QDir(dir.path()).filePath("Servers.xml");
        if (existedOpen) {
            ASSERT_TRUE(WriteBytes(config, "<?xml version=\"1.0\"?>\n<Config/>\n"));
            ASSERT_TRUE(WriteBytes(servers, ReadBytes(SettingsFixture("Servers.xml"))));
            for (const QString &f : {config, servers})
                fs::permissions(f.toStdString(), KFileMode | fs::perms::group_read | fs::perms::others_read);
        }
        {
            TMainConfig store(dir.path());
            store.SetProxyPassword(QStringLiteral("secret"));
            ASSERT_TRUE(store.Save());
        }
        {
            TServerList list(dir.path());
            auto server = std::make_unique<TIRCServer>();
            server->SetName("Added");
            list.Add(std::move(server));
        }
        EXPECT_EQ(Mode(config), KFileMode);
        EXPECT_EQ(Mode(servers), KFileMode);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Config.xml", "Servers.xml"}));
    }
}

// The application data folder, when it has to be created, is the user's alone.
TEST_F(SettingsPrivateFiles, CreatedDataFolderIsTheUsersOnly)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Folder().toUtf8());
    const QString folder = AppDataFolder();
    if (had)
        qputenv("XDG_DATA_HOME", saved);
    else
        qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(folder.startsWith(Folder())) << folder.toStdString();
    EXPECT_EQ(Mode(folder), KFolderMode);
}

} // namespace

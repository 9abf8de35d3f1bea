/*
 * Checks the settings helpers: date and time formatting against a fixed moment under a United
 * States English locale, GUID text in both directions, creation of the application data folder,
 * and file names made usable on disk.
 */
#include <gtest/gtest.h>

#include "UtilsUnit.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

namespace {

TEST(SettingsUtils, FormatDateTime)
{
    // The caller's default locale is put back at the end so later tests keep it; English/United
    // States fixes the day and month names and the am/pm text in the table.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The moment is 7 March 2024 at 15:04:09.042, so "zzz" gives "042" and "z" gives "42".
    const QDateTime t(QDate(2024, 3, 7), QTime(15, 4, 9, 42));
    const std::pair<const char *, const char *> cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-07 15:04:09"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-07 15:04:09"},
        {"d.m.yy h:n:s", "7.3.24 15:4:9"},
        {"hh:mm", "15:04"}, // m right after h means minutes
        {"h:mm am/pm", "3:04 pm"},
        {"h A/P", "3 P"},
        {"zzz z", "042 42"},
        {"ddd dddd mmm mmmm", "Thu Thursday Mar March"},
        {"'yyyy' \"hh\" x", "yyyy hh x"},
        {"m/d/yyyy", "3/7/2024"},
        {"[hh:nn]", "[15:04]"},
    };
    for (const auto &[format, expected] : cases)
        EXPECT_EQ(FormatDateTime(format, t), expected) << format;
    // "[t]" expands to the locale's time, so only the start is pinned and the literal t must be
    // gone.
    EXPECT_FALSE(FormatDateTime("[t]", t).contains('t'));
    EXPECT_TRUE(FormatDateTime("[t]", t).startsWith("[3:04"));
    QLocale::setDefault(saved);
}

TEST(SettingsUtils, GUIDText)
{
    QUuid id;
    // Lower-case hex is accepted and comes back upper-case inside braces.
    ASSERT_TRUE(StringToGUID("{0a1b2c3d-0000-4000-8000-00000000000c}", id));
    EXPECT_EQ(GUIDToString(id), "{0A1B2C3D-0000-4000-8000-00000000000C}");
    // Rejected in turn: empty text, no braces, a last group one digit short, a non-hex digit, a
    // missing dash, and parentheses in place of braces.
    for (const char *bad : {"", "0a1b2c3d-0000-4000-8000-00000000000c", "{0a1b2c3d-0000-4000-8000-00000000000}",
                            "{0a1b2c3d-0000-4000-8000-00000000000g}", "{0a1b2c3d00000-4000-8000-00000000000c}",
                            "(0a1b2c3d-0000-4000-8000-00000000000c)"})
        EXPECT_FALSE(StringToGUID(bad, id)) << bad;
    ASSERT_TRUE(StringToGUID("{00000000-0000-0000-0000-000000000000}", id));
    EXPECT_TRUE(id.isNull());
}

TEST(SettingsUtils, AppDataFolderIsCreated)
{
    const QString folder = AppDataFolder();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(folder.endsWith("Orvane IRC"));
    // The folder name comes from the application name set by the test entry point, so it must
    // match Qt's writable data location.
    EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

} // namespace

TEST(SettingsUtils, SafeFileName)
{
    // Path separators, characters Windows forbids and control characters become '_'. Reserved
    // device names get a leading '_' in any case and even with an extension, but "COM10" and
    // "Console" stay. Empty text, "." and ".." become "_" while "..." stays.
    const struct {
        const char *name;
        const char *safe;
    } cases[] = {
        {"EFnet", "EFnet"},
        {"Under net 2", "Under net 2"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"tab\there\x01", "tab_here_"},
        {"CON", "_CON"},
        {"nul.net", "_nul.net"},
        {"com1", "_com1"},
        {"COM10", "COM10"},
        {"Console", "Console"},
        {"", "_"},
        {".", "_"},
        {"..", "_"},
        {"...", "..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString safe = SafeFileName(QString::fromLatin1(c.name));
        EXPECT_EQ(safe, QString::fromLatin1(c.safe));
        EXPECT_FALSE(safe.contains(QLatin1Char('/')));
    }
}

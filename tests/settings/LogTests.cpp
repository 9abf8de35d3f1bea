/*
 * Tests of the event log. Each Add appends a timestamped line to the log file, keeps an item in
 * memory and calls the change callback with the sender, level and message. Settings code and later
 * tests reach the log through TLog::Instance(), so the SettingsLog fixture resets that shared
 * instance after each test. The cases cover level words, the line format, restarting a file that
 * has reached its size limit, file errors that stay inside Add, a date format read from the main
 * settings, and the order of lines written by several threads at once.
 */
#include "SettingsTestSupport.h"

#include "ConfigUnit.h"
#include "LogUnit.h"

#include <QRegularExpression>
#include <QThread>

#include <vector>

namespace {

class SettingsLog : public SettingsFolder
{
protected:
    // Restores the shared instance's file name, size limit and callback. Without this, a later
    // test could write to this test's scratch folder or call a lambda whose captures are already
    // gone.
    void TearDown() override
    {
        TLog::Instance()->SetLogFileName(QString());
        TLog::Instance()->SetMaxFileSize(TLog::DefaultMaxFileSize);
        TLog::Instance()->SetOnChange(nullptr);
    }
};

TEST(SettingsLogWords, LevelWords)
{
    // Levels 0 to 3 each have their own word; any other level, negative or large, reads as
    // Unknown.
    const std::pair<int, const char *> words[] = {
        {0, "Notice"}, {1, "Warning"}, {2, "Exception"}, {3, "Debug"}, {4, "Unknown"}, {-1, "Unknown"}, {99, "Unknown"},
    };
    for (const auto &[level, word] : words)
        EXPECT_EQ(TLog::LevelWord(level), word) << level;
}

TEST_F(SettingsLog, FileLinesEntriesAndCallback)
{
    TLog log;
    log.SetLogFileName(Path("events.log"));
    QList<std::pair<int, QString>> seen;
    log.SetOnChange([&](TLog *sender, int level, const QString &message) {
        EXPECT_EQ(sender, &log);
        seen.append({level, message});
    });
    // Stamps have whole-second resolution, so the accepted window opens one second before the
    // first Add and closes one second after the check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    log.Add(7, 0, "first");
    log.Add(0, 4, QString::fromUtf8("second \xc3\xa4"));

    const QByteArray file = ReadBytes(Path("events.log"));
    // Each line ends in CRLF, so two entries split into three parts, and the last part is empty.
    const QStringList lines = QString::fromUtf8(file).split("\r\n");
    ASSERT_EQ(lines.size(), 3) << file.toStdString();
    EXPECT_EQ(lines[2], "");
    const QRegularExpression line(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) - (\w+) - (.*)$)");
    const auto m1 = line.match(lines[0]);
    ASSERT_TRUE(m1.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(m1.captured(2), "Notice");
    EXPECT_EQ(m1.captured(3), "first");
    const QDateTime stamp = QDateTime::fromString(m1.captured(1), "yyyy-MM-dd HH:mm:ss");
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, QDateTime::currentDateTime().addSecs(1));
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8(" - Unknown - second \xc3\xa4")));

    const QList<TLogItem> items = log.Items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Code, 7);
    EXPECT_EQ(items[0].Level, 0);
    // An item keeps the code passed as the first argument of Add, and a level 0 entry gets the
    // window text colour.
    EXPECT_EQ(items[0].Color, clWindowText);
    EXPECT_EQ(items[1].Level, 4);
    EXPECT_EQ(seen, (QList<std::pair<int, QString>>{{0, "first"}, {4, QString::fromUtf8("second \xc3\xa4")}}));
}

TEST_F(SettingsLog, FileStartsAfreshAtTheMaximumSize)
{
    struct Case
    {
        qint64 size;
        bool restarted;
    } cases[] = {{1048575, false}, {1048576, true}, {1048577, true}, {0, false}};
    for (const Case &c : cases) {
        TLog log;
        const QString name = Path(QStringLiteral("size%1.log").arg(c.size));
        ASSERT_TRUE(WriteBytes(name, QByteArray(c.size, 'x')));
        log.SetLogFileName(name);
        log.Add(0, 1, "next");
        const QByteArray file = ReadBytes(name);
        const qint64 kept = c.restarted ? 0 : c.size;
        EXPECT_EQ(file.left(kept), QByteArray(kept, 'x')) << c.size;
        const QByteArray line = file.mid(kept);
        EXPECT_TRUE(line.endsWith(" - Warning - next\r\n")) << c.size;
        // The placeholder has the same 19-character width as a real stamp, so this proves exactly
        // one line was written after the kept bytes.
        EXPECT_EQ(line.size(), QByteArray("yyyy-mm-dd hh:nn:ss - Warning - next\r\n").size()) << c.size;
    }
}

TEST_F(SettingsLog, FileErrorsNeverReachTheCaller)
{
    TLog log;
    log.SetLogFileName(Path("no/such/folder/events.log"));
    int calls = 0;
    log.SetOnChange([&](TLog *, int, const QString &) { ++calls; });
    // The folder does not exist, yet Add still keeps the entry and calls the callback once.
    log.Add(1, 2, "kept");
    EXPECT_EQ(log.Count(), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsLog, DateFormatComesFromTheSettings)
{
    TMainConfig::SetInstanceFolder(Folder());
    // The stored format writes the month as mm, which matches Qt's MM in the expected text. The
    // whole stamp is replaced by this date-only format.
    TMainConfig::Instance()->WriteValue("DateStringFormat", "'day' dd.mm.yyyy");
    TLog log;
    log.SetLogFileName(Path("fmt.log"));
    log.Add(0, 3, "m");
    // The main settings instance is destroyed and its folder cleared so later tests do not read
    // this scratch folder.
    TMainConfig::DestroyInstance();
    TMainConfig::SetInstanceFolder(QString());
    const QString expected = QDate::currentDate().toString("'day' dd.MM.yyyy") + " - Debug - m\r\n";
    EXPECT_EQ(QString::fromUtf8(ReadBytes(Path("fmt.log"))), expected);
}

TEST_F(SettingsLog, ConcurrentAddsKeepOneOrder)
{
    TLog log;
    log.SetLogFileName(Path("threads.log"));
    std::vector<QThread *> threads;
    // Four threads of 50 adds each give 200 entries in total.
    for (int t = 0; t < 4; ++t)
        threads.push_back(QThread::create([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.Add(t, 0, QStringLiteral("t%1 i%2").arg(t).arg(i));
        }));
    for (QThread *thread : threads)
        thread->start();
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    const QList<TLogItem> items = log.Items();
    ASSERT_EQ(items.size(), 200);
    QStringList lines = QString::fromUtf8(ReadBytes(Path("threads.log"))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 200);
    // The test requires the file lines to come in the same order as the in-memory items. Each Add
    // must therefore write its line and store its item as one step as seen by the other threads.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(lines[i].endsWith(" - " + items[i].Message)) << i;
}

} // namespace

// Helpers of the settings tests: scratch folders, fixture files, the event log.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "LogUnit.h"

inline QString SettingsFixture(const QString &name)
{
    // Fixture files live under the settings subfolder of the folder given by ORVANE_TEST_FIXTURES
    // at build time.
    return QDir(QStringLiteral(ORVANE_TEST_FIXTURES "/settings")).filePath(name);
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool WriteBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Returns true only if the file opened, was truncated and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Event log entries added since construction.
class TLogWatch
{
public:
    // Records the shared log's entry count now, so Messages returns only entries added later.
    TLogWatch() : FStart(TLog::Instance()->Count()) {}
    QStringList Messages() const
    {
        QStringList list;
        const QList<TLogItem> items = TLog::Instance()->Items();
        for (qsizetype i = FStart; i < items.size(); ++i)
            list << items.at(i).Message;
        return list;
    }
    bool Contains(const QString &part) const
    {
        for (const QString &m : Messages())
            if (m.contains(part))
                return true;
        return false;
    }

private:
    int FStart;
};

class SettingsFolder : public ::testing::Test
{
protected:
    QString Path(const QString &name) const { return QDir(FDir.path()).filePath(name); }
    QString Folder() const { return FDir.path(); }
    void CopyFixture(const QString &fixture, const QString &as)
    {
        ASSERT_TRUE(WriteBytes(Path(as), ReadBytes(SettingsFixture(fixture)))) << fixture.toStdString();
    }
    QStringList Entries() const
    {
        // Includes hidden entries and sorts by name, so tests can compare the listing against a
        // fixed list.
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    // A fresh temporary folder for each test, removed together with the fixture.
    QTemporaryDir FDir;
};

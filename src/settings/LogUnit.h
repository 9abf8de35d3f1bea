// The process-wide event log: timestamped entries in memory, optionally
// mirrored to a text file and to a change callback.
#pragma once

#include "ConstantsUnit.h"

#include <QDateTime>
#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <functional>

struct TLogItem
{
    QDateTime Time;
    int Level = 0;
    int Code = 0;
    TColor Color = clWindowText;
    QString Message;
};

class TLog
{
public:
    using TLogChangeEvent = std::function<void(TLog *sender, int level, const QString &message)>;

    static constexpr qint64 DefaultMaxFileSize = 1048576;

    // The single log, created on first use. Null once it has been destroyed at
    // process end.
    static TLog *Instance();
    // Adds to the single log when it exists (safe during shutdown).
    static void Event(int code, int level, const QString &message);
    // The word of a level ("Notice", "Warning", "Exception", "Debug", "Unknown").
    static QString LevelWord(int level);

    TLog();
    ~TLog();
    TLog(const TLog &) = delete;
    TLog &operator=(const TLog &) = delete;

    void Add(int code, int level, const QString &message);

    QList<TLogItem> Items() const;
    int Count() const;

    QString LogFileName() const;
    void SetLogFileName(const QString &fileName);
    qint64 MaxFileSize() const;
    void SetMaxFileSize(qint64 size);
    void SetOnChange(TLogChangeEvent handler);

private:
    void WriteToFile(const QString &line);

    mutable QRecursiveMutex FLock;
    QList<TLogItem> FItems;
    QString FLogFileName;
    qint64 FMaxFileSize = DefaultMaxFileSize;
    TLogChangeEvent FOnChange;
    std::atomic<bool> FDestroying{false};
};

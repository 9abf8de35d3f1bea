/*
 * Keeps the process's single event log in a function-local static holder. Instance creates the log
 * lazily under the holder's mutex, and the holder deletes it when statics are destroyed at exit;
 * after that Instance returns null, so Event does nothing. Add stamps each entry with the current
 * time. When a file name is set, it writes a formatted line to that file. It then appends the
 * entry in memory and calls the change handler, all under the log's recursive lock.
 */
#include "LogUnit.h"
#include "ConfigUnit.h"
#include "UtilsUnit.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Owns the single log until the process ends.
struct TLogHolder
{
    QMutex lock;
    TLog *log = nullptr;
    bool ended = false;
    ~TLogHolder()
    {
        // The log is detached under the holder's lock but deleted outside it, so its destructor
        // never runs with that lock held.
        TLog *l = nullptr;
        {
            QMutexLocker locker(&lock);
            l = log;
            log = nullptr;
            ended = true;
        }
        delete l;
    }
};

TLogHolder &Holder()
{
    static TLogHolder holder;
    return holder;
}

} // namespace

TLog *TLog::Instance()
{
    TLogHolder &h = Holder();
    QMutexLocker locker(&h.lock);
    // The ended flag keeps a log from being created again by code that still logs during later
    // static destruction.
    if (!h.log && !h.ended)
        h.log = new TLog;
    return h.log;
}

void TLog::Event(int code, int level, const QString &message)
{
    if (TLog *log = Instance())
        log->Add(code, level, message);
}

QString TLog::LevelWord(int level)
{
    switch (level) {
    case llNotice: return QStringLiteral("Notice");
    case llWarning: return QStringLiteral("Warning");
    case llException: return QStringLiteral("Exception");
    case llDebug: return QStringLiteral("Debug");
    default: return QStringLiteral("Unknown");
    }
}

TLog::TLog() = default;

TLog::~TLog()
{
    // Setting FDestroying first makes new Add calls return at once. Taking FLock then waits for an
    // Add that is already inside the lock to finish.
    FDestroying = true;
    QMutexLocker locker(&FLock);
}

void TLog::Add(int code, int level, const QString &message)
{
    if (FDestroying)
        return;
    // The format is read before the log's lock is taken, so the settings
    // store's lock is never taken inside it.
    QString format = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    // The default format is used when no main configuration exists yet, for example during startup
    // or shutdown.
    if (TMainConfig *config = TMainConfig::ExistingInstance())
        format = config->DateStringFormat();

    QMutexLocker locker(&FLock);
    TLogItem item;
    item.Time = QDateTime::currentDateTime();
    item.Level = level;
    item.Code = code;
    item.Color = clWindowText;
    item.Message = message;

    // An empty file name keeps the entry in memory only.
    if (!FLogFileName.isEmpty()) {
        const QString line = QStringLiteral("%1 - %2 - %3")
                                 .arg(FormatDateTime(format, item.Time), LevelWord(level), message);
        WriteToFile(line);
    }
    FItems.append(item);
    // The handler runs with FLock held. Because the lock is recursive, the handler may call Items
    // or Count on the same thread.
    if (FOnChange)
        FOnChange(this, level, message);
}

void TLog::WriteToFile(const QString &line)
{
    QFile file(FLogFileName);
    const QFileInfo info(FLogFileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    // A file that is missing or has reached FMaxFileSize is started over; otherwise the line is
    // appended. With the default 1048576, a file of exactly 1048576 bytes is emptied before the
    // next line.
    if (info.exists() && info.size() < FMaxFileSize)
        mode |= QIODevice::Append;
    else
        mode |= QIODevice::Truncate;
    // If the file cannot be opened, the line is dropped, but the entry is still kept in memory.
    if (!file.open(mode))
        return;
    file.write(line.toUtf8() + "\r\n");
    file.flush();
    file.close();
}

QList<TLogItem> TLog::Items() const
{
    QMutexLocker locker(&FLock);
    return FItems;
}

int TLog::Count() const
{
    QMutexLocker locker(&FLock);
    return FItems.count();
}

QString TLog::LogFileName() const
{
    QMutexLocker locker(&FLock);
    return FLogFileName;
}

void TLog::SetLogFileName(const QString &fileName)
{
    QMutexLocker locker(&FLock);
    FLogFileName = fileName;
}

qint64 TLog::MaxFileSize() const
{
    QMutexLocker locker(&FLock);
    return FMaxFileSize;
}

void TLog::SetMaxFileSize(qint64 size)
{
    QMutexLocker locker(&FLock);
    FMaxFileSize = size;
}

void TLog::SetOnChange(TLogChangeEvent handler)
{
    QMutexLocker locker(&FLock);
    FOnChange = std::move(handler);
}

#include "ChatLogUnit.h"

#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "TabSheets.h"
#include "UtilsUnit.h"

#include <QDir>
#include <QPointer>
#include <QStringEncoder>

#include <algorithm>

namespace {

constexpr Qt::CaseSensitivity FileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The logging settings, read again only when the settings have changed since
// (they are asked for with every displayed line).
struct TLogSettings
{
    quint64 Generation = 0;
    bool Channels = false;
    bool Private = false;
    bool DCCChat = false;
    bool Server = false;
    QString Folder;
};

const TLogSettings &LogSettings()
{
    static TLogSettings cache;
    const quint64 generation = TMainConfig::Generation();
    if (cache.Generation != generation) {
        TMainConfig *config = TMainConfig::Instance();
        cache.Channels = config->LogChannels();
        cache.Private = config->LogPrivate();
        cache.DCCChat = config->LogDCCChat();
        cache.Server = config->LogServer();
        cache.Folder = config->LogDirectory();
        // A change made while these were read is read again next time.
        cache.Generation = generation;
    }
    return cache;
}

} // namespace

QString ChatLogFileName(const QString &network, const QString &caption)
{
    // One path component ending in ".log": never "." or "..", never outside
    // the folder.
    return SafeFileName(network + QLatin1Char('.') + caption + QLatin1String(".log"));
}

// ---------------------------------------------------------------------------

TChatLogs::TChatLogs(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ChatLogs"));
}

TChatLogs::~TChatLogs()
{
    Flush();
}

bool TChatLogs::WritePending(TChatLogFile *log)
{
    if (log->Pending.isEmpty())
        return true;
    // Opened for appending: each write goes to the end of the file as it is
    // then, even when something else has written to it meanwhile.
    const bool written = log->File.write(log->Pending) == log->Pending.size();
    log->Pending.resize(0); // keeps the buffer for the next pass
    return log->File.flush() && written;
}

void TChatLogs::Flush()
{
    QMutexLocker locker(&LogLock);
    FFlushQueued = false;
    for (const auto &log : OpenLogs)
        WritePending(log.get());
}

QString TChatLogs::LogFileNameOf(const TIRCTabSheet *tab) const
{
    // A tab detached from its ended connection is still logged under the
    // network it had: the log holds what its view shows, line for line.
    if (!tab)
        return QString();
    const TLogSettings &settings = LogSettings();
    bool logged = false;
    switch (tab->LogKind()) {
    case TChatLogKind::Channels: logged = settings.Channels; break;
    case TChatLogKind::Private: logged = settings.Private; break;
    case TChatLogKind::DCCChat: logged = settings.DCCChat; break;
    case TChatLogKind::Server: logged = settings.Server; break;
    case TChatLogKind::None: break;
    }
    if (!logged)
        return QString();
    const QString &folder = settings.Folder;
    // Without a folder there is nowhere to log (and never the root folder).
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(ChatLogFileName(tab->Network, tab->Caption()));
}

void TChatLogs::Write(const TIRCTabSheet *tab, const QString &line)
{
    QMutexLocker locker(&LogLock);
    try {
        if (!tab)
            return;
        const quint64 generation = TMainConfig::Generation();
        const QString &network = tab->Network;
        const QString caption = tab->Caption();
        // Entries of closed tabs go now and then; a new tab at the same
        // address is told apart by the checks below.
        if (FTabLogs.size() > 512)
            FTabLogs.clear();
        TTabLog &last = FTabLogs[tab];
        const TChatLogKind kind = tab->LogKind();
        if (last.Kind != kind || last.Generation != generation || last.Network != network
            || last.Caption != caption) {
            last.FullName = LogFileNameOf(tab);
            last.Kind = kind;
            last.Generation = generation;
            last.Network = network;
            last.Caption = caption;
        }
        if (!last.FullName.isEmpty())
            Append(last.FullName, line);
    } catch (...) {
        // A log that cannot be written loses the line, nothing more.
    }
}

TChatLogFile *TChatLogs::FindOpen(const QString &fullName) const
{
    if (FLastUsed && FLastUsed->FileName.compare(fullName, FileNameCase) == 0)
        return FLastUsed;
    for (const auto &log : OpenLogs)
        if (log->FileName.compare(fullName, FileNameCase) == 0)
            return log.get();
    return nullptr;
}

void TChatLogs::CloseOpen(const QString &fullName)
{
    for (auto it = OpenLogs.begin(); it != OpenLogs.end(); ++it)
        if ((*it)->FileName.compare(fullName, FileNameCase) == 0) {
            if (FLastUsed == it->get())
                FLastUsed = nullptr;
            WritePending(it->get());
            OpenLogs.erase(it);
            return;
        }
}

void TChatLogs::CloseLogOf(const TIRCTabSheet *tab)
{
    QMutexLocker locker(&LogLock);
    const auto it = FTabLogs.constFind(tab);
    if (it == FTabLogs.cend())
        return;
    const QString fullName = it->FullName;
    FTabLogs.erase(it);
    if (!fullName.isEmpty())
        CloseOpen(fullName);
}

bool TChatLogs::Append(const QString &fullName, const QString &line)
{
    QMutexLocker locker(&LogLock);
    TChatLogFile *log = FindOpen(fullName);
    if (!log) {
        if (OpenLogs.size() >= MaxOpenLogs) {
            // The least recently written goes; it opens again at its next line.
            auto oldest = std::min_element(OpenLogs.begin(), OpenLogs.end(), [](const auto &a, const auto &b) {
                return a->LastWrite < b->LastWrite;
            });
            CloseOpen((*oldest)->FileName);
        }
        auto file = std::make_unique<TChatLogFile>();
        file->FileName = fullName;
        file->File.setFileName(fullName);
        // Appending creates a missing file, never a missing folder; a new
        // file is the user's alone. Unbuffered: each line goes to the file
        // with the one write.
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
        const bool opened = file->File.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
        const bool opened = file->File.open(mode);
#endif
        if (!opened)
            return false;
        log = file.get();
        OpenLogs.push_back(std::move(file));
    }
    FLastUsed = log;
    log->LastWrite = ++FWrites;
    // Encoded straight into the pending bytes: no string of its own per line.
    const qsizetype before = log->Pending.size();
    log->Pending.resize(before + line.size() * 3 + 2);
    char *end = log->Pending.data() + before;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line.at(i).unicode();
        if (c < 0x80) {
            *end++ = char(c);
            continue;
        }
        // The rest of the line the general way (surrogate pairs included).
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        end = encoder.appendToBuffer(end, QStringView(line).mid(i));
        break;
    }
    *end++ = '\r';
    *end++ = '\n';
    log->Pending.truncate(end - log->Pending.constData());
    if (log->Pending.size() >= MaxPendingBytes)
        return WritePending(log);
    if (!FFlushQueued) {
        FFlushQueued = true;
        QMetaObject::invokeMethod(this, &TChatLogs::Flush, Qt::QueuedConnection);
    }
    return true;
}

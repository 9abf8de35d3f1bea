#include "ChatLogUnit.h"

#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "TabSheets.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace {

bool IsForbiddenInFileName(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (u) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Windows takes these names, with any extension, for devices.
bool IsReservedDeviceName(QStringView stem)
{
    // Blanks at the end do not count on Windows.
    while (!stem.isEmpty() && stem.back() == QLatin1Char(' '))
        stem.chop(1);
    static const char *const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *name : plain)
        if (stem.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    if (stem.size() == 4) {
        const QStringView head = stem.left(3);
        const QChar digit = stem.at(3);
        const bool numbered = head.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0
            || head.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
        // COM1..COM9, LPT1..LPT9 and their superscript-digit forms.
        if (numbered && ((digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0xB9)
                         || digit == QChar(0xB2) || digit == QChar(0xB3)))
            return true;
    }
    return false;
}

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
    QString name = network + QLatin1Char('.') + caption + QLatin1String(".log");
    for (QChar &c : name)
        if (IsForbiddenInFileName(c))
            c = QLatin1Char('_');
    // The name is one path component ending in ".log": it cannot be "." or
    // "..", and it cannot leave the folder. What remains is a device name.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (IsReservedDeviceName(QStringView(name).left(dot)))
        name.prepend(QLatin1Char('_'));
    return name;
}

// ---------------------------------------------------------------------------

TChatLogs::TChatLogs(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("ChatLogs"));
}

TChatLogs::~TChatLogs() = default;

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
    QByteArray bytes = line.toUtf8();
    bytes.append("\r\n", 2);
    // Opened for appending: each write goes to the end of the file as it is
    // then, even when something else has written to it meanwhile.
    const bool written = log->File.write(bytes) == bytes.size();
    // Each line reaches the file at once.
    return log->File.flush() && written;
}

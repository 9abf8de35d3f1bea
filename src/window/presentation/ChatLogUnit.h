// Chat logs: every line shown in a logged tab is appended, exactly as it is
// displayed (timestamp and nick prefix included, control codes removed), to
// "<LogDirectory>/<network>.<tab caption>.log", one line per line, ending in
// CR LF. Which tabs are logged follows the settings LogChannels, LogPrivate,
// LogDCCChat and LogServer.
//
// A log file is opened at its first line and closed when its tab closes; at
// most MaxOpenLogs are open at once (the least recently written is closed
// first and opened again at its next line), so a flood of new query tabs
// cannot use up the descriptors. Two tabs whose captions and networks are
// equal (the same channel on two connections to one network) write to the one
// open file. New files are readable by the user only (Unix). The lines of one
// pass of the event loop are written together when the event loop next gets
// its turn (or once 64 KiB wait), so a flood costs one write per pass and a
// crash loses at most the lines of that pass. A failure (no log folder, a
// locked file, a full disk) loses the lines quietly.
#pragma once

#include <QFile>
#include <QHash>
#include <QRecursiveMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "TabSheets.h"

class TMainForm;

// The file name of a log: "%s.%s.log" from the network and the caption, made
// safe to use as one file name inside the log folder. The network and the
// caption come from servers and peers, so every character that separates
// paths, is a control character or is not allowed in file names on Windows or
// Linux (\ / : * ? " < > |) becomes "_", and a name whose first part is a
// reserved device name on Windows (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9,
// in any letter case) gets a "_" in front. The usual "#chan" names are
// unchanged.
QString ChatLogFileName(const QString &network, const QString &caption);

// One open log file.
struct TChatLogFile
{
    QString FileName; // the full name
    QFile File;
    quint64 LastWrite = 0; // the logs' write count at its last line
    QByteArray Pending;    // lines not written yet
};

class TChatLogs : public QObject
{
    Q_OBJECT

public:
    explicit TChatLogs(QObject *parent = nullptr);
    ~TChatLogs() override;


    // Appends a displayed line to the log of its tab, when that tab is logged.
    // Called by AddLine before the line is shown.
    void Write(const TIRCTabSheet *tab, const QString &line);
    // The full name of the tab's log, or empty when the tab is not logged now
    // (the switch of its kind off, no log folder set).
    QString LogFileNameOf(const TIRCTabSheet *tab) const;
    // Appends a line to a log file by its full name (written with the pass's
    // other lines); false when the file could not be opened, or a write it
    // caused at once failed.
    bool Append(const QString &fullName, const QString &line);
    // Closes the log file the tab wrote to (the tab is closing); a tab that
    // shares the file opens it again at its next line.
    void CloseLogOf(const TIRCTabSheet *tab);

    // Writes every line still waiting.
    void Flush();

    static constexpr size_t MaxOpenLogs = 64;
    static constexpr qsizetype MaxPendingBytes = 64 * 1024;

    // The open log files; held for each write.
    std::vector<std::unique_ptr<TChatLogFile>> OpenLogs;
    QRecursiveMutex LogLock;

private:
    TChatLogFile *FindOpen(const QString &fullName) const;
    void CloseOpen(const QString &fullName);
    static bool WritePending(TChatLogFile *log);
    bool FFlushQueued = false;
    TChatLogFile *FLastUsed = nullptr;
    quint64 FWrites = 0;

    // Where each tab's lines went: asked for with every displayed line, the
    // name is made again only when the tab's connection, kind, caption or
    // network or the settings have changed.
    struct TTabLog
    {
        TChatLogKind Kind = TChatLogKind::None;
        quint64 Generation = 0;
        QString Network;
        QString Caption;
        QString FullName;
    };
    QHash<const TIRCTabSheet *, TTabLog> FTabLogs;
};

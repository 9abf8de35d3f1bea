// TGlobalDataModule: what the windows of the application share: the small and
// large image lists, the tray icons, the 16-cell colour set and the registry
// storage (QSettings under the organisation "Orvane IRC").
//
// The pictures are drawn here with QPainter; nothing is loaded from files.
#pragma once

#include "ConstantsUnit.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <map>
#include <memory>

class QSettings;

// Numbers in the image lists (the same number in the small and the large list).
enum TImageIndex : int {
    iiConnect = 0,
    iiDisconnect = 1,
    iiJoin = 3,
    iiFindChannels = 5,
    iiSettings = 8,
    iiExit = 10,
    iiAbout = 11,
    iiException = 12,
    iiServer = 14,
    iiInvitation = 16,
    iiQuery = 18,
    iiTransfers = 32,
    iiDCCChat = 34,
    iiDebug = 43,
    iiChannel = 45,
    iiImageCount = 46,
};

class TGlobalDataModule
{
public:
    // The single module, created on first use (window thread).
    static TGlobalDataModule *Instance();
    static void DestroyInstance();

    // Small (16 by 16) and large (24 by 24) pictures; an empty icon for a
    // number without a picture.
    QIcon SmallImage(int index);
    QIcon LargeImage(int index);
    // Both sizes in one icon (actions shown in menus and on toolbars).
    QIcon ActionImage(int index);
    static constexpr int SmallImageSize = 16;
    static constexpr int LargeImageSize = 24;

    // Tray icons: 0 normal, 1 activity.
    QIcon TrayIcon(int index);

    // The colour set: 8 columns by 2 rows, cell column + 8 * row.
    static constexpr int MircColorSetColumns = 8;
    static constexpr int MircColorSetRows = 2;
    static QColor MircColorSet(int column, int row);

    // ---- registry storage ("Software\Orvane IRC": organisation "Orvane IRC",
    // no application). Booleans are written as text; "TRUE", "YES", "Y" read as
    // true and "FALSE", "NO", "N" as false, letter case ignored; anything else
    // gives the default.
    static std::unique_ptr<QSettings> AppRegStorage();
    static bool ReadBool(const QString &key, bool defaultValue);
    static void WriteBool(const QString &key, bool value);
    static bool ParseBool(const QVariant &value, bool defaultValue);

private:
    TGlobalDataModule() = default;
    static QPixmap DrawImage(int index, int size);
    // The picture drawn at the given sizes, made once per index.
    QIcon CachedImage(std::map<int, QIcon> &cache, int index, std::initializer_list<int> sizes);

    std::map<int, QIcon> FSmall;
    std::map<int, QIcon> FLarge;
    std::map<int, QIcon> FAction;
    QIcon FTray[2];
};

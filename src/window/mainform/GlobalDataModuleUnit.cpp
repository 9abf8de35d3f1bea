/*
 * Holds what the windows share: icons drawn on demand, tray icons, the colour set and the registry
 * helpers. Every picture is painted with QPainter on a 16-unit grid scaled to the requested pixel
 * size. Each icon is cached per index in one map per list, and the two tray icons are cached in
 * fixed slots. The module is a lazily created singleton. The registry helpers are static and open
 * a fresh QSettings on each call.
 */
#include "GlobalDataModuleUnit.h"

#include "ChatFormat.h"
#include "RegistryUnit.h"

#include <QPainter>
#include <QPainterPath>
#include <QSettings>

#include <cmath>

namespace {

// This stays null until Instance() is first called and is reset by DestroyInstance().
TGlobalDataModule *GModule = nullptr;

// All pictures are drawn on a 16 by 16 grid and scaled to the size asked for.
void Box(QPainter &p, const QRectF &r, const QColor &fill, const QColor &edge, qreal radius = 2)
{
    // A one-unit pen on .5 coordinates centres strokes on grid cells, so edges stay sharp at 16
    // pixels.
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

void Person(QPainter &p, qreal x, qreal y, const QColor &fill, const QColor &edge)
{
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The 6-wide head at x+3 sits centred over the 12-wide body arch. With x=2 and y=1 (iiQuery),
    // the figure spans x 2 to 14 and y 1 to 15.
    p.drawEllipse(QRectF(x + 3, y, 6, 6));
    QPainterPath body;
    body.moveTo(x, y + 14);
    body.cubicTo(x, y + 7, x + 12, y + 7, x + 12, y + 14);
    body.closeSubpath();
    p.drawPath(body);
}

void Bubble(QPainter &p, const QRectF &r, const QColor &fill, const QColor &edge, bool tailLeft)
{
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    QPolygonF tail;
    if (tailLeft)
        tail << QPointF(r.left() + 2, r.bottom() - 1) << QPointF(r.left() + 1, r.bottom() + 3)
             << QPointF(r.left() + 6, r.bottom() - 1);
    else
        tail << QPointF(r.right() - 2, r.bottom() - 1) << QPointF(r.right() - 1, r.bottom() + 3)
             << QPointF(r.right() - 6, r.bottom() - 1);
    // The tail triangle extends 3 units below the bubble. WindingFill and simplified() merge it
    // with the rounded rectangle, so the outline is stroked once, without a seam where they meet.
    path.addPolygon(tail);
    path.setFillRule(Qt::WindingFill);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(path.simplified());
}

void Plug(QPainter &p, bool connected)
{
    const QColor edge(40, 60, 40);
    p.setPen(QPen(edge, 1));
    p.setBrush(connected ? QColor(80, 180, 80) : QColor(200, 80, 70));
    p.drawRoundedRect(QRectF(1.5, 5.5, 6, 6), 1.5, 1.5);
    p.drawRoundedRect(QRectF(8.5, 5.5, 6, 6), 1.5, 1.5);
    p.setPen(QPen(edge, 1.5));
    // In the connected state, a short line bridges the gap between the two halves at x 7.5 to 8.5.
    // In the disconnected state, a slanted line crosses the gap instead.
    if (connected) {
        p.drawLine(QPointF(7.5, 8.5), QPointF(8.5, 8.5));
    } else {
        p.drawLine(QPointF(7, 3), QPointF(9, 14));
    }
    p.drawLine(QPointF(0, 7), QPointF(1.5, 7));
    p.drawLine(QPointF(0, 10), QPointF(1.5, 10));
    p.drawLine(QPointF(14.5, 8.5), QPointF(16, 8.5));
}

// An index without a case draws nothing, which leaves the pixmap transparent.
void DrawOnGrid(QPainter &p, int index)
{
    switch (index) {
    case iiConnect:
        Plug(p, true);
        break;
    case iiDisconnect:
        Plug(p, false);
        break;
    case iiJoin: {
        Box(p, QRectF(0.5, 2.5, 10, 11), QColor(90, 140, 220), QColor(30, 60, 120));
        p.setPen(QPen(Qt::white, 1.4));
        p.drawLine(QPointF(4, 4.5), QPointF(3, 11.5));
        p.drawLine(QPointF(7.5, 4.5), QPointF(6.5, 11.5));
        p.drawLine(QPointF(2, 6.5), QPointF(9, 6.5));
        p.drawLine(QPointF(1.5, 9.5), QPointF(8.5, 9.5));
        p.setPen(QPen(QColor(40, 140, 40), 2));
        p.drawLine(QPointF(12.5, 5), QPointF(12.5, 12));
        p.drawLine(QPointF(9, 8.5), QPointF(16, 8.5));
        break;
    }
    case iiFindChannels:
        p.setPen(QPen(QColor(60, 60, 60), 1.6));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        p.setPen(QPen(QColor(120, 80, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
        break;
    case iiSettings: {
        p.setPen(QPen(QColor(70, 70, 80), 1));
        p.setBrush(QColor(160, 165, 180));
        QPainterPath gear;
        // There are eight teeth, one every 45 degrees on radius 5.5 around (8,8). For example, i=2
        // gives angle pi/2 and a tooth centred at (8,13.5). Together with the body circle they are
        // merged into one outline.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            const QPointF c(8 + 5.5 * std::cos(a), 8 + 5.5 * std::sin(a));
            gear.addEllipse(c, 2.2, 2.2);
        }
        gear.addEllipse(QPointF(8, 8), 5.5, 5.5);
        gear.setFillRule(Qt::WindingFill);
        p.drawPath(gear.simplified());
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 2, 2);
        break;
    }
    case iiExit:
        Box(p, QRectF(2.5, 1.5, 8, 13), QColor(170, 120, 70), QColor(90, 60, 30), 1);
        p.setPen(QPen(QColor(200, 40, 40), 2));
        p.drawLine(QPointF(7, 8), QPointF(15, 8));
        p.drawLine(QPointF(12, 5), QPointF(15, 8));
        p.drawLine(QPointF(12, 11), QPointF(15, 8));
        break;
    case iiAbout:
        p.setPen(QPen(QColor(30, 70, 150), 1));
        p.setBrush(QColor(70, 130, 220));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 7), QPointF(8, 12.5));
        p.drawPoint(QPointF(8, 4));
        break;
    case iiException:
        p.setPen(QPen(QColor(150, 30, 30), 1));
        p.setBrush(QColor(220, 60, 50));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case iiServer:
        Box(p, QRectF(3.5, 0.5, 9, 15), QColor(120, 130, 150), QColor(50, 55, 70), 1.5);
        p.setPen(QPen(QColor(50, 55, 70), 1));
        p.drawLine(QPointF(5, 4.5), QPointF(11, 4.5));
        p.drawLine(QPointF(5, 7.5), QPointF(11, 7.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 230, 90));
        p.drawEllipse(QRectF(6.5, 11, 3, 3));
        break;
    case iiInvitation:
        Box(p, QRectF(0.5, 3.5, 15, 10), QColor(250, 240, 200), QColor(140, 110, 50), 1);
        p.setPen(QPen(QColor(140, 110, 50), 1));
        p.drawLine(QPointF(0.5, 3.5), QPointF(8, 9));
        p.drawLine(QPointF(15.5, 3.5), QPointF(8, 9));
        break;
    case iiQuery:
        Person(p, 2, 1, QColor(250, 200, 90), QColor(150, 100, 20));
        break;
    case iiTransfers:
        p.setPen(QPen(QColor(30, 110, 40), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(5, 2), QPointF(5, 13));
        p.drawLine(QPointF(2, 10), QPointF(5, 13));
        p.drawLine(QPointF(8, 10), QPointF(5, 13));
        p.setPen(QPen(QColor(30, 70, 170), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(11, 14), QPointF(11, 3));
        p.drawLine(QPointF(8, 6), QPointF(11, 3));
        p.drawLine(QPointF(14, 6), QPointF(11, 3));
        break;
    case iiDCCChat:
        Bubble(p, QRectF(0.5, 0.5, 10, 7), QColor(120, 180, 240), QColor(30, 70, 140), true);
        Bubble(p, QRectF(5.5, 6.5, 10, 7), QColor(250, 220, 110), QColor(140, 100, 20), false);
        break;
    case iiDebug: {
        p.setPen(QPen(QColor(40, 40, 40), 1));
        // Three pairs of legs, at y = 6, 9 and 12, each slanting down from the outer edge toward
        // the body.
        for (int i = 0; i < 3; ++i) {
            const qreal y = 6 + i * 3;
            p.drawLine(QPointF(2, y - 1), QPointF(5, y));
            p.drawLine(QPointF(14, y - 1), QPointF(11, y));
        }
        p.drawLine(QPointF(6, 2), QPointF(7, 4));
        p.drawLine(QPointF(10, 2), QPointF(9, 4));
        p.setBrush(QColor(200, 60, 40));
        p.drawEllipse(QRectF(4.5, 4.5, 7, 10));
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QRectF(5.5, 2.5, 5, 4));
        p.drawLine(QPointF(8, 6), QPointF(8, 14));
        break;
    }
    case iiChannel:
        Box(p, QRectF(0.5, 0.5, 15, 15), QColor(90, 140, 220), QColor(30, 60, 120), 3);
        p.setPen(QPen(Qt::white, 1.6));
        p.drawLine(QPointF(6.5, 3), QPointF(5, 13));
        p.drawLine(QPointF(11, 3), QPointF(9.5, 13));
        p.drawLine(QPointF(3, 6.5), QPointF(13.5, 6.5));
        p.drawLine(QPointF(2.5, 9.5), QPointF(13, 9.5));
        break;
    default:
        break;
    }
}

// This must list exactly the cases that DrawOnGrid draws. Any index missing here gets an empty
// icon even if it has a drawing.
bool HasPicture(int index)
{
    switch (index) {
    case iiConnect: case iiDisconnect: case iiJoin: case iiFindChannels: case iiSettings: case iiExit:
    case iiAbout: case iiException: case iiServer: case iiInvitation: case iiQuery: case iiTransfers:
    case iiDCCChat: case iiDebug: case iiChannel:
        return true;
    default:
        return false;
    }
}

} // namespace

TGlobalDataModule *TGlobalDataModule::Instance()
{
    // The module is created on the first call, and the same pointer is returned until
    // DestroyInstance().
    if (!GModule)
        GModule = new TGlobalDataModule();
    return GModule;
}

void TGlobalDataModule::DestroyInstance()
{
    // Calling this twice is harmless. A later Instance() builds a new module with empty caches.
    delete GModule;
    GModule = nullptr;
}

QPixmap TGlobalDataModule::DrawImage(int index, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale maps the grid to the pixmap. For size 24 the factor is 1.5, so grid point 16 lands
    // on pixel 24.
    p.scale(size / 16.0, size / 16.0);
    DrawOnGrid(p, index);
    return pixmap;
}

QIcon TGlobalDataModule::CachedImage(std::map<int, QIcon> &cache, int index, std::initializer_list<int> sizes)
{
    // Indices without a picture are never cached and return a null icon.
    if (!HasPicture(index))
        return QIcon();
    auto it = cache.find(index);
    // The sizes are used only the first time an index is drawn. Later calls return the cached icon
    // whatever sizes they pass.
    if (it == cache.end()) {
        QIcon icon;
        for (int size : sizes)
            icon.addPixmap(DrawImage(index, size));
        it = cache.emplace(index, icon).first;
    }
    return it->second;
}

QIcon TGlobalDataModule::SmallImage(int index)
{
    // Small pictures are made at 16 and 32 pixels. Large pictures are made at 24 and 48.
    return CachedImage(FSmall, index, {SmallImageSize, SmallImageSize * 2});
}

QIcon TGlobalDataModule::LargeImage(int index)
{
    return CachedImage(FLarge, index, {LargeImageSize, LargeImageSize * 2});
}

QIcon TGlobalDataModule::ActionImage(int index)
{
    // Action icons carry 16, 24, 32 and 48 pixel versions, so menus and toolbars each find a
    // matching size.
    return CachedImage(FAction, index, {SmallImageSize, LargeImageSize, SmallImageSize * 2, LargeImageSize * 2});
}

QIcon TGlobalDataModule::TrayIcon(int index)
{
    // Any value other than 1 selects slot 0, so 5 or -1 both give the normal icon.
    index = index == 1 ? 1 : 0;
    // Each slot is drawn once, at 16, 22 and 32 pixels.
    if (FTray[index].isNull()) {
        for (int size : {16, 22, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / 16.0, size / 16.0);
            Bubble(p, QRectF(0.5, 1.5, 15, 10), index ? QColor(250, 150, 40) : QColor(90, 140, 220),
                   index ? QColor(150, 70, 10) : QColor(30, 60, 120), true);
            p.setPen(QPen(Qt::white, 1.4));
            p.drawLine(QPointF(6, 3.5), QPointF(5, 9.5));
            p.drawLine(QPointF(9.5, 3.5), QPointF(8.5, 9.5));
            p.drawLine(QPointF(3.5, 5.5), QPointF(11.5, 5.5));
            p.drawLine(QPointF(3, 7.8), QPointF(11, 7.8));
            // Only the activity slot gets the extra filled circle in the lower right.
            if (index) {
                p.setPen(QPen(QColor(150, 20, 20), 1));
                p.setBrush(QColor(230, 40, 40));
                p.drawEllipse(QRectF(10, 9, 5.5, 5.5));
            }
            // The painter is ended so painting is finished before the pixmap is added to the icon.
            p.end();
            FTray[index].addPixmap(pixmap);
        }
    }
    return FTray[index];
}

QColor TGlobalDataModule::MircColorSet(int column, int row)
{
    const int cell = column + MircColorSetColumns * row;
    // The cell is computed first but read only after the check. For example, column 3 and row 1
    // give cell 11. Out-of-range input returns an invalid QColor.
    if (column < 0 || column >= MircColorSetColumns || row < 0 || row >= MircColorSetRows)
        return QColor();
    const TColor c = MircColors[cell];
    // The packed value holds red in the low byte, green in bits 8 to 15 and blue in bits 16 to 23.
    // For example, 0x0000FF gives red 255, green 0 and blue 0.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

std::unique_ptr<QSettings> TGlobalDataModule::AppRegStorage()
{
    // Each call opens a new QSettings owned by the caller. ReadBool and WriteBool drop theirs at
    // the end of the statement.
    return OpenRegistry();
}

// A real bool variant is returned as is. Otherwise the text is trimmed and upper-cased: " yes "
// becomes "YES" and reads as true, while "1" or an empty string gives defaultValue.
bool TGlobalDataModule::ParseBool(const QVariant &value, bool defaultValue)
{
    if (!value.isValid())
        return defaultValue;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toUpper();
    if (text == QLatin1String("TRUE") || text == QLatin1String("YES") || text == QLatin1String("Y"))
        return true;
    if (text == QLatin1String("FALSE") || text == QLatin1String("NO") || text == QLatin1String("N"))
        return false;
    return defaultValue;
}

bool TGlobalDataModule::ReadBool(const QString &key, bool defaultValue)
{
    return ParseBool(AppRegStorage()->value(key), defaultValue);
}

void TGlobalDataModule::WriteBool(const QString &key, bool value)
{
    // Writing "True" or "False" as text keeps the value readable by ParseBool.
    AppRegStorage()->setValue(key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

/*
 * Draws the eight smiley pictures in code and gives them to the chat view. The Smileys table pairs
 * each two-character text with a picture number. DrawPicture switches on that number to paint a 12
 * by 12 image with QPainter. SmileyImage keeps each drawn image in a static map, and SmileyImageId
 * registers that image with TKlRichEdit once, under the smiley's own text, and keeps the returned
 * id for later calls.
 */
#include "Smileys.h"

#include "KeltCompUnit.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

// Each Picture number here needs a matching case in DrawPicture, or it gets a null image.
// SmileyPictureAt only looks further when the first character is ':', ';', '^' or '<', so an entry
// starting with any other character would never match.
const TSmiley Smileys[SmileyCount] = {
    {':', ')', 29}, // smiling
    {';', ')', 36}, // winking
    {':', '(', 13}, // sad
    {':', 'D', 15}, // laughing
    {':', 'P', 31}, // tongue out
    {'^', '^', 7},  // happy, eyes closed
    {'<', '3', 19}, // heart
    {':', '|', 2},  // straight face
};

namespace {

const QColor FaceYellow(255, 214, 41);
const QColor FaceRed(236, 72, 60);
const QColor FaceBlue(86, 140, 230);
const QColor Outline(120, 84, 10);
const QColor Feature(70, 45, 10);

// The circle runs from y 1.5 to 11.5, so with the clip set in DrawPicture the top row of the image
// stays empty.
void DrawFace(QPainter &p, const QColor &fill, const QColor &outline)
{
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 1.5, 10.5, 10));
}

void DrawEyes(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Feature);
    p.drawRect(QRectF(3.5, 4.5, 1.2, 2));
    p.drawRect(QRectF(6.8, 4.5, 1.2, 2));
}

QImage DrawPicture(int picture)
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(0, 1, 12, 11); // the top row stays clear
    const QPen featurePen(Feature, 1.0, Qt::SolidLine, Qt::RoundCap);
    switch (picture) {
    case 29: { // smiling
        DrawFace(p, FaceYellow, Outline);
        DrawEyes(p);
        p.setPen(featurePen);
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, counterclockwise from three o'clock. Here 200°
        // to 340° is the lower part of the ellipse, which draws the smile.
        p.drawArc(QRectF(3, 4.5, 5.5, 4.5), 200 * 16, 140 * 16);
        break;
    }
    case 36: { // winking
        DrawFace(p, FaceYellow, Outline);
        p.setPen(Qt::NoPen);
        p.setBrush(Feature);
        p.drawRect(QRectF(6.8, 4.5, 1.2, 2));
        p.setPen(featurePen);
        p.drawLine(QPointF(3, 5.5), QPointF(5, 5.5));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 4.5, 5.5, 4.5), 200 * 16, 140 * 16);
        break;
    }
    case 13: { // sad, red
        DrawFace(p, FaceRed, QColor(120, 20, 20));
        DrawEyes(p);
        p.setPen(featurePen);
        p.setBrush(Qt::NoBrush);
        // The arc runs from 30° to 150°, the upper part of a box placed low on the face, which
        // draws a frown.
        p.drawArc(QRectF(3, 8, 5.5, 4), 30 * 16, 120 * 16);
        break;
    }
    case 15: { // laughing, open mouth
        DrawFace(p, FaceYellow, Outline);
        DrawEyes(p);
        QPainterPath mouth;
        mouth.moveTo(2.8, 7);
        mouth.lineTo(8.7, 7);
        // The sweep of -180 runs clockwise from the right side through the bottom. closeSubpath
        // then joins the ends along y 7, which gives a filled lower half-disc as an open mouth.
        mouth.arcTo(QRectF(2.8, 4.5, 5.9, 5.5), 0, -180);
        mouth.closeSubpath();
        p.setPen(QPen(Feature, 0.8));
        p.setBrush(QColor(150, 30, 30));
        p.drawPath(mouth);
        break;
    }
    case 31: { // tongue out
        DrawFace(p, FaceYellow, Outline);
        DrawEyes(p);
        p.setPen(featurePen);
        p.drawLine(QPointF(3.2, 7.8), QPointF(8.3, 7.8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 80, 110));
        p.drawEllipse(QRectF(5.2, 7.8, 2.6, 2.8));
        break;
    }
    case 7: { // happy, eyes closed, open mouth
        DrawFace(p, FaceYellow, Outline);
        p.setPen(featurePen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(2.8, 4.2, 2.4, 2.4), 20 * 16, 140 * 16);
        p.drawArc(QRectF(6.3, 4.2, 2.4, 2.4), 20 * 16, 140 * 16);
        QPainterPath mouth;
        mouth.moveTo(3.5, 7.3);
        mouth.lineTo(8, 7.3);
        mouth.arcTo(QRectF(3.5, 5.3, 4.5, 4.5), 0, -180);
        mouth.closeSubpath();
        p.setPen(QPen(Feature, 0.8));
        p.setBrush(QColor(150, 30, 30));
        p.drawPath(mouth);
        break;
    }
    case 19: { // heart
        QPainterPath heart;
        heart.moveTo(6, 11);
        heart.cubicTo(0, 7, 0.2, 2, 3.3, 2);
        heart.cubicTo(4.8, 2, 5.6, 3, 6, 4);
        heart.cubicTo(6.4, 3, 7.2, 2, 8.7, 2);
        heart.cubicTo(11.8, 2, 12, 7, 6, 11);
        p.setPen(QPen(QColor(140, 10, 20), 0.8));
        p.setBrush(QColor(220, 20, 40));
        p.drawPath(heart);
        break;
    }
    case 2: { // straight face, blue
        DrawFace(p, FaceBlue, QColor(20, 50, 120));
        DrawEyes(p);
        p.setPen(featurePen);
        p.drawLine(QPointF(3.5, 8.3), QPointF(8, 8.3));
        break;
    }
    default:
        // A number with no case gets a null image. SmileyImage stores that null image too.
        return QImage();
    }
    return image;
}

} // namespace

QImage SmileyImage(int picture)
{
    // Each number is drawn only once, including numbers that have no picture.
    static std::map<int, QImage> cache;
    auto found = cache.find(picture);
    if (found == cache.end())
        found = cache.emplace(picture, DrawPicture(picture)).first;
    return found->second;
}

int SmileyImageId(int picture)
{
    static std::map<int, int> ids;
    auto found = ids.find(picture);
    if (found != ids.end())
        return found->second;
    // The alt text is the smiley's two characters. It stays empty when no table entry has this
    // number.
    QString alt;
    for (const TSmiley &s : Smileys)
        if (s.Picture == picture)
            alt = QString(QChar(s.First)) + QChar(s.Second);
    // The image is registered once per number. Later lines reuse the stored id, so the view's
    // image list does not grow with each smiley shown.
    const int id = TKlRichEdit::RegisterImage(SmileyImage(picture), alt);
    ids.emplace(picture, id);
    return id;
}

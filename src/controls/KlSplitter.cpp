/*
 * Draws splitter handles as a Base-coloured band with a centred dotted grip; the splitter makes
 * one such handle per gap through createHandle and never lets an area collapse to nothing. The
 * handle takes its grip size from the splitter's constants, so both grip axes are set in one
 * place.
 */
#include "KlSplitter.h"

#include <QPainter>

TKlSplitterHandle::TKlSplitterHandle(Qt::Orientation orientation, QSplitter *parent)
    : QSplitterHandle(orientation, parent)
{
}

// The grip spans the handle's full thickness and is centred along its length. Example: a
// vertical-orientation handle 200 wide has centre x 99, so the 30-wide grip runs from x 84 to 113.
QRect TKlSplitterHandle::GripRect() const
{
    const QRect r = rect();
    if (orientation() == Qt::Vertical) // areas stacked vertically: a horizontal bar
        return QRect(r.center().x() - TKlSplitter::VerticalGripWidth / 2, r.top(), TKlSplitter::VerticalGripWidth,
                     r.height());
    return QRect(r.left(), r.center().y() - TKlSplitter::HorizontalGripHeight / 2, r.width(),
                 TKlSplitter::HorizontalGripHeight);
}

void TKlSplitterHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    // A dotted grip as toolbars draw theirs: light dots with a dark dot beside.
    const QRect grip = GripRect();
    const QColor dark = pal.color(QPalette::Dark);
    const QColor light = pal.color(QPalette::Light);
    if (orientation() == Qt::Vertical) {
        const int y = grip.center().y() - 1;
        // Dots sit 3 pixels apart, each light dot with a dark one diagonally below-right. Stopping
        // at x + 1 <= right keeps that dark dot inside the grip: for 84..113 the light dots run x
        // 85 to 112, ten pairs.
        for (int x = grip.left() + 1; x + 1 <= grip.right(); x += 3) {
            painter.fillRect(x, y, 1, 1, light);
            painter.fillRect(x + 1, y + 1, 1, 1, dark);
        }
    } else {
        const int x = grip.center().x() - 1;
        for (int y = grip.top() + 1; y + 1 <= grip.bottom(); y += 3) {
            painter.fillRect(x, y, 1, 1, light);
            painter.fillRect(x + 1, y + 1, 1, 1, dark);
        }
    }
}

TKlSplitter::TKlSplitter(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
}

QSplitterHandle *TKlSplitter::createHandle()
{
    return new TKlSplitterHandle(orientation(), this);
}

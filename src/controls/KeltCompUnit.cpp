/*
 * Draws a progress bar with its own look, and a label that tracks whether the pointer is over it.
 * Each paint renders the bar into an off-screen RGB32 image: the resource background in three
 * slices, ticks shaded pixel by pixel, then the filled part in ten row shades computed once from
 * one base colour. In marquee mode a timer advances the block that DoDrawItem reads; otherwise the
 * fill follows value, minimum and maximum.
 */
#include "KeltCompUnit.h"

#include <QEnterEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>

// Resources of a static library are registered by hand, outside any namespace.
static void InitKeltResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(KeltComp);
        return true;
    }();
    (void)done;
}

namespace {

// The filled part's base colour and its shading, row 1 to row 10 of the bar.
constexpr uint32_t FillBaseRgb = 0xAED66Eu; // red 174, green 214, blue 110
// In the 12-row image the fill covers rows 1 to 10 and the ticks rows 2 to 10; a marquee block
// narrower than 5 pixels is widened to 5.
constexpr int FillFirstRow = 1;
constexpr int FillRows = 10;
constexpr int TickFirstRow = 2;
constexpr int TickLastRow = 10;
constexpr int MinimumFillWidth = 5;

// Moves a TKlColor's HSL lightness by points, clamped to 0..100, keeping hue and saturation;
// RgbToColor swaps it into the red-high order RgbToHsl reads.
TKlColor LighterBy(TKlColor color, int points)
{
    const THslValue hsl = RgbToHsl(RgbToColor(color));
    const int lightness = std::clamp(int(HslLightness(hsl)) + points, 0, 100);
    uint8_t r, g, b;
    HslToRgb(MakeHsl(HslHue(hsl), HslSaturation(hsl), unsigned(lightness)), r, g, b);
    return KlColor::FromRgb(r, g, b);
}

// Row 0 is the base, rows 1 and 2 white, row 3 the base halfway to white, rows 4 to 7 each 7
// lightness points darker than the row before, and rows 8 and 9 row 7 brightened by 8 and 16
// percent.
const std::array<QRgb, FillRows> &FillShades()
{
    static const std::array<QRgb, FillRows> shades = [] {
        const QPalette palette; // only fixed colours below: the palette is never read
        std::array<TKlColor, FillRows> c{};
        const TKlColor base = RgbToColor(FillBaseRgb);
        const TKlColor white = KlColor::FromRgb(255, 255, 255);
        c[0] = base;
        c[1] = white;
        c[2] = white;
        c[3] = Brighten(base, 50, palette);
        for (int i = 4; i < 8; ++i)
            c[size_t(i)] = LighterBy(c[size_t(i - 1)], -7);
        c[8] = Brighten(c[7], 8, palette);
        c[9] = Brighten(c[7], 16, palette);
        std::array<QRgb, FillRows> rgb{};
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = qRgb(int(c[i] & 0xFFu), int((c[i] >> 8) & 0xFFu), int((c[i] >> 16) & 0xFFu));
        return rgb;
    }();
    return shades;
}

// A pixel goes through TKlColor so Brighten and Darken can shift it; as a fixed colour it never
// reads the palette.
QRgb Shifted(QRgb pixel, int percent, bool brighter)
{
    static const QPalette palette;
    const TKlColor c = KlColor::FromRgb(unsigned(qRed(pixel)), unsigned(qGreen(pixel)), unsigned(qBlue(pixel)));
    const TKlColor s = brighter ? Brighten(c, percent, palette) : Darken(c, percent, palette);
    return qRgb(int(s & 0xFFu), int((s >> 8) & 0xFFu), int((s >> 16) & 0xFFu));
}

void ShiftPixel(QImage &image, int x, int y, int percent, bool brighter)
{
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    image.setPixel(x, y, Shifted(image.pixel(x, y), percent, brighter));
}

} // namespace

// ---------------------------------------------------------------------------

TKeltProgressBar::TKeltProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    InitKeltResources();
    setFixedHeight(BarHeight);
    setTextVisible(false);
    FAnimateTimer = new QTimer(this);
    FAnimateTimer->setInterval(AnimateIntervalMs);
    connect(FAnimateTimer, &QTimer::timeout, this, &TKeltProgressBar::AnimateTick);
}

TKeltProgressBar::~TKeltProgressBar() = default;

const QImage &TKeltProgressBar::BackgroundImage()
{
    InitKeltResources();
    static const QImage image =
        QImage(QStringLiteral(":/kelt/progressback")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

void TKeltProgressBar::SetMarquee(bool on)
{
    FMarquee = on;
    FBlockWidth = 0;
    FBlockStart = 0;
    FMovingBack = false;
    if (on)
        FAnimateTimer->start();
    else
        FAnimateTimer->stop();
    update();
}

bool TKeltProgressBar::Animating() const
{
    return FAnimateTimer->isActive();
}

void TKeltProgressBar::AnimateTick()
{
    const int w = width();
    // After growing to full width, the block moves forward until one more step would pass the
    // right edge, turns there, and moves back until it reaches 0.
    if (FBlockWidth < FullBlockWidth) {
        ++FBlockWidth;
    } else if (!FMovingBack) {
        if (FBlockStart + FBlockWidth + 1 > w) {
            // At width 150 the block turns with start 60 and end 150; the max keeps the start at 0
            // on a bar narrower than the block.
            FBlockStart = std::max(0, w - FBlockWidth);
            FMovingBack = true;
        } else {
            ++FBlockStart;
        }
    } else {
        if (FBlockStart - 1 < 0) {
            FBlockStart = 0;
            FMovingBack = false;
        } else {
            --FBlockStart;
        }
    }
    update();
}

QSize TKeltProgressBar::sizeHint() const
{
    return {150, BarHeight};
}

QSize TKeltProgressBar::minimumSizeHint() const
{
    return {2 * BackgroundSlice, BarHeight};
}

QImage TKeltProgressBar::DoDrawItem() const
{
    const int w = std::max(1, width());
    QImage image(w, BarHeight, QImage::Format_RGB32);
    image.fill(palette().color(backgroundRole()));

    // 1. The background in three slices.
    {
        const QImage &back = BackgroundImage();
        QPainter p(&image);
        // On a narrow bar the end slices shrink to half the width each: width 30 uses two slices
        // of 15 and no middle.
        const int slice = std::min(BackgroundSlice, w / 2);
        const int middle = w - 2 * slice;
        p.drawImage(QRect(0, 0, slice, BarHeight), back, QRect(0, 0, slice, BarHeight));
        if (middle > 0)
            p.drawImage(QRect(slice, 0, middle, BarHeight), back, QRect(BackgroundSlice, 0, 1, BarHeight));
        p.drawImage(QRect(w - slice, 0, slice, BarHeight), back,
                    QRect(back.width() - slice, 0, slice, BarHeight));
    }

    // 2. A tick mark at every tenth.
    for (int i = 1; i < 10; ++i) {
        // Width 150 puts ticks at 15, 30, up to 135: that column darkened by 10 percent and the
        // next brightened by 15.
        const int x = w * i / 10;
        for (int y = TickFirstRow; y <= TickLastRow; ++y) {
            ShiftPixel(image, x, y, 10, false);
            ShiftPixel(image, x + 1, y, 15, true);
        }
    }

    // 3. The filled part.
    int from = 0;
    int to = 0;
    if (FMarquee) {
        from = std::clamp(FBlockStart, 0, w);
        to = std::clamp(FBlockStart + FBlockWidth, 0, w);
        // Width 150, start 0 and block width 2 becomes 0 to 5; near the right edge the range is
        // pushed left to stay 5 wide.
        if (to - from < MinimumFillWidth) {
            to = std::min(w, from + MinimumFillWidth);
            from = std::max(0, to - MinimumFillWidth);
        }
    } else if (value() > 0 && value() > minimum() && maximum() > minimum()) {
        const qint64 done = std::min<qint64>(value(), maximum()) - minimum();
        // Range 0 to 200 at value 50 on width 150 fills 150 * 50 / 200 = 37 columns; 64-bit
        // arithmetic keeps the product from overflowing.
        to = int(qint64(w) * done / (qint64(maximum()) - minimum()));
    }
    if (to > from) {
        const auto &shades = FillShades();
        for (int row = 0; row < FillRows; ++row) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(FillFirstRow + row));
            std::fill(line + from, line + to, shades[size_t(row)]);
        }
        // Both edge columns are darkened, by 12 percent on the first and last fill rows and 6
        // elsewhere; a one-column fill is darkened once.
        const int last = to - 1;
        for (int y = FillFirstRow; y < FillFirstRow + FillRows; ++y) {
            const bool corner = y == FillFirstRow || y == FillFirstRow + FillRows - 1;
            ShiftPixel(image, from, y, corner ? 12 : 6, false);
            if (last != from)
                ShiftPixel(image, last, y, corner ? 12 : 6, false);
        }
    }
    return image;
}

void TKeltProgressBar::paintEvent(QPaintEvent *)
{
    const QImage picture = DoDrawItem();
    QPainter painter(this);
    painter.drawImage(0, (height() - BarHeight) / 2, picture);
}

// ---------------------------------------------------------------------------

void TKeltLabel::enterEvent(QEnterEvent *event)
{
    FMouseOver = true;
    update();
    QLabel::enterEvent(event);
}

void TKeltLabel::leaveEvent(QEvent *event)
{
    FMouseOver = false;
    update();
    QLabel::leaveEvent(event);
}

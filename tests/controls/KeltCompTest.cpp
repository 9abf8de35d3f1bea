// The colour helpers, the progress bar's drawing and marquee, the hover label.
#include "KeltCompUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPalette>

#include <stdexcept>

namespace {

struct THslCase {
    const char *name;
    uint32_t rgb;
    unsigned hue, saturation, lightness;
};

const THslCase HslCases[] = {
    {"red", 0xFF0000, 0, 100, 50},
    {"green", 0x00FF00, 120, 100, 50},
    {"blue", 0x0000FF, 240, 100, 50},
    {"white", 0xFFFFFF, 0, 0, 100},
    {"black", 0x000000, 0, 0, 0},
    {"grey 128", 0x808080, 0, 0, 50},
    {"yellow", 0xFFFF00, 60, 100, 50},
    {"magenta", 0xFF00FF, 300, 100, 50},
    // The bar's fill colour: 174, 214, 110 (hue 83.08, saturation 55.91,
    // lightness 63.53).
    {"bar green", 0xAED66E, 83, 56, 64},
    // Lightness exactly one half of 255 steps: 127.5 / 255 * 100 = 50, and a
    // hue of 210 from a blue-green mix.
    {"dark slate", 0x336699, 210, 50, 40},
};

} // namespace

TEST(ControlsColorUtils, RgbToHslTable)
{
    for (const THslCase &c : HslCases) {
        SCOPED_TRACE(c.name);
        const THslValue hsl = RgbToHsl(c.rgb);
        EXPECT_EQ(HslHue(hsl), c.hue);
        EXPECT_EQ(HslSaturation(hsl), c.saturation);
        EXPECT_EQ(HslLightness(hsl), c.lightness);
    }
}

TEST(ControlsColorUtils, RgbToHslRoundsHalvesToEven)
{
    // Lightness of (1, 0, 0): 0.5 / 255 * 100 = 0.196 -> 0; of grey 0x7F:
    // 49.8 -> 50. Saturation of 0x010000: d / (max + min) = 1 -> 100.
    EXPECT_EQ(HslLightness(RgbToHsl(0x010000)), 0u);
    EXPECT_EQ(HslSaturation(RgbToHsl(0x010000)), 100u);
    EXPECT_EQ(HslLightness(RgbToHsl(0x7F7F7F)), 50u);
    // Saturations of exactly one half: 2 / 16 = 12.5 -> 12, 6 / 16 = 37.5 -> 38,
    // 10 / 16 = 62.5 -> 62 (rounding half up would give 13, 38, 63).
    EXPECT_EQ(HslSaturation(RgbToHsl(0x090807)), 12u);
    EXPECT_EQ(HslSaturation(RgbToHsl(0x0B0805)), 38u);
    EXPECT_EQ(HslSaturation(RgbToHsl(0x0D0803)), 62u);
}

TEST(ControlsColorUtils, HslToRgbGivesTheColoursBack)
{
    const struct {
        THslValue hsl;
        uint8_t r, g, b;
    } cases[] = {
        {MakeHsl(0, 100, 50), 255, 0, 0},
        {MakeHsl(120, 100, 50), 0, 255, 0},
        {MakeHsl(240, 100, 50), 0, 0, 255},
        {MakeHsl(0, 0, 100), 255, 255, 255},
        {MakeHsl(0, 0, 0), 0, 0, 0},
        {MakeHsl(0, 0, 50), 128, 128, 128}, // 127.5 rounds to even 128
        {MakeHsl(210, 50, 40), 51, 102, 153},
        {MakeHsl(360, 100, 50), 255, 0, 0}, // a full turn is red again
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "hsl " << HslHue(c.hsl) << "," << HslSaturation(c.hsl) << ","
                                        << HslLightness(c.hsl));
        uint8_t r = 1, g = 1, b = 1;
        HslToRgb(c.hsl, r, g, b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
    uint8_t r, g, b;
    EXPECT_THROW(HslToRgb(MakeHsl(0, 101, 50), r, g, b), std::range_error);
    EXPECT_THROW(HslToRgb(MakeHsl(361, 50, 50), r, g, b), std::range_error);
}

TEST(ControlsColorUtils, HueToRgbSegments)
{
    const struct {
        double h, expected;
    } cases[] = {
        {0.0, 0.2},         // p
        {0.1, 0.2 + 0.6 * 0.6}, // rising: p + (q - p) * 6h
        {0.3, 0.8},         // q
        {0.6, 0.2 + 0.6 * (2.0 / 3.0 - 0.6) * 6}, // falling
        {0.9, 0.2},         // p
        {-0.9, 0.2 + 0.6 * 0.6}, // folded up by one turn
        {1.3, 0.8},         // folded down by one turn
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_NEAR(HueToRgb(c.h, 0.8, 0.2), c.expected, 1e-9);
    }
}

TEST(ControlsColorUtils, BrightenAndDarken)
{
    const QPalette palette;
    const TKlColor black = KlColor::FromRgb(0, 0, 0);
    const TKlColor white = KlColor::FromRgb(255, 255, 255);
    const TKlColor mixed = KlColor::FromRgb(10, 100, 200);
    const struct {
        const char *name;
        bool brighten;
        TKlColor color;
        int percent;
        TKlColor expected;
    } cases[] = {
        {"black brightened by 50", true, black, 50, KlColor::FromRgb(127, 127, 127)},
        {"white darkened by 50", false, white, 50, KlColor::FromRgb(128, 128, 128)},
        {"0 per cent", true, mixed, 0, mixed},
        {"negative per cent", false, mixed, -5, mixed},
        {"above 100 counts as 100 (brighten)", true, mixed, 250, white},
        {"above 100 counts as 100 (darken)", false, mixed, 101, black},
        // 10 + 15 * 245 / 100 = 46, 100 + 15 * 155 / 100 = 123, 200 + 15 * 55 / 100 = 208
        {"channels apart, integer division", true, mixed, 15, KlColor::FromRgb(46, 123, 208)},
        // 10 - 1, 100 - 10, 200 - 20
        {"darken by 10", false, mixed, 10, KlColor::FromRgb(9, 90, 180)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TKlColor got = c.brighten ? Brighten(c.color, c.percent, palette) : Darken(c.color, c.percent, palette);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ControlsColorUtils, SystemColoursAreResolvedFirst)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(200, 100, 50));
    EXPECT_EQ(Darken(KlColor::Window, 0, palette), KlColor::FromRgb(200, 100, 50));
    EXPECT_EQ(Darken(KlColor::Window, 50, palette), KlColor::FromRgb(100, 50, 25));
}

// ---------------------------------------------------------------------------

TEST(ControlsProgressBar, MarqueeGrowsTravelsAndTurnsOnA300PixelBar)
{
    TKeltProgressBar bar;
    bar.resize(300, TKeltProgressBar::BarHeight);
    bar.SetMarquee(true);
    EXPECT_TRUE(bar.Animating());
    EXPECT_EQ(bar.BlockWidth(), 0);

    for (int tick = 1; tick <= 90; ++tick) {
        bar.AnimateTick();
        ASSERT_EQ(bar.BlockWidth(), tick);
        ASSERT_EQ(bar.BlockStart(), 0);
    }
    // Full: it travels one pixel per tick until its end meets the right edge.
    for (int tick = 1; tick <= 210; ++tick) {
        bar.AnimateTick();
        ASSERT_EQ(bar.BlockWidth(), 90);
        ASSERT_EQ(bar.BlockStart(), tick);
        ASSERT_FALSE(bar.MovingBack());
    }
    // The next step would pass the edge: it turns with its end at the edge.
    bar.AnimateTick();
    EXPECT_TRUE(bar.MovingBack());
    EXPECT_EQ(bar.BlockStart(), 210);
    // Back to the left edge, then forward again.
    for (int tick = 1; tick <= 210; ++tick)
        bar.AnimateTick();
    EXPECT_EQ(bar.BlockStart(), 0);
    EXPECT_TRUE(bar.MovingBack());
    bar.AnimateTick();
    EXPECT_FALSE(bar.MovingBack());
    EXPECT_EQ(bar.BlockStart(), 0);
    bar.AnimateTick();
    EXPECT_EQ(bar.BlockStart(), 1);

    // Switching resets the block and stops the timer.
    bar.SetMarquee(false);
    EXPECT_FALSE(bar.Animating());
    EXPECT_EQ(bar.BlockWidth(), 0);
    EXPECT_EQ(bar.BlockStart(), 0);
}

TEST(ControlsProgressBar, MarqueeDrawsOnlyTheBlock)
{
    TKeltProgressBar bar;
    bar.resize(300, TKeltProgressBar::BarHeight);
    const QImage empty = bar.DoDrawItem();
    bar.SetMarquee(true);
    for (int tick = 0; tick < 90 + 50; ++tick)
        bar.AnimateTick(); // block from 50 to 140
    const QImage drawn = bar.DoDrawItem();
    auto columnChanged = [&](int x) {
        for (int y = 0; y < TKeltProgressBar::BarHeight; ++y)
            if (drawn.pixel(x, y) != empty.pixel(x, y))
                return true;
        return false;
    };
    EXPECT_FALSE(columnChanged(49));
    EXPECT_TRUE(columnChanged(50));
    EXPECT_TRUE(columnChanged(139));
    EXPECT_FALSE(columnChanged(140));
    // A block just starting is drawn 5 pixels wide.
    bar.SetMarquee(true);
    bar.AnimateTick();
    const QImage thin = bar.DoDrawItem();
    EXPECT_NE(thin.pixel(4, 5), empty.pixel(4, 5));
    EXPECT_EQ(thin.pixel(5, 5), empty.pixel(5, 5));
}

TEST(ControlsProgressBar, AtZeroOnlyBackgroundAndTicks)
{
    TKeltProgressBar bar;
    bar.resize(300, TKeltProgressBar::BarHeight);
    bar.setRange(0, 100);
    bar.setValue(0);
    const QImage image = bar.DoDrawItem();
    ASSERT_EQ(image.size(), QSize(300, TKeltProgressBar::BarHeight));

    const QImage &back = TKeltProgressBar::BackgroundImage();
    ASSERT_EQ(back.size(), QSize(214, 12));
    const QPalette palette;
    auto asColor = [](QRgb p) { return KlColor::FromRgb(unsigned(qRed(p)), unsigned(qGreen(p)), unsigned(qBlue(p))); };
    auto isTick = [](int x) {
        for (int i = 1; i < 10; ++i)
            if (x == 300 * i / 10 || x == 300 * i / 10 + 1)
                return true;
        return false;
    };
    // Between the end slices every column other than a tick is the picture's
    // 21st column (the picture is opaque there).
    for (int x = 20; x < 280; ++x) {
        if (isTick(x))
            continue;
        for (int y = 0; y < 12; ++y)
            ASSERT_EQ(image.pixel(x, y), back.pixel(20, y)) << x << "," << y;
    }
    // The end slices are the picture's ends.
    for (int y = 1; y < 11; ++y) {
        EXPECT_EQ(image.pixel(5, y), back.pixel(5, y));
        EXPECT_EQ(image.pixel(295, y), back.pixel(209, y));
    }
    // Tick marks: the column darkened by 10 per cent, the next brightened by
    // 15, in rows 2 to 10 only.
    for (int y = 0; y < 12; ++y) {
        const TKlColor plain = asColor(back.pixel(20, y));
        const bool inTick = y >= 2 && y <= 10;
        EXPECT_EQ(asColor(image.pixel(150, y)), inTick ? Darken(plain, 10, palette) : plain) << y;
        EXPECT_EQ(asColor(image.pixel(151, y)), inTick ? Brighten(plain, 15, palette) : plain) << y;
    }

    // At one half, the left half is filled and the right half untouched.
    bar.setValue(50);
    const QImage half = bar.DoDrawItem();
    EXPECT_NE(half.pixel(100, 5), image.pixel(100, 5));
    EXPECT_NE(half.pixel(149, 5), image.pixel(149, 5));
    EXPECT_EQ(half.pixel(150, 5), image.pixel(150, 5));
    EXPECT_EQ(half.pixel(200, 5), image.pixel(200, 5));
    // Row 0 and row 11 keep the background; the fill is rows 1 to 10.
    EXPECT_EQ(half.pixel(100, 0), image.pixel(100, 0));
    EXPECT_EQ(half.pixel(100, 11), image.pixel(100, 11));
    // The fill's first row is the base colour 174, 214, 110.
    EXPECT_EQ(half.pixel(100, 1), qRgb(174, 214, 110));
}

TEST(ControlsKeltLabel, KnowsWhenTheMouseIsOver)
{
    TKeltLabel label(QStringLiteral("link"));
    EXPECT_FALSE(label.MouseOver());
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&label, &enter);
    EXPECT_TRUE(label.MouseOver());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_FALSE(label.MouseOver());
}

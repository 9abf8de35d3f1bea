// The colour picker: the typed-number rules, clicks, keys and the drawing of
// its cells.
#include <gtest/gtest.h>

#include "TextColorFormUnit.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// Gives each of the 16 cells (8 columns, 2 rows) its own colour from n = column + 8*row, with red
// 10n and green 255-10n; column 1, row 1 gives n 9 and colour (90, 165, 100).
QColor CellColor(int column, int row)
{
    // Distinct, easily told apart colours.
    const int n = column + 8 * row;
    return QColor(10 * n, 255 - 10 * n, 100);
}

// The result of the last key fed, and whether that key ended the input.
struct TKeyRun
{
    bool Done = false;
    TColorKeyStep Last;
};

// Feeds the keys in order through one fresh key state; a key after the input has ended is reported
// as a test failure but is still fed.
TKeyRun RunKeys(const QStringList &keys)
{
    TColorKeyState state;
    TKeyRun run;
    for (const QString &key : keys) {
        EXPECT_FALSE(run.Done) << "a key after the end: " << key.toStdString();
        run.Last = ColorKeyPress(state, key);
        run.Done = run.Last.Done;
    }
    return run;
}

} // namespace

TEST(ColorKeyTest, TypedNumbersGiveTheColours)
{
    struct Case {
        QStringList Keys;
        int Fore; // -1: unchanged
        int Back;
    };
    // Up to two digits set the foreground, and a comma or a third digit moves on to the
    // background, so 1 2 3 gives 12 on 3. Numbers above 15 fall back to black text or a white
    // background, and a leading comma leaves the foreground at -1.
    const Case cases[] = {
        {{"4", "x"}, 4, 0},
        {{"1", "2", "3", "x"}, 12, 3},
        {{"4", ",", "1", "x"}, 4, 1},
        {{",", "8", "x"}, -1, 8},
        {{"9", "9", "x"}, 1, 0},          // beyond the table: black
        {{"x"}, 1, 0},                    // right after Ctrl+K: black on white
        {{"0", "4", ",", "1", "5", "x"}, 4, 15},
        {{"1", "2", "9", "9", "x"}, 12, 0}, // background 99: white
        {{"1", ",", ",", "x"}, 1, 0},     // "01", a second comma changes nothing
    };
    for (const Case &c : cases) {
        const TKeyRun run = RunKeys(c.Keys);
        const std::string name = c.Keys.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(run.Done) << name;
        EXPECT_TRUE(run.Last.Insert) << name;
        EXPECT_EQ(run.Last.Character, QStringLiteral("x")) << name;
        EXPECT_EQ(run.Last.ForeIndex, c.Fore) << name;
        EXPECT_EQ(run.Last.BackIndex, c.Back) << name;
    }
}

TEST(ColorKeyTest, KeysWithoutACharacterCloseWithoutInserting)
{
    // Enter, Escape, Backspace, Tab, an empty string and DEL each end the input with nothing
    // inserted.
    for (const QString &key : {QStringLiteral("\r"), QStringLiteral("\x1b"), QStringLiteral("\b"), QStringLiteral("\t"),
                               QString(), QStringLiteral("\x7f")}) {
        const TKeyRun run = RunKeys({"4", key});
        EXPECT_TRUE(run.Done);
        EXPECT_FALSE(run.Last.Insert) << int(key.isEmpty() ? 0 : key.at(0).unicode());
    }
}

class ColorFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cells take their colours from CellColor, and both target callbacks record their calls so
        // tests can compare them.
        Form.SetColorInfo(CellColor);
        TColorTarget target;
        target.SetTextColor = [this](int index) { Clicked << index; };
        target.InsertColored = [this](const QString &character, int fore, int back) {
            Inserted << QStringLiteral("%1/%2/%3").arg(character).arg(fore).arg(back);
        };
        Form.SetTarget(target);
    }

    TColorForm Form;
    QList<int> Clicked;
    QStringList Inserted;
};

TEST_F(ColorFormTest, TypedKeysInsertWithColoursAndHide)
{
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Choose color"));
    EXPECT_EQ(Form.size(), QSize(TColorForm::ClientWidth, TColorForm::ClientHeight));
    Form.ShowAt(QPoint(10, 10));
    ASSERT_TRUE(Form.isVisible());
    QTest::keyClicks(&Form, QStringLiteral("4,1"));
    EXPECT_TRUE(Form.isVisible());
    // The non-digit x ends the input: it is inserted with foreground 4 and background 1, and the
    // form hides.
    QTest::keyClick(&Form, Qt::Key_X, Qt::NoModifier);
    EXPECT_FALSE(Form.isVisible());
    EXPECT_EQ(Inserted, QStringList{"x/4/1"});

    // Every showing starts again; Shift alone neither ends nor counts.
    Form.ShowAt(QPoint(10, 10));
    QTest::keyClick(&Form, Qt::Key_1);
    QTest::keyClick(&Form, Qt::Key_Shift);
    EXPECT_TRUE(Form.isVisible());
    // After the digit 1, 'A' is inserted with foreground 1 and the default background 0.
    QTest::keyClick(&Form, 'A');
    EXPECT_EQ(Inserted.last(), QStringLiteral("A/1/0"));
}

TEST_F(ColorFormTest, EnterEscAndBackspaceCloseWithoutInserting)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace}) {
        Form.ShowAt(QPoint(10, 10));
        QTest::keyClick(&Form, Qt::Key_4);
        QTest::keyClick(&Form, key);
        EXPECT_FALSE(Form.isVisible()) << key;
    }
    EXPECT_TRUE(Inserted.isEmpty());
    EXPECT_TRUE(Clicked.isEmpty());
}

TEST_F(ColorFormTest, ClickingACellSetsTheTextColour)
{
    Form.ShowAt(QPoint(10, 10));
    TColorPaletteCells *cells = Form.Palette();
    // Cell (1, 1) is palette index 9 = 1 + 8*1; clicking it sets the text colour and hides the
    // form without inserting.
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, cells->CellRect(1, 1).center());
    EXPECT_EQ(Clicked, QList<int>{9});
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(Inserted.isEmpty());
}

TEST_F(ColorFormTest, CellsAreFramedFilledAndNumberedInWhiteOnBlack)
{
    TColorPaletteCells *cells = Form.Palette();
    QImage image(cells->size(), QImage::Format_RGB32);
    // Magenta shows up any pixel that the cells leave unpainted.
    image.fill(Qt::magenta);
    cells->render(&image);
    const QColor frame = cells->palette().color(QPalette::Dark);
    for (int n = 0; n < 16; ++n) {
        const QRect r = cells->CellRect(n % 8, n / 8);
        EXPECT_EQ(image.pixel(r.topLeft()), frame.rgb()) << n;
        EXPECT_EQ(image.pixel(r.bottomRight()), frame.rgb()) << n;
        // The left part of the cell is left of the number: the cell's colour.
        EXPECT_EQ(image.pixel(r.left() + 2, r.bottom() - 2), CellColor(n % 8, n / 8).rgb()) << n;
        // The number: white drawn over black, right of the middle.
        int white = 0;
        int black = 0;
        for (int y = r.top() + 1; y < r.bottom(); ++y) {
            for (int x = r.left() + 1; x < r.right(); ++x) {
                // The alpha byte is masked off so only RGB is compared against pure white and
                // black.
                const QRgb p = image.pixel(x, y) & 0xFFFFFF;
                white += p == 0xFFFFFF;
                black += p == 0x000000;
            }
        }
        EXPECT_GT(white, 3) << n;
        // More black than white inside the cell shows that the white digits sit on a black patch.
        EXPECT_GT(black, white) << n;
    }
}

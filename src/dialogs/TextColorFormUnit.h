// TColorForm: the colour picker that Ctrl+K opens above the caret of an input
// line. It shows the 16 colours of the colour table, 8 by 2, with their
// numbers; a click sets the typing colour, or the user types a colour number,
// an optional comma and a background number followed by the next character of
// the text, as in a typed colour code.
//
// The picker knows the input line only through the callbacks its user gives
// it (TColorTarget), and the colours only through ColorInfo.
#pragma once

#include <QChar>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

// What the typed keys have collected so far.
struct TColorKeyState
{
    QString Fore; // at most two characters; "-1" after a leading comma
    QString Back; // no limit
};

// What a key does.
struct TColorKeyStep
{
    bool Done = false;       // the entry ends and the picker hides
    bool Insert = false;     // Done with a character to insert
    QString Character;       // the character to insert
    int ForeIndex = -1;      // colour table entry of the text colour; -1: unchanged
    int BackIndex = 0;       // colour table entry of the background
};

// The typed-number rules: digits collect the foreground number (at most two
// digits, then the background), a comma ends the foreground ("-1" when none
// was typed: the text colour stays), any other character ends the entry with
// the colours read (foreground 1 when none or not a number, black for
// numbers beyond the table; background 0 when none, white beyond the table)
// and is inserted. A key without a printable character (Enter, Esc,
// Backspace, a null character) ends the entry without changing or inserting
// anything.
TColorKeyStep ColorKeyPress(TColorKeyState &state, const QString &key);

// The input line the picker serves.
struct TColorTarget
{
    // A click: the typing colour (of the selection, or of what is typed next)
    // becomes this colour table entry.
    std::function<void(int colorIndex)> SetTextColor;
    // A typed number ended by a character: the character goes at the end of
    // the text with these colours (foreIndex -1: the text colour as it is),
    // and the caret moves on past it.
    std::function<void(const QString &character, int foreIndex, int backIndex)> InsertColored;
};

// The 8 by 2 cells, 20 by 16 pixels each.
class TColorPaletteCells : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Columns = 8;
    static constexpr int Rows = 2;
    static constexpr int CellWidth = 20;
    static constexpr int CellHeight = 16;

    explicit TColorPaletteCells(QWidget *parent = nullptr);

    // The colour of a cell (MircColorSetGetColorInfo).
    std::function<QColor(int column, int row)> ColorInfo;
    QRect CellRect(int column, int row) const;
    // Draws one cell: frame, colour, and its number in white outlined in black.
    void DrawCell(QPainter &painter, const QRect &rect, int column, int row) const;
    // The font of the numbers: "FixedSys" at 9 points, else the system's
    // fixed-width font at that size.
    static QFont NumberFont();

    QSize sizeHint() const override;

signals:
    void CellClick(int column, int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int FPressedCell = -1;
};

class TColorForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 214;
    static constexpr int ClientHeight = 50;

    explicit TColorForm(QWidget *parent = nullptr);

    // The input line served; set before each showing.
    void SetTarget(TColorTarget target) { FTarget = std::move(target); }
    // The colours of the cells (the colour set of the shared data module).
    void SetColorInfo(std::function<QColor(int column, int row)> colorInfo);
    // Shows the picker with its top left corner at pos (screen coordinates).
    void ShowAt(const QPoint &pos);

    TColorPaletteCells *Palette() const { return FPalette; }
    const TColorKeyState &KeyState() const { return FKeyState; }

    void TBXToolPalette3CellClick(int column, int row);
    // One typed character (what FormKeyPress does).
    void FormKeyPress(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TColorPaletteCells *FPalette;
    TColorTarget FTarget;
    TColorKeyState FKeyState;
    bool FWasActive = false;
};

/*
 * Implements the Ctrl+K colour picker: a frameless pop-up holding a grid of numbered colour cells,
 * plus the key rules that turn typed digits and a final character into colour indices. A click on
 * a cell travels from TColorPaletteCells through its CellClick signal to TColorForm, which hides
 * and calls SetTextColor on its target. Typed keys go through FormKeyPress into ColorKeyPress,
 * whose collected state lives in FKeyState and is reset on every showing.
 */
#include "TextColorFormUnit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

constexpr int TableSize = 16;

// A key counts as printable only when it has at least one character and none of them is a control
// character (below 0x20, or DEL); composed text with several characters passes only if each of
// them does.
bool IsPrintable(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// The typed text as a number; fallback when empty or not a number.
int NumberOr(const QString &text, int fallback)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : fallback;
}

} // namespace

TColorKeyStep ColorKeyPress(TColorKeyState &state, const QString &key)
{
    TColorKeyStep step;
    // A single ASCII digit fills Fore up to two digits, and every later digit goes to Back: typing
    // 1, 2, 3 leaves Fore "12" and Back "3".
    if (key.size() == 1 && key.at(0).unicode() >= '0' && key.at(0).unicode() <= '9') {
        if (state.Fore.size() < 2)
            state.Fore += key;
        else
            state.Back += key;
        return step;
    }
    // A comma pads a lone foreground digit ("5" becomes "05") or stores "-1" when none was typed,
    // so Fore is two characters long and the next digits go to Back; a comma after two characters
    // changes nothing.
    if (key == QLatin1String(",")) {
        if (state.Fore.isEmpty())
            state.Fore = QStringLiteral("-1");
        else if (state.Fore.size() == 1)
            state.Fore.prepend(QLatin1Char('0'));
        return step;
    }
    step.Done = true;
    if (!IsPrintable(key))
        return step;
    step.Insert = true;
    step.Character = key;
    // Fore "12" gives index 12 and "-1" passes through as -1; an empty Fore or "99" gives 1.
    const int fore = NumberOr(state.Fore, 1);
    step.ForeIndex = fore == -1 ? -1 : (fore >= 0 && fore < TableSize ? fore : 1);
    // Back "3" gives 3, while an empty Back or "20" gives 0; so ",5x" yields foreground -1 and
    // background 5, and inserts "x".
    const int back = NumberOr(state.Back, 0);
    step.BackIndex = back >= 0 && back < TableSize ? back : 0;
    return step;
}

// ---------------------------------------------------------------------------
// TColorPaletteCells

TColorPaletteCells::TColorPaletteCells(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TBXToolPalette3"));
    // The cell grid never resizes: 8 × 20 by 2 × 16, that is 160 by 32 pixels.
    setFixedSize(sizeHint());
    setMouseTracking(false);
}

QSize TColorPaletteCells::sizeHint() const
{
    return {Columns * CellWidth, Rows * CellHeight};
}

QRect TColorPaletteCells::CellRect(int column, int row) const
{
    return {column * CellWidth, row * CellHeight, CellWidth, CellHeight};
}

QFont TColorPaletteCells::NumberFont()
{
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("FixedSys"))) {
        font = QFont(QStringLiteral("FixedSys"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPointSize(9);
    // Crisp like the bitmap font it stands for, so the outline stays closed.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void TColorPaletteCells::DrawCell(QPainter &painter, const QRect &rect, int column, int row) const
{
    // Cells are numbered along the top row first: column 2 of row 1 is 2 + 8 × 1 = 10.
    const int n = column + Columns * row;
    // The frame in the button shadow colour, the colour inside it.
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    const QColor color = ColorInfo ? ColorInfo(column, row) : QColor(Qt::gray);
    painter.fillRect(rect.adjusted(1, 1, -1, -1), color);

    // The number: black at six places around it, then white on top.
    const QString text = QString::number(n);
    painter.setFont(NumberFont());
    const QFontMetrics metrics(painter.font());
    // The number is centred 9 pixels left of the cell's right edge: in a cell that starts at 0, a
    // number 14 pixels wide starts at 20 - (7 + 9) = 4.
    const int x = rect.right() + 1 - (metrics.horizontalAdvance(text) / 2 + 9);
    const int y = rect.top() + metrics.ascent();
    painter.setPen(Qt::black);
    for (const int dx : {-1, 1}) {
        for (const int dy : {-1, 0, 1})
            painter.drawText(QPoint(x + dx, y + dy), text);
    }
    painter.setPen(Qt::white);
    painter.drawText(QPoint(x, y), text);
}

void TColorPaletteCells::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column)
            DrawCell(painter, CellRect(column, row), column, row);
    }
}

void TColorPaletteCells::mousePressEvent(QMouseEvent *event)
{
    // Every press first clears the remembered cell, so a right press or a press outside the grid
    // cancels an earlier left press.
    FPressedCell = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (rect().contains(p))
        FPressedCell = p.x() / CellWidth + Columns * (p.y() / CellHeight);
}

void TColorPaletteCells::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = FPressedCell;
    FPressedCell = -1;
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const QPoint p = event->position().toPoint();
    // A click counts only when the release lands in the same cell as the press; dragging to
    // another cell or out of the widget drops it.
    if (!rect().contains(p) || p.x() / CellWidth + Columns * (p.y() / CellHeight) != pressed)
        return;
    // The linear index is turned back into a column and a row: 10 gives column 10 % 8 = 2 and row
    // 10 / 8 = 1.
    emit CellClick(pressed % Columns, pressed / Columns);
}

// ---------------------------------------------------------------------------
// TColorForm

TColorForm::TColorForm(QWidget *parent)
    // A pop-up: no caption bar, on top, the platform's drop shadow; it takes
    // the keys while shown and closes on a click elsewhere.
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ColorForm"));
    setWindowTitle(QStringLiteral("Choose color"));
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    QPalette colors = palette();
    // The window background takes the dark colour, and the panel placed one pixel inside it leaves
    // that colour showing as a one-pixel border.
    colors.setColor(QPalette::Window, colors.color(QPalette::Dark));
    setPalette(colors);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setAutoFillBackground(true);
    QPalette panelColors = palette();
    panelColors.setColor(QPalette::Window, QWidget::palette().color(QPalette::Base));
    panel->setPalette(panelColors);
    panel->setGeometry(1, 1, ClientWidth - 2, ClientHeight - 2);

    FPalette = new TColorPaletteCells(panel);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPalette, 0, Qt::AlignCenter);
    connect(FPalette, &TColorPaletteCells::CellClick, this, &TColorForm::TBXToolPalette3CellClick);
}

void TColorForm::SetColorInfo(std::function<QColor(int column, int row)> colorInfo)
{
    FPalette->ColorInfo = std::move(colorInfo);
    FPalette->update();
}

void TColorForm::ShowAt(const QPoint &pos)
{
    move(pos);
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void TColorForm::showEvent(QShowEvent *event)
{
    // Every showing starts a new entry.
    FKeyState = TColorKeyState();
    FWasActive = false;
    QWidget::showEvent(event);
}

void TColorForm::TBXToolPalette3CellClick(int column, int row)
{
    // The target is copied before hiding, and the callback runs on that copy after the picker is
    // already hidden.
    const TColorTarget target = FTarget;
    hide();
    if (target.SetTextColor)
        target.SetTextColor(column + TColorPaletteCells::Columns * row);
}

void TColorForm::FormKeyPress(const QString &key)
{
    const TColorKeyStep step = ColorKeyPress(FKeyState, key);
    if (!step.Done)
        return;
    const TColorTarget target = FTarget;
    hide();
    if (step.Insert && target.InsertColored)
        target.InsertColored(step.Character, step.ForeIndex, step.BackIndex);
}

void TColorForm::keyPressEvent(QKeyEvent *event)
{
    // Shift and the like give no character: they neither end nor add.
    const QString text = event->text();
    if (text.isEmpty()) {
        event->accept();
        return;
    }
    event->accept();
    FormKeyPress(text);
}

void TColorForm::changeEvent(QEvent *event)
{
    // Losing the focus hides the picker without changes.
    if (event->type() == QEvent::ActivationChange && isVisible()) {
        // Only a deactivation that comes after an activation in this same showing hides the
        // picker; one that arrives before the pop-up was ever active is ignored.
        if (isActiveWindow())
            FWasActive = true;
        else if (FWasActive)
            hide();
    }
    QWidget::changeEvent(event);
}

/*
 * Builds the text style toolbar: two colour palettes, each shown in the drop-down menu of a tool
 * button, and the Normal, Bold and Underline actions. Every button forwards to the input returned
 * by Input(), which is CurrentInput's result when that is assigned, else the input line that last
 * took the focus (tracked through QApplication::focusChanged). Follow() keeps one connection to
 * that input's TypingStyleChanged in FStyleConnection, so ShowStyle mirrors the typing attributes
 * at the caret. ShowStyle sets the check marks and redraws the two colour icons only when a colour
 * differs from the style last shown.
 */
#include "TextStyleToolbarUnit.h"

#include "ChatFormat.h"
#include "GlobalDataModuleUnit.h"

#include <QApplication>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Edge in pixels of the toolbar's icons and of the icons drawn for the two colour buttons.
constexpr int IconSize = 16;

// Turns a linear index into the colour set's column and row, index = column + MircColorSetColumns
// * row, so consecutive indexes fill one row of the set before moving to the next.
QColor TableColor(int index)
{
    return TGlobalDataModule::MircColorSet(index % TGlobalDataModule::MircColorSetColumns,
                                           index / TGlobalDataModule::MircColorSetColumns);
}

// A letter "A" over a bar of the text colour.
QIcon TextColorIcon(const QColor &color)
{
    // Transparent so that only the letter and the bar are drawn over the toolbar.
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The letter takes the top 12 rows (IconSize - 4); the bar below starts at row 12, is 3 rows
    // high and 14 pixels wide, leaving a 1 pixel margin on each side.
    painter.drawText(QRect(0, 0, IconSize, IconSize - 4), Qt::AlignCenter, QStringLiteral("A"));
    painter.fillRect(QRect(1, IconSize - 4, IconSize - 2, 3), color);
    return QIcon(pixmap);
}

// A framed square of the background colour.
QIcon BackColorIcon(const QColor &color)
{
    // Transparent so the 2 pixel margin around the square shows the toolbar.
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(2, 2, IconSize - 4, IconSize - 4), color);
    painter.setPen(Qt::darkGray);
    // An unantialiased 1 pixel outline of QRect(2, 2, 11, 11) covers pixels 2 to 13, which are the
    // same pixels as the 12 pixel fill above, so the frame lies on the square's edge.
    painter.drawRect(QRect(2, 2, IconSize - 5, IconSize - 5));
    return QIcon(pixmap);
}

QIcon CellIcon(const QColor &color)
{
    // 12 by 12 pixels (CellSize - 4), the icon size the palette cells are given; the outline is
    // shrunk by one pixel so that it stays inside the pixmap.
    QPixmap pixmap(TColorPalette::CellSize - 4, TColorPalette::CellSize - 4);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

// ---------------------------------------------------------------------------
// TColorPalette

TColorPalette::TColorPalette(const QString &namePrefix, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    for (int row = 0; row < Rows; ++row) {
        for (int column = 0; column < Columns; ++column) {
            // Row 0 holds indexes 0 to 7 and row 1 holds 8 to 15; for example row 1, column 2
            // gives 10.
            const int index = column + Columns * row;
            auto *cell = new QToolButton(this);
            // Names such as "TextColorCell10" let each cell be found by object name.
            cell->setObjectName(namePrefix + QString::number(index));
            cell->setAutoRaise(true);
            // Two pixels larger than CellSize so that the raised frame fits around the 12 pixel
            // icon.
            cell->setFixedSize(CellSize + 2, CellSize + 2);
            cell->setIconSize(QSize(CellSize - 4, CellSize - 4));
            cell->setIcon(CellIcon(TableColor(index)));
            cell->setToolTip(QString::number(index));
            // The index is captured by value, so every cell emits its own number.
            connect(cell, &QToolButton::clicked, this, [this, index] { emit ColorChosen(index); });
            grid->addWidget(cell, row, column);
            FCells[index] = cell;
        }
    }
}

// ---------------------------------------------------------------------------
// TTextStyleToolbar

TTextStyleToolbar::TTextStyleToolbar(QWidget *parent)
    : QToolBar(QStringLiteral("Text style"), parent)
{
    setObjectName(QStringLiteral("TextStyleToolbar"));
    setIconSize(QSize(IconSize, IconSize));

    // The palettes get no parent here: AddPaletteButton makes each one the default widget of a
    // QWidgetAction, which takes ownership of it.
    TextPalette = new TColorPalette(QStringLiteral("TextColorCell"));
    TextColorAction = AddPaletteButton(QStringLiteral("TextColorButton"), QStringLiteral("Text color"), TextPalette);
    // ColorChosen is connected twice: in AddPaletteButton it closes the menu, and here it applies
    // the colour to the input.
    connect(TextPalette, &TColorPalette::ColorChosen, this, &TTextStyleToolbar::ChooseTextColor);

    BackPalette = new TColorPalette(QStringLiteral("BackColorCell"));
    BackColorAction =
        AddPaletteButton(QStringLiteral("BackColorButton"), QStringLiteral("Background color"), BackPalette);
    connect(BackPalette, &TColorPalette::ColorChosen, this, &TTextStyleToolbar::ChooseBackColor);

    addSeparator();
    NormalAction = addAction(QStringLiteral("Normal"));
    NormalAction->setObjectName(QStringLiteral("NormalAction"));
    NormalAction->setToolTip(QStringLiteral("Normal text (Ctrl+O)"));
    connect(NormalAction, &QAction::triggered, this, &TTextStyleToolbar::MakeNormal);

    BoldAction = addAction(QStringLiteral("B"));
    BoldAction->setObjectName(QStringLiteral("BoldAction"));
    BoldAction->setToolTip(QStringLiteral("Bold (Ctrl+B)"));
    BoldAction->setCheckable(true);
    // A copy of the toolbar's font, made bold, so that the "B" itself looks bold.
    QFont bold = font();
    bold.setBold(true);
    BoldAction->setFont(bold);
    // triggered passes the new check state; without an input the click only changes the check
    // mark.
    connect(BoldAction, &QAction::triggered, this, [this](bool checked) {
        if (TInputRichEdit *input = Input())
            input->SetTypingBold(checked);
    });

    UnderlineAction = addAction(QStringLiteral("U"));
    UnderlineAction->setObjectName(QStringLiteral("UnderlineAction"));
    UnderlineAction->setToolTip(QStringLiteral("Underline (Ctrl+U)"));
    UnderlineAction->setCheckable(true);
    QFont underline = font();
    underline.setUnderline(true);
    UnderlineAction->setFont(underline);
    connect(UnderlineAction, &QAction::triggered, this, [this](bool checked) {
        if (TInputRichEdit *input = Input())
            input->SetTypingUnderline(checked);
    });

    // Draws the icons from the default FStyle before any input has been followed.
    UpdateColorIcons();
    // Only a TInputRichEdit taking the focus changes the followed input; focus moving anywhere
    // else keeps the last one. This runs even when CurrentInput is assigned, though Input() then
    // ignores FInput.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (auto *input = qobject_cast<TInputRichEdit *>(now))
            Follow(input);
    });
}

QAction *TTextStyleToolbar::AddPaletteButton(const QString &name, const QString &text, TColorPalette *palette)
{
    // Parented to the toolbar; the palette hosted in it closes the menu when a colour is picked.
    auto *menu = new QMenu(this);
    auto *holder = new QWidgetAction(menu);
    holder->setDefaultWidget(palette);
    menu->addAction(holder);
    connect(palette, &TColorPalette::ColorChosen, menu, &QMenu::close);

    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(text);
    button->setMenu(menu);
    // InstantPopup opens the palette menu on any press of the button.
    button->setPopupMode(QToolButton::InstantPopup);
    // The button itself never takes the focus away from the input line.
    button->setFocusPolicy(Qt::NoFocus);
    // The returned action stands for the button in the toolbar; UpdateColorIcons finds the button
    // again through widgetForAction.
    QAction *action = addWidget(button);
    action->setText(text);
    return action;
}

TInputRichEdit *TTextStyleToolbar::Input() const
{
    // FInput is a QPointer, so it reads null once the followed input is destroyed, and the
    // forwarding methods then do nothing.
    return CurrentInput ? CurrentInput() : FInput.data();
}

void TTextStyleToolbar::Follow(TInputRichEdit *input)
{
    // The connection is only replaced when the input changes, so focusing the same input again
    // does not add a second connection; the old one is dropped before FInput changes.
    if (input != FInput) {
        disconnect(FStyleConnection);
        FInput = input;
        if (input)
            FStyleConnection = connect(input, &TInputRichEdit::TypingStyleChanged, this, &TTextStyleToolbar::ShowStyle);
    }
    // Shown even for an unchanged input, so the toolbar is refreshed each time an input line
    // regains the focus.
    if (input)
        ShowStyle(input->TypingStyle());
}

void TTextStyleToolbar::ShowStyle(const TInputStyle &style)
{
    // Compared before FStyle is overwritten; a change of bold or underline alone does not redraw
    // the icons.
    const bool colorsChanged = style.ForeColor != FStyle.ForeColor || style.BackColor != FStyle.BackColor;
    FStyle = style;
    // setChecked does not emit triggered, so showing a style never calls back into SetTypingBold
    // or SetTypingUnderline.
    BoldAction->setChecked(style.Bold);
    UnderlineAction->setChecked(style.Underline);
    if (colorsChanged)
        UpdateColorIcons();
}

void TTextStyleToolbar::UpdateColorIcons()
{
    // The toolbar's palette is handed to ColorValueToQColor along with each colour value.
    const QPalette colors = palette();
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(TextColorAction)))
        button->setIcon(TextColorIcon(ColorValueToQColor(FStyle.ForeColor, colors)));
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(BackColorAction)))
        button->setIcon(BackColorIcon(ColorValueToQColor(FStyle.BackColor, colors)));
}

void TTextStyleToolbar::ChooseTextColor(int index)
{
    if (TInputRichEdit *input = Input())
        input->SetTypingForeColor(index);
}

void TTextStyleToolbar::ChooseBackColor(int index)
{
    if (TInputRichEdit *input = Input())
        input->SetTypingBackColor(index);
}

void TTextStyleToolbar::MakeNormal()
{
    if (TInputRichEdit *input = Input())
        input->SetPlainAttributes();
}

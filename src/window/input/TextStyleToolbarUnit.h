// The text style toolbar: text and background colour palettes (the 16
// colours of the colour table, 8 by 2), Normal, Bold and Underline. Its
// buttons act on the input line of the current text tab and show that
// input's typing attributes at the caret.
#pragma once

#include "InputRichEditUnit.h"

#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <functional>

class QToolButton;

// 8 columns by 2 rows of colour cells; a click gives the colour index of the
// cell's column, plus 8 in the second row.
class TColorPalette : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Columns = 8;
    static constexpr int Rows = 2;
    static constexpr int CellSize = 16;

    explicit TColorPalette(const QString &namePrefix, QWidget *parent = nullptr);
    QToolButton *Cell(int index) const { return FCells[index]; }

signals:
    void ColorChosen(int index);

private:
    QToolButton *FCells[Columns * Rows] = {};
};

class TTextStyleToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit TTextStyleToolbar(QWidget *parent = nullptr);

    // The input the buttons act on. Unassigned: the input line that had the
    // focus last.
    std::function<TInputRichEdit *()> CurrentInput;
    TInputRichEdit *Input() const;

    // Shows the input's typing attributes and follows them from now on (the
    // toolbar does this by itself when an input line takes the focus).
    void Follow(TInputRichEdit *input);
    void ShowStyle(const TInputStyle &style);

    void ChooseTextColor(int index);
    void ChooseBackColor(int index);
    void MakeNormal();

    QAction *TextColorAction = nullptr;
    QAction *BackColorAction = nullptr;
    QAction *NormalAction = nullptr;
    QAction *BoldAction = nullptr;
    QAction *UnderlineAction = nullptr;
    TColorPalette *TextPalette = nullptr;
    TColorPalette *BackPalette = nullptr;

private:
    QAction *AddPaletteButton(const QString &name, const QString &text, TColorPalette *palette);
    void UpdateColorIcons();

    QPointer<TInputRichEdit> FInput;
    QMetaObject::Connection FStyleConnection;
    TInputStyle FStyle;
};

// The find bar of a chat view: opened with Ctrl+F under the current tab's
// view, it searches as the user types (letter case ignored), goes to the next
// match with Enter and to the previous one with Shift+Enter, marks every match
// on screen, and closes with Esc. The current match is the view's selection,
// scrolled into sight; the view keeps its place otherwise.
#pragma once

#include "ChatFind.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class TKlRichEdit;
class TIRCTabSheet;

class TChatFindBar : public QWidget
{
    Q_OBJECT

public:
    // A bar for the view, placed by the caller under it; hidden until Open.
    explicit TChatFindBar(TKlRichEdit *view, QWidget *parent = nullptr);
    ~TChatFindBar() override;

    // Shows the bar and gives its edit the focus, the text selected.
    void Open();
    // Hides the bar, takes the marks off the view and gives it the focus back.
    void Close();

    // The next match (Enter) or the previous one (Shift+Enter).
    void FindNext(bool backward);
    // Searches again for the edit's text from the current match (as typed).
    void SearchAsTyped();

    QLineEdit *Edit() const { return FEdit; }
    TFindMatch Current() const { return FCurrent; }
    // "Not found" while the text has no match, else empty.
    QString StatusText() const;

    // The bar of a text tab, made under its view on first use.
    static TChatFindBar *ForTab(TIRCTabSheet *tab);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Show(const TFindMatch &match);
    void UpdateMarks();

    QPointer<TKlRichEdit> FView;
    QLineEdit *FEdit = nullptr;
    QLabel *FStatus = nullptr;
    TFindMatch FCurrent;
    QString FNeedle;
};

/*
 * A find bar shown under a tab's chat view. It searches as the user types, steps to the next or
 * previous match on Enter, Shift+Enter or the arrow buttons, and closes on Esc. ForTab makes one
 * bar per tab and finds it again later as a direct child of the view panel. Every search ends in
 * Show, which stores the match in FCurrent, sets the status text, renews the view's marker that
 * highlights every match in each line, and selects the match and scrolls it into sight.
 */
#include "ChatFindBar.h"

#include "KlRichEdit.h"
#include "TabSheets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

#include <climits>

namespace {

// The colour found text is marked with.
const QColor FoundBackground(255, 220, 120);

} // namespace

TChatFindBar::TChatFindBar(TKlRichEdit *view, QWidget *parent)
    : QWidget(parent)
    , FView(view)
{
    setObjectName(QStringLiteral("ChatFindBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(QStringLiteral("Find:"), this);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("FindEdit"));
    FEdit->setClearButtonEnabled(true);
    label->setBuddy(FEdit);
    auto button = [this](const QString &name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        return b;
    };
    QToolButton *previous = button(QStringLiteral("FindPrevious"), QStringLiteral("\u25B2"),
                                   QStringLiteral("Previous match (Shift+Enter)"));
    QToolButton *next = button(QStringLiteral("FindNext"), QStringLiteral("\u25BC"), QStringLiteral("Next match (Enter)"));
    QToolButton *close = button(QStringLiteral("FindClose"), QStringLiteral("\u2715"), QStringLiteral("Close (Esc)"));
    FStatus = new QLabel(this);
    layout->addWidget(label);
    layout->addWidget(FEdit, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(FStatus);
    layout->addWidget(close);
    connect(FEdit, &QLineEdit::textChanged, this, &TChatFindBar::SearchAsTyped);
    connect(previous, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(close, &QToolButton::clicked, this, &TChatFindBar::Close);
    // Enter and Esc are caught by eventFilter before the line edit handles them.
    FEdit->installEventFilter(this);
    hide();
}

TChatFindBar::~TChatFindBar()
{
    // Removes the highlighting so the view stops marking matches once the bar is gone.
    if (FView)
        FView->SetMarker(nullptr, QColor());
}

TChatFindBar *TChatFindBar::ForTab(TIRCTabSheet *tab)
{
    if (!tab || !tab->View || !tab->ViewPanel)
        return nullptr;
    // Reusing the existing bar keeps repeated opens from stacking bars in the panel.
    if (auto *bar = tab->ViewPanel->findChild<TChatFindBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    auto *bar = new TChatFindBar(tab->View, tab->ViewPanel);
    // With a layout the bar is added after the view; without one it is only a child of the panel.
    if (QLayout *layout = tab->ViewPanel->layout())
        layout->addWidget(bar);
    return bar;
}

void TChatFindBar::Open()
{
    show();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    FEdit->selectAll();
    // Runs after show() because UpdateMarks clears the marker while the bar is hidden.
    UpdateMarks();
}

void TChatFindBar::Close()
{
    hide();
    FCurrent = {};
    if (FView) {
        FView->SetMarker(nullptr, QColor());
        FView->ClearSelection();
        FView->setFocus();
    }
}

QString TChatFindBar::StatusText() const
{
    return FStatus->text();
}

void TChatFindBar::SearchAsTyped()
{
    FNeedle = FEdit->text();
    if (!FView)
        return;
    const int count = FView->LineCount();
    const TKlRichEdit *view = FView;
    const TFindLineSource lines = [view](int i) { return view->LineTextView(i); };
    // From the current match (which stays while it still matches), else
    // upwards from the newest line.
    const TFindMatch match = FCurrent.Valid() && FCurrent.Line < count
        ? FindInLines(count, lines, FNeedle, FCurrent.Line, FCurrent.Column, true)
        : FindInLines(count, lines, FNeedle, count - 1, INT_MAX, true);
    Show(match);
}

void TChatFindBar::FindNext(bool backward)
{
    if (!FView)
        return;
    FNeedle = FEdit->text();
    const TKlRichEdit *view = FView;
    Show(FindNextMatch(FView->LineCount(), [view](int i) { return view->LineTextView(i); }, FNeedle, FCurrent,
                       backward));
}

void TChatFindBar::Show(const TFindMatch &match)
{
    FCurrent = match;
    // An empty needle clears the status instead of reporting "Not found".
    FStatus->setText(!FNeedle.isEmpty() && !match.Valid() ? QStringLiteral("Not found") : QString());
    UpdateMarks();
    if (!FView)
        return;
    if (!match.Valid()) {
        FView->ClearSelection();
        return;
    }
    FView->SetSelection({match.Line, match.Column}, {match.Line, match.Column + match.Length});
    // Into sight, about the middle of the view, unless it is on screen.
    const int rows = std::max(1, FView->viewport()->height() / std::max(1, FView->fontMetrics().height()));
    const int top = FView->TopLine();
    if (match.Line < top || match.Line >= top + rows - 1)
        FView->ScrollToLine(std::max(0, match.Line - rows / 2));
}

void TChatFindBar::UpdateMarks()
{
    if (!FView)
        return;
    if (FNeedle.isEmpty() || !isVisible()) {
        FView->SetMarker(nullptr, QColor());
        return;
    }
    const QString needle = FNeedle;
    // The lambda holds a copy of the needle, so every text change reaches this call through Show
    // to renew the highlighting.
    FView->SetMarker([needle](QStringView text, std::vector<std::pair<int, int>> &ranges) {
        MatchesInLine(text, needle, ranges);
    }, FoundBackground);
}

bool TChatFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FEdit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With Shift held the search runs backward.
            FindNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

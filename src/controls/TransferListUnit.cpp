/*
 * A transfer list whose model holds only a row count; each row's texts, flags and progress come
 * from the RowData callback when needed. A delegate paints the two text lines and records what it
 * drew, and PlaceControls lays child widgets over the rows in sight: three underlined links and a
 * progress bar per row, created on first need. PlaceControls runs after count changes, resizes,
 * scrolls, selection and focus changes, and repaints a row when its texts differ from what was
 * last drawn. Link clicks reach eventFilter, which reports them through OnLink as a row and a
 * TTransferLink.
 */
#include "TransferListUnit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <limits>

void TTransferListModel::SetCount(int count)
{
    // Negative counts become 0; rows are added or removed only at the end. Example: going from 5
    // to 3 removes rows 3 and 4.
    count = std::max(0, count);
    if (count > FCount) {
        beginInsertRows(QModelIndex(), FCount, count - 1);
        FCount = count;
        endInsertRows();
    } else if (count < FCount) {
        beginRemoveRows(QModelIndex(), count, FCount - 1);
        FCount = count;
        endRemoveRows();
    }
}

// ---------------------------------------------------------------------------

class TTransferRowDelegate : public QStyledItemDelegate
{
public:
    explicit TTransferRowDelegate(TTransferList *list)
        : QStyledItemDelegate(list)
        , FList(list)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), TTransferList::RowHeight);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TTransferRow data;
        const int row = index.row();
        // With no callback, or when it has no data for the row, nothing is drawn, not even the
        // background.
        if (!FList->RowData || !FList->RowData(row, data))
            return;
        const QRect r = option.rect;
        const QPalette &palette = FList->palette();
        // The selection is shown only while the list has the focus.
        const bool highlighted = (option.state & QStyle::State_Selected) && FList->hasFocus();
        painter->save();
        painter->fillRect(r, highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
        painter->setPen(highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
        QFont bold = FList->font();
        bold.setBold(true);
        painter->setFont(bold);
        const int ascent = QFontMetrics(bold).ascent();
        // The bold first line starts 12 pixels in with its top 10 pixels down; the second line
        // starts 15 in and 26 down, under it.
        painter->drawText(r.left() + 12, r.top() + 10 + ascent, data.FirstLine);
        painter->setFont(FList->font());
        painter->drawText(r.left() + 15, r.top() + 26 + QFontMetrics(FList->font()).ascent(), data.SecondLine);
        // The grid line between rows.
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
        // Records the texts as drawn, for PlaceControls to compare later.
        FList->RememberDrawn(row, data);
    }

private:
    TTransferList *FList;
};

// ---------------------------------------------------------------------------

TTransferList::TTransferList(QWidget *parent)
    : QListView(parent)
    , FModel(new TTransferListModel(this))
{
    setObjectName(QStringLiteral("FileTransferList"));
    setModel(FModel);
    setItemDelegate(new TTransferRowDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Pixel scrolling means scrollContentsBy can run for part-row moves, and the controls follow
    // each one.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(true);
}

TTransferList::~TTransferList() = default;

void TTransferList::SetRowCount(int count)
{
    FModel->SetCount(count);
    // Drops the held controls and drawn texts of rows past the new count; PlaceControls then
    // places the remaining rows.
    if (static_cast<int>(FRows.size()) > count)
        FRows.resize(static_cast<size_t>(std::max(0, count)));
    if (static_cast<int>(FDrawn.size()) > count)
        FDrawn.resize(static_cast<size_t>(std::max(0, count)));
    PlaceControls();
}

void TTransferList::Refresh()
{
    // Rows whose texts changed are drawn again; the progress bars and links
    // follow by themselves.
    PlaceControls();
}

void TTransferList::RememberDrawn(int row, const TTransferRow &data)
{
    // Grows on demand, since rows can be painted in any order.
    if (static_cast<int>(FDrawn.size()) <= row)
        FDrawn.resize(static_cast<size_t>(row) + 1);
    FDrawn[static_cast<size_t>(row)] = {data.FirstLine, data.SecondLine};
}

void TTransferList::PlaceControls()
{
    // Rows in sight get their controls placed and coloured; the others' are
    // hidden. Never while painting: showing a child there paints again.
    const QRect visible = viewport()->rect();
    const bool focused = hasFocus();
    const int count = FModel->rowCount();
    // Runs to the larger of the row count and the held controls, so controls of rows past the
    // count get hidden.
    for (int row = 0; row < count || row < static_cast<int>(FRows.size()); ++row) {
        const QRect rect = row < count ? visualRect(FModel->index(row)) : QRect();
        TTransferRow data;
        if (row >= count || !rect.intersects(visible) || !RowData || !RowData(row, data)) {
            HideRow(row);
            continue;
        }
        // Highlighted only with the focus, as the delegate paints it, so the links' colours match
        // their row.
        const bool highlighted = focused && selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
        PlaceRow(row, rect, highlighted, data);
        // A row never drawn has no record, and its texts read as empty; the size check still
        // repaints it when its real texts are empty too.
        if (DrawnFirstLine(row) != data.FirstLine || DrawnSecondLine(row) != data.SecondLine
            || row >= static_cast<int>(FDrawn.size()))
            viewport()->update(rect);
    }
}

const TTransferList::TRowControls *TTransferList::RowControls(int row) const
{
    // Null for a row out of range or whose controls were never made.
    if (row < 0 || row >= static_cast<int>(FRows.size()))
        return nullptr;
    return FRows[static_cast<size_t>(row)].get();
}

QString TTransferList::DrawnFirstLine(int row) const
{
    return row >= 0 && row < static_cast<int>(FDrawn.size()) ? FDrawn[static_cast<size_t>(row)].first : QString();
}

QString TTransferList::DrawnSecondLine(int row) const
{
    return row >= 0 && row < static_cast<int>(FDrawn.size()) ? FDrawn[static_cast<size_t>(row)].second : QString();
}

TKeltLabel *TTransferList::NewLink(const QString &caption)
{
    auto *link = new TKeltLabel(caption, viewport());
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    // Filled background so the Window colour set in PlaceRow shows behind the caption.
    link->setAutoFillBackground(true);
    link->adjustSize();
    link->hide();
    // The list filters the link's events, which is how its clicks reach eventFilter.
    link->installEventFilter(this);
    return link;
}

TTransferList::TRowControls &TTransferList::Controls(int row)
{
    if (static_cast<int>(FRows.size()) <= row)
        FRows.resize(static_cast<size_t>(row) + 1);
    auto &slot = FRows[static_cast<size_t>(row)];
    // Controls are made on first placement, so rows never in sight cost no widgets.
    if (!slot) {
        slot = std::make_unique<TRowControls>();
        slot->Open.reset(NewLink(QStringLiteral("Open")));
        slot->OpenDirectory.reset(NewLink(QStringLiteral("Open directory")));
        slot->Action.reset(NewLink(QStringLiteral("Cancel")));
        slot->Progress = std::make_unique<TKeltProgressBar>(viewport());
        slot->Progress->setTextVisible(false);
        slot->Progress->hide();
    }
    return *slot;
}

void TTransferList::PlaceRow(int row, const QRect &rect, bool highlighted, const TTransferRow &data)
{
    TRowControls &c = Controls(row);
    const QPalette &base = palette();
    const QColor background = highlighted ? base.color(QPalette::Highlight) : base.color(QPalette::Base);
    const QColor text = highlighted ? base.color(QPalette::HighlightedText) : QColor(Qt::blue);
    // Links stand 80 pixels from the row's right edge. Example: a rect ending at x 399 puts them
    // at x 320.
    const int linkLeft = rect.right() + 1 - 80;
    auto place = [&](TKeltLabel *link, bool shown, int top) {
        if (!shown) {
            link->hide();
            return;
        }
        // The palette is set only when a colour differs, as each setPalette sends change events
        // and repaints.
        if (link->palette().color(QPalette::Window) != background
            || link->palette().color(QPalette::WindowText) != text) {
            QPalette p = link->palette();
            p.setColor(QPalette::Window, background);
            p.setColor(QPalette::WindowText, text);
            link->setPalette(p);
        }
        link->move(linkLeft, rect.top() + top);
        link->show();
    };
    // An empty caption keeps the previous one; adjustSize resizes the link to fit the new text.
    if (c.Action->text() != data.ActionCaption && !data.ActionCaption.isEmpty()) {
        c.Action->setText(data.ActionCaption);
        c.Action->adjustSize();
    }
    place(c.Open.get(), data.ShowOpen, 20);
    place(c.OpenDirectory.get(), data.ShowOpenDirectory, 36);
    place(c.Action.get(), data.ShowAction, 20);

    // The bar counts in steps that fit its int range.
    qint64 maximum = std::max<qint64>(0, data.Maximum);
    qint64 position = std::clamp<qint64>(data.Position, 0, maximum);
    // Both values are halved together until the maximum fits an int, keeping their ratio. Example:
    // 6442450944 and 3221225472 become 1610612736 and 805306368 after two shifts.
    while (maximum > std::numeric_limits<int>::max()) {
        maximum >>= 1;
        position >>= 1;
    }
    TKeltProgressBar *bar = c.Progress.get();
    if (maximum == 0) {
        // An empty file: full once it is done.
        maximum = 1;
        position = data.Complete ? 1 : 0;
    }
    // Set only when changed, to avoid repaints on every placement.
    if (bar->maximum() != maximum)
        bar->setMaximum(static_cast<int>(maximum));
    if (bar->value() != position)
        bar->setValue(static_cast<int>(position));
    // The bar is 120 pixels wide, 20 in from the left and 50 down.
    bar->setGeometry(rect.left() + 20, rect.top() + 50, 120, TKeltProgressBar::BarHeight);
    if (bar->palette().color(QPalette::Window) != background) {
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, background);
        bar->setPalette(p);
    }
    bar->show();
}

void TTransferList::HideRow(int row)
{
    // Rows without controls have nothing to hide.
    if (row < 0 || row >= static_cast<int>(FRows.size()) || !FRows[static_cast<size_t>(row)])
        return;
    TRowControls &c = *FRows[static_cast<size_t>(row)];
    c.Open->hide();
    c.OpenDirectory->hide();
    c.Action->hide();
    c.Progress->hide();
}

void TTransferList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Resizes and scrolls move the rows, so the controls must follow them.
    PlaceControls();
}

void TTransferList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    PlaceControls();
}

void TTransferList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Selection changes the highlight colours of the row's controls.
    PlaceControls();
}

void TTransferList::mousePressEvent(QMouseEvent *event)
{
    // A press on empty space clears the selection before the base handling.
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
    QListView::mousePressEvent(event);
}

void TTransferList::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    PlaceControls();
    // The delegate highlights only with the focus, so every row needs repainting, not just the
    // controls.
    viewport()->update();
}

void TTransferList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    PlaceControls();
    viewport()->update();
}

bool TTransferList::eventFilter(QObject *watched, QEvent *event)
{
    // On a left release, the row is found by scanning the held controls for the one released over.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (size_t i = 0; i < FRows.size(); ++i) {
            const TRowControls *c = FRows[i].get();
            if (!c)
                continue;
            TTransferLink link;
            if (watched == c->Open.get())
                link = TTransferLink::Open;
            else if (watched == c->OpenDirectory.get())
                link = TTransferLink::OpenDirectory;
            else if (watched == c->Action.get())
                link = TTransferLink::Action;
            else
                continue;
            if (OnLink)
                OnLink(static_cast<int>(i), link);
            // The click is consumed even when OnLink is unset.
            return true;
        }
    }
    return QListView::eventFilter(watched, event);
}

/*
 * A user list that reads rows from an IKlUserListProvider only when they are drawn; the model
 * keeps just a cached row count. The view coalesces change notices through a 16 ms single-shot
 * timer, and the model grows or shrinks the count only at the end, so selections by row survive.
 * When a drawn row no longer exists at the provider, data() schedules a queued count update
 * instead of changing rows mid-paint. A delegate paints rows with a grid line, and the view adds
 * right-click selection, initial-letter search, a double-click signal and a context menu.
 */
#include "KlStringTree.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

// Scans forward one UserAt call at a time until it returns false; a negative from starts at 0.
// Both sides are case-folded, and empty nicks are skipped. Example: nicks "al", "Bob", "ben" with
// ch 'b' and from 2 give 2.
int IKlUserListProvider::FindUserByInitial(QChar ch, int from) const
{
    const QChar wanted = ch.toCaseFolded();
    TKlUserRow row;
    for (int i = std::max(0, from); UserAt(i, row); ++i)
        if (!row.Nick.isEmpty() && row.Nick.at(0).toCaseFolded() == wanted)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------

TKlStringTreeModel::TKlStringTreeModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// A reset rather than row inserts, since every row changes meaning; a null provider or a negative
// count gives 0 rows.
void TKlStringTreeModel::SetProvider(IKlUserListProvider *provider)
{
    beginResetModel();
    FProvider = provider;
    FRowCount = provider ? std::max(0, provider->UserCount()) : 0;
    endResetModel();
}

void TKlStringTreeModel::UpdateRowCount()
{
    // Cleared first so that a row found missing after this update can queue another one.
    FShrinkPending = false;
    const int count = FProvider ? std::max(0, FProvider->UserCount()) : 0;
    // Only the tail changes. Example: 10 cached rows and a count of 7 remove rows 7 to 9; a count
    // of 12 inserts rows 10 and 11.
    if (count > FRowCount) {
        beginInsertRows(QModelIndex(), FRowCount, count - 1);
        FRowCount = count;
        endInsertRows();
    } else if (count < FRowCount) {
        beginRemoveRows(QModelIndex(), count, FRowCount - 1);
        FRowCount = count;
        endRemoveRows();
    }
}

QString TKlStringTreeModel::RowText(const TKlUserRow &row)
{
    // Operator status wins: a user both op and voiced shows as "@nick".
    if (row.IsOp)
        return QLatin1Char('@') + row.Nick;
    if (row.IsVoice)
        return QLatin1Char('+') + row.Nick;
    return row.Nick;
}

int TKlStringTreeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

void TKlStringTreeModel::ScheduleShrink() const
{
    // Many missing rows in one paint queue a single update.
    if (FShrinkPending)
        return;
    FShrinkPending = true;
    // The row count cannot change while the view is drawing.
    auto *self = const_cast<TKlStringTreeModel *>(this);
    // The queued call runs from the event loop after the current paint returns; data() is const,
    // hence the cast.
    QMetaObject::invokeMethod(self, [self] { self->UpdateRowCount(); }, Qt::QueuedConnection);
}

QVariant TKlStringTreeModel::data(const QModelIndex &index, int role) const
{
    // Rows at or past the cached count answer nothing, even if the provider now has more users.
    if (!index.isValid() || !FProvider || index.row() >= FRowCount)
        return QVariant();
    if (role != Qt::DisplayRole && role != NickRole && role != IsOpRole && role != IsVoiceRole)
        return QVariant();
    TKlUserRow row;
    if (!FProvider->UserAt(index.row(), row)) {
        // The channel lost users since the last refresh: the list shrinks.
        ScheduleShrink();
        // A placeholder keeps the row drawable (blank text, false flags) until the queued shrink
        // removes it.
        return role == Qt::DisplayRole || role == NickRole ? QVariant(QString()) : QVariant(false);
    }
    switch (role) {
    case Qt::DisplayRole: return RowText(row);
    case NickRole: return row.Nick;
    case IsOpRole: return row.IsOp;
    // Only IsVoiceRole reaches here, given the role check above.
    default: return row.IsVoice;
    }
}

Qt::ItemFlags TKlStringTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------

namespace {

// Rows in the window colours, selected rows in the highlight colours, a
// horizontal grid line under each row, no focus rectangle.
class TUserRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        const QRect r = option.rect;
        painter->fillRect(r, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(pal.color(QPalette::Midlight));
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The text keeps 3 pixels from the left, 2 from the right and off the 1-pixel grid line at
        // the bottom, and is elided to that width.
        const QRect textRect = r.adjusted(3, 0, -2, -1);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The height is the font height plus 3; a width of 100 stands in while the option has no
        // rect yet. With uniform item sizes this hint serves every row.
        return QSize(option.rect.width() > 0 ? option.rect.width() : 100, option.fontMetrics.height() + 3);
    }
};

} // namespace

TKlStringTree::TKlStringTree(QWidget *parent)
    : QListView(parent)
    , FModel(new TKlStringTreeModel(this))
    , FChangeTimer(new QTimer(this))
{
    // The timer drives UsersChanged: one layout per 16 ms window, not one per notice.
    FChangeTimer->setSingleShot(true);
    FChangeTimer->setInterval(16);
    connect(FChangeTimer, &QTimer::timeout, this, &TKlStringTree::FlushUsersChanged);
    setModel(FModel);
    setItemDelegate(new TUserRowDelegate(this));
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAutoScroll(true);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TKlStringTree::UsersChanged()
{
    // A running timer is left alone, so later changes do not push the deadline back and a steady
    // flood still flushes every 16 ms.
    if (!FChangeTimer->isActive())
        FChangeTimer->start();
}

void TKlStringTree::FlushUsersChanged()
{
    // Stopping it keeps a direct call from being followed by a second, empty flush.
    FChangeTimer->stop();
    FModel->UpdateRowCount();
    // Rows are reread on draw, so a repaint shows changed users even when the count is the same.
    viewport()->update();
}

void TKlStringTree::SelectOnly(int row)
{
    if (row < 0 || row >= FModel->rowCount())
        return;
    const QModelIndex index = FModel->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

QList<int> TKlStringTree::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    // selectedIndexes gives no order; callers get ascending rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TKlStringTree::SelectedNicks() const
{
    QStringList nicks;
    for (int row : SelectedRows()) {
        const QString nick = FModel->data(FModel->index(row), TKlStringTreeModel::NickRole).toString();
        // Rows whose user has gone read as empty nicks and are left out.
        if (!nick.isEmpty())
            nicks.append(nick);
    }
    return nicks;
}

int TKlStringTree::FocusedRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TKlStringTree::keyboardSearch(const QString &search)
{
    // Each typed character searches on from the row after the focused one;
    // there is no wrap-around.
    if (search.isEmpty() || !Provider())
        return;
    // Only the last typed character counts, and the search starts after the focused row. Example:
    // focus on row 4 and typing 'b' searches from row 5; with no focused row it starts at 0.
    const QChar ch = search.at(search.size() - 1);
    const int from = FocusedRow() + 1;
    // Focus on the last row finds nothing.
    if (from >= FModel->rowCount())
        return;
    const int found = Provider()->FindUserByInitial(ch, from);
    // The provider can hold more users than the cached rows, so a hit past the count is ignored.
    if (found >= 0 && found < FModel->rowCount())
        SelectOnly(found);
}

void TKlStringTree::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // A right click selects the row under the pointer unless it is already
        // part of the selection.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && !selectionModel()->isSelected(index))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // The right press is not passed to QListView, so it starts no drag selection; the menu
        // itself comes from contextMenuEvent.
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void TKlStringTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Read after the base handling, so the row is the focused one the clicks left.
    const int row = FocusedRow();
    if (row < 0)
        return;
    const QString nick = FModel->data(FModel->index(row), TKlStringTreeModel::NickRole).toString();
    if (!nick.isEmpty())
        emit UserDoubleClicked(row, nick);
}

void TKlStringTree::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // Without a selection no menu is shown and no signal is sent.
    if (!selectionModel()->hasSelection())
        return;
    // Emitted before the popup, so connected code can prepare the menu first.
    emit PopupMenuRequested(event->globalPos());
    if (FPopupMenu)
        FPopupMenu->popup(event->globalPos());
}

void TKlStringTree::enterEvent(QEnterEvent *event)
{
    FMouseInside = true;
    QListView::enterEvent(event);
}

void TKlStringTree::leaveEvent(QEvent *event)
{
    FMouseInside = false;
    QListView::leaveEvent(event);
}

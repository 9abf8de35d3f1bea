// The list of file transfers: one 80-pixel row per transfer, drawn from the
// data its owner hands it for a row when the row is painted, each row with
// its own links ("Open", "Open directory", the action link) and a progress
// bar that are only moved and recoloured on each refresh.
#pragma once

#include "KeltCompUnit.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

// What one row shows.
struct TTransferRow {
    QString FirstLine;    // bold
    QString SecondLine;
    bool ShowOpen = false;
    bool ShowOpenDirectory = false;
    bool ShowAction = false;
    QString ActionCaption;   // "Accept" or "Cancel"
    qint64 Maximum = 0;      // the progress bar's maximum and position
    qint64 Position = 0;
    bool Complete = false;   // an empty file shows a full bar once done
};

enum class TTransferLink { Open, OpenDirectory, Action };

class TTransferListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : FCount; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
    void SetCount(int count);

private:
    int FCount = 0;
};

class TTransferList : public QListView
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 80;

    explicit TTransferList(QWidget *parent = nullptr);
    ~TTransferList() override;

    // Row i's data; false when there is no such entry any more (nothing is drawn).
    std::function<bool(int row, TTransferRow &data)> RowData;
    // A link of a row was clicked.
    std::function<void(int row, TTransferLink link)> OnLink;

    // The number of rows; the controls of rows beyond it are freed.
    void SetRowCount(int count);
    int RowCount() const { return FModel->rowCount(); }
    // Draws every visible row again from RowData.
    void Refresh();

    // The controls of a row (created when the row is first drawn), for tests.
    struct TRowControls {
        std::unique_ptr<TKeltLabel> Open;
        std::unique_ptr<TKeltLabel> OpenDirectory;
        std::unique_ptr<TKeltLabel> Action;
        std::unique_ptr<TKeltProgressBar> Progress;
    };
    const TRowControls *RowControls(int row) const;
    // The texts drawn for a row the last time it was painted.
    QString DrawnFirstLine(int row) const;
    QString DrawnSecondLine(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TTransferRowDelegate;
    void PlaceControls();
    void RememberDrawn(int row, const TTransferRow &data);
    // Places and colours a row's controls.
    void PlaceRow(int row, const QRect &rect, bool highlighted, const TTransferRow &data);
    TRowControls &Controls(int row);
    void HideRow(int row);
    TKeltLabel *NewLink(const QString &caption);

    TTransferListModel *FModel;
    std::vector<std::unique_ptr<TRowControls>> FRows;
    std::vector<std::pair<QString, QString>> FDrawn;
};

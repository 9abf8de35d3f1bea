// TKlStringTree: the user list of a channel tab. A virtual list: row i shows
// user i of a provider (the channel's users in the connection's model), read
// when the row is drawn, so opening or scrolling a list costs nothing per user
// beyond the rows on screen.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QMenu>

// One row as the provider reports it.
struct TKlUserRow
{
    QString Nick;
    bool IsOp = false;
    bool IsVoice = false;
};

// The source of a user list. Each call takes the channel's users lock itself.
class IKlUserListProvider
{
public:
    virtual ~IKlUserListProvider() = default;
    virtual int UserCount() const = 0;
    // Fills row with user index; false when index is not below the count.
    virtual bool UserAt(int index, TKlUserRow &row) const = 0;
    // The first user from index from on whose nick begins with ch, letter case
    // ignored, or -1. Providers override it to search under one lock.
    virtual int FindUserByInitial(QChar ch, int from) const;
};

// The list model over a provider.
class TKlStringTreeModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum { NickRole = Qt::UserRole + 1, IsOpRole, IsVoiceRole };

    explicit TKlStringTreeModel(QObject *parent = nullptr);

    void SetProvider(IKlUserListProvider *provider);
    IKlUserListProvider *Provider() const { return FProvider; }
    // Takes the provider's count: rows are added or removed at the end
    // (selection by row stays). Rows are read again whenever they are drawn.
    void UpdateRowCount();
    // The text of a row: "@" for operators, "+" for voiced users, then the nick.
    static QString RowText(const TKlUserRow &row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void ScheduleShrink() const;

    IKlUserListProvider *FProvider = nullptr;
    int FRowCount = 0;
    mutable bool FShrinkPending = false;
};

class TKlStringTree : public QListView
{
    Q_OBJECT

public:
    explicit TKlStringTree(QWidget *parent = nullptr);

    void SetProvider(IKlUserListProvider *provider) { FModel->SetProvider(provider); }
    IKlUserListProvider *Provider() const { return FModel->Provider(); }
    TKlStringTreeModel *Model() const { return FModel; }
    // Call when the channel's users changed. Changes are taken at most once per
    // frame, so a flood of joins in a large channel relays the list out once.
    void UsersChanged();
    // Takes a pending change now.
    void FlushUsersChanged();

    // Makes a row the only selected and focused one and scrolls it into view.
    void SelectOnly(int row);
    QList<int> SelectedRows() const;
    QStringList SelectedNicks() const;
    int FocusedRow() const;

    bool MouseInside() const { return FMouseInside; }
    void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }
    QMenu *PopupMenu() const { return FPopupMenu; }

    void keyboardSearch(const QString &search) override;

signals:
    // A row was double-clicked: open the user's query.
    void UserDoubleClicked(int row, const QString &nick);
    // The context menu is about to be shown (at least one row is selected).
    void PopupMenuRequested(const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    TKlStringTreeModel *FModel;
    QTimer *FChangeTimer;
    QPointer<QMenu> FPopupMenu;
    bool FMouseInside = false;
};

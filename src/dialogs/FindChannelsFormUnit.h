// The channel list browser ("Find channels"): the channels of one network
// with their user counts and topics, cached per network, filtered, sorted and
// joined from the list.
//
// Under the dialog lies a pure core (cache lines and files, the filter, the
// sort, the LIST request) and one model over one vector of channels; the view
// reads row i from the model when it draws it, so 100,000 channels cost no
// widget and no item each.
#pragma once

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;
class TProgressForm;

// One listed channel. The topic carries no control codes.
struct TSimpleIRCChannel
{
    QString Name;
    int Users = 0;
    QString Topic;

    bool operator==(const TSimpleIRCChannel &) const = default;
};

// ---- cache file (one line per channel: "%s %d %s", name, users, topic)

QString ChannelCacheLine(const TSimpleIRCChannel &channel);
// Up to the first blank the name, up to the next blank the user count (0 when
// it is not a number), the rest the topic. A line end's CR is dropped.
TSimpleIRCChannel ParseChannelCacheLine(QStringView line);
// The cache file's name for a network: a safe file name and ".lst"; the host
// stands in for an empty network.
QString ChannelCacheFileName(const QString &network, const QString &host);
// <dataFolder>/Channels/<ChannelCacheFileName>.
QString ChannelCacheFilePath(const QString &dataFolder, const QString &network, const QString &host);
// Reads a cache file (UTF-8; empty lines skipped). False when it cannot be
// read; modified gets its modification time.
bool ReadChannelCache(const QString &path, std::vector<TSimpleIRCChannel> &channels, QDateTime *modified = nullptr);
// Writes the channels through a save file, so the old file stays whole until
// the new one is complete; the folder is created when missing (one level).
// False with error set when the file could not be written.
// order, when given, lists the channels' indexes in the order to write.
bool WriteChannelCache(const QString &path, const std::vector<TSimpleIRCChannel> &channels,
                       const std::vector<int> *order = nullptr, QString *error = nullptr);

// ---- filter

// The "Min. Users" text as a number; a text that is not a number counts as 0.
int MinUsersOf(const QString &text);

struct TChannelFilter
{
    QString Channel; // substring of the name, letter case ignored; empty: any
    QString Topic;   // substring of the topic, letter case ignored; empty: any
    int MinUsers = 0; // 0 or less: any

    static TChannelFilter FromTexts(const QString &channel, const QString &minUsers, const QString &topic);
    bool IsEmpty() const { return Channel.isEmpty() && Topic.isEmpty() && MinUsers <= 0; }
};

// Sets shown[i] (resized to channels' size) to whether channel i passes.
void FilterChannels(const std::vector<TSimpleIRCChannel> &channels, const TChannelFilter &filter,
                    std::vector<bool> &shown);

// ---- sort

enum class TChannelColumn : int { Name = 0, Users = 1, Topic = 2 };

// The order of the list after a click on a header: the current sort column
// reverses its direction, another column becomes the sort column, descending.
struct TChannelSort
{
    TChannelColumn Column = TChannelColumn::Name;
    Qt::SortOrder Order = Qt::AscendingOrder;

    TChannelSort Clicked(TChannelColumn column) const;
};

// Collation keys of one text column (names or topics) under the user's
// locale, case-sensitive.
using TChannelSortKeys = std::vector<QCollatorSortKey>;
// Adds the keys of channels[keys.size()] onwards.
void AppendChannelSortKeys(const std::vector<TSimpleIRCChannel> &channels, TChannelColumn column,
                           TChannelSortKeys &keys);

// The dense rank of every channel's name or topic in the locale's order
// (equal texts share a rank; 0 is the first). Made once per list and column,
// so every later sort by that column orders integers. A list that is in
// order already (a saved cache is written by name) costs only its keys.
std::vector<int> ChannelRanks(const std::vector<TSimpleIRCChannel> &channels, TChannelColumn column);

// The channels' indexes in the order of sort; ties keep the list's order.
// ranks are the sort column's ranks for a text column (not read for users).
std::vector<int> SortedChannelOrder(const std::vector<TSimpleIRCChannel> &channels, TChannelSort sort,
                                    const std::vector<int> *ranks);

// ---- the LIST request

struct TChannelListRequest
{
    QString Mask;
    QString Filter; // ">N" when "Min. Users" is a number above 0, else empty
};
TChannelListRequest ChannelListRequestFor(const QString &channelText, const QString &minUsersText);

// ---- arriving channels

// Channels appended on a connection's reading thread and taken on the window
// thread in one swap: the window never reads a vector that grows, and there is
// no hand-over per channel. Any thread may call every member.
class TChannelListBuffer
{
public:
    void Append(TSimpleIRCChannel channel);
    // Everything appended since the last Take, in order.
    std::vector<TSimpleIRCChannel> Take();
    // Channels appended since the last Reset.
    int Count() const { return FCount.load(std::memory_order_relaxed); }
    // Drops what has not been taken and sets Count to 0.
    void Reset();

private:
    mutable std::mutex FLock;
    std::vector<TSimpleIRCChannel> FPending;
    std::atomic<int> FCount{0};
};

// ---- model

// Rows over the channels in sort order, the hidden ones left out. The
// channels belong to the browser; the model is told when they change.
class TChannelListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TChannelListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A new list: every row shown, then sorted by sort.
    void SetChannels(std::vector<TSimpleIRCChannel> channels, TChannelSort sort);
    // Channels appended at the end (shown); the list is then sorted by sort.
    void AppendChannels(std::vector<TSimpleIRCChannel> channels, TChannelSort sort);
    void Clear();
    void SortBy(TChannelSort sort);
    void ApplyFilter(const TChannelFilter &filter);

    const std::vector<TSimpleIRCChannel> &Channels() const { return FChannels; }
    // Every channel's index in the current sort order, hidden ones too.
    const std::vector<int> &Order() const { return FOrder; }
    TChannelSort Sort() const { return FSort; }
    // The channel of a shown row, or null.
    const TSimpleIRCChannel *ChannelAt(int row) const;

private:
    void Rebuild();
    const std::vector<int> *RanksFor(TChannelColumn column);

    std::vector<TSimpleIRCChannel> FChannels;
    std::vector<bool> FShown;
    std::vector<int> FOrder; // all channels in sort order
    std::vector<int> FRows;  // the shown ones in sort order
    TChannelSort FSort;
    std::vector<int> FNameRanks;  // empty until first needed
    std::vector<int> FTopicRanks;
};

// ---- the dialog

// What the browser may do on the connection it was opened for; the window
// gives it these. ListChannels and Join only enqueue.
struct TFindChannelsConnection
{
    std::function<bool()> IsConnected;
    std::function<void(const QString &mask, const QString &filter)> ListChannels;
    std::function<void(const QString &channel)> Join;
    // The connection's network, or its host when the network is empty.
    std::function<QString()> NetworkName;
};

class TFindChannelsForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FilterDelayMs = 2000;
    static constexpr int ProgressUpdateMs = 1000;

    // progress is the shared progress dialog (not owned; may be null);
    // dataFolder holds the "Channels" folder (empty: the application data
    // folder).
    TFindChannelsForm(TProgressForm *progress, const QString &dataFolder = QString(), QWidget *parent = nullptr);
    ~TFindChannelsForm() override;

    // Opens the cache of the connection's network and shows it.
    void SetConnection(const TFindChannelsConnection &connection);

    // Where the connection's reading thread appends channels while the
    // browser is open. Shared so the window can let go of it at any time.
    std::shared_ptr<TChannelListBuffer> Buffer() const { return FBuffer; }

    // The end of the list (window thread): the arrived channels are listed,
    // sorted by name and saved.
    void ChannelListEnd();
    // The server refused the LIST.
    void TryAgain(const QString &message);
    // The connection ended: a search in progress ends with what arrived (and
    // saves it); the browser closes.
    void ConnectionEnded();

    // The cache file is written on a worker thread from a copy of the list;
    // this waits until the last write has finished (closing does too).
    void WaitForSave();

    bool Searching() const { return FSearching; }
    QString CacheFile() const { return FCacheFile; }
    TChannelListModel *Model() const { return FModel; }

    // "Full search performed on: %s" with the long date or "Never".
    static QString PerformedOnText(const std::optional<QDate> &date);

    QPushButton *SearchButton = nullptr;
    QLabel *PerformedLabel = nullptr;
    QGroupBox *FilterGroupBox = nullptr;
    QLineEdit *ChannelEdit = nullptr;
    QLineEdit *UserCountEdit = nullptr;
    QLineEdit *TopicEdit = nullptr;
    QCheckBox *AutoApplyCheckBox = nullptr;
    QPushButton *ApplyFilterButton = nullptr;
    QTreeView *ChannelStringTree = nullptr;
    QMenu *ChannelPopup = nullptr;
    QTimer *FilterTimer = nullptr;
    QTimer *ProgressUpdateTimer = nullptr;

    // The timers' steps (also run by tests instead of waiting).
    void FilterTimerTimer();
    void ProgressUpdateTimerTimer();
    // Joins the channel of a shown row: by double click (only when connected)
    // or from the context menu.
    void ChannelStringTreeDblClick(int row);
    void JoinItemClick();

private:
    void SearchButtonClick();
    void EndOfSearch();
    void SaveCache();
    void SetListEnabled(bool enabled);
    void HeaderClicked(int section);
    void FilterChanged();
    void ShowContextMenu(const QPoint &pos);
    void ReleaseProgress();

    QPointer<TProgressForm> FProgress;
    QString FDataFolder;
    TFindChannelsConnection FConnection;
    QString FCacheFile;
    TChannelListModel *FModel = nullptr;
    std::shared_ptr<TChannelListBuffer> FBuffer;
    bool FSearching = false;     // the progress dialog is up for a search
    bool FSearchedOnce = false;  // a search was asked for from this browser
    bool FSearchFailed = false;  // the server refused it
    std::future<void> FSaving;
};

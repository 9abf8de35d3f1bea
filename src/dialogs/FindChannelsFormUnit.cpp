/*
 * Builds a channel browser that lists a server's channels, filters and sorts them, and joins a
 * chosen one. SetConnection must come first: it takes the callbacks, finds the cache file for the
 * network and loads the channels cached there. A search clears the list and calls ListChannels
 * while a progress dialog stays open. The caller then reports the list's end, errors or the
 * connection's end through ChannelListEnd, TryAgain and ConnectionEnded. EndOfSearch moves the
 * buffered channels into the model and writes the cache on a background task that WaitForSave
 * joins. Filtering and progress text are driven by two timers.
 */
#include "FindChannelsFormUnit.h"

#include "KeltCompUnit.h"
#include "ProgressFormUnit.h"
#include "UtilsUnit.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int ClientWidth = 493;
constexpr int ClientHeight = 298;
// The order the list takes after every load and search, matched by the header's sort indicator.
constexpr TChannelSort ByNameAscending{TChannelColumn::Name, Qt::AscendingOrder};

QLabel *BuddyLabel(const QString &caption, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    // Ties the caption to its field, so activating the label moves focus to the field.
    label->setBuddy(buddy);
    return label;
}

} // namespace

TFindChannelsForm::TFindChannelsForm(TProgressForm *progress, const QString &dataFolder, QWidget *parent)
    : QDialog(parent)
    , FProgress(progress)
    , FDataFolder(dataFolder)
    , FBuffer(std::make_shared<TChannelListBuffer>())
{
    setObjectName(QStringLiteral("FindChannelsForm"));
    setWindowTitle(QStringLiteral("Find channels"));
    resize(ClientWidth, ClientHeight);

    // Top panel.
    SearchButton = new QPushButton(QStringLiteral("&Perform full search"), this);
    SearchButton->setObjectName(QStringLiteral("SearchButton"));
    SearchButton->setDefault(true);
    PerformedLabel = new QLabel(PerformedOnText(std::nullopt), this);
    PerformedLabel->setObjectName(QStringLiteral("PerformedLabel"));
    auto *top = new QHBoxLayout;
    top->addWidget(SearchButton);
    top->addWidget(PerformedLabel, 1);

    // The filter.
    FilterGroupBox = new QGroupBox(QStringLiteral("Filter"), this);
    FilterGroupBox->setObjectName(QStringLiteral("FilterGroupBox"));
    ChannelEdit = new QLineEdit(FilterGroupBox);
    ChannelEdit->setObjectName(QStringLiteral("ChannelEdit"));
    UserCountEdit = new QLineEdit(FilterGroupBox);
    UserCountEdit->setObjectName(QStringLiteral("UserCountEdit"));
    UserCountEdit->setMaximumWidth(60);
    TopicEdit = new QLineEdit(FilterGroupBox);
    TopicEdit->setObjectName(QStringLiteral("TopicEdit"));
    AutoApplyCheckBox = new QCheckBox(QStringLiteral("Auto apply filter"), FilterGroupBox);
    AutoApplyCheckBox->setObjectName(QStringLiteral("AutoApplyCheckBox"));
    AutoApplyCheckBox->setChecked(true);
    ApplyFilterButton = new QPushButton(QStringLiteral("&Apply filter"), FilterGroupBox);
    ApplyFilterButton->setObjectName(QStringLiteral("ApplyFilterButton"));
    ApplyFilterButton->setAutoDefault(false);
    // Enabled only while auto apply is unchecked, through the toggled connection below.
    ApplyFilterButton->setEnabled(false);
    auto *edits = new QHBoxLayout;
    edits->addWidget(BuddyLabel(QStringLiteral("Channel"), ChannelEdit, FilterGroupBox));
    edits->addWidget(ChannelEdit, 2);
    edits->addWidget(BuddyLabel(QStringLiteral("Min. Users"), UserCountEdit, FilterGroupBox));
    edits->addWidget(UserCountEdit);
    edits->addWidget(BuddyLabel(QStringLiteral("Topic"), TopicEdit, FilterGroupBox));
    edits->addWidget(TopicEdit, 3);
    auto *apply = new QHBoxLayout;
    apply->addWidget(AutoApplyCheckBox);
    apply->addStretch();
    apply->addWidget(ApplyFilterButton);
    auto *filter = new QVBoxLayout(FilterGroupBox);
    filter->addLayout(edits);
    filter->addLayout(apply);

    // The list.
    FModel = new TChannelListModel(this);
    ChannelStringTree = new QTreeView(this);
    ChannelStringTree->setObjectName(QStringLiteral("ChannelStringTree"));
    ChannelStringTree->setModel(FModel);
    ChannelStringTree->setRootIsDecorated(false);
    ChannelStringTree->setItemsExpandable(false);
    ChannelStringTree->setUniformRowHeights(true);
    ChannelStringTree->setAllColumnsShowFocus(true);
    ChannelStringTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ChannelStringTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not sort by itself. HeaderClicked asks the model to sort and then updates the
    // indicator.
    ChannelStringTree->setSortingEnabled(false);
    ChannelStringTree->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *header = ChannelStringTree->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(int(TChannelColumn::Name), Qt::AscendingOrder);
    header->setStretchLastSection(true);
    header->resizeSection(0, 100);
    header->resizeSection(1, 80);
    header->resizeSection(2, 270);
    ChannelPopup = new QMenu(this);
    ChannelPopup->setObjectName(QStringLiteral("ChannelPopup"));
    QAction *join = ChannelPopup->addAction(QStringLiteral("Join"));
    join->setObjectName(QStringLiteral("JoinItem"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FilterGroupBox);
    layout->addWidget(ChannelStringTree, 1);

    // Timers: the filter runs once 2 s after the browser opens, then 2 s
    // after the last change of a filter field.
    FilterTimer = new QTimer(this);
    FilterTimer->setObjectName(QStringLiteral("FilterTimer"));
    // The timer repeats, but FilterTimerTimer stops it on every timeout, so each start gives
    // exactly one filter run.
    FilterTimer->setInterval(FilterDelayMs);
    ProgressUpdateTimer = new QTimer(this);
    ProgressUpdateTimer->setObjectName(QStringLiteral("ProgressUpdateTimer"));
    ProgressUpdateTimer->setInterval(ProgressUpdateMs);

    connect(SearchButton, &QPushButton::clicked, this, &TFindChannelsForm::SearchButtonClick);
    connect(ChannelEdit, &QLineEdit::textChanged, this, &TFindChannelsForm::FilterChanged);
    connect(UserCountEdit, &QLineEdit::textChanged, this, &TFindChannelsForm::FilterChanged);
    connect(TopicEdit, &QLineEdit::textChanged, this, &TFindChannelsForm::FilterChanged);
    connect(AutoApplyCheckBox, &QCheckBox::toggled, ApplyFilterButton,
            [this](bool checked) { ApplyFilterButton->setEnabled(!checked); });
    connect(ApplyFilterButton, &QPushButton::clicked, this, &TFindChannelsForm::FilterTimerTimer);
    connect(header, &QHeaderView::sectionClicked, this, &TFindChannelsForm::HeaderClicked);
    connect(ChannelStringTree, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &index) { ChannelStringTreeDblClick(index.row()); });
    connect(ChannelStringTree, &QWidget::customContextMenuRequested, this, &TFindChannelsForm::ShowContextMenu);
    connect(join, &QAction::triggered, this, &TFindChannelsForm::JoinItemClick);
    connect(FilterTimer, &QTimer::timeout, this, &TFindChannelsForm::FilterTimerTimer);
    connect(ProgressUpdateTimer, &QTimer::timeout, this, &TFindChannelsForm::ProgressUpdateTimerTimer);
    FilterTimer->start();
    // Runs for the dialog's whole life. Each tick returns at once unless a search is showing
    // progress.
    ProgressUpdateTimer->start();

    // The filter and the list stay disabled until SetConnection finds a cache or a search ends.
    SetListEnabled(false);
}

TFindChannelsForm::~TFindChannelsForm()
{
    // Detaches the cancel callback and closes the progress dialog first, then blocks until a
    // pending cache write has finished.
    ReleaseProgress();
    WaitForSave();
}

QString TFindChannelsForm::PerformedOnText(const std::optional<QDate> &date)
{
    const QString when = date ? QLocale().toString(*date, QLocale::LongFormat) : QStringLiteral("Never");
    return QStringLiteral("Full search performed on: %1").arg(when);
}

void TFindChannelsForm::SetConnection(const TFindChannelsConnection &connection)
{
    FConnection = connection;
    // Without a NetworkName callback the network name is empty.
    const QString network = FConnection.NetworkName ? FConnection.NetworkName() : QString();
    QString folder = FDataFolder;
    if (folder.isEmpty()) {
        try {
            folder = AppDataFolder();
        } catch (const EInOutError &) {
            // If the application data folder cannot be found, FCacheFile stays empty. Nothing is
            // then read, and SaveCache writes nothing.
            folder.clear();
        }
    }
    FCacheFile = folder.isEmpty() ? QString() : ChannelCacheFilePath(folder, network, QString());

    std::vector<TSimpleIRCChannel> channels;
    QDateTime modified;
    const bool cached = !FCacheFile.isEmpty() && QFileInfo::exists(FCacheFile)
        && ReadChannelCache(FCacheFile, channels, &modified);
    // If the cache is missing or cannot be read, the label says "Never" and the list stays
    // disabled. Otherwise the label shows the cache file's modification date.
    PerformedLabel->setText(PerformedOnText(cached ? std::optional<QDate>(modified.date()) : std::nullopt));
    FModel->SetChannels(std::move(channels), ByNameAscending);
    ChannelStringTree->header()->setSortIndicator(int(TChannelColumn::Name), Qt::AscendingOrder);
    SetListEnabled(cached);
}

void TFindChannelsForm::SetListEnabled(bool enabled)
{
    FilterGroupBox->setEnabled(enabled);
    ChannelStringTree->setEnabled(enabled);
}

void TFindChannelsForm::SearchButtonClick()
{
    try {
        // The list and buffer are emptied before the connection check, so pressing the button
        // while disconnected leaves an empty list.
        FModel->Clear();
        FBuffer->Reset();
        if (!FConnection.IsConnected || !FConnection.IsConnected())
            return;
        if (FProgress) {
            FProgress->DescriptionLabel->hide();
            FProgress->TaskLabel->setText(QStringLiteral("Please wait while searching channels"));
        }
        const TChannelListRequest request = ChannelListRequestFor(ChannelEdit->text(), UserCountEdit->text());
        FSearching = true;
        // FSearchedOnce stays true from now on, so list ends that arrive after a Cancel are still
        // accepted by ChannelListEnd.
        FSearchedOnce = true;
        // Reset so a new search shows its progress count again after an earlier error.
        FSearchFailed = false;
        if (FConnection.ListChannels)
            FConnection.ListChannels(request.Mask, request.Filter);
        if (FProgress) {
            FProgress->ProgressBar->SetMarquee(true);
            // The QPointer turns a Cancel that arrives after this dialog is destroyed into a
            // no-op.
            QPointer<TFindChannelsForm> self(this);
            FProgress->SetOnCancel([self] {
                if (self)
                    self->EndOfSearch();
            });
            // Modal over the browser without a nested event loop: the list's
            // end and Cancel both arrive as events.
            FProgress->open();
        }
    } catch (...) {
        // A failure to start the search leaves the browser as it is.
    }
}

void TFindChannelsForm::ReleaseProgress()
{
    if (!FProgress)
        return;
    // Clearing the callback keeps a late Cancel from calling EndOfSearch again.
    FProgress->SetOnCancel({});
    if (FProgress->isVisible())
        FProgress->accept();
}

void TFindChannelsForm::EndOfSearch()
{
    // Called from Cancel, from ChannelListEnd and from ConnectionEnded. Each call appends what the
    // buffer holds so far, so channels that arrive after a Cancel are added on the next call.
    FModel->AppendChannels(FBuffer->Take(), ByNameAscending);
    ChannelStringTree->header()->setSortIndicator(int(TChannelColumn::Name), Qt::AscendingOrder);
    // After a Cancel, FSearching is already false and the progress dialog is closed, so it is not
    // closed a second time.
    if (FSearching)
        ReleaseProgress();
    // After Cancel the server goes on listing: later channels are appended and
    // the list's end runs these steps again.
    SaveCache();
    PerformedLabel->setText(PerformedOnText(QDate::currentDate()));
    SetListEnabled(true);
    FSearching = false;
}

void TFindChannelsForm::SaveCache()
{
    if (FCacheFile.isEmpty())
        return;
    // Written in the list's order (by name after a search), so the next
    // opening finds it sorted already. The copy shares the texts; writing
    // 100,000 lines does not hold up the window.
    WaitForSave();
    std::vector<TSimpleIRCChannel> snapshot;
    snapshot.reserve(FModel->Order().size());
    // The channels are copied in the model's Order(), and the task owns that copy. Changes to the
    // model afterwards do not reach the write.
    for (int i : FModel->Order())
        snapshot.push_back(FModel->Channels()[size_t(i)]);
    FSaving = std::async(std::launch::async, [path = FCacheFile, channels = std::move(snapshot)] {
        WriteChannelCache(path, channels);
    });
}

void TFindChannelsForm::WaitForSave()
{
    if (FSaving.valid())
        FSaving.wait();
}

void TFindChannelsForm::ChannelListEnd()
{
    // Only a search of this browser is listed and saved: the end of a list
    // asked for elsewhere must not mix into the cached one.
    if (!FSearching && !FSearchedOnce)
        return;
    EndOfSearch();
}

void TFindChannelsForm::TryAgain(const QString &message)
{
    // Only an error during this browser's own search, while its progress dialog is showing, is
    // displayed.
    if (!FProgress || !FProgress->isVisible() || !FSearching)
        return;
    // Set so that ProgressUpdateTimerTimer does not overwrite the error text.
    FSearchFailed = true;
    FProgress->ProgressBar->SetMarquee(false);
    FProgress->TaskLabel->setText(QStringLiteral("An error occured"));
    FProgress->DescriptionLabel->setText(message);
    FProgress->DescriptionLabel->show();
}

void TFindChannelsForm::ConnectionEnded()
{
    // A running search is finished first, so the channels already received are listed and cached
    // before the dialog closes.
    if (FSearching)
        EndOfSearch();
    close();
}

void TFindChannelsForm::ProgressUpdateTimerTimer()
{
    // The server's refusal stays readable until the user closes the dialog.
    if (!FProgress || !FProgress->isVisible() || !FSearching || FSearchFailed)
        return;
    // For example, with 1200 channels buffered the text reads "Got 1200 channels..".
    FProgress->DescriptionLabel->setText(QStringLiteral("Got %1 channels..").arg(FBuffer->Count()));
    FProgress->DescriptionLabel->show();
}

void TFindChannelsForm::FilterChanged()
{
    // Each change restarts the delay, so the filter runs once after typing pauses.
    FilterTimer->start();
}

void TFindChannelsForm::FilterTimerTimer()
{
    // Also run by the Apply button. Stopping the timer here keeps a pending automatic run from
    // repeating the same filter.
    FilterTimer->stop();
    FModel->ApplyFilter(TChannelFilter::FromTexts(ChannelEdit->text(), UserCountEdit->text(), TopicEdit->text()));
}

void TFindChannelsForm::HeaderClicked(int section)
{
    // Only the three known columns sort. Any other section index is ignored.
    if (section < 0 || section > 2)
        return;
    // The model's current sort and the clicked column give the new sort through Clicked, and the
    // header indicator follows the result.
    const TChannelSort sort = FModel->Sort().Clicked(TChannelColumn(section));
    FModel->SortBy(sort);
    ChannelStringTree->header()->setSortIndicator(section, sort.Order);
}

void TFindChannelsForm::ChannelStringTreeDblClick(int row)
{
    const TSimpleIRCChannel *channel = FModel->ChannelAt(row);
    // A click outside the rows gives no channel. Joining requires a connection as well as a Join
    // callback.
    if (!channel || !FConnection.IsConnected || !FConnection.IsConnected())
        return;
    if (FConnection.Join)
        FConnection.Join(channel->Name);
}

void TFindChannelsForm::JoinItemClick()
{
    // Uses the current row, which ShowContextMenu has set to the row under the pointer.
    const TSimpleIRCChannel *channel = FModel->ChannelAt(ChannelStringTree->currentIndex().row());
    if (channel && FConnection.Join)
        FConnection.Join(channel->Name);
}

void TFindChannelsForm::ShowContextMenu(const QPoint &pos)
{
    const QModelIndex index = ChannelStringTree->indexAt(pos);
    // A right click that is not on a row opens no menu.
    if (!index.isValid())
        return;
    ChannelStringTree->setCurrentIndex(index);
    // The position arrives in the viewport's coordinates, so it is mapped from the viewport to the
    // screen.
    ChannelPopup->popup(ChannelStringTree->viewport()->mapToGlobal(pos));
}

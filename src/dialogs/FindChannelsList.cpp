// The channel list browser's core: cache lines and files, filter, sort, the
// LIST request, the buffer of arriving channels and the model over the list.
#include "FindChannelsFormUnit.h"

#include "UtilsUnit.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringMatcher>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <thread>

// ---- cache file -----------------------------------------------------------

namespace {

// Appends text as UTF-8 (a lone surrogate as U+FFFD) without a temporary.
void AppendUtf8(QByteArray &out, QStringView text)
{
    // Walks the UTF-16 code units and writes one to four bytes for each code point. For example, é
    // (U+00E9) gives 0xC0|(0xE9>>6) = C3, then 0x80|(0xE9&0x3F) = A9.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // ASCII takes one byte and needs no continuation byte.
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // A high surrogate followed by a low one is one code point above U+FFFF, so the low unit
        // is consumed here too.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// Name, blank, user count, blank, topic, with no line end. ParseChannelCacheLine splits at the
// first blank, so the name ends there.
QString ChannelCacheLine(const TSimpleIRCChannel &channel)
{
    QString line;
    // The extra 12 covers the two blanks plus up to 11 characters for the count ("-2147483648").
    line.reserve(channel.Name.size() + channel.Topic.size() + 12);
    line += channel.Name;
    line += QLatin1Char(' ');
    line += QString::number(channel.Users);
    line += QLatin1Char(' ');
    line += channel.Topic;
    return line;
}

TSimpleIRCChannel ParseChannelCacheLine(QStringView line)
{
    // Drops the CR of a CRLF line end, so files with Windows line ends read the same.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    TSimpleIRCChannel channel;
    // A line without a blank is only a name: users 0, topic empty.
    const qsizetype first = line.indexOf(QLatin1Char(' '));
    if (first < 0) {
        channel.Name = line.toString();
        return channel;
    }
    channel.Name = line.left(first).toString();
    const QStringView rest = line.mid(first + 1);
    const qsizetype second = rest.indexOf(QLatin1Char(' '));
    // The count runs to the second blank or to the end. "#qt 42 Qt talk" gives Users 42 and Topic
    // "Qt talk"; "#qt abc" gives Users 0.
    const QStringView count = second < 0 ? rest : rest.left(second);
    bool ok = false;
    const int users = count.toInt(&ok);
    channel.Users = ok ? users : 0;
    // Everything after the second blank is the topic, inner blanks included. With no second blank
    // the topic stays empty.
    if (second >= 0)
        channel.Topic = rest.mid(second + 1).toString();
    return channel;
}

QString ChannelCacheFileName(const QString &network, const QString &host)
{
    // The host names the file only when the network is empty.
    return SafeFileName(network.isEmpty() ? host : network) + QLatin1String(".lst");
}

QString ChannelCacheFilePath(const QString &dataFolder, const QString &network, const QString &host)
{
    return QDir(QDir(dataFolder).filePath(QStringLiteral("Channels"))).filePath(ChannelCacheFileName(network, host));
}

bool ReadChannelCache(const QString &path, std::vector<TSimpleIRCChannel> &channels, QDateTime *modified)
{
    // Cleared before opening, so a failed read leaves an empty list.
    channels.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The time is only set when the file opened.
    if (modified)
        *modified = QFileInfo(file).lastModified();
    const QString text = QString::fromUtf8(file.readAll());
    // The count of newlines plus one bounds the number of lines, so the vector grows at most once.
    channels.reserve(size_t(text.count(QLatin1Char('\n')) + 1));
    for (const QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        // Skips empty lines and lines that are only the CR of a CRLF blank line.
        if (line.isEmpty() || line == QLatin1String("\r"))
            continue;
        channels.push_back(ParseChannelCacheLine(line));
    }
    return true;
}

bool WriteChannelCache(const QString &path, const std::vector<TSimpleIRCChannel> &channels,
                       const std::vector<int> *order, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Only the last folder level is created; when its parent is missing, mkdir fails and so does
    // the write.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        return fail(QStringLiteral("Could not create the folder \"%1\"").arg(folder));
    // Straight into one buffer: the UTF-8 of each field, no line texts.
    QByteArray data;
    // Estimates the size from UTF-16 lengths plus 14 per line for the blanks, the count and the
    // newline.
    qsizetype size = 0;
    for (const TSimpleIRCChannel &c : channels)
        size += c.Name.size() + c.Topic.size() + 14;
    // A quarter more leaves room for characters that take more UTF-8 bytes than UTF-16 units.
    data.reserve(size + size / 4);
    // "%d " takes at most 12 characters plus the terminating NUL, so 16 bytes always suffice.
    char number[16];
    auto add = [&data, &number](const TSimpleIRCChannel &c) {
        AppendUtf8(data, c.Name);
        data += ' ';
        // snprintf's result leaves out the NUL, so only the digits and the blank are appended.
        const int length = std::snprintf(number, sizeof number, "%d ", c.Users);
        data.append(number, length);
        AppendUtf8(data, c.Topic);
        data += '\n';
    };
    // order is followed only when it has one index per channel; otherwise the list order is
    // written.
    if (order && order->size() == channels.size()) {
        for (int i : *order)
            add(channels[size_t(i)]);
    } else {
        for (const TSimpleIRCChannel &c : channels)
            add(c);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(data) != data.size()) {
        // A short write is cancelled, so the existing cache file stays as it was.
        file.cancelWriting();
        return fail(file.errorString());
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

// ---- filter ---------------------------------------------------------------

int MinUsersOf(const QString &text)
{
    bool ok = false;
    // Blanks around the number are ignored: " 50 " gives 50, while "50x" gives 0. A negative
    // number passes through, and the filter treats it as no limit.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

TChannelFilter TChannelFilter::FromTexts(const QString &channel, const QString &minUsers, const QString &topic)
{
    // The struct's field order is Channel, Topic, MinUsers, unlike the parameter order here.
    return TChannelFilter{channel, topic, MinUsersOf(minUsers)};
}

void FilterChannels(const std::vector<TSimpleIRCChannel> &channels, const TChannelFilter &filter,
                    std::vector<bool> &shown)
{
    // Every channel starts shown, so an empty filter returns at once with shown sized.
    shown.assign(channels.size(), true);
    if (filter.IsEmpty())
        return;
    // Each matcher is built once per call and then reused for every channel.
    const QStringMatcher name(filter.Channel, Qt::CaseInsensitive);
    const QStringMatcher topic(filter.Topic, Qt::CaseInsensitive);
    const bool byName = !filter.Channel.isEmpty();
    const bool byTopic = !filter.Topic.isEmpty();
    const bool byUsers = filter.MinUsers > 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        const TSimpleIRCChannel &c = channels[i];
        // The tests run name, then topic, then users; a channel that has already failed skips the
        // later ones.
        bool show = !byName || name.indexIn(c.Name) >= 0;
        if (show && byTopic && topic.indexIn(c.Topic) < 0)
            show = false;
        if (show && byUsers && c.Users < filter.MinUsers)
            show = false;
        shown[i] = show;
    }
}

// ---- sort -----------------------------------------------------------------

TChannelSort TChannelSort::Clicked(TChannelColumn column) const
{
    // With Name ascending, a click on Users gives Users descending; a second click on Users gives
    // Users ascending.
    if (column == Column)
        return {Column, Order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder};
    return {column, Qt::DescendingOrder};
}

void AppendChannelSortKeys(const std::vector<TSimpleIRCChannel> &channels, TChannelColumn column,
                           TChannelSortKeys &keys)
{
    // A default QCollator follows the default locale; case sensitivity is set explicitly.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    keys.reserve(channels.size());
    // Starts at the current key count, so keys made by an earlier call are kept and only new
    // channels get one.
    for (size_t i = keys.size(); i < channels.size(); ++i)
        keys.push_back(collator.sortKey(column == TChannelColumn::Topic ? channels[i].Topic : channels[i].Name));
}

std::vector<int> ChannelRanks(const std::vector<TSimpleIRCChannel> &channels, TChannelColumn column)
{
    std::vector<int> ranks(channels.size(), 0);
    // The user count needs no ranks; all zeros are returned.
    if (column == TChannelColumn::Users || channels.empty())
        return ranks;
    // Making the keys and sorting them is the whole cost; with a second core
    // the halves go side by side: each half's keys are made and sorted on a
    // thread of its own (one collator each), then the halves are merged.
    const size_t n = channels.size();
    // Held in optional so the vector can be sized before any key exists and filled in place by
    // either thread.
    std::vector<std::optional<QCollatorSortKey>> keys(n);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Equal keys fall back to the index, so the order is total and the merged halves match a
    // single sort.
    auto less = [&keys](int a, int b) {
        const int c = keys[size_t(a)]->compare(*keys[size_t(b)]);
        return c < 0 || (c == 0 && a < b);
    };
    auto makeAndSort = [&](size_t from, size_t to) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        // When a range's keys are already in order, its slice of order stays the identity and the
        // sort is skipped.
        bool inOrder = true;
        for (size_t i = from; i < to; ++i) {
            keys[i] = collator.sortKey(column == TChannelColumn::Topic ? channels[i].Topic : channels[i].Name);
            if (inOrder && i > from)
                inOrder = keys[i - 1]->compare(*keys[i]) <= 0;
        }
        if (!inOrder)
            std::sort(order.begin() + qsizetype(from), order.begin() + qsizetype(to), less);
    };
    // The list is split only from 4096 channels and with more than one hardware thread.
    const size_t half = n >= 4096 && std::thread::hardware_concurrency() > 1 ? n / 2 : n;
    if (half < n) {
        // Each thread writes only the keys and order slots of its own half, so the halves share
        // nothing while running.
        std::thread second([&] { makeAndSort(half, n); });
        makeAndSort(0, half);
        second.join();
        std::inplace_merge(order.begin(), order.begin() + qsizetype(half), order.end(), less);
    } else {
        makeAndSort(0, n);
    }
    // The rank rises only when a key differs from the previous one. Names "b","a","b" give order
    // 1,0,2 and ranks [1,0,1].
    int rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && keys[size_t(order[k - 1])]->compare(*keys[size_t(order[k])]) != 0)
            ++rank;
        ranks[size_t(order[k])] = rank;
    }
    return ranks;
}

std::vector<int> SortedChannelOrder(const std::vector<TSimpleIRCChannel> &channels, TChannelSort sort,
                                    const std::vector<int> *ranks)
{
    const size_t n = channels.size();
    std::vector<int> order(n);
    const bool descending = sort.Order == Qt::DescendingOrder;
    if (sort.Column == TChannelColumn::Users) {
        std::iota(order.begin(), order.end(), 0);
        // stable_sort keeps equal counts in list order whichever way round the comparison goes.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int ua = channels[size_t(a)].Users;
            const int ub = channels[size_t(b)].Users;
            return descending ? ub < ua : ua < ub;
        });
        return order;
    }
    // Without matching ranks for a text column, the channels stay in list order.
    if (!ranks || ranks->size() != n) {
        std::iota(order.begin(), order.end(), 0);
        return order;
    }
    // Dense ranks below n: a counting sort, stable, either way round.
    std::vector<int> start(n + 1, 0);
    // Counts each rank one slot up; descending maps rank r to n-1-r.
    for (int r : *ranks)
        ++start[size_t(descending ? int(n) - 1 - r : r) + 1];
    // The prefix sums turn the counts into the first slot of each rank.
    for (size_t i = 1; i <= n; ++i)
        start[i] += start[i - 1];
    // Channels are placed in index order, so ties stay stable. For ranks [1,0,1], ascending gives
    // [1,0,2] and descending gives [0,2,1].
    for (size_t i = 0; i < n; ++i) {
        const int r = (*ranks)[i];
        order[size_t(start[size_t(descending ? int(n) - 1 - r : r)]++)] = int(i);
    }
    return order;
}

// ---- the LIST request -----------------------------------------------------

TChannelListRequest ChannelListRequestFor(const QString &channelText, const QString &minUsersText)
{
    // "30" gives the filter ">30"; the mask is the channel text unchanged.
    const int minUsers = MinUsersOf(minUsersText);
    TChannelListRequest request;
    request.Mask = channelText;
    if (minUsers > 0)
        request.Filter = QLatin1Char('>') + QString::number(minUsers);
    return request;
}

// ---- arriving channels ----------------------------------------------------

void TChannelListBuffer::Append(TSimpleIRCChannel channel)
{
    std::lock_guard guard(FLock);
    // The lock guards only FPending. Count is read without it through the atomic and counts since
    // Reset, not since Take.
    FPending.push_back(std::move(channel));
    FCount.fetch_add(1, std::memory_order_relaxed);
}

std::vector<TSimpleIRCChannel> TChannelListBuffer::Take()
{
    std::vector<TSimpleIRCChannel> taken;
    std::lock_guard guard(FLock);
    // Swapping hands over the whole vector and leaves FPending empty in one step.
    taken.swap(FPending);
    return taken;
}

void TChannelListBuffer::Reset()
{
    // Declared outside the locked scope, so the dropped channels are freed after the lock is
    // released.
    std::vector<TSimpleIRCChannel> dropped;
    {
        std::lock_guard guard(FLock);
        dropped.swap(FPending);
        FCount.store(0, std::memory_order_relaxed);
    }
}

// ---- model ----------------------------------------------------------------

TChannelListModel::TChannelListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int TChannelListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TChannelListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TChannelListModel::data(const QModelIndex &index, int role) const
{
    // ChannelAt returns null for any row outside the shown rows, so an invalid index gives an
    // empty value.
    const TSimpleIRCChannel *c = ChannelAt(index.row());
    if (!c)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (TChannelColumn(index.column())) {
        case TChannelColumn::Name: return c->Name;
        // Returned as an int, so the view shows and compares the number itself.
        case TChannelColumn::Users: return c->Users;
        case TChannelColumn::Topic: return c->Topic;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == int(TChannelColumn::Users))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TChannelListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0: return QStringLiteral("Channel");
    case 1: return QStringLiteral("Users");
    case 2: return QStringLiteral("Topic");
    default: return {};
    }
}

const TSimpleIRCChannel *TChannelListModel::ChannelAt(int row) const
{
    if (row < 0 || size_t(row) >= FRows.size())
        return nullptr;
    // The row is a position among the shown rows in sort order; FRows maps it to the channel's
    // index.
    return &FChannels[size_t(FRows[size_t(row)])];
}

const std::vector<int> *TChannelListModel::RanksFor(TChannelColumn column)
{
    if (column == TChannelColumn::Users)
        return nullptr;
    std::vector<int> &ranks = column == TChannelColumn::Name ? FNameRanks : FTopicRanks;
    // Ranks are remade whenever their size differs from the list's, as after a reset or an append.
    // Ranks of the right size are reused.
    if (ranks.size() != FChannels.size())
        ranks = ChannelRanks(FChannels, column);
    return &ranks;
}

void TChannelListModel::Rebuild()
{
    // FShown must already have one flag per channel, since rows are picked by it.
    FOrder = SortedChannelOrder(FChannels, FSort, RanksFor(FSort.Column));
    FRows.clear();
    FRows.reserve(FOrder.size());
    for (int i : FOrder)
        if (FShown[size_t(i)])
            FRows.push_back(i);
}

void TChannelListModel::SetChannels(std::vector<TSimpleIRCChannel> channels, TChannelSort sort)
{
    beginResetModel();
    FChannels = std::move(channels);
    // Cleared so that a new list of the same size cannot reuse the old list's ranks.
    FNameRanks.clear();
    FTopicRanks.clear();
    // A new list drops any filter: every channel is shown.
    FShown.assign(FChannels.size(), true);
    FSort = sort;
    Rebuild();
    endResetModel();
}

void TChannelListModel::AppendChannels(std::vector<TSimpleIRCChannel> channels, TChannelSort sort)
{
    beginResetModel();
    FSort = sort;
    FChannels.reserve(FChannels.size() + channels.size());
    for (TSimpleIRCChannel &c : channels)
        FChannels.push_back(std::move(c));
    // New channels are shown; older ones keep their filter flags.
    FShown.resize(FChannels.size(), true);
    Rebuild();
    endResetModel();
}

void TChannelListModel::Clear()
{
    // The current sort is kept for the empty list.
    SetChannels({}, FSort);
}

void TChannelListModel::SortBy(TChannelSort sort)
{
    beginResetModel();
    // FShown is untouched, so the filter stays in force under the new order.
    FSort = sort;
    Rebuild();
    endResetModel();
}

void TChannelListModel::ApplyFilter(const TChannelFilter &filter)
{
    beginResetModel();
    FilterChannels(FChannels, filter, FShown);
    // The rows are refiltered over the existing order without sorting again.
    FRows.clear();
    FRows.reserve(FOrder.size());
    for (int i : FOrder)
        if (FShown[size_t(i)])
            FRows.push_back(i);
    endResetModel();
}

// The channel list browser's core: cache lines and files, the filter, the
// sort, the LIST request and the buffer of arriving channels.
#include "FindChannelsFormUnit.h"

#include <gtest/gtest.h>

#include <QCollator>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <thread>

namespace {

// Wraps a braced list of channels in a vector, so expected results can be written inline and
// compared with EXPECT_EQ against the vectors the cache and filter functions take or fill.
std::vector<TSimpleIRCChannel> List(std::initializer_list<TSimpleIRCChannel> channels)
{
    return channels;
}

// Turns an order of indices (as SortedChannelOrder returns) into the names at those positions, so
// a sort result reads as names in a failure message; every index in order must be a valid position
// in channels.
QStringList Names(const std::vector<TSimpleIRCChannel> &channels, const std::vector<int> &order)
{
    QStringList names;
    for (int i : order)
        names << channels[size_t(i)].Name;
    return names;
}

// Sets the default locale for one test.
class TLocaleScope
{
public:
    // QLocale() is the current default, so it is saved before being replaced; the destructor puts
    // it back, so the collation order chosen here does not carry into later tests.
    explicit TLocaleScope(const QLocale &locale) : FOld(QLocale()) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
    // The default locale in force before this scope began.
    QLocale FOld;
};

} // namespace

// The cases fix the parse: the name is the first word; the count is the next word only when all of
// it is a number, otherwise 0 and the word is still dropped ("#x many hi" gives topic "hi"); the
// topic is everything after the one space that follows the count, inner and outer blanks kept; a
// trailing CR is removed.
TEST(FindChannelsCore, CacheLineWrittenAndReadBack)
{
    const struct {
        const char *line;
        const char *name;
        int users;
        const char *topic;
    } cases[] = {
        {"#x 12 hi there", "#x", 12, "hi there"},
        {"#x 12", "#x", 12, ""},
        {"#x", "#x", 0, ""},
        {"#x many hi", "#x", 0, "hi"},          // a count that is not a number
        {"#x 12abc hi", "#x", 0, "hi"},
        {"#x 7  two  blanks ", "#x", 7, " two  blanks "}, // the rest as it stands
        {"#x 3 crlf\r", "#x", 3, "crlf"},
        {"#caf\xc3\xa9 1 \xc3\xbc", "#caf\xc3\xa9", 1, "\xc3\xbc"},
    };
    for (const auto &c : cases) {
        // Attaches the raw line to any failure, so the failing row of the table can be told apart.
        SCOPED_TRACE(c.line);
        // The literals are UTF-8 bytes, so each side goes through fromUtf8; the last case checks
        // that multi-byte characters survive the split into name and topic.
        const TSimpleIRCChannel parsed = ParseChannelCacheLine(QString::fromUtf8(c.line));
        EXPECT_EQ(parsed.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(parsed.Users, c.users);
        EXPECT_EQ(parsed.Topic, QString::fromUtf8(c.topic));
    }
    const TSimpleIRCChannel x{QStringLiteral("#x"), 12, QStringLiteral("hi there")};
    // Writing joins name, count and topic with single spaces, the count in decimal.
    EXPECT_EQ(ChannelCacheLine(x), QStringLiteral("#x 12 hi there"));
    EXPECT_EQ(ParseChannelCacheLine(ChannelCacheLine(x)), x);
    const TSimpleIRCChannel noTopic{QStringLiteral("#y"), 0, QString()};
    // An empty topic still leaves the space after the count, and parsing "#y 0 " yields an empty
    // topic, so the round trip gives back an equal channel.
    EXPECT_EQ(ChannelCacheLine(noTopic), QStringLiteral("#y 0 "));
    EXPECT_EQ(ParseChannelCacheLine(ChannelCacheLine(noTopic)), noTopic);
}

// The file name is the network, or the host when the network is empty; slashes, backslashes and
// colons become underscores while dots stay; "con" gets a leading underscore; ".." and an empty
// name both become "_".
TEST(FindChannelsCore, CacheFileNameStaysInTheChannelsFolder)
{
    const struct {
        const char *network;
        const char *host;
        const char *file;
    } cases[] = {
        {"EFnet", "irc.efnet.org", "EFnet.lst"},
        {"", "irc.example.org", "irc.example.org.lst"}, // the host stands in
        {"../../.config/autostart/x", "", ".._.._.config_autostart_x.lst"},
        {"a\\b:c", "", "a_b_c.lst"},
        {"con", "", "_con.lst"},
        {"..", "", "_.lst"},
        {"", "", "_.lst"},
    };
    // A relative folder keeps the expected path simple: appending "/.." to the file path and
    // cleaning it gives the file's parent folder, which must be data/Channels for every case, so
    // no network name can lead out of that folder.
    const QString folder = QStringLiteral("data");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.network);
        EXPECT_EQ(ChannelCacheFileName(QString::fromUtf8(c.network), QString::fromUtf8(c.host)),
                  QString::fromUtf8(c.file));
        const QString path = ChannelCacheFilePath(folder, QString::fromUtf8(c.network), QString::fromUtf8(c.host));
        EXPECT_EQ(QDir::cleanPath(path + QStringLiteral("/..")), QStringLiteral("data/Channels"));
    }
}

TEST(FindChannelsCore, CacheFileRoundTripAndReplace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty host with network "Net" names the file after the network.
    const QString path = ChannelCacheFilePath(dir.path(), QStringLiteral("Net"), QString());
    const auto channels = List({{QStringLiteral("#b"), 3, QStringLiteral("second one")},
                                {QStringLiteral("#a"), 12, QStringLiteral("hi there")},
                                {QStringLiteral("#c"), 0, QString()}});
    // The Channels folder is made on the first write.
    QString error;
    // The third argument is an optional order (null writes in list order) and the fourth receives
    // a message on failure; streaming it after the assertion shows the reason when the write
    // fails.
    ASSERT_TRUE(WriteChannelCache(path, channels, nullptr, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line per channel, each ending in a bare LF, checked byte for byte against the file.
    EXPECT_EQ(file.readAll(), QByteArray("#b 3 second one\n#a 12 hi there\n#c 0 \n"));
    file.close();

    std::vector<TSimpleIRCChannel> read;
    QDateTime modified;
    // Reading fills the vector in file order and reports the file's modification time through the
    // optional pointer.
    ASSERT_TRUE(ReadChannelCache(path, read, &modified));
    EXPECT_EQ(read, channels);
    EXPECT_TRUE(modified.isValid());

    // Written in a given order, replacing the old list whole.
    const std::vector<int> order{1, 0, 2};
    // With order {1, 0, 2} the file holds channels[1], channels[0], channels[2], that is #a, #b,
    // #c; reading back in file order shows exactly those three, so the earlier lines were
    // replaced, not appended to.
    ASSERT_TRUE(WriteChannelCache(path, channels, &order));
    ASSERT_TRUE(ReadChannelCache(path, read));
    EXPECT_EQ(Names(read, {0, 1, 2}), (QStringList{"#a", "#b", "#c"}));

    // Files from elsewhere: CRLF ends and empty lines.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // QFile's WriteOnly truncates, so this replaces the cache; the blank CRLF line must be
    // skipped, and "#y nope topic" checks the non-number count rule on a whole file.
    file.write("#x 12 hi there\r\n\r\n#y nope topic\r\n");
    file.close();
    ASSERT_TRUE(ReadChannelCache(path, read));
    EXPECT_EQ(read, List({{QStringLiteral("#x"), 12, QStringLiteral("hi there")},
                          {QStringLiteral("#y"), 0, QStringLiteral("topic")}}));

    // read still held two channels here, so a failed read empties the vector rather than leaving
    // the old contents.
    EXPECT_FALSE(ReadChannelCache(dir.filePath(QStringLiteral("missing.lst")), read));
    EXPECT_TRUE(read.empty());
}

TEST(FindChannelsCore, FailedWriteKeepsTheOldList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = ChannelCacheFilePath(dir.path(), QStringLiteral("Net"), QString());
    // Seeds a list in one cache file, to check at the end that it is still intact after the failed
    // writes to the other paths.
    ASSERT_TRUE(WriteChannelCache(path, List({{QStringLiteral("#old"), 1, QString()}})));
    // The save file cannot be made where its temporary file would go: a
    // folder of the cache file's name stands in the way of the final rename.
    const QString blocked = ChannelCacheFilePath(dir.path(), QStringLiteral("Blocked"), QString());
    // mkpath makes a folder at the exact path of Blocked's cache file, so the write cannot put a
    // file there.
    ASSERT_TRUE(QDir().mkpath(blocked));
    QString error;
    // A failed write returns false and fills the error text.
    EXPECT_FALSE(WriteChannelCache(blocked, List({{QStringLiteral("#new"), 1, QString()}}), nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder that cannot be made (a file holds its name) is a failure too.
    QTemporaryDir other;
    // A plain file named Channels where the cache folder would be created, so that folder cannot
    // be made.
    QFile plain(QDir(other.path()).filePath(QStringLiteral("Channels")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // No error pointer is passed here; the write must still report failure through its result.
    EXPECT_FALSE(WriteChannelCache(ChannelCacheFilePath(other.path(), QStringLiteral("Net"), QString()),
                                   List({{QStringLiteral("#new"), 1, QString()}})));
    std::vector<TSimpleIRCChannel> read;
    // The Net cache still reads back as its single #old channel.
    ASSERT_TRUE(ReadChannelCache(path, read));
    EXPECT_EQ(read, List({{QStringLiteral("#old"), 1, QString()}}));
}

TEST(FindChannelsCore, Filter)
{
    // Names and topics mix letter case so the case-insensitive matching of both fields is
    // exercised.
    const auto channels = List({{QStringLiteral("#Linux"), 40, QStringLiteral("Kernel talk")},
                                {QStringLiteral("#linux-help"), 4, QStringLiteral("Ask here")},
                                {QStringLiteral("#python"), 5, QStringLiteral("the LINUX way")},
                                {QStringLiteral("#empty"), 1, QString()}});
    // Each case gives the three edit texts as typed and the expected visibility of each channel,
    // in list order.
    const struct {
        const char *name;
        const char *channel, *minUsers, *topic;
        std::vector<bool> shown;
    } cases[] = {
        {"nothing typed", "", "", "", {true, true, true, true}},
        {"name, letter case ignored", "LINUX", "", "", {true, true, false, false}},
        {"topic, letter case ignored", "", "", "linux", {false, false, true, false}},
        {"at least 5 users", "", "5", "", {true, false, true, false}},
        {"a count that is not a number counts as 0", "", "many", "", {true, true, true, true}},
        {"0 and below filter nothing", "", "-3", "", {true, true, true, true}},
        {"all three together", "li", "5", "kernel", {true, false, false, false}},
        {"topic typed hides the channels without one", "", "", "a", {true, true, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> shown;
        // FromTexts takes the raw edit texts; FilterChannels fills shown with one flag per channel
        // at the same index. Trace "all three together": #Linux contains "li", has 40 >= 5 users
        // and "Kernel talk" contains "kernel", so it shows; #linux-help fails on 4 users;
        // #python's topic has no "kernel".
        FilterChannels(channels,
                       TChannelFilter::FromTexts(QString::fromUtf8(c.channel), QString::fromUtf8(c.minUsers),
                                                 QString::fromUtf8(c.topic)),
                       shown);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(FindChannelsCore, HeaderClicks)
{
    // The starting state: sorted by name, ascending.
    const TChannelSort byName{TChannelColumn::Name, Qt::AscendingOrder};
    // The sort column reverses; another column becomes the sort column, descending.
    const TChannelSort users = byName.Clicked(TChannelColumn::Users);
    EXPECT_EQ(users.Column, TChannelColumn::Users);
    EXPECT_EQ(users.Order, Qt::DescendingOrder);
    // Clicked returns a new sort and leaves its receiver as it was, so each chain starts again
    // from users (Users, descending): one more click gives ascending, two give descending again.
    EXPECT_EQ(users.Clicked(TChannelColumn::Users).Order, Qt::AscendingOrder);
    EXPECT_EQ(users.Clicked(TChannelColumn::Users).Clicked(TChannelColumn::Users).Order, Qt::DescendingOrder);
    // Clicking the current column flips its order whatever the column.
    EXPECT_EQ(byName.Clicked(TChannelColumn::Name).Order, Qt::DescendingOrder);
    // Moving to another column starts descending, even though the order before was descending on a
    // different column.
    const TChannelSort topic = users.Clicked(TChannelColumn::Topic);
    EXPECT_EQ(topic.Column, TChannelColumn::Topic);
    EXPECT_EQ(topic.Order, Qt::DescendingOrder);
}

TEST(FindChannelsCore, SortOrders)
{
    // Pins the collation so the expected name and topic orders hold on any machine.
    TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto channels = List({{QStringLiteral("#b"), 5, QStringLiteral("zebra")},
                                {QStringLiteral("#C"), 10, QStringLiteral("Apple")},
                                {QStringLiteral("#a"), 5, QStringLiteral("apple")},
                                {QStringLiteral("#B"), 1, QStringLiteral("")},
                                {QString::fromUtf8("#\xc3\xa9t\xc3\xa9"), 5, QString::fromUtf8("\xc3\xa9t\xc3\xa9")}});
    // ChannelRanks gives each channel an integer rank for the column; SortedChannelOrder uses
    // those ranks and returns a permutation of indices, which Names turns into names.
    auto sorted = [&](TChannelColumn column, Qt::SortOrder order) {
        const std::vector<int> ranks = ChannelRanks(channels, column);
        return Names(channels, SortedChannelOrder(channels, {column, order}, &ranks));
    };
    // Names in the locale's order: letter case second, accents near their
    // letter (code point order would give #B #C #a #b #été).
    EXPECT_EQ(sorted(TChannelColumn::Name, Qt::AscendingOrder),
              (QStringList{"#a", "#b", "#B", "#C", "#\xc3\xa9t\xc3\xa9"}));
    // With no tied names the descending result is the exact reverse of the ascending one.
    EXPECT_EQ(sorted(TChannelColumn::Name, Qt::DescendingOrder),
              (QStringList{"#\xc3\xa9t\xc3\xa9", "#C", "#B", "#b", "#a"}));
    // Users as numbers; equal counts keep the list's order either way.
    EXPECT_EQ(sorted(TChannelColumn::Users, Qt::DescendingOrder),
              (QStringList{"#C", "#b", "#a", "#\xc3\xa9t\xc3\xa9", "#B"}));
    // Counts are b 5, C 10, a 5, B 1 and the last channel 5; the three fives stay as b, a, last in
    // both directions, so descending is not simply the ascending list reversed.
    EXPECT_EQ(sorted(TChannelColumn::Users, Qt::AscendingOrder),
              (QStringList{"#B", "#b", "#a", "#\xc3\xa9t\xc3\xa9", "#C"}));
    // Topics, case-sensitive: "apple" and "Apple" are not equal, lower first.
    EXPECT_EQ(sorted(TChannelColumn::Topic, Qt::AscendingOrder),
              (QStringList{"#B", "#a", "#C", "#\xc3\xa9t\xc3\xa9", "#b"}));

    // Equal texts share a rank; ranks are dense.
    const auto twins = List({{QStringLiteral("#x"), 1, QStringLiteral("same")},
                             {QStringLiteral("#y"), 1, QStringLiteral("same")},
                             {QStringLiteral("#z"), 1, QStringLiteral("other")}});
    // "other" collates before "same", so #z gets rank 0 and both twins rank 1: the next distinct
    // text takes the next integer, with no gaps.
    const std::vector<int> twinRanks = ChannelRanks(twins, TChannelColumn::Topic);
    EXPECT_EQ(twinRanks, (std::vector<int>{1, 1, 0}));
    // Tied ranks keep list order even when descending, so #x stays ahead of #y.
    EXPECT_EQ(Names(twins, SortedChannelOrder(twins, {TChannelColumn::Topic, Qt::DescendingOrder}, &twinRanks)),
              (QStringList{"#x", "#y", "#z"}));
}

// A long list is ranked in two halves side by side and merged: the ranks
// must be those of the locale's order over the whole list, ties included.
TEST(FindChannelsCore, LongListRanksFollowTheCollator)
{
    TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<TSimpleIRCChannel> channels;
    // Stems include a case pair, a non-ASCII word and "#" (giving names starting "##"), so case,
    // accent and punctuation ordering all meet in one list.
    const QStringList stems{QStringLiteral("linux"), QStringLiteral("Linux"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
                            QStringLiteral("help"), QStringLiteral("#"), QStringLiteral("z")};
    for (int i = 0; i < 10000; ++i) {
        // Halves that overlap, with equal names in both.
        const QString name = QLatin1Char('#') + stems.at(i % stems.size()) + QString::number((i * 7919) % 1500);
        channels.push_back({name, i, QString()});
    }
    const std::vector<int> ranks = ChannelRanks(channels, TChannelColumn::Name);
    ASSERT_EQ(ranks.size(), channels.size());
    // A default QCollator uses the default locale set above; case sensitivity is set so "linux"
    // and "Linux" compare unequal, as they must for the ranks.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // Checking every pair would be quadratic; each 37th channel is compared with the first, the
    // middle one and its neighbour, which still crosses both halves.
    for (size_t i = 1; i < channels.size(); i += 37) {
        for (size_t j : {size_t(0), i / 2, i - 1}) {
            const int c = collator.compare(channels[j].Name, channels[i].Name);
            // Both the rank comparison and the collator result are reduced to -1, 0 or 1 so only
            // the sign is compared.
            const int r = ranks[j] < ranks[i] ? -1 : (ranks[j] > ranks[i] ? 1 : 0);
            // Stops at the first mismatch and prints both names.
            ASSERT_EQ(r, c < 0 ? -1 : (c > 0 ? 1 : 0))
                << channels[j].Name.toStdString() << " vs " << channels[i].Name.toStdString();
        }
    }
}

// The channel text goes out as the mask unchanged; the user count is trimmed and, when it is a
// number above 0, becomes ">N" (" 12 " gives ">12"); 0, negatives and non-numbers give no filter.
TEST(FindChannelsCore, ListRequest)
{
    const struct {
        const char *channel, *minUsers, *mask, *filter;
    } cases[] = {
        {"", "", "", ""},
        {"#linux*", "", "#linux*", ""},
        {"", "5", "", ">5"},
        {"#a*", " 12 ", "#a*", ">12"},
        {"", "0", "", ""},
        {"", "-4", "", ""},
        {"", "five", "", ""},
    };
    for (const auto &c : cases) {
        // Both inputs appear in the trace, separated by a bar.
        SCOPED_TRACE(testing::Message() << c.channel << "|" << c.minUsers);
        const TChannelListRequest request =
            ChannelListRequestFor(QString::fromUtf8(c.channel), QString::fromUtf8(c.minUsers));
        EXPECT_EQ(request.Mask, QString::fromUtf8(c.mask));
        EXPECT_EQ(request.Filter, QString::fromUtf8(c.filter));
    }
}

TEST(FindChannelsCore, BufferHandsOverInBatchesWhileItGrows)
{
    TChannelListBuffer buffer;
    constexpr int total = 20000;
    // The reader thread appends while this thread takes, so Append and Take run at the same time;
    // Users holds the index so order can be checked afterwards.
    std::thread reader([&buffer] {
        for (int i = 0; i < total; ++i)
            buffer.Append({QStringLiteral("#c%1").arg(i), i, QString()});
    });
    std::vector<TSimpleIRCChannel> taken;
    int batches = 0;
    // The spin limit ends the loop if the buffer stops handing over; an empty Take means nothing
    // new yet, so the thread yields instead of burning the core.
    for (int spins = 0; spins < 1000000 && int(taken.size()) < total; ++spins) {
        // Take hands over everything appended since the last Take and leaves the buffer empty.
        std::vector<TSimpleIRCChannel> batch = buffer.Take();
        if (batch.empty()) {
            std::this_thread::yield();
            continue;
        }
        ++batches;
        for (TSimpleIRCChannel &c : batch)
            taken.push_back(std::move(c));
    }
    // The loop can end early on its spin limit, so after the reader is done one last Take collects
    // whatever remained.
    reader.join();
    for (TSimpleIRCChannel &c : buffer.Take())
        taken.push_back(std::move(c));
    ASSERT_EQ(int(taken.size()), total);
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(taken[size_t(i)].Users, i); // nothing lost, nothing twice, in order
    // Count reports all channels appended, not how many are still waiting, so Take does not lower
    // it.
    EXPECT_EQ(buffer.Count(), total);
    EXPECT_GE(batches, 1);

    buffer.Append({QStringLiteral("#late"), 1, QString()});
    // Reset drops channels not yet taken and sets the count back to 0.
    buffer.Reset();
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_TRUE(buffer.Take().empty());
}

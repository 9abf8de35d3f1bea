// The channel list browser over a connection of callbacks: the cached list,
// a search with its progress dialog, Cancel, the server's refusal, the filter
// timer, header clicks and joins.
#include "FindChannelsFormUnit.h"

#include "KeltCompUnit.h"
#include "ProgressFormUnit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// Each test gets a scratch cache folder, a progress dialog for the browser to drive, and a
// connection made of lambdas that record requests and joins instead of talking to a server.
class FindChannelsForm : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Reads Connected at call time, so a test can change it after the browser is open.
        Connection.IsConnected = [this] { return Connected; };
        // Only records the mask and filter; tests then deliver channels themselves with Arrive.
        Connection.ListChannels = [this](const QString &mask, const QString &filter) {
            Lists.push_back({mask, filter});
        };
        Connection.Join = [this](const QString &channel) { Joins << channel; };
        // A fixed network name makes the browser's cache file the one CachePath computes (empty
        // host).
        Connection.NetworkName = [] { return QStringLiteral("TestNet"); };
    }

    std::unique_ptr<TFindChannelsForm> Open()
    {
        // The browser drives the fixture's progress dialog, which outlives the returned form.
        auto form = std::make_unique<TFindChannelsForm>(&Progress, FDir.path());
        form->SetConnection(Connection);
        form->show();
        return form;
    }

    QString CachePath() const { return ChannelCacheFilePath(FDir.path(), QStringLiteral("TestNet"), QString()); }

    void WriteCache(const QByteArray &text)
    {
        // The Channels folder is made first, since the browser has not written there yet; the file
        // closes and flushes when it goes out of scope.
        QDir().mkpath(QFileInfo(CachePath()).absolutePath());
        QFile file(CachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The cache once the browser's last write has finished.
    QByteArray ReadCache(TFindChannelsForm *form = nullptr) const
    {
        // Without a form the file is read at once; with one, its save must finish first or the
        // bytes could be old.
        if (form)
            form->WaitForSave();
        QFile file(CachePath());
        // A missing cache file reads as empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList Column(const TFindChannelsForm &form, int column)
    {
        QStringList values;
        // Goes through the view's model, so the values are those shown, after filtering and
        // sorting.
        const QAbstractItemModel *model = form.ChannelStringTree->model();
        for (int row = 0; row < model->rowCount(); ++row)
            values << model->index(row, column).data().toString();
        return values;
    }

    static void Arrive(TFindChannelsForm &form, const char *name, int users, const char *topic = "")
    {
        // Feeds the browser's buffer as the receiving side would; nothing shows until the browser
        // takes from it.
        form.Buffer()->Append({QString::fromUtf8(name), users, QString::fromUtf8(topic)});
    }

    QTemporaryDir FDir;
    TProgressForm Progress;
    TFindChannelsConnection Connection;
    // Starts true; tests set it false to act as a dropped connection.
    bool Connected = true;
    // One mask and filter pair per LIST request sent.
    std::vector<std::pair<QString, QString>> Lists;
    QStringList Joins;
};

} // namespace

TEST_F(FindChannelsForm, NeverSearchedShowsNeverAndDisablesTheList)
{
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Find channels"));
    EXPECT_EQ(form->PerformedLabel->text(), QStringLiteral("Full search performed on: Never"));
    EXPECT_FALSE(form->FilterGroupBox->isEnabled());
    EXPECT_FALSE(form->ChannelStringTree->isEnabled());
    EXPECT_TRUE(form->SearchButton->isEnabled());
    EXPECT_TRUE(form->SearchButton->isDefault());
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 0);
    // The cache path comes from the connection's network name under the given folder.
    EXPECT_EQ(form->CacheFile(), CachePath());
    // The filter runs once 2 s after opening.
    EXPECT_TRUE(form->FilterTimer->isActive());
    EXPECT_EQ(form->FilterTimer->interval(), 2000);
    EXPECT_TRUE(form->AutoApplyCheckBox->isChecked());
    // Auto-apply starts on, so the manual apply button stays disabled.
    EXPECT_FALSE(form->ApplyFilterButton->isEnabled());
}

TEST_F(FindChannelsForm, CachedListShownSortedWithTheFileDate)
{
    // The third line's count is not a number, so the browser shows 0 for #mid.
    WriteCache("#zeta 3 last\n#alpha 12 hi there\n#mid nope a count that is not a number\n");
    const QDateTime when(QDate(2024, 3, 9), QTime(10, 0));
    {
        QFile file(CachePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The file is opened only to set its modification time; the block closes it before the
        // browser reads it.
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    auto form = Open();
    // The label shows the file's date in the current locale's long format.
    EXPECT_EQ(form->PerformedLabel->text(), QStringLiteral("Full search performed on: ")
                                                + QLocale().toString(when.date(), QLocale::LongFormat));
    EXPECT_TRUE(form->FilterGroupBox->isEnabled());
    EXPECT_TRUE(form->ChannelStringTree->isEnabled());
    // Shown sorted by name ascending, whatever the order in the file.
    EXPECT_EQ(Column(*form, 0), (QStringList{"#alpha", "#mid", "#zeta"}));
    EXPECT_EQ(Column(*form, 1), (QStringList{"12", "0", "3"}));
    EXPECT_EQ(Column(*form, 2), (QStringList{"hi there", "a count that is not a number", "last"}));
    EXPECT_EQ(form->ChannelStringTree->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(form->ChannelStringTree->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(FindChannelsForm, SearchShowsProgressThenListsSortsAndSaves)
{
    WriteCache("#old 1 gone after the search\n");
    auto form = Open();
    form->ChannelEdit->setText(QStringLiteral("#c*"));
    form->UserCountEdit->setText(QStringLiteral("5"));
    // The click sends one request: the mask as typed and ">5" from the user count.
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);

    ASSERT_EQ(Lists.size(), 1u);
    EXPECT_EQ(Lists[0].first, QStringLiteral("#c*"));
    EXPECT_EQ(Lists[0].second, QStringLiteral(">5"));
    // The cached #old row is cleared as soon as the search starts.
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 0); // cleared
    ASSERT_TRUE(Progress.isVisible());
    EXPECT_TRUE(Progress.isModal());
    EXPECT_EQ(Progress.TaskLabel->text(), QStringLiteral("Please wait while searching channels"));
    // The description stays hidden until there is a count to show.
    EXPECT_FALSE(Progress.DescriptionLabel->isVisible());
    EXPECT_TRUE(Progress.ProgressBar->Animating());

    Arrive(*form, "#cz", 9, "zed");
    Arrive(*form, "#ca", 40, "hi there");
    Arrive(*form, "#cm", 6, "");
    // Calls the timer's slot directly instead of waiting; it reports how many channels have
    // arrived, while the list itself waits for the end.
    form->ProgressUpdateTimerTimer();
    EXPECT_TRUE(Progress.DescriptionLabel->isVisible());
    EXPECT_EQ(Progress.DescriptionLabel->text(), QStringLiteral("Got 3 channels.."));
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 0); // shown at the end

    // The end of the list closes the progress dialog, shows the arrivals sorted, saves them and
    // dates the label today.
    form->ChannelListEnd();
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_FALSE(Progress.ProgressBar->Animating());
    EXPECT_EQ(Column(*form, 0), (QStringList{"#ca", "#cm", "#cz"}));
    // The save replaces the file whole: #old is gone.
    EXPECT_EQ(ReadCache(form.get()), QByteArray("#ca 40 hi there\n#cm 6 \n#cz 9 zed\n"));
    EXPECT_EQ(form->PerformedLabel->text(), QStringLiteral("Full search performed on: ")
                                                + QLocale().toString(QDate::currentDate(), QLocale::LongFormat));
    EXPECT_TRUE(form->FilterGroupBox->isEnabled());
    EXPECT_TRUE(form->ChannelStringTree->isEnabled());
}

TEST_F(FindChannelsForm, SearchWithoutConnectionRequestsNothing)
{
    WriteCache("#old 1 x\n");
    Connected = false;
    auto form = Open();
    // With no connection the click sends nothing and opens no progress dialog, and the test
    // expects no rows afterwards.
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);
    EXPECT_TRUE(Lists.empty());
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 0);
    // An end of a list that this browser did not ask for changes nothing.
    Arrive(*form, "#stray", 1);
    // No search is running, so the end is ignored: no rows appear and the cache keeps its old
    // line.
    form->ChannelListEnd();
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 0);
    EXPECT_EQ(ReadCache(), QByteArray("#old 1 x\n"));
}

TEST_F(FindChannelsForm, CancelSavesWhatArrivedAndLaterArrivalsFollow)
{
    auto form = Open();
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(Progress.isVisible());
    Arrive(*form, "#b", 2);
    Arrive(*form, "#a", 1);
    // Cancel closes the dialog, ends the search and shows and saves what arrived so far, sorted by
    // name.
    QTest::mouseClick(Progress.CancelButton, Qt::LeftButton);
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_FALSE(form->Searching());
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#b"}));
    EXPECT_EQ(ReadCache(form.get()), QByteArray("#a 1 \n#b 2 \n"));
    EXPECT_TRUE(form->ChannelStringTree->isEnabled());

    // The server goes on listing; its end lists and saves everything.
    Arrive(*form, "#c", 3);
    // Arrivals before the cancel are kept, so the later end shows and saves all three channels.
    form->ChannelListEnd();
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#b", "#c"}));
    EXPECT_EQ(ReadCache(form.get()), QByteArray("#a 1 \n#b 2 \n#c 3 \n"));
}

TEST_F(FindChannelsForm, RefusalShowsTheServersMessageUntilCancel)
{
    auto form = Open();
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);
    // The server's refusal keeps the dialog open with the animation stopped and its text as the
    // description.
    form->TryAgain(QStringLiteral("Server load is temporarily too heavy. Please wait a while and try again."));
    EXPECT_TRUE(Progress.isVisible());
    EXPECT_FALSE(Progress.ProgressBar->Animating());
    EXPECT_EQ(Progress.TaskLabel->text(), QStringLiteral("An error occured"));
    EXPECT_TRUE(Progress.DescriptionLabel->isVisible());
    const QString message = Progress.DescriptionLabel->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Server load")));
    // The count does not write over the server's message.
    form->ProgressUpdateTimerTimer();
    // The description still holds the server's message after the count update.
    EXPECT_EQ(Progress.DescriptionLabel->text(), message);
    QTest::mouseClick(Progress.CancelButton, Qt::LeftButton);
    EXPECT_FALSE(Progress.isVisible());
    form->WaitForSave();
    // Even with nothing arrived, closing the dialog writes a cache file.
    EXPECT_TRUE(QFile::exists(CachePath())); // the (empty) result is saved
}

TEST_F(FindChannelsForm, ConnectionEndDuringSearchKeepsWhatArrivedAndCloses)
{
    auto form = Open();
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);
    Arrive(*form, "#kept", 4, "still here");
    // A dropped connection saves what arrived, closes the progress dialog and hides the browser.
    form->ConnectionEnded();
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadCache(form.get()), QByteArray("#kept 4 still here\n"));
}

TEST_F(FindChannelsForm, ClosingTheBrowserLetsGoOfTheProgressDialog)
{
    auto form = Open();
    QTest::mouseClick(form->SearchButton, Qt::LeftButton);
    ASSERT_TRUE(Progress.isVisible());
    // Destroying the browser hides the progress dialog it was driving.
    form.reset();
    EXPECT_FALSE(Progress.isVisible());
    // Its Cancel no longer reaches the freed browser.
    QTest::mouseClick(Progress.CancelButton, Qt::LeftButton);
}

TEST_F(FindChannelsForm, FilterRunsWhenItsTimerFires)
{
    WriteCache("#linux 40 Kernel talk\n#linux-help 4 Ask here\n#python 12 the LINUX way\n#tiny 1 \n");
    auto form = Open();
    // Calls the timer's slot directly; afterwards the timer is stopped, so the filter runs once
    // per start.
    form->FilterTimerTimer(); // the run 2 s after opening: nothing typed
    EXPECT_FALSE(form->FilterTimer->isActive());
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 4);

    // Typing starts the timer again and changes nothing until it fires.
    QTest::keyClicks(form->ChannelEdit, QStringLiteral("LIN"));
    // Each key restarts the 2 s timer; more than 1 s left shows it started over rather than
    // keeping on.
    EXPECT_TRUE(form->FilterTimer->isActive());
    EXPECT_EQ(form->FilterTimer->remainingTime() > 1000, true);
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 4);
    form->FilterTimerTimer();
    // The name filter ignores case, so "LIN" keeps both linux channels.
    EXPECT_EQ(Column(*form, 0), (QStringList{"#linux", "#linux-help"}));

    form->ChannelEdit->clear();
    form->UserCountEdit->setText(QStringLiteral("5"));
    // At least 5 users keeps #linux (40) and #python (12).
    form->FilterTimerTimer();
    EXPECT_EQ(Column(*form, 0), (QStringList{"#linux", "#python"}));

    form->UserCountEdit->clear();
    form->TopicEdit->setText(QStringLiteral("linux"));
    // Only #python's topic "the LINUX way" contains "linux" in any case.
    form->FilterTimerTimer();
    EXPECT_EQ(Column(*form, 0), (QStringList{"#python"}));

    // Unticking "Auto apply filter" only enables "&Apply filter", which
    // applies at once.
    form->AutoApplyCheckBox->setChecked(false);
    EXPECT_TRUE(form->ApplyFilterButton->isEnabled());
    form->TopicEdit->clear();
    // The apply button runs the filter at once and leaves the timer stopped.
    QTest::mouseClick(form->ApplyFilterButton, Qt::LeftButton);
    EXPECT_EQ(form->ChannelStringTree->model()->rowCount(), 4);
    EXPECT_FALSE(form->FilterTimer->isActive());
    form->AutoApplyCheckBox->setChecked(true);
    EXPECT_FALSE(form->ApplyFilterButton->isEnabled());
}

TEST_F(FindChannelsForm, HeaderClicksSortAndShowTheDirection)
{
    WriteCache("#b 5 beta\n#a 40 alpha\n#c 12 gamma\n");
    auto form = Open();
    QHeaderView *header = form->ChannelStringTree->header();
    // Clicks 10 pixels inside the given section, at half the header's height, on the header's
    // viewport.
    auto click = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    };
    // Users descending: 40, 12, 5 gives #a, #c, #b.
    click(1); // "Users": descending first
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#c", "#b"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(1); // again: ascending
    EXPECT_EQ(Column(*form, 0), (QStringList{"#b", "#c", "#a"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(2); // "Topic": descending
    EXPECT_EQ(Column(*form, 2), (QStringList{"gamma", "beta", "alpha"}));
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Coming from Topic, Name starts descending: #c, #b, #a.
    click(0);
    EXPECT_EQ(Column(*form, 0), (QStringList{"#c", "#b", "#a"}));
    click(0);
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#b", "#c"}));

    // A filter keeps the order; the order keeps the filter.
    form->UserCountEdit->setText(QStringLiteral("10"));
    // A minimum of 10 keeps #a (40) and #c (12), still in name order.
    form->FilterTimerTimer();
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#c"}));
    // Sorting Users descending over the filtered rows gives 40 then 12; the next click reverses
    // them.
    click(1);
    EXPECT_EQ(Column(*form, 0), (QStringList{"#a", "#c"}));
    click(1);
    EXPECT_EQ(Column(*form, 0), (QStringList{"#c", "#a"}));
}

TEST_F(FindChannelsForm, JoinByDoubleClickWhenConnectedAndFromTheMenu)
{
    WriteCache("#b 5 beta\n#a 40 alpha\n");
    auto form = Open();
    QTreeView *tree = form->ChannelStringTree;
    // Lays out the items now, so visualRect gives real positions before the view has been painted.
    tree->doItemsLayout();
    auto doubleClick = [&](int row) {
        const QPoint centre = tree->visualRect(tree->model()->index(row, 0)).center();
        // A double click is a press, a release and a second press.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
    };
    // Rows are sorted by name, so row 1 is #b.
    doubleClick(1);
    EXPECT_EQ(Joins, QStringList{"#b"});

    Connected = false;
    doubleClick(0);
    // The double click asks IsConnected first and sends no join while it returns false.
    EXPECT_EQ(Joins, QStringList{"#b"}); // not connected: no join

    // The menu's "Join" does not ask the connection.
    tree->setCurrentIndex(tree->model()->index(0, 0));
    // The popup holds exactly one action.
    ASSERT_EQ(form->ChannelPopup->actions().size(), 1);
    EXPECT_EQ(form->ChannelPopup->actions().at(0)->text(), QStringLiteral("Join"));
    // Triggering it joins the current row's channel, #a, although Connected is still false.
    form->ChannelPopup->actions().at(0)->trigger();
    EXPECT_EQ(Joins, (QStringList{"#b", "#a"}));
    // Joining does not close the browser.
    EXPECT_TRUE(form->isVisible()); // the browser stays open
}

/*
 * Tests the join-channel dialog and the helpers that keep the recent and favourite channel lists,
 * through a fixture that records each join as text. OpenForm connects the dialog to two callbacks:
 * one appends "channel key" to Joined, the other returns the Connected flag, so a test can change
 * the connection state between actions. PressJoin types the channel, loads a TMessageBoxAnswer
 * with the reply for the missing-prefix question and clicks Join, and Asked() then tells whether
 * that question came up. Recent() and Favourites() read the shared in-memory Config, while
 * SavedRecent() reads a new TMainConfig over the same folder to show that the list reached the
 * file.
 */
#include "DialogsTestSupport.h"

#include "JoinChannelFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Derives from DialogsFolder, which supplies Config and Folder(); gtest builds a new fixture for
// each test, so Joined, Connected and Answer start fresh every time.
class DialogsJoinChannel : public DialogsFolder
{
protected:
    // A dialog whose joins are recorded as "channel key" (key "-" when empty).
    std::unique_ptr<TJoinChannelForm> OpenForm()
    {
        // Lists set in Config before this call show up in the new dialog without showing it, so
        // tests fill the recent and favourite lists first.
        auto form = std::make_unique<TJoinChannelForm>(Config.get());
        form->SetConnection(TJoinRequests{
            [this](const QString &channel, const QString &key) {
                // An empty key is written as "-", so a join without a password reads "#foo -" and
                // a join of an empty channel reads " -".
                Joined.append(channel + " " + (key.isEmpty() ? QStringLiteral("-") : key));
            },
            [this] { return Connected; }});
        return form;
    }
    // Presses Join with the channel text; answer is given to the "#" question
    // when one is asked (Asked() tells).
    void PressJoin(TJoinChannelForm &form, const QString &channel, QMessageBox::StandardButton answer = QMessageBox::No)
    {
        // Join reads the text from the editable combo's line, and an empty QString here drives the
        // blank-channel path.
        form.ChannelComboBox->setEditText(channel);
        // Loaded before the click so that the question raised while the click is handled finds its
        // reply; a new answer object on each press keeps Asked() about this press alone.
        Answer = std::make_unique<TMessageBoxAnswer>(answer);
        QTest::mouseClick(form.JoinButton, Qt::LeftButton);
    }
    // False both before any PressJoin and when the last press raised no question.
    bool Asked() const { return Answer && Answer->Seen(); }
    // Reads the in-memory list, which changes as soon as a join is made, before or without any
    // reload.
    QStringList Recent() const { return Config->RecentChannels()->Items(); }
    QStringList Favourites() const { return Config->FavouriteChannels()->Items(); }
    // Collects the combo's item texts in order, leaving out the edit text, which tests check on
    // its own.
    static QStringList ComboItems(const QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        return items;
    }
    // The recent list as a fresh store reads it from the file.
    QStringList SavedRecent() const { return TMainConfig(Folder()).RecentChannels()->Items(); }

    // A double click as the mouse makes it: a click, then the double click.
    static void DoubleClick(QWidget *widget, const QPoint &pos)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    }

    // Every join in call order, so a test checks which channels joined and in what sequence.
    QStringList Joined;
    // Returned by the dialog's connected query; the double-click test sets it false to show that
    // joining is refused when offline.
    bool Connected = true;
    // Null until the first PressJoin, which is why Asked() tests the pointer before asking Seen().
    std::unique_ptr<TMessageBoxAnswer> Answer;
};

TEST_F(DialogsJoinChannel, RecentChannelsKeepTheNewestFirstWithinTheMaximum)
{
    // Starts full at the maximum of five, so the next addition has to drop the oldest entry.
    Config->SetRecentChannels({"#e", "#d", "#c", "#b", "#a"});
    EXPECT_EQ(Config->MaxRecentChannels(), 5);

    // True means the list changed: #f goes in front and #a, the last entry, falls off, giving
    // #f,#e,#d,#c,#b, which is also what the file holds.
    EXPECT_TRUE(AddRecentChannel(Config.get(), QStringLiteral("#f")));
    EXPECT_EQ(Recent(), QStringList({"#f", "#e", "#d", "#c", "#b"}));
    EXPECT_EQ(SavedRecent(), Recent());

    // A channel already listed (letter case ignored) keeps its place.
    EXPECT_FALSE(AddRecentChannel(Config.get(), QStringLiteral("#C")));
    EXPECT_EQ(Recent(), QStringList({"#f", "#e", "#d", "#c", "#b"}));

    // A smaller maximum drops one entry per addition.
    Config->WriteValue(QStringLiteral("MaxRecentChannels"), 2);
    EXPECT_TRUE(AddRecentChannel(Config.get(), QStringLiteral("#g")));
    EXPECT_EQ(Recent(), QStringList({"#g", "#f", "#e", "#d", "#c"}));

    // Favourites are appended at the end rather than put in front, and a duplicate that differs
    // only in case returns false and is not written.
    Config->SetFavouriteChannels({"#one"});
    EXPECT_TRUE(AddFavouriteChannel(Config.get(), QStringLiteral("#two")));
    EXPECT_FALSE(AddFavouriteChannel(Config.get(), QStringLiteral("#ONE")));
    EXPECT_EQ(TMainConfig(Folder()).FavouriteChannels()->Items(), QStringList({"#one", "#two"}));
}

TEST_F(DialogsJoinChannel, DialogListsRecentChannelsAndUntickedFavourites)
{
    Config->SetRecentChannels({"#new", "#old"});
    Config->SetFavouriteChannels({"#fav1", "#fav2"});
    auto form = OpenForm();
    EXPECT_EQ(form->windowTitle(), "Join...");
    EXPECT_EQ(ComboItems(form->ChannelComboBox), QStringList({"#new", "#old"}));
    // The edit text starts empty although the combo has items, so no recent channel is chosen in
    // advance.
    EXPECT_EQ(form->ChannelComboBox->currentText(), "");
    ASSERT_EQ(form->FavouritesListBox->count(), 2);
    EXPECT_EQ(form->FavouritesListBox->item(0)->text(), "#fav1");
    // Every favourite starts unticked, so opening the dialog never joins a favourite by itself.
    EXPECT_EQ(form->FavouritesListBox->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->FavouritesListBox->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->JoinButton->text(), "J&oin");
    EXPECT_EQ(form->DontCloseCheckBox->text(), "&Don't close after join");

    form->show();
    // Escape pressed inside the password edit still reaches the dialog and rejects it, and nothing
    // is joined.
    QTest::keyClick(form->PasswordEdit, Qt::Key_Escape);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(Joined.isEmpty());
}

TEST_F(DialogsJoinChannel, ChannelWithoutPrefixAsksForTheHash)
{
    // One row per typed text: the reply given to the question, whether the question must appear,
    // and the channel that must be joined.
    struct Case
    {
        QString typed;
        QMessageBox::StandardButton answer;
        bool asked;
        QString joined;
    };
    // A first character of #, &, + or ! skips the question, and blanks around the name are trimmed
    // first, as "  #bar " becoming "#bar" shows. An empty channel is asked about too: Yes joins
    // "#" and No joins the empty text.
    const Case cases[] = {
        {QStringLiteral("foo"), QMessageBox::Yes, true, QStringLiteral("#foo")},
        {QStringLiteral("foo"), QMessageBox::No, true, QStringLiteral("foo")},
        {QStringLiteral("&foo"), QMessageBox::Yes, false, QStringLiteral("&foo")},
        {QStringLiteral("+foo"), QMessageBox::Yes, false, QStringLiteral("+foo")},
        {QStringLiteral("!foo"), QMessageBox::Yes, false, QStringLiteral("!foo")},
        {QStringLiteral("#foo"), QMessageBox::Yes, false, QStringLiteral("#foo")},
        {QStringLiteral("  #bar "), QMessageBox::Yes, false, QStringLiteral("#bar")},
        {QString(), QMessageBox::Yes, true, QStringLiteral("#")},
        {QString(), QMessageBox::No, true, QString()},
    };
    // A new dialog and a reset recent list for each case keep each case's joins and recent order
    // apart from the others.
    for (const Case &c : cases) {
        Joined.clear();
        // One earlier entry lets the check see the joined text land in front of it.
        Config->SetRecentChannels({"#x"});
        auto form = OpenForm();
        form->show();
        PressJoin(*form, c.typed, c.answer);
        EXPECT_EQ(Asked(), c.asked) << c.typed.toStdString();
        if (c.asked) {
            EXPECT_EQ(Answer->Text(),
                      "The channel you want to join doesn't have any channel identifier in front (#, &, + or !). "
                      "Would you like to add # to the beginning  of your choosen channel?");
        }
        // Whatever the reply, exactly one join happens; No only stops the # from being added.
        EXPECT_EQ(Joined, QStringList({c.joined + " -"})) << c.typed.toStdString();
        // The joined text goes to the front of the recent channels, an empty one too.
        EXPECT_EQ(Recent(), QStringList({c.joined, "#x"})) << c.typed.toStdString();
        // With the don't-close box unticked, the join accepts the dialog and hides it.
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(DialogsJoinChannel, TickedFavouritesJoinFirstAndThePasswordKeysTheTypedChannel)
{
    Config->SetFavouriteChannels({"#fav1", "#fav2", "#fav3"});
    auto form = OpenForm();
    QSignalSpy recentSpy(form.get(), &TJoinChannelForm::RecentChannelsChanged);
    form->show();
    // Ticked in the order 2 then 0 to show that favourites join in list order, not in the order
    // they were ticked.
    form->FavouritesListBox->item(2)->setCheckState(Qt::Checked);
    form->FavouritesListBox->item(0)->setCheckState(Qt::Checked);
    form->PasswordEdit->setText(QStringLiteral("sesame"));
    PressJoin(*form, QStringLiteral("#locked"));
    EXPECT_FALSE(Asked());
    // Ticked favourites join first and without a key; the password goes only with the typed
    // channel.
    EXPECT_EQ(Joined, QStringList({"#fav1 -", "#fav3 -", "#locked sesame"}));
    // Each join is pushed to the front of recent, so the last one joined, the typed channel, comes
    // first: #locked, #fav3, #fav1.
    EXPECT_EQ(Recent(), QStringList({"#locked", "#fav3", "#fav1"}));
    // One RecentChannelsChanged per join, three in all.
    EXPECT_EQ(recentSpy.count(), 3);
    // Joining favourites leaves the favourite list itself as it was.
    EXPECT_EQ(Favourites(), QStringList({"#fav1", "#fav2", "#fav3"}));

    // Two ticked favourites and no channel: both join, then the question.
    Joined.clear();
    // Emptied so that only this round's joins appear in recent.
    Config->SetRecentChannels({});
    form = OpenForm();
    form->show();
    form->FavouritesListBox->item(0)->setCheckState(Qt::Checked);
    form->FavouritesListBox->item(1)->setCheckState(Qt::Checked);
    // Both favourites join before the question is asked, and after No the empty channel still
    // joins and is recorded as " -".
    PressJoin(*form, QString(), QMessageBox::No);
    EXPECT_TRUE(Asked());
    EXPECT_EQ(Joined, QStringList({"#fav1 -", "#fav2 -", " -"}));
    // The empty name is stored in front of recent like any other name.
    EXPECT_EQ(Recent(), QStringList({"", "#fav2", "#fav1"}));
}

TEST_F(DialogsJoinChannel, AddToFavouritesAndDontClose)
{
    Config->SetFavouriteChannels({"#Known"});
    auto form = OpenForm();
    QSignalSpy favouritesSpy(form.get(), &TJoinChannelForm::FavouriteChannelsChanged);
    form->show();
    // With add-to-favourites ticked, each joined channel that is not already a favourite is
    // appended to the favourites.
    form->AddToFavouritesCheckBox->setChecked(true);
    QTest::mouseClick(form->DontCloseCheckBox, Qt::LeftButton);
    // The rest of the test depends on the dialog staying open after a join, so it stops here if
    // the click did not tick the box.
    ASSERT_TRUE(form->DontCloseCheckBox->isChecked());

    form->PasswordEdit->setText(QStringLiteral("k1"));
    PressJoin(*form, QStringLiteral("#first"));
    EXPECT_EQ(Joined, QStringList({"#first k1"}));
    // With don't-close ticked, the dialog stays shown and result() stays 0, neither accepted nor
    // rejected.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->result(), 0);
    // The dialog is ready for the next channel.
    EXPECT_EQ(form->ChannelComboBox->currentText(), "");
    EXPECT_EQ(form->PasswordEdit->text(), "");
    EXPECT_EQ(ComboItems(form->ChannelComboBox), QStringList({"#first"}));
    ASSERT_EQ(form->FavouritesListBox->count(), 2);
    // The new favourite is also appended to the visible favourites list.
    EXPECT_EQ(form->FavouritesListBox->item(1)->text(), "#first");

    // Enter in the channel box presses Join; a favourite in another case is not added twice.
    form->ChannelComboBox->setEditText(QStringLiteral("#known"));
    // Return in the combo's line edit triggers the same join as the Join button.
    QTest::keyClick(form->ChannelComboBox->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Joined, QStringList({"#first k1", "#known -"}));
    // #known matches #Known when case is ignored, so the favourites keep the stored spelling and
    // gain no entry.
    EXPECT_EQ(Favourites(), QStringList({"#Known", "#first"}));
    // The spy counts two emissions over the two joins, although only #first was new.
    EXPECT_EQ(favouritesSpy.count(), 2);
    EXPECT_EQ(Recent(), QStringList({"#known", "#first"}));
    EXPECT_TRUE(form->isVisible());

    // Unticking don't-close makes the next join accept the dialog and hide it.
    form->DontCloseCheckBox->setChecked(false);
    PressJoin(*form, QStringLiteral("#last"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(DialogsJoinChannel, DoubleClickJoinsTheFavouriteWhenConnected)
{
    Config->SetFavouriteChannels({"#a", "#b"});
    auto form = OpenForm();
    form->show();
    QListWidget *list = form->FavouritesListBox;
    // The centre of the second item's rectangle, in viewport coordinates, is where the clicks
    // land.
    const QPoint second = list->visualItemRect(list->item(1)).center();

    // Double-clicking a favourite joins it at once without a key and adds it to recent, and the
    // dialog stays open.
    DoubleClick(list->viewport(), second);
    EXPECT_EQ(Joined, QStringList({"#b -"}));
    EXPECT_EQ(Recent(), QStringList({"#b"}));
    EXPECT_TRUE(form->isVisible());

    // Below the last item there is no favourite.
    DoubleClick(list->viewport(), QPoint(second.x(), list->viewport()->height() - 2));
    EXPECT_EQ(Joined.size(), 1);

    // Offline, the double click is ignored: nothing joins and recent stays as it was.
    Connected = false;
    DoubleClick(list->viewport(), list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(Joined.size(), 1);
    EXPECT_EQ(Recent(), QStringList({"#b"}));
}

TEST_F(DialogsJoinChannel, MenusListTheChannelsAndReportThePosition)
{
    QMenu recent;
    // The stale action shows that filling the menu first removes what was there.
    recent.addAction(QStringLiteral("stale"));
    QList<int> clicked;
    // The callback receives the position of the item in the list passed in, not its text.
    FillRecentChannelsMenu(&recent, {"#a", "&b", "#c"}, [&](int index) { clicked.append(index); });
    ASSERT_EQ(recent.actions().size(), 3);
    EXPECT_EQ(recent.actions().at(0)->text(), "#a");
    // "&" is shown, not taken as a mnemonic.
    EXPECT_EQ(recent.actions().at(1)->text(), "&&b");
    // iconText gives back the single ampersand, so the plain name is still available from the
    // action.
    EXPECT_EQ(recent.actions().at(1)->iconText(), "&b");
    recent.actions().at(2)->trigger();
    recent.actions().at(0)->trigger();
    // Indices arrive in trigger order, 2 and then 0.
    EXPECT_EQ(clicked, QList<int>({2, 0}));

    QMenu favourites;
    // With no favourites a single placeholder action is added, and triggering it calls nothing, so
    // clicked keeps its two entries.
    FillFavouriteChannelsMenu(&favourites, {}, QIcon(), [&](int index) { clicked.append(index); });
    ASSERT_EQ(favourites.actions().size(), 1);
    EXPECT_EQ(favourites.actions().at(0)->text(), "You don't have any favourite channels");
    favourites.actions().at(0)->trigger();
    EXPECT_EQ(clicked.size(), 2);

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    // Refilling the same menu replaces the placeholder, leaving just the two channels, each
    // carrying the given icon.
    FillFavouriteChannelsMenu(&favourites, {"#x", "#y"}, QIcon(pixmap), [&](int index) { clicked.append(index); });
    ASSERT_EQ(favourites.actions().size(), 2);
    EXPECT_EQ(favourites.actions().at(1)->text(), "#y");
    EXPECT_FALSE(favourites.actions().at(1)->icon().isNull());
    favourites.actions().at(1)->trigger();
    // Triggering #y reports index 1.
    EXPECT_EQ(clicked, QList<int>({2, 0, 1}));
}

} // namespace

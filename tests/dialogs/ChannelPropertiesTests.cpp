/*
 * Tests the channel properties dialog and two of its helpers: the parsing of ban-list reply lines
 * into rows, and the ordered list of topic and mode changes built from the current and the edited
 * properties. The form fixture connects the form to callbacks that turn each ban, unban and mode
 * request into a text line in Sent and count beeps, so tests check what would be sent by comparing
 * strings. The fixture sets the connection, beep handler and channel before each test. The last
 * test checks that running the dialog with no connection throws before the form is ever shown.
 */
#include "DialogsTestSupport.h"

#include "ChannelPropertiesUnit.h"
#include "UtilsUnit.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

// Shows a change in failure messages.
void PrintTo(const TChannelChange &change, std::ostream *os)
{
    *os << (change.Kind == TChannelChange::ckTopic ? "topic " : "mode ") << change.Text.toStdString() << " "
        << change.Parameter.toStdString();
}

namespace {

using TChange = TChannelChange;

// Builds an expected topic change with its text decoded as UTF-8 and an empty parameter.
TChange Topic(const char *text)
{
    return {TChannelChange::ckTopic, QString::fromUtf8(text), QString()};
}

// Builds an expected mode change; the parameter defaults to empty for modes such as +i or -k that
// carry none.
TChange Mode(const char *mode, const char *parameter = "")
{
    return {TChannelChange::ckMode, QString::fromLatin1(mode), QString::fromUtf8(parameter)};
}

// Sets the default locale for one test.
class TLocaleScope
{
public:
    // Saves the current default locale before replacing it, so the destructor can restore it even
    // when an ASSERT leaves the test early.
    explicit TLocaleScope(const QLocale &locale) : FOld(QLocale()) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

TEST(DialogsChannelProperties, BanLinesAreReadIntoRows)
{
    // Seen from this UTC epoch, a time field of 0 must give exactly this instant, and other times
    // are offsets from it.
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);

    // A ban line is channel, mask, setter as nick!user@host, then seconds since the epoch; the
    // setter splits at the first '!' into nickname and address.
    TBanRow row = ParseBanLine(QStringLiteral("#chan *!*@bad.example op!~op@host.example 1200000000"));
    EXPECT_EQ(row.Mask, "*!*@bad.example");
    EXPECT_EQ(row.SetterNickname, "op");
    EXPECT_EQ(row.SetterAddress, "~op@host.example");
    // 1200000000 seconds after the epoch gives the date 2008-01-10 and the time 21:20:00 in SetOn.
    EXPECT_EQ(row.SetOn.date(), QDate(2008, 1, 10));
    EXPECT_EQ(row.SetOn.time(), QTime(21, 20, 0));
    // The set-by text is the nickname followed by the address in parentheses.
    EXPECT_EQ(BanSetByText(row), "op (~op@host.example)");

    row = ParseBanLine(QStringLiteral("#chan mask@x op!u@h 0"));
    EXPECT_EQ(row.SetOn, epoch);

    // A setter without "!" (a bare nickname or a server, as many servers send
    // it) is the nickname alone, and the time after it still counts.
    row = ParseBanLine(QStringLiteral("#chan mask@x server.example 1200000000"));
    EXPECT_EQ(row.Mask, "mask@x");
    EXPECT_EQ(row.SetterNickname, "server.example");
    EXPECT_EQ(row.SetterAddress, "");
    EXPECT_EQ(row.SetOn, epoch.addSecs(1200000000));
    EXPECT_EQ(BanSetByText(row), "server.example");

    // Taken before the parse, so the fall back to the current time can be checked with one second
    // of margin.
    const QDateTime before = QDateTime::currentDateTime();

    // A time that is no number is now as well; short lines leave fields empty.
    row = ParseBanLine(QStringLiteral("#chan m n!a@h soon"));
    EXPECT_EQ(row.SetterAddress, "a@h");
    // SetOn is rebuilt from its date and time parts so it compares as a local wall-clock value, as
    // before does.
    EXPECT_GE(QDateTime(row.SetOn.date(), row.SetOn.time()), before.addSecs(-1));
    // A line holding only the channel yields an empty mask and setter instead of failing.
    row = ParseBanLine(QStringLiteral("#chan"));
    EXPECT_EQ(row.Mask, "");
    EXPECT_EQ(row.SetterNickname, "");
}

TEST(DialogsChannelProperties, ChangesAfterOKFollowTheBoxes)
{
    struct Case
    {
        const char *what;
        TChannelProperties current;
        TChannelProperties edited;
        QList<TChange> changes;
    };
    // The baseline: topic "hello", modes t and n, no limit and no key.
    const TChannelProperties plain{QStringLiteral("hello"), QStringLiteral("+tn"), QString(), QString()};
    // Edited modes hold just the letters of the ticked boxes with no leading '+', while current
    // modes keep the '+'; the topic defaults to the baseline one so only the modes differ.
    auto edited = [&](const char *modes, const char *limit = "", const char *key = "", const char *topic = "hello") {
        return TChannelProperties{QString::fromUtf8(topic), QString::fromLatin1(modes), QString::fromUtf8(limit),
                                  QString::fromUtf8(key)};
    };
    // Both k and l are set here, with limit 10 and a key, for the removal and change cases.
    const TChannelProperties keyed{QStringLiteral("hello"), QStringLiteral("+tnkl"), QStringLiteral("10"),
                                   QStringLiteral("secret")};
    // A limit that is not an integer and an empty limit or key send nothing, a removed k sends -k
    // without its key, and a changed limit or key with its box still ticked sends nothing.
    const Case cases[] = {
        {"nothing changed", plain, edited("tn"), {}},
        {"topic changed", plain, edited("tn", "", "", "new topic"), {Topic("new topic")}},
        {"topic emptied", plain, edited("tn", "", "", ""), {Topic("")}},
        {"topic case counts", plain, edited("tn", "", "", "Hello"), {Topic("Hello")}},
        {"order i t m n p s", plain, edited("imps"), {Mode("+i"), Mode("-t"), Mode("+m"), Mode("-n"), Mode("+p"), Mode("+s")}},
        {"topic before modes", plain, edited("tni", "", "", "x"), {Topic("x"), Mode("+i")}},
        {"limit set", plain, edited("tnl", "25"), {Mode("+l", "25")}},
        {"limit with blanks", plain, edited("tnl", " 25 "), {Mode("+l", "25")}},
        {"limit no integer", plain, edited("tnl", "many"), {}},
        {"limit empty", plain, edited("tnl", ""), {}},
        {"key set", plain, edited("tnk", "", "pass"), {Mode("+k", "pass")}},
        {"key empty", plain, edited("tnk", "", ""), {}},
        {"limit before key", plain, edited("tnkl", "5", "pass"), {Mode("+l", "5"), Mode("+k", "pass")}},
        {"key removed without the key", keyed, edited("tnl", "10", "secret"), {Mode("-k")}},
        {"limit removed", keyed, edited("tnk", "", "secret"), {Mode("-l")}},
        {"changed limit, box kept", keyed, edited("tnkl", "99", "secret"), {}},
        {"changed key, box kept", keyed, edited("tnkl", "10", "other"), {}},
        {"letters anywhere in the modes", TChannelProperties{QString(), QStringLiteral("+nt"), {}, {}},
         edited("tn", "", "", ""), {}},
    };
    // The whole ordered list is compared, so order is checked too: topic first, then i, t, m, n,
    // p, s, then l before k.
    for (const Case &c : cases)
        EXPECT_EQ(ChannelPropertiesChanges(c.current, c.edited), c.changes) << c.what;
}

class DialogsChannelPropertiesForm : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each callback appends a line such as "ban #chan mask"; a mode line gains a blank and its
        // parameters only when there are any.
        Form.SetConnection(TChannelRequests{
            [this](const QString &channel, const QString &mask) { Sent.append("ban " + channel + " " + mask); },
            [this](const QString &channel, const QString &mask) { Sent.append("unban " + channel + " " + mask); },
            [this](const QString &target, const QString &modes, const QString &parameters) {
                Sent.append("mode " + target + " " + modes + (parameters.isEmpty() ? QString() : " " + parameters));
            }});
        // Counts each beep so tests can check which keys the limit field refuses.
        Form.SetBeepHandler([this] { ++Beeps; });
        // The title and every request use this channel name.
        Form.SetChannel(QStringLiteral("#chan"));
    }

    TChannelPropertiesForm Form;
    QStringList Sent;
    int Beeps = 0;
};

TEST_F(DialogsChannelPropertiesForm, FillingShowsTopicBoxesAndFields)
{
    EXPECT_EQ(Form.windowTitle(), "Properties for #chan");
    EXPECT_EQ(Form.ChanControlPageControl->count(), 4);
    EXPECT_EQ(Form.ChanControlPageControl->tabText(0), "Settings");
    EXPECT_EQ(Form.ChanControlPageControl->tabText(1), "Bans");
    // Before any properties arrive, the key and limit fields are disabled, and delete is disabled
    // because no ban is selected.
    EXPECT_FALSE(Form.KeyEdit->isEnabled());
    EXPECT_FALSE(Form.LimitEdit->isEnabled());
    EXPECT_FALSE(Form.DeleteBanButton->isEnabled());

    // Modes "+ntk" tick the no-external, topic-lock and key boxes; limit "50" is not shown because
    // l is absent.
    Form.SetProperties({QStringLiteral("the topic"), QStringLiteral("+ntk"), QStringLiteral("50"), QStringLiteral("pw")});
    EXPECT_EQ(Form.TopicEdit->text(), "the topic");
    EXPECT_EQ(Form.Topic(), "the topic");
    EXPECT_TRUE(Form.NoExternalCheckBox->isChecked());
    EXPECT_TRUE(Form.OnlyOpSetTopicCheckBox->isChecked());
    EXPECT_TRUE(Form.KeyCheckBox->isChecked());
    EXPECT_FALSE(Form.LimitCheckBox->isChecked());
    EXPECT_FALSE(Form.InviteOnlyCheckBox->isChecked());
    EXPECT_EQ(Form.KeyEdit->text(), "pw");
    EXPECT_TRUE(Form.KeyEdit->isEnabled());
    // The limit shows only when "l" is set.
    EXPECT_EQ(Form.LimitEdit->text(), "");
    EXPECT_FALSE(Form.LimitEdit->isEnabled());

    // The form is shown so the mouse clicks reach the boxes; each click toggles its box and the
    // enabled state of the matching field.
    Form.show();
    QTest::mouseClick(Form.LimitCheckBox, Qt::LeftButton);
    EXPECT_TRUE(Form.LimitEdit->isEnabled());
    QTest::mouseClick(Form.KeyCheckBox, Qt::LeftButton);
    EXPECT_FALSE(Form.KeyEdit->isEnabled());
    Form.LimitEdit->setText(QStringLiteral("7"));

    // Properties gives the ticked letters without '+' together with the limit text; the key box is
    // now off.
    const TChannelProperties edited = Form.Properties();
    EXPECT_EQ(edited.Modes, "tnl");
    EXPECT_EQ(edited.Limit, "7");
    // Against the original properties, ticking l gives +l 7 and unticking k gives -k, with the
    // limit first.
    EXPECT_EQ(ChannelPropertiesChanges({QStringLiteral("the topic"), QStringLiteral("+ntk"), QStringLiteral("50"),
                                        QStringLiteral("pw")},
                                       edited),
              QList<TChange>({Mode("+l", "7"), Mode("-k")}));

    // Escape in the topic edit rejects and hides the dialog.
    QTest::keyClick(Form.TopicEdit, Qt::Key_Escape);
    EXPECT_EQ(Form.result(), QDialog::Rejected);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(DialogsChannelPropertiesForm, LimitFieldTakesTypedDigitsOnly)
{
    Form.SetProperties({QString(), QStringLiteral("l"), QStringLiteral("12"), QString()});
    Form.show();
    Form.LimitEdit->setFocus();
    // Puts the cursor after "12" so typed digits are appended.
    Form.LimitEdit->setCursorPosition(2);

    // The digit 3 is inserted, while the letter a is refused with one beep.
    QTest::keyClicks(Form.LimitEdit, QStringLiteral("3a"));
    EXPECT_EQ(Form.LimitEdit->text(), "123");
    EXPECT_EQ(Beeps, 1);
    // Backspace is refused as well: the text stays and a second beep sounds.
    QTest::keyClick(Form.LimitEdit, Qt::Key_Backspace);
    EXPECT_EQ(Form.LimitEdit->text(), "123");
    EXPECT_EQ(Beeps, 2);
    QTest::keyClick(Form.LimitEdit, Qt::Key_Space);
    EXPECT_EQ(Beeps, 3);
    // Delete and cursor keys pass.
    QTest::keyClick(Form.LimitEdit, Qt::Key_Home);
    QTest::keyClick(Form.LimitEdit, Qt::Key_Delete);
    // Home moves the cursor before "1", so Delete removes it without a beep.
    EXPECT_EQ(Form.LimitEdit->text(), "23");
    EXPECT_EQ(Beeps, 3);
}

TEST_F(DialogsChannelPropertiesForm, BanListShowsRowsAndDeleteUnbansTheSelected)
{
    // The German locale makes "Set on" read dd.MM.yy hh:mm:ss, which the expected strings below
    // depend on; the scope restores the old locale at the end.
    const TLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    Form.FillBanLines({QStringLiteral("#chan *!*@a.very.long.host.name.example.org op!~op@host 1200000000"),
                       QStringLiteral("#chan b!*@* op2!u@h 0"), QStringLiteral("#chan c!*@* srv 5")});
    Form.show();
    QTreeWidget *tree = Form.BanListStringTree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->headerItem()->text(0), "Hostmask");
    EXPECT_EQ(tree->headerItem()->text(1), "Set by");
    EXPECT_EQ(tree->headerItem()->text(2), "Set on");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "*!*@a.very.long.host.name.example.org");
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "op (~op@host)");
    EXPECT_EQ(tree->topLevelItem(0)->text(2), "10.01.08 21:20:00");
    EXPECT_EQ(tree->topLevelItem(1)->text(2), "01.01.70 00:00:00");
    EXPECT_EQ(tree->topLevelItem(2)->text(1), "srv");
    EXPECT_EQ(tree->topLevelItem(2)->text(2), "01.01.70 00:00:05");
    // The long first mask widens the mask column beyond 145 pixels.
    const int wide = tree->columnWidth(0);
    EXPECT_GT(wide, 145);

    EXPECT_FALSE(Form.DeleteBanButton->isEnabled());
    // Two rows are selected, bottom first, which enables delete.
    tree->topLevelItem(2)->setSelected(true);
    tree->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(Form.DeleteBanButton->isEnabled());
    Form.ChanControlPageControl->setCurrentIndex(1);
    // Unbans go out in list order, top row first, and not in the order the rows were selected.
    QTest::mouseClick(Form.DeleteBanButton, Qt::LeftButton);
    EXPECT_EQ(Sent, QStringList({"unban #chan *!*@a.very.long.host.name.example.org", "unban #chan c!*@*"}));
    // The list is not asked for again and keeps its rows.
    EXPECT_EQ(tree->topLevelItemCount(), 3);

    // A new reply replaces the rows, whatever channel it came from; the mask
    // column narrows again but not below its minimum.
    Form.FillBanLines({QStringLiteral("#other x op!u@h 1")});
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "x");
    EXPECT_EQ(Form.BanLines(), QStringList({"#other x op!u@h 1"}));
    // With only a short mask, the column drops back to its minimum of 120 pixels; the new rows
    // also leave nothing selected.
    EXPECT_EQ(tree->columnWidth(0), 120);
    EXPECT_FALSE(Form.DeleteBanButton->isEnabled());
    // Clearing empties both the tree and the stored reply lines.
    Form.ClearBanLines();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(Form.BanLines().isEmpty());
}

TEST_F(DialogsChannelPropertiesForm, AddBanSendsTheMaskThenAsksForTheList)
{
    Form.show();
    Form.ChanControlPageControl->setCurrentIndex(1);
    {
        // The answer function checks the prompt, then fills and accepts the input dialog that the
        // click opens; Seen confirms that it ran.
        TModalAnswer<QInputDialog> answer([](QInputDialog *input) {
            EXPECT_EQ(input->windowTitle(), "Add ban");
            EXPECT_EQ(input->labelText(),
                      "Enter a ban mask of the form <username>!<ident>@<hostname>. Use * as wildcard.");
            EXPECT_EQ(input->textValue(), "");
            input->setTextValue(QStringLiteral("*!*@bad.example"));
            input->accept();
        });
        QTest::mouseClick(Form.AddBanButton, Qt::LeftButton);
        EXPECT_TRUE(answer.Seen());
    }
    // An accepted mask sends the ban, then a bare +b mode request so the server sends the ban list
    // again.
    EXPECT_EQ(Sent, QStringList({"ban #chan *!*@bad.example", "mode #chan +b"}));

    Sent.clear();
    {
        TModalAnswer<QInputDialog> cancel([](QInputDialog *input) {
            input->setTextValue(QStringLiteral("ignored"));
            input->reject();
        });
        QTest::mouseClick(Form.AddBanButton, Qt::LeftButton);
        EXPECT_TRUE(cancel.Seen());
    }
    // Cancelling sends nothing, even with text in the box.
    EXPECT_TRUE(Sent.isEmpty());

    {
        TModalAnswer<QInputDialog> empty([](QInputDialog *input) { input->accept(); });
        QTest::mouseClick(Form.AddBanButton, Qt::LeftButton);
        EXPECT_TRUE(empty.Seen());
    }
    // An accepted empty box still sends a ban with an empty mask, and then the list request.
    EXPECT_EQ(Sent, QStringList({"ban #chan ", "mode #chan +b"}));
}

TEST(DialogsChannelPropertiesShow, ShowingWithoutAConnectionIsRefused)
{
    TChannelPropertiesForm form;
    try {
        form.exec();
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        // exec with no connection throws EAssertionFailed with this message, and the form is never
        // shown.
        EXPECT_STREQ(e.what(), "FormShow: You must assign an TIRCThread to ChannelPropertiesForm");
    }
    EXPECT_FALSE(form.isVisible());
}

} // namespace

// The input line on a real widget, driven by key events: formatting to IRC
// text, rows, history, nick completion, tab switching, pasting, the question
// before many lines, and the text style toolbar.
#include "InputRichEditUnit.h"
#include "TextStyleToolbarUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// Drives a standalone TInputRichEdit by key events. Every callback is wired to a field of the
// fixture, so each test can read what would be sent, asked, beeped or switched, and can steer the
// widget by editing Context, HasConnection or Agree.
class InputFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        Input = std::make_unique<TInputRichEdit>();
        Input->resize(400, 80);
        Input->show();
        // Waits until the window is exposed and focused, so the simulated key events reach the
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Input.get()));
        Input->activateWindow();
        Input->setFocus();
        Context.Kind = TInputTabKind::Channel;
        Context.Name = QStringLiteral("#chan");
        Context.OwnNick = QStringLiteral("me");
        Context.Connected = true;
        // Copies Context on every call, so a test that changes Context before pressing Enter
        // changes the tab kind, name or connected state the widget sees.
        Input->OnGetSendContext = [this](TSendContext &context) {
            context = Context;
            return true;
        };
        Input->OnHasConnection = [this] { return HasConnection; };
        Input->OnSendAction = [this](const TSendAction &action) { Actions.push_back(action); };
        // Records the question text produced by SendLinesQuestion and answers with Agree;
        // returning false leaves the lines unsent.
        Input->OnConfirmLines = [this](int count, const QString &target) {
            Questions << SendLinesQuestion(count, target);
            return Agree;
        };
        Input->OnBeep = [this] { ++Beeps; };
        // Receives true for a move to the previous tab and false for a move to the next one.
        Input->OnSwitchTab = [this](bool previous) { Switches.push_back(previous); };
    }

    void Type(const QString &text) { QTest::keyClicks(Input.get(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Input.get(), key, modifiers);
    }

    // The texts handed to Say, in order.
    QStringList Said() const
    {
        QStringList said;
        for (const TSendAction &action : Actions)
            if (action.Kind == TSendActionKind::Say)
                said << QString::fromUtf8(action.Data);
        return said;
    }

    std::unique_ptr<TInputRichEdit> Input;
    TSendContext Context;
    bool HasConnection = true;
    bool Agree = true;
    std::vector<TSendAction> Actions;
    QStringList Questions;
    int Beeps = 0;
    std::vector<bool> Switches;
};

using WindowInputKeys = InputFixture;
using WindowInputText = InputFixture;
using WindowInputHistory = InputFixture;
using WindowInputCompletion = InputFixture;
using WindowInputSending = InputFixture;
using WindowInputToolbar = InputFixture;

// True when some character of the input is bold, underlined or coloured.
bool HasFormatting(const QTextDocument *document)
{
    // Walks every fragment of every block and reports bold, underline, italic or any foreground or
    // background brush as formatting.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontWeight() > QFont::Normal || format.fontUnderline() || format.fontItalic()
                || format.hasProperty(QTextFormat::ForegroundBrush)
                || format.hasProperty(QTextFormat::BackgroundBrush))
                return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// From styled text to IRC text

TEST_F(WindowInputText, CtrlBBetweenTwoWordsSendsTheBoldCode)
{
    // Ctrl+B between the words turns bold on only for "there". Actions[0] is the Say and
    // Actions[1] the Echo, whose nick comes from Context.OwnNick.
    Type(QStringLiteral("hi "));
    Key(Qt::Key_B, Qt::ControlModifier);
    Type(QStringLiteral("there"));
    Key(Qt::Key_Return);
    EXPECT_EQ(Said(), QStringList{QStringLiteral("hi \x02there")});
    // Echoed with the codes, so the view shows the second word bold.
    ASSERT_EQ(Actions.size(), 2u);
    EXPECT_EQ(Actions[1].Kind, TSendActionKind::Echo);
    EXPECT_EQ(Actions[1].EchoText, QStringLiteral("hi \x02there"));
    EXPECT_EQ(Actions[1].EchoNick, QStringLiteral("me"));
    // The input is empty and plain again.
    EXPECT_TRUE(Input->document()->isEmpty());
    // After sending, the typing style is back to the default TInputStyle, so the next line starts
    // plain.
    EXPECT_EQ(Input->TypingStyle(), TInputStyle());
}

TEST_F(WindowInputText, ColoursUnderlineAndPlainGiveTheFewestCodes)
{
    struct Case
    {
        const char *Name;
        std::function<void()> Steps;
        QString Expected;
    };
    // The literals are split, as in "\x03" "4", because a C++ hex escape would otherwise swallow
    // the hex digits that follow it.
    const std::vector<Case> cases = {
        // Back to the default colour is black (1), not a bare reset.
        {"red word, then default",
         [this] {
             Input->SetTypingForeColor(4);
             Type(QStringLiteral("red"));
             Key(Qt::Key_O, Qt::ControlModifier);
             Type(QStringLiteral(" text"));
         },
         QStringLiteral("\x03" "4red\x03" "1 text")},
        // A digit right after the code would be read as part of it: two bold
        // codes close the code without changing anything.
        {"red word beginning with a digit",
         [this] {
             Input->SetTypingForeColor(4);
             Type(QStringLiteral("2nd"));
         },
         QStringLiteral("\x03" "4\x02\x02" "2nd")},
        {"colour before a comma",
         [this] {
             Input->SetTypingForeColor(12);
             Type(QStringLiteral(",5"));
         },
         QStringLiteral("\x03" "12\x02\x02,5")},
        {"text and background",
         [this] {
             Input->SetTypingForeColor(4);
             Input->SetTypingBackColor(8);
             Type(QStringLiteral("hot"));
         },
         QStringLiteral("\x03" "4,8hot")},
        {"background only",
         [this] {
             Type(QStringLiteral("a"));
             Input->SetTypingBackColor(2);
             Type(QStringLiteral("b"));
         },
         QStringLiteral("a\x03" "1,2b")},
        {"underline on and off",
         [this] {
             Key(Qt::Key_U, Qt::ControlModifier);
             Type(QStringLiteral("under"));
             Key(Qt::Key_U, Qt::ControlModifier);
             Type(QStringLiteral("lined"));
         },
         QStringLiteral("\x1f" "under\x1f" "lined")},
        {"plain text has no codes", [this] { Type(QStringLiteral("just text")); }, QStringLiteral("just text")},
    };
    // Each case starts from an empty input with plain attributes, so styles cannot leak from one
    // case into the next.
    for (const Case &c : cases) {
        Input->clear();
        Input->SetPlainAttributes();
        c.Steps();
        EXPECT_EQ(Input->InputToIRCText(), QStringList{c.Expected}) << c.Name;
    }
}

// The whitespace-only middle row gives no message. Bold starts on the third row, so the code opens
// that row's own message.
TEST_F(WindowInputText, EachRowIsOneMessageAndBlankRowsAreDropped)
{
    Type(QStringLiteral("first"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type(QStringLiteral("   "));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Key(Qt::Key_B, Qt::ControlModifier);
    Type(QStringLiteral("second"));
    // Each row reads on its own, so the bold of the second is in its own line.
    EXPECT_EQ(Input->InputToIRCText(), (QStringList{QStringLiteral("first"), QStringLiteral("\x02second")}));
    Key(Qt::Key_Return);
    EXPECT_EQ(Said(), (QStringList{QStringLiteral("first"), QStringLiteral("\x02second")}));
}

// The width of 120 pixels forces the paragraph to wrap, and processing events applies the resize
// before typing. Every displayed row becomes one message that starts with its own bold code.
// Joining the rows without that code gives back the typed words exactly, so no character is lost
// at a wrap point.
TEST_F(WindowInputText, AWrappedParagraphGivesOneMessagePerDisplayedRow)
{
    Input->resize(120, 80);
    QCoreApplication::processEvents();
    Key(Qt::Key_B, Qt::ControlModifier);
    const QString words = QStringLiteral("many words that cannot fit into one narrow row of the input");
    Type(words);
    const QTextLayout *layout = Input->document()->firstBlock().layout();
    ASSERT_GT(layout->lineCount(), 2);
    const QStringList rows = Input->InputToIRCText();
    ASSERT_EQ(rows.size(), layout->lineCount());
    QString joined;
    for (const QString &row : rows) {
        EXPECT_TRUE(row.startsWith(QChar(0x02))) << row.toStdString(); // every row is bold on its own
        joined += row.mid(1);
    }
    EXPECT_EQ(joined, words);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(WindowInputKeys, EnterSendsWhenTheKeyGoesUp)
{
    // Enter acts on release: the press alone neither sends nor inserts a line break.
    Type(QStringLiteral("hello"));
    QTest::keyPress(Input.get(), Qt::Key_Return);
    EXPECT_TRUE(Actions.empty());
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("hello")); // nothing inserted
    QTest::keyRelease(Input.get(), Qt::Key_Return);
    EXPECT_EQ(Said(), QStringList{QStringLiteral("hello")});

    // A release whose press went elsewhere (a dialog closing on Enter) does nothing.
    Type(QStringLiteral("again"));
    QTest::keyRelease(Input.get(), Qt::Key_Return);
    EXPECT_EQ(Said().size(), 1);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("again"));
}

// In an empty input, Tab records false for the next tab and Ctrl+Tab records true for the previous
// one.
TEST_F(WindowInputKeys, TabSwitchesTabsOnlyInAnEmptyInputAndIsNeverTyped)
{
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Switches, (std::vector<bool>{false, true}));

    Type(QStringLiteral("text"));
    // With text present and no nick source, Tab neither switches tabs nor inserts a tab character,
    // and it does not beep.
    Input->OnGetChannelNicks = nullptr; // not a channel tab
    Key(Qt::Key_Tab);
    EXPECT_EQ(Switches.size(), 2u);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("text"));
    EXPECT_EQ(Beeps, 0);
}

// Without a connection, Enter produces no action. The result "left over" has no bold code, so
// Ctrl+B had no effect on the text either.
TEST_F(WindowInputKeys, NothingButTypingWithoutAConnection)
{
    HasConnection = false;
    Type(QStringLiteral("left "));
    Key(Qt::Key_B, Qt::ControlModifier);
    Type(QStringLiteral("over"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(Actions.empty());
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("left over")});
}

// When the context says not connected, Enter keeps both rows and puts the caret at position 5, the
// end of "first".
TEST_F(WindowInputKeys, NotConnectedKeepsTheTextWithTheCaretAtTheEndOfTheFirstRow)
{
    Context.Connected = false;
    Type(QStringLiteral("first"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type(QStringLiteral("second"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(Said().isEmpty());
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("first\nsecond"));
    EXPECT_EQ(Input->textCursor().position(), 5);
}

// Ctrl+K hands OnColorPicker the caret rectangle mapped to global coordinates and posts a hint
// through OnStatusMessage.
TEST_F(WindowInputKeys, CtrlKOpensThePickerAboveTheCaret)
{
    QRect shownAt;
    QStringList notices;
    Input->OnColorPicker = [&](TInputRichEdit *input, const QRect &caret) {
        EXPECT_EQ(input, Input.get());
        shownAt = caret;
    };
    Input->OnStatusMessage = [&](const QString &text) { notices << text; };
    Type(QStringLiteral("abc"));
    Key(Qt::Key_K, Qt::ControlModifier);
    const QRect caret = Input->cursorRect();
    EXPECT_EQ(shownAt.topLeft(), Input->viewport()->mapToGlobal(caret.topLeft()));
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("Choose new text color either by clicking the color or writing the number")});
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("abc")); // Ctrl+K deletes nothing

    const QRect screen(0, 0, 1000, 800);
    const QSize picker(200, 100);
    struct Case
    {
        QRect Caret;
        QPoint Expected;
    };
    // With a 200x100 picker: x = 500 − 100 = 400 and y = 400 − 100 − 5 = 295. At x 50 the value
    // −50 is clamped to 2. At x 950 the value 850 would end at 1050, so it becomes 796, which ends
    // at 996.
    const Case cases[] = {
        {QRect(500, 400, 1, 16), QPoint(400, 295)}, // centred, 5 pixels above
        {QRect(50, 400, 1, 16), QPoint(2, 295)},    // kept off the left edge
        {QRect(950, 400, 1, 16), QPoint(796, 295)}, // and inside the right one
    };
    for (const Case &c : cases)
        EXPECT_EQ(TInputRichEdit::ColorPickerPosition(c.Caret, picker, screen), c.Expected);
}

// The clipboard offers both HTML and text, but only the plain text is pasted. The "\r\n" becomes a
// single row break and no formatting survives.
TEST_F(WindowInputKeys, FormattedPasteArrivesAsPlainText)
{
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<b>bold</b> <span style=\"color:#ff0000\">red</span><br>next"));
    data->setText(QStringLiteral("bold red\r\nnext"));
    QApplication::clipboard()->setMimeData(data);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("bold red\nnext"));
    EXPECT_FALSE(HasFormatting(Input->document()));

    Input->clear();
    // PastePlainText reads the same clipboard data and gives the same two plain rows.
    Input->PastePlainText();
    EXPECT_EQ(Input->InputToIRCText(), (QStringList{QStringLiteral("bold red"), QStringLiteral("next")}));
    EXPECT_FALSE(HasFormatting(Input->document()));
}

// ---------------------------------------------------------------------------
// History

TEST_F(WindowInputHistory, UpAndDownBrowseEarlierInputsWithTheirStyles)
{
    // History keeps each sent line with its styles. After two sends HistoryIndex equals
    // History.size(), one past the newest entry.
    Type(QStringLiteral("one"));
    Key(Qt::Key_Return);
    Key(Qt::Key_B, Qt::ControlModifier);
    Input->SetTypingForeColor(4);
    Type(QStringLiteral("two"));
    Key(Qt::Key_Return);
    ASSERT_EQ(Input->History.size(), 2);
    EXPECT_EQ(Input->HistoryIndex, 2);

    // Up walks back through the entries and stops at the oldest. Down past the newest entry gives
    // an empty input with the default typing style.
    Key(Qt::Key_Up);
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("\x02\x03" "4two")});
    Key(Qt::Key_Up);
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("one")});
    Key(Qt::Key_Up); // nothing before the first
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("one")});
    Key(Qt::Key_Down);
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("\x02\x03" "4two")});
    Key(Qt::Key_Down);
    EXPECT_TRUE(Input->document()->isEmpty());
    EXPECT_EQ(Input->TypingStyle(), TInputStyle());
}

// In input with several rows, Up first moves the caret. Only once the caret is in the first row
// does Up recall history.
TEST_F(WindowInputHistory, UpAndDownMoveTheCaretInsideSeveralRows)
{
    Type(QStringLiteral("sent"));
    Key(Qt::Key_Return);
    Type(QStringLiteral("top"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type(QStringLiteral("bottom"));
    Key(Qt::Key_Up); // from the last row to the first: a caret move
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("top\nbottom"));
    EXPECT_EQ(Input->textCursor().blockNumber(), 0);
    Key(Qt::Key_Up); // now in the first row: history
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("sent"));
}

TEST_F(WindowInputHistory, TheHundredAndFirstSendDropsTheOldest)
{
    for (int i = 0; i <= 100; ++i) {
        Type(QStringLiteral("line %1").arg(i));
        Key(Qt::Key_Return);
    }
    EXPECT_EQ(Input->History.size(), TInputRichEdit::MaxHistory);
    EXPECT_EQ(Input->HistoryIndex, TInputRichEdit::MaxHistory);
    for (int i = 0; i < 101; ++i)
        Key(Qt::Key_Up);
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("line 1")});
}

// ---------------------------------------------------------------------------
// Nick completion

TEST_F(WindowInputCompletion, TabCyclesThroughTheNicksOfThePrefixTypedFirst)
{
    // The nick "bob" does not start with "jo", so only "joe" and "John" cycle. CompletionPrefix
    // keeps the typed "jo" across the Tabs, and the third Tab wraps round to "joe".
    Input->OnGetChannelNicks = [](QStringList &nicks) {
        nicks = {QStringLiteral("joe"), QStringLiteral("John"), QStringLiteral("bob")};
        return true;
    };
    Type(QStringLiteral("hi jo"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("hi joe"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("hi John"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("hi joe"));
    EXPECT_EQ(Input->CompletionPrefix, QStringLiteral("jo"));

    // Any other key ends the cycle; a prefix without candidates beeps.
    Type(QStringLiteral(", x"));
    EXPECT_TRUE(Input->CompletionPrefix.isEmpty());
    Key(Qt::Key_Tab);
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("hi joe, x"));

    // In the middle of the text the caret stays after the nick, so the
    // next Tab goes on with the same word.
    Input->clear();
    // With the caret after "B", Tab completes that word to "bob" and leaves the caret at position
    // 3. A second Tab finds no other candidate, so the text stays the same and there is no beep.
    Type(QStringLiteral("B said"));
    QTextCursor cursor = Input->textCursor();
    cursor.setPosition(1);
    Input->setTextCursor(cursor);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("bob said"));
    EXPECT_EQ(Input->textCursor().position(), 3);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("bob said"));
    EXPECT_EQ(Beeps, 1);
}

TEST_F(WindowInputCompletion, ChannelNamesAfterAHashAndCommandWordsAfterASlash)
{
    Input->OnGetChannelNicks = [](QStringList &nicks) {
        nicks = {QStringLiteral("alfred")};
        return true;
    };
    Input->OnGetChannelNames = [](QStringList &channels) {
        channels = {QStringLiteral("#alpha"), QStringLiteral("#alps"), QStringLiteral("#beta")};
    };
    // A word starting with '#' completes from OnGetChannelNames, cycling "#alpha" and then
    // "#alps". A plain word after it completes from the nicks.
    Type(QStringLiteral("see #al"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("see #alpha"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("see #alps"));
    Type(QStringLiteral(" al"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("see #alps alfred"));

    // Command words at the start of the input only, in any tab.
    Input->clear();
    Input->OnGetChannelNicks = nullptr;
    // A word starting with '/' at the very start of the input completes to command words:
    // "/whois", "/whowas", then back to the typed "/who". Upper-case "/UNIG" gives lower-case
    // "/unignore".
    Type(QStringLiteral("/who"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("/whois"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("/whowas"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("/who"));
    Input->clear();
    Type(QStringLiteral("/UNIG"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("/unignore"));
    // A "/jo" that is not at the start of the input, with no nick source, is left as it is and
    // does not beep.
    Type(QStringLiteral(" /jo"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Input->toPlainText(), QStringLiteral("/unignore /jo"));
    EXPECT_EQ(Beeps, 0);
    Input->clear();
    // A channel prefix that no channel matches beeps once.
    Type(QStringLiteral("#zz"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Beeps, 1);
}

// ---------------------------------------------------------------------------
// Many lines at once

TEST_F(WindowInputSending, MoreThanFiveLinesAreSentOnlyAfterAYes)
{
    // Puts count rows into one input, joined by Ctrl+Return.
    auto typeRows = [this](int count) {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                Key(Qt::Key_Return, Qt::ControlModifier);
            Type(QStringLiteral("row %1").arg(i));
        }
    };
    // Five rows are sent with no question, so the confirmation starts above five.
    typeRows(5);
    Key(Qt::Key_Return);
    EXPECT_TRUE(Questions.isEmpty());
    EXPECT_EQ(Said().size(), 5);

    Actions.clear();
    Agree = false;
    // For seven rows the answer No leaves everything as if Enter had not been pressed: no action,
    // History still holding only the first send, and all seven rows kept. The next Enter asks
    // again.
    typeRows(7);
    Key(Qt::Key_Return);
    EXPECT_EQ(Questions, QStringList{QStringLiteral("Send 7 lines to #chan?")});
    EXPECT_TRUE(Actions.empty());
    EXPECT_EQ(Input->History.size(), 1); // as if Enter had not been pressed
    EXPECT_EQ(Input->InputToIRCText().size(), 7);

    Agree = true;
    Key(Qt::Key_Return);
    EXPECT_EQ(Questions.size(), 2);
    EXPECT_EQ(Said().size(), 7);
    EXPECT_EQ(Said().constLast(), QStringLiteral("row 6"));
    EXPECT_TRUE(Input->document()->isEmpty());
}

// The "/part" row becomes an ExecuteCommand with the tab's name added after it. The ClearView for
// the "/CLEAR" row comes after it, even though that row was typed first.
TEST_F(WindowInputSending, CommandLinesReachTheActionsWithTheTabName)
{
    Type(QStringLiteral("/CLEAR"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    Type(QStringLiteral("/part"));
    Key(Qt::Key_Return);
    ASSERT_EQ(Actions.size(), 2u);
    EXPECT_EQ(Actions[0].Kind, TSendActionKind::ExecuteCommand);
    EXPECT_EQ(Actions[0].Data, QByteArray("/part #chan"));
    EXPECT_EQ(Actions[1].Kind, TSendActionKind::ClearView);
}

// ---------------------------------------------------------------------------
// The text style toolbar

TEST_F(WindowInputToolbar, ButtonsActOnTheInputAndFollowItsStyle)
{
    // Follow binds the toolbar to the input. Its buttons change the input's typing style, and the
    // input's own key toggles update the checked state of the buttons.
    TTextStyleToolbar toolbar;
    toolbar.show();
    toolbar.Follow(Input.get());
    EXPECT_EQ(toolbar.Input(), Input.get());

    toolbar.BoldAction->trigger();
    EXPECT_TRUE(Input->TypingStyle().Bold);
    // Palette cell 12 sets foreground colour 12, so "x" is written with bold and "\x03" "12".
    QTest::mouseClick(toolbar.TextPalette->Cell(12), Qt::LeftButton); // second row, column 4
    Type(QStringLiteral("x"));
    EXPECT_EQ(Input->InputToIRCText(), QStringList{QStringLiteral("\x02\x03" "12x")});

    // The input's own keys show on the buttons.
    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(toolbar.UnderlineAction->isChecked());
    // Ctrl+O unchecks both the bold and the underline buttons.
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(toolbar.BoldAction->isChecked());
    EXPECT_FALSE(toolbar.UnderlineAction->isChecked());

    // Background 3 with the default foreground gives "1,3". The Normal action then ends the
    // underline and writes "1,0" instead of a bare colour reset.
    QTest::mouseClick(toolbar.BackPalette->Cell(3), Qt::LeftButton);
    toolbar.UnderlineAction->trigger();
    Type(QStringLiteral("y"));
    toolbar.NormalAction->trigger();
    Type(QStringLiteral("z"));
    EXPECT_EQ(Input->InputToIRCText(),
              QStringList{QStringLiteral("\x02\x03" "12x\x02\x1f\x03" "1,3y\x1f\x03" "1,0z")});
}

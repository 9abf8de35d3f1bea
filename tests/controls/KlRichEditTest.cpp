// The chat view on a real widget: links, the hover word, clicks, copying a
// selection, link confirmation, follow mode and memory.
#include "KeltCompUnit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <cstdlib>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Turns each range that FindLinks reports, a Start and Length into the given text, back into its
// substring, in the order reported. The table below can then compare plain strings.
QStringList Links(const QString &text)
{
    QStringList out;
    for (const TKlLinkRange &r : TKlRichEdit::FindLinks(text))
        out << text.mid(r.Start, r.Length);
    return out;
}

// Each test gets a shown 500 by 240 view whose classifier calls "joe" and "ann" nicks, any word
// starting with '#' a channel, and anything else hkNone.
class ControlsRichEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed size keeps wrapping, and which lines are on screen, the same from run to run, so
        // the positions the tests compute hold.
        View.resize(500, 240);
        // The class returned here decides the hover cursor in the tests below: a nick or a channel
        // gets the pointing hand, hkNone does not.
        View.SetWordClassifier([](const QString &word) {
            if (word == QLatin1String("joe") || word == QLatin1String("ann"))
                return TKlRichEdit::hkNick;
            if (word.startsWith(QLatin1Char('#')))
                return TKlRichEdit::hkChannel;
            return TKlRichEdit::hkNone;
        });
        // Mouse events and PointOfCharacter need the view on screen. The assertion ends the test
        // in SetUp if the window is never exposed.
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    }

    void Append(const QString &text)
    {
        // The flush comes before any check, as in every other test here. Geometry and line counts
        // are read only after FlushUpdates.
        View.AppendText(text);
        View.FlushUpdates();
    }

    // The middle of a character of a line on screen.
    QPoint At(int line, int column)
    {
        // A negative x counts as off screen, and the failure names the line and column asked for.
        const QPoint p = View.PointOfCharacter({line, column});
        EXPECT_GE(p.x(), 0) << "line " << line << " column " << column << " not on screen";
        return p;
    }

    QWidget *Viewport() { return View.viewport(); }
    // The cursor is read from the viewport, the widget the mouse events in these tests are sent
    // to.
    Qt::CursorShape Shape() { return Viewport()->cursor().shape(); }

    TKlRichEdit View;
};

} // namespace

TEST(ControlsLinks, DetectionTable)
{
    const struct
    {
        const char *text;
        QStringList links;
    } cases[] = {
        {"see http://example.org/a.", {"http://example.org/a"}},
        {"(www.example.com) and HTTPS://X.ORG/p?q=1&r=2,", {"www.example.com", "HTTPS://X.ORG/p?q=1&r=2"}},
        {"https://en.wikipedia.org/wiki/Foo_(bar) ok", {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"ftp://files.example.net/pub ftp.example.net", {"ftp://files.example.net/pub", "ftp.example.net"}},
        {"join irc://irc.example.net/#chan or ircs://irc.example.net:6697/#x",
         {"irc://irc.example.net/#chan", "ircs://irc.example.net:6697/#x"}},
        {"mail <joe.doe@example.com>, mailto:ann@example.org", {"joe.doe@example.com", "mailto:ann@example.org"}},
        {"nothttp://x.org user@host nick@irc.example.co.uk.", {"nick@irc.example.co.uk"}},
        {"http:// alone, www. alone, a@b.c", {}},
        {"no links here", {}},
    };
    for (const auto &c : cases) {
        QStringList expected;
        for (const QString &l : c.links)
            expected << l;
        EXPECT_EQ(Links(QString::fromUtf8(c.text)), expected) << c.text;
    }
    EXPECT_EQ(TKlRichEdit::LinkToUrl(QStringLiteral("www.x.org")), QStringLiteral("http://www.x.org"));
    EXPECT_EQ(TKlRichEdit::LinkToUrl(QStringLiteral("joe@x.org")), QStringLiteral("mailto:joe@x.org"));
    EXPECT_EQ(TKlRichEdit::LinkToUrl(QStringLiteral("ircs://x.org")), QStringLiteral("ircs://x.org"));
}

// In "<joe> hi ann: x look at #chan now", "<joe>" is columns 0 to 4, "hi" 6 to 7, "ann:" 9 to 12,
// "x" 14 and "#chan" 24 to 28. Each move below lands inside one of these words.
TEST_F(ControlsRichEdit, HoverWordTakesNicksInBracketsOrWithColonAndNeverOneCharacter)
{
    Append(QStringLiteral("<joe> hi ann: x look at #chan now"));
    // One emission after the first move shows the signal fires once per change of word, not once
    // per mouse event.
    QSignalSpy told(&View, &TKlRichEdit::HoverWordChanged);

    QTest::mouseMove(Viewport(), At(0, 2)); // inside "<joe>"
    EXPECT_EQ(View.HoverWord(), QStringLiteral("joe"));
    EXPECT_EQ(Shape(), Qt::PointingHandCursor);
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.last().at(0).toString(), QStringLiteral("joe"));

    // A word the classifier rejects is still reported as the hover word. It just gets no hand
    // cursor.
    QTest::mouseMove(Viewport(), At(0, 6)); // "hi": a word, but nobody's nick
    EXPECT_EQ(View.HoverWord(), QStringLiteral("hi"));
    EXPECT_NE(Shape(), Qt::PointingHandCursor);

    QTest::mouseMove(Viewport(), At(0, 10)); // "ann:"
    EXPECT_EQ(View.HoverWord(), QStringLiteral("ann"));
    EXPECT_EQ(Shape(), Qt::PointingHandCursor);

    // A one-character word gives an empty hover word, not "x".
    QTest::mouseMove(Viewport(), At(0, 14)); // "x"
    EXPECT_TRUE(View.HoverWord().isEmpty());
    EXPECT_NE(Shape(), Qt::PointingHandCursor);

    QTest::mouseMove(Viewport(), At(0, 26)); // "#chan"
    EXPECT_EQ(View.HoverWord(), QStringLiteral("#chan"));
    EXPECT_EQ(Shape(), Qt::PointingHandCursor);

    // Past the end of the row: no word, the window is told.
    QTest::mouseMove(Viewport(), QPoint(Viewport()->width() - 10, At(0, 0).y()));
    EXPECT_TRUE(View.HoverWord().isEmpty());
    EXPECT_EQ(told.last().at(0).toString(), QString());
    EXPECT_NE(Shape(), Qt::PointingHandCursor);
}

// "#chan" is columns 12 to 16 of "please join #chan today", so column 14 is inside it. A plain
// click must report the word once, copy nothing and leave no selection.
TEST_F(ControlsRichEdit, ClickOnChannelReportsItOnceAndLeavesNoSelection)
{
    Append(QStringLiteral("please join #chan today"));
    QSignalSpy clicked(&View, &TKlRichEdit::WordClicked);
    QSignalSpy copied(&View, &TKlRichEdit::TextCopied);
    const QPoint p = At(0, 14);
    // The pointer moves there first, as a user's would, so the hover word is already "#chan" when
    // the button goes down.
    QTest::mouseMove(Viewport(), p);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toString(), QStringLiteral("#chan"));
    EXPECT_EQ(copied.count(), 0);
    EXPECT_FALSE(View.HasSelection());
}

TEST_F(ControlsRichEdit, MouseSelectionIsCopiedWithPlatformLineEndsThenRemoved)
{
    // The registered id is tied to the text ":)". A PictureChar at offset 7, right after "second
    // ", together with the {7, smiley} entry places the picture, and copying turns it back into
    // ":)".
    const int smiley = TKlRichEdit::RegisterImage(QImage(12, 12, QImage::Format_ARGB32), QStringLiteral(":)"));
    Append(QStringLiteral("first line here"));
    TKlLine line;
    line.Text = QStringLiteral("second ") + QChar(TKlRichEdit::PictureChar) + QStringLiteral(" line");
    line.Pictures.push_back({7, smiley});
    View.AppendLine(line);
    View.FlushUpdates();
    QSignalSpy clicked(&View, &TKlRichEdit::WordClicked);

    QTest::mousePress(Viewport(), Qt::LeftButton, {}, At(0, 6) - QPoint(1, 0));
    EXPECT_TRUE(View.MouseSelecting());
    QTest::mouseMove(Viewport(), At(1, 10) - QPoint(1, 0));
    EXPECT_TRUE(View.HasSelection());
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, At(1, 10) - QPoint(1, 0));

    // On release the selection goes to the clipboard and is then cleared. Lines are joined with
    // PlatformLineEnd and the picture becomes ":)". A drag is not a click, so WordClicked stays
    // silent.
    EXPECT_FALSE(View.MouseSelecting());
    EXPECT_FALSE(View.HasSelection());
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("line here") + TKlRichEdit::PlatformLineEnd() + QStringLiteral("second :) l"));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ControlsRichEdit, LinkConfirmationNoLeavesTheViewAsItWas)
{
    // Forty filler lines push the link off the top line, so a changed TopLine after the click
    // would show.
    for (int i = 0; i < 40; ++i)
        View.AppendText(QStringLiteral("filler %1").arg(i));
    Append(QStringLiteral("go to http://example.org/page now"));
    QStringList opened;
    View.SetLinkOpener([&opened](const QString &link) { opened << link; });
    QSignalSpy linkClicked(&View, &TKlRichEdit::LinkClicked);
    const int lines = View.LineCount();
    const int top = View.TopLine();

    // The real message box, answered No.
    QString question;
    // Every 10 ms the timer looks for a visible QMessageBox, records its text and presses No. The
    // checks after the click assume the box has already been answered by the time the click
    // returns.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                question = box->text();
                answer.stop();
                box->button(QMessageBox::No)->click();
                return;
            }
        }
    });
    answer.start();
    const QPoint p = At(lines - 1, 12);
    QTest::mouseMove(Viewport(), p);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);

    EXPECT_EQ(question, QStringLiteral("Do you want to navigate to the clicked URL?\n\nhttp://example.org/page"));
    // LinkClicked is emitted even though the answer is No. The opener is never called, and the
    // line count, the scroll position and the selection are unchanged.
    EXPECT_EQ(linkClicked.count(), 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(View.LineCount(), lines);
    EXPECT_EQ(View.TopLine(), top);
    EXPECT_FALSE(View.HasSelection());

    // Without confirmation the link opens at once.
    View.SetConfirmQuery([] { return false; });
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://example.org/page")});
}

// A hundred lines overflow the 240-pixel view, so the view starts at the end with a top line past
// 50. One wheel notch up, an angle delta of 120, moves it back three lines.
TEST_F(ControlsRichEdit, FollowModeAndWheel)
{
    for (int i = 0; i < 100; ++i)
        View.AppendText(QStringLiteral("line %1").arg(i));
    View.FlushUpdates();
    EXPECT_TRUE(View.IsAtEnd());
    const int endTop = View.TopLine();
    EXPECT_GT(endTop, 50);

    // One wheel notch back: three lines.
    QWheelEvent wheel(QPointF(50, 50), View.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &wheel);
    EXPECT_FALSE(View.IsAtEnd());
    EXPECT_EQ(View.TopLine(), endTop - 3);

    // Not following: new lines do not move the view.
    View.SetFollowing(false);
    for (int i = 0; i < 10; ++i)
        View.AppendText(QStringLiteral("more %1").arg(i));
    View.FlushUpdates();
    EXPECT_EQ(View.TopLine(), endTop - 3);
    EXPECT_EQ(View.LineCount(), 110);

    // Following again from the end.
    View.ScrollToEnd();
    View.SetFollowing(true);
    View.AppendText(QStringLiteral("last"));
    View.FlushUpdates();
    EXPECT_TRUE(View.IsAtEnd());
    EXPECT_EQ(View.TopLine(), View.verticalScrollBar()->maximum());
    // A point 8 pixels above the viewport's bottom lands on the newest line.
    EXPECT_EQ(View.CharacterAt(QPoint(5, Viewport()->height() - 8)).Line, View.LineCount() - 1);
}

// One line in a hundred is 60 words long and wraps in the 500-pixel view. Twenty thousand lines
// must leave fewer than 400 cached layouts, both at the end and after jumping to the start.
TEST_F(ControlsRichEdit, LongLinesWrapAndOnlyLinesOnScreenAreLaidOut)
{
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 20000; ++i)
        View.AppendText(i % 100 == 0 ? longText : QStringLiteral("short line %1").arg(i));
    View.FlushUpdates();
    View.repaint();
    EXPECT_LT(View.CachedLayoutCount(), 400);
    // Going back to the start lays out the start only.
    View.ScrollToLine(0);
    View.repaint();
    EXPECT_LT(View.CachedLayoutCount(), 400);
    // The first line wraps: its later words sit lower than its first.
    const QPoint first = View.PointOfCharacter({0, 0});
    const QPoint later = View.PointOfCharacter({0, int(longText.size()) - 3});
    EXPECT_GT(later.y(), first.y());
    EXPECT_EQ(View.CharacterAt(later).Line, 0);
}

TEST_F(ControlsRichEdit, RemovingLinesKeepsIndexesAndSelectionInRange)
{
    for (int i = 0; i < 10; ++i)
        View.AppendText(QStringLiteral("line %1").arg(i));
    View.SetSelection({1, 0}, {4, 2});
    View.RemoveFirstLines(3);
    EXPECT_EQ(View.LineCount(), 7);
    EXPECT_EQ(View.LineText(0), QStringLiteral("line 3"));
    EXPECT_EQ(View.SelectionStart(), (TKlTextPos{0, 0}));
    EXPECT_EQ(View.SelectionEnd(), (TKlTextPos{1, 2}));
    EXPECT_EQ(View.SelectedText(), QStringLiteral("line 3") + TKlRichEdit::PlatformLineEnd() + QStringLiteral("li"));
    View.TrimToLines(2);
    EXPECT_EQ(View.LineCount(), 2);
    // Clear leaves no lines, no characters and no selection.
    View.Clear();
    EXPECT_EQ(View.LineCount(), 0);
    EXPECT_EQ(View.CharacterCount(), 0);
    EXPECT_FALSE(View.HasSelection());
}

// The vertical splitter's handle gets a grip 30 pixels wide, centred within 1 pixel. The
// horizontal one's grip is 20 pixels high, and its children cannot be collapsed.
TEST(ControlsSplitter, GripSitsAcrossTheMiddle)
{
    TKlSplitter input(Qt::Vertical);
    input.addWidget(new QWidget);
    input.addWidget(new QWidget);
    input.setHandleWidth(4);
    input.resize(300, 200);
    input.show();
    auto *handle = qobject_cast<TKlSplitterHandle *>(input.handle(1));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->GripRect().width(), 30);
    EXPECT_LE(std::abs(handle->GripRect().center().x() - handle->rect().center().x()), 1);

    TKlSplitter users(Qt::Horizontal);
    users.addWidget(new QWidget);
    users.addWidget(new QWidget);
    users.resize(300, 200);
    users.show();
    auto *side = qobject_cast<TKlSplitterHandle *>(users.handle(1));
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->GripRect().height(), 20);
    EXPECT_FALSE(input.childrenCollapsible());
}

namespace {

// Lines "line 0" .. "line n-1" appended to a view at its end.
void Fill(TKlRichEdit &view, int from, int to)
{
    for (int i = from; i < to; ++i)
        view.AppendText(QStringLiteral("line %1").arg(i));
}

} // namespace

// A view left scrolled back does not grow without end: past its cap the
// oldest lines go, while the line at the top and the selection stay where
// they are as long as their lines are still held.
TEST_F(ControlsRichEdit, CapDropsOldestWhileScrolledBackKeepingPlaceAndSelection)
{
    EXPECT_EQ(View.MaxLines(), TKlRichEdit::DefaultMaxLines);
    EXPECT_EQ(TKlRichEdit::DefaultMaxLines, 100000);
    View.SetMaxLines(50);
    Fill(View, 0, 100);
    View.FlushUpdates();
    EXPECT_EQ(View.LineCount(), 50);
    EXPECT_EQ(View.LineText(0), QStringLiteral("line 50"));

    // Scrolled back to "line 60", lines "line 70" to "line 7" of "line 72" selected.
    View.ScrollToLine(10);
    View.SetFollowing(false);
    View.SetSelection({20, 0}, {22, 6});
    const QString selected = View.SelectedText();
    struct TStep {
        int Appended;        // more lines appended while scrolled back
        QString Top;         // the line then at the top
        QString Selected;    // the selection then ("" when none is left)
    } steps[] = {
        {5, "line 60", selected},                  // only older lines than the top went
        {15, "line 70", selected},                 // the top line went: the oldest held is on top
        {1, "line 71", "line 71" + TKlRichEdit::PlatformLineEnd() + "line 7"}, // selection cut at its start
        {5, "line 76", ""},                        // the selection's lines are gone
    };
    int next = 100;
    for (const TStep &s : steps) {
        Fill(View, next, next + s.Appended);
        next += s.Appended;
        View.FlushUpdates();
        SCOPED_TRACE(next);
        EXPECT_EQ(View.LineCount(), 50);
        EXPECT_EQ(View.LineText(View.TopLine()), s.Top);
        EXPECT_FALSE(View.IsAtEnd());
        EXPECT_EQ(View.SelectedText(), s.Selected);
        EXPECT_EQ(View.HasSelection(), !s.Selected.isEmpty());
    }
    // A smaller cap applies at once; following again keeps the cap.
    View.SetMaxLines(10);
    EXPECT_EQ(View.LineCount(), 10);
    View.ScrollToEnd();
    View.SetFollowing(true);
    Fill(View, next, next + 30);
    View.FlushUpdates();
    EXPECT_EQ(View.LineCount(), 10);
    EXPECT_TRUE(View.IsAtEnd());
}

// The default cap holds a view scrolled back with a selection at 100,000 lines.
TEST_F(ControlsRichEdit, DefaultCapHoldsAScrolledBackView)
{
    Fill(View, 0, 100);
    View.ScrollToLine(0);
    View.SetFollowing(false);
    View.SetSelection({0, 0}, {0, 4});
    Fill(View, 100, TKlRichEdit::DefaultMaxLines + 1000);
    View.FlushUpdates();
    EXPECT_EQ(View.LineCount(), TKlRichEdit::DefaultMaxLines);
    EXPECT_EQ(View.LineText(0), QStringLiteral("line 1000"));
    EXPECT_EQ(View.TopLine(), 0);
    EXPECT_FALSE(View.HasSelection());
}

// Line formatting: control codes, runs and their positions, smileys, the
// timestamp language, decoding, and how formatted lines enter a view.
#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "IRCEventTime.h"
#include "Smileys.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Control bytes written as ^B, ^C, ^O, ^V, ^_ in the tables below.
QString Codes(const char *text)
{
    // Each two-character marker becomes its single control character, so "^C4red" turns into five
    // characters: 0x03, '4', 'r', 'e', 'd'. A caret before any other character, as in "^^", stays
    // literal, and the smiley table below depends on that.
    QString out = QString::fromUtf8(text);
    out.replace(QLatin1String("^B"), QString(QChar(0x02)));
    out.replace(QLatin1String("^C"), QString(QChar(0x03)));
    out.replace(QLatin1String("^O"), QString(QChar(0x0F)));
    out.replace(QLatin1String("^V"), QString(QChar(0x16)));
    out.replace(QLatin1String("^_"), QString(QChar(0x1F)));
    return out;
}

// The style in force at a position of a formatted line.
TKlTextRun StyleAt(const TKlLine &line, int pos)
{
    // Relies on runs being ordered by Start, which the check at the end of the next test enforces.
    // The last run starting at or before pos wins. With runs at 0 and 4, pos 3 gets the run at 0.
    // A pos before every run gets a default-constructed run.
    TKlTextRun style;
    for (const TKlTextRun &run : line.Runs)
        if (run.Start <= pos)
            style = run;
    return style;
}

// Since no code maps to this colour, a check that sees it knows the style came from the line's
// kind rather than from a code or the window default.
constexpr TColor Kind = RGBColor(1, 2, 3); // a kind colour no code produces

// The timestamp is off so positions in the expected tables start at the body's first character.
// Message and notice lines both take Kind, and every other setting keeps its default.
TChatFormatSettings PlainSettings()
{
    TChatFormatSettings s;
    s.Timestamp = false;
    s.MessageColor = Kind;
    s.NoticeColor = Kind;
    return s;
}

// The defaults give an lkMessage line with no nick and no stamp, so Line.Text is the formatted
// body alone.
TFormattedLine Format(const QString &text, const TChatFormatSettings &s = PlainSettings(),
                      const QString &nick = QString(), const QString &stamp = QString())
{
    TFormattedLine out;
    FormatChatLine(lkMessage, text, nick, s, stamp, out, true);
    return out;
}

// A smiley becomes one PictureChar in Text; mapping it to '#' lets the expected strings be written
// as plain text.
QString ViewText(const TKlLine &line)
{
    QString text = line.Text;
    text.replace(QChar(TKlRichEdit::PictureChar), QLatin1Char('#'));
    return text;
}

} // namespace

// The rows show what StripControlChars does. ^C removes the run of digits and commas after it, but
// only once a digit has started the run. ^B, ^_, ^O, ^V, tabs, CR, LF and 0x01 are dropped.
// Trailing blanks are trimmed after the codes are gone, so "  \x01^C" ends up empty.
TEST(WindowFormat, StripControlCharsTable)
{
    const struct
    {
        const char *raw;
        const char *plain;
    } cases[] = {
        {"plain", "plain"},
        {"^Bbold^B and ^_under^_", "bold and under"},
        {"^C4red", "red"},
        {"^C4,12red", "red"},
        {"^C,5x", ",5x"},         // a lone ^C goes, the comma stays
        {"^Cx", "x"},
        {"^C12345x", "x"},        // the whole run of digits and commas
        {"^C4,,,7y", "y"},
        {"a^Ob^Vc", "abc"},
        {"tab\there\r\n", "tabhere"},
        {"trailing   \t^B", "trailing"},
        {"  \x01^C", ""},
        {"end^C4", "end"},
        {"caf\xc3\xa9 ^C3ok", "caf\xc3\xa9 ok"},
    };
    // The raw row is streamed into the failure message so a failing case names itself.
    for (const auto &c : cases)
        EXPECT_EQ(StripControlChars(Codes(c.raw)), QString::fromUtf8(c.plain)) << c.raw;
}

TEST(WindowFormat, CodesBecomeRunsOnTheRightCharacters)
{
    // Indexes into the sixteen-entry colour table: 0 white, 2 navy, 3 green, 4 red, 5 maroon, 12
    // light blue.
    const TColor white = MircColors[0], navy = MircColors[2], green = MircColors[3], red = MircColors[4],
                 maroon = MircColors[5], lightBlue = MircColors[12];
    // The style expected at one character position of the formatted text.
    struct TCheck
    {
        int pos;
        TColor fore, back;
        bool bold, underline;
    };
    // stripColors and stripStyles default to false, and only two rows set them. In "^C12345x" all
    // five digits go, yet the checks expect foreground 12 and background 5. In "x^C4,2y^Cz" a bare
    // ^C resets both colours to the window defaults, not to Kind.
    const struct
    {
        const char *raw;
        const char *text;
        std::vector<TCheck> checks;
        bool stripColors = false;
        bool stripStyles = false;
    } cases[] = {
        {"^Bbold^B plain ^Bagain", "bold plain again",
         {{0, Kind, clWindow, true, false}, {3, Kind, clWindow, true, false}, {4, Kind, clWindow, false, false},
          {11, Kind, clWindow, true, false}}},
        // An empty background reads as index 0, white, whatever the window colour.
        {"^C4red", "red", {{0, red, white, false, false}, {2, red, white, false, false}}},
        {"^C,5x", ",5x", {{0, clWindowText, clWindow, false, false}, {2, clWindowText, clWindow, false, false}}},
        // 99 is past the table: the window text colour (the background digits are empty: white).
        {"^C99text", "text", {{0, clWindowText, white, false, false}}},
        {"a^Ob^Vc", "abc", {{0, Kind, clWindow, false, false}, {2, Kind, clWindow, false, false}}},
        // The background carries over to a code without background digits.
        {"^C4,2a^C3b", "ab", {{0, red, navy, false, false}, {1, green, navy, false, false}}},
        {"^C12345x", "x", {{0, lightBlue, maroon, false, false}}},
        {"x^C4,2y^Cz", "xyz",
         {{0, Kind, clWindow, false, false}, {1, red, navy, false, false}, {2, clWindowText, clWindow, false, false}}},
        {"^_u^B^_b", "ub", {{0, Kind, clWindow, false, true}, {1, Kind, clWindow, true, false}}},
        // Stripped codes still count as removed: the bold starts exactly at its b.
        {"^C4,2red ^Bbold", "red bold",
         {{0, Kind, clWindow, false, false}, {3, Kind, clWindow, false, false}, {4, Kind, clWindow, true, false}},
         true},
        {"^Bx^C4y", "xy", {{0, Kind, clWindow, false, false}, {1, red, white, false, false}}, false, true},
        // Trailing blanks and codes never reach the line.
        {"word ^B  ^C ", "word", {{3, Kind, clWindow, false, false}}},
    };
    // Each row starts from fresh settings, so a strip switch set by one row never carries into the
    // next.
    for (const auto &c : cases) {
        TChatFormatSettings s = PlainSettings();
        s.StripColors = c.stripColors;
        s.StripStyles = c.stripStyles;
        const TFormattedLine out = Format(Codes(c.raw), s);
        EXPECT_EQ(out.Line.Text, QString::fromUtf8(c.text)) << c.raw;
        // Every listed position is checked for all four attributes, so a run that changes colour
        // but keeps bold still has to match in full.
        for (const TCheck &k : c.checks) {
            const TKlTextRun style = StyleAt(out.Line, k.pos);
            EXPECT_EQ(style.ForeColor, k.fore) << c.raw << " at " << k.pos;
            EXPECT_EQ(style.BackColor, k.back) << c.raw << " at " << k.pos;
            EXPECT_EQ(style.Bold, k.bold) << c.raw << " at " << k.pos;
            EXPECT_EQ(style.Underline, k.underline) << c.raw << " at " << k.pos;
        }
        // Codes that land on the same character must merge into one run. In "^_u^B^_b", ^B and ^_
        // both fall at position 1 and must give a single run, so StyleAt's last-wins scan is never
        // ambiguous.
        for (size_t i = 1; i < out.Line.Runs.size(); ++i)
            EXPECT_LT(out.Line.Runs[i - 1].Start, out.Line.Runs[i].Start) << c.raw;
    }
}

TEST(WindowFormat, SmileysBecomePicturesAndRunsFollowThem)
{
    TChatFormatSettings s = PlainSettings();
    const struct
    {
        const char *raw;
        const char *text; // '#' marks a picture
        std::vector<int> pictures;
        // -1 skips the red check. Otherwise it is the first character, counted after smileys have
        // shrunk the text, that must be red.
        int redFrom = -1; // where red text starts, when the line has some
    } cases[] = {
        {"hi :) there ^C4red", "hi # there red", {29}, 11},
        {":):)", "##", {29, 29}},
        {":d : ( :-)", ":d : ( :-)", {}},
        {";):(:D:P^^<3:|:|", "########", {36, 13, 15, 31, 7, 19, 2, 2}},
        {"^^^", "#^", {7}},
        {":^B)^C4x", "#x", {29}, 1}, // a code between the two characters: still one picture
    };
    // Picture ids are compared through SmileyImageId, so the table holds only indexes. ":)" maps
    // to 29 in every row that has it.
    for (const auto &c : cases) {
        const TFormattedLine out = Format(Codes(c.raw), s);
        EXPECT_EQ(ViewText(out.Line), QString::fromUtf8(c.text)) << c.raw;
        // ASSERT rather than EXPECT, so the loop below never indexes past the pictures actually
        // produced.
        ASSERT_EQ(out.Line.Pictures.size(), c.pictures.size()) << c.raw;
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            EXPECT_EQ(out.Line.Pictures[i].ImageId, SmileyImageId(c.pictures[i])) << c.raw;
            // Each picture's Pos has to point at a PictureChar in Text. Positions therefore count
            // the already shrunk text: "hi :) there" puts the picture at 3.
            EXPECT_EQ(out.Line.Text[out.Line.Pictures[i].Pos], QChar(TKlRichEdit::PictureChar)) << c.raw;
        }
        // Two characters, ":)", became one, so the red run has to move back by one. In "hi # there
        // red", 'r' sits at 11 and the blank before it at 10 must not be red.
        if (c.redFrom >= 0) {
            EXPECT_NE(StyleAt(out.Line, c.redFrom - 1).ForeColor, MircColors[4]) << c.raw;
            EXPECT_EQ(StyleAt(out.Line, c.redFrom).ForeColor, MircColors[4]) << c.raw;
        }
        // The log keeps the smileys as text.
        EXPECT_EQ(out.LogText, StripControlChars(Codes(c.raw))) << c.raw;
    }
    // With image smileys off, the same text passes through unchanged and no picture is made.
    s.UseImageSmilies = false;
    EXPECT_EQ(Format(QStringLiteral("a :) b"), s).Line.Text, QStringLiteral("a :) b"));
    EXPECT_EQ(SmileyImage(29).size(), QSize(12, 12));
    // The face starts one pixel below the top edge.
    const QImage smile = SmileyImage(29);
    // Every pixel of row 0 must be fully transparent.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(qAlpha(smile.pixel(x, 0)), 0);
}

TEST(WindowFormat, TimestampAndNickTakeTheKindColour)
{
    TChatFormatSettings s = PlainSettings();
    s.ActionColor = RGBColor(9, 9, 9);
    TFormattedLine out;
    // The prefix is the stamp "[12:00] " (8 characters) plus "<joe> " (6), which makes
    // PrefixLength 14. An action line gets the same angle-bracket nick form as a message here.
    FormatChatLine(lkAction, Codes("^C4,2hi ^Bthere"), QStringLiteral("joe"), s, u"[12:00] ", out, true);
    EXPECT_EQ(out.Line.Text, QStringLiteral("[12:00] <joe> hi there"));
    EXPECT_EQ(out.PrefixLength, 14);
    EXPECT_EQ(out.LogText, QStringLiteral("[12:00] <joe> hi there"));
    // The body opens with ^C4,2, yet the first 14 characters keep the action colour on the window
    // background. Body codes never reach back into the prefix.
    for (int pos = 0; pos < 14; ++pos) {
        EXPECT_EQ(StyleAt(out.Line, pos).ForeColor, RGBColor(9, 9, 9)) << pos;
        EXPECT_EQ(StyleAt(out.Line, pos).BackColor, clWindow) << pos;
    }
    // Position 14 is the 'h' of "hi", the first body character, which is red on navy.
    EXPECT_EQ(StyleAt(out.Line, 14).ForeColor, MircColors[4]);
    EXPECT_EQ(StyleAt(out.Line, 14).BackColor, MircColors[2]);
    // "hi " takes positions 14 to 16 and ^B switches on at 't', 17. The blank at 16 is still
    // plain.
    EXPECT_TRUE(StyleAt(out.Line, 17).Bold);
    EXPECT_FALSE(StyleAt(out.Line, 16).Bold);

    // A text of blanks and codes alone leaves the prefix.
    FormatChatLine(lkMessage, Codes(" ^B ^C ^_ "), QStringLiteral("joe"), s, u"", out, true);
    EXPECT_EQ(out.Line.Text, QStringLiteral("<joe> "));

    // k has no error colour of its own, and lkError resolves to the warning colour. That is why 6
    // appears twice in expected.
    const TLineKind kinds[] = {lkMessage, lkAction, lkKick, lkUserNotice, lkNotice, lkWarning, lkError};
    TChatFormatSettings k;
    // A single statement chained with the comma operator. TColor takes plain integers here, so the
    // expected values can be written as 1 to 6.
    k.MessageColor = 1, k.ActionColor = 2, k.KickColor = 3, k.UserNoticeColor = 4, k.NoticeColor = 5,
    k.WarningColor = 6;
    const TColor expected[] = {1, 2, 3, 4, 5, 6, 6};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(k.KindColor(kinds[i]), expected[i]);
}

TEST(WindowFormat, ColourTableAndIndexLookup)
{
    EXPECT_EQ(MircColors[0], RGBColor(255, 255, 255));
    EXPECT_EQ(MircColors[7], RGBColor(252, 127, 0));
    EXPECT_EQ(MircColors[15], RGBColor(210, 210, 210));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ColorToMircColorIdx(MircColors[i], -1), i);
    // A colour missing from the table returns the fallback argument unchanged: 1 in the first
    // call, 99 in the second.
    EXPECT_EQ(ColorToMircColorIdx(RGBColor(255, 0, 1), 1), 1);
    EXPECT_EQ(ColorToMircColorIdx(clWindowText, 99), 99);
}

TEST(WindowFormat, TimestampLanguage)
{
    const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 2));
    // Worked out through the system locale so the check holds whatever locale the test runs in.
    const QString shortTime = QLocale::system().toString(QTime(9, 5, 2), QLocale::ShortFormat);
    // Tokens are yyyy, mm, dd, hh, nn for minutes, ss and t. Each number is zero-padded to two
    // digits, so 9:05:02 shows as 09:05:02.
    EXPECT_EQ(FormatTimestamp(u"yyyy-mm-dd hh:nn:ss", t), QStringLiteral("2024-03-07 09:05:02"));
    EXPECT_EQ(FormatTimestamp(u"[t]", t), QLatin1Char('[') + shortTime + QLatin1Char(']'));
    // The single letters m, d and h, and also yy, are not tokens and are copied literally.
    EXPECT_EQ(FormatTimestamp(u"(m d h yy)", t), QStringLiteral("(m d h yy)"));
    // An empty pattern gives a null QString, not just an empty one.
    EXPECT_EQ(FormatTimestamp(u"", t), QString());

    // Stamp, unlike FormatTimestamp, appends one blank, so a stamp can be put straight in front of
    // the nick.
    TTimestampCache cache;
    const QString stamp = cache.Stamp(QStringLiteral("[hh:nn]"));
    EXPECT_TRUE(stamp.startsWith(QLatin1Char('[')));
    EXPECT_TRUE(stamp.endsWith(QLatin1String("] ")));
    EXPECT_EQ(cache.Stamp(QStringLiteral("<t>")).front(), QLatin1Char('<'));
}

TEST(WindowFormat, TimestampOfAnEventIsTheServersTimeOfItsLine)
{
    TTimestampCache cache;
    const QString pattern = QStringLiteral("[yyyy-mm-dd hh:nn:ss]");
    const qint64 said = 1577882096789; // 2020-01-01 12:34:56.789 UTC, shown in local time
    // Dividing by 1000 drops the milliseconds (1577882096789 becomes 1577882096 seconds). The
    // added blank matches what Stamp appends.
    const QString expected = FormatTimestamp(pattern, QDateTime::fromSecsSinceEpoch(said / 1000)) + QLatin1Char(' ');
    // With no scope open, the cache stamps the current time, which cannot equal this past instant.
    EXPECT_NE(cache.Stamp(pattern), expected);
    {
        TEventServerTimeScope scope(said);
        EXPECT_EQ(cache.Stamp(pattern), expected);
        // A nested scope with -1 overrides the outer one and means "now" until it closes.
        TEventServerTimeScope none(-1); // a line without a time: now
        EXPECT_NE(cache.Stamp(pattern), expected);
    }
    // Once both scopes have closed, the cache goes back to the current time.
    EXPECT_NE(cache.Stamp(pattern), expected);
}

TEST(WindowFormat, DecodingIsUtf8WhenValidElseLatin1)
{
    EXPECT_EQ(DecodeIrcText(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(DecodeIrcText(QByteArray("caf\xe9")), QString::fromLatin1("caf\xe9"));
    EXPECT_EQ(DecodeIrcText(QByteArray("\xc0\xaf")), QString::fromLatin1("\xc0\xaf"));             // overlong
    EXPECT_EQ(DecodeIrcText(QByteArray("\xed\xa0\x80")), QString::fromLatin1("\xed\xa0\x80"));     // surrogate
    EXPECT_EQ(DecodeIrcText(QByteArray("\xf0\x9f\x98\x80 ok")), QString::fromUtf8("\xf0\x9f\x98\x80 ok"));
    // A sequence cut off at the end turns the whole string into Latin-1, not just its tail, even
    // though everything before it is ASCII.
    EXPECT_EQ(DecodeIrcText(QByteArray("long ascii text, then \xe2\x82")), // cut sequence
              QString::fromLatin1("long ascii text, then \xe2\x82"));

    // Positions are characters: two-byte letters before a code do not shift it.
    const QString text = DecodeIrcText(QByteArray("\xc3\xa9\xc3\xa9\x03" "4r"));
    const TFormattedLine out = Format(text);
    EXPECT_EQ(out.Line.Text, QString::fromUtf8("\xc3\xa9\xc3\xa9r"));
    EXPECT_EQ(StyleAt(out.Line, 2).ForeColor, MircColors[4]);
    EXPECT_EQ(StyleAt(out.Line, 1).ForeColor, Kind);
}

// ---------------------------------------------------------------------------
// Lines entering a real view.

class WindowFormatView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view is shown and exposed so that scroll bar ranges and TopLine reflect a real
        // laid-out widget.
        View.resize(400, 200);
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    }

    // The default line carries a colour code, a smiley and a link, so every appended line goes
    // through runs and pictures. FlushUpdates runs once after the batch, so checks see settled
    // view state.
    void Add(int count, const QString &text = QStringLiteral("line ^C4with colour :) and http://example.org"))
    {
        for (int i = 0; i < count; ++i)
            Writer.AddLine(&View, lkMessage, Codes(text.toUtf8().constData()), QStringLiteral("joe"), Settings);
        View.FlushUpdates();
    }

    TKlRichEdit View;
    TChatLineWriter Writer;
    // Timestamps are off and the kind colour is fixed, so line text does not depend on the clock.
    TChatFormatSettings Settings = PlainSettings();
};

TEST_F(WindowFormatView, FollowingViewIsTrimmedAndShowsTheNewestLine)
{
    Add(600);
    // Trimming happens before the append: 512 lines plus the newest one.
    EXPECT_EQ(View.LineCount(), MaxChatLines + 1);
    EXPECT_TRUE(View.IsAtEnd());
    EXPECT_EQ(View.verticalScrollBar()->value(), View.verticalScrollBar()->maximum());
    // After trimming, the view sits at its bottom, so the top line is far past the first few
    // hundred.
    EXPECT_GT(View.TopLine(), 400);
    // One more line at the end triggers another cut, and the count stays at MaxChatLines + 1.
    Add(1);
    EXPECT_EQ(View.LineCount(), MaxChatLines + 1);
}

TEST_F(WindowFormatView, ScrolledBackViewKeepsPlaceLinesAndSelection)
{
    Add(600);
    // The user drags the scroll bar well back.
    View.verticalScrollBar()->setValue(100);
    ASSERT_FALSE(View.IsAtEnd());
    const int top = View.TopLine();
    const QString topText = View.LineText(top);
    // The selection spans two lines just under the top line, so any shift from appended lines
    // would move it.
    const TKlTextPos selFrom{top + 1, 2}, selTo{top + 2, 5};
    View.SetSelection(selFrom, selTo);

    // Scrolled back, the view neither trims nor follows, so all 700 lines are simply added.
    Add(700);
    EXPECT_EQ(View.LineCount(), MaxChatLines + 1 + 700); // nothing trimmed
    EXPECT_EQ(View.TopLine(), top);
    EXPECT_EQ(View.LineText(top), topText);
    EXPECT_EQ(View.SelectionStart(), selFrom);
    EXPECT_EQ(View.SelectionEnd(), selTo);
    // The scroll bar value still equals the top line index, so appended lines did not move the
    // visible part.
    EXPECT_EQ(View.verticalScrollBar()->value(), top);

    // Back at the end: it follows again and is cut back on the next line.
    View.ClearSelection();
    View.verticalScrollBar()->setValue(View.verticalScrollBar()->maximum());
    EXPECT_TRUE(View.IsAtEnd());
    // The first line added after returning to the end cuts the view back to MaxChatLines + 1 at
    // once.
    Add(1);
    EXPECT_EQ(View.LineCount(), MaxChatLines + 1);
    EXPECT_TRUE(View.IsAtEnd());
}

TEST_F(WindowFormatView, SelectionAtTheEndStopsFollowingAndTrimming)
{
    Add(520);
    ASSERT_TRUE(View.IsAtEnd());
    const int top = View.TopLine();
    // A selection on the top line, even while the view is at the end, stops both following and
    // trimming.
    View.SetSelection({top, 0}, {top, 4});
    Add(50);
    EXPECT_EQ(View.LineCount(), MaxChatLines + 1 + 50);
    EXPECT_EQ(View.TopLine(), top);
    EXPECT_TRUE(View.HasSelection());
}

TEST_F(WindowFormatView, KindColoursAndSwitchesAreReadFromTheStoreAtEachCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The singleton is destroyed before the folder changes, so the next Instance() reads a fresh
    // store in the temporary folder rather than one left by another test.
    TMainConfig::DestroyInstance();
    TMainConfig::SetInstanceFolder(dir.path());
    TMainConfig *config = TMainConfig::Instance();
    config->SetTimestamp(false);
    config->SetNoticeColor(RGBColor(0, 0, 200));
    QStringList logged;
    // Collects each log line AddLine hands out, so the log text can be compared with the view
    // text.
    auto log = [&logged](const QString &line) { logged << line; };

    // This overload takes no settings, and each call reads colours, smiley and timestamp switches
    // from the store afresh. The changes below must therefore show up only on the second line.
    Writer.AddLine(&View, lkNotice, QStringLiteral("first :)"), QString(), log);
    config->SetNoticeColor(RGBColor(200, 0, 0));
    config->SetUseImageSmilies(false);
    config->SetTimestamp(true);
    config->SetTimestampFormat(QStringLiteral("<hh>"));
    Writer.AddLine(&View, lkNotice, QStringLiteral("second :)"), QStringLiteral("ann"), log);

    ASSERT_EQ(View.LineCount(), 2);
    EXPECT_EQ(View.Line(0).Runs.front().ForeColor, RGBColor(0, 0, 200));
    EXPECT_EQ(View.Line(0).Pictures.size(), 1u);
    EXPECT_EQ(View.Line(1).Runs.front().ForeColor, RGBColor(200, 0, 0));
    EXPECT_TRUE(View.Line(1).Pictures.empty());
    // Built after the lines were added. It assumes the hour did not change between AddLine and
    // this point.
    const QString hour = QStringLiteral("<%1> ").arg(QTime::currentTime().hour(), 2, 10, QLatin1Char('0'));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], QStringLiteral("first :)"));
    // Compared with == inside EXPECT_TRUE so the actual log line can be streamed as the failure
    // message.
    EXPECT_TRUE(logged[1] == hour + QStringLiteral("<ann> second :)")) << logged[1].toStdString();
    EXPECT_EQ(View.LineText(1), logged[1]);

    // The default format: the short local time in brackets and one blank, in
    // the log and in the view alike.
    config->SetTimestampFormat(QStringLiteral("[t]"));
    // The minute can change during the call, so the stamp taken before and the one taken after are
    // both accepted.
    auto stampNow = [] {
        return QLatin1Char('[') + QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat)
            + QLatin1String("] ");
    };
    const QString before = stampNow();
    Writer.AddLine(&View, lkNotice, QStringLiteral("third"), QString(), log);
    const QString after = stampNow();
    ASSERT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged[2] == before + QStringLiteral("third") || logged[2] == after + QStringLiteral("third"))
        << logged[2].toStdString();
    EXPECT_EQ(View.LineText(2), logged[2]);
    // Destroyed again so later tests do not inherit this temporary store.
    TMainConfig::DestroyInstance();
}

// The cap of a scrolled-back view comes from the store (MaxScrollbackLines):
// beyond it the oldest lines go while the top line stays on screen.
TEST_F(WindowFormatView, ScrolledBackViewIsCappedByTheStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TMainConfig::DestroyInstance();
    TMainConfig::SetInstanceFolder(dir.path());
    TMainConfig *config = TMainConfig::Instance();
    // With nothing written to the fresh store, the cap reads as 100000.
    EXPECT_EQ(ReadChatFormatSettings(*config).MaxScrollbackLines, 100000);
    config->SetTimestamp(false);
    config->SetMaxScrollbackLines(600);
    auto add = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            Writer.AddLine(&View, lkMessage, QStringLiteral("line %1").arg(i), QString());
        View.FlushUpdates();
    };
    // These 600 arrive while the view follows, so it is cut back as it goes. The 150 added later,
    // scrolled back, would push it past the store's 600, so the oldest lines go down to exactly
    // 600.
    add(0, 600);
    View.verticalScrollBar()->setValue(300);
    ASSERT_FALSE(View.IsAtEnd());
    const QString topText = View.LineText(View.TopLine());
    add(600, 150);
    EXPECT_EQ(View.LineCount(), 600);
    // The top line's index is adjusted for the lines removed above it, so the same text stays on
    // screen.
    EXPECT_EQ(View.LineText(View.TopLine()), topText);
    EXPECT_FALSE(View.IsAtEnd());
    TMainConfig::DestroyInstance();
}

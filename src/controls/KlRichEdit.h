// TKlRichEdit: the read-only chat text view.
//
// Lines are kept as plain text with style runs and inline pictures; only the
// lines on screen are laid out (and their layouts cached), so appending a line
// costs the same whether the view holds ten lines or a hundred thousand.
// Scrolling is by whole lines: the scroll bar value is the index of the top
// line, and a view at the end of its range shows the newest line at the bottom.
#pragma once

#include "ColorUtilsUnit.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMenu>
class QTextLayout;
class QTimer;

// A style change: from Start up to the next run (or the end of the line) the
// text takes these colours and styles.
struct TKlTextRun
{
    int32_t Start = 0;
    TKlColor ForeColor = KlColor::WindowText;
    TKlColor BackColor = KlColor::Window;
    bool Bold = false;
    bool Underline = false;

    bool SameStyle(const TKlTextRun &o) const
    {
        return ForeColor == o.ForeColor && BackColor == o.BackColor && Bold == o.Bold
            && Underline == o.Underline;
    }
};

// An inline picture: the line's text holds TKlRichEdit::PictureChar at Pos.
struct TKlPicture
{
    int32_t Pos = 0;
    int32_t ImageId = 0;
};

// One line of the view.
struct TKlLine
{
    QString Text;
    std::vector<TKlTextRun> Runs;     // ascending Start; none: default colours
    std::vector<TKlPicture> Pictures; // ascending Pos
};

// A place in the view's text: a line index and a character column.
struct TKlTextPos
{
    int Line = -1;
    int Column = 0;

    bool IsValid() const { return Line >= 0; }
    bool operator==(const TKlTextPos &o) const { return Line == o.Line && Column == o.Column; }
    bool operator!=(const TKlTextPos &o) const { return !(*this == o); }
};

// A link found in a line's text.
struct TKlLinkRange
{
    int Start = 0;
    int Length = 0;
};

class TKlRichEdit : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The window message a view sends when the word under the pointer changed;
    // here the HoverWordChanged signal.
    static constexpr int WM_HOVERWORDCHANGED = 0x57C; // 1404
    static constexpr int PictureSize = 12;
    static constexpr char16_t PictureChar = 0xFFFC;
    static constexpr int TextMargin = 3;

    // What the window makes of a hovered word.
    enum THoverKind { hkNone, hkNick, hkChannel };

    explicit TKlRichEdit(QWidget *parent = nullptr);
    ~TKlRichEdit() override;

    // Pictures shared by every view: registered once, drawn by id. The alt
    // text stands for the picture when text is copied.
    static int RegisterImage(const QImage &image, const QString &altText);
    static QImage Image(int id);
    static QString ImageAltText(int id);

    // --- lines
    // Appends a copy of a line. While Following is set the view shows the new
    // line; otherwise it keeps its place and its selection.
    void AppendLine(const TKlLine &line);
    // Appends text in the default colours.
    void AppendText(const QString &text);
    int LineCount() const { return int(FLines.size()); }
    // A copy of a line as it is held.
    TKlLine Line(int index) const;
    // The line's text with every picture written as its alt text.
    QString LineText(int index) const;
    // A line's text as held (a picture is PictureChar), without a copy;
    // valid until the next change of the view's lines.
    QStringView LineTextView(int index) const { return LineRef(index).Text; }
    // Marks drawn under the text of the lines on screen (found text): the
    // marker gives, for a line's text, the ranges (start, length) to mark.
    using TMarker = std::function<void(QStringView text, std::vector<std::pair<int, int>> &ranges)>;
    void SetMarker(TMarker marker, const QColor &background);
    // Removes the oldest lines.
    void RemoveFirstLines(int count);
    // Removes the oldest lines until at most maxLines are left.
    void TrimToLines(int maxLines);
    void Clear();
    // Characters held in all lines.
    qint64 CharacterCount() const { return FCharCount; }
    // The most lines the view holds: beyond it the oldest go, even while the
    // view is scrolled back (which keeps its top line and selection as long
    // as their lines are held). At least 1.
    static constexpr int DefaultMaxLines = 100000;
    int MaxLines() const { return FMaxLines; }
    void SetMaxLines(int value);

    // --- follow mode and scrolling
    // Set by the line formatter before each append: the view was at its end, so
    // the new line scrolls into view.
    bool Following() const { return FFollowing; }
    void SetFollowing(bool value) { FFollowing = value; }
    // True while the view shows the end of its text.
    bool IsAtEnd() const { return FAtEnd; }
    // The index of the top line on screen.
    int TopLine() const;
    void ScrollToLine(int index);
    void ScrollToEnd();
    // Scrolls by whole lines (negative: towards older lines).
    void ScrollLines(int delta);
    // Brings the scroll bar in line with the text now rather than at the next frame.
    void FlushUpdates();

    // --- selection
    bool HasSelection() const;
    TKlTextPos SelectionStart() const;
    TKlTextPos SelectionEnd() const;
    void SetSelection(TKlTextPos anchor, TKlTextPos cursor);
    void ClearSelection();
    // The selected text, lines joined by the platform's line end.
    QString SelectedText() const;
    static QString PlatformLineEnd();

    // --- pointer
    bool MouseSelecting() const { return FMouseSelecting; }
    QString HoverWord() const { return FHoverWord; }
    TKlTextPos HoverCharIndex() const { return FHoverPos; }
    // The character under a point of the viewport; invalid when none.
    TKlTextPos CharacterAt(const QPoint &pos) const;
    // The middle of a character in viewport coordinates ((-1,-1) when it is
    // not on screen). Used by tests and by the window to point at text.
    QPoint PointOfCharacter(TKlTextPos pos) const;
    // The window's judgement of a hovered word (known nick, channel name).
    void SetWordClassifier(std::function<THoverKind(const QString &)> classifier)
    {
        FClassifier = std::move(classifier);
    }
    // Recomputes the hover word for a point of the viewport.
    void UpdateHoverWord(const QPoint &pos);

    // --- links
    static std::vector<TKlLinkRange> FindLinks(const QString &text);
    static QString LinkToUrl(const QString &link);
    // The link at a place of the text, empty when none.
    QString LinkAt(TKlTextPos pos) const;
    // Asked at each link click: show the confirmation first? (the setting
    // ConfirmURLNavigate). Without it the view always asks.
    void SetConfirmQuery(std::function<bool()> query) { FConfirmQuery = std::move(query); }
    // Answers the confirmation instead of a message box (tests, scripted use).
    void SetConfirmHandler(std::function<bool(const QString &question)> handler)
    {
        FConfirmHandler = std::move(handler);
    }
    // Opens a link; without it the desktop's handler opens the URL.
    void SetLinkOpener(std::function<void(const QString &link)> opener) { FLinkOpener = std::move(opener); }
    // Runs the link click: confirmation when asked for, then opening. Returns
    // true when the link was opened.
    bool NavigateLink(const QString &link);
    static QString NavigateQuestion(const QString &link);

    // --- context menu, shown on right button release when assigned
    void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }
    QMenu *PopupMenu() const { return FPopupMenu; }

    // --- background erase flag kept for the window (painting is always opaque)
    bool EraseBackground() const { return FEraseBackground; }
    void SetEraseBackground(bool value) { FEraseBackground = value; }

    // Number of line layouts held (bounded by what is on screen).
    int CachedLayoutCount() const { return int(FLayouts.size()); }

signals:
    // The word under the pointer changed (window message 1404).
    void HoverWordChanged(const QString &word);
    // A left click without a selection: the hover word at the click (may be empty).
    void WordClicked(const QString &word);
    // A detected link was clicked (before any confirmation).
    void LinkClicked(const QString &link);
    // A mouse selection was copied to the clipboard and removed.
    void TextCopied(const QString &text);
    // The context menu is about to be shown.
    void PopupMenuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A line as held: its text, runs and pictures sit in one block of a chunk.
    struct TStoredLine
    {
        const char16_t *Text = nullptr;
        const TKlTextRun *Runs = nullptr;
        const TKlPicture *Pictures = nullptr;
        int32_t Length = 0;
        int32_t RunCount = 0;
        int32_t PictureCount = 0;
    };
    // Lines are added at the end and removed from the front, so their storage
    // is carved from chunks in order and a chunk goes once its last line has
    // gone: no allocation per line, no fragmentation as the view grows.
    struct TChunk
    {
        std::unique_ptr<std::byte[]> Data;
        size_t Size = 0;
        size_t Used = 0;
        qint64 LastSeq = -1;
    };
    struct TLineRef
    {
        QStringView Text;
        std::span<const TKlTextRun> Runs;
        std::span<const TKlPicture> Pictures;
    };
    struct TLayoutEntry;
    struct TVisibleLine
    {
        qint64 Seq;
        int Y;
        TLayoutEntry *Entry;
    };
    struct TSeqPos
    {
        qint64 Seq = -1;
        int Column = 0;
        bool operator==(const TSeqPos &o) const { return Seq == o.Seq && Column == o.Column; }
        bool operator<(const TSeqPos &o) const
        {
            return Seq < o.Seq || (Seq == o.Seq && Column < o.Column);
        }
    };

    qint64 LastSeq() const { return FFirstSeq + qint64(FLines.size()) - 1; }
    static TLineRef Ref(const TStoredLine &line)
    {
        return {QStringView(line.Text, line.Length), std::span<const TKlTextRun>(line.Runs, size_t(line.RunCount)),
                std::span<const TKlPicture>(line.Pictures, size_t(line.PictureCount))};
    }
    TLineRef LineBySeq(qint64 seq) const { return Ref(FLines[size_t(seq - FFirstSeq)]); }
    TLineRef LineRef(int index) const { return Ref(FLines[size_t(index)]); }
    void *AllocateLine(size_t bytes, qint64 seq);
    TLayoutEntry *LayoutFor(qint64 seq) const;
    int LayoutWidth() const;
    std::vector<TVisibleLine> VisibleLines() const;
    int MaxTopIndex() const;
    qint64 BottomAnchoredTop() const;
    void ScheduleUpdate();
    void FrameTick();
    void SyncScrollBar();
    void ScrollBarMoved(int value);
    void PruneLayouts(qint64 low, qint64 high) const;
    void InvalidateLayouts();
    TSeqPos HitTest(const QPoint &pos, bool between) const;
    bool CharHit(const QPoint &pos, TKlTextPos &at, int &rowStart, int &rowEnd) const;
    TKlTextPos ToTextPos(const TSeqPos &p) const;
    TSeqPos ToSeqPos(const TKlTextPos &p) const;
    void ClampSelection();
    void CopySelection();
    void AutoScrollTick();
    void SetHandCursor(bool hand);
    void HandleClick(const QPoint &pos);

    std::deque<TStoredLine> FLines;
    std::deque<TChunk> FChunks;
    qint64 FFirstSeq = 0;
    qint64 FCharCount = 0;
    int FMaxLines = DefaultMaxLines;
    bool FFollowing = true;
    bool FAtEnd = true;
    qint64 FTopSeq = 0;
    bool FMouseSelecting = false;
    bool FEraseBackground = false;
    QString FHoverWord;
    QString FLastToldWord;
    TKlTextPos FHoverPos;
    TSeqPos FHoverSeqPos;
    TSeqPos FSelAnchor;
    TSeqPos FSelCursor;
    QPoint FPressPos;
    QPoint FLastMousePos;
    int FWheelSum = 0;
    bool FSyncing = false;
    bool FUpdatePending = false;
    bool FFlooding = false;    // many lines per frame: fewer frames
    int FLinesSinceFrame = 0;
    QTimer *FFrameTimer = nullptr;
    QTimer *FAutoScrollTimer = nullptr;
    QElapsedTimer FLastPaint;
    mutable int FLayoutWidth = -1;
    TMarker FMarker;
    QTextCharFormat FMarkFormat;
    std::vector<std::pair<int, int>> FMarks;
    mutable std::unordered_map<qint64, std::unique_ptr<TLayoutEntry>> FLayouts;
    std::function<THoverKind(const QString &)> FClassifier;
    std::function<bool()> FConfirmQuery;
    std::function<bool(const QString &)> FConfirmHandler;
    std::function<void(const QString &)> FLinkOpener;
    QPointer<QMenu> FPopupMenu;
};

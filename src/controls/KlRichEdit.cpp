/*
 * Shows a scrolling log of styled lines with inline pictures, detected links, drag selection that
 * copies on release, and a reported hover word. Lines lie back to back in growing memory chunks
 * and are addressed by sequence numbers that only rise, so trimming old lines leaves the top line,
 * selection and hover point meaningful. Layouts are built per sequence on demand for the current
 * width, cached, and pruned around the visible range. Painting, hit testing and the scroll bar all
 * derive from VisibleLines, which stacks down from FTopSeq or, with FAtEnd set, up from the
 * bottom. Appended lines are coalesced into frames by a single-shot timer.
 */
#include "KlRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// One line's wrapped layout at the cached width, its height in pixels and the link ranges found in
// its text.
struct TKlRichEdit::TLayoutEntry
{
    QTextLayout Layout;
    int Height = 0;
    std::vector<TKlLinkRange> Links;
};

namespace {

struct TRegisteredImage
{
    QImage Image;
    QString AltText;
};

// Every view shares this one process-wide registry; an image's id is its index in it, in
// registration order.
std::vector<TRegisteredImage> &ImageRegistry()
{
    static std::vector<TRegisteredImage> registry;
    return registry;
}

// The frame interval the view repaints at, at most, while lines arrive.
constexpr int FrameMs = 16;
// While a flood replaces the whole screen from one frame to the next, fewer
// frames show as much and leave the time to the lines themselves.
constexpr int FloodFrameMs = 33;
// More lines than this between two frames make the next frame use the flood interval.
constexpr int FloodLinesPerFrame = 100;
// Layouts kept beyond those on screen before old ones are dropped.
constexpr size_t LayoutCacheSoftLimit = 256;

// Link characters: anything above space except angle brackets, the double quote, the picture
// placeholder, no-break space, DEL and whitespace.
bool IsUrlChar(char16_t c)
{
    return c > 0x20 && c != '<' && c != '>' && c != '"' && c != TKlRichEdit::PictureChar && c != 0xA0
        && c != 0x7F && !QChar::isSpace(c);
}

bool IsMailLocalChar(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '%' || c == '+' || c == '-';
}

// The domain part allows only letters, digits, dots and hyphens, a narrower set than the local
// part.
bool IsMailDomainChar(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Drops trailing punctuation that ends a sentence rather than the link; a
// closing bracket stays when the link opened it.
int TrimLinkEnd(const QString &text, int start, int end, int minEnd)
{
    // minEnd is the end of the prefix, so trimming never eats into the scheme itself.
    while (end > minEnd) {
        const char16_t c = text[end - 1].unicode();
        if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'') {
            --end;
            continue;
        }
        // A closing bracket goes only while the link holds more closes than opens: for "(see
        // x/Foo_(bar))" the link holds one open and two closes, so one ")" goes and the balanced
        // one stays.
        if (c == ')' || c == ']' || c == '}') {
            const char16_t open = c == ')' ? '(' : c == ']' ? '[' : '{';
            int opens = 0, closes = 0;
            for (int k = start; k < end; ++k) {
                if (text[k] == QChar(open))
                    ++opens;
                else if (text[k] == QChar(c))
                    ++closes;
            }
            if (closes > opens) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

const QLatin1String LinkPrefixes[] = {
    QLatin1String("http://"), QLatin1String("https://"), QLatin1String("ftp://"), QLatin1String("irc://"),
    QLatin1String("ircs://"), QLatin1String("mailto:"),  QLatin1String("www."),   QLatin1String("ftp."),
};

// A line's text with every picture replaced by its alt text.
template <typename TLine>
QString TextWithAltText(const TLine &line, int from, int to)
{
    // Bounds are clamped into the text, so out-of-range values give a shorter or empty string.
    from = std::clamp(from, 0, int(line.Text.size()));
    to = std::clamp(to, from, int(line.Text.size()));
    if (line.Pictures.empty())
        return QStringView(line.Text).mid(from, to - from).toString();
    QString out;
    out.reserve(to - from + 8);
    int pos = from;
    // Pictures must come in ascending Pos order, since pos only moves forward; each placeholder
    // character is replaced by its alt text, so "a", a placeholder, "b" with alt text ":)" gives
    // "a:)b".
    for (const TKlPicture &pic : line.Pictures) {
        if (pic.Pos < from || pic.Pos >= to)
            continue;
        out += QStringView(line.Text).mid(pos, pic.Pos - pos);
        out += TKlRichEdit::ImageAltText(pic.ImageId);
        pos = pic.Pos + 1;
    }
    out += QStringView(line.Text).mid(pos, to - pos);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// construction

TKlRichEdit::TKlRichEdit(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Lines wrap to the viewport width, so there is no horizontal scrolling; the vertical bar
    // stays shown so its appearing cannot change the wrap width.
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves with no button pressed drive the hover word.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);

    FFrameTimer = new QTimer(this);
    // ScheduleUpdate arms this once per frame.
    FFrameTimer->setSingleShot(true);
    connect(FFrameTimer, &QTimer::timeout, this, &TKlRichEdit::FrameTick);
    FAutoScrollTimer = new QTimer(this);
    // Steps the view every 50 ms while a drag selection is held above or below it.
    FAutoScrollTimer->setInterval(50);
    connect(FAutoScrollTimer, &QTimer::timeout, this, &TKlRichEdit::AutoScrollTick);
    // Scroll bar moves made by the user feed back into FAtEnd and FTopSeq.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TKlRichEdit::ScrollBarMoved);
}

TKlRichEdit::~TKlRichEdit() = default;

// Returns the new image's id, its index in the shared registry.
int TKlRichEdit::RegisterImage(const QImage &image, const QString &altText)
{
    auto &registry = ImageRegistry();
    registry.push_back({image, altText});
    return int(registry.size()) - 1;
}

QImage TKlRichEdit::Image(int id)
{
    const auto &registry = ImageRegistry();
    // An unknown id gives a null image here and an empty alt text below.
    return id >= 0 && size_t(id) < registry.size() ? registry[size_t(id)].Image : QImage();
}

QString TKlRichEdit::ImageAltText(int id)
{
    const auto &registry = ImageRegistry();
    return id >= 0 && size_t(id) < registry.size() ? registry[size_t(id)].AltText : QString();
}

// ---------------------------------------------------------------------------
// lines

void *TKlRichEdit::AllocateLine(size_t bytes, qint64 seq)
{
    // A bump allocator: each block is rounded up to 8 bytes (13 becomes 16) and cut from the
    // newest chunk, while chunk sizes double from 4 KiB up to 256 KiB, or fit one larger request.
    constexpr size_t FirstChunk = 4096;
    constexpr size_t MaxChunk = 256 * 1024;
    bytes = (bytes + 7) & ~size_t(7);
    if (FChunks.empty() || FChunks.back().Size - FChunks.back().Used < bytes) {
        // Chunks grow with the view, so a quiet tab holds little.
        size_t size = FChunks.empty() ? FirstChunk : std::min(MaxChunk, FChunks.back().Size * 2);
        size = std::max(size, bytes);
        // LastSeq marks the newest line stored in a chunk, which lets RemoveFirstLines free the
        // chunk once all its lines are gone.
        FChunks.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size, 0, seq});
    }
    TChunk &chunk = FChunks.back();
    void *block = chunk.Data.get() + chunk.Used;
    chunk.Used += bytes;
    chunk.LastSeq = seq;
    return block;
}

void TKlRichEdit::AppendLine(const TKlLine &line)
{
    if (!FFollowing && FAtEnd) {
        // Pin the view where it is: the new line must not move it.
        FTopSeq = FLines.empty() ? FFirstSeq : BottomAnchoredTop();
        FAtEnd = false;
    }
    // The new line's sequence follows the last stored one, however many lines have been trimmed.
    const qint64 seq = FFirstSeq + qint64(FLines.size());
    // Runs, pictures and UTF-16 text share one block, laid out back to back in that order;
    // TStoredLine keeps pointers into it.
    const size_t runBytes = line.Runs.size() * sizeof(TKlTextRun);
    const size_t pictureBytes = line.Pictures.size() * sizeof(TKlPicture);
    const size_t textBytes = size_t(line.Text.size()) * sizeof(char16_t);
    auto *block = static_cast<std::byte *>(AllocateLine(runBytes + pictureBytes + textBytes, seq));
    TStoredLine stored;
    stored.Length = int32_t(line.Text.size());
    stored.RunCount = int32_t(line.Runs.size());
    stored.PictureCount = int32_t(line.Pictures.size());
    auto *runs = reinterpret_cast<TKlTextRun *>(block);
    // uninitialized_copy constructs the runs and pictures in raw chunk memory.
    std::uninitialized_copy(line.Runs.begin(), line.Runs.end(), runs);
    auto *pictures = reinterpret_cast<TKlPicture *>(block + runBytes);
    std::uninitialized_copy(line.Pictures.begin(), line.Pictures.end(), pictures);
    auto *text = reinterpret_cast<char16_t *>(block + runBytes + pictureBytes);
    if (textBytes)
        std::memcpy(text, line.Text.utf16(), textBytes);
    stored.Runs = runs;
    stored.Pictures = pictures;
    stored.Text = text;
    FCharCount += stored.Length;
    FLines.push_back(stored);
    // A following view returns to the bottom with every new line.
    if (FFollowing)
        FAtEnd = true;
    // Past the line limit the oldest lines are dropped at once.
    if (LineCount() > FMaxLines)
        RemoveFirstLines(LineCount() - FMaxLines);
    // Counted for FrameTick's flood decision.
    ++FLinesSinceFrame;
    ScheduleUpdate();
}

TKlLine TKlRichEdit::Line(int index) const
{
    // An index out of range gives an empty line; otherwise the stored runs, pictures and text are
    // copied into an owning TKlLine.
    TKlLine line;
    if (index < 0 || index >= LineCount())
        return line;
    const TLineRef ref = LineRef(index);
    line.Text = ref.Text.toString();
    line.Runs.assign(ref.Runs.begin(), ref.Runs.end());
    line.Pictures.assign(ref.Pictures.begin(), ref.Pictures.end());
    return line;
}

void TKlRichEdit::AppendText(const QString &text)
{
    TKlLine line;
    line.Text = text;
    AppendLine(std::move(line));
}

// Picture placeholders come back as their alt text.
QString TKlRichEdit::LineText(int index) const
{
    if (index < 0 || index >= LineCount())
        return QString();
    const TLineRef line = LineRef(index);
    return TextWithAltText(line, 0, int(line.Text.size()));
}

void TKlRichEdit::RemoveFirstLines(int count)
{
    count = std::min(count, LineCount());
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i) {
        // The front line's layout is erased under FFirstSeq before it advances.
        FCharCount -= FLines.front().Length;
        if (!FLayouts.empty())
            FLayouts.erase(FFirstSeq);
        FLines.pop_front();
        ++FFirstSeq;
    }
    // A chunk goes only when its newest line is gone; the last chunk is always kept because
    // AllocateLine appends to it.
    while (FChunks.size() > 1 && FChunks.front().LastSeq < FFirstSeq)
        FChunks.pop_front();
    // The top, hover point and selection are moved off removed lines so none names a sequence
    // below FFirstSeq.
    if (FTopSeq < FFirstSeq)
        FTopSeq = FFirstSeq;
    if (FHoverSeqPos.Seq >= 0 && FHoverSeqPos.Seq < FFirstSeq) {
        FHoverSeqPos = TSeqPos();
        FHoverPos = TKlTextPos();
    }
    ClampSelection();
    ScheduleUpdate();
}

void TKlRichEdit::SetMaxLines(int value)
{
    // At least one line is kept, and lowering the limit trims at once.
    FMaxLines = std::max(1, value);
    TrimToLines(FMaxLines);
}

void TKlRichEdit::TrimToLines(int maxLines)
{
    if (LineCount() > maxLines)
        RemoveFirstLines(LineCount() - std::max(0, maxLines));
}

void TKlRichEdit::Clear()
{
    // FFirstSeq moves past the cleared lines rather than back to zero, so no later line reuses a
    // sequence.
    FFirstSeq += qint64(FLines.size());
    FLines.clear();
    FChunks.clear();
    FLayouts.clear();
    FCharCount = 0;
    FTopSeq = FFirstSeq;
    FAtEnd = true;
    FSelAnchor = FSelCursor = TSeqPos();
    FHoverSeqPos = TSeqPos();
    FHoverPos = TKlTextPos();
    SyncScrollBar();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// layout

int TKlRichEdit::LayoutWidth() const
{
    // At least 20 pixels, so a collapsed viewport still gives a positive wrap width.
    return std::max(20, viewport()->width() - 2 * TextMargin);
}

// Const callers get a layout built on demand, which is why the cache it fills is mutable.
TKlRichEdit::TLayoutEntry *TKlRichEdit::LayoutFor(qint64 seq) const
{
    const int width = LayoutWidth();
    // Wrapping depends on the width, so any change in it drops every cached layout.
    if (width != FLayoutWidth) {
        FLayouts.clear();
        FLayoutWidth = width;
    }
    auto found = FLayouts.find(seq);
    if (found != FLayouts.end())
        return found->second.get();

    // seq must name a stored line.
    const TLineRef line = LineBySeq(seq);
    auto entry = std::make_unique<TLayoutEntry>();
    const int length = int(line.Text.size());
    QString text = line.Text.toString();
    // Links are found in the original text, before picture placeholders are replaced.
    entry->Links = FindLinks(text);
    for (const TKlPicture &pic : line.Pictures)
        if (pic.Pos >= 0 && pic.Pos < length)
            text[pic.Pos] = QChar(0xA0); // a no-break space widened to the picture below

    QList<QTextLayout::FormatRange> formats;
    formats.reserve(qsizetype(line.Runs.size() + line.Pictures.size() + entry->Links.size()));
    const QPalette &pal = palette();
    for (size_t i = 0; i < line.Runs.size(); ++i) {
        const TKlTextRun &run = line.Runs[i];
        const int start = std::clamp(int(run.Start), 0, length);
        // A run ends where the next starts or at the text end; starts out of order or out of range
        // give empty runs, which are skipped.
        const int end = i + 1 < line.Runs.size() ? std::clamp(int(line.Runs[i + 1].Start), start, length) : length;
        if (end <= start)
            continue;
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        range.format.setForeground(ColorValueToQColor(run.ForeColor, pal));
        // Window is the default background, so such runs leave the background unset.
        if (run.BackColor != KlColor::Window)
            range.format.setBackground(ColorValueToQColor(run.BackColor, pal));
        if (run.Bold)
            range.format.setFontWeight(QFont::Bold);
        if (run.Underline)
            range.format.setFontUnderline(true);
        formats.append(range);
    }
    for (const TKlLinkRange &link : entry->Links) {
        QTextLayout::FormatRange range;
        range.start = link.Start;
        range.length = link.Length;
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    // Each placeholder is made transparent and widened by letter spacing to PictureSize + 1 pixels
    // in all; with PictureSize 16 and a space 4 pixels wide the spacing is 13.
    if (!line.Pictures.empty()) {
        const qreal spaceWidth = QFontMetricsF(font()).horizontalAdvance(QChar(0xA0));
        for (const TKlPicture &pic : line.Pictures) {
            if (pic.Pos < 0 || pic.Pos >= length)
                continue;
            QTextLayout::FormatRange range;
            range.start = pic.Pos;
            range.length = 1;
            // Normal weight and no underline keep bold runs and link underlines off the
            // placeholder.
            range.format.setFontWeight(QFont::Normal);
            range.format.setFontUnderline(false);
            range.format.setForeground(Qt::transparent);
            range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            range.format.setFontLetterSpacing(PictureSize + 1 - spaceWidth);
            formats.append(range);
        }
    }

    QTextLayout &layout = entry->Layout;
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    // Each row takes the full width and sits under the previous one; y ends as the total height.
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    // The height never falls below one font line or one picture plus a pixel, even for an empty
    // line.
    entry->Height = std::max(int(std::ceil(y)), std::max(fontMetrics().height(), PictureSize + 1));

    TLayoutEntry *result = entry.get();
    FLayouts.emplace(seq, std::move(entry));
    return result;
}

void TKlRichEdit::InvalidateLayouts()
{
    FLayouts.clear();
    // -1 matches no real width, so the next LayoutFor also starts over.
    FLayoutWidth = -1;
}

void TKlRichEdit::PruneLayouts(qint64 low, qint64 high) const
{
    // Beyond 256 entries, layouts more than 64 lines outside the visible range are dropped, except
    // those within 128 of the last line, which BottomAnchoredTop walks from the end.
    if (FLayouts.size() <= LayoutCacheSoftLimit)
        return;
    const qint64 tail = LastSeq() - 128;
    for (auto it = FLayouts.begin(); it != FLayouts.end();) {
        const qint64 seq = it->first;
        if ((seq < low - 64 || seq > high + 64) && seq < tail)
            it = FLayouts.erase(it);
        else
            ++it;
    }
}

qint64 TKlRichEdit::BottomAnchoredTop() const
{
    if (FLines.empty())
        return FFirstSeq;
    // Heights are summed upward from the last line until they reach the viewport less the margin;
    // that line becomes the top and may be cut off above. With a 100-pixel viewport, a margin of 4
    // and 20-pixel lines, the fifth line from the end brings the sum to 100 >= 96.
    const int avail = viewport()->height() - TextMargin;
    int sum = 0;
    for (qint64 seq = LastSeq(); seq >= FFirstSeq; --seq) {
        sum += LayoutFor(seq)->Height;
        if (sum >= avail)
            return seq;
    }
    return FFirstSeq;
}

int TKlRichEdit::MaxTopIndex() const
{
    // The index of the bottom-anchored top, which is also the scroll bar's maximum.
    return int(BottomAnchoredTop() - FFirstSeq);
}

std::vector<TKlRichEdit::TVisibleLine> TKlRichEdit::VisibleLines() const
{
    std::vector<TVisibleLine> out;
    if (FLines.empty())
        return out;
    const int height = viewport()->height();
    if (FAtEnd) {
        // At the end, lines stack upward from the bottom margin until one reaches the top edge,
        // then are put back into top-down order.
        int y = height - TextMargin;
        for (qint64 seq = LastSeq(); seq >= FFirstSeq; --seq) {
            TLayoutEntry *entry = LayoutFor(seq);
            y -= entry->Height;
            out.push_back({seq, y, entry});
            if (y <= 0)
                break;
        }
        std::reverse(out.begin(), out.end());
        // Fewer lines than the view holds: they start at the top.
        const int shift = out.front().Y - TextMargin;
        if (shift > 0)
            for (TVisibleLine &v : out)
                v.Y -= shift;
    } else {
        // Otherwise lines stack downward from FTopSeq, held at FFirstSeq or later, until the
        // viewport is full; the last may be cut off.
        int y = TextMargin;
        for (qint64 seq = std::max(FTopSeq, FFirstSeq); seq <= LastSeq(); ++seq) {
            TLayoutEntry *entry = LayoutFor(seq);
            out.push_back({seq, y, entry});
            y += entry->Height;
            if (y >= height)
                break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// scrolling

int TKlRichEdit::TopLine() const
{
    // FTopSeq is not kept up to date while FAtEnd is set, so the top is derived from the bottom
    // instead.
    if (FAtEnd)
        return int(BottomAnchoredTop() - FFirstSeq);
    return int(std::max(FTopSeq, FFirstSeq) - FFirstSeq);
}

void TKlRichEdit::ScheduleUpdate()
{
    // At most one frame is pending at a time.
    if (FUpdatePending)
        return;
    FUpdatePending = true;
    // The timer fires one interval after the last paint, or at once when that has passed: painted
    // 10 ms ago at 16-ms frames, it fires in 6 ms.
    const int interval = FFlooding ? FloodFrameMs : FrameMs;
    // Before the first paint the whole interval counts as elapsed, giving no delay.
    const qint64 since = FLastPaint.isValid() ? FLastPaint.elapsed() : interval;
    FFrameTimer->start(int(std::max<qint64>(0, interval - since)));
}

void TKlRichEdit::FrameTick()
{
    FUpdatePending = false;
    // Flood mode for the next frame follows from the lines counted since the last one.
    FFlooding = FLinesSinceFrame > FloodLinesPerFrame;
    FLinesSinceFrame = 0;
    if (!isVisible())
        return; // brought in line when shown
    SyncScrollBar();
    viewport()->update();
}

// Cancels a pending frame and brings the scroll bar and view up to date at once.
void TKlRichEdit::FlushUpdates()
{
    FFrameTimer->stop();
    FUpdatePending = false;
    SyncScrollBar();
    viewport()->update();
}

void TKlRichEdit::SyncScrollBar()
{
    // FSyncing blocks reentry and makes ScrollBarMoved ignore the valueChanged signals that
    // setRange and setValue raise here.
    if (FSyncing)
        return;
    FSyncing = true;
    QScrollBar *bar = verticalScrollBar();
    const int maxTop = MaxTopIndex();
    if (!FAtEnd && FTopSeq - FFirstSeq >= maxTop)
        FAtEnd = true; // everything down to the last line is on screen
    const std::vector<TVisibleLine> visible = VisibleLines();
    bar->setRange(0, maxTop);
    bar->setSingleStep(1);
    // A page step is one line less than the lines on screen, at least 1.
    bar->setPageStep(std::max(1, int(visible.size()) - 1));
    bar->setValue(FAtEnd ? maxTop : int(FTopSeq - FFirstSeq));
    if (!visible.empty())
        PruneLayouts(visible.front().Seq, visible.back().Seq);
    FSyncing = false;
}

void TKlRichEdit::ScrollBarMoved(int value)
{
    if (FSyncing)
        return;
    // Reaching the maximum returns to bottom anchoring; any other value pins the top to that line
    // index.
    if (value >= verticalScrollBar()->maximum()) {
        FAtEnd = true;
    } else {
        FAtEnd = false;
        FTopSeq = FFirstSeq + value;
    }
    viewport()->update();
}

void TKlRichEdit::scrollContentsBy(int, int)
{
    // Painting follows the scroll state; nothing to move.
}

void TKlRichEdit::ScrollToLine(int index)
{
    if (FLines.empty())
        return;
    FAtEnd = false;
    // Leaving the end pins the top; an index past the bar's maximum is turned back into FAtEnd by
    // SyncScrollBar.
    FTopSeq = FFirstSeq + std::clamp(index, 0, LineCount() - 1);
    SyncScrollBar();
    viewport()->update();
}

void TKlRichEdit::ScrollToEnd()
{
    FAtEnd = true;
    SyncScrollBar();
    viewport()->update();
}

void TKlRichEdit::ScrollLines(int delta)
{
    if (FLines.empty() || delta == 0)
        return;
    const int top = TopLine();
    // Scrolling down at the end does nothing, since the view already shows the last line.
    if (delta > 0 && FAtEnd)
        return;
    FAtEnd = false;
    FTopSeq = FFirstSeq + std::clamp(top + delta, 0, LineCount() - 1);
    SyncScrollBar();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// painting and events

void TKlRichEdit::paintEvent(QPaintEvent *)
{
    // The time of this paint is what ScheduleUpdate spaces the next frame from.
    FLastPaint.restart();
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const QColor base = pal.color(QPalette::Base);
    painter.fillRect(viewport()->rect(), base);
    const std::vector<TVisibleLine> visible = VisibleLines();
    if (visible.empty())
        return;

    const bool selecting = HasSelection();
    // The smaller end starts the highlighted range, whichever end the drag moved.
    TSeqPos selFrom = std::min(FSelAnchor, FSelCursor);
    TSeqPos selTo = std::max(FSelAnchor, FSelCursor);
    QTextCharFormat selFormat;
    selFormat.setBackground(pal.color(QPalette::Highlight));
    selFormat.setForeground(pal.color(QPalette::HighlightedText));

    painter.setPen(pal.color(QPalette::Text));
    for (const TVisibleLine &v : visible) {
        const TLineRef line = LineBySeq(v.Seq);
        const int length = int(line.Text.size());
        int a = 0, b = 0;
        // The selected columns a..b on this line: from the start column on the first line, to the
        // end column on the last, whole lines between.
        if (selecting && v.Seq >= selFrom.Seq && v.Seq <= selTo.Seq) {
            a = v.Seq == selFrom.Seq ? selFrom.Column : 0;
            b = v.Seq == selTo.Seq ? selTo.Column : length;
        }
        QList<QTextLayout::FormatRange> selections;
        // The marker callback refills FMarks with start and count pairs for this line's text on
        // every paint, and each pair is drawn with the mark background.
        if (FMarker) {
            FMarks.clear();
            FMarker(line.Text, FMarks);
            for (const auto &[start, count] : FMarks)
                selections.append({start, count, FMarkFormat});
        }
        if (b > a)
            selections.append({a, b - a, selFormat});
        const QPointF origin(TextMargin, v.Y);
        v.Entry->Layout.draw(&painter, origin, selections);
        // Pictures are drawn over their transparent placeholders, centred in their row, on the
        // highlight colour when inside the selection.
        for (const TKlPicture &pic : line.Pictures) {
            if (pic.Pos < 0 || pic.Pos >= length)
                continue;
            const QTextLine row = v.Entry->Layout.lineForTextPosition(pic.Pos);
            if (!row.isValid())
                continue;
            const qreal x = row.cursorToX(pic.Pos);
            const QRectF cell(origin.x() + x, origin.y() + row.y() + std::floor((row.height() - PictureSize) / 2),
                              PictureSize, PictureSize);
            const bool selected = pic.Pos >= a && pic.Pos < b;
            painter.fillRect(cell, selected ? pal.color(QPalette::Highlight) : base);
            painter.drawImage(cell.topLeft(), Image(pic.ImageId));
        }
    }
    PruneLayouts(visible.front().Seq, visible.back().Seq);
}

void TKlRichEdit::SetMarker(TMarker marker, const QColor &background)
{
    // The marks' format carries only the given background.
    FMarker = std::move(marker);
    FMarkFormat = QTextCharFormat();
    FMarkFormat.setBackground(background);
    viewport()->update();
}

void TKlRichEdit::resizeEvent(QResizeEvent *event)
{
    // A new width reaches the layouts lazily through LayoutFor; the bar range is recomputed here
    // for the new height.
    QAbstractScrollArea::resizeEvent(event);
    SyncScrollBar();
    viewport()->update();
}

void TKlRichEdit::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Catches up on frames FrameTick skipped while the view was hidden.
    SyncScrollBar();
}

void TKlRichEdit::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange) {
        // Fonts, colours and style metrics are built into cached layouts, so all are rebuilt.
        InvalidateLayouts();
        SyncScrollBar();
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------
// hit testing

TKlRichEdit::TSeqPos TKlRichEdit::HitTest(const QPoint &pos, bool between) const
{
    // Points above the first visible line map to its start and below the last to its end; between
    // chooses the nearer gap between characters, as a text cursor would.
    const std::vector<TVisibleLine> visible = VisibleLines();
    if (visible.empty())
        return TSeqPos();
    if (pos.y() < visible.front().Y)
        return {visible.front().Seq, 0};
    const TVisibleLine &last = visible.back();
    if (pos.y() >= last.Y + last.Entry->Height)
        return {last.Seq, int(LineBySeq(last.Seq).Text.size())};
    for (const TVisibleLine &v : visible) {
        if (pos.y() >= v.Y + v.Entry->Height)
            continue;
        const QTextLayout &layout = v.Entry->Layout;
        const qreal ly = pos.y() - v.Y;
        QTextLine row;
        // When the point lies below every row of the line, the last row is used.
        for (int i = 0; i < layout.lineCount(); ++i) {
            row = layout.lineAt(i);
            if (ly < row.y() + row.height())
                break;
        }
        if (!row.isValid())
            return {v.Seq, 0};
        const int column = row.xToCursor(pos.x() - TextMargin,
                                         between ? QTextLine::CursorBetweenCharacters : QTextLine::CursorOnCharacter);
        return {v.Seq, std::clamp(column, 0, int(LineBySeq(v.Seq).Text.size()))};
    }
    return TSeqPos();
}

// Unlike HitTest, gives false off every row and reports the row's text range, which
// UpdateHoverWord uses to keep a word within one row.
bool TKlRichEdit::CharHit(const QPoint &pos, TKlTextPos &at, int &rowStart, int &rowEnd) const
{
    const std::vector<TVisibleLine> visible = VisibleLines();
    for (const TVisibleLine &v : visible) {
        if (pos.y() < v.Y || pos.y() >= v.Y + v.Entry->Height)
            continue;
        const QTextLayout &layout = v.Entry->Layout;
        const qreal ly = pos.y() - v.Y;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            if (ly < row.y() || ly >= row.y() + row.height())
                continue;
            rowStart = row.textStart();
            rowEnd = rowStart + row.textLength();
            const qreal x = pos.x() - TextMargin;
            int column;
            // Right of the drawn text, or on an empty row, the column is the row end; a point
            // within is clamped to the row's last character.
            if (x >= row.naturalTextWidth() || rowEnd == rowStart)
                column = rowEnd; // past the end of the row
            else if (x < 0)
                column = rowStart;
            else
                column = std::clamp(row.xToCursor(x, QTextLine::CursorOnCharacter), rowStart, rowEnd - 1);
            // The position holds a line index, not a sequence.
            at = {int(v.Seq - FFirstSeq), column};
            return true;
        }
    }
    return false;
}

TKlTextPos TKlRichEdit::CharacterAt(const QPoint &pos) const
{
    TKlTextPos at;
    int rowStart, rowEnd;
    return CharHit(pos, at, rowStart, rowEnd) ? at : TKlTextPos();
}

QPoint TKlRichEdit::PointOfCharacter(TKlTextPos pos) const
{
    // The centre of the character's cell in viewport coordinates, or (-1, -1) when the line is not
    // on screen; at a row end the cell counts as 2 pixels wide.
    if (!pos.IsValid() || pos.Line >= LineCount())
        return QPoint(-1, -1);
    const qint64 seq = FFirstSeq + pos.Line;
    for (const TVisibleLine &v : VisibleLines()) {
        if (v.Seq != seq)
            continue;
        const QTextLine row = v.Entry->Layout.lineForTextPosition(pos.Column);
        if (!row.isValid())
            return QPoint(-1, -1);
        const qreal x1 = row.cursorToX(pos.Column);
        const qreal x2 = pos.Column + 1 <= row.textStart() + row.textLength() ? row.cursorToX(pos.Column + 1) : x1 + 2;
        return QPoint(int(TextMargin + (x1 + x2) / 2), int(v.Y + row.y() + row.height() / 2));
    }
    return QPoint(-1, -1);
}

TKlTextPos TKlRichEdit::ToTextPos(const TSeqPos &p) const
{
    // Positions on removed lines map to the start of the first line, and past the last to the end
    // of the last line.
    if (p.Seq < 0 || FLines.empty())
        return TKlTextPos();
    if (p.Seq < FFirstSeq)
        return {0, 0};
    if (p.Seq > LastSeq())
        return {LineCount() - 1, int(FLines.back().Length)};
    return {int(p.Seq - FFirstSeq), p.Column};
}

TKlRichEdit::TSeqPos TKlRichEdit::ToSeqPos(const TKlTextPos &p) const
{
    if (!p.IsValid() || FLines.empty())
        return TSeqPos();
    // Line and column are clamped into the stored lines.
    const int line = std::clamp(p.Line, 0, LineCount() - 1);
    return {FFirstSeq + line, std::clamp(p.Column, 0, int(FLines[size_t(line)].Length))};
}

// ---------------------------------------------------------------------------
// selection

bool TKlRichEdit::HasSelection() const
{
    // Both ends must be set and differ; a click without a drag leaves them equal.
    return FSelAnchor.Seq >= 0 && FSelCursor.Seq >= 0 && !(FSelAnchor == FSelCursor);
}

TKlTextPos TKlRichEdit::SelectionStart() const
{
    return HasSelection() ? ToTextPos(std::min(FSelAnchor, FSelCursor)) : TKlTextPos();
}

TKlTextPos TKlRichEdit::SelectionEnd() const
{
    return HasSelection() ? ToTextPos(std::max(FSelAnchor, FSelCursor)) : TKlTextPos();
}

void TKlRichEdit::SetSelection(TKlTextPos anchor, TKlTextPos cursor)
{
    FSelAnchor = ToSeqPos(anchor);
    FSelCursor = ToSeqPos(cursor);
    viewport()->update();
}

void TKlRichEdit::ClearSelection()
{
    const bool had = HasSelection();
    FSelAnchor = FSelCursor = TSeqPos();
    if (had)
        viewport()->update();
}

void TKlRichEdit::ClampSelection()
{
    // Ends on removed lines move to the start of the first line; an emptied view drops the
    // selection.
    if (FSelAnchor.Seq < 0)
        return;
    if (FLines.empty()) {
        FSelAnchor = FSelCursor = TSeqPos();
        return;
    }
    for (TSeqPos *p : {&FSelAnchor, &FSelCursor})
        if (p->Seq < FFirstSeq)
            *p = {FFirstSeq, 0};
}

QString TKlRichEdit::PlatformLineEnd()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

QString TKlRichEdit::SelectedText() const
{
    if (!HasSelection())
        return QString();
    // The range is clipped to the stored lines; lines are joined with the platform line end and
    // pictures become their alt text.
    const TSeqPos from = std::max(std::min(FSelAnchor, FSelCursor), TSeqPos{FFirstSeq, 0});
    const TSeqPos to = std::min(std::max(FSelAnchor, FSelCursor), TSeqPos{LastSeq(), INT_MAX});
    QString out;
    const QString lineEnd = PlatformLineEnd();
    for (qint64 seq = from.Seq; seq <= to.Seq; ++seq) {
        const TLineRef line = LineBySeq(seq);
        const int a = seq == from.Seq ? from.Column : 0;
        const int b = seq == to.Seq ? to.Column : int(line.Text.size());
        if (seq != from.Seq)
            out += lineEnd;
        out += TextWithAltText(line, a, b);
    }
    return out;
}

void TKlRichEdit::CopySelection()
{
    const QString text = SelectedText();
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text, QClipboard::Clipboard);
        // Where the platform has a selection buffer, as X11 does, it gets the text too.
        if (clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
    }
    // The selection is cleared after copying, and listeners receive the copied text.
    ClearSelection();
    emit TextCopied(text);
}

// ---------------------------------------------------------------------------
// mouse

void TKlRichEdit::SetHandCursor(bool hand)
{
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TKlRichEdit::UpdateHoverWord(const QPoint &pos)
{
    // No hover tracking while a drag selection runs.
    if (FMouseSelecting)
        return;
    TKlTextPos at;
    int rowStart = 0, rowEnd = 0;
    if (!CharHit(pos, at, rowStart, rowEnd)) {
        // Off every row the hand cursor, with its word, is dropped and the hover point is
        // forgotten.
        if (viewport()->cursor().shape() == Qt::PointingHandCursor) {
            SetHandCursor(false);
            FHoverWord.clear();
        }
        FHoverSeqPos = TSeqPos();
        FHoverPos = TKlTextPos();
        return;
    }
    const TSeqPos seqPos{FFirstSeq + at.Line, at.Column};
    // The same character as last time needs nothing redone.
    if (seqPos == FHoverSeqPos)
        return;
    FHoverWord.clear();
    FHoverSeqPos = seqPos;
    FHoverPos = at;

    // HoverWordChanged fires only when the word differs from the last one sent.
    auto tell = [this](const QString &word) {
        if (word == FLastToldWord)
            return;
        FLastToldWord = word;
        emit HoverWordChanged(word);
    };

    // The word never reaches past the row the pointer is on.
    const TLayoutEntry *entry = LayoutFor(seqPos.Seq);
    const QStringView text = LineRef(at.Line).Text;
    // Past the end of the row there is no word.
    if (at.Column >= rowEnd) {
        SetHandCursor(false);
        tell(QString());
        return;
    }
    // The word is the run of non-space characters around the pointer within the row; "<nick>" then
    // loses its brackets and "nick:" its colon.
    int start = at.Column;
    while (start > rowStart && text[start - 1] != QLatin1Char(' '))
        --start;
    int end = at.Column;
    while (end < rowEnd && text[end] != QLatin1Char(' '))
        ++end;
    QString word = text.mid(start, end - start).trimmed().toString();
    if (word.size() >= 2) {
        if (word.startsWith(QLatin1Char('<')))
            word.remove(0, 1);
        if (word.endsWith(QLatin1Char('>')))
            word.chop(1);
        else if (word.endsWith(QLatin1Char(':')))
            word.chop(1);
    }
    if (word.size() < 2) {
        // A single character never counts as a word.
        SetHandCursor(false);
        if (!FLastToldWord.isEmpty())
            tell(QString());
        return;
    }
    FHoverWord = word;
    bool hand = false;
    // The hand shows over a detected link, or over a word the classifier gives any kind but
    // hkNone.
    for (const TKlLinkRange &link : entry->Links)
        if (at.Column >= link.Start && at.Column < link.Start + link.Length)
            hand = true;
    if (!hand && FClassifier)
        hand = FClassifier(word) != hkNone;
    SetHandCursor(hand);
    tell(word);
}

void TKlRichEdit::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are taken here and act, if at all, on release.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    ClearSelection();
    FMouseSelecting = true;
    FPressPos = event->position().toPoint();
    FLastMousePos = FPressPos;
    // A press starts an empty selection at the nearest gap between characters.
    FSelAnchor = FSelCursor = HitTest(FPressPos, true);
    event->accept();
}

void TKlRichEdit::mouseMoveEvent(QMouseEvent *event)
{
    FLastMousePos = event->position().toPoint();
    // While dragging, the cursor end follows the pointer, and the auto-scroll timer runs only
    // while the pointer is above or below the viewport.
    if (FMouseSelecting && (event->buttons() & Qt::LeftButton)) {
        const TSeqPos cursor = HitTest(FLastMousePos, true);
        if (cursor.Seq >= 0 && !(cursor == FSelCursor)) {
            FSelCursor = cursor;
            viewport()->update();
        }
        const bool outside = FLastMousePos.y() < 0 || FLastMousePos.y() >= viewport()->height();
        if (outside && !FAutoScrollTimer->isActive())
            FAutoScrollTimer->start();
        else if (!outside)
            FAutoScrollTimer->stop();
    } else {
        UpdateHoverWord(FLastMousePos);
    }
    event->accept();
}

void TKlRichEdit::AutoScrollTick()
{
    if (!FMouseSelecting) {
        FAutoScrollTimer->stop();
        return;
    }
    // One line per tick toward the pointer; the end is then hit-tested at the nearest edge row,
    // and above the view it goes to the start of that line.
    if (FLastMousePos.y() < 0)
        ScrollLines(-1);
    else if (FLastMousePos.y() >= viewport()->height())
        ScrollLines(1);
    else
        return;
    const QPoint inside(FLastMousePos.x(), std::clamp(FLastMousePos.y(), 0, viewport()->height() - 1));
    const TSeqPos cursor = HitTest(inside, true);
    if (cursor.Seq >= 0)
        FSelCursor = FLastMousePos.y() < 0 ? TSeqPos{cursor.Seq, 0} : cursor;
    viewport()->update();
}

void TKlRichEdit::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        FMouseSelecting = false;
        FAutoScrollTimer->stop();
        // A drag that selected something copies it; a plain click drops the empty selection and is
        // handled as a link or word click.
        if (HasSelection()) {
            CopySelection();
        } else {
            FSelAnchor = FSelCursor = TSeqPos();
            HandleClick(pos);
        }
    } else if (event->button() == Qt::RightButton) {
        SetHandCursor(false);
        if (FPopupMenu) {
            const QPoint global = event->globalPosition().toPoint();
            // The signal may change or clear FPopupMenu, so it is read again before popping up at
            // the release point.
            emit PopupMenuRequested(global);
            if (FPopupMenu)
                FPopupMenu->popup(global);
        }
    }
    event->accept();
}

void TKlRichEdit::HandleClick(const QPoint &pos)
{
    // A receiver or the dialog may destroy the view, so the guard is checked after each step that
    // runs outside code.
    QPointer<TKlRichEdit> guard(this);
    UpdateHoverWord(pos);
    const TKlTextPos at = CharacterAt(pos);
    const QString link = at.IsValid() ? LinkAt(at) : QString();
    // UpdateHoverWord has just set FHoverWord for this point.
    const QString word = FHoverWord;
    if (!link.isEmpty()) {
        emit LinkClicked(link);
        if (!guard)
            return;
        NavigateLink(link);
        if (!guard)
            return;
    }
    emit WordClicked(word);
}

void TKlRichEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // Selects the word under the pointer; the release copies it.
    const TKlTextPos at = CharacterAt(event->position().toPoint());
    // The word is the run of non-space characters across the whole line, not only the row; setting
    // FMouseSelecting pauses hover tracking until the release.
    if (at.IsValid() && at.Column < int(FLines[size_t(at.Line)].Length)) {
        const QStringView text = LineRef(at.Line).Text;
        int start = at.Column, end = at.Column;
        while (start > 0 && !text[start - 1].isSpace())
            --start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        if (end > start) {
            FSelAnchor = {FFirstSeq + at.Line, start};
            FSelCursor = {FFirstSeq + at.Line, end};
            FMouseSelecting = true;
            viewport()->update();
        }
    }
    event->accept();
}

void TKlRichEdit::wheelEvent(QWheelEvent *event)
{
    // Deltas add up to a notch of 120, and each notch scrolls three lines, rotation away from the
    // user going toward older lines; two 60-unit events make one step and any excess is discarded.
    FWheelSum += event->angleDelta().y();
    if (FWheelSum >= 120) {
        FWheelSum = 0;
        ScrollLines(-3);
    } else if (FWheelSum <= -120) {
        FWheelSum = 0;
        ScrollLines(3);
    }
    event->accept();
}

void TKlRichEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens on the right button's release.
    event->accept();
}

void TKlRichEdit::leaveEvent(QEvent *event)
{
    // Forgetting the hover point makes a later return recompute the word even at the same
    // character.
    FHoverSeqPos = TSeqPos();
    QAbstractScrollArea::leaveEvent(event);
}

// ---------------------------------------------------------------------------
// links

std::vector<TKlLinkRange> TKlRichEdit::FindLinks(const QString &text)
{
    std::vector<TKlLinkRange> links;
    const int n = int(text.size());
    const QChar *d = text.constData();
    bool anyMarker = false;
    // Every prefix and mail address holds ':', '.' or '@', so text without them has no links.
    for (int i = 0; i < n && !anyMarker; ++i) {
        const char16_t c = d[i].unicode();
        anyMarker = c == ':' || c == '.' || c == '@';
    }
    if (!anyMarker)
        return links;

    const QStringView view(text);
    for (int i = 0; i < n;) {
        // OR with 0x20 folds ASCII capitals to lower case for this first-letter filter.
        const char16_t c = d[i].unicode() | 0x20;
        int prefixLength = 0;
        if ((c == 'h' || c == 'f' || c == 'i' || c == 'm' || c == 'w') && (i == 0 || !d[i - 1].isLetterOrNumber())) {
            for (const QLatin1String &prefix : LinkPrefixes) {
                if (view.mid(i).startsWith(prefix, Qt::CaseInsensitive)) {
                    prefixLength = int(prefix.size());
                    break;
                }
            }
        }
        if (prefixLength > 0) {
            int end = i + prefixLength;
            while (end < n && IsUrlChar(d[end].unicode()))
                ++end;
            end = TrimLinkEnd(text, i, end, i + prefixLength);
            // A prefix with nothing after it is not a link.
            if (end > i + prefixLength) {
                links.push_back({i, end - i});
                i = end;
                continue;
            }
        }
        ++i;
    }

    // Mail addresses outside the links found above.
    const size_t urlCount = links.size();
    for (int at = int(text.indexOf(QLatin1Char('@'))); at >= 0; at = int(text.indexOf(QLatin1Char('@'), at + 1))) {
        bool inside = false;
        for (size_t k = 0; k < urlCount; ++k)
            inside = inside || (at >= links[k].Start && at < links[k].Start + links[k].Length);
        if (inside)
            continue;
        int start = at;
        while (start > 0 && IsMailLocalChar(d[start - 1].unicode()))
            --start;
        // Leading dots of the local part are dropped.
        while (start < at && d[start] == QLatin1Char('.'))
            ++start;
        int end = at + 1;
        while (end < n && IsMailDomainChar(d[end].unicode()))
            ++end;
        while (end > at + 1 && (d[end - 1] == QLatin1Char('.') || d[end - 1] == QLatin1Char('-')))
            --end;
        if (start == at || end <= at + 1)
            continue;
        const QStringView domain = view.mid(at + 1, end - at - 1);
        const qsizetype dot = domain.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || domain.size() - dot - 1 < 2)
            continue;
        bool tldLetters = true;
        for (QChar ch : domain.mid(dot + 1))
            tldLetters = tldLetters && ch.isLetter();
        if (!tldLetters)
            continue;
        links.push_back({start, end - start});
    }
    // Mail ranges were appended after the URL ranges, so the list is sorted by start again.
    if (links.size() > urlCount)
        std::sort(links.begin(), links.end(), [](const TKlLinkRange &a, const TKlLinkRange &b) { return a.Start < b.Start; });
    return links;
}

QString TKlRichEdit::LinkToUrl(const QString &link)
{
    if (link.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("http://") + link;
    if (link.startsWith(QLatin1String("ftp."), Qt::CaseInsensitive))
        return QStringLiteral("ftp://") + link;
    if (!link.contains(QLatin1Char(':')) && link.contains(QLatin1Char('@')))
        return QStringLiteral("mailto:") + link;
    return link;
}

QString TKlRichEdit::LinkAt(TKlTextPos pos) const
{
    if (!pos.IsValid() || pos.Line >= LineCount())
        return QString();
    // Link ranges come from the line's cached layout, built if needed.
    const TLayoutEntry *entry = LayoutFor(FFirstSeq + pos.Line);
    for (const TKlLinkRange &link : entry->Links)
        if (pos.Column >= link.Start && pos.Column < link.Start + link.Length)
            return LineRef(pos.Line).Text.mid(link.Start, link.Length).toString();
    return QString();
}

QString TKlRichEdit::NavigateQuestion(const QString &link)
{
    return QStringLiteral("Do you want to navigate to the clicked URL?") + QStringLiteral("\n\n") + link;
}

bool TKlRichEdit::NavigateLink(const QString &link)
{
    // Asks first unless FConfirmQuery returns false; FConfirmHandler replaces the message box.
    // Returns false when declined or when the view is destroyed during the dialog.
    const bool ask = FConfirmQuery ? FConfirmQuery() : true;
    if (ask) {
        const QString question = NavigateQuestion(link);
        bool yes;
        if (FConfirmHandler) {
            yes = FConfirmHandler(question);
        } else {
            QPointer<TKlRichEdit> guard(this);
            const auto answer = QMessageBox::question(this, QApplication::applicationName(), question,
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
            if (!guard)
                return false;
            yes = answer == QMessageBox::Yes;
        }
        if (!yes)
            return false;
    }
    // Without FLinkOpener the link goes to the desktop handler after LinkToUrl adds a missing
    // scheme; TolerantMode accepts the text as typed.
    if (FLinkOpener)
        FLinkOpener(link);
    else
        QDesktopServices::openUrl(QUrl(LinkToUrl(link), QUrl::TolerantMode));
    return true;
}

/*
 * Implements the chat input: a QTextEdit that keeps a typing style of bold, underline and colours,
 * turns its content into IRC-coded rows for sending, and handles history, completion and pasting.
 * keyPressEvent acts on Tab, Up, Down and Ctrl+Enter at once, but it only records plain Enter and
 * the Ctrl style keys in FPressedKey; keyReleaseEvent carries those out on the matching release.
 * Send gets a context through OnGetSendContext, plans the rows from InputToIRCText and passes each
 * action to OnSendAction. SyncStyle compares the typing style with FReportedStyle and emits
 * TypingStyleChanged only on a change. The On… callbacks are assigned from outside, and each is
 * tested before use.
 */
#include "InputRichEditUnit.h"

#include "InputCommands.h"

#include "ChatFormat.h"
#include "ConfigUnit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

const QString ColorPickerNotice =
    QStringLiteral("Choose new text color either by clicking the color or writing the number");

bool IsModifierKey(int key)
{
    // Pressing one of these alone leaves a nick completion in progress.
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Ctrl with B, U, O or K: the style keys and the colour picker.
bool IsCtrlStyleKey(const QKeyEvent *event)
{
    // With Alt also held, the key is not a style key.
    if (!(event->modifiers() & Qt::ControlModifier) || (event->modifiers() & Qt::AltModifier))
        return false;
    const int key = event->key();
    return key == Qt::Key_B || key == Qt::Key_U || key == Qt::Key_O || key == Qt::Key_K;
}

// Where a row of the input breaks: none of these is part of a nick.
bool IsWordBreak(QChar c)
{
    // The non-breaking space counts as a break too, so a completed word stops there.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QChar::ParagraphSeparator
        || c == QChar::LineSeparator || c == QChar::Nbsp;
}

// Blank after trimming: nothing but characters up to the blank.
bool IsBlankRow(const QString &row)
{
    // A row made only of blanks and low control characters counts as empty.
    return std::all_of(row.begin(), row.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

TKlColor BrushColor(const QTextCharFormat &format, QTextFormat::Property property, TKlColor none)
{
    // A missing property, or an explicit NoBrush, gives the default colour passed in as none.
    if (!format.hasProperty(property))
        return none;
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return none;
    return QColorToColorValue(brush.color());
}

void LayOut(const QTextDocument *document, const QTextBlock &block)
{
    // Asking the document layout for the block's rectangle lays out a block that has no lines yet.
    // Without this, lineCount and the row positions read afterwards would be empty.
    if (block.layout() && block.layout()->lineCount() == 0 && document->documentLayout())
        document->documentLayout()->blockBoundingRect(block);
}

// Text with plain line ends: CR LF and lone CR become LF.
QString PlainLines(QString text)
{
    // CR LF is replaced first, so the pair becomes one LF rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

TInputRichEdit::TInputRichEdit(QWidget *parent)
    : QTextEdit(parent)
{
    // Registers TInputStyle so that TypingStyleChanged can carry it through queued connections.
    qRegisterMetaType<TInputStyle>();
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    // Rich text is refused; pasted and dropped text goes through insertFromMimeData as plain text.
    setAcceptRichText(false);
    setAutoFormatting(QTextEdit::AutoNone);
    setContextMenuPolicy(Qt::NoContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    SetChatFont(ConfiguredChatFont());
    SetPlainAttributes();
    // The first baseline for comparison is the plain format just set.
    FReportedStyle = TypingStyle();
    // Both signals resync, so moving the caret into text with another format updates the
    // listeners.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { SyncStyle(); });
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this] { SyncStyle(); });
}

// ---------------------------------------------------------------------------
// Font and typing attributes

void TInputRichEdit::SetChatFont(const QFont &font)
{
    FChatFont = font;
    setFont(font);
    // The document's default font is set too, so empty blocks and new text use the chat font.
    document()->setDefaultFont(font);
    ApplyChatFontToTyping();
}

void TInputRichEdit::ApplyChatFontToTyping()
{
    const QTextCharFormat current = currentCharFormat();
    const QStringList families = FChatFont.families();
    const qreal size = FChatFont.pointSizeF();
    // An empty family list, or a non-positive point size as a pixel-sized font gives, leaves that
    // part of the typing format alone. If both parts already match, nothing is merged.
    const bool sameFamily = families.isEmpty() || current.fontFamilies().toStringList() == families;
    const bool sameSize = size <= 0 || current.fontPointSize() == size;
    if (sameFamily && sameSize)
        return;
    QTextCharFormat format;
    if (!families.isEmpty())
        format.setFontFamilies(families);
    if (size > 0)
        format.setFontPointSize(size);
    // Merging keeps the colours, weight and underline of the typing format.
    mergeCurrentCharFormat(format);
}

QTextCharFormat TInputRichEdit::PlainFormat() const
{
    QTextCharFormat format;
    if (!FChatFont.families().isEmpty())
        format.setFontFamilies(FChatFont.families());
    if (FChatFont.pointSizeF() > 0)
        format.setFontPointSize(FChatFont.pointSizeF());
    // Weight and underline are set explicitly, while the colours stay unset and so read as the
    // window's defaults in TypingStyle.
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    return format;
}

TInputStyle TInputRichEdit::TypingStyle() const
{
    const QTextCharFormat format = currentCharFormat();
    TInputStyle style;
    style.ForeColor = BrushColor(format, QTextFormat::ForegroundBrush, KlColor::WindowText);
    style.BackColor = BrushColor(format, QTextFormat::BackgroundBrush, KlColor::Window);
    // Any weight above Normal counts as bold.
    style.Bold = format.fontWeight() > QFont::Normal;
    style.Underline = format.fontUnderline();
    return style;
}

void TInputRichEdit::SetTypingForeColor(int colorIndex)
{
    QTextCharFormat format;
    // Indices outside 0–15 are clamped: 20 gives 15, and -1 gives 0.
    format.setForeground(ColorValueToQColor(MircColors[std::clamp(colorIndex, 0, 15)], palette()));
    mergeCurrentCharFormat(format);
    SyncStyle();
}

void TInputRichEdit::SetTypingBackColor(int colorIndex)
{
    QTextCharFormat format;
    format.setBackground(ColorValueToQColor(MircColors[std::clamp(colorIndex, 0, 15)], palette()));
    mergeCurrentCharFormat(format);
    SyncStyle();
}

void TInputRichEdit::SetTypingBold(bool value)
{
    QTextCharFormat format;
    format.setFontWeight(value ? QFont::Bold : QFont::Normal);
    mergeCurrentCharFormat(format);
    SyncStyle();
}

void TInputRichEdit::SetTypingUnderline(bool value)
{
    QTextCharFormat format;
    format.setFontUnderline(value);
    mergeCurrentCharFormat(format);
    SyncStyle();
}

void TInputRichEdit::ToggleBold()
{
    // A toggle reads the current typing format, so pressing it with the caret on bold text turns
    // bold off.
    SetTypingBold(!TypingStyle().Bold);
}

void TInputRichEdit::ToggleUnderline()
{
    SetTypingUnderline(!TypingStyle().Underline);
}

void TInputRichEdit::SetPlainAttributes()
{
    setCurrentCharFormat(PlainFormat());
    SyncStyle();
}

void TInputRichEdit::SyncStyle(bool force)
{
    const TInputStyle style = TypingStyle();
    // Emits only when the style differs from the last one reported, unless forced. Focus-in forces
    // it, so that listeners pick up this input's style.
    if (!force && FStyleReported && style == FReportedStyle)
        return;
    FReportedStyle = style;
    FStyleReported = true;
    emit TypingStyleChanged(style);
}

// ---------------------------------------------------------------------------
// From the input to IRC text

QStringList TInputRichEdit::InputToIRCText() const
{
    // The style already written into the row so far by the IRC codes.
    struct TState
    {
        TKlColor Fore = KlColor::WindowText;
        TKlColor Back = KlColor::Window;
        bool Bold = false;
        bool Underline = false;
    };
    struct TFragment
    {
        int Start;
        int End;
        QTextCharFormat Format;
    };

    QStringList rows;
    const QTextDocument *doc = document();
    std::vector<TFragment> fragments;
    // Each wrapped row of each paragraph becomes one element of the result, so a paragraph wrapped
    // over three rows gives three messages.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Laid out first, so that the rows match what the user sees.
        LayOut(doc, block);
        const QString text = block.text();
        fragments.clear();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid()) {
                const int start = fragment.position() - block.position();
                fragments.push_back({start, start + fragment.length(), fragment.charFormat()});
            }
        }
        // The displayed rows of the paragraph: [start, end) of its text.
        std::vector<std::pair<int, int>> lines;
        const QTextLayout *layout = block.layout();
        if (layout && layout->lineCount() > 0) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                lines.emplace_back(line.textStart(), line.textStart() + line.textLength());
            }
        } else {
            // Without a layout, the whole paragraph is one row.
            lines.emplace_back(0, int(text.size()));
        }

        // The fragment index only moves forward within a paragraph, because its rows are visited
        // in text order.
        size_t fragment = 0;
        for (const auto &[start, end] : lines) {
            // Each row is one message, read on its own: it starts from the
            // plain state.
            TState state;
            QString row;
            // pos < text.size() stops a row range that runs past the block's text.
            for (int pos = start; pos < end && pos < text.size(); ++pos) {
                const QChar c = text[pos];
                // Line break characters are dropped; the rows come from the layout, not from these
                // characters.
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator
                    || c == QChar::ParagraphSeparator)
                    continue;
                // Advances to the fragment that holds pos, stopping at the last one, so a position
                // past it keeps the last format.
                while (fragment + 1 < fragments.size() && pos >= fragments[fragment].End)
                    ++fragment;
                const QTextCharFormat format =
                    fragment < fragments.size() ? fragments[fragment].Format : block.charFormat();
                const bool bold = format.fontWeight() > QFont::Normal;
                const bool underline = format.fontUnderline();
                const TKlColor fore = BrushColor(format, QTextFormat::ForegroundBrush, KlColor::WindowText);
                const TKlColor back = BrushColor(format, QTextFormat::BackgroundBrush, KlColor::Window);
                // Bold and underline codes toggle, so each one is written only when its state
                // changes.
                if (bold != state.Bold) {
                    row += QChar(ccBold);
                    state.Bold = bold;
                }
                if (underline != state.Underline) {
                    row += QChar(ccUnderline);
                    state.Underline = underline;
                }
                // With the same foreground, a code is written only for a new background, and that
                // code repeats the foreground index. A new foreground writes its code, with the
                // background index when the background changed too and -1 otherwise. The character
                // that follows is passed to AppendColorCode as c.
                if (fore == state.Fore) {
                    if (back != state.Back) {
                        AppendColorCode(row, ColorToMircColorIdx(fore, 1), ColorToMircColorIdx(back, 0), c);
                        state.Back = back;
                    }
                } else {
                    AppendColorCode(row, ColorToMircColorIdx(fore, 1),
                                    back != state.Back ? ColorToMircColorIdx(back, 0) : -1, c);
                    state.Fore = fore;
                    state.Back = back;
                }
                row += c;
            }
            rows << row;
        }
    }
    // Blank rows are removed, so an input of only spaces yields no lines and no messages.
    rows.removeIf(IsBlankRow);
    return rows;
}

// ---------------------------------------------------------------------------
// Sending

void TInputRichEdit::Send()
{
    TSendContext context;
    // Without a context Enter sends nothing, and the input keeps its text.
    if (!OnGetSendContext || !OnGetSendContext(context))
        return;
    const QStringList lines = InputToIRCText();
    TSendPlan plan = PlanSending(lines, context);

    QPointer<TInputRichEdit> self(this);
    // More messages than MaxLinesWithoutQuestion make Send ask first. OnConfirmLines is copied
    // into a local before the call, so the call does not go through a member of an input that the
    // question may destroy.
    if (plan.MessageCount > MaxLinesWithoutQuestion) {
        bool agreed;
        if (OnConfirmLines) {
            const auto confirm = OnConfirmLines;
            agreed = confirm(plan.MessageCount, context.Name);
        } else {
            agreed = QMessageBox::question(this, QStringLiteral("Confirm"),
                                           SendLinesQuestion(plan.MessageCount, context.Name))
                  == QMessageBox::Yes;
        }
        // The input may have been destroyed during the modal question, and the QPointer shows it.
        if (!self || !agreed)
            return;
        // The connection may have changed while the question was open.
        if (!OnGetSendContext || !OnGetSendContext(context))
            return;
        // Replanned with the fresh context, so the actions match the connection as it is now.
        plan = PlanSending(lines, context);
    }

    if (!lines.isEmpty()) {
        // History keeps at most MaxHistory entries and drops the oldest. Entries are stored as
        // HTML, so recalled lines keep their formatting; input without any rows is not recorded.
        while (History.size() >= MaxHistory)
            History.removeFirst();
        History << toHtml();
    }
    // The index points one past the newest entry, so the next Up recalls the newest.
    HistoryIndex = int(History.size());

    // Copied for the same reason as the confirmation callback: an action may destroy this input,
    // and self is checked after each one.
    const auto perform = OnSendAction;
    if (perform) {
        for (const TSendAction &action : plan.Actions) {
            perform(action);
            if (!self)
                return; // the tab went away
        }
    }
    // When the plan keeps the input, the caret goes to the end of the first row instead.
    if (plan.ClearInput) {
        clear();
        SetPlainAttributes();
    } else {
        MoveCaretToFirstRowEnd();
    }
}

// ---------------------------------------------------------------------------
// History, rows and the caret

void TInputRichEdit::LoadHistoryEntry(int index)
{
    // An index out of range leaves the input unchanged.
    if (index < 0 || index >= History.size())
        return;
    setHtml(History.at(index));
    MoveCaretToFirstRowEnd();
}

void TInputRichEdit::MoveCaretToFirstRowEnd()
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    // The first block is laid out, so EndOfLine finds the end of its first displayed row rather
    // than the end of the paragraph.
    LayOut(document(), cursor.block());
    cursor.movePosition(QTextCursor::EndOfLine);
    setTextCursor(cursor);
}

bool TInputRichEdit::CaretInFirstRow() const
{
    return CaretInEdgeRow(false);
}

bool TInputRichEdit::CaretInLastRow() const
{
    return CaretInEdgeRow(true);
}

bool TInputRichEdit::CaretInEdgeRow(bool last) const
{
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    // A caret in any other paragraph is never in the edge row.
    if (block != (last ? document()->lastBlock() : document()->firstBlock()))
        return false;
    LayOut(document(), block);
    const QTextLayout *layout = block.layout();
    // A block without laid-out lines counts as one row.
    if (!layout || layout->lineCount() == 0)
        return true;
    const QTextLine line = layout->lineForTextPosition(cursor.positionInBlock());
    // A position with no valid line counts as the edge too.
    return !line.isValid() || line.lineNumber() == (last ? layout->lineCount() - 1 : 0);
}

// ---------------------------------------------------------------------------
// Nick completion

void TInputRichEdit::CompleteNick(const QStringList &nicks)
{
    QTextCursor cursor = textCursor();
    const int caret = cursor.position();
    int start = caret;
    // Walks back from the caret to the nearest break to find the partial word.
    while (start > 0 && !IsWordBreak(document()->characterAt(start - 1)))
        --start;
    cursor.setPosition(start);
    cursor.setPosition(caret, QTextCursor::KeepAnchor);
    const QString partial = cursor.selectedText();
    // The prefix is fixed at the first Tab of a run, while partial becomes the last inserted nick.
    // For example, "jo" with nicks [joe, john] gives "joe"; the next Tab starts after joe and
    // gives "john", and a third wraps back to "joe".
    if (!FCompleting) {
        CompletionPrefix = partial.toLower();
        FCompleting = true;
    }

    // Start after the partial nick itself when it is a user, else at the
    // first user; wrap around once.
    qsizetype from = 0;
    for (qsizetype i = 0; i < nicks.size(); ++i) {
        if (nicks[i].compare(partial, Qt::CaseInsensitive) == 0) {
            from = i + 1;
            break;
        }
    }
    qsizetype match = -1;
    for (qsizetype i = from; i < nicks.size() && match < 0; ++i)
        if (nicks[i].toLower().startsWith(CompletionPrefix))
            match = i;
    for (qsizetype i = 0; i < nicks.size() && match < 0; ++i)
        if (nicks[i].toLower().startsWith(CompletionPrefix))
            match = i;
    // When no candidate starts with the prefix, there is a beep, through OnBeep when it is set.
    if (match < 0) {
        if (OnBeep)
            OnBeep();
        else
            QApplication::beep();
        return;
    }
    // The caret stays right after the nick, so that the next Tab cycles on.
    cursor.insertText(nicks[match]);
    // insertText has replaced the selected partial word, and setting the cursor keeps the caret
    // right after the nick.
    setTextCursor(cursor);
}

bool TInputRichEdit::HandleTab(QKeyEvent *event)
{
    const bool previous = (event->modifiers() & Qt::ControlModifier) || event->key() == Qt::Key_Backtab;
    // In an empty input Tab switches tabs instead of completing; Ctrl+Tab and Shift+Tab go
    // backward.
    if (document()->isEmpty()) {
        if (OnSwitchTab) {
            const auto switchTab = OnSwitchTab;
            switchTab(previous);
        }
        return true;
    }
    // Shift+Tab completes nothing when the input has text.
    if (event->key() == Qt::Key_Backtab)
        return true;
    // The word before the caret says what it completes: a command word at
    // the start of the input, a channel name, else a nick of the channel.
    const int caret = textCursor().position();
    int start = caret;
    while (start > 0 && !IsWordBreak(document()->characterAt(start - 1)))
        --start;
    const QChar first = start < caret ? document()->characterAt(start) : QChar();
    QStringList candidates;
    // A slash word completes from the command words only at the very start. A word beginning with
    // "#" or "&" completes from the connection's channel tabs; anything else completes from the
    // channel's nicks, and outside a channel nothing is completed.
    if (first == QLatin1Char('/') && start == 0) {
        CompleteNick(CommandWords());
    } else if (first == QLatin1Char('#') || first == QLatin1Char('&')) {
        if (OnGetChannelNames)
            OnGetChannelNames(candidates);
        CompleteNick(candidates);
    } else if (OnGetChannelNicks && OnGetChannelNicks(candidates)) {
        CompleteNick(candidates);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Keys

bool TInputRichEdit::HasConnection() const
{
    // Without the callback, a connection is assumed.
    return !OnHasConnection || OnHasConnection();
}

bool TInputRichEdit::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // These keys are the input's own, whatever the window's shortcuts say.
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override keeps window shortcuts on these keys from firing while the input
        // has focus.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || IsEnterKey(key->key())
            || IsCtrlStyleKey(key)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Tab never moves the focus away from here.
        auto *key = static_cast<QKeyEvent *>(event);
        // Handled here before QWidget::event, which would otherwise use Tab to move the focus.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTextEdit::event(event);
}

void TInputRichEdit::keyPressEvent(QKeyEvent *event)
{
    // Keeps the chat font on the typing format before any text is inserted.
    ApplyChatFontToTyping();
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Any real key other than Tab ends a completion run, so the next Tab takes a new prefix.
    if (!IsModifierKey(key) && key != Qt::Key_Tab && key != Qt::Key_Backtab) {
        CompletionPrefix.clear();
        FCompleting = false;
    }

    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        HandleTab(event);
        event->accept();
        return;
    }
    // Up recalls history only from the first displayed row; elsewhere it moves the caret.
    // HistoryIndex is clamped to the history's size before it steps back.
    if (key == Qt::Key_Up && !ctrl && CaretInFirstRow()) {
        HistoryIndex = std::min(HistoryIndex, int(History.size()));
        if (HistoryIndex > 0) {
            --HistoryIndex;
            LoadHistoryEntry(HistoryIndex);
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Down && !ctrl && CaretInLastRow()) {
        // Down past the newest entry empties the input and returns to plain attributes.
        if (HistoryIndex + 1 < History.size()) {
            ++HistoryIndex;
            LoadHistoryEntry(HistoryIndex);
        } else {
            HistoryIndex = int(History.size());
            clear();
            SetPlainAttributes();
        }
        event->accept();
        return;
    }
    if (IsEnterKey(key)) {
        // Ctrl+Enter starts a new paragraph at once. Plain Enter is only noted, and an
        // auto-repeated press is not, so holding Enter sends once.
        if (ctrl) {
            // A new row.
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
        } else if (!event->isAutoRepeat()) {
            FPressedKey = key; // sent when the key goes up
        }
        event->accept();
        return;
    }
    if (IsCtrlStyleKey(event)) {
        if (!event->isAutoRepeat())
            FPressedKey = key;
        event->accept();
        return;
    }
    // Any other key cancels a press that was noted.
    FPressedKey = 0;
    QTextEdit::keyPressEvent(event);
}

void TInputRichEdit::keyReleaseEvent(QKeyEvent *event)
{
    // The style is resynced after every key, because typing can move the caret into text with
    // another format.
    QTextEdit::keyReleaseEvent(event);
    SyncStyle();
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    // Only the release of the noted key acts.
    if (key != FPressedKey)
        return;
    // Only a key whose press came here acts: a release left over from a
    // dialog that closed on the press does nothing.
    FPressedKey = 0;
    event->accept();
    // Without a connection the style keys and Enter do nothing, although the noted press has
    // already been cleared.
    if (!HasConnection())
        return;
    switch (key) {
    case Qt::Key_K: ShowColorPicker(); break;
    case Qt::Key_B: ToggleBold(); break;
    case Qt::Key_U: ToggleUnderline(); break;
    case Qt::Key_O: SetPlainAttributes(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: Send(); break;
    default: break;
    }
}

void TInputRichEdit::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    ApplyChatFontToTyping();
    SyncStyle(true);
}

void TInputRichEdit::focusOutEvent(QFocusEvent *event)
{
    // Otherwise a release that arrives after the focus has left could still act.
    FPressedKey = 0;
    QTextEdit::focusOutEvent(event);
}

void TInputRichEdit::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    SyncStyle();
}

// ---------------------------------------------------------------------------
// Colour picker

void TInputRichEdit::ShowColorPicker()
{
    if (!OnColorPicker)
        return;
    // The caret rectangle is mapped from viewport to global coordinates before it is passed to the
    // picker.
    const QRect caret = cursorRect();
    const QRect onScreen(viewport()->mapToGlobal(caret.topLeft()), caret.size());
    const auto show = OnColorPicker;
    // self guards the status notice in case this input is destroyed while the picker runs.
    QPointer<TInputRichEdit> self(this);
    show(this, onScreen);
    if (self && OnStatusMessage)
        OnStatusMessage(ColorPickerNotice);
}

QPoint TInputRichEdit::ColorPickerPosition(const QRect &caret, const QSize &picker, const QRect &screen)
{
    // The picker is centred on the caret and placed ColorPickerGap above it. Off the left edge it
    // moves to the screen's left plus a margin; past the right edge it ends a margin before the
    // right. For example, caret x 10, picker width 200 and a screen starting at 0 give x = -90,
    // which becomes ColorPickerLeftMargin.
    int x = caret.left() - picker.width() / 2;
    const int y = caret.top() - ColorPickerGap - picker.height();
    if (x < screen.left())
        x = screen.left() + ColorPickerLeftMargin;
    else if (x + picker.width() > screen.left() + screen.width())
        x = screen.left() + screen.width() - ColorPickerRightMargin - picker.width();
    return {x, y};
}

// ---------------------------------------------------------------------------
// Pasting: plain text only

bool TInputRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Any source with text is accepted; its formatting is dropped on insert.
    return source && source->hasText();
}

void TInputRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    // Line ends are normalised, so "a\r\nb" is inserted as two paragraphs.
    const QString text = PlainLines(source->text());
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TInputRichEdit::PastePlainText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The clipboard text gets the same normalised plain insert as the MIME path.
    const QString text = PlainLines(clipboard->text());
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

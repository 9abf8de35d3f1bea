// TInputRichEdit: the input line at the bottom of every text tab.
//
// The user types formatted text (bold, underline, text and background colours
// of the 16-colour table), may type several rows (Ctrl+Enter), recalls earlier
// inputs (Up, Down), completes nicks in channels (Tab) and sends with Enter.
// On sending, the text becomes IRC text with control codes, one line per
// displayed row (InputToIRCText), and the plan of InputSending.h says what
// each line does.
//
// The input knows nothing of tabs or connections: what it needs from its tab
// comes through the On... callbacks, which the tab assigns (AttachInputLine
// in InputLineTab.h). Unassigned callbacks make it a plain formatted editor.
#pragma once

#include "ColorUtilsUnit.h"
#include "InputSending.h"

#include <QFont>
#include <QRect>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextEdit>

#include <functional>

// The typing attributes the text style toolbar shows.
struct TInputStyle
{
    TKlColor ForeColor = KlColor::WindowText;
    TKlColor BackColor = KlColor::Window;
    bool Bold = false;
    bool Underline = false;

    bool operator==(const TInputStyle &o) const
    {
        return ForeColor == o.ForeColor && BackColor == o.BackColor && Bold == o.Bold && Underline == o.Underline;
    }
    bool operator!=(const TInputStyle &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(TInputStyle)

class TInputRichEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TInputRichEdit(QWidget *parent = nullptr);

    static constexpr int MaxHistory = 100;
    static constexpr int ColorPickerGap = 5;    // between the picker's bottom and the caret's top
    static constexpr int ColorPickerLeftMargin = 2;
    static constexpr int ColorPickerRightMargin = 4;

    // ---- what the input remembers (as long as its tab)
    // Earlier inputs as sent, as rich text (recalling one restores its
    // styles), oldest first, at most MaxHistory.
    QStringList History;
    // The browsing position; the number of entries after each send.
    int HistoryIndex = 0;
    // The lower-cased beginning of the nick being completed; empty when no
    // completion is in progress.
    QString CompletionPrefix;

    // ---- what the tab provides
    // Tab in an empty input: activate the next tab, or the previous one.
    std::function<void(bool previous)> OnSwitchTab;
    // The channel's nicknames in user list order; false when the tab is no
    // channel tab or its connection does not know the channel.
    std::function<bool(QStringList &nicks)> OnGetChannelNicks;
    // The names of the channels the tab's connection is in, for completing a
    // word that begins with "#" or "&".
    std::function<void(QStringList &channels)> OnGetChannelNames;
    // A completion without candidates (default: the system beep).
    std::function<void()> OnBeep;
    // False once the tab's connection has ended: Enter and the Ctrl keys are
    // then ignored (unassigned: true).
    std::function<bool()> OnHasConnection;
    // The tab and connection as the sending rules need them; false when the
    // tab has no connection (nothing is done then).
    std::function<bool(TSendContext &context)> OnGetSendContext;
    // Performs one action of the sending plan.
    std::function<void(const TSendAction &action)> OnSendAction;
    // Asked before more than MaxLinesWithoutQuestion messages are sent at
    // once; false keeps the input as it is (default: a question box).
    std::function<bool(int count, const QString &target)> OnConfirmLines;
    // Ctrl+K: show the colour picker for this input above the caret (given
    // in screen coordinates).
    std::function<void(TInputRichEdit *input, const QRect &caretOnScreen)> OnColorPicker;
    // A status bar notice.
    std::function<void(const QString &text)> OnStatusMessage;

    // ---- the chat font (typing attributes take it on focus and each key)
    void SetChatFont(const QFont &font);
    QFont ChatFont() const { return FChatFont; }

    // ---- typing attributes (at the caret; a selection takes them too)
    TInputStyle TypingStyle() const;
    void SetTypingForeColor(int colorIndex);
    void SetTypingBackColor(int colorIndex);
    void SetTypingBold(bool value);
    void SetTypingUnderline(bool value);
    void ToggleBold();
    void ToggleUnderline();
    // Not bold, not underlined, window text colour on window colour.
    void SetPlainAttributes();

    // ---- the text
    // One line of IRC text per non-blank displayed row (a paragraph that
    // wraps gives several), with the fewest codes that give each row its
    // looks on its own.
    QStringList InputToIRCText() const;
    // What Enter does: the lines are planned, the input goes to History, the
    // plan is performed, and the input is emptied when the tab may send.
    void Send();
    // The clipboard's plain text at the caret (clipboard failures ignored).
    void PastePlainText();
    // Replaces the input with a History entry; the caret at the end of the
    // first row.
    void LoadHistoryEntry(int index);
    // Moves the caret to the end of the first displayed row.
    void MoveCaretToFirstRowEnd();
    // Completes the nick before the caret (what Tab does in a channel tab).
    void CompleteNick(const QStringList &nicks);

    // Tells listeners the typing attributes when they differ from what was
    // last told (or always when forced).
    void SyncStyle(bool force = false);

    // Where the colour picker goes: centred above the caret, its bottom
    // ColorPickerGap pixels above the caret's top, kept inside the screen.
    static QPoint ColorPickerPosition(const QRect &caret, const QSize &picker, const QRect &screen);

signals:
    void TypingStyleChanged(const TInputStyle &style);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool HandleTab(QKeyEvent *event);
    bool CaretInFirstRow() const;
    bool CaretInLastRow() const;
    // The caret is in the first (or last) row the first (or last) paragraph lays out.
    bool CaretInEdgeRow(bool last) const;
    void ApplyChatFontToTyping();
    void ShowColorPicker();
    bool HasConnection() const;
    QTextCharFormat PlainFormat() const;

    QFont FChatFont;
    TInputStyle FReportedStyle;
    bool FStyleReported = false;
    // A completion cycle is running (CompletionPrefix may be empty: then
    // every nick is a candidate).
    bool FCompleting = false;
    // The key whose press this input saw; its release acts only then.
    int FPressedKey = 0;
};

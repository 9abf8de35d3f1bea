// Chat line formatting: the control-code grammar, the 16-colour table, the
// timestamp language, received-text decoding, and the composition of one
// formatted line (plain text, style runs, smiley pictures) that AddLine puts
// into a tab's view.
//
// AddLine(kind, tab, text, nick, alert) of the main window is built from
// these pieces: after its own checks (closing window, missing tab), the
// desktop pop-up and the tab alert, it calls TChatLineWriter::AddLine with the
// tab's view and a callback that writes the tab's chat log.
#pragma once

#include "ConstantsUnit.h"
#include "KeltCompUnit.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringView>

#include <functional>

class TMainConfig;

// What a line is; gives its base colour (read from the settings at each call).
enum TLineKind { lkMessage, lkAction, lkKick, lkUserNotice, lkNotice, lkWarning, lkError };

// The control codes that take effect in displayed text.
constexpr char16_t ccBold = 0x02;
constexpr char16_t ccColor = 0x03;
constexpr char16_t ccUnderline = 0x1F;

// A following view keeps this many lines (plus the newest one).
constexpr int MaxChatLines = 512;

// The 16-colour table of the colour codes, as colour values (0x00BBGGRR).
extern const TColor MircColors[16];

// The first index 0..15 whose table colour equals color exactly, else defaultIndex.
int ColorToMircColorIdx(TColor color, int defaultIndex);

// The text without its control codes: trailing blanks and control bytes go
// first, then bold, underline and every other byte below 0x20, and each colour
// code with its digits and commas (a 0x03 before a non-digit goes alone).
QString StripControlChars(QStringView text);

// Received bytes as text: UTF-8 when they are valid UTF-8, else Latin-1.
bool IsValidUtf8(const char *data, qsizetype size);
QString DecodeIrcText(const QByteArray &bytes);

// The settings AddLine reads for each line.
struct TChatFormatSettings
{
    bool StripColors = false;
    bool StripStyles = false;
    bool UseImageSmilies = true;
    bool Timestamp = true;
    QString TimestampFormat = QStringLiteral("[t]");
    TColor MessageColor = clWindowText;
    TColor NoticeColor = clGreen;
    TColor UserNoticeColor = RGBColor(127, 0, 0);
    TColor ActionColor = RGBColor(156, 0, 156);
    TColor KickColor = clRed;
    TColor WarningColor = clRed;
    int MaxScrollbackLines = TKlRichEdit::DefaultMaxLines;
    // The background of the whole line where its codes set none (a mention's).
    TColor LineBackground = clWindow;

    TColor KindColor(TLineKind kind) const;
};

// Reads them from the store (under its lock). With a kind (what one line
// needs), the values read last are given again as long as the settings have
// not changed since.
TChatFormatSettings ReadChatFormatSettings(const TMainConfig &config);
TChatFormatSettings ReadChatFormatSettings(const TMainConfig &config, TLineKind kind);

// Formats a time with the timestamp language: "yyyy" year, "mm" month, "dd"
// day, "hh" hour, "nn" minute, "ss" second (two digits each), "t" the
// locale's short time; every other character is copied.
QString FormatTimestamp(QStringView pattern, const QDateTime &time);

// The chat font of the settings (ChatFont, ChatFontSize when above 0), fixed
// pitch when that family is missing.
QFont ConfiguredChatFont();

// The current time formatted, with its trailing blank; formatted once per
// second and pattern. While a connection event's handler runs, the server's
// time of its line (when it has one) instead of the current time.
class TTimestampCache
{
public:
    QString Stamp(const QString &pattern);

private:
    qint64 FSecond = -1;
    QString FPattern;
    QString FStamp;
};

// One formatted line: the line for the view and, when asked for, the plain
// line for the chat log (timestamp, nick prefix, text without codes, smileys
// as text).
struct TFormattedLine
{
    TKlLine Line;
    QString LogText;
    int PrefixLength = 0; // where the text begins after timestamp and nick
};

// Composes a line: stamp (the timestamp text with its blank, empty for none),
// then "<nick> " when nick is given, then the text with its codes turned into
// runs of the kind's colour, colours, bold and underline, and smileys into
// pictures when settings ask for them.
void FormatChatLine(TLineKind kind, QStringView text, const QString &nick, const TChatFormatSettings &settings,
                    QStringView stamp, TFormattedLine &out, bool withLogText = false);

// Puts a formatted line into a view: a view at its end without a selection
// follows (is first cut back to maxLines lines, then shows the new line); any
// other view keeps its place, its selection and all its lines. Returns
// whether the view followed.
bool AppendFormattedLine(TKlRichEdit *view, const TKlLine &line, int maxLines = MaxChatLines);

// Formats and appends lines for one main window.
class TChatLineWriter
{
public:
    using TLogWriter = std::function<void(const QString &line)>;

    // Reads the settings from the store, then as below.
    void AddLine(TKlRichEdit *view, TLineKind kind, const QString &text, const QString &nick,
                 const TLogWriter &writeLog = TLogWriter(), int maxLines = MaxChatLines);
    // The line is written to the log before it is shown.
    void AddLine(TKlRichEdit *view, TLineKind kind, QStringView text, const QString &nick,
                 const TChatFormatSettings &settings, const TLogWriter &writeLog = TLogWriter(),
                 int maxLines = MaxChatLines);

private:
    TTimestampCache FStamps;
    TFormattedLine FLine; // reused: its buffers keep their capacity
};

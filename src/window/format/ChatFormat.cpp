#include "ChatFormat.h"

#include "ConfigUnit.h"
#include "IRCEventTime.h"
#include "Smileys.h"

#include <QLocale>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

const TColor MircColors[16] = {
    RGBColor(255, 255, 255), // 0 white
    RGBColor(0, 0, 0),       // 1 black
    RGBColor(0, 0, 127),     // 2 navy
    RGBColor(0, 147, 0),     // 3 green
    RGBColor(255, 0, 0),     // 4 red
    RGBColor(127, 0, 0),     // 5 maroon
    RGBColor(156, 0, 156),   // 6 purple
    RGBColor(252, 127, 0),   // 7 orange
    RGBColor(255, 255, 0),   // 8 yellow
    RGBColor(0, 252, 0),     // 9 light green
    RGBColor(0, 147, 147),   // 10 teal
    RGBColor(0, 255, 255),   // 11 light cyan
    RGBColor(0, 0, 252),     // 12 light blue
    RGBColor(255, 0, 255),   // 13 pink
    RGBColor(127, 127, 127), // 14 grey
    RGBColor(210, 210, 210), // 15 light grey
};

static_assert(KlColor::Window == clWindow && KlColor::WindowText == clWindowText,
              "the view and the settings share the system colour values");

int ColorToMircColorIdx(TColor color, int defaultIndex)
{
    for (int i = 0; i < 16; ++i)
        if (MircColors[i] == color)
            return i;
    return defaultIndex;
}

namespace {

inline bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

inline qsizetype TrimmedLength(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].unicode() <= 0x20)
        --n;
    return n;
}

// The state of one colour code's digits. The background digits carry over
// from one code to the next within a line.
struct TColorParser
{
    int BackValue = 0;
    int BackDigits = 0;

    // Reads the run of digits and commas from pos (the byte after the 0x03,
    // a digit); returns the position after it.
    qsizetype Parse(QStringView text, qsizetype pos, qsizetype end, int &foreIndex, int &backIndex)
    {
        int foreValue = 0;
        int foreDigits = 0;
        bool comma = false;
        for (; pos < end; ++pos) {
            const char16_t c = text[pos].unicode();
            if (c == ',') {
                comma = true;
            } else if (IsDigit(c)) {
                if (foreDigits < 2 && !comma) {
                    foreValue = foreValue * 10 + (c - '0');
                    ++foreDigits;
                } else {
                    if (BackDigits == 2) {
                        BackValue = 0;
                        BackDigits = 0;
                    }
                    BackValue = BackValue * 10 + (c - '0');
                    ++BackDigits;
                }
            } else {
                break;
            }
        }
        foreIndex = foreValue;
        backIndex = BackDigits > 0 ? BackValue : 0;
        return pos;
    }
};

inline TColor ForeColorOf(int index)
{
    return index < 16 ? MircColors[index] : clWindowText;
}

inline TColor BackColorOf(int index)
{
    return index < 16 ? MircColors[index] : clWindow;
}

} // namespace

QString StripControlChars(QStringView text)
{
    const qsizetype n = TrimmedLength(text);
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20) {
            // Copy the whole stretch of text at once.
            qsizetype j = i + 1;
            while (j < n && text[j].unicode() >= 0x20)
                ++j;
            out.append(text.mid(i, j - i));
            i = j - 1;
        } else if (c == ccColor && i + 1 < n && text[i + 1] != QLatin1Char(',')) {
            while (i + 1 < n && (IsDigit(text[i + 1].unicode()) || text[i + 1] == QLatin1Char(',')))
                ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

bool IsValidUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[k] & 0x3Fu);
        }
        if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            return false;
        p += length;
    }
    return true;
}

QString DecodeIrcText(const QByteArray &bytes)
{
    if (IsValidUtf8(bytes.constData(), bytes.size()))
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

// ---------------------------------------------------------------------------

TColor TChatFormatSettings::KindColor(TLineKind kind) const
{
    switch (kind) {
    case lkMessage: return MessageColor;
    case lkAction: return ActionColor;
    case lkKick: return KickColor;
    case lkUserNotice: return UserNoticeColor;
    case lkNotice: return NoticeColor;
    case lkWarning:
    case lkError: return WarningColor;
    }
    return MessageColor;
}

TChatFormatSettings ReadChatFormatSettings(const TMainConfig &config)
{
    QMutexLocker lock(&TMainConfig::Lock());
    TChatFormatSettings s;
    s.StripColors = config.StripColors();
    s.StripStyles = config.StripStyles();
    s.UseImageSmilies = config.UseImageSmilies();
    s.Timestamp = config.Timestamp();
    s.TimestampFormat = config.TimestampFormat();
    s.MessageColor = config.MessageColor();
    s.NoticeColor = config.NoticeColor();
    s.UserNoticeColor = config.UserNoticeColor();
    s.ActionColor = config.ActionColor();
    s.KickColor = config.KickColor();
    s.WarningColor = config.WarningColor();
    s.MaxScrollbackLines = config.MaxScrollbackLines();
    return s;
}

TChatFormatSettings ReadChatFormatSettings(const TMainConfig &config, TLineKind kind)
{
    Q_UNUSED(kind);
    // Asked for with every line: the settings are read once, and again only
    // after they have changed.
    QMutexLocker lock(&TMainConfig::Lock());
    static const TMainConfig *cachedConfig = nullptr;
    static quint64 cachedGeneration = 0;
    static TChatFormatSettings cached;
    const quint64 generation = TMainConfig::Generation();
    if (cachedConfig != &config || cachedGeneration != generation) {
        cached = ReadChatFormatSettings(config);
        cachedConfig = &config;
        cachedGeneration = generation;
    }
    return cached;
}

// ---------------------------------------------------------------------------

QString FormatTimestamp(QStringView pattern, const QDateTime &time)
{
    QString out;
    out.reserve(pattern.size() + 8);
    const QDate date = time.date();
    const QTime clock = time.time();
    auto two = [&out](int value) {
        out += QChar(u'0' + value / 10 % 10);
        out += QChar(u'0' + value % 10);
    };
    // The two-digit fields.
    const std::pair<QStringView, int> fields[] = {{u"mm", date.month()},   {u"dd", date.day()},
                                                  {u"hh", clock.hour()},   {u"nn", clock.minute()},
                                                  {u"ss", clock.second()}};
    for (qsizetype i = 0; i < pattern.size();) {
        const QStringView rest = pattern.mid(i);
        const auto field = std::find_if(std::begin(fields), std::end(fields),
                                        [&rest](const auto &f) { return rest.startsWith(f.first); });
        if (rest.startsWith(u"yyyy")) {
            out += QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
            i += 4;
        } else if (field != std::end(fields)) {
            two(field->second);
            i += 2;
        } else if (rest.front() == QLatin1Char('t')) {
            out += QLocale::system().toString(clock, QLocale::ShortFormat);
            i += 1;
        } else {
            out += rest.front();
            i += 1;
        }
    }
    return out;
}

QFont ConfiguredChatFont()
{
    TMainConfig *config = TMainConfig::Instance();
    QFont font(config->ChatFont());
    font.setStyleHint(QFont::TypeWriter);
    if (config->ChatFontSize() > 0)
        font.setPointSize(config->ChatFontSize());
    return font;
}

QString TTimestampCache::Stamp(const QString &pattern)
{
    // A line of a connection event carries the time the server says it was
    // said (a bouncer's replay); any other line is stamped now.
    const qint64 serverMs = EventServerTimeMs();
    const qint64 second = serverMs >= 0 ? serverMs / 1000 : QDateTime::currentSecsSinceEpoch();
    if (second != FSecond || pattern != FPattern) {
        FSecond = second;
        FPattern = pattern;
        FStamp = FormatTimestamp(pattern, QDateTime::fromSecsSinceEpoch(second)) + QLatin1Char(' ');
    }
    return FStamp;
}

// ---------------------------------------------------------------------------

void FormatChatLine(TLineKind kind, QStringView text, const QString &nick, const TChatFormatSettings &settings,
                    QStringView stamp, TFormattedLine &out, bool withLogText)
{
    // Runs and smileys are found on the plain text first; reused buffers keep
    // the per-line cost to the line's own allocations.
    struct TPlainRun
    {
        qsizetype Pos;
        TKlTextRun Style;
    };
    // The plain text is written through a pointer into a reused buffer: a
    // few appends per line cost more than all the rest of the work.
    thread_local std::u16string plainBuffer;
    thread_local std::vector<TPlainRun> runs;
    runs.clear();
    const qsizetype n = TrimmedLength(text);
    if (plainBuffer.size() < size_t(n))
        plainBuffer.resize(size_t(n));
    char16_t *const plainData = plainBuffer.data();
    qsizetype plainLength = 0;
    const char16_t *const source = text.utf16();

    const TColor kindColor = settings.KindColor(kind);
    TKlTextRun state;
    state.ForeColor = kindColor;
    state.BackColor = settings.LineBackground;
    auto addRun = [&]() {
        const qsizetype pos = plainLength;
        if (!runs.empty() && runs.back().Pos == pos)
            runs.back().Style = state; // two codes at one place: the later wins
        else
            runs.push_back({pos, state});
    };

    TColorParser colors;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = source[i];
        if (c >= 0x20) {
            qsizetype j = i + 1;
            while (j < n && source[j] >= 0x20)
                ++j;
            std::memcpy(plainData + plainLength, source + i, size_t(j - i) * sizeof(char16_t));
            plainLength += j - i;
            i = j - 1;
            continue;
        }
        switch (c) {
        case ccBold:
            if (!settings.StripStyles) {
                state.Bold = !state.Bold;
                addRun();
            }
            break;
        case ccUnderline:
            if (!settings.StripStyles) {
                state.Underline = !state.Underline;
                addRun();
            }
            break;
        case ccColor:
            if (i + 1 < n && IsDigit(text[i + 1].unicode())) {
                int fore, back;
                i = colors.Parse(text, i + 1, n, fore, back) - 1;
                if (!settings.StripColors) {
                    state.ForeColor = ForeColorOf(fore);
                    state.BackColor = BackColorOf(back);
                    addRun();
                }
            } else if (!settings.StripColors) {
                // A reset: the window's colours.
                state.ForeColor = clWindowText;
                state.BackColor = settings.LineBackground;
                addRun();
            }
            break;
        default:
            break; // every other control byte is removed without effect
        }
    }

    // The line: timestamp, nick prefix, then the plain text with pictures.
    TKlLine &line = out.Line;
    // A view keeps the last line's text: then start a buffer of our own at
    // once, sized for the whole line, instead of detaching on the first
    // append and growing from there.
    const QStringView plain(plainData, plainLength);
    const qsizetype prefix = stamp.size() + (nick.isEmpty() ? 0 : nick.size() + 3);
    // Pictures only shorten the text, so this size is enough. A view keeps
    // the last line's text: then a buffer of our own is started at once.
    if (!line.Text.isDetached())
        line.Text = QString();
    line.Text.resize(prefix + plainLength);
    line.Runs.clear();
    line.Pictures.clear();
    char16_t *const lineData = reinterpret_cast<char16_t *>(line.Text.data());
    qsizetype length = 0;
    auto put = [&](QStringView part) {
        std::memcpy(lineData + length, part.utf16(), size_t(part.size()) * sizeof(char16_t));
        length += part.size();
    };
    put(stamp);
    if (!nick.isEmpty()) {
        lineData[length++] = u'<';
        put(nick);
        lineData[length++] = u'>';
        lineData[length++] = u' ';
    }
    out.PrefixLength = int(prefix);
    if (withLogText) {
        // Copied, not shared: a shared buffer would be copied again by the
        // next line's write.
        if (!out.LogText.isDetached())
            out.LogText = QString();
        out.LogText.resize(prefix + plainLength);
        char16_t *const logData = reinterpret_cast<char16_t *>(out.LogText.data());
        std::memcpy(logData, lineData, size_t(prefix) * sizeof(char16_t));
        std::memcpy(logData + prefix, plainData, size_t(plainLength) * sizeof(char16_t));
    } else {
        out.LogText.clear(); // (resize would allocate for a null string)
    }

    thread_local std::vector<qsizetype> picturePlainPos;
    picturePlainPos.clear();
    if (settings.UseImageSmilies) {
        qsizetype copied = 0;
        for (qsizetype i = 0; i + 1 < plainLength; ++i) {
            const int picture = SmileyPictureAt(plain, i);
            if (picture < 0)
                continue;
            put(plain.mid(copied, i - copied));
            line.Pictures.push_back({int32_t(length), SmileyImageId(picture)});
            lineData[length++] = char16_t(TKlRichEdit::PictureChar);
            picturePlainPos.push_back(i);
            copied = i + 2;
            ++i; // the picture takes both characters
        }
        put(plain.mid(copied));
    } else {
        put(plain);
    }
    if (length != line.Text.size())
        line.Text.truncate(length); // pictures took two characters each

    // Runs: the kind's colour over the whole line, then each code's run from
    // the character after it, counted after the pictures before it.
    TKlTextRun base;
    base.ForeColor = kindColor;
    base.BackColor = settings.LineBackground;
    line.Runs.reserve(runs.size() + 1);
    line.Runs.push_back(base);
    size_t pictureIndex = 0;
    for (const TPlainRun &run : runs) {
        if (run.Pos >= plainLength)
            break; // codes at the very end style nothing
        while (pictureIndex < picturePlainPos.size() && picturePlainPos[pictureIndex] < run.Pos)
            ++pictureIndex;
        TKlTextRun style = run.Style;
        style.Start = int32_t(prefix + run.Pos - qsizetype(pictureIndex));
        TKlTextRun &last = line.Runs.back();
        if (last.Start == style.Start)
            last = style;
        else if (!last.SameStyle(style))
            line.Runs.push_back(style);
    }
}

// ---------------------------------------------------------------------------

bool AppendFormattedLine(TKlRichEdit *view, const TKlLine &line, int maxLines)
{
    const bool following = !view->HasSelection() && view->IsAtEnd();
    view->SetFollowing(following);
    if (following)
        view->TrimToLines(maxLines);
    view->AppendLine(line);
    return following;
}

void TChatLineWriter::AddLine(TKlRichEdit *view, TLineKind kind, const QString &text, const QString &nick,
                              const TLogWriter &writeLog, int maxLines)
{
    if (!view)
        return;
    const TChatFormatSettings settings = ReadChatFormatSettings(*TMainConfig::Instance(), kind);
    AddLine(view, kind, text, nick, settings, writeLog, maxLines);
}

void TChatLineWriter::AddLine(TKlRichEdit *view, TLineKind kind, QStringView text, const QString &nick,
                              const TChatFormatSettings &settings, const TLogWriter &writeLog, int maxLines)
{
    if (!view)
        return;
    const QString stamp = settings.Timestamp ? FStamps.Stamp(settings.TimestampFormat) : QString();
    FormatChatLine(kind, text, nick, settings, stamp, FLine, bool(writeLog));
    if (writeLog)
        writeLog(FLine.LogText);
    view->SetMaxLines(settings.MaxScrollbackLines);
    AppendFormattedLine(view, FLine.Line, maxLines);
}

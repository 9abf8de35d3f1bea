/*
 * Holds the settings layer's helpers: the start-up choice of the C library's copy routines, the
 * private application data folder, file-name cleaning, a letter-based date and time formatter,
 * braced GUID text, a replaceable message sink, and padding-free Base64 over the xxencode
 * alphabet. The helpers share no state except the message handler, which a mutex guards.
 */
#include "UtilsUnit.h"
#include "ConstantsUnit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QStandardPaths>
#include <QtGlobal>

#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <unistd.h>
#endif

// A successful execv never returns: the program starts again from main with the marker set, and
// the first branch below then runs in that new process.
void PreferNarrowStringCopies(char **argv)
{
#if defined(__GLIBC__) && defined(__x86_64__) && defined(__linux__)
    static const char Marker[] = "ORVANE_NARROW_COPIES";
    if (std::getenv(Marker)) {
        // The second start: the choice is made; children get the user's
        // environment.
        unsetenv(Marker);
        unsetenv("GLIBC_TUNABLES");
        return;
    }
    // Nothing is done without an argv to restart with, when the user has already set tunables
    // (theirs are kept), or when the processor lacks AVX-512F.
    if (!argv || !argv[0] || std::getenv("GLIBC_TUNABLES") || !__builtin_cpu_supports("avx512f"))
        return;
    setenv("GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW,-AVX512DQ,-AVX512CD,-EVEX,-AVX2", 1);
    setenv(Marker, "1", 1);
    // /proc/self/exe names this very program, so the same binary restarts with the same arguments
    // and the changed environment.
    execv("/proc/self/exe", argv);
    // Not started again: go on with what we have.
    unsetenv(Marker);
    unsetenv("GLIBC_TUNABLES");
#else
    Q_UNUSED(argv);
#endif
}

// Only the owner bits are passed, so group and others lose every right.
void MakePrivateFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#else
    Q_UNUSED(folder);
#endif
}

// Tries Qt's per-application location first, then the generic data location with AppName appended.
// Only a folder created here is made private; an existing folder keeps its permissions.
QString AppDataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(AppName);
    if (folder.isEmpty())
        throw EInOutError("The application data folder is unknown");
    QDir dir(folder);
    if (!dir.exists()) {
        // mkpath(".") creates the folder and any missing parents in one call.
        if (!dir.mkpath(QStringLiteral(".")))
            throw EInOutError(QStringLiteral("Could not create the folder \"%1\"").arg(folder).toStdString());
        MakePrivateFolder(folder);
    }
    return folder;
}

namespace {

// True for the C0 control characters, DEL and the nine punctuation characters listed below.
bool IsForbiddenInFileName(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (u) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Windows takes these names, with any extension, for devices.
bool IsReservedDeviceName(QStringView stem)
{
    // Blanks at the end do not count on Windows.
    while (!stem.isEmpty() && stem.back() == QLatin1Char(' '))
        stem.chop(1);
    static const char *const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *name : plain)
        if (stem.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    // Only a four-character stem can be COMn or LPTn, so "COM10" is not reserved.
    if (stem.size() == 4) {
        const QStringView head = stem.left(3);
        const QChar digit = stem.at(3);
        const bool numbered = head.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0
            || head.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
        // COM1..COM9, LPT1..LPT9 and their superscript-digit forms.
        if (numbered && ((digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0xB9)
                         || digit == QChar(0xB2) || digit == QChar(0xB3)))
            return true;
    }
    return false;
}

// In Qt's format letters 't' is the time zone. Removing it can leave a blank behind, which
// trimmed() drops: "HH:mm:ss t" becomes "HH:mm:ss".
QString LongTimeFormat(const QLocale &locale)
{
    // The locale's long time format without the time zone.
    QString f = locale.timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

// Takes the first character of the short date format that is neither a letter nor a quote, so
// "dd.MM.yyyy" gives '.'. A format without such a character gives '/'.
QChar DateSeparator(const QLocale &locale)
{
    for (QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && c != QLatin1Char('\''))
            return c;
    return QLatin1Char('/');
}

// rightJustified pads but never cuts: Pad(7, 2) is "07", and Pad(123, 2) stays "123".
QString Pad(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

bool StartsWithNoCase(const QString &text, int pos, const char *what)
{
    return QStringView(text).mid(pos).startsWith(QLatin1String(what), Qt::CaseInsensitive);
}

// Whether the format holds an am/pm marker (then hours use the 12-hour clock).
bool HasAmPm(const QString &format)
{
    return format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

} // namespace

// Scans the format from left to right and at each position takes the token that starts there. The
// order is quoted text, the three am/pm forms, then runs of one letter; the am/pm forms come first
// so that their 'm' is not read as a month. afterHour records that an h run was the last token.
// Literal characters do not clear it, so in "hh:mm" the ':' is copied and "mm" still gives
// minutes.
QString FormatDateTime(const QString &format, const QDateTime &time)
{
    const QLocale locale;
    const QDate date = time.date();
    const QTime clock = time.time();
    const bool twelve = HasAmPm(format);
    QString out;
    bool afterHour = false;
    int i = 0;
    const int n = format.size();
    // Counts how many characters from i equal c, ignoring case: for "ddddx" at i = 0 it returns 4.
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && format.at(k).toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar ch = format.at(i);
        const QChar lc = ch.toLower();
        // A quote without a closing partner copies everything to the end; i then passes n and the
        // loop ends.
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            int k = format.indexOf(ch, i + 1);
            if (k < 0)
                k = n;
            out += format.mid(i + 1, k - i - 1);
            i = k + 1;
            continue;
        }
        if (StartsWithNoCase(format, i, "am/pm")) {
            const QString s = clock.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            // The case of the first letter decides the output's case: at 15:00 "AM/PM" gives "PM"
            // and "am/pm" gives "pm".
            out += ch.isUpper() ? s.toUpper() : s;
            i += 5;
            continue;
        }
        if (StartsWithNoCase(format, i, "a/p")) {
            const QString s = clock.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += ch.isUpper() ? s.toUpper() : s;
            i += 3;
            continue;
        }
        if (StartsWithNoCase(format, i, "ampm")) {
            out += clock.hour() < 12 ? locale.amText() : locale.pmText();
            i += 4;
            continue;
        }
        if (lc == QLatin1Char('c')) {
            out += locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ')
                + locale.toString(clock, LongTimeFormat(locale));
            ++i;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const int k = run(lc);
            // Runs longer than 6 are capped: "dddddddd" still gives the long date and consumes all
            // eight letters.
            switch (qMin(k, 6)) {
            case 1: out += QString::number(date.day()); break;
            case 2: out += Pad(date.day(), 2); break;
            case 3: out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat); break;
            case 4: out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat); break;
            case 5: out += locale.toString(date, QLocale::ShortFormat); break;
            default: out += locale.toString(date, QLocale::LongFormat); break;
            }
            i += k;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('m')) {
            const int k = run(lc);
            // After an h run only m and mm mean minutes; "hh:mmm" gives the short month name.
            if (afterHour && k <= 2) {
                out += k == 1 ? QString::number(clock.minute()) : Pad(clock.minute(), 2);
            } else {
                switch (qMin(k, 4)) {
                case 1: out += QString::number(date.month()); break;
                case 2: out += Pad(date.month(), 2); break;
                case 3: out += locale.monthName(date.month(), QLocale::ShortFormat); break;
                default: out += locale.monthName(date.month(), QLocale::LongFormat); break;
                }
            }
            i += k;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const int k = run(lc);
            // One or two letters give the last two digits (2007 gives "07"); three or more give at
            // least four digits.
            out += k <= 2 ? Pad(date.year() % 100, 2) : Pad(date.year(), 4);
            i += k;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('h')) {
            const int k = run(lc);
            int h = clock.hour();
            // On the 12-hour clock 0 becomes 12, 13 becomes 1, and 12 stays 12.
            if (twelve) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += k == 1 ? QString::number(h) : Pad(h, 2);
            i += k;
            afterHour = true;
            continue;
        }
        if (lc == QLatin1Char('n') || lc == QLatin1Char('s')) {
            const int k = run(lc);
            const int v = lc == QLatin1Char('n') ? clock.minute() : clock.second();
            out += k == 1 ? QString::number(v) : Pad(v, 2);
            i += k;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('z')) {
            const int k = run(lc);
            // z and zz are not padded; three or more letters pad to three digits, so 7 ms gives
            // "007".
            out += k >= 3 ? Pad(clock.msec(), 3) : QString::number(clock.msec());
            i += k;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('t')) {
            const int k = run(lc);
            out += locale.toString(clock, k >= 2 ? LongTimeFormat(locale)
                                                 : locale.timeFormat(QLocale::ShortFormat));
            i += k;
            afterHour = false;
            continue;
        }
        // Only '/' is replaced by the locale's separator; ':' reaches the default case and is
        // copied as it is.
        if (ch == QLatin1Char('/')) {
            out += DateSeparator(locale);
            ++i;
            continue;
        }
        out += ch;
        ++i;
    }
    return out;
}

QString GUIDToString(const QUuid &id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

bool StringToGUID(const QString &text, QUuid &id)
{
    // Exactly "{8-4-4-4-12}" with hex digits.
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    // Checks positions 1 to 36: dashes at 9, 14, 19 and 24 and hex digits everywhere else. A
    // non-ASCII character is replaced by 'x' before isxdigit, so it is rejected.
    for (int i = 1; i < 37; ++i) {
        const QChar c = text.at(i);
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x')) {
            return false;
        }
    }
    id = QUuid::fromString(text);
    return !id.isNull() || text == QLatin1String("{00000000-0000-0000-0000-000000000000}");
}

namespace {
QMutex messageLock;
std::function<void(const QString &)> messageHandler;
} // namespace

void SetShowMessageHandler(std::function<void(const QString &)> handler)
{
    QMutexLocker locker(&messageLock);
    messageHandler = std::move(handler);
}

// The handler is copied under the lock and called after the lock is released. A handler that
// blocks in a message box, or that sets a new handler, therefore neither holds nor tries to
// re-lock the non-recursive mutex.
void ShowMessage(const QString &text)
{
    std::function<void(const QString &)> handler;
    {
        QMutexLocker locker(&messageLock);
        handler = messageHandler;
    }
    if (handler)
        handler(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

namespace {
const char XXChars[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int XXValue(char c)
{
    // strchr also finds the string's terminating NUL, so a NUL byte is refused before the search;
    // otherwise it would decode as 64.
    const char *p = c ? std::strchr(XXChars, c) : nullptr;
    return p ? int(p - XXChars) : -1;
}
} // namespace

QByteArray EncodeXXBase64(const QByteArray &data)
{
    QByteArray out;
    // Four characters for every three bytes, rounded up, is enough for the unpadded output.
    out.reserve((data.size() + 2) / 3 * 4);
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Each full group of three bytes forms 24 bits, which are split into four 6-bit indices,
        // high bits first.
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out.append(XXChars[(v >> 18) & 63]).append(XXChars[(v >> 12) & 63])
            .append(XXChars[(v >> 6) & 63]).append(XXChars[v & 63]);
    }
    // One leftover byte gives two characters (12 bits), and two leftover bytes give three (18
    // bits). So 5 bytes give 4 + 3 = 7 characters.
    if (n - i == 1) {
        const unsigned v = p[i] << 16;
        out.append(XXChars[(v >> 18) & 63]).append(XXChars[(v >> 12) & 63]);
    } else if (n - i == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out.append(XXChars[(v >> 18) & 63]).append(XXChars[(v >> 12) & 63]).append(XXChars[(v >> 6) & 63]);
    }
    return out;
}

bool DecodeXXBase64(const QByteArray &text, QByteArray &data)
{
    data.clear();
    // A length that leaves one character over carries only 6 bits, less than a byte, so
    // EncodeXXBase64 never produces it.
    if (text.size() % 4 == 1)
        return false;
    data.reserve(text.size() / 4 * 3 + 2);
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = XXValue(c);
        if (v < 0) {
            data.clear();
            return false;
        }
        // Bits shifted out of the top of acc were already emitted. At the end, the 2 or 4 leftover
        // bits are the encoder's zero fill and are dropped.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            data.append(char((acc >> bits) & 0xFF));
        }
    }
    return true;
}

QString SafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    QString safe = name;
    for (QChar &c : safe)
        if (IsForbiddenInFileName(c))
            c = QLatin1Char('_');
    // Without a dot indexOf gives -1, and left(-1) yields the whole view. So "nul" becomes "_nul",
    // and "COM1.txt" becomes "_COM1.txt".
    const qsizetype dot = safe.indexOf(QLatin1Char('.'));
    if (IsReservedDeviceName(QStringView(safe).left(dot)))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

// Small helpers shared by the settings layer and its users.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <stdexcept>

// A failure to create or reach a file or folder.
class EInOutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A broken precondition; the text names the routine and what was missing.
class EAssertionFailed : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A channel name: its first character is "!", "#", "&" or "+"; an empty name
// is no channel name.
inline bool IsChannelPrefix(char16_t c)
{
    return c == u'!' || c == u'#' || c == u'&' || c == u'+';
}
inline bool IsChannel(QByteArrayView name)
{
    return !name.isEmpty() && IsChannelPrefix(char16_t(uchar(name.front())));
}
inline bool IsChannel(QStringView name)
{
    return !name.isEmpty() && IsChannelPrefix(name.front().unicode());
}
inline bool IsChannel(const QByteArray &name)
{
    return IsChannel(QByteArrayView(name));
}
inline bool IsChannel(const QString &name)
{
    return IsChannel(QStringView(name));
}

// The application data folder (the per-user application data location of
// "Orvane IRC"), created when missing (the user's alone on Unix). Throws
// EInOutError when it cannot be created.
QString AppDataFolder();

// On x86-64 with AVX-512, the C library's string copies use its widest
// registers; on the machines we measure (virtual ones among them) that made
// every small copy several times slower than the plain SSE2 forms, and the
// client's line handling about a fifth slower. The library picks its forms
// when a process starts, from GLIBC_TUNABLES, so this starts the program
// once more with the narrow forms chosen (before anything else happens:
// call it first thing in main). Without AVX-512, with the variable already
// set by the user, or when the new start fails, it returns and the program
// goes on as it is. In the program so started it takes the variable back
// out of the environment, so processes we start get the user's own.
void PreferNarrowStringCopies(char **argv);
// Makes an existing folder accessible to its owner only (0700); a no-op on
// Windows, whose per-user folders are private already.
void MakePrivateFolder(const QString &folder);

// A name made fit to be one file name inside a folder: every character a file
// name cannot hold (control characters and \ / : * ? " < > |) becomes "_", and
// a name whose part before the first "." is a device name on Windows (CON,
// NUL, COM1, ...) gets "_" in front. A name that is empty, "." or ".." becomes
// "_" alone, so the result never names the folder itself or its parent.
QString SafeFileName(const QString &name);

// Formats a date and time with the classic format letters used by the
// settings ("yyyy-mm-dd hh:nn:ss", "[t]"): d dd ddd dddd ddddd dddddd, m mm mmm
// mmmm (minutes when right after h), yy yyyy, h hh, n nn, s ss, z zzz, t tt,
// c, am/pm, a/p, ampm, "/" and ":", and text in single or double quotes.
QString FormatDateTime(const QString &format, const QDateTime &time);

// GUIDs as braced text with upper-case hex digits ("{8-4-4-4-12}").
QString GUIDToString(const QUuid &id);
// Parses the braced form (hex digits in any case); false when text is not one.
bool StringToGUID(const QString &text, QUuid &id);

// A message for the user. The window layer connects a message box; without
// a handler the text goes to the Qt message log.
void ShowMessage(const QString &text);
void SetShowMessageHandler(std::function<void(const QString &)> handler);

// Base64 over the xxencode character set ("+-0-9A-Za-z"), without padding:
// a final byte becomes two characters, two final bytes three.
QByteArray EncodeXXBase64(const QByteArray &data);
// False when the text holds a character outside the set or its length
// cannot come from EncodeXXBase64.
bool DecodeXXBase64(const QByteArray &text, QByteArray &data);

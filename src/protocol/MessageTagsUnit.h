// Message tags: the "@key=value;key2 " part that may open a received line.
//
// The engine takes the tags off a line before anything else looks at it, so
// they never reach the prefix or the command parser. The functions here are
// pure and allocate only for what they return.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The longest tag section that is read (without the "@" and the blank after
// it). A longer one is still taken off the line, but none of its tags count.
constexpr qsizetype MaxMessageTagsLength = 8191;

struct TMessageTag {
    QByteArray Key;   // with its vendor prefix and a leading "+" for client tags
    QByteArray Value; // unescaped; empty for "key", "key=" and "key=\"
    bool operator==(const TMessageTag &other) const = default;
};
using TMessageTags = std::vector<TMessageTag>;

// Takes the tag section off line when it begins with "@": returns the tag
// text (without "@") and leaves line starting at its prefix or command (the
// blanks after the tags removed). Returns an empty text and leaves line as it
// is when it has no tags. A line of only tags becomes empty.
QByteArray TakeMessageTags(QByteArray &line);

// Every tag of a tag section, in order; a key given twice keeps its last
// value (at the position of its first). Empty keys are skipped. A section
// longer than MaxMessageTagsLength gives no tags.
TMessageTags ParseMessageTags(QByteArrayView text);

// The unescaped value of key, or false when the section does not carry it.
// Reads the section without building the whole list (the engine asks for one
// tag per line).
bool FindMessageTag(QByteArrayView text, QByteArrayView key, QByteArray &value);

// The time of the section's "time" tag in ms since 1970 UTC (see
// ParseServerTime), -1 when it has none or not a valid one. Allocates nothing
// for an unescaped value.
qint64 MessageTagsServerTime(QByteArrayView text);

// The length of the tag section that opens line ("@" and the blanks after it
// included), 0 when line does not begin with "@". Where TakeMessageTags would
// cut, without changing the line.
qsizetype MessageTagsLength(QByteArrayView line);

// Undoes the escaping of a tag value: "\:" ";", "\s" blank, "\\" "\",
// "\r" CR, "\n" LF; a backslash before any other character is dropped, and a
// lone backslash at the end goes.
QByteArray UnescapeTagValue(QByteArrayView value);

// Escapes a value for sending (the reverse of UnescapeTagValue).
QByteArray EscapeTagValue(QByteArrayView value);

// The time of a "time" tag ("YYYY-MM-DDThh:mm:ss[.fff]Z", UTC) in milliseconds
// since 1970-01-01 00:00 UTC, or -1 when the text is not such a time.
qint64 ParseServerTime(QByteArrayView value);

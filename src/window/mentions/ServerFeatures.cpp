/*
 * Keeps one feature record per connection pointer in a function-static hash. NoteServerFeatures
 * creates and updates the record from 005 lines and drops it on 001. ServerFeaturesOf returns a
 * copy, or the defaults while there is no record.
 */
#include "ServerFeatures.h"

#include <QHash>

namespace {

QHash<const TIRCThread *, TServerFeatures> &Features()
{
    static QHash<const TIRCThread *, TServerFeatures> features;
    return features;
}

// The largest MODES value taken; more would make lines no server accepts.
constexpr int MaxModesPerLine = 64;

} // namespace

TServerFeatures ServerFeaturesOf(const TIRCThread *connection)
{
    return Features().value(connection);
}

void NoteServerFeatures(const TIRCThread *connection, const QByteArray &line)
{
    // Only lines that start with "00" and have a space after three characters get past this check.
    if (line.size() < 4 || line.at(3) != ' ' || line.at(0) != '0' || line.at(1) != '0')
        return;
    if (line.startsWith("001 ")) {
        Features().remove(connection);
        return;
    }
    if (!line.startsWith("005 "))
        return;
    // The first 005 line creates a record with the defaults; later 005 lines update that same
    // record, so values from earlier lines stay.
    TServerFeatures &features = Features()[connection];
    const QList<QByteArray> tokens = line.split(' ');
    // "005 <nick> TOKEN[=value] ... are supported by this server"
    for (qsizetype i = 2; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i];
        if (token.startsWith("CASEMAPPING=")) {
            // "CASEMAPPING=rfc1459" gives Rfc1459 here.
            features.CaseMapping = CaseMappingFromToken(token.mid(12));
        } else if (token.startsWith("MODES=")) {
            bool ok = false;
            // "MODES=100" is stored as 64; "MODES=", "MODES=0" or a non-number leave the previous
            // value.
            const int modes = token.mid(6).toInt(&ok);
            if (ok && modes > 0)
                features.Modes = std::min(modes, MaxModesPerLine);
        }
    }
}

// What a server says of itself in its 005 (ISUPPORT) lines that the window
// uses: how it compares nicks (CASEMAPPING, for mentions) and how many
// parameter modes one MODE line may carry (MODES, for /op and the like).
// Window thread only.
#pragma once

#include "MentionMatch.h"

#include <QByteArray>

class TIRCThread;

struct TServerFeatures
{
    TCaseMapping CaseMapping = TCaseMapping::Ascii;
    int Modes = 3; // the least every server allows
};

// The features a connection's server announced (the defaults until then).
TServerFeatures ServerFeaturesOf(const TIRCThread *connection);

// Takes a received line as the engine's raw event gives it (without its
// prefix): a 005 line sets the features, the 001 line starts them afresh.
void NoteServerFeatures(const TIRCThread *connection, const QByteArray &line);

// Event sounds. The sound player lives in a module of its own that is loaded
// the first time a sound plays: linked into the program, Qt Multimedia and
// the audio libraries it brings along cost every client about 3 MiB of
// memory from its start, whether it ever plays a sound or not.
#pragma once

#include <QString>

// Plays a wave file; a later play for the same key restarts that key's
// player. Without the module or an audio device: quietly nothing.
void PlaySoundFile(const QString &key, const QString &file);
// Whether the module was found and loaded (loads it when not yet tried). It
// is looked for in "../lib/orvane-irc" beside the program, beside the
// program, then in the build.
bool SoundPlayerLoaded();

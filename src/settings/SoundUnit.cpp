/*
 * Finds and loads the sound module when either public function is first called, then passes every
 * play to the function the module exports. Player keeps the looked-up function pointer, or null
 * when no folder held a module with that function, so the search happens once per run.
 */
#include "SoundUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// The module's file name without its suffix.
const char ModuleName[] = "orvane-irc-sound";

using TPlay = void (*)(const QString &, const QString &);

TPlay LoadPlayer()
{
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        folders << QDir(programFolder).filePath(QStringLiteral("../lib/orvane-irc")) << programFolder;
    }
#ifdef ORVANE_SOUND_MODULE_BUILD_DIR
    folders << QStringLiteral(ORVANE_SOUND_MODULE_BUILD_DIR);
#endif
    for (const QString &folder : std::as_const(folders)) {
        // QLibrary tries the platform's library prefix and suffixes for this bare name.
        QLibrary module(QDir(folder).filePath(QLatin1String(ModuleName)));
        if (!module.load())
            continue;
        if (auto play = reinterpret_cast<TPlay>(module.resolve("OrvaneSoundPlay")))
            return play; // stays loaded for the run
        // A library without the function is unloaded, and the next folder is tried.
        module.unload();
    }
    return nullptr;
}

// Loaded once, at the first sound.
TPlay Player()
{
    // A static local is initialised once, so a failed search is remembered too and never repeated.
    static const TPlay play = LoadPlayer();
    return play;
}

} // namespace

void PlaySoundFile(const QString &key, const QString &file)
{
    // The path is made absolute because the module turns it into a file URL.
    if (TPlay play = Player())
        play(key, QFileInfo(file).absoluteFilePath());
}

bool SoundPlayerLoaded()
{
    return Player() != nullptr;
}

#include "SoundUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

QString SoundModuleBaseName()
{
    return QStringLiteral("orvane-irc-sound");
}

namespace {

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
        QLibrary module(QDir(folder).filePath(SoundModuleBaseName()));
        if (!module.load())
            continue;
        if (auto play = reinterpret_cast<TPlay>(module.resolve("OrvaneSoundPlay")))
            return play; // stays loaded for the run
        module.unload();
    }
    return nullptr;
}

} // namespace

namespace {
TPlay Player()
{
    static std::once_flag loaded;
    static TPlay play = nullptr;
    std::call_once(loaded, [] { play = LoadPlayer(); });
    return play;
}
} // namespace

void PlaySoundFile(const QString &key, const QString &file)
{
    if (TPlay play = Player())
        play(key, QFileInfo(file).absoluteFilePath());
}

bool SoundPlayerLoaded()
{
    return Player() != nullptr;
}

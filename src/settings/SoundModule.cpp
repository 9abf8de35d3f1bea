// The sound player module (see SoundUnit.h): Qt Multimedia behind one
// function, loaded on first use.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QHash>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

extern "C" Q_DECL_EXPORT void OrvaneSoundPlay(const QString &key, const QString &file)
{
    if (QMediaDevices::defaultAudioOutput().isNull())
        return; // no audio device: quietly nothing
    // One player per key, kept for the run; a new play restarts it.
    static QHash<QString, QPointer<QSoundEffect>> players;
    QPointer<QSoundEffect> &player = players[key];
    if (!player)
        player = new QSoundEffect(qApp);
    const QUrl source = QUrl::fromLocalFile(file);
    if (player->source() != source)
        player->setSource(source);
    player->play();
}

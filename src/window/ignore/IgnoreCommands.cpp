/*
 * Turns typed ignore commands into changes on a TIgnoreList and into the reply text shown for
 * them. Every change that succeeds is stored through StoreIgnoreList, which writes the list's
 * masks into the settings and saves them. A command that fails leaves the stored settings as they
 * were.
 */
#include "IgnoreCommands.h"

#include "ConfigUnit.h"
#include "IgnoreListUnit.h"

QString IgnoreMask(TIgnoreList &list, const QString &typed)
{
    // An empty result means the typed text could not be made into a mask.
    const QByteArray mask = NormalizeIgnoreMask(typed.toUtf8());
    if (mask.isEmpty())
        return QStringLiteral("Not a mask to ignore: %1").arg(typed);
    const QString shown = QString::fromUtf8(mask);
    // Add returns false when the mask is already listed; nothing is stored then.
    if (!list.Add(mask))
        return QStringLiteral("%1 is already ignored").arg(shown);
    StoreIgnoreList(list);
    return QStringLiteral("Ignoring %1").arg(shown);
}

QString UnignoreMask(TIgnoreList &list, const QString &typed)
{
    const QByteArray mask = NormalizeIgnoreMask(typed.toUtf8());
    // The mask as typed first (it may be listed in a form of the user's own),
    // then its full form.
    if (!list.Remove(typed.trimmed().toUtf8()) && (mask.isEmpty() || !list.Remove(mask)))
        return QStringLiteral("%1 is not ignored").arg(mask.isEmpty() ? typed : QString::fromUtf8(mask));
    StoreIgnoreList(list);
    return QStringLiteral("No longer ignoring %1").arg(mask.isEmpty() ? typed : QString::fromUtf8(mask));
}

QStringList IgnoreListLines(const TIgnoreList &list)
{
    const QList<QByteArray> masks = list.Masks();
    if (masks.isEmpty())
        return {QStringLiteral("The ignore list is empty")};
    QStringList lines{QStringLiteral("Ignored:")};
    for (const QByteArray &mask : masks)
        lines << QStringLiteral("  ") + QString::fromUtf8(mask);
    return lines;
}

void StoreIgnoreList(const TIgnoreList &list)
{
    QStringList masks;
    for (const QByteArray &mask : list.Masks())
        masks << QString::fromUtf8(mask);
    // The whole list replaces the stored one, then the settings are saved.
    TMainConfig *config = TMainConfig::Instance();
    config->SetIgnoreList(masks);
    config->Save();
}

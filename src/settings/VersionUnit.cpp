/*
 * Supplies the version numbers from a build macro and the web site address, which can be changed
 * at run time. The changed address lives in a global guarded by a mutex, which both the reader and
 * the setter take.
 */
#include "VersionUnit.h"

#include <QMutex>
#include <QMutexLocker>

#ifndef ORVANE_VERSION_NUMBERS
#define ORVANE_VERSION_NUMBERS 0, 0, 0, 0
#endif
#ifndef ORVANE_WEB_SITE
#define ORVANE_WEB_SITE "http://www.orvaneirc.example"
#endif

namespace {

QMutex GWebSiteLock;
QString GWebSite; // empty: the build's

QString WithoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

TVersionNumbers ApplicationVersionNumbers()
{
    // The macro expands to four comma-separated numbers inside the braces.
    constexpr unsigned numbers[4] = {ORVANE_VERSION_NUMBERS};
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString ApplicationVersionText()
{
    const TVersionNumbers v = ApplicationVersionNumbers();
    return QString::asprintf("%u.%u.%u.%u", v.Major, v.Minor, v.Release, v.Build);
}

QString MakerWebSite()
{
    QMutexLocker lock(&GWebSiteLock);
    return GWebSite.isEmpty() ? WithoutTrailingSlash(QStringLiteral(ORVANE_WEB_SITE)) : GWebSite;
}

void SetMakerWebSite(const QString &address)
{
    QMutexLocker lock(&GWebSiteLock);
    GWebSite = WithoutTrailingSlash(address);
}

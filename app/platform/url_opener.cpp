/*
 * Checks a link's scheme and host first, so that a refused one never reaches QDesktopServices.
 */
#include "url_opener.h"

#include <QDesktopServices>

bool UrlOpener::isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool UrlOpener::openExternal(const QUrl& url) { return isWebPage(url) && QDesktopServices::openUrl(url); }

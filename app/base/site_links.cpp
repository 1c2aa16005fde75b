/*
 * Joins a path to the website address set at build time, or gives an empty QUrl when that address
 * is blank.
 */
#include "site_links.h"

#include "version_config.h"

namespace {
QUrl page(const QString& path)
{
    QString base = QStringLiteral(QUENDAL_WEBSITE_URL).trimmed();
    if (base.isEmpty())
        return {};
    // The paths begin with a slash of their own, so keeping this one would double it.
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path, QUrl::StrictMode);
}
} // namespace

QUrl SiteLinks::website() { return page(QString()); }
QUrl SiteLinks::privacyPolicy() { return page(QStringLiteral("/privacy")); }
QUrl SiteLinks::termsOfService() { return page(QStringLiteral("/terms")); }
QUrl SiteLinks::metadataProvider()
{
    return QUrl(QStringLiteral(QUENDAL_METADATA_SITE_URL).trimmed(), QUrl::StrictMode);
}

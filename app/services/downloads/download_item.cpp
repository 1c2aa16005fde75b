/*
 * Words a saved title's expiry and size for the screen, makes changed copies of it, and carries it
 * to and from JSON. Expiry is worked out from the clock at each call and never stored as a status,
 * so the same item can give a different answer later.
 */
#include "download_item.h"

#include "base/clock.h"

// Only a complete title can expire, and at the exact moment of expiresAt it has not done so yet.
bool DownloadItem::isExpired() const { return isComplete() && Clock::now() > expiresAt; }

QString DownloadItem::expiryCountdown() const
{
    if (isExpired())
        return QStringLiteral("Expired");
    const qint64 left = Clock::now().msecsTo(expiresAt);
    // Both figures are whole totals of the same span, hence the subtraction below: 7,500,000 ms
    // gives 2 hours and 125 minutes, shown as "2h 5m left".
    const qint64 hours = left / 3'600'000;
    const qint64 minutes = left / 60'000;
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral("m left");
    return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes - 60 * hours) +
           QStringLiteral("m left");
}

QString DownloadItem::sizeStr() const
{
    const qint64 n = sizeBytes;
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1'048'576)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    // The bound is one byte below 1 GB, so exactly 1,073,741,824 bytes already reads "1.00 GB".
    if (n > 1'073'741'823)
        return QString::number(double(n) / 1'073'741'824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(n) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

DownloadItem DownloadItem::copyWith(const Changes& c) const
{
    // A change left unset keeps the old value, while a set but empty text replaces it, which is
    // how an error is cleared. The id, title and source URL always carry over.
    DownloadItem out = *this;
    if (c.localPath)
        out.localPath = *c.localPath;
    if (c.sizeBytes)
        out.sizeBytes = *c.sizeBytes;
    if (c.expiresAt)
        out.expiresAt = *c.expiresAt;
    if (c.status)
        out.status = *c.status;
    if (c.error)
        out.error = *c.error;
    return out;
}

namespace {

QDateTime readDate(JsonFields& f, const char* key)
{
    const QString text = f.text(key);
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    // With the current time as fallback, a complete title whose expiry cannot be read counts as
    // expired as soon as the clock moves on.
    return parsed.isValid() ? parsed.toLocalTime() : Clock::now();
}

JsonFields::Json writeDate(const QDateTime& at)
{
    // Local time without a zone; QDateTime keeps milliseconds only, so microseconds are never set.
    return JsonFields::str(at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

} // namespace

ReadResult<DownloadItem> DownloadItem::fromJson(const JsonFields::Json& j)
{
    JsonFields f(j, "DownloadItem");
    DownloadItem d;
    d.id = f.text("id");
    d.title = f.text("title");
    d.localPath = f.text("localPath");
    d.icon = f.text("icon");
    d.type = f.text("type");
    d.sourceUrl = f.text("sourceUrl");
    d.sizeBytes = f.integer("sizeBytes");
    d.downloadedAt = readDate(f, "downloadedAt");
    d.expiresAt = readDate(f, "expiresAt");
    // A record without a status is taken as finished, so it is also subject to expiry.
    d.status = f.text("status", QStringLiteral("complete"));
    d.error = f.text("error");
    return f.result(std::move(d));
}

JsonFields::Json DownloadItem::toJson() const
{
    JsonFields::Json j = JsonFields::Json::object();
    j["id"] = JsonFields::str(id);
    j["title"] = JsonFields::str(title);
    j["localPath"] = JsonFields::str(localPath);
    j["icon"] = JsonFields::str(icon);
    j["type"] = JsonFields::str(type);
    // A missing source URL is written as empty text, so after reading back the field is set but
    // empty.
    j["sourceUrl"] = JsonFields::str(url());
    j["sizeBytes"] = sizeBytes;
    j["downloadedAt"] = writeDate(downloadedAt);
    j["expiresAt"] = writeDate(expiresAt);
    j["status"] = JsonFields::str(status);
    j["error"] = JsonFields::str(error);
    return j;
}

/*
 * Derives display names, lookup titles and episode ids from provider titles and play URLs. Page
 * titles go through the catalogue cleaner first and then lose their episode suffix by pattern. The
 * functions keep no state apart from compiled patterns held in statics, so they can be called in
 * any order.
 */
#include "detail_naming.h"

#include "services/provider/runtime_config.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Callers store the result in a static, so each pattern is compiled once.
QRegularExpression ci(const char* pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

// "Blade Runner 2049" gives {blade, runner}. Being a set, it counts a repeated word once; a letter
// outside a-z separates words.
QSet<QString> wordsOf(const QString& title)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QSet<QString> out;
    for (const QString& w : title.toLower().split(separators, Qt::SkipEmptyParts))
        if (!digits.match(w).hasMatch())
            out.insert(w);
    return out;
}

} // namespace

namespace detail_naming {

QString cleanedTitle(const QString& pageTitle)
{
    // Each pattern cuts to the end of the string, so whatever follows the episode mark goes with
    // it.
    static const QRegularExpression steps[] = {ci("\\s*-?\\s*S\\d+E\\d+.*$"), ci("\\s*-\\s*Episode\\s*\\d+.*$"),
                                               ci("\\s*-\\s*E\\d+.*$")};
    QString t = RuntimeConfig::cleanName(pageTitle);
    for (const QRegularExpression& re : steps)
        t.remove(re);
    return t.trimmed();
}

QString seriesName(const QString& pageTitle)
{
    // The second pattern needs a space after the number, the form DetailScreenState::playerTitle
    // builds: "Tides - E2 The Flood" gives "Tides".
    static const QRegularExpression steps[] = {ci("\\s*-?\\s*S\\d+E\\d+.*$"), ci("\\s*-\\s*E\\d+\\s.*$")};
    QString t = RuntimeConfig::cleanName(pageTitle);
    for (const QRegularExpression& re : steps)
        t.remove(re);
    const QStringList parts = t.split(QStringLiteral(" - "));
    if (parts.size() >= 2) {
        const QString a = parts[0].trimmed().toLower();
        const QString b = parts[1].trimmed().toLower();
        // Containment in either direction counts as a repeat, so "Tides - Tides of War" is also
        // headed "Tides".
        if (a.contains(b) || b.contains(a))
            return parts[0].trimmed();
    }
    return t.trimmed();
}

QString episodeTitle(const QString& title, int episodeNum, const QString& series)
{
    const QString fallback = QStringLiteral("Episode %1").arg(episodeNum);
    if (title.isEmpty())
        return fallback;
    // The part after an episode code is the surest source: "Tides - S01E02 - The Flood" gives "The
    // Flood".
    static const QRegularExpression coded = ci("S\\d+E\\d+\\s*-\\s*(.+)$");
    if (const QRegularExpressionMatch m = coded.match(title); m.hasMatch())
        return m.captured(1).trimmed();
    const QString name = series.toLower();
    const QStringList parts = title.split(QStringLiteral(" - "));
    if (parts.size() >= 2) {
        const QString last = parts.last().trimmed();
        // Compares with the start of the series name: half its length, held between 3 and 20 and
        // never beyond the name. "Tides" gives 5 / 2 = 2, raised to 3, so a last part containing
        // "tid" is taken for the series again and passed over.
        const qsizetype n = std::min<qsizetype>(std::clamp<qsizetype>(name.size() / 2, 3, 20), name.size());
        if (!last.toLower().contains(name.left(n)))
            return last;
    }
    static const QRegularExpression lead(QStringLiteral("^\\s*-?\\s*"));
    const QString c = RuntimeConfig::cleanName(title);
    // With the series name cut off, "Tides 2" leaves "2", while plain "Tides" leaves nothing and
    // falls through to "Episode <n>".
    if (c.toLower().startsWith(name)) {
        const QString rest = c.mid(name.size()).remove(lead);
        if (!rest.isEmpty())
            return rest;
    }
    return fallback;
}

bool titlesMatch(const QString& a, const QString& b)
{
    const QSet<QString> wa = wordsOf(a);
    const QSet<QString> wb = wordsOf(b);
    // A title of numbers alone has no words and matches nothing; this also keeps the division
    // below from a zero divisor.
    if (wa.isEmpty() || wb.isEmpty())
        return false;
    const QSet<QString>& smaller = wb.size() < wa.size() ? wb : wa;
    const QSet<QString>& other = wb.size() < wa.size() ? wa : wb;
    int found = 0;
    for (const QString& w : smaller)
        found += other.contains(w) ? 1 : 0;
    // Four of five words give 0.8 and match, three of four give 0.75 and don't. A one-word title
    // matches any title containing that word.
    return double(found) / double(smaller.size()) >= 0.8;
}

std::optional<QString> urlEpisodeId(const QString& url)
{
    // Anchored at the end, so a URL with a query after the extension yields no id.
    static const QRegularExpression id(QStringLiteral("/(\\d+)\\.\\w+$"));
    if (const QRegularExpressionMatch m = id.match(url); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

std::optional<QString> targetEpisodeId(const QString& streamUrl)
{
    // Movie URLs can end in the same "/<id>.<ext>" form, so the path is checked before the id is
    // taken for an episode's.
    if (!streamUrl.contains(QLatin1String("/series/")))
        return std::nullopt;
    return urlEpisodeId(streamUrl);
}

QString formatMs(qint64 ms)
{
    // Whole minutes, rounded down: 5,700,000 ms is 95 minutes, shown as "1h 35m"; 59,999 ms shows
    // "0m".
    const qint64 minutes = ms / 60000;
    const qint64 hours = minutes / 60;
    if (hours == 0)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
}

} // namespace detail_naming

#include "m3u_catalogue.h"

#include "models/case_marks.h"

#include <QHash>

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Reads 1..maxDigits digits at i; answers the count read (0 when none).
int readNumber(const QString& s, qsizetype i, int maxDigits, int& value)
{
    int n = 0;
    value = 0;
    while (n < maxDigits && i + n < s.size() && isAsciiDigit(s[i + n])) {
        value = value * 10 + s[i + n].digitValue();
        ++n;
    }
    return n;
}

bool isTrailingMark(QChar c)
{
    return c == QLatin1Char('-') || c == QChar(0x2013) || c == QChar(0x2014) || c == QLatin1Char(':') || c.isSpace();
}

} // namespace

namespace m3u_catalogue {

// "[sS](\d{1,2})\s*[eE](\d{1,3})", leftmost match, with the regex's backtracking over the digit
// counts written out by hand (this runs for every entry of playlists with a million lines).
EpisodeMark episodeMark(const QString& t)
{
    EpisodeMark m;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != QLatin1Char('s') && t[i] != QLatin1Char('S'))
            continue;
        int season = 0;
        const int sd = readNumber(t, i + 1, 2, season);
        // A two-digit season may give its second digit back, but "\s*[eE]" must follow the digits,
        // and a digit is neither blank nor "e", so only the longest run can match.
        if (sd == 0)
            continue;
        qsizetype j = i + 1 + sd;
        while (j < t.size() && t[j].isSpace())
            ++j;
        if (j >= t.size() || (t[j] != QLatin1Char('e') && t[j] != QLatin1Char('E')))
            continue;
        int episode = 0;
        if (readNumber(t, j + 1, 3, episode) == 0)
            continue;
        m.found = true;
        m.season = season;
        m.episode = episode;
        QString name = t.left(i);
        qsizetype end = name.size();
        while (end > 0 && isTrailingMark(name[end - 1]))
            --end;
        m.showName = name.left(end).trimmed();
        return m;
    }
    return m;
}

// The path is what lies after "scheme://authority" and before "?" or "#"; text that is no URL
// is taken whole (less any query). QUrl would do the same but costs more than the parse itself.
// The extension as written, not yet lower-cased.
QStringView extensionAsWritten(const QString& url)
{
    QStringView path(url);
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), scheme + 3);
        path = slash < 0 ? QStringView() : path.sliced(slash);
    }
    for (const QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = path.indexOf(stop);
        if (at >= 0)
            path = path.first(at);
    }
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < slash)
        return {};
    return path.sliced(dot + 1);
}

QString urlExtension(const QString& url) { return extensionAsWritten(url).toString().toLower(); }

M3uKind kindOf(const M3uChannel& e)
{
    using case_marks::Case;
    // One pass over each text for all of its marks, then the marks in their order of precedence.
    const std::uint32_t inUrl = case_marks::held(e.url, {u"/movie/", u"/series/", u"/live/"}, Case::Lower);
    if (inUrl & 1)
        return M3uKind::movie;
    if (inUrl & 2)
        return M3uKind::series;
    if (inUrl & 4)
        return M3uKind::live;
    if (episodeMark(e.title).found)
        return M3uKind::series;
    const std::uint32_t inGroup =
        case_marks::held(e.groupTitle, {u"series", u"s\u00e9rie", u"movie", u"vod", u"film", u"cinema"}, Case::Lower);
    if (inGroup & 0b11)
        return M3uKind::series;
    if (inGroup)
        return M3uKind::movie;
    static const QStringList videoExt = {QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("avi"),
                                         QStringLiteral("mov"), QStringLiteral("webm")};
    if (videoExt.contains(urlExtension(e.url)))
        return M3uKind::movie;
    return M3uKind::live;
}

M3uClassification classify(const QList<M3uChannel>& entries)
{
    M3uClassification out;
    out.live.reserve(entries.size());
    out.movies.reserve(entries.size());
    QHash<QString, qsizetype> showByKey;
    // Episodes of a playlist share a handful of extensions: one string of each, not one per episode.
    QString lastWritten, lastExtension;
    for (int i = 0; i < entries.size(); ++i) {
        const M3uChannel& e = entries[i];
        switch (kindOf(e)) {
        case M3uKind::movie: out.movies.append(i); break;
        case M3uKind::live: out.live.append(i); break;
        case M3uKind::series: {
            const EpisodeMark mark = episodeMark(e.title);
            const QString showName = mark.found ? mark.showName : e.title.trimmed();
            const QString key = showName.isEmpty() ? e.title : showName;
            auto it = showByKey.find(key);
            if (it == showByKey.end()) {
                M3uShow show;
                show.id = i;
                show.name = showName.isEmpty() ? e.title : showName;
                show.logo = e.tvgLogo;
                show.group = e.groupTitle;
                out.shows.append(std::move(show));
                it = showByKey.insert(key, out.shows.size() - 1);
            }
            M3uShow& show = out.shows[*it];
            M3uEpisode ep;
            ep.channelIndex = i;
            ep.season = mark.found ? mark.season : 1;
            ep.episode = mark.found ? mark.episode : int(show.episodes.size()) + 1;
            ep.title = e.title;
            const QStringView written = extensionAsWritten(e.url);
            if (written != lastWritten || written.isNull() != lastWritten.isNull()) {
                lastWritten = written.toString();
                lastExtension = written.toString().toLower();
            }
            ep.extension = lastExtension;
            show.episodes.append(std::move(ep));
            break;
        }
        }
    }
    return out;
}

} // namespace m3u_catalogue

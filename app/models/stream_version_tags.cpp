/*
 * Reads language, subtitle, multi-audio and quality marks out of a title with one shared set of
 * patterns. parseVersionTags works on two texts: the title as given, and a copy stripped of
 * technical words and trailing punctuation, so that a closing language code really stands last.
 * languageOf then tries a leading code, a closing pair and a single closing code, in that order.
 * parseQualityTag works apart from this and needs only the title.
 */
#include "stream_version_tags.h"

#include "readers/ecma_regex.h"

#include <QSet>

namespace {

using ecma_regex::compile;

// Codes that may open a title ("FR - ...") or close a pair ("... AR-EN").
const QSet<QString>& prefixCodes()
{
    static const QSet<QString> s{
        QStringLiteral("AR"), QStringLiteral("EN"), QStringLiteral("FR"), QStringLiteral("ES"), QStringLiteral("DE"),
        QStringLiteral("IT"), QStringLiteral("PT"), QStringLiteral("NL"), QStringLiteral("TR"), QStringLiteral("RU"),
        QStringLiteral("PL"), QStringLiteral("RO"), QStringLiteral("SV"), QStringLiteral("NO"), QStringLiteral("DA"),
        QStringLiteral("FI"), QStringLiteral("EL"), QStringLiteral("HE"), QStringLiteral("HI"), QStringLiteral("JA"),
        QStringLiteral("KO"), QStringLiteral("ZH"), QStringLiteral("CS"), QStringLiteral("HU"), QStringLiteral("BG"),
        QStringLiteral("SR"), QStringLiteral("HR"), QStringLiteral("FA"), QStringLiteral("ID"), QStringLiteral("TH"),
        QStringLiteral("VI"),
    };
    return s;
}

// Codes that may close a title or open a pair. "TB" is the providers' mark for a Turkish dub;
// EN, IT, NO, DA, EL, HE, ID and VI are left out because they read as ordinary words at the end.
const QSet<QString>& trailingCodes()
{
    static const QSet<QString> s{
        QStringLiteral("AR"), QStringLiteral("FR"), QStringLiteral("TR"), QStringLiteral("TB"), QStringLiteral("ES"),
        QStringLiteral("DE"), QStringLiteral("PT"), QStringLiteral("NL"), QStringLiteral("RU"), QStringLiteral("PL"),
        QStringLiteral("RO"), QStringLiteral("SV"), QStringLiteral("FI"), QStringLiteral("HI"), QStringLiteral("JA"),
        QStringLiteral("KO"), QStringLiteral("ZH"), QStringLiteral("CS"), QStringLiteral("HU"), QStringLiteral("BG"),
        QStringLiteral("SR"), QStringLiteral("HR"), QStringLiteral("FA"), QStringLiteral("TH"),
    };
    return s;
}

const QSet<QString>& romanNumerals()
{
    static const QSet<QString> s{QStringLiteral("II"), QStringLiteral("IV"), QStringLiteral("VI"),
                                 QStringLiteral("IX"), QStringLiteral("XI"), QStringLiteral("XX")};
    return s;
}

// The patterns find only the shape of a mark; the code sets decide whether two letters are a
// language. Those sets hold capitals and compare exactly, so a closing "de" cannot count as "DE".
struct TagPatterns {
    QRegularExpression noise = compile(QStringLiteral("\\b(MULTI|VOSTFR|VOST|VF|VO|FHD|UHD|SD|HD|4K|CAM|WEB|DL|TS|HEVC|"
                                                      "H26[45]|X26[45]|1080P?|720P?|2160P?)\\b"),
                                       true);
    QRegularExpression subMark = compile(QStringLiteral("[_!]m?sub\\b"), true);
    QRegularExpression trailingJunk = compile(QStringLiteral("[\\s\\-_.]+$"));
    QRegularExpression prefix = compile(QStringLiteral("^([A-Z]{2})\\s*-\\s*"));
    QRegularExpression pair = compile(QStringLiteral("[\\s_]([A-Z]{2})-([A-Z]{2})\\s*$"));
    QRegularExpression trailing = compile(QStringLiteral("[\\s_\\-]([A-Z]{2})\\s*$"));
    QRegularExpression vost = compile(QStringLiteral("\\bVOST[A-Z]{0,2}\\b"), true);
    QRegularExpression multi = compile(QStringLiteral("\\bMULTI\\b"), true);
    QRegularExpression q4k = compile(QStringLiteral("\\b(4K|UHD)\\b"));
    QRegularExpression qFhd = compile(QStringLiteral("\\bFHD\\b"));
    QRegularExpression qHd = compile(QStringLiteral("\\bHD\\b"));
    QRegularExpression qSd = compile(QStringLiteral("\\bSD\\b"));
};

const TagPatterns& patterns()
{
    static const auto* p = new TagPatterns; // thread-safe first use; never destroyed
    return *p;
}

QString trimEnd(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace())
        --end;
    return s.left(end);
}

std::optional<QString> languageOf(const QString& title, const QString& stripped)
{
    const TagPatterns& p = patterns();
    // A leading code wins over a closing one, so "FR - Film AR" gives "FR"; "UP - Film" has the
    // shape but is in no set and falls through.
    if (const auto m = p.prefix.match(title); m.hasMatch() && prefixCodes().contains(m.captured(1)))
        return m.captured(1);
    // The pair goes before the single code: on "Film AR-FR" the trailing pattern alone would find
    // "-FR" and lose the "AR". Here the result is "AR/FR".
    if (const auto m = p.pair.match(stripped);
        m.hasMatch() && trailingCodes().contains(m.captured(1)) && prefixCodes().contains(m.captured(2)))
        return m.captured(1) + QLatin1Char('/') + m.captured(2);
    if (const auto m = p.trailing.match(stripped); m.hasMatch()) {
        const QString code = m.captured(1);
        if (!romanNumerals().contains(code) && trailingCodes().contains(code))
            return code;
    }
    return std::nullopt;
}

} // namespace

// A VOST mark has no label of its own; it shows as "SUB" because parseVersionTags sets hasSubs
// with it.
QStringList StreamVersionTags::chips() const
{
    QStringList out;
    if (language)
        out << *language;
    if (hasSubs)
        out << QStringLiteral("SUB");
    if (multi)
        out << QStringLiteral("MULTI");
    return out;
}

StreamVersionTags xtream::parseVersionTags(const QString& title)
{
    const TagPatterns& p = patterns();
    QString stripped = title;
    // Marks become blanks, not nothing, so the words beside them stay apart. "Film FR WEB-DL"
    // turns into "Film FR", two blanks, a dash and a blank; removing the trailing junk then leaves
    // "Film FR", and the closing code is found.
    stripped.replace(p.noise, QStringLiteral(" "));
    stripped.replace(p.subMark, QStringLiteral(" "));
    stripped.remove(p.trailingJunk);
    stripped = trimEnd(stripped);

    StreamVersionTags tags;
    tags.language = languageOf(title, stripped);
    // These marks are looked up in the full title because the stripped copy has lost them. A VOST
    // mark implies subtitles but no language: "Film VOSTFR" sets vost and hasSubs and leaves
    // language empty.
    tags.vost = p.vost.match(title).hasMatch();
    tags.hasSubs = tags.vost || p.subMark.match(title).hasMatch();
    tags.multi = p.multi.match(title).hasMatch();
    return tags;
}

std::optional<QString> xtream::parseQualityTag(const QString& title)
{
    const TagPatterns& p = patterns();
    const QString u = title.toUpper();
    // The highest quality is tested first, so "Film HD 4K" is "4K". The three-character string
    // must also come before the HD test, whose own string is its first two characters.
    if (p.q4k.match(u).hasMatch() || u.contains(QStringLiteral("\u1D34\u1D30\u1D3F")))
        return QStringLiteral("4K");
    if (p.qFhd.match(u).hasMatch())
        return QStringLiteral("FHD");
    if (p.qHd.match(u).hasMatch() || u.contains(QStringLiteral("\u1D34\u1D30")))
        return QStringLiteral("HD");
    if (p.qSd.match(u).hasMatch())
        return QStringLiteral("SD");
    return std::nullopt;
}

/*
 * Builds the menu label of a track from its title, language code and id. trackLabel first decides
 * whether the title is usable, then looks up the language, and joins that with a version word, a
 * role or the title itself; id and list position are the fallbacks. uniqueTrackLabels is a
 * separate second pass over the finished list. The tables and patterns are function statics, built
 * on first use and only read afterwards.
 */
#include "track_labels.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

namespace {

// Several codes may lead to one name: "fre", "fra" and "fr" all give "French". A code without a
// row is no error, as trackLabel then shows the code itself.
const QHash<QString, QString>& languageNames()
{
    // The table is allocated once and not deleted, so references to it stay valid even while other
    // statics are destroyed at exit.
    static const auto* table = [] {
        auto* t = new QHash<QString, QString>;
        const std::pair<const char*, QStringList> rows[] = {
            {"English", {"eng", "en"}},    {"French", {"fre", "fra", "fr"}}, {"Arabic", {"ara", "ar"}},
            {"Spanish", {"spa", "es"}},    {"German", {"ger", "deu", "de"}}, {"Italian", {"ita", "it"}},
            {"Portuguese", {"por", "pt"}}, {"Turkish", {"tur", "tr"}},       {"Japanese", {"jpn", "ja"}},
            {"Korean", {"kor", "ko"}},     {"Chinese", {"chi", "zh"}},       {"Russian", {"rus", "ru"}},
            {"Hindi", {"hin", "hi"}},      {"Dutch", {"nld", "nl"}},         {"Polish", {"pol", "pl"}},
            {"Swedish", {"swe", "sv"}},    {"Danish", {"dan", "da"}},        {"Norwegian", {"nor", "no"}},
            {"Finnish", {"fin", "fi"}},    {"Greek", {"ell", "el"}},         {"Hebrew", {"heb", "he"}},
            {"Thai", {"tha", "th"}},       {"Vietnamese", {"vie", "vi"}},    {"Ukrainian", {"ukr", "uk"}},
            {"Romanian", {"ron", "ro"}},   {"Hungarian", {"hun", "hu"}},     {"Czech", {"ces", "cs"}},
            {"Croatian", {"hrv", "hr"}},
        };
        // The rows are written by name for readability and turned round here into one entry per
        // code.
        for (const auto& [name, codes] : rows)
            for (const QString& code : codes)
                t->insert(code, QString::fromUtf8(name));
        return t;
    }();
    return *table;
}

// Keys are whole titles in lower case: "vostfr" is found, "vostfr 5.1" is not.
const QHash<QString, QString>& versionWords()
{
    static const auto* table = new QHash<QString, QString>{
        {QStringLiteral("vo"), QStringLiteral("Original")},
        {QStringLiteral("vost"), QStringLiteral("Original + subs")},
        {QStringLiteral("vostfr"), QStringLiteral("Original + French subs")},
        {QStringLiteral("vf"), QStringLiteral("French")},
        {QStringLiteral("vff"), QStringLiteral("French (France)")},
        {QStringLiteral("vfq"), QString::fromUtf8("French (Québec)")},
        {QStringLiteral("vfi"), QStringLiteral("French (international)")},
        {QStringLiteral("vq"), QString::fromUtf8("French (Québec)")},
        {QStringLiteral("multi"), QStringLiteral("Multi-language")},
    };
    return *table;
}

// Built once, on first use.
const QRegularExpression& releaseTagPattern()
{
    // Short tags stand between word boundaries so that they don't hit inside longer words, while
    // stems such as "galaxy" or "download" match anywhere in the title.
    static const QRegularExpression pattern(
        QStringLiteral("www\\.|https?:|\\.(com|tv|net|org|me|cc|io)\\b|galaxy|rarbg|\\byts\\b|yify|\\bpsa\\b|\\bevo\\b"
                       "|\\bfgt\\b|ettv|\\btgx\\b|telegram|t\\.me|encoded|excellence|visit\\s|download|join\\s"
                       "|\\brip\\b|@"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

namespace track_labels {

// The code is lowered but not trimmed; trackLabel trims it before asking.
std::optional<QString> languageName(const QString& code)
{
    const auto it = languageNames().constFind(code.toLower());
    if (it == languageNames().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> versionWord(const QString& lowerTitle)
{
    const auto it = versionWords().constFind(lowerTitle);
    if (it == versionWords().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> trackRole(const QString& title)
{
    // The order decides when a title names several roles: "Forced SDH" gives "SDH", and "Full
    // commentary" gives "Full". "forc" is a stem, so it covers "forced" as well as "forcé".
    static const std::pair<QRegularExpression, QString> roles[] = {
        {QRegularExpression(QStringLiteral("\\b(sdh|cc|hearing|malentendants?|sourds?)\\b")), QStringLiteral("SDH")},
        {QRegularExpression(QStringLiteral("forc")), QStringLiteral("Forced")},
        {QRegularExpression(QString::fromUtf8("(complet|intégral|integral|\\bfull\\b)")), QStringLiteral("Full")},
        {QRegularExpression(QStringLiteral("(commentaire|commentary)")), QStringLiteral("Commentary")},
        {QRegularExpression(QStringLiteral("(audiodescription|descriptive|\\baudio ?desc\\b)")),
         QStringLiteral("Described")},
        {QRegularExpression(QString::fromUtf8("(karaoke|karaoké|songs?|lyrics)")), QStringLiteral("Songs")},
    };
    // The patterns are written in lower case and without the case-insensitive option, so they
    // depend on this step.
    const QString lower = title.toLower();
    for (const auto& [pattern, role] : roles)
        if (pattern.match(lower).hasMatch())
            return role;
    return std::nullopt;
}

bool looksLikeReleaseTag(const QString& text)
{
    const QString t = text.trimmed();
    if (releaseTagPattern().match(t).hasMatch())
        return true;
    // Length counts after trimming. "Director's commentary - part 2" has 30 characters and a
    // spaced dash, so it is taken for a tag; a shorter title with the same dash stays a name.
    return t.size() >= 29 && (t.contains(QLatin1String(" - ")) || t.endsWith(QLatin1Char('!')));
}

// Title "VOSTFR" with language "fre" gives "French · Original + French subs"; title "Forced" with
// "eng" gives "English · Forced".
QString trackLabel(const std::optional<QString>& title, const std::optional<QString>& language, const QString& id,
                   int index, const QString& kind)
{
    const QString t = title.value_or(QString()).trimmed();
    const bool usable =
        !t.isEmpty() && t != QLatin1String("auto") && t != QLatin1String("no") && !looksLikeReleaseTag(t);

    std::optional<QString> name;
    const QString code = language.value_or(QString()).toLower().trimmed();
    if (!code.isEmpty()) {
        name = languageName(code);
        // An unlisted code is shown as delivered, in its own case, except for the two that stand
        // for an unknown language. A non-empty code implies that language holds a value, so the
        // dereference is valid.
        if (!name && code != QLatin1String("und") && code != QLatin1String("unk"))
            name = *language;
    }

    if (usable) {
        QStringList parts;
        if (name)
            parts << *name;
        // A version word wins over a role, and a role over the plain title. The plain title is
        // left out when it only repeats the language: "english" with "eng" gives just "English".
        if (auto word = versionWord(t.toLower()))
            parts << *word;
        else if (auto role = trackRole(t))
            parts << *role;
        else if (!name || name->compare(t, Qt::CaseInsensitive) != 0)
            parts << t;
        // The list has at least one part here, because without a language name the last branch
        // adds the title.
        return parts.join(QString::fromUtf8(" · "));
    }
    if (name)
        return *name;
    // From here on neither title nor language helped, so the id decides.
    if (id == QLatin1String("auto"))
        return QStringLiteral("Default");
    if (id == QLatin1String("no"))
        return QStringLiteral("None");
    // The index counts from 0 but the label from 1: "Audio" at index 0 becomes "Audio 1".
    return kind + QLatin1Char(' ') + QString::number(index + 1);
}

QStringList uniqueTrackLabels(const QStringList& labels)
{
    // Totals are needed before the output starts, since the first of several equal labels already
    // gets a number: English, French, English becomes "English (1)", "French", "English (2)".
    // Length and order stay the same, so positions still match the track list.
    QHash<QString, int> total, seen;
    for (const QString& l : labels)
        ++total[l];
    QStringList out;
    out.reserve(labels.size());
    for (const QString& l : labels) {
        if (total.value(l) > 1)
            out << l + QStringLiteral(" (") + QString::number(++seen[l]) + QLatin1Char(')');
        else
            out << l;
    }
    return out;
}

} // namespace track_labels

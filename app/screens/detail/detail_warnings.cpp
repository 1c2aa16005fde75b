/*
 * Turns a content rating and a certificate into the colours and variant maps that the views draw.
 * One topic table serves both topics, which runs its predicates, and advisoryColor, which finds a
 * colour by label, so a label changed there changes for both. tagLine builds the one-line summary
 * from these, and advisory builds the grouped report counts. Nothing is kept between calls except
 * constant tables.
 */
#include "detail_warnings.h"

#include "models/content_warning_display.h"

#include <QRegularExpression>

#include <array>
#include <functional>

namespace detail_warnings {

namespace {

const QColor kGrey(0x8E, 0x8E, 0x93);
const QColor kGreen(0x34, 0xC7, 0x59);

// A topic may cover several questions of the rating, as Violence also covers gore. The colour is
// written as 0xAARRGGBB.
struct Topic {
    const char* label;
    std::function<bool(const ContentRating&)> holds;
    QRgb colour;
};

// Table order is the order in which chips appear. Keep the array size equal to the number of rows:
// a spare slot would have a null label and an empty function, which throws when called.
const std::array<Topic, 10>& topicTable()
{
    static const std::array<Topic, 10> table{{
        {"LGBTQ+", [](const ContentRating& r) { return r.hasLgbtq(); }, 0xFFBF5AF2},
        {"Violence", [](const ContentRating& r) { return r.hasViolence() || r.hasGore(); }, 0xFFFF453A},
        {"Sexual Content", [](const ContentRating& r) { return r.hasSexualContent(); }, 0xFFFF375F},
        {"Nudity", [](const ContentRating& r) { return r.hasNudity(); }, 0xFFFF375F},
        {"Substance Use", [](const ContentRating& r) { return r.hasDrugs() || r.hasAlcohol(); }, 0xFFFF9F0A},
        {"Abuse", [](const ContentRating& r) { return r.hasAbuse(); }, 0xFFFF6482},
        {"Mental Health", [](const ContentRating& r) { return r.hasMentalHealth(); }, 0xFF64D2FF},
        {"Animal Harm", [](const ContentRating& r) { return r.hasAnimalHarm(); }, 0xFFFFD60A},
        {"Strong Language", [](const ContentRating& r) { return r.hasStrongLanguage(); }, 0xFFFF9F0A},
        {"Flashing Lights", [](const ContentRating& r) { return r.hasPhotosensitiveRisk(); }, 0xFF5E5CE6},
    }};
    return table;
}

// name() gives #rrggbb without the alpha, so 0xFFBF5AF2 becomes "#bf5af2".
QVariantMap chip(const QString& label, const QColor& colour)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("color"), colour.name()}};
}

} // namespace

QColor certColor(const QString& certification)
{
    // The first matching rule wins and a pattern may match anywhere in the text, so order matters.
    // "PG-13" stops at the second rule, although the third would also match its PG; "10" stops at
    // the third, before the bare 0 in the last one can claim it.
    static const std::array<std::pair<QRegularExpression, QColor>, 4> rules{{
        {QRegularExpression(QStringLiteral("(NC-?17|\\bR\\b|TV-MA|18|X)")), QColor(0xFF, 0x3B, 0x30)},
        {QRegularExpression(QStringLiteral("(PG-?13|TV-14|16|15)")), QColor(0xFF, 0x95, 0x00)},
        {QRegularExpression(QStringLiteral("(\\bPG\\b|TV-PG|12|10)")), QColor(0xFF, 0xCC, 0x00)},
        {QRegularExpression(QStringLiteral("(\\bG\\b|TV-G|TV-Y|\\bU\\b|ALL|0|7)")), kGreen},
    }};
    // The patterns are written in capitals, so this lets "tv-ma" match as well.
    const QString upper = certification.toUpper();
    for (const auto& [re, colour] : rules)
        if (re.match(upper).hasMatch())
            return colour;
    return kGrey;
}

// The label must equal a table entry exactly, case included; anything else gets a neutral grey.
QColor advisoryColor(const QString& label)
{
    for (const Topic& t : topicTable())
        if (label == QLatin1String(t.label))
            return QColor::fromRgba(t.colour);
    return QColor(0x98, 0x98, 0x9D);
}

QStringList topics(const ContentRating& rating)
{
    QStringList out;
    for (const Topic& t : topicTable())
        if (t.holds(rating))
            out << QString::fromLatin1(t.label);
    return out;
}

// The "kind" key tells the view which other keys exist: "none" has no others, "text" has only a
// text, and "line" adds the colour, chips, chevron and activatable flags.
QVariantMap tagLine(bool show, const std::optional<ContentRating>& rating, const QString& certification)
{
    if (!show)
        return {{QStringLiteral("kind"), QStringLiteral("none")}};
    // Trimmed first, so a certificate of spaces counts as missing.
    const QString cert = certification.trimmed();
    QVariantMap line{{QStringLiteral("kind"), QStringLiteral("line")}};
    if (!rating) {
        if (cert.isEmpty())
            return {{QStringLiteral("kind"), QStringLiteral("text")},
                    {QStringLiteral("text"), QStringLiteral("Content rating unavailable")}};
        line.insert(QStringLiteral("text"), cert);
        line.insert(QStringLiteral("color"), certColor(cert).name());
        line.insert(QStringLiteral("chips"), QVariantList{chip(QStringLiteral("No safety data"), kGrey)});
        line.insert(QStringLiteral("chevron"), false);
        line.insert(QStringLiteral("activatable"), false);
        return line;
    }
    const QString age = rating->ageRating();
    // The certificate takes precedence over the age derived from the rating, and the colour
    // follows whichever text is shown.
    line.insert(QStringLiteral("text"), cert.isEmpty() ? age : cert);
    line.insert(QStringLiteral("color"),
                (cert.isEmpty() ? content_warning_display::ageColor(age) : certColor(cert)).name());
    const QStringList flagged = topics(*rating);
    QVariantList chips;
    // The order of these cases matters. With data but no flagged topic, 19 answered topics give
    // "Limited data" and 20 give "Family Safe"; a single flagged topic shows its chip however few
    // were answered.
    if (!rating->hasData())
        chips << chip(QStringLiteral("No safety data"), kGrey);
    else if (flagged.isEmpty() && rating->answeredTopics < 20)
        chips << chip(QStringLiteral("Limited data"), kGrey);
    else if (!flagged.isEmpty())
        for (const QString& t : flagged)
            chips << chip(t, advisoryColor(t));
    else
        chips << chip(QStringLiteral("Family Safe"), kGreen);
    line.insert(QStringLiteral("chips"), chips);
    // The chevron needs a flagged topic but activation does not, so a "Family Safe" line can still
    // be activated without showing one.
    line.insert(QStringLiteral("chevron"), !flagged.isEmpty());
    line.insert(QStringLiteral("activatable"), true);
    return line;
}

QVariantMap advisory(const ContentRating& rating)
{
    const QString age = rating.ageRating();
    QVariantList groups;
    for (const auto& [label, warnings] : content_warning_display::groups(rating.flaggedWarnings())) {
        // At most eight groups are kept, in the order groups() returns them; the rest are dropped.
        if (groups.size() == 8)
            break;
        int reports = 0;
        // Only yes votes count, added over the whole group: warnings with 12 and 5 of them read
        // "17 reports".
        for (const ContentWarning& w : warnings)
            reports += w.yesVotes;
        groups << QVariantMap{{QStringLiteral("emoji"), content_warning_display::emoji(label)},
                              {QStringLiteral("label"), label},
                              {QStringLiteral("reports"), QString::number(reports) + QStringLiteral(" reports")}};
    }
    return {{QStringLiteral("age"), age},
            {QStringLiteral("color"), content_warning_display::ageColor(age).name()},
            {QStringLiteral("groups"), groups}};
}

} // namespace detail_warnings

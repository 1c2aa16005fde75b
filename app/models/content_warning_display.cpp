/*
 * Turns flagged community warnings into what a screen shows: a display category, an emoji, an age
 * colour and the share of yes votes. displayCategory maps each warning to one category, and groups
 * collects warnings under that name. emoji looks its symbol up by the same names, so a category
 * renamed in one place must be renamed in the other. The functions keep no state between calls,
 * apart from a constant emoji table.
 */
#include "content_warning_display.h"

#include <algorithm>

namespace content_warning_display {

namespace {
// Case-sensitive, so displayCategory lower-cases the description first and the parts are written
// in lower case.
bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* p : parts)
        if (text.contains(QLatin1String(p)))
            return true;
    return false;
}
bool isAny(const QString& text, std::initializer_list<const char*> values)
{
    for (const char* v : values)
        if (text == QLatin1String(v))
            return true;
    return false;
}
} // namespace

// The first matching rule wins, so the order decides the result. A "Violence" warning whose
// description mentions "nude" becomes Nudity, and a "Sex" warning that mentions alcohol becomes
// Substance Use, because the "Sex" test comes last.
QString displayCategory(const ContentWarning& w)
{
    const QString& c = w.category;
    const QString d = w.description.toLower();
    if (c == QLatin1String("LGBTQ+"))
        return QStringLiteral("Romantic Content");
    if (c == QLatin1String("Prejudice") && containsAny(d, {"homophob", "lgbt", "misgender"}))
        return QStringLiteral("Romantic Content");
    if (d.contains(QLatin1String("nude")))
        return QStringLiteral("Nudity");
    if (isAny(c, {"Violence", "Bodily Harm"}) || d.contains(QLatin1String("gore")))
        return QStringLiteral("Violence");
    if (isAny(c, {"Abuse", "Mental Health", "Religious"}) || containsAny(d, {"suicide", "self-harm"}))
        return QStringLiteral("Mature Themes");
    if (isAny(c, {"Addiction", "Drugs/Alcohol"}) || containsAny(d, {"alcohol", "drink"}))
        return QStringLiteral("Substance Use");
    if (containsAny(d, {"profanit", "slur", "language"}))
        return QStringLiteral("Strong Language");
    if (c == QLatin1String("Sex"))
        return QStringLiteral("Sexual Content");
    // A category no rule matches is shown under its own name, and emoji then answers with its
    // fallback symbol.
    return c;
}

QString emoji(const QString& category)
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("Mature Themes"), QStringLiteral("🔞")},
        {QStringLiteral("Strong Language"), QStringLiteral("💬")},
        {QStringLiteral("Violence"), QStringLiteral("🩸")},
        {QStringLiteral("Substance Use"), QStringLiteral("🍷")},
        {QStringLiteral("Romantic Content"), QStringLiteral("💕")},
        {QStringLiteral("Nudity"), QStringLiteral("👁")},
        {QStringLiteral("Sexual Content"), QStringLiteral("🔞")},
    };
    for (const auto& [name, symbol] : table)
        if (name == category)
            return symbol;
    return QStringLiteral("ℹ");
}

QColor ageColor(const QString& badge)
{
    if (isAny(badge, {"All Ages", "7+"}))
        return QColor(0x34, 0xC7, 0x59);
    if (badge == QLatin1String("13+"))
        return QColor(0xFF, 0xCC, 0x00);
    if (badge == QLatin1String("16+"))
        return QColor(0xFF, 0x95, 0x00);
    if (badge == QLatin1String("18+"))
        return QColor(0xFF, 0x3B, 0x30);
    return QColor(0x8E, 0x8E, 0x93);
}

QList<Group> groups(const QList<ContentWarning>& flagged)
{
    QList<Group> out;
    for (const ContentWarning& w : flagged) {
        const QString category = displayCategory(w);
        // A linear search over the groups so far keeps them in order of first appearance:
        // categories A, B, A give A with two warnings, then B with one.
        auto it = std::find_if(out.begin(), out.end(), [&](const Group& g) { return g.first == category; });
        if (it == out.end())
            out.append({category, {w}});
        else
            it->second.append(w);
    }
    return out;
}

double agreeShare(const ContentWarning& w)
{
    const int total = w.yesVotes + w.noVotes;
    return total > 0 ? double(w.yesVotes) / double(total) : 0.0;
}

int agreePercent(const ContentWarning& w)
{
    // In integers: a share such as 29 of 200 is 14.5 %, which a double holds as 14.4999...
    const qint64 total = qint64(w.yesVotes) + w.noVotes;
    // Adding total before dividing by twice the total rounds halves up: 29 of 200 gives (5800 +
    // 200) / 400 = 15. The 64-bit product keeps large vote counts from overflowing.
    return total > 0 ? int((200 * qint64(w.yesVotes) + total) / (2 * total)) : 0;
}

QString agreeText(const ContentWarning& w)
{
    return QStringLiteral("%1% agree  (%2 votes)").arg(agreePercent(w)).arg(w.yesVotes + w.noVotes);
}

} // namespace content_warning_display

/*
 * Turns the values the settings screen holds into the option tables, labels and Account rows it
 * displays; no setting is read or written here. The option tables are built on first use and
 * handed out by reference, and the lookup and label helpers walk them in table order, so an index
 * into a dialog's labels is also an index into its choices. The text helpers format one number
 * each. The Account rows combine the playlist's configuration with the provider's answer, which
 * may be missing.
 */
#include "settings_rows.h"

#include "services/user/account_check.h"

#include <cmath>

namespace settings_rows {

namespace {
// Keeps the order of the braces, which becomes the order in the dialog. Labels are read as UTF-8.
QList<Choice> make(std::initializer_list<std::pair<int, const char*>> items)
{
    QList<Choice> out;
    for (const auto& [value, label] : items)
        out.append(Choice{value, QString::fromUtf8(label)});
    return out;
}
} // namespace

const QList<Choice>& bufferChoices()
{
    // Built on the first call and kept until the program exits, so callers may hold the reference;
    // the other choice tables work the same way.
    static const QList<Choice> c = make({{16, "Small (16 MB)"}, {32, "Medium (32 MB)"}, {64, "Large (64 MB)"}});
    return c;
}

const QList<Choice>& skipChoices()
{
    static const QList<Choice> c = make({{5, "5 seconds"}, {10, "10 seconds"}, {15, "15 seconds"}, {30, "30 seconds"}});
    return c;
}

const QList<Choice>& epgIntervalChoices()
{
    static const QList<Choice> c = make({{6, "Every 6 hours"}, {12, "Every 12 hours"}, {24, "Every 24 hours"}});
    return c;
}

const QList<Choice>& epgPastDayChoices()
{
    static const QList<Choice> c = make({{1, "1 day"}, {3, "3 days"}, {7, "7 days"}});
    return c;
}

const QList<Choice>& storageChoices()
{
    static const QList<Choice> c = make({{5, "5 GB"}, {10, "10 GB"}, {20, "20 GB"}, {50, "50 GB"}, {100, "100 GB"}});
    return c;
}

const QList<Choice>& expiryChoices()
{
    static const QList<Choice> c = make({{24, "24 hours"}, {48, "48 hours"}, {72, "3 days"}, {168, "7 days"}});
    return c;
}

int currentIndex(const QList<Choice>& choices, int current)
{
    for (int i = 0; i < choices.size(); ++i) {
        // The first match wins. Among the buffer choices 64 gives 2, while 48, which is no option,
        // gives -1.
        if (choices[i].value == current)
            return i;
    }
    return -1;
}

QStringList optionLabels(const QList<Choice>& choices, int current)
{
    QStringList out;
    // One label per choice in the same order, so a picked row maps straight back to its choice.
    // With 32 as the current buffer size the second label reads "Medium (32 MB)  (current)".
    for (const Choice& c : choices)
        out << (c.value == current ? c.label + QStringLiteral("  (current)") : c.label);
    return out;
}

QString bufferText(qint64 megabytes) { return QStringLiteral("%1 MB").arg(megabytes); }
QString skipText(qint64 seconds) { return QStringLiteral("%1s").arg(seconds); }
QString epgIntervalText(qint64 hours) { return QStringLiteral("%1h").arg(hours); }

// Only exactly 1 takes the singular; 0 gives "0 days".
QString pastDaysText(qint64 days) { return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days); }

QString storageText(double gigabytes)
{
    // Whole numbers without decimals; a fraction restored from a backup keeps one decimal.
    const bool whole = gigabytes == std::floor(gigabytes);
    // The cast to an integer keeps large whole sizes out of exponent notation, which
    // QString::number uses for a double of 1000000 by default. 10.0 gives "10 GB" and 2.5 gives
    // "2.5 GB".
    return QStringLiteral("%1 GB").arg(whole ? QString::number(qint64(gigabytes)) : QString::number(gigabytes, 'f', 1));
}

QString expiryText(qint64 hours)
{
    // Days are used only from 72 hours up and only when they divide evenly: 168 becomes "7 days",
    // 48 stays "48 hours" and 100 stays "100 hours". This matches the wording of the expiry
    // choices.
    if (hours >= 72 && hours % 24 == 0)
        return QStringLiteral("%1 days").arg(hours / 24);
    return hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours);
}

const QList<Option>& metadataLanguages()
{
    // Allocated once and never deleted, so the reference stays valid even while other statics are
    // being destroyed at exit.
    static const auto* list = new QList<Option>{
        {QStringLiteral("auto"), QStringLiteral("System language")},
        {QStringLiteral("en-US"), QStringLiteral("English")},
        {QStringLiteral("fr-FR"), QStringLiteral("Français")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("de-DE"), QStringLiteral("Deutsch")},
        {QStringLiteral("es-ES"), QStringLiteral("Español")},
        {QStringLiteral("it-IT"), QStringLiteral("Italiano")},
        {QStringLiteral("pt-PT"), QStringLiteral("Português")},
        {QStringLiteral("tr-TR"), QStringLiteral("Türkçe")},
    };
    return *list;
}

QString metadataLanguageLabel(const QString& code)
{
    // Compares the whole code, case included: "fr-FR" finds its label, while "fr" falls through
    // and is returned unchanged.
    for (const Option& o : metadataLanguages()) {
        if (o.key == code)
            return o.label;
    }
    return code;
}

const QList<Option>& customCategories()
{
    // Key and label often differ, so compare and store the key; the label is only for display.
    static const auto* list = new QList<Option>{
        {QStringLiteral("Sex"), QStringLiteral("Sexual Content")},
        {QStringLiteral("LGBTQ+"), QStringLiteral("Romantic Content")},
        {QStringLiteral("Nudity"), QStringLiteral("Nudity")},
        {QStringLiteral("Violence"), QStringLiteral("Violence")},
        {QStringLiteral("Bodily Harm"), QStringLiteral("Violence (Bodily Harm)")},
        {QStringLiteral("Gore"), QStringLiteral("Gore")},
        {QStringLiteral("Abuse"), QStringLiteral("Mature Themes (Abuse)")},
        {QStringLiteral("Drugs/Alcohol"), QStringLiteral("Substance Use")},
        {QStringLiteral("Addiction"), QStringLiteral("Substance Use (Addiction)")},
        {QStringLiteral("Mental Health"), QStringLiteral("Mature Themes (Mental Health)")},
        {QStringLiteral("Religious"), QStringLiteral("Mature Themes (Religious)")},
        {QStringLiteral("Suicide"), QStringLiteral("Mature Themes (Suicide)")},
        {QStringLiteral("Self-Harm"), QStringLiteral("Mature Themes (Self-Harm)")},
    };
    return *list;
}

QStringList toggledKey(QStringList set, const QString& key)
{
    // Works on its own copy, so the caller must take the returned list. Removing drops every
    // duplicate of the key, and the keys that stay keep their order.
    if (set.contains(key))
        set.removeAll(key);
    else
        set.append(key);
    return set;
}

QString filterModeDescription(ContentFilterMode mode)
{
    switch (mode) {
    case ContentFilterMode::family:
        return QStringLiteral("Highlight: sexual content, romantic content, nudity, substance use");
    case ContentFilterMode::kidSafe:
        return QStringLiteral("Highlight: violence, gore, sexual content, substance use, nudity");
    case ContentFilterMode::custom: return QStringLiteral("Pick your own categories to highlight");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration.
    case ContentFilterMode::off: break;
    }
    return QStringLiteral("Show all content, no highlighting");
}

QString filterModeTitle(ContentFilterMode mode)
{
    switch (mode) {
    case ContentFilterMode::family: return QStringLiteral("Family Mode");
    case ContentFilterMode::kidSafe: return QStringLiteral("Kid Safe");
    case ContentFilterMode::custom: return QStringLiteral("Custom");
    case ContentFilterMode::off: break;
    }
    return QStringLiteral("Off");
}

// The base URL may spell credentials, so it goes through the same masking as the connection
// check's messages.
QString shownServer(const XtreamConfig& config) { return AccountCheck::mask(config.baseUrl(), config); }

QString shortDate(const QDate& date)
{
    // Day, month, year without padding or locale, so 5 March 2027 gives "5/3/2027".
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QList<AccountRow> accountRows(const XtreamConfig& config, const std::optional<UserInfo>& info)
{
    // Without account info the status reads "Unknown" in the bad tone, the same tone as an account
    // that is not active.
    QList<AccountRow> rows{
        {QStringLiteral("Playlist"), config.name, Tone::plain},
        {QStringLiteral("Server"), shownServer(config), Tone::plain},
        {QStringLiteral("Username"), config.username, Tone::plain},
        {QStringLiteral("Status"), info ? info->status : QStringLiteral("Unknown"),
         info && info->isActive() ? Tone::good : Tone::bad},
    };
    // Expires goes between Status and Max Connections, and is left out when there is no info or no
    // date in it.
    if (info && info->expDate)
        rows.append({QStringLiteral("Expires"), shortDate(info->expDate->date()), Tone::plain});
    // Falls back to one connection when the account info is missing.
    rows.append({QStringLiteral("Max Connections"), info ? QString::number(info->maxConnections) : QStringLiteral("1"),
                 Tone::plain});
    return rows;
}

} // namespace settings_rows

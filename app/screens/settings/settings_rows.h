// What the settings rows show: trailing texts, the choice dialogs' options and the Account rows,
// worked out from the values the screen holds.
#pragma once

#include "models/user_info.h"
#include "models/xtream_config.h"
#include "services/enrichment/content_warning_settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace settings_rows {

// One option of a choice dialog: the value stored and the text shown.
struct Choice {
    int value = 0;
    QString label;
};

const QList<Choice>& bufferChoices();      // megabytes
const QList<Choice>& skipChoices();        // seconds
const QList<Choice>& epgIntervalChoices(); // hours
const QList<Choice>& epgPastDayChoices();  // days
const QList<Choice>& storageChoices();     // gigabytes
const QList<Choice>& expiryChoices();      // hours

// The dialog's texts: the option equal to `current` has "  (current)" after it; a value that is
// none of the options marks nothing.
QStringList optionLabels(const QList<Choice>& choices, int current);
int currentIndex(const QList<Choice>& choices, int current); // -1 when none matches

QString bufferText(qint64 megabytes);   // "32 MB"
QString skipText(qint64 seconds);       // "10s"
QString epgIntervalText(qint64 hours);  // "12h"
QString pastDaysText(qint64 days);      // "1 day", "3 days"
QString storageText(double gigabytes);  // "10 GB", "2.5 GB"
QString expiryText(qint64 hours);       // "48 hours", "3 days"

// A stored key and the text shown for it.
struct Option {
    QString key;
    QString label;
};

const QList<Option>& metadataLanguages(); // the synopsis languages, in the dialog's order
QString metadataLanguageLabel(const QString& code); // a code outside the table shows itself
const QList<Option>& customCategories();  // the warning categories a custom filter may pick
// A key in the set leaves it; any other joins at the end.
QStringList toggledKey(QStringList set, const QString& key);
QString filterModeTitle(ContentFilterMode mode);
QString filterModeDescription(ContentFilterMode mode);

enum class Tone { plain, good, bad };

struct AccountRow {
    QString label;
    QString value;
    Tone tone = Tone::plain;
};

// Playlist, Server, Username, Status, Expires (only with a date), Max Connections. The server is
// shown with any credentials it spells masked; the password never appears.
QList<AccountRow> accountRows(const XtreamConfig& config, const std::optional<UserInfo>& info);
QString shownServer(const XtreamConfig& config);
QString shortDate(const QDate& date); // 5/3/2027

} // namespace settings_rows

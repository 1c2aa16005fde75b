// Readable names for audio and subtitle tracks whose titles are often release tags or adverts.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace track_labels {

// The label of one track for the menus: `index` counts from 0 within the list shown, `kind`
// is "Audio" or "Subtitle".
QString trackLabel(const std::optional<QString>& title, const std::optional<QString>& language, const QString& id,
                   int index, const QString& kind);

// Labels that occur more than once get " (n)", n counting that label's occurrences from 1.
QStringList uniqueTrackLabels(const QStringList& labels);

// "SDH", "Forced", "Full", "Commentary", "Described" or "Songs" when the title names a role.
std::optional<QString> trackRole(const QString& title);

// A title that is a release group's tag, a site address or an advert rather than a name.
bool looksLikeReleaseTag(const QString& text);

// The language-name table: "English" for "eng" or "en"; the code is taken in lower case.
std::optional<QString> languageName(const QString& code);

// The version words of French releases ("vostfr", "vff", ...), for a whole title in lower case.
std::optional<QString> versionWord(const QString& lowerTitle);

} // namespace track_labels

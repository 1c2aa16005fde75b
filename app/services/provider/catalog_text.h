// How catalogue names become search keys: the one lower-casing and the replaceable name cleaner.
#pragma once

#include <QString>

#include <functional>

namespace catalog_text {

using Cleaner = std::function<QString(const QString&)>;
using Keep = std::function<bool(const QString&)>; // the language filter; empty keeps everything

// Unicode-aware lower case; SQLite's LOWER and NOCASE fold ASCII only.
QString lower(const QString& text);

// The source of the name cleaner in force. It is asked on the UI thread when a database call is
// made, and the cleaner it answers then runs on pool threads, several at once, so it must be safe there.
// Default: RuntimeConfig::cleanName. Tests and benchmarks put their own in.
void setCleanerSource(std::function<Cleaner()> source);
Cleaner currentCleaner();

// The same for the content-language filter; the default is ContentLangFilter::keep while its
// mode is "en", and no filter otherwise.
void setKeepSource(std::function<Keep()> source);
Keep currentKeep();

// The clean_name of a stored row: cleaned, then lower-cased.
inline QString cleanKey(const Cleaner& clean, const QString& name) { return lower(clean(name)); }

} // namespace catalog_text

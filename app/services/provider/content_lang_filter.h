// The catalogue's language filter: hides foreign-language versions of titles when asked to.
#pragma once

#include <QString>

class ContentLangFilter {
public:
    // "en" while foreign-language versions are hidden, "" otherwise. Safe to read from any thread:
    // catalogue lists are filtered on the database thread too.
    static QString mode();
    static void setMode(const QString& mode); // any text other than "en" means "hide nothing"

    // Start-up: the preference "setting_lang_filter" into mode ("" when absent).
    static void load();

    // Whether a catalogue title stays visible under the current mode.
    static bool keep(const QString& name);
};

// UI text lookup by key in the current UI language, with named "{name}" parameters.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace app_strings {

// Parameters in the order they are applied; a value that holds a later "{name}" is replaced too.
using Params = QList<QPair<QString, QString>>;

// The language tr() reads: "en" until the app's locale service sets it.
QString currentLanguage();
void setCurrentLanguage(const QString& code);

// The text of `key` in currentLanguage(), else in English, else the key itself.
QString tr(const QString& key, const Params& params = {});

// The same lookup for a given language code.
QString trIn(const QString& code, const QString& key, const Params& params = {});

// Replaces every "{name}" of each parameter in turn.
QString applyParams(QString text, const Params& params);

// The languages the table has ("en", "fr", "ar"), its keys in table order, and one raw text.
const QStringList& languages();
QStringList keys(const QString& code);
std::optional<QString> text(const QString& code, const QString& key);

} // namespace app_strings

/*
 * Picks the UI language at load and switches it on request. Both ways end in apply(), which
 * changes the texts, then the toolkit's default locale, and last tells the notifier, so whoever
 * reacts to the signal already reads the new language. One notifier serves C++ and QML alike.
 */
#include "app_locale.h"

#include "base/app_log.h"
#include "base/detached.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "l10n/app_strings.h"

#include <QJSEngine>
#include <QJSValueIterator>

QString AppLocale::code() { return app_strings::currentLanguage(); }

bool AppLocale::isSupported(const QString& code) { return app_strings::languages().contains(code); }

AppLocaleNotifier* AppLocale::notifier()
{
    static auto* n = new AppLocaleNotifier;
    return n;
}

void AppLocale::apply(const QString& code)
{
    // Choosing the current language again emits nothing, so bindings are not re-evaluated for no
    // reason.
    if (app_strings::currentLanguage() == code)
        return;
    app_strings::setCurrentLanguage(code);
    // Number and date formatting of the toolkit follow the UI language too.
    QLocale::setDefault(QLocale(code));
    notifier()->bump();
}

// The temporary locale is passed by reference and dies with this statement, so loadWith() must not
// suspend before its last use of it.
QCoro::Task<> AppLocale::load() { return loadWith(QLocale::system()); }

QCoro::Task<> AppLocale::loadWith(const QLocale& platform)
{
    try {
        const auto stored = Preferences::getString(pref::kAppLocale);
        if (stored && isSupported(*stored)) {
            apply(*stored);
            co_return;
        }
        // languageToCode maps the toolkit's deprecated codes to their current form.
        const QString lang = QLocale::languageToCode(platform.language(), QLocale::ISO639Part1);
        // A platform set to German gives "de", which is not among the supported codes, so English
        // is applied.
        apply(isSupported(lang) ? lang : QStringLiteral("en"));
    } catch (const std::exception& e) {
        // A failure is only logged; the language in use stays.
        AppLog::d(log_tag::kLocale, QStringLiteral("load failed: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<> AppLocale::set(QString code)
{
    if (!isSupported(code))
        co_return;
    apply(code);
    // The language has already changed here, so a failed write costs only the choice at the next
    // start.
    if (!Preferences::setString(pref::kAppLocale, code))
        AppLog::d(log_tag::kLocale, QStringLiteral("could not store the language: ") + Preferences::lastError());
    co_return;
}

AppLocaleNotifier* AppLocaleNotifier::create(QQmlEngine*, QJSEngine*)
{
    auto* n = AppLocale::notifier();
    // One instance serves every engine; none of them may delete it.
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

QStringList AppLocaleNotifier::languages() const { return app_strings::languages(); }

QString AppLocaleNotifier::lookup(const QString& key, const QJSValue& params) const
{
    app_strings::Params list;
    // An omitted or non-object argument leaves the list empty, and the text is looked up without
    // parameters.
    if (params.isObject()) {
        QJSValueIterator it(params);
        while (it.hasNext()) {
            // The iterator starts before the first property, so it must advance before name() and
            // value() are read.
            it.next();
            list.append({it.name(), it.value().toString()});
        }
    }
    return app_strings::tr(key, list);
}

QString AppLocaleNotifier::nativeName(const QString& code) const { return AppLocale::nativeName(code); }

QString AppLocale::nativeName(const QString& code)
{
    if (code == QLatin1String("fr"))
        return QStringLiteral("Français");
    if (code == QLatin1String("ar"))
        return QStringLiteral("العربية");
    return QStringLiteral("English");
}

// Returns without waiting for the task, which holds its own copy of the code.
void AppLocaleNotifier::set(const QString& code) { async::detached(AppLocale::set(code)); }

void AppLocaleNotifier::bump()
{
    // Raised before the signal, so bindings that read it see a new value.
    ++revision_;
    Q_EMIT changed();
}

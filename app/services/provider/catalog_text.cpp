/*
 * Keeps two replaceable sources behind one mutex and asks them for the name cleaner and the
 * language filter; the lock covers the fetch, not later use of the function returned.
 */
#include "catalog_text.h"

#include "content_lang_filter.h"
#include "runtime_config.h"

#include <QMutex>

namespace {
struct State {
    QMutex mutex;
    std::function<catalog_text::Cleaner()> cleanerSource;
    std::function<catalog_text::Keep()> keepSource;
};
State& state()
{
    static auto* s = new State;
    return *s;
}
} // namespace

namespace catalog_text {

QString lower(const QString& text) { return text.toLower(); }

void setCleanerSource(std::function<Cleaner()> source)
{
    QMutexLocker lock(&state().mutex);
    state().cleanerSource = std::move(source);
}

Cleaner currentCleaner()
{
    // The source runs while the mutex is held, so it must not call back into the setters or
    // getters here: QMutex is not recursive.
    QMutexLocker lock(&state().mutex);
    if (state().cleanerSource)
        if (Cleaner c = state().cleanerSource())
            return c;
    return [](const QString& name) { return RuntimeConfig::cleanName(name); }; // safe on any thread
}

void setKeepSource(std::function<Keep()> source)
{
    QMutexLocker lock(&state().mutex);
    state().keepSource = std::move(source);
}

Keep currentKeep()
{
    QMutexLocker lock(&state().mutex);
    // An empty answer is passed on, unlike an empty cleaner, which falls back to the default.
    if (state().keepSource)
        return state().keepSource();
    if (ContentLangFilter::mode() != QLatin1String("en"))
        return {}; // nothing is hidden: skip the filter
    return [](const QString& name) { return ContentLangFilter::keep(name); };
}

} // namespace catalog_text

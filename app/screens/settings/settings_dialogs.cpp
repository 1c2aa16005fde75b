/*
 * Builds the properties of choice dialogs, turns their answers into checked positions or values,
 * and wraps preference access so that a refused write throws. The throw ends the calling action,
 * so whatever follows the write does not run.
 */
#include "settings_dialogs.h"

#include "base/preferences.h"
#include "services/ui/screen_urls.h"
#include "services/ui/ui_host.h"

#include <stdexcept>

namespace settings_dialogs {

QVariantMap choiceList(const QString& title, const QStringList& options, int current, const QStringList& descriptions)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("options"), options},
            {QStringLiteral("current"), current},
            {QStringLiteral("radios"), true},
            {QStringLiteral("descriptions"), descriptions}};
}

int chosenIndex(const QVariant& answer, qsizetype count)
{
    bool ok = false;
    const int index = answer.toInt(&ok);
    // An invalid answer does not convert and leaves ok false. With a count of 3, answers 0 to 2
    // pass and 3 gives -1.
    return ok && index >= 0 && index < count ? index : -1;
}

// Parameters are taken by value so that they live in the coroutine while the dialog is open.
QCoro::Task<std::optional<int>> askChoice(QString title, QList<settings_rows::Choice> choices, qint64 current)
{
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("options"), settings_rows::optionLabels(choices, int(current))},
                                 {QStringLiteral("current"), settings_rows::currentIndex(choices, int(current))}};
    const int index =
        chosenIndex(co_await UiHost::showDialog(QUrl(screen_url::kSettingsChoiceDialog), properties), choices.size());
    if (index < 0)
        co_return std::nullopt;
    co_return choices.at(index).value;
}

QString errorText(std::exception_ptr failure)
{
    try {
        // Rethrowing is the way to read an exception_ptr; it must not be null here.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

void failedWrite(const QString& key)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the error text stays
    // as it is.
    throw std::runtime_error(QStringLiteral("could not store %1: %2").arg(key, Preferences::lastError()).toStdString());
}

void writeInt(const QString& key, qint64 value)
{
    if (!Preferences::setInt(key, value))
        failedWrite(key);
}

qint64 readInt(const QString& key, qint64 fallback) { return Preferences::getInt(key).value_or(fallback); }
bool readBool(const QString& key, bool fallback) { return Preferences::getBool(key).value_or(fallback); }

void flip(const QString& key, bool& value, bool (*store)(bool))
{
    const bool next = !value;
    if (!(store ? store(next) : Preferences::setBool(key, next)))
        failedWrite(key);
    // Changed only after the write succeeded, so memory and store still agree when failedWrite()
    // throws.
    value = next;
}

} // namespace settings_dialogs

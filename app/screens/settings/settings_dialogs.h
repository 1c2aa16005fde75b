// What the settings sections share: how their actions run, their dialogs, and their writes to
// the preferences, which fail the action that made them when the store refuses.
#pragma once

#include "base/detached.h"
#include "settings_rows.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <optional>

namespace settings_dialogs {

namespace detail {
template <typename Section, typename T>
QCoro::Task<> finishing(QPointer<Section> section, QCoro::Task<T> task)
{
    co_await async::logged(std::move(task)); // the error is logged before the action is said to end
    if (section)
        Q_EMIT section->actionFinished();
}
} // namespace detail

// Starts one of the section's actions without waiting for it; when the action ends, failed or
// not, the section raises actionFinished().
template <typename Section, typename T>
void runAction(Section* section, QCoro::Task<T>&& task)
{
    async::detached(detail::finishing(QPointer<Section>(section), std::move(task)));
}

// The choice dialog with radio buttons; `current` is -1 for none.
QVariantMap choiceList(const QString& title, const QStringList& options, int current,
                       const QStringList& descriptions = {});
// The index a choice dialog answered; -1 when dismissed or out of range.
int chosenIndex(const QVariant& answer, qsizetype count);
// The chosen option's value; none when the dialog was dismissed.
QCoro::Task<std::optional<int>> askChoice(QString title, QList<settings_rows::Choice> choices, qint64 current);

QString errorText(std::exception_ptr failure);

[[noreturn]] void failedWrite(const QString& key);
void writeInt(const QString& key, qint64 value);
qint64 readInt(const QString& key, qint64 fallback);
bool readBool(const QString& key, bool fallback);
// Writes the negation of `value` and then flips it; `store` writes in place of the one key,
// which still names the setting in a failure.
void flip(const QString& key, bool& value, bool (*store)(bool) = nullptr);

} // namespace settings_dialogs

// The gate before a category opens and the PIN prompt it may show.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace pin_dialog {

// Whether the category may open. `screen` is the asking screen: once it is gone, nothing is
// shown and the answer is false. A kids profile is refused locked categories (with a snack bar)
// whether the lock is on or not, and is never asked for the PIN.
QCoro::Task<bool> checkParentalAccess(QPointer<QObject> screen, QString categoryId, bool isKidsProfile);

// The modal PIN prompt; true only when the right PIN was entered. Cancel, back and a wrong PIN
// give false; the prompt answers once.
QCoro::Task<bool> showPinDialog(QPointer<QObject> screen);

QUrl dialogUrl();
QString kidsRefusalText();

} // namespace pin_dialog

// The one host of what appears above the screens: snack bars, modal dialogs (the PIN prompt and the
// recording notice among them) and pushing screens on the root navigator.
#pragma once

#include "base/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class Navigator;
class QQmlEngine;
class QJSEngine;

// C++ calls the static members; QML reaches the same host as the singleton `UiHost`.
class UiHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)
    Q_PROPERTY(bool snackVisible READ snackVisible NOTIFY snackChanged)
    // What the screens give up at the window's top and bottom to a card floating over them.
    Q_PROPERTY(double pageInsetTop READ pageInsetTop NOTIFY pageInsetsChanged)
    Q_PROPERTY(double pageInsetBottom READ pageInsetBottom NOTIFY pageInsetsChanged)
public:
    static UiHost* instance();
    static UiHost* create(QQmlEngine*, QJSEngine*); // the QML singleton is the same object

    // Snack bars queue: each shows for its own duration, then the next one follows.
    static void showSnackBar(const QString& text, Clock::Ms duration = std::chrono::seconds(4));

    // Shows `component` (a QML URL) modally and gives what it finished with; an empty QVariant when
    // it was dismissed (back, Escape, or a tap outside while `barrierDismissible`). The component
    // declares `signal finished(var result)`. The first completion wins; later ones are ignored.
    static QCoro::Task<QVariant> showDialog(QUrl component, QVariantMap properties = {},
                                            bool barrierDismissible = true);
    // A plain message with a row of buttons; gives the index of the button chosen, -1 when dismissed.
    // The button at `dangerButton` (a destructive action) is drawn in the error colour.
    static QCoro::Task<int> ask(QString title, QString text, QStringList buttons, bool barrierDismissible = true,
                                int dangerButton = -1);

    // Screens go on the root navigator; without one, push gives an empty QVariant at once.
    static Navigator* navigator();
    static QCoro::Task<QVariant> push(QUrl screen, QVariantMap properties = {});
    static bool pop(const QVariant& result = {});

    static QList<int> openDialogs(); // ids, oldest first
    static void setPageInsets(double top, double bottom);
    static void resetForTests();

    // The QML side of the same operations.
    Q_INVOKABLE void snack(const QString& text, int durationMs = 4000);
    Q_INVOKABLE void openScreen(const QUrl& screen, const QVariantMap& properties = {});
    Q_INVOKABLE bool closeScreen(const QVariant& result = {});
    Q_INVOKABLE bool finishDialog(int id, const QVariant& result); // true when this call completed it
    Q_INVOKABLE bool dismissDialog(int id) { return finishDialog(id, {}); }

    QString snackText() const;
    bool snackVisible() const;
    double pageInsetTop() const;
    double pageInsetBottom() const;

Q_SIGNALS:
    void snackChanged();
    void pageInsetsChanged();
    void dialogOpened(int id, const QUrl& component, const QVariantMap& properties, bool barrierDismissible);
    void dialogClosed(int id);

private:
    UiHost() = default; // one instance; QML's singleton is it too
    static void showNextSnack();
};

// The UI language of the whole app ("en", "fr" or "ar"): restored at start, changed by the user.
#pragma once

#include <QCoroTask>
#include <QJSValue>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class AppLocaleNotifier;

class AppLocale {
public:
    static QString code();
    static bool isSupported(const QString& code);
    static bool isRightToLeft() { return code() == QLatin1String("ar"); }
    // A language's own name: "Français" for "fr", "العربية" for "ar", "English" for any other.
    static QString nativeName(const QString& code);

    // The stored choice ("app_ui_locale") when it is one of ours, else the platform's language
    // when it is one of ours, else English. Nothing is written.
    static QCoro::Task<> load();
    static QCoro::Task<> loadWith(const QLocale& platform);

    // Any other code is ignored; otherwise the UI follows at once and the choice is stored.
    static QCoro::Task<> set(QString code);

    // Emits `changed` after every change of the language.
    static AppLocaleNotifier* notifier();

private:
    static void apply(const QString& code);
};

// The observable language, and the QML singleton "AppLocale". Bindings that show texts use the
// QML singleton AppStrings (its tr() reads `revision`, so they re-evaluate on a change).
class AppLocaleNotifier : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppLocale)
    QML_SINGLETON
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY changed)
    Q_PROPERTY(Qt::LayoutDirection layoutDirection READ layoutDirection NOTIFY changed)
    Q_PROPERTY(QString backArrow READ backArrow NOTIFY changed)
    Q_PROPERTY(QString forwardChevron READ forwardChevron NOTIFY changed)
    Q_PROPERTY(QLocale locale READ locale NOTIFY changed)
    Q_PROPERTY(QStringList languages READ languages CONSTANT)
public:
    static AppLocaleNotifier* create(QQmlEngine*, QJSEngine*);

    QString code() const { return AppLocale::code(); }
    int revision() const { return revision_; }
    bool rightToLeft() const { return AppLocale::isRightToLeft(); }
    Qt::LayoutDirection layoutDirection() const { return rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }
    // Back points the way a line of text starts, so a mirrored layout's back button points right.
    QString backArrow() const { return QString(QChar(rightToLeft() ? 0x2192 : 0x2190)); }
    // "More this way": the way a line of text goes.
    QString forwardChevron() const { return QString(QChar(rightToLeft() ? 0x2039 : 0x203A)); }
    QLocale locale() const { return QLocale(code()); }
    QStringList languages() const;

    // A one-off lookup; `params` is a JS object whose properties apply in their own order.
    Q_INVOKABLE QString lookup(const QString& key, const QJSValue& params = QJSValue()) const;
    // The language's own name: "English", "Français", "العربية".
    Q_INVOKABLE QString nativeName(const QString& code) const;
    Q_INVOKABLE void set(const QString& code);

Q_SIGNALS:
    void changed();

private:
    friend class AppLocale;
    // Not default-constructible from outside, so QML takes the one instance from create().
    AppLocaleNotifier() = default;
    void bump();
    int revision_ = 0;
};

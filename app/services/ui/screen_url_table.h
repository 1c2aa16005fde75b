// The screen paths QML opens by itself, from the one table: the QML singleton ScreenUrls.
#pragma once

#include "screen_urls.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Hands eleven of the screen_url constants to QML as read-only properties, each getter wrapping
// its path in a fresh QUrl. The properties are CONSTANT, so they have no change signal and
// bindings are not evaluated again for them; a getter must therefore keep returning the same
// value. The class holds no state, and the inherited QObject constructor lets the QML engine build
// the singleton without a create() function.
class ScreenUrlTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ScreenUrls)
    QML_SINGLETON
    Q_PROPERTY(QUrl loginScreen READ loginScreen CONSTANT)
    Q_PROPERTY(QUrl loginFilePicker READ loginFilePicker CONSTANT)
    Q_PROPERTY(QUrl homeScreen READ homeScreen CONSTANT)
    Q_PROPERTY(QUrl homePage READ homePage CONSTANT)
    Q_PROPERTY(QUrl liveScreen READ liveScreen CONSTANT)
    Q_PROPERTY(QUrl vodScreen READ vodScreen CONSTANT)
    Q_PROPERTY(QUrl seriesScreen READ seriesScreen CONSTANT)
    Q_PROPERTY(QUrl epgScreen READ epgScreen CONSTANT)
    Q_PROPERTY(QUrl searchScreen READ searchScreen CONSTANT)
    Q_PROPERTY(QUrl downloadsScreen READ downloadsScreen CONSTANT)
    Q_PROPERTY(QUrl settingsScreen READ settingsScreen CONSTANT)
public:
    using QObject::QObject;

    // QML sees a path only through its Q_PROPERTY line, so a new one needs the constant, a getter
    // and the property.
    QUrl loginScreen() const { return QUrl(screen_url::kLoginScreen); }
    QUrl loginFilePicker() const { return QUrl(screen_url::kLoginFilePicker); }
    QUrl homeScreen() const { return QUrl(screen_url::kHomeScreen); }
    QUrl homePage() const { return QUrl(screen_url::kHomePage); }
    QUrl liveScreen() const { return QUrl(screen_url::kLiveScreen); }
    QUrl vodScreen() const { return QUrl(screen_url::kVodScreen); }
    QUrl seriesScreen() const { return QUrl(screen_url::kSeriesScreen); }
    QUrl epgScreen() const { return QUrl(screen_url::kEpgScreen); }
    QUrl searchScreen() const { return QUrl(screen_url::kSearchScreen); }
    QUrl downloadsScreen() const { return QUrl(screen_url::kDownloadsScreen); }
    QUrl settingsScreen() const { return QUrl(screen_url::kSettingsScreen); }
};

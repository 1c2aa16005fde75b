// The one diagnostic log: "HH:mm:ss [tag] message" lines in "quendal.log", the last 800 in memory.
#pragma once

#include <QString>
#include <QStringList>

class AppLog {
public:
    static void d(const QString& tag, const QString& message);
    static void crash(const QString& tag, const QString& error, const QString& stack = {});
    static QString maskUrl(const QString& text);
    static QStringList lines();
};

// Hands a web page to the desktop's browser; nothing else is ever opened from a link.
#pragma once

#include <QString>
#include <QUrl>

class UrlOpener {
public:
    // Only well-formed http and https addresses with a host: a file:, javascript: or custom-scheme
    // link would run something other than a browser. False when refused or nothing could open it.
    static bool isWebPage(const QUrl& url);
    static bool openExternal(const QUrl& url);
    static bool openExternal(const QString& url) { return openExternal(QUrl(url, QUrl::StrictMode)); }
};

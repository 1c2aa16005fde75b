// The web pages the app links to, fixed when it is built. A build without the maker's site has
// none of its pages: those are empty.
#pragma once

#include <QUrl>

class SiteLinks {
public:
    static QUrl website();          // the maker's site
    static QUrl privacyPolicy();    // its "/privacy" page
    static QUrl termsOfService();   // its "/terms" page
    static QUrl metadataProvider(); // the home page of the site that supplies title metadata
};

// An actor's movies in the catalogue: the titles the metadata lists for them, matched by key
// against the provider's movies, shown on a sheet whose pick opens that movie's page.
#pragma once

#include "models/catalogue_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class XtreamService;

class DetailActorMovies {
public:
    // The catalogue movies whose key is one of an actor's titles, each once.
    static QList<VodStream> actorMatches(const QStringList& titles, const QList<VodStream>& movies);
    // `shown` answers whether the page that asked is still open; a closed page shows nothing more.
    static QCoro::Task<> showActorMovies(QString name, std::shared_ptr<XtreamService> service,
                                         std::function<bool()> shown);
};

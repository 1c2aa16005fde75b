// What every search test stands on: a fresh home and database, a fake provider with its catalogue
// service, and a filmography source that knows nobody.
#pragma once

#include "../db/db_fixture.h"
#include "fake_xtream_server.h"
#include "services/enrichment/imdb_service.h"
#include "services/provider/xtream_service.h"
#include "services/user/profile_service.h"

#include <memory>

struct SearchWorld {
    std::unique_ptr<db_fixture::Home> home = std::make_unique<db_fixture::Home>();
    std::unique_ptr<FakeXtreamServer> provider;
    std::shared_ptr<XtreamService> service;

    SearchWorld()
    {
        waitTask(ProfileService::init());
        provider = std::make_unique<FakeXtreamServer>();
        service = makeService<XtreamService>(provider->config());
        ImdbService::setSources({}, [](QString) -> QCoro::Task<QStringList> { co_return QStringList{}; });
    }
    ~SearchWorld()
    {
        service.reset();
        provider.reset();
        ImdbService::setSources({}, {});
        home.reset();
    }
};

// Where the enrichment service answers. Each caller resolves the base address in its own order;
// an empty address means there is no service, and no request is made.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <utility>

namespace enrichment_endpoint {

using Query = QList<std::pair<QString, QString>>;

// The largest answer of the service any caller reads; a longer one is no answer.
inline constexpr qint64 kMaxAnswerBytes = 512 * 1024;

// The environment variable "metadata_worker_url", trimmed, when it is set and not empty; else the
// build setting QUENDAL_ENRICHMENT_URL, trimmed (empty unless the build names a service).
QString builtInDefault();
// The build setting QUENDAL_ENRICHMENT_OVERRIDE_URL, trimmed (empty in the delivered build).
QString buildOverride();
// The "metadata_worker_url" preference, trimmed; empty when missing or unreadable.
QString preference();

// The preference, else the built-in default (content warnings, runtime configuration).
QString preferredBase();
// The build-time override, else preferredBase() (title metadata and filmographies).
QString metadataBase();

// base with one trailing "/" removed, then path and the query in the given order, each value
// percent-encoded completely ("+" and "&" too). An empty base gives an empty URL.
QUrl address(const QString& base, QStringView path, const Query& query = {});

// Tests point the build settings elsewhere; resetForTests() returns to the built ones.
void setBuiltInDefaultForTests(const QString& url);
void setBuildOverrideForTests(const QString& url);
void resetForTests();

} // namespace enrichment_endpoint

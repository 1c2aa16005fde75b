// The runtime-configuration document of the enrichment service and the catalogue-name cleaner built from it.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The document is fetched once per launch and kept in memory only. Its name rules are compiled
// once per document into an immutable snapshot, so cleanName may run on any thread (the catalogue
// sync cleans names on the database thread) while load replaces the rules on the UI thread.
class RuntimeConfig {
public:
    // Fetches "/v1/runtime" from the enrichment service unless rules fetched less than 6 hours ago
    // are in force; true when rules are in force afterwards. Never throws; failures log one line.
    // The address is the "metadata_worker_url" preference, else the built-in default; with neither
    // there is no request.
    static QCoro::Task<bool> load();

    // Every rule applied in order (each match replaced by the rule's text, literally), then trimmed.
    static QString cleanName(const QString& name);

    static bool ready(); // rules are in force
    static int version(); // the document's "version", 0 without a document

    // The preference holding the enrichment service's base address.
    // Backtracking steps one rule may take on one name; a pattern needing more is dropped.
    static constexpr int kMatchLimit = 100000;

    static void resetForTests(); // no rules, no document, no fetch time

    // Takes the body of a fetched answer as the document; "" when it was taken, else why not.
    // A document of the wrong shape leaves the rules in force.
    static QString applyAnswer(const QByteArray& body);
};

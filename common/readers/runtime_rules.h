// Reads the runtime document's name rules. Shared with the enrichment service, which checks its
// document at start with this same reader, so it needs nothing but Qt Core.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace runtime_rules {

// Backtracking steps one rule may take on one name; a pattern needing more is dropped.
constexpr int kMatchLimit = 100000;

struct NameRule {
    QString pattern; // as the document wrote it, for the log
    QRegularExpression re;
    QString replacement;
};

// A rule the reader leaves out, and why.
struct SkippedRule {
    QString pattern;
    QString reason;
};

struct Reading {
    int version = 0; // the document's "version", 0 when absent or unreadable
    // None when the document is of the wrong shape (error says why): the rules in force stay.
    std::optional<std::vector<NameRule>> rules;
    std::vector<SkippedRule> skipped; // in the document's order
    QString error;
};

// The body as a JSON object; "" when it is one, else why not.
QString parseBody(const QByteArray& body, nlohmann::ordered_json& doc);

// Every rule of the document compiled; rules that would not compile are listed in skipped.
Reading read(const nlohmann::ordered_json& doc);

} // namespace runtime_rules

/*
 * Loads the two documents and checks them before they are handed on. Each loader reads the bytes,
 * runs its check and returns those same bytes, never a re-serialized form. A flaw that spoils the
 * document throws, while one that only costs a part of it adds a note. In both checks the throws
 * come before any note is added, so a refused document leaves notes as it was.
 */
#include "service/documents.h"

#include "readers/json_depth.h"
#include "readers/runtime_rules.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace enrich {

namespace {

using Json = nlohmann::ordered_json;

// No file and an empty path both give nullopt, but a file that exists and cannot be opened throws,
// so a permission problem is not taken for a missing document.
std::optional<std::string> readFile(const std::string& path, const char* what)
{
    if (path.empty() || !std::filesystem::exists(path))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DocumentError(std::string(what) + " " + path + " cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    // Exactly 262144 bytes still pass; one more is refused.
    if (body.size() > kMaxDocumentBytes)
        throw DocumentError(std::string(what) + " " + path + " is larger than 256 KiB");
    return body;
}

} // namespace

void checkRuntimeDocument(const std::string& body, std::vector<std::string>& notes)
{
    nlohmann::ordered_json doc;
    // parseBody reports by text: an empty error means that doc was filled.
    const QString error = runtime_rules::parseBody(QByteArray::fromStdString(body), doc);
    if (!error.isEmpty())
        throw DocumentError("runtime document: " + error.toStdString());
    const runtime_rules::Reading reading = runtime_rules::read(doc);
    // No rules at all is an error here, while a list of rules that is present but empty only earns
    // the note at the end.
    if (!reading.rules)
        throw DocumentError("runtime document: " + reading.error.toStdString());
    for (const runtime_rules::SkippedRule& s : reading.skipped)
        notes.push_back("runtime document: the app skips rule \"" + s.pattern.toStdString() +
                        "\": " + s.reason.toStdString());
    if (reading.rules->empty())
        notes.push_back("runtime document: no name rules (the app then only trims names)");
}

void checkVersionDocument(const std::string& body, const std::string& platform, std::vector<std::string>& notes)
{
    // Runs on the raw bytes, before a tree is built from them.
    if (json_depth::exceeds(body))
        throw DocumentError("version document: nested too deeply");
    const Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw DocumentError("version document: not a JSON object");
    const auto platforms = doc.find("platforms");
    // Missing and null are treated alike at each level: a note and an early return, since nothing
    // below can be checked. Another type throws.
    if (platforms == doc.end() || platforms->is_null()) {
        notes.push_back("version document: no \"platforms\": the app offers no update");
        return;
    }
    if (!platforms->is_object())
        throw DocumentError("version document: \"platforms\" is not an object");
    // Only the entry of the given platform is checked; mistakes in the other entries go
    // unreported.
    const auto entry = platforms->find(platform);
    if (entry == platforms->end() || entry->is_null()) {
        notes.push_back("version document: no \"platforms\".\"" + platform + "\": the app offers no update");
        return;
    }
    if (!entry->is_object())
        throw DocumentError("version document: \"platforms\".\"" + platform + "\" is not an object");
    // With {"linux": {"build": "12"}} the text "12" is refused, while {"linux": {}} passes with
    // two notes, one for "build" and one for "url".
    if (const auto b = entry->find("build"); b != entry->end() && !b->is_null()) {
        if (!b->is_number() || !std::isfinite(b->get<double>()))
            throw DocumentError("version document: \"build\" is not a number");
    } else {
        notes.push_back("version document: no \"build\": read as 0, which offers nothing");
    }
    const auto url = entry->find("url");
    if (url == entry->end() || url->is_null() || (url->is_string() && url->get<std::string>().empty()))
        notes.push_back("version document: no \"url\": the app offers no update");
}

std::optional<std::string> loadRuntimeDocument(const std::string& path, std::vector<std::string>& notes)
{
    std::optional<std::string> body = readFile(path, "runtime document");
    if (!body) {
        notes.push_back("no runtime document at " + path + ": \"/v1/runtime\" answers 404");
        return std::nullopt;
    }
    // Called for its throw and its notes; the parsed form is discarded and body stays untouched.
    checkRuntimeDocument(*body, notes);
    return body;
}

std::optional<std::string> loadVersionDocument(const std::string& path, const std::string& platform,
                                               std::vector<std::string>& notes)
{
    std::optional<std::string> body = readFile(path, "version document");
    if (!body) {
        notes.push_back("no version document at " + path + ": \"/v1/version\" answers 404");
        return std::nullopt;
    }
    checkVersionDocument(*body, platform, notes);
    return body;
}

} // namespace enrich

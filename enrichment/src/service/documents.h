// The runtime and version documents: files of the config folder, checked once at start the way
// the app will read them, then served byte for byte.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace enrich {

struct DocumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Larger documents are refused: the app does not read past a few hundred KiB.
constexpr size_t kMaxDocumentBytes = 256 * 1024;

// The document's bytes, or none when there is no file (the path then answers 404). A document the
// app would refuse whole throws; notes gets what the app would leave out of one it takes
// (a rule it skips, a platform entry that offers nothing).
std::optional<std::string> loadRuntimeDocument(const std::string& path, std::vector<std::string>& notes);
// platform: the entry the app reads ("linux").
std::optional<std::string> loadVersionDocument(const std::string& path, const std::string& platform,
                                               std::vector<std::string>& notes);

// The same checks on bytes in hand (the fuzz target and the tests).
void checkRuntimeDocument(const std::string& body, std::vector<std::string>& notes);
void checkVersionDocument(const std::string& body, const std::string& platform, std::vector<std::string>& notes);

} // namespace enrich

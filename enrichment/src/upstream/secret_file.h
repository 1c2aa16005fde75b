// Reading an upstream credential (TMDB token or key, warnings-API key) from its own file.
#pragma once

#include <string>

namespace enrich::upstream {

struct SecretRead {
    std::string secret; // surrounding blanks and line ends removed
    std::string error;  // empty when read; names the path, never the contents
};

// Refuses a file that is not a regular file, that its group or others may read or write, that is
// empty, or that is larger than a credential ever is.
SecretRead readSecretFile(const std::string& path);

} // namespace enrich::upstream

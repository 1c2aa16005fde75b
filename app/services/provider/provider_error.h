// A provider request that failed: the text to show, and what kind of failure it was.
#pragma once

#include <QString>

#include <stdexcept>

// Thrown by the catalogue service and its request ladder. Callers that only show the text
// catch std::runtime_error; those that word their own message per failure read the kind.
class ProviderError : public std::runtime_error {
public:
    enum class Kind {
        Unreachable, // no attempt reached the network at all (an address that cannot be asked)
        Connection,  // the connection failed: refused, no route, unknown host, reset
        Timeout,     // the provider did not answer in time
        HttpStatus,  // it answered, but not with the data (an error status, or HTML pages)
        Parse,       // it answered with data that cannot be read (JSON, M3U)
        Other,
    };

    ProviderError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

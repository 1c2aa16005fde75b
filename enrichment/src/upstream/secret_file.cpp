/*
 * Opens a credential file once, checks it through the open descriptor, then reads and trims it. A
 * failure is reported in the error text, and the secret is left empty whenever that text is set.
 */
#include "upstream/secret_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace enrich::upstream {

namespace {
constexpr off_t kMaxBytes = 4096;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

SecretRead readSecretFile(const std::string& path)
{
    SecretRead out;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; O_CLOEXEC
    // keeps the descriptor out of programs started with exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        out.error = "cannot open credential file " + path + ": " + std::strerror(errno);
        return out;
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the file checked is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = "credential file " + path + " is not a regular file";
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        out.error = "credential file " + path + " may be read by others (mode must be 0600)";
    } else if (st.st_size > kMaxBytes) {
        out.error = "credential file " + path + " is too large for a credential";
    } else {
        std::string text(size_t(st.st_size), '\0');
        size_t got = 0;
        // A read may return less than asked or be interrupted by a signal, so it repeats until the
        // size fstat gave is filled.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // Drops the zero bytes left over when the file ended early.
        text.resize(got);
        size_t b = 0, e = text.size();
        while (b < e && blank(text[b]))
            ++b;
        while (e > b && blank(text[e - 1]))
            --e;
        out.secret = text.substr(b, e - b);
        if (out.secret.empty())
            out.error = "credential file " + path + " is empty";
        else if (out.secret.find_first_of("\r\n") != std::string::npos)
            out.error = "credential file " + path + " holds more than one line";
    }
    ::close(fd);
    // Matters for the multi-line case, where the secret is already filled.
    if (!out.error.empty())
        out.secret.clear();
    return out;
}

} // namespace enrich::upstream

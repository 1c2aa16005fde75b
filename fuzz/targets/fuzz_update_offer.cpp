// The update check's version document: this platform's entry, and whether it offers more than
// the installed version and build.
#include "fuzz_input.h"

#include "base/version.h"
#include "platform/url_opener.h"
#include "readers/json_depth.h"
#include "services/update/update_service.h"

#include <QUrl>

using namespace fuzz_input;

// Asks for an offer against the installed version and build, checks the offer if there is one,
// then tests the version comparison by itself. Input that gives no offer still does useful work,
// since its whole text then stands in as a version.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = raw(data, size);
    const QString installed = AppVersion::version();
    const int build = AppVersion::buildNumber();
    const auto info = UpdateService::offer(document, installed, build);
    if (info) {
        check(!json_depth::exceeds(std::string_view(document.constData(), size_t(document.size()))),
              "a document nested past the limit is refused");
        // The build number decides first. With build 40 installed, 41 is an offer whatever its
        // version text, 40 needs a greater version, and 39 is never one.
        check(info->build > build || (info->build == build && UpdateService::semverGreater(info->version, installed)),
              "an offer is newer than what is installed", info->version);
        check(!info->url.isEmpty(), "an offer has an address");
        check(info->currentVersion == installed, "the installed version is the one given");
        (void)info->isStore();
        (void)UrlOpener::isWebPage(QUrl(info->url, QUrl::StrictMode));
    }
    // The comparison is a strict order whatever the texts say.
    const QString offered = info ? info->version : text(view(data, size));
    // Both rules must hold for arbitrary text as well. Two versions that compare equal satisfy
    // them, as neither is greater.
    check(!UpdateService::semverGreater(offered, offered), "no version is greater than itself", offered);
    check(!(UpdateService::semverGreater(offered, installed) && UpdateService::semverGreater(installed, offered)),
          "never greater both ways", offered);
    return 0;
}

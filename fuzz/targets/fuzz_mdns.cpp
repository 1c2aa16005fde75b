// An mDNS answer packet as the Cast discovery reads it, then the services its records name.
#include "fuzz_input.h"

#include "services/cast/mdns_query.h"

using namespace fuzz_input;

// The packet's records come out of parseResponse and go into services, with the matching PTR
// records counted in between as an upper bound. Three pointers to the Cast type may give three
// services or fewer. A packet that does not parse ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto records = mdns::parseResponse(raw(data, size));
    if (!records)
        return 0;
    for (const mdns::Record& r : *records)
        check(r.name == r.name.toLower(), "record names are lower case", r.name);
    const QString type = QStringLiteral("_googlecast._tcp.local");
    qsizetype pointers = 0;
    // Plain equality is enough here because the loop above has already required lower-case names.
    for (const mdns::Record& r : *records)
        pointers += r.type == mdns::PTR && r.name == type ? 1 : 0;
    const QList<mdns::Service> found = mdns::services(*records, type);
    check(found.size() <= pointers, "a service for each pointer at most");
    for (const mdns::Service& s : found)
        check(!s.instance.isEmpty(), "a service has a name");
    return 0;
}

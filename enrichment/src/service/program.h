// The command line of quendal-enrichment: serve, import, import-warnings.
#pragma once

namespace enrich {

// platform: the version document's entry the app reads.
int runProgram(int argc, char** argv, const char* platform);

} // namespace enrich

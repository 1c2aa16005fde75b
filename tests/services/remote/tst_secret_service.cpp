// Whether this run has a Secret Service: without one the pairing tests of remote_host and
// remote_client skip their pairing functions, and this test reports "Skipped" to say so in a
// bare ctest run (QtTest's skip lines show only with --output-on-failure).
#include "remote_host_setup.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (remoteKeyringAnswers())
        return 0;
    std::fprintf(stderr, "no Secret Service on the session bus: the pairing tests of remote_host and remote_client "
                         "were skipped (run them through scripts/test)\n");
    return 77;
}

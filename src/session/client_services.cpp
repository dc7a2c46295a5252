/*
 * Keeps one process-wide pointer to the caller's service set; calling Services() before an
 * install, or after installing nullptr, prints a message and aborts.
 */
#include "session/client_services.h"

#include <cstdio>
#include <cstdlib>

namespace orvel {

namespace {
ClientServices* installed = nullptr;
}

void InstallServices(ClientServices* services) { installed = services; }

bool HasServices() { return installed != nullptr; }

ClientServices& Services() {
    if (!installed) {
        std::fprintf(stderr, "Services() called before InstallServices()\n");
        std::abort();
    }
    return *installed;
}

} // namespace orvel

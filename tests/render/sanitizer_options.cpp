// Leak-check settings for the window tests under AddressSanitizer. SDL's D-Bus connection and
// Mesa's GL driver keep a few allocations for the life of the process by design. The driver is
// unloaded when the display closes, which leaves its frames nameless in the report, so the tests
// keep it loaded. Everything allocated by our own code is still checked.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n";
}

namespace {
#if defined(__SANITIZE_ADDRESS__)
const bool kDriverPinned = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr;
}();
#endif
} // namespace

// What the sanitized view suites report, and where they write their renders.
#include <cstdlib>

// Memory errors only. Leaks are not checked here: the QML engine, the OpenGL driver and fontconfig
// keep allocations for the life of the process, and the plain libraries under the views fill
// containers that instrumented code reads, which container annotations would take for overflows.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:detect_container_overflow=0"; }

namespace {

// The plain suites write the same renders; these go to a folder of their own.
const bool rendersApart = [] { return setenv("KORVI_SCREENSHOT_DIR", KORVI_SANITIZED_SCREENSHOTS, 0) == 0; }();

}  // namespace

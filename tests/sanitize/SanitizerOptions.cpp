// What the sanitized suites report. Container annotations are off: the plain libraries they link
// fill containers that instrumented code reads, which the annotations would take for overflows.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:detect_container_overflow=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

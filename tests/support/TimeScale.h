#pragma once
// The one scale of the bounds tests put on their waits. A test waits for its event (the socket up,
// the item shown, the answer in); the bound on that wait only decides when a program that never
// gets there has failed. On a slow or shared machine everything takes longer, so the test command
// sets KORVI_TEST_TIME_SCALE (a whole number; 1 when unset) and every bound is that many times
// longer: testsupport::waitUntil's, the view harness's, the development peers' starts, and CTest's
// limit on each test (cmake/TestTimeScale.cmake). A wait that sees its event ends then, so the
// scale costs nothing on a machine that keeps up.
//
// Header-only, for the test libraries outside tests/ (the development peers' and the store's).
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testsupport {

inline int timeScale() {
    static const int scale = [] {
        const char* text = std::getenv("KORVI_TEST_TIME_SCALE");
        int value = 1;
        if (!text) return 1;
        const char* end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, value);
        return error == std::errc() && stop == end && value >= 1 && value <= 100 ? value : 1;
    }();
    return scale;
}

// A bound on a wait, on this machine's scale.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound) { return bound * timeScale(); }
// The same for Qt's waits that take their bound in milliseconds (QProcess::waitForFinished and others).
inline int scaledMs(int bound) { return bound * timeScale(); }

}  // namespace testsupport

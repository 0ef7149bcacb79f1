// Shared main of every test binary: Qt runs offscreen with the software renderer, one
// QApplication lives for the whole run, and GoogleTest runs the cases on the main thread.
// Suites of views (KORVI_VIEW_TEST=1, set by korvi_add_gtest's VIEWS) render on the X display
// the test command starts, with OpenGL, so what they grab is what a desktop shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* views = std::getenv("KORVI_VIEW_TEST");
    const char* display = std::getenv("DISPLAY");
    if (views && *views == '1' && display && *display) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QT_QUICK_BACKEND", "software", 0);
    }
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

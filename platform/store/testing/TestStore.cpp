/*
 * Waits for a test condition by running the Qt event loop in slices of at most 5 ms until it holds
 * or the scaled time-out runs out.
 */
#include "platform/store/testing/TestStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "tests/support/TimeScale.h"

namespace platform::store::testing_detail {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    timeout = testsupport::scaled(timeout);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        const auto left = timeout.count() - elapsed.elapsed();
        // Checks once more at the deadline, so work that finished in the last slice still counts.
        if (left <= 0) return done();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(std::min<long long>(left, 5)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace platform::store::testing_detail

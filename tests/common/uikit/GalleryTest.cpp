// The kit gallery: every element rendered on Xvfb with OpenGL into screenshots/kit/.
#include <gtest/gtest.h>

#include "common/uikit/UiKit.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

using testsupport::ViewHarness;

TEST(Gallery, Placeholder) {
    ViewHarness view(QSize(200, 100));
    uikit::initialize(view.engine());
    ASSERT_TRUE(view.load("import QtQuick\nimport Korvi.UiKit\nRectangle { color: Theme.maroon }"));
    view.capture("kit/placeholder.png");
}

// One QApplication for every GUI test, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The rename dialog reads its journals and undo record here, never in the user's folder.
    const brimsel::test::TempDir stateHome;
    setenv("XDG_STATE_HOME", stateHome.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// One QApplication for every rename-dialog test, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <cstdlib>

#include "support/test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Journals and undo records go to a folder of the tests' own, never the user's.
    const brimsel::test::TempDir stateHome;
    setenv("XDG_STATE_HOME", stateHome.path().c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// One QApplication on the offscreen platform, with a private session bus for the desktop calls.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "private_bus.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A Chinese desktop, whatever the shell says: the toolkit's own texts must follow it.
    // Set here rather than in the test's environment list, where a ';' would split it.
    setenv("LANG", "zh_CN.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Every session-bus connection of the process, the program's own included, goes here.
    auto bus = std::make_unique<brimsel::test::PrivateBus>();
    if (!bus->Address().empty()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    bus.reset();
    return status;
}

// One QApplication on the offscreen platform, with a private session bus for the desktop calls.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "private_bus.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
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

#pragma once
// A session bus of the test's own (dbus-daemon with a minimal configuration), so that what
// the program says to the desktop can be recorded without touching the user's session.
#include <string>

namespace brimsel::test {

class PrivateBus {
public:
    PrivateBus();  // starts the daemon; Address() is empty when that failed
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& Address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    int pid_ = -1;
};

}  // namespace brimsel::test

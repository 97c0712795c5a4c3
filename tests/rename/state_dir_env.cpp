// Every batch of these tests journals into a folder of its own, never the user's state folder.
#include <cstdlib>
#include <memory>

#include "support/test_support.h"

namespace {

struct PrivateStateHome {
    PrivateStateHome() : dir(std::make_unique<brimsel::test::TempDir>()) {
        setenv("XDG_STATE_HOME", dir->path().c_str(), 1);
    }
    std::unique_ptr<brimsel::test::TempDir> dir;
};

const PrivateStateHome privateStateHome;

}  // namespace

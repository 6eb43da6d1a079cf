// The entry of the test programs that bring no main of their own: GoogleTest with a settings home
// of this process's own.
#include "platform/UserDefaults.h"
#include "support/ProcessConfigHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::ProcessConfigHome home;
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Settings changes still waiting for their write go to the home before it is removed, not
    // into a new one at exit.
    platform::UserDefaults::flushAll();
    return status;
}

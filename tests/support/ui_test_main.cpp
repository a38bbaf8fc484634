// Test main for suites that need the user-interface thread and an application object.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/application.h"
#include "platform/testing.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // real widgets, no display needed
    ::testing::InitGoogleTest(&argc, argv);
    CWinApp app(u"Folivant");
    platform::testing::UiScope ui;
    return RUN_ALL_TESTS();
}

// Test main for suites that need the user-interface thread and an application object.
#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/testing.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CWinApp app(u"Folivant");
    platform::testing::UiScope ui;
    return RUN_ALL_TESTS();
}

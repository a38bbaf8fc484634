// The display that keys the single-instance rule: one folder per desktop session.
#include <gtest/gtest.h>

#include <string>

#include "kernel/single_instance.h"

namespace {

// Rows show the rules: the screen after the dot is dropped, so ":0", ":0.0" and ":0.1" share one
// folder. "/" and ":" are escaped as %2F and %3A, so even "../..:0" has no path separator. A set
// display wins over wayland, and an empty one counts as unset. With neither set, the result is
// empty.
TEST(DisplayFolderName, OnePerDisplayWhateverTheScreenAndSafeAsAFileName)
{
    const struct {
        const char* display;
        const char* wayland;
        const char* folder;
    } cases[] = {
        {":0", nullptr, "x11-%3A0"},
        {":0.0", nullptr, "x11-%3A0"},
        {":0.1", nullptr, "x11-%3A0"},
        {":1", nullptr, "x11-%3A1"},
        {"host:10.0", nullptr, "x11-host%3A10"},
        {"host:10", nullptr, "x11-host%3A10"},
        {"host.example.org:10", nullptr, "x11-host.example.org%3A10"},
        {"host.example.org:10.2", nullptr, "x11-host.example.org%3A10"},
        {"unix/:3", nullptr, "x11-unix%2F%3A3"},
        {"../..:0", nullptr, "x11-..%2F..%3A0"},
        {":0", "wayland-0", "x11-%3A0"},
        {"", "wayland-0", "wayland-wayland-0"},
        {nullptr, "wayland-1", "wayland-wayland-1"},
        {nullptr, "/run/user/1000/wayland-0", "wayland-%2Frun%2Fuser%2F1000%2Fwayland-0"},
        {nullptr, nullptr, ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " / " + (c.wayland ? c.wayland : "(unset)"));
        EXPECT_EQ(platform::DisplayFolderName(c.display, c.wayland), c.folder);
    }

    // A name too long for a socket's path in the folder is hashed, still one per display.
    const std::string longHost(60, 'h');
    const std::string a = platform::DisplayFolderName((longHost + ":1.0").c_str(), nullptr);
    EXPECT_EQ(a.size(), std::string("x11-hash-0123456789abcdef").size()) << a;
    EXPECT_EQ(a.find_first_of("/:"), std::string::npos) << a;
    EXPECT_EQ(platform::DisplayFolderName((longHost + ":1").c_str(), nullptr), a);
    EXPECT_NE(platform::DisplayFolderName((longHost + ":2").c_str(), nullptr), a);
}

}  // namespace

// folivant-rc: compiles a resource script into the C++ tables of platform/resources.h.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "script.h"
#include "script_error.h"
#include "source_writer.h"

namespace rc {

struct CompileOptions {
    std::vector<std::filesystem::path> includeDirs;  // searched after the including file's folder
};

// Compiles script text as if it were the file at path: messages name path, and includes,
// bitmaps and icons are found relative to its folder. Throws ScriptError.
Script CompileScriptText(std::string_view text, const std::filesystem::path& path, const CompileOptions& options = {});

Script CompileScript(const std::filesystem::path& path, const CompileOptions& options = {});

}  // namespace rc

// The C++ source that holds a compiled script as the tables of platform/resources.h and
// registers them when the program starts; and the make-style list of the files it came from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace rc {

std::string WriteResourceSource(const Script& script, std::string_view scriptName);

// "target: input input ...", for the build tool to know when to compile again.
std::string WriteDepfile(const std::string& target, const std::vector<std::string>& inputs);

}  // namespace rc

// Names a resource script may use without defining them: window, dialog and control styles,
// the standard command ids and the language ids. The Windows headers give them to rc; here
// they are built in, and including those headers is accepted and does nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace rc {

struct Symbol {
    std::string_view name;
    std::uint32_t value;
};

std::span<const Symbol> PredefinedSymbols();

// True for the system headers whose names the built-in symbols stand for (windows.h,
// winres.h, afxres.h, ...), compared without letter case.
bool IsBuiltInHeader(std::string_view fileName);

}  // namespace rc

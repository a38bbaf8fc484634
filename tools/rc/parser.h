// The statements of a resource script: LANGUAGE, DIALOG/DIALOGEX with their controls,
// STRINGTABLE, BITMAP and ICON. Reads the files that BITMAP and ICON name.
#pragma once

#include <vector>

#include "lexer.h"
#include "script.h"

namespace rc {

// end is where the script ends, for messages about a statement left unfinished.
Script ParseScript(const std::vector<Token>& tokens, const Location& end);

}  // namespace rc

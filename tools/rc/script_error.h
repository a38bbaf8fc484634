// A fault in a resource script, reported as "file:line: error: message".
#pragma once

#include <stdexcept>
#include <string>

#include "script.h"

namespace rc {

class ScriptError : public std::runtime_error {
public:
    ScriptError(const Location& where, const std::string& message)
        : std::runtime_error(where.file + ":" + std::to_string(where.line) + ": error: " + message),
          m_where(where),
          m_message(message)
    {
    }

    const Location& where() const { return m_where; }
    const std::string& message() const { return m_message; }

private:
    Location m_where;
    std::string m_message;
};

}  // namespace rc

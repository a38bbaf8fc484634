// Tokens of a resource script line: names, numbers, string literals and punctuation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace rc {

enum class TokenKind { Identifier, Number, String, Punct };

struct Token {
    TokenKind kind = TokenKind::Punct;
    std::string text;       // the spelling (identifier, number, punctuation)
    std::uint32_t value = 0;  // Number
    std::u16string string;  // String, escapes and "" already resolved
    Location where;

    bool Is(std::string_view punct) const { return kind == TokenKind::Punct && text == punct; }
};

// Splits one logical line (comments already removed) into tokens. Text outside ASCII is only
// allowed in string literals, and only once the script has declared UTF-8 (utf8 true).
std::vector<Token> Tokenize(std::string_view line, const Location& where, bool utf8);

// The index just past the string or character literal that opens at text[start] (a quote), or
// npos when it is not closed on this line. Inside "...", a doubled "" is a quote character.
std::size_t SkipQuoted(std::string_view text, std::size_t start);

// UTF-16 text as UTF-8 (file names of BITMAP and ICON statements).
std::string ToUtf8(std::u16string_view text);

}  // namespace rc

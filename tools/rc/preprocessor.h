// The preprocessor of resource scripts: comments, line splices, #include, object-like
// #define/#undef, #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma code_page and #error.
// It hands the parser the script's tokens with every defined name replaced by its value.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace rc {

class Preprocessor {
public:
    explicit Preprocessor(std::vector<std::filesystem::path> includeDirs = {});

    // The tokens of the script text; path names it in messages and anchors relative includes.
    std::vector<Token> Run(std::string_view text, const std::filesystem::path& path);

    // Every file read so far, the script's includes (not the script itself).
    const std::vector<std::string>& Includes() const { return m_includes; }

private:
    struct Macro {
        std::vector<Token> body;
        bool functionLike = false;
        bool builtIn = false;
        std::string problem;  // why the body could not be read; reported where the name is used
        Location where;
    };
    struct Conditional {
        bool active;        // lines of the current branch are read
        bool parentActive;  // the enclosing branch is read
        bool taken;         // one branch has been chosen
        bool sawElse;
        Location where;
    };

    void ProcessFile(std::string_view text, const std::filesystem::path& path, bool directivesOnly, int depth);
    void Directive(std::string_view line, const Location& where, std::vector<Conditional>& conditions,
                   const std::filesystem::path& path, int depth);
    void Include(std::string_view argument, const Location& where, const std::filesystem::path& from, int depth);
    void Define(std::string_view argument, const Location& where);
    void Pragma(std::string_view argument, const Location& where, const std::filesystem::path& path);
    bool EvaluateCondition(std::string_view expression, const Location& where);
    void Expand(const Token& token, std::vector<Token>& out, std::vector<std::string>& expanding) const;

    std::vector<std::filesystem::path> m_includeDirs;
    std::filesystem::path m_scriptDir;
    std::map<std::string, Macro, std::less<>> m_macros;
    std::set<std::filesystem::path> m_onceFiles;
    std::vector<std::string> m_includes;
    std::vector<Token> m_tokens;
    bool m_utf8 = false;
};

// The whole contents of a file, or an error at where if it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path, const Location& where, const std::string& what);

}  // namespace rc

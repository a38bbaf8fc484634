#include "preprocessor.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "script_error.h"
#include "symbols.h"

namespace rc {
namespace {

// The script itself is depth 0, so files 32 includes deep are read and the 33rd nested #include
// throws.
constexpr int kMaxIncludeDepth = 32;

// Only spaces and tabs count; an all-blank line gives an empty view, e.g. "  #if X \t" becomes
// "#if X".
std::string_view Trim(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Headers shared with C and C++ code: rc reads only their directives.
bool IsHeaderFile(const std::filesystem::path& path)
{
    // Compared in lower case, so "RES.H" counts as a header too.
    const std::string extension = Lower(path.extension().string());
    return extension == ".h" || extension == ".hh" || extension == ".hpp" || extension == ".c";
}

// One physical line without its comments; a block comment left open carries over in inComment.
std::string StripComments(std::string_view line, bool& inComment)
{
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (inComment) {
            // Inside a block comment only its close matters; with none on this line the rest is
            // dropped and inComment stays set for the next line.
            const std::size_t end = line.find("*/", i);
            if (end == std::string_view::npos)
                break;
            inComment = false;
            i = end + 2;
            out += ' ';
            continue;
        }
        const char c = line[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = SkipQuoted(line, i);
            if (end == std::string_view::npos) {  // left for the tokenizer to report
                out += line.substr(i);
                break;
            }
            out += line.substr(i, end - i);
            i = end;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            inComment = true;
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Only kind and text are compared, not locations, so one definition seen from two files matches;
// the four-iterator form also requires equal lengths.
bool SameBody(const std::vector<Token>& a, const std::vector<Token>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Token& x, const Token& y) { return x.kind == y.kind && x.text == y.text; });
}

// #if arithmetic over the expanded tokens; names left undefined count as 0, as in C.
class ConditionEvaluator {
public:
    // Keeps a reference to the tokens, so the vector must outlive the evaluator; every error
    // reports the directive's location.
    ConditionEvaluator(const std::vector<Token>& tokens, const Location& where) : m_tokens(tokens), m_where(where) {}

    std::int64_t Evaluate()
    {
        // Parses one whole expression from the lowest precedence; leftovers such as "1 2" throw.
        if (m_tokens.empty())
            throw ScriptError(m_where, "#if without a condition");
        const std::int64_t value = Binary(1);
        if (m_pos != m_tokens.size())
            throw ScriptError(m_where, "unexpected '" + m_tokens[m_pos].text + "' in #if condition");
        return value;
    }

private:
    // Higher numbers bind tighter; 0 marks a token that is not a binary operator, such as ")",
    // which ends the loop in Binary.
    static int Precedence(const std::string& op)
    {
        static const std::map<std::string, int> table = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
        };
        const auto it = table.find(op);
        return it == table.end() ? 0 : it->second;
    }

    // Precedence climbing: the right operand is parsed with precedence + 1, making equal operators
    // left-associative. "1 - 2 - 3": the right side of the first '-' stops at the second '-' (9 <
    // 10), giving -1, then the loop applies "- 3" for -4. "1 + 2 * 3" gives 1 + 6 = 7.
    std::int64_t Binary(int minimum)
    {
        std::int64_t left = Unary();
        while (m_pos < m_tokens.size() && m_tokens[m_pos].kind == TokenKind::Punct) {
            const std::string op = m_tokens[m_pos].text;
            const int precedence = Precedence(op);
            if (precedence == 0 || precedence < minimum)
                break;
            ++m_pos;
            const std::int64_t right = Binary(precedence + 1);
            // Both operands are already evaluated here, so "0 && 1 / 0" still throws division by
            // zero.
            left = Apply(op, left, right);
        }
        return left;
    }

    std::int64_t Apply(const std::string& op, std::int64_t a, std::int64_t b) const
    {
        if ((op == "/" || op == "%") && b == 0)
            throw ScriptError(m_where, "division by zero in #if condition");
        if (op == "||") return a || b;
        if (op == "&&") return a && b;
        if (op == "|") return a | b;
        if (op == "^") return a ^ b;
        if (op == "&") return a & b;
        if (op == "==") return a == b;
        if (op == "!=") return a != b;
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        // The count is masked to 0..63, so 1 << 64 gives 1; shifting as unsigned keeps signed
        // overflow out of the left shift. Comparisons return 0 or 1.
        if (op == "<<") return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << (b & 63));
        if (op == ">>") return a >> (b & 63);
        if (op == "+") return a + b;
        if (op == "-") return a - b;
        if (op == "*") return a * b;
        if (op == "/") return a / b;
        return a % b;
    }

    // Prefix operators recurse, so "!!-1" gives 1; "(" starts a full subexpression that must end
    // with ")".
    std::int64_t Unary()
    {
        if (m_pos >= m_tokens.size())
            throw ScriptError(m_where, "#if condition ends too early");
        const Token& token = m_tokens[m_pos++];
        if (token.Is("!")) return !Unary();
        if (token.Is("~")) return ~Unary();
        if (token.Is("-")) return -Unary();
        if (token.Is("+")) return Unary();
        if (token.Is("(")) {
            const std::int64_t value = Binary(1);
            if (m_pos >= m_tokens.size() || !m_tokens[m_pos].Is(")"))
                throw ScriptError(m_where, "missing ')' in #if condition");
            ++m_pos;
            return value;
        }
        if (token.kind == TokenKind::Number)
            return token.value;
        // Identifiers that reach here had no macro to expand into, so they count as 0.
        if (token.kind == TokenKind::Identifier)
            return 0;
        throw ScriptError(m_where, "unexpected '" + token.text + "' in #if condition");
    }

    const std::vector<Token>& m_tokens;
    Location m_where;
    // Index of the next unread token.
    std::size_t m_pos = 0;
};

}  // namespace

std::string ReadFileBytes(const std::filesystem::path& path, const Location& where, const std::string& what)
{
    // Binary mode hands the bytes over unchanged; open and read failures give distinct messages,
    // with what naming the kind of file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScriptError(where, "cannot open " + what + " '" + path.string() + "'");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw ScriptError(where, "cannot read " + what + " '" + path.string() + "'");
    return buffer.str();
}

Preprocessor::Preprocessor(std::vector<std::filesystem::path> includeDirs) : m_includeDirs(std::move(includeDirs))
{
    // Each predefined symbol becomes a one-number macro, usable in #if and #ifdef; builtIn lets a
    // script redefine it without the conflict error in Define.
    for (const Symbol& symbol : PredefinedSymbols()) {
        Macro macro;
        Token value;
        value.kind = TokenKind::Number;
        value.text = std::to_string(symbol.value);
        value.value = symbol.value;
        macro.body.push_back(value);
        macro.builtIn = true;
        m_macros.emplace(std::string(symbol.name), std::move(macro));
    }
}

std::vector<Token> Preprocessor::Run(std::string_view text, const std::filesystem::path& path)
{
    m_tokens.clear();
    // Every #include searches the script's own directory.
    m_scriptDir = path.parent_path();
    ProcessFile(text, path, false, 0);
    return std::move(m_tokens);
}

void Preprocessor::ProcessFile(std::string_view text, const std::filesystem::path& path, bool directivesOnly, int depth)
{
    const std::string name = path.string();
    // The flag is not cleared when this file ends, so it also governs the files and lines read
    // after it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {  // a byte-order mark declares UTF-8
        text.remove_prefix(3);
        m_utf8 = true;
    }
    // Each file has its own #if stack, so a group must close in the file that opened it.
    std::vector<Conditional> conditions;
    bool inComment = false;
    Location commentStart{name, 0};
    std::size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        std::string logical;
        // A logical line is reported at its first physical line.
        const int firstLine = lineNumber + 1;
        bool continued = false;
        do {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view physical = text.substr(pos, end - pos);
            if (!physical.empty() && physical.back() == '\r')
                physical.remove_suffix(1);
            // Clamped so a last line without '\n' still ends the loop.
            pos = std::min(end + 1, text.size());
            ++lineNumber;
            const bool wasInComment = inComment;
            std::string clean = StripComments(physical, inComment);
            if (inComment && !wasInComment)
                commentStart.line = lineNumber;
            // Continuation looks at the line after comments are removed, so "// note \" does not
            // continue, and a line ending inside a block comment never does. "#define A 1 \" then
            // "+ 2" becomes "#define A 1 + 2".
            continued = !inComment && !clean.empty() && clean.back() == '\\';
            if (continued)
                clean.pop_back();
            logical += clean;
        } while (continued && pos < text.size());

        const Location where{name, firstLine};
        const std::string_view content = Trim(logical);
        // Directives are seen even in inactive regions so #elif, #else and #endif stay matched;
        // Directive ignores the rest there.
        if (!content.empty() && content.front() == '#') {
            Directive(content.substr(1), where, conditions, path, depth);
            continue;
        }
        const bool active = conditions.empty() || conditions.back().active;
        if (!active || directivesOnly || content.empty())
            continue;
        // Fresh per line: only nesting within one expansion is guarded.
        std::vector<std::string> expanding;
        for (const Token& token : Tokenize(content, where, m_utf8))
            Expand(token, m_tokens, expanding);
    }
    if (inComment)
        throw ScriptError(commentStart, "comment is not closed");
    if (!conditions.empty())
        throw ScriptError(conditions.back().where, "#if without #endif");
}

void Preprocessor::Directive(std::string_view line, const Location& where, std::vector<Conditional>& conditions,
                             const std::filesystem::path& path, int depth)
{
    line = Trim(line);
    std::size_t nameEnd = 0;
    // The directive name is the leading run of letters, digits and '_'; a bare "#" gives an empty
    // name and is ignored.
    while (nameEnd < line.size() && (std::isalnum(static_cast<unsigned char>(line[nameEnd])) || line[nameEnd] == '_'))
        ++nameEnd;
    const std::string directive(line.substr(0, nameEnd));
    const std::string_view argument = Trim(line.substr(nameEnd));
    const bool active = conditions.empty() || conditions.back().active;

    // Tokenizes only when called, so an #ifdef in an inactive region is not checked.
    const auto oneName = [&]() {
        const std::vector<Token> tokens = Tokenize(argument, where, m_utf8);
        if (tokens.size() != 1 || tokens[0].kind != TokenKind::Identifier)
            throw ScriptError(where, "#" + directive + " expects one name");
        return tokens[0].text;
    };
    if (directive == "ifdef" || directive == "ifndef") {
        bool value = false;
        // In an inactive region the group is marked already taken and no condition is read, so no
        // branch of it can become active.
        if (active)
            value = m_macros.contains(oneName()) == (directive == "ifdef");
        conditions.push_back({active && value, active, !active || value, false, where});
        return;
    }
    if (directive == "if") {
        // The condition is evaluated only when the enclosing region is active.
        const bool value = active && EvaluateCondition(argument, where);
        conditions.push_back({value, active, !active || value, false, where});
        return;
    }
    if (directive == "elif" || directive == "else" || directive == "endif") {
        if (conditions.empty())
            throw ScriptError(where, "#" + directive + " without #if");
        Conditional& top = conditions.back();
        if (directive == "endif") {
            conditions.pop_back();
            return;
        }
        // After #else, any further #elif or #else throws.
        if (top.sawElse)
            throw ScriptError(where, "#" + directive + " after #else");
        if (directive == "else") {
            top.sawElse = true;
            // #else is active only if the parent is active and no earlier branch was taken.
            top.active = top.parentActive && !top.taken;
            top.taken = true;
        } else {
            // Once a branch was taken the #elif expression is not evaluated at all. "#if 1 / #elif
            // 1 / #else" leaves only the first branch active.
            top.active = top.parentActive && !top.taken && EvaluateCondition(argument, where);
            top.taken = top.taken || top.active;
        }
        return;
    }
    // In inactive regions every remaining directive, #error and unknown names included, is
    // skipped.
    if (!active)
        return;

    if (directive == "include") {
        Include(argument, where, path, depth);
    } else if (directive == "define") {
        Define(argument, where);
    } else if (directive == "undef") {
        // Removing a name that is not defined does nothing; built-in names can be removed too.
        m_macros.erase(oneName());
    } else if (directive == "pragma") {
        Pragma(argument, where, path);
    } else if (directive == "error") {
        throw ScriptError(where, "#error " + std::string(argument));
    } else if (!directive.empty()) {
        throw ScriptError(where, "unknown directive #" + directive);
    }
}

void Preprocessor::Include(std::string_view argument, const Location& where, const std::filesystem::path& from, int depth)
{
    if (argument.size() < 2 || !((argument.front() == '"' && argument.back() == '"') ||
                                 (argument.front() == '<' && argument.back() == '>')))
        throw ScriptError(where, "#include expects \"file\" or <file>");
    std::string name(argument.substr(1, argument.size() - 2));
    // Backslashes become '/' so paths written with either separator resolve on every platform.
    std::replace(name.begin(), name.end(), '\\', '/');

    // Search order: the including file's directory (quoted form only), then the script directory,
    // then the include directories in the order given.
    std::vector<std::filesystem::path> candidates;
    if (argument.front() == '"')
        candidates.push_back(from.parent_path());
    candidates.push_back(m_scriptDir);
    candidates.insert(candidates.end(), m_includeDirs.begin(), m_includeDirs.end());
    std::filesystem::path found;
    for (const std::filesystem::path& dir : candidates) {
        // The error_code makes an unreadable candidate count as not found instead of throwing.
        std::error_code error;
        const std::filesystem::path candidate = dir / name;
        if (std::filesystem::is_regular_file(candidate, error)) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        // Names that IsBuiltInHeader accepts are skipped silently when no file is found.
        if (IsBuiltInHeader(name))
            return;
        throw ScriptError(where, "cannot find include file '" + name + "'");
    }
    // Checked after the search, so a missing file is reported before nesting depth.
    if (depth + 1 > kMaxIncludeDepth)
        throw ScriptError(where, "#include nested too deeply");
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(found, error);
    if (m_onceFiles.contains(error ? found : canonical))
        return;
    const std::string text = ReadFileBytes(found, where, "include file");
    m_includes.push_back(found.string());
    ProcessFile(text, found, IsHeaderFile(found), depth + 1);
}

void Preprocessor::Define(std::string_view argument, const Location& where)
{
    std::size_t nameEnd = 0;
    while (nameEnd < argument.size() &&
           (std::isalnum(static_cast<unsigned char>(argument[nameEnd])) || argument[nameEnd] == '_'))
        ++nameEnd;
    // "#define 1X" or "#define" alone throws.
    if (nameEnd == 0 || std::isdigit(static_cast<unsigned char>(argument[0])))
        throw ScriptError(where, "#define expects a name");
    const std::string name(argument.substr(0, nameEnd));
    Macro macro;
    macro.where = where;
    // Only '(' directly after the name makes it function-like; "X (a)" is object-like with a body
    // starting at "(". A function-like macro fails only when it is used.
    if (nameEnd < argument.size() && argument[nameEnd] == '(') {
        macro.functionLike = true;
    } else {
        // A body the tokenizer rejects is kept as a problem and reported only if the macro is
        // used, so such definitions in headers are harmless otherwise.
        try {
            macro.body = Tokenize(argument.substr(nameEnd), where, m_utf8);
        } catch (const ScriptError& error) {
            macro.problem = error.message();
        }
    }
    const auto existing = m_macros.find(name);
    // Redefining is allowed with the same kind and identical tokens, or over a built-in; "#define
    // A 1" then "#define A 2" throws, citing the first definition.
    if (existing != m_macros.end() && !existing->second.builtIn &&
        (existing->second.functionLike != macro.functionLike || !SameBody(existing->second.body, macro.body)))
        throw ScriptError(where, "'" + name + "' is defined again with another value (first at " +
                                     existing->second.where.file + ":" + std::to_string(existing->second.where.line) + ")");
    m_macros[name] = std::move(macro);
}

void Preprocessor::Pragma(std::string_view argument, const Location& where, const std::filesystem::path& path)
{
    const std::vector<Token> tokens = Tokenize(argument, where, m_utf8);
    if (tokens.empty() || tokens[0].kind != TokenKind::Identifier)
        return;
    if (tokens[0].text == "once") {
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
        // Marks the current file; it is read to the end and only later includes of it are skipped.
        m_onceFiles.insert(error ? path : canonical);
        return;
    }
    if (tokens[0].text != "code_page")
        return;  // other pragmas mean nothing to resources
    // Exactly "( value )" is accepted.
    if (tokens.size() != 4 || !tokens[1].Is("(") || !tokens[3].Is(")"))
        throw ScriptError(where, "#pragma code_page expects (65001)");
    // The flag changes tokenizing for the rest of this file and every file read afterwards.
    if (tokens[2].kind == TokenKind::Number && tokens[2].value == 65001)
        m_utf8 = true;
    else if (tokens[2].kind == TokenKind::Identifier && tokens[2].text == "DEFAULT")
        m_utf8 = false;
    else
        throw ScriptError(where, "code page " + tokens[2].text + " is not supported; scripts are UTF-8 (65001)");
}

bool Preprocessor::EvaluateCondition(std::string_view expression, const Location& where)
{
    const std::vector<Token> tokens = Tokenize(expression, where, m_utf8);
    std::vector<Token> resolved;
    std::vector<std::string> expanding;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // "defined" is resolved before expansion so its operand is not replaced by the macro's
        // value; every other token is expanded.
        if (tokens[i].kind != TokenKind::Identifier || tokens[i].text != "defined") {
            Expand(tokens[i], resolved, expanding);
            continue;
        }
        const bool parenthesised = i + 1 < tokens.size() && tokens[i + 1].Is("(");
        const std::size_t nameAt = i + (parenthesised ? 2 : 1);
        if (nameAt >= tokens.size() || tokens[nameAt].kind != TokenKind::Identifier ||
            (parenthesised && (nameAt + 1 >= tokens.size() || !tokens[nameAt + 1].Is(")"))))
            throw ScriptError(where, "defined expects a name");
        Token value;
        value.kind = TokenKind::Number;
        value.value = m_macros.contains(tokens[nameAt].text) ? 1 : 0;
        value.text = std::to_string(value.value);
        value.where = where;
        resolved.push_back(value);
        // Skips past the name and any ")". In "defined(A) && B", i lands on ")" and the loop moves
        // on to "&&".
        i = nameAt + (parenthesised ? 1 : 0);
    }
    return ConditionEvaluator(resolved, where).Evaluate() != 0;
}

void Preprocessor::Expand(const Token& token, std::vector<Token>& out, std::vector<std::string>& expanding) const
{
    if (token.kind == TokenKind::Identifier) {
        const auto it = m_macros.find(token.text);
        // A name being expanded further up is output as is, so "#define A A+1" turns A into "A +
        // 1" instead of recursing forever.
        if (it != m_macros.end() && std::find(expanding.begin(), expanding.end(), token.text) == expanding.end()) {
            const Macro& macro = it->second;
            if (macro.functionLike)
                throw ScriptError(token.where, "function-like macro '" + token.text + "' is not supported");
            if (!macro.problem.empty())
                throw ScriptError(token.where, "'" + token.text + "' has an unreadable value: " + macro.problem);
            expanding.push_back(token.text);
            for (Token part : macro.body) {
                // Body tokens take the location of the use, so later errors point at where the
                // macro appears.
                part.where = token.where;
                Expand(part, out, expanding);
            }
            expanding.pop_back();
            return;
        }
    }
    out.push_back(token);
}

}  // namespace rc

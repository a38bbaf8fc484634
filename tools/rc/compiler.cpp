/*
 * Preprocesses a script's text, parses the resulting tokens, and returns the script with its
 * inputs ordered as follows: the script's own path, then every file the preprocessor included,
 * then the bitmap and icon files the parser read.
 */
#include "compiler.h"

#include <algorithm>

#include "parser.h"
#include "preprocessor.h"

namespace rc {

Script CompileScriptText(std::string_view text, const std::filesystem::path& path, const CompileOptions& options)
{
    Preprocessor preprocessor(options.includeDirs);
    const std::vector<Token> tokens = preprocessor.Run(text, path);
    // Counts lines, adding one for a last line without a newline: a\nb gives 2, a\n gives 1, and
    // empty text gives 0, which the next line raises to 1.
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
                      (text.empty() || text.back() == '\n' ? 0 : 1);
    const Location end{path.string(), std::max(lines, 1)};
    Script script = ParseScript(tokens, end);
    std::vector<std::string> inputs{path.string()};
    inputs.insert(inputs.end(), preprocessor.Includes().begin(), preprocessor.Includes().end());
    inputs.insert(inputs.end(), script.inputs.begin(), script.inputs.end());
    script.inputs = std::move(inputs);
    return script;
}

Script CompileScript(const std::filesystem::path& path, const CompileOptions& options)
{
    const std::string text = ReadFileBytes(path, Location{path.string(), 0}, "resource script");
    return CompileScriptText(text, path, options);
}

}  // namespace rc

// folivant-rc <script.rc> -o <output.cpp> [--depfile <file>] [-I <dir>]...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler.h"

namespace {

// Exit status 2 marks a wrong command line, as distinct from 1 for a failed compile or write.
int Usage()
{
    std::cerr << "usage: folivant-rc <script.rc> -o <output.cpp> [--depfile <file>] [-I <dir>]...\n";
    return 2;
}

// Writes through a temporary file, so that a failed run never leaves half a source behind.
bool WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // The temporary file sits beside the target, named as the target plus .tmp, so the rename
    // stays within one folder.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Opening, writing and flushing are each checked. The stream closes when this block ends,
        // before the rename.
        if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
            std::cerr << "folivant-rc: cannot write '" << temporary.string() << "'\n";
            return false;
        }
    }
    std::error_code error;
    // rename replaces an existing target, and failures are reported through error rather than as
    // an exception.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::cerr << "folivant-rc: cannot write '" << path.string() << "': " << error.message() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path script, output, depfile;
    rc::CompileOptions options;
    // An option that takes a value consumes the next argument. The first argument not starting
    // with a dash is the script. A second script, an unknown option or an option missing its value
    // all end in Usage.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-o" && hasValue)
            output = argv[++i];
        else if (argument == "--depfile" && hasValue)
            depfile = argv[++i];
        else if (argument == "-I" && hasValue)
            options.includeDirs.emplace_back(argv[++i]);
        else if (!argument.empty() && argument[0] != '-' && script.empty())
            script = argument;
        else
            return Usage();
    }
    if (script.empty() || output.empty())
        return Usage();

    try {
        const rc::Script compiled = rc::CompileScript(script, options);
        // The generated source receives only the script's file name, not its full path.
        if (!WriteFile(output, rc::WriteResourceSource(compiled, script.filename().string())))
            return 1;
        // The depfile is written only after the source has been written, and is built from the
        // output path and every compiled input.
        if (!depfile.empty() && !WriteFile(depfile, rc::WriteDepfile(output.string(), compiled.inputs)))
            return 1;
    } catch (const rc::ScriptError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "folivant-rc: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

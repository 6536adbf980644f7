// The form compiler: turns a readable form source into a form file.
//
//   pn_formc [-I DIR]... SOURCE OUTPUT
//
// Fonts and symbol files are looked up, compiled, in the -I directories. Warnings go to the error
// stream and still produce the form; a fault exits with 1 and a message naming the source line.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "form_compiler.hpp"

int main(int argc, char** argv) {
    formc::ResourceDirs dirs;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-I" && i + 1 < argc) {
            dirs.directories.emplace_back(argv[++i]);
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: pn_formc [-I DIR]... SOURCE OUTPUT\n");
        return 1;
    }
    try {
        std::vector<std::uint8_t> source = base::read_file(files[0], 16u << 20);
        formc::CompileResult result = formc::compile_form(
            std::string_view(reinterpret_cast<const char*>(source.data()), source.size()), dirs);
        for (const std::string& w : result.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", files[0].c_str(), w.c_str());
        base::replace_file(files[1], result.bytes);
    } catch (const formc::CompileError& e) {
        std::fprintf(stderr, "%s: %s\n", files[0].c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pn_formc: %s\n", e.what());
        return 1;
    }
    return 0;
}

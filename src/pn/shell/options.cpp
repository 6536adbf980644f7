/*
 * Turns the words after the program name into one command_options record and builds the usage
 * text. Parsing has two steps: the shared scanner of the forms library yields one option letter at
 * a time, then what it leaves over is taken as the file argument. Mistakes are counted and do not
 * stop the scan, so the caller gets a filled record and judges it by its error count.
 */
#include "pn/shell/options.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "forms/library.hpp"

namespace {

/// The option letters; a ':' after a letter means it takes an argument.
constexpr std::string_view option_letters = "?dawsitgl:m:";

} // namespace

command_options parse_command_line(const std::vector<std::string>& words) {
    command_options o;
    // The scanner counts the program name as argument 0; it never reads it.
    std::vector<const char*> argv;
    argv.reserve(words.size() + 1);
    argv.push_back("");
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    const int argc = int(argv.size());

    forms::FI_option_scanner& scan = forms::option_scanner();
    // The scanner object is shared and holds the scan position, so it is reset before each parse.
    scan = {};
    for (;;) {
        const int letter = forms::get_next_option(argc, argv.data(), option_letters);
        if (letter == -1) break;
        // The scanner leaves an empty argument when the command line ends before it.
        const std::string& argument = scan.argument;
        switch (letter) {
        case 'a':
            o.area_clip = 6;
            break;
        case 'd':
            o.use_file_as_is = 1;
            break;
        case 'g':
            o.generic_pixel_format = 1;
            break;
        case 'i':
            o.no_info_popups = 1;
            break;
        case 's':
        case 'w':
            o.builtin_settings = 1;
            break;
        case 't':
            o.textures_off = 1;
            break;
        case 'l':
            if (!argument.empty())
                o.startup_log = argument;
            else
                ++o.errors;
            break;
        case 'm': {
            // Setting bit 0x20 folds ASCII capitals, so Y (0x59) becomes y (0x79); only the first
            // character counts, and "yes" works like "y".
            const char first = argument.empty() ? '\0' : char(argument[0] | 0x20);
            if (first == 'y')
                o.dset_manipulations = 1;
            else if (first == 'n')
                o.dset_manipulations = 2;
            else
                ++o.errors;
            break;
        }
        default: // '?' and letters outside the option string
            ++o.errors;
            break;
        }
    }
    // scan.index counts the program name but words does not, hence the minus 1; the clamps keep
    // index within 0 to words.size(). With two words and scan.index 2, index is 1 and one word
    // remains.
    const std::size_t index = std::min(std::size_t(std::max(scan.index, 1)), argv.size()) - 1;
    const std::size_t remaining = words.size() - index;
    if (remaining > 1) ++o.errors;
    if (remaining >= 1) {
        if (o.errors == 0 && words[index] == "/?")
            o.help_asked = true;
        else
            o.file = words[index];
    }
    return o;
}

std::string usage_text(const std::string& program) {
    return base::format(
        "Panoscope version %s\n  usage: %s [-s] [-i] [-m (y|n)] [pn_interface_file or design_file]\n"
        "        -s  use default settings (not ones currently in .set file)\n"
        "        -i  no pop up informational startup messages (i.e screen switch)\n"
        "        -m  y = use any existing display set manipulations\n"
        "            n = clear any existing display set manipulations\n"
        "            (default is to prompt about any existing manipulations)\n",
        program_version, program.c_str());
}

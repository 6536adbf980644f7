#include "pn/shell/options.hpp"

#include "base/format.hpp"

namespace {

constexpr std::string_view option_letters = "?dawsitgl:m:";

/// Whether the letter takes an argument (-1 when it is no option letter).
int takes_argument(char letter) {
    if (letter == '?' || letter == ':') return -1;
    const auto at = option_letters.find(letter);
    if (at == std::string_view::npos) return -1;
    return at + 1 < option_letters.size() && option_letters[at + 1] == ':' ? 1 : 0;
}

} // namespace

command_options parse_command_line(const std::vector<std::string>& words) {
    command_options o;
    std::size_t index = 0;
    for (; index < words.size(); ++index) {
        const std::string& word = words[index];
        if (word.size() < 2 || word[0] != '-') break;
        for (std::size_t k = 1; k < word.size(); ++k) {
            const char letter = word[k];
            const int kind = takes_argument(letter);
            if (kind < 0) {
                ++o.errors;
                continue;
            }
            std::optional<std::string> argument;
            if (kind == 1) {
                if (k + 1 < word.size())
                    argument = word.substr(k + 1);
                else if (index + 1 < words.size())
                    argument = words[++index];
                k = word.size();
            }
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
                if (argument)
                    o.startup_log = *argument;
                else
                    ++o.errors;
                break;
            case 'm': {
                const char first = argument && !argument->empty() ? char((*argument)[0] | 0x20) : '\0';
                if (first == 'y')
                    o.dset_manipulations = 1;
                else if (first == 'n')
                    o.dset_manipulations = 2;
                else
                    ++o.errors;
                break;
            }
            default:
                ++o.errors;
                break;
            }
        }
    }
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

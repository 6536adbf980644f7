// Search paths, the font and symbol-file caches, colour maps and the library's default routines.
#include <algorithm>
#include <cmath>

#include "base/format.hpp"
#include "base/paths.hpp"
#include "base/resources.hpp"
#include "forms/gadget.hpp"
#include "winsys/events.hpp"
#include "winsys/fonts.hpp"
#include "winsys/streams.hpp"

namespace forms {
namespace {

// Keeps the library's search paths, finds and caches fonts and symbol files, maps the forms
// colours to screen colour slots, and supplies the default routines for text, files and keys. The
// routines returned by default_routines are thin entry points that mostly lead back to these
// lookups. Paths, caches and colour maps live in the shared library object, so a change affects
// every later lookup, and a colour map has to be built before colours are mapped through it. A
// separate scanner walks command-line options and keeps its place between calls.
constexpr std::string_view sibling_symbol_directory = "../sym";
constexpr std::string_view sibling_form_directory = "../forms";
// The default font mapping looks for its fallback in the cache at exactly this size, so a fallback
// font has to have been loaded at it earlier.
constexpr int fallback_pixel_size = 18;
// A squared distance over three 16-bit channels, equal to each channel being off by 2500: 3 * 2500
// * 2500.
constexpr double near_enough_distance = 1.875e7;
constexpr int small_screen_colours = 4;

/// The keypad's keys as the window layer reports them while its function keys are on (a key-down
/// or key-up marker, then the key number), and the keypad bytes the key translation turns into
/// what their caps show.
struct KeypadKey {
    std::uint8_t number, byte;
};
constexpr KeypadKey keypad_keys[] = {
    {85, 0xb0}, {63, 0xb1}, {75, 0xb2}, {76, 0xb3}, {53, 0xb4}, {64, 0xb5}, {65, 0xb6}, {31, 0xb7},
    {42, 0xb8}, {43, 0xb9}, {10, 0xaa}, {9, 0xab},  {20, 0xad}, {86, 0xae}, {21, 0xaf},
};

/// A function-key event read into a gadget: a keypad key pressed is the keypad byte of its cap; its
/// release, Esc and the page keys are nothing a gadget types.
std::string typed_of_function_key(std::string_view bytes) {
    // The marker is compared as a signed byte, matching how read_keyboard tests it. A marker
    // without a key number yields nothing.
    if (bytes.size() < 2 || std::int8_t(bytes[0]) != winsys::function_key_down) return {};
    for (const KeypadKey& k : keypad_keys)
        if (std::uint8_t(bytes[1]) == k.number) return std::string(1, char(k.byte));
    return {};
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at semicolons, dropping empty entries and leading blanks but keeping trailing ones: "a; b
// ;;c" adds "a", "b " and "c".
FI_status add_directories(std::vector<std::string>& list, std::string_view text) {
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ';' || is_blank(text[i])))
            ++i;
        if (i >= text.size()) return FI_ST_OK;
        std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) end = text.size();
        // Directories added before the one that is too long stay in the list.
        if (end - i > search_directory_limit) return FI_ST_BAD_VALUE;
        list.emplace_back(text.substr(i, end - i));
        i = end;
    }
}

std::string join(const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ';';
        out += list[i];
    }
    return out;
}

// One more than the length of the text join returns: "a" and "bc" give 3 + 2 = 5 for "a;bc". An
// empty list gives 1.
int joined_length(const std::vector<std::string>& list) {
    std::size_t n = list.size();
    for (const auto& d : list)
        n += d.size();
    return std::max(1, int(n));
}

// An empty directory leaves the bare name, with no leading slash.
std::string in_directory(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

bool file_exists(const std::string& path) {
    return base::resolve_path(path).has_value();
}

/// The file or resource to load for a font name at one pixel size, or "" when none exists.
std::string font_candidate(std::string_view name, int pixels) {
    std::string file = base::format("%s.%d", name, pixels);
    // Resources come before files, under the squeezed name first and then the full one. After them
    // come the font path, the current directory and the library's own directory, and the first
    // match wins.
    if (base::find_resource(winsys::Squeeze_8_3_name(file)) || base::find_resource(file)) return file;
    for (const auto& d : fi_lib().font_path) {
        std::string path = in_directory(d, file);
        if (file_exists(path)) return path;
    }
    if (file_exists("./" + file)) return "./" + file;
    std::string builtin = in_directory(library_font_directory, file);
    if (file_exists(builtin)) return builtin;
    return {};
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int round_half_up(double v) {
    return int(std::floor(v + 0.5));
}

// On a metrics failure size is left as the caller had it. The character set argument is ignored.
int measure(int font, std::string_view text, FI_text_size& size, int) {
    int height = 0, width = 0, baseline = 0;
    if (winsys::Query_font_metrics(font, height, width, baseline) != 0) return -1;
    int text_width = 0;
    winsys::Query_string_width(font, text, text_width);
    size.height = height;
    size.font_height = height;
    size.width = text_width;
    return 0;
}

} // namespace

// The old list is cleared before the text is checked, so a rejected text leaves just the
// directories read before the error. The other set functions work the same way.
FI_status FIlib_set_symbol_path(std::string_view t) {
    fi_lib().symbol_path.clear();
    return add_directories(fi_lib().symbol_path, t);
}
// Appends, so directories already listed are searched first.
FI_status FIlib_add_symbol_path(std::string_view t) {
    return add_directories(fi_lib().symbol_path, t);
}
FI_status FIlib_set_form_path(std::string_view t) {
    fi_lib().form_path.clear();
    return add_directories(fi_lib().form_path, t);
}
FI_status FIlib_add_form_path(std::string_view t) {
    return add_directories(fi_lib().form_path, t);
}
FI_status FIlib_set_font_path(std::string_view t) {
    fi_lib().font_path.clear();
    return add_directories(fi_lib().font_path, t);
}
FI_status FIlib_add_font_path(std::string_view t) {
    return add_directories(fi_lib().font_path, t);
}
FI_status FIlib_set_aux_path(std::string_view t) {
    fi_lib().aux_path.clear();
    return add_directories(fi_lib().aux_path, t);
}
FI_status FIlib_add_aux_path(std::string_view t) {
    return add_directories(fi_lib().aux_path, t);
}
FI_status FIlib_get_symbol_path(std::string& t) {
    t = join(fi_lib().symbol_path);
    return FI_ST_OK;
}
FI_status FIlib_get_form_path(std::string& t) {
    t = join(fi_lib().form_path);
    return FI_ST_OK;
}
FI_status FIlib_get_font_path(std::string& t) {
    t = join(fi_lib().font_path);
    return FI_ST_OK;
}
FI_status FIlib_get_aux_path(std::string& t) {
    t = join(fi_lib().aux_path);
    return FI_ST_OK;
}
FI_status FIlib_get_form_path_length(int& n) {
    n = joined_length(fi_lib().form_path);
    return FI_ST_OK;
}
FI_status FIlib_get_symbol_path_length(int& n) {
    n = joined_length(fi_lib().symbol_path);
    return FI_ST_OK;
}
FI_status FIlib_get_font_path_length(int& n) {
    n = joined_length(fi_lib().font_path);
    return FI_ST_OK;
}
FI_status FIlib_get_aux_path_length(int& n) {
    n = joined_length(fi_lib().aux_path);
    return FI_ST_OK;
}

int fi_pixel_size(double body_size) {
    // Sizes come from form files: a size beyond any font there is looks for the largest that may
    // be, and one that is no number at all for none.
    if (!(body_size > 0)) return 0;
    // A body size of 15 asks for 18 pixels.
    return round_half_up(1.2 * std::min(body_size, font_body_size_max));
}

// Tries the wanted pixel size and then each smaller one down to 1, so the result may be smaller
// than asked for but not larger. On failure both outputs are -1.
FI_status fi_find_font(std::string_view name, double body_size, float& actual_body_size, int& font) {
    auto& cache = fi_lib().font_cache;
    for (int p = fi_pixel_size(body_size); p > 0; --p) {
        auto hit = std::find_if(cache.begin(), cache.end(), [&](const FI_font_cache_entry& e) {
            return e.pixel_size == p && e.name == name;
        });
        if (hit != cache.end()) {
            if (hit->font < 0) continue; // known to be missing: no second probe
            font = hit->font;
            // Converts the pixel size found back to a body size, rounded to a whole number: 20
            // pixels give 17.
            actual_body_size = float(round_half_up(p / 1.2));
            return FI_ST_OK;
        }
        const std::string candidate = font_candidate(name, p);
        if (candidate.empty()) {
            // The miss is remembered, so a font file added later at this size is not noticed while
            // the entry stays in the cache.
            cache.push_back({std::string(name), p, -1});
            continue;
        }
        int id = -1;
        // A font that exists but does not load ends the search without trying smaller sizes.
        // Nothing is cached, so the next request tries again.
        if (fi_lib().ops.load_font(candidate, id) != 0) {
            font = -1;
            actual_body_size = -1;
            return FI_ST_NO_FONT;
        }
        cache.push_back({std::string(name), p, id});
        font = id;
        actual_body_size = float(round_half_up(p / 1.2));
        return FI_ST_OK;
    }
    font = -1;
    actual_body_size = -1;
    return FI_ST_NO_FONT;
}

FI_status fi_build_color_map(int screen, std::span<const winsys::ColourCell> cells) {
    FI_library& lib = fi_lib();
    if (screen < 0 || screen >= winsys::screen_table_size) return FI_ST_NO_SCREEN;
    const winsys::ScreenRecord& r = lib.screens[std::size_t(screen)];
    if (r[sr_number] == -1 || !(r[sr_caps] & cap_colour_table)) return FI_ST_NO_SCREEN;
    // With own_colours set, all screens share one map, and the last build decides its contents.
    auto& map = lib.own_colours ? lib.shared_map : lib.colour_maps[std::size_t(screen)];
    const int count = int(cells.size());
    if (count <= small_screen_colours && !lib.own_colours) {
        static constexpr bool light[forms_colour_count] = {true,  false, false, true, true,  false, true,
                                                           false, true,  false, true, false, false, false};
        // With this few colours, light ones take the last slot and dark ones slot 0; on a screen
        // of 2 that is 1 and 0.
        for (int i = 0; i < forms_colour_count; ++i)
            map[std::size_t(i)] = light[i] ? count - 1 : 0;
        return FI_ST_OK;
    }
    const winsys::ColourCell* defaults = nullptr;
    int default_count = 0;
    winsys::Query_default_colours(defaults, default_count);
    for (int i = 0; i < forms_colour_count && i < default_count; ++i) {
        const winsys::ColourCell& want = defaults[i];
        // The largest squared distance possible, that between black and white, so nearly any cell
        // improves on it.
        double best = 3.0 * 65535.0 * 65535.0;
        int chosen = 0;
        for (const winsys::ColourCell& c : cells) {
            const double db = double(c.blue) - want.blue, dg = double(c.green) - want.green,
                         dr = double(c.red) - want.red;
            const double d = db * db + dg * dg + dr * dr;
            // The first cell within the threshold is taken, even if a later one would be closer,
            // so the order of cells matters.
            if (d <= near_enough_distance) {
                chosen = c.slot;
                break;
            }
            if (d < best) {
                best = d;
                chosen = c.slot;
            }
        }
        map[std::size_t(i)] = chosen;
    }
    return FI_ST_OK;
}

// An unknown colour becomes black and an unknown screen becomes 0, which keeps both table indexes
// in range.
int FIlib_map_color(int screen, int forms_colour) {
    FI_library& lib = fi_lib();
    if (forms_colour < 0 || forms_colour >= forms_colour_count) forms_colour = FI_BLACK;
    if (lib.own_colours) return lib.shared_map[std::size_t(forms_colour)];
    if (screen < 0 || screen >= winsys::screen_table_size) screen = 0;
    return lib.colour_maps[std::size_t(screen)][std::size_t(forms_colour)];
}

// Returns 1 when found and 0 when not, the reverse of the routines in default_routines. On failure
// path and font are untouched.
int fi_search_symbol_file(std::string_view name, std::string& path, int& font) {
    std::vector<std::string> tries;
    for (const auto& d : fi_lib().symbol_path)
        tries.push_back(in_directory(d, name));
    tries.push_back(in_directory(".", name));
    tries.push_back(in_directory(library_symbol_directory, name));
    tries.push_back(in_directory(sibling_symbol_directory, name));
    for (const auto& t : tries) {
        int id = -1;
        // Loading the file is itself the test for its existence. A success is cached under the
        // requested name, which lets find_symbol_file skip the search next time.
        if (fi_lib().ops.load_font(t, id) == 0) {
            fi_lib().symbol_cache.push_back({t, std::string(name), id});
            path = t;
            font = id;
            return 1;
        }
    }
    return 0;
}

FI_routine_code default_routines() {
    FI_routine_code r;
    r.map_color = [](int screen, int colour) { return FIlib_map_color(screen, colour); };
    // Returns 0 when found and 1 when not, leaving path alone in the second case.
    r.find_form_file = [](std::string& path, std::string_view name) {
        std::vector<std::string> tries;
        for (const auto& d : fi_lib().form_path)
            tries.push_back(in_directory(d, name));
        tries.push_back(in_directory(".", name));
        tries.push_back(in_directory(sibling_form_directory, name));
        for (const auto& t : tries)
            if (auto found = base::resolve_path(t)) {
                path = *found;
                return 0;
            }
        return 1;
    };
    r.window_created = [](int) { return fi_default_routine(); };
    r.measure_text = measure;
    r.draw_text = [](int window, int font, std::string_view text, int x, int y, int, int) {
        return fi_lib().ops.draw_string(window, font, x, y, text);
    };
    // A missing file is signalled by an empty path and font 0; the return value is 0 either way.
    r.find_symbol_file = [](std::string& path, std::string_view name, int& font) {
        for (const auto& e : fi_lib().symbol_cache)
            if (e.name == name) {
                path = e.path;
                font = e.font;
                return 0;
            }
        if (!fi_search_symbol_file(name, path, font)) {
            path.clear();
            font = 0;
        }
        return 0;
    };
    r.map_font = [](std::string_view name, double body_size, int gadget_type, FI_font_choice& choice) {
        choice.char_set = 0;
        float actual = 0;
        int font = -1;
        if (fi_find_font(name, body_size, actual, font) != FI_ST_OK) {
            const std::string_view fallback =
                gadget_type == FI_KIND_FIELD || gadget_type == FI_KIND_COLUMNS ? "mono821" : "dutch801";
            // This searches the cache without loading anything, so font stays -1 when the fallback
            // is not there.
            for (const auto& e : fi_lib().font_cache)
                if (e.name == fallback && e.pixel_size == fallback_pixel_size && e.font >= 0) font = e.font;
        }
        choice.font = font;
        choice.actual_body_size = actual;
        return 0;
    };
    r.run_command = [](int, std::string_view, FI_form*) { return fi_default_routine(); };
    r.read_keyboard = [](std::string& text, int) {
        int count = 0;
        // Cleared first, so that a call with no key waiting returns empty text.
        text.clear();
        if (winsys::Take_key_event(count) != 0) return 0;
        FI_library& lib = fi_lib();
        if (lib.key_buffer && count > 0)
            text.assign(reinterpret_cast<const char*>(lib.key_buffer), std::size_t(count));
        // The marker bytes of a function key would be typed as characters of their own.
        if (!text.empty() && (std::int8_t(text[0]) == winsys::function_key_down ||
                              std::int8_t(text[0]) == winsys::function_key_up))
            text = typed_of_function_key(text);
        return 0;
    };
    r.help = [](FI_form*) { return fi_default_routine(); };
    // Rewrites the key in place, and the return value is needed to read the result: 102 with 1 is
    // a code, while 102 with 0 is the letter f.
    r.translate_key = [](std::uint8_t& c) -> int {
        switch (c) {
        case 0x80:
            c = 2;
            return 1;
        case 0x84:
            c = 6;
            return 1;
        case 0x85:
            c = 16;
            return 1;
        case 0x83:
            c = 14;
            return 1;
        case 0x8d:
            c = 13;
            return 0;
        case 0xaa:
        case 0xaf:
            c = 102;
            return 1;
        case 0xab:
            c = '+';
            return 0;
        case 0xac:
            c = ',';
            return 0;
        case 0xad:
            c = '-';
            return 0;
        case 0xae:
            c = '.';
            return 0;
        case 8:
            c = 101;
            return 1;
        case 9:
            c = 100;
            return 1;
        case 127:
            // The switch runs once, so this 8 is not turned into 101 by the case for 8.
            c = 8;
            return 1;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 11:
        case 12:
        case 14:
        case 16:
        case 20:
        case 25:
            return 1;
        case 7:
        case 10:
        case 15:
        case 17:
        case 18:
        case 19:
        case 21:
        case 22:
        case 23:
        case 24:
        case 26:
        case 27:
            c = 102;
            return 1;
        default:
            // Keypad bytes become digits, 0xb7 giving '7'; other bytes pass through unchanged.
            if (c >= 0xb0 && c <= 0xb9) c = std::uint8_t('0' + (c - 0xb0));
            return 0;
        }
    };
    // In character set 2 a byte with its high bit set forms one character with the byte after it,
    // so 0x41 0xb0 0xa1 counts as 2. A lone lead byte at the end counts as 1.
    r.count_chars = [](std::string_view text, int char_set) {
        if (char_set != 2) return int(text.size());
        int n = 0;
        for (std::size_t i = 0; i < text.size(); ++i, ++n)
            if (std::uint8_t(text[i]) & 0x80) ++i;
        return n;
    };
    // Finds the byte offset n characters away from the position at byte_length. For 0x41 0xb0 0xa1
    // 0x42 and byte_length 3, two characters precede the position, so n = -1 gives offset 1 and n
    // = 1 gives 4.
    r.char_offset = [](std::string_view text, int byte_length, int n, int char_set) {
        auto width = [&](std::size_t i) {
            return (char_set == 2 && (std::uint8_t(text[i]) & 0x80) && i + 1 < text.size()) ? 2u : 1u;
        };
        int c = 0;
        for (std::size_t i = 0; i < std::min(text.size(), std::size_t(std::max(0, byte_length)));
             i += width(i))
            ++c;
        // A position before the start is reported as -1, while one past the end stops at the end.
        if (n + c < 0) return -1;
        std::size_t i = 0;
        for (int k = 0; k < n + c && i < text.size(); ++k)
            i += width(i);
        return int(std::min(i, text.size()));
    };
    return r;
}

// One scanner serves the whole program, so two argument lists cannot be scanned in turns.
FI_option_scanner& option_scanner() {
    static FI_option_scanner s;
    return s;
}

int get_next_option(int argc, const char* const* argv, std::string_view options) {
    FI_option_scanner& s = option_scanner();
    // Moves to a new word at the start, after an option that took an argument, or at the end of a
    // group. Otherwise the next letter of a group such as "-ab" is read.
    const bool exhausted = s.index == 0 || s.took_argument || argv[s.index][s.position] == '\0';
    if (exhausted) {
        ++s.index;
        s.took_argument = false;
        if (s.index >= argc) return -1;
        // The first word without a dash ends the scan, with index pointing at it.
        if (argv[s.index][0] != '-') return -1;
        s.position = 1;
    }
    const char letter = argv[s.index][s.position];
    // A lone "-" has no letter: stay on its terminator so that the next call moves to the next word.
    if (letter == '\0') return '?';
    ++s.position;
    const std::size_t at = options.find(letter);
    if (at == std::string_view::npos) return '?';
    // With options "ab:", the word "-abc" yields a, then b with the argument "c". If nothing
    // follows the letter, the next word is the argument.
    if (at + 1 < options.size() && options[at + 1] == ':') {
        s.took_argument = true;
        if (argv[s.index][s.position] != '\0') {
            s.argument = &argv[s.index][s.position];
        } else if (s.index + 1 < argc) {
            ++s.index;
            s.argument = argv[s.index];
        } else {
            // A missing argument leaves this empty and the letter is still returned, so the caller
            // has to check for it.
            s.argument.clear();
        }
    }
    return letter;
}

} // namespace forms

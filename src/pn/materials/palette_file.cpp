/*
 * Reads palette text into material records and writes the records back. A read goes from the file
 * to its text, then to a loop that hands each "material" block to a keyword reader working
 * directly on the record, and last to a step that settles flags and signs once the block is over.
 * Writing undoes those steps, so reader and writer must change together. A read reports its
 * outcome as a status, while a write that fails throws. The palette's changed flag joins the two
 * halves: parsing clears it, and writing does nothing unless it is set.
 */
#include "pn/materials/palette_file.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

constexpr const char* null_name = "NULL";
constexpr const char* on_word = "on";

/// The text after the last '/', '\' or ':', or "" when the name has none of them.
std::string base_name_part(const std::string& name) {
    // Whichever separator comes last makes the cut, so "lib/steel.pal" and "C:steel.pal" both give
    // "steel.pal". The empty result for a plain name tells mat_palette_read that there is no
    // second place to look.
    const std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? std::string() : name.substr(cut + 1);
}

// Callers pass the member's current value as the fallback, so a keyword without its number leaves
// that member as it was.
float as_float(std::optional<double> v, float fallback) {
    return v ? static_cast<float>(*v) : fallback;
}

/// What one keyword of a material block does with the reader and the material.
struct block_reader {
    // Both references must outlive the reader: it moves the caller's text position on and changes
    // the caller's values in place.
    mat_text_reader& in;
    mat_values& v;
    // Set by a pattern_weight line, so that a pattern line after it leaves the weight alone.
    bool weight_read = false;

    // Missing components keep their values, yet the keyword alone clears the not-given flag, so
    // the colour counts as given from then on.
    void colour(std::array<float, 3>& c, std::uint32_t not_given) {
        for (float& x : c)
            x = as_float(in.number(), x);
        v.set(not_given, false);
    }
    // Only the exact word "on" sets the flag; any other word, or none, clears it.
    void switch_word(std::uint32_t flag) {
        const auto w = in.word();
        v.set(flag, w && *w == on_word);
    }
    // "NULL" in the text stands for no file and becomes an empty string in the record;
    // mat_write_material turns it back.
    void file_name(std::string& target) {
        const std::string name = in.rest_of_line();
        target = name == null_name ? std::string() : name;
    }
    /// A pattern file without a weight read before it weighs fully.
    void pattern_file() {
        file_name(v.pattern);
        if (!v.pattern.empty() && !weight_read) v.pattern_weight = 1.0f;
    }
    /// The bump height in the unit the scale mode chose.
    void bump_map_scale() {
        // The division happens at once, so the unit flag has to be right before this line is read.
        // mat_read_material therefore sets it ahead of the keywords.
        if (auto x = in.number())
            v.bump_map_scale = static_cast<float>(*x) /
                               (v.has(mat_flag::bump_unit_255) ? mat_bump_unit_255 : mat_bump_unit_48);
    }
    // Each number passes through mat_pattern_size_of; a missing one leaves that direction's size
    // unchanged.
    void pattern_size() {
        for (auto& n : v.pattern_size)
            if (auto x = in.whole_number()) n = mat_pattern_size_of(*x);
    }
    /// One number scales both ways; a scale of 0 becomes 1.
    void pattern_scale() {
        // For example, "2" gives 2 and 2, "2 3" gives 2 and 3, and "0 3" gives 1 and 3.
        if (auto x = in.number()) {
            v.pattern_scale[0] = static_cast<float>(*x);
            auto y = in.number();
            v.pattern_scale[1] = y ? static_cast<float>(*y) : v.pattern_scale[0];
        }
        // Runs even when no number was read, so neither scale can leave here as 0.
        for (float& scale : v.pattern_scale)
            if (scale == 0.0f) scale = 1.0f;
    }
    void pattern_offset() {
        for (float& o : v.pattern_offset)
            o = as_float(in.number(), o);
    }
    /// "on" switches both the colour and the pattern kind on; anything else switches off only `flag`.
    void pixie(std::uint32_t flag) {
        // Clearing one flag is not final: finish_material sets both again if the other is still
        // set at the end of the block.
        const auto w = in.word();
        if (w && *w == on_word)
            v.flags |= mat_flag::pixie_color | mat_flag::pixie_pattern;
        else
            v.flags &= ~flag;
    }
    /// A scale mode other than relative measures bumps in the 255 unit.
    void pattern_scalemode() {
        const auto w = in.word().value_or("");
        // Any word but "sub" and "master", or no word, gives relative, which leaves the unit flag
        // as it stands.
        v.pattern_scalemode = w == "sub"      ? mat_scale_mode::sub
                              : w == "master" ? mat_scale_mode::master
                                              : mat_scale_mode::relative;
        if (v.pattern_scalemode != mat_scale_mode::relative) v.flags |= mat_flag::bump_unit_255;
    }
    void pattern_weight() {
        v.pattern_weight = as_float(in.number(), v.pattern_weight);
        // Set even when the number was missing; the current weight then stands and a later pattern
        // line does not raise it to 1.
        weight_read = true;
    }
    void pattern_mapping() {
        // No word clears this flag, and the writer accordingly leaves the whole line out when it
        // is off.
        if (in.word().value_or("") == "elevation_drape") v.flags |= mat_flag::elevation_drape;
    }
    bool keyword(const std::string& word);
};

// Finds the word's entry and runs it on this reader. An entry must consume exactly its own values,
// because mat_read_material takes the next word as a keyword.
bool block_reader::keyword(const std::string& word) {
    using F = std::function<void(block_reader&)>;
    // Built on the first call only. The entries capture nothing and get the reader as an argument,
    // which lets one table serve every block.
    static const std::unordered_map<std::string, F> table = {
        {"color", [](block_reader& r) { r.colour(r.v.color, mat_flag::color_not_given); }},
        {"specular_color",
         [](block_reader& r) { r.colour(r.v.specular_color, mat_flag::specular_not_given); }},
        {"transmit", [](block_reader& r) { r.v.transmit = as_float(r.in.number(), r.v.transmit); }},
        {"reflect", [](block_reader& r) { r.v.reflect = as_float(r.in.number(), r.v.reflect); }},
        {"finish", [](block_reader& r) { r.v.finish = as_float(r.in.number(), r.v.finish); }},
        {"refract", [](block_reader& r) { r.v.refract = as_float(r.in.number(), r.v.refract); }},
        {"ambient", [](block_reader& r) { r.v.ambient = as_float(r.in.number(), r.v.ambient); }},
        {"diffuse", [](block_reader& r) { r.v.diffuse = as_float(r.in.number(), r.v.diffuse); }},
        {"specular", [](block_reader& r) { r.v.specular = as_float(r.in.number(), r.v.specular); }},
        {"pattern", [](block_reader& r) { r.pattern_file(); }},
        {"bump_map", [](block_reader& r) { r.file_name(r.v.bump_map); }},
        {"bump_map_scale", [](block_reader& r) { r.bump_map_scale(); }},
        {"bump_map_invert", [](block_reader& r) { r.switch_word(mat_flag::bump_map_invert); }},
        {"pattern_size", [](block_reader& r) { r.pattern_size(); }},
        {"pattern_angle",
         [](block_reader& r) { r.v.pattern_angle = as_float(r.in.number(), r.v.pattern_angle); }},
        {"pattern_scale", [](block_reader& r) { r.pattern_scale(); }},
        {"pattern_offset", [](block_reader& r) { r.pattern_offset(); }},
        {"pattern_flip", [](block_reader& r) { r.switch_word(mat_flag::pattern_flip); }},
        {"radiosity", [](block_reader& r) { r.switch_word(mat_flag::radiosity); }},
        {"bgtrans", [](block_reader& r) { r.switch_word(mat_flag::bgtrans); }},
        {"fresnel", [](block_reader& r) { r.switch_word(mat_flag::fresnel); }},
        {"shadows", [](block_reader& r) { r.switch_word(mat_flag::shadows); }},
        {"pixie_pattern", [](block_reader& r) { r.pixie(mat_flag::pixie_pattern); }},
        {"pixie_color", [](block_reader& r) { r.pixie(mat_flag::pixie_color); }},
        {"comment",
         [](block_reader& r) {
             // When no quoted text follows, the comment already in the record stays.
             if (auto c = r.in.quoted()) r.v.comment = *c;
         }},
        {"pattern_scalemode", [](block_reader& r) { r.pattern_scalemode(); }},
        {"pattern_weight", [](block_reader& r) { r.pattern_weight(); }},
        {"pattern_gamma",
         [](block_reader& r) { r.v.pattern_gamma = as_float(r.in.number(), r.v.pattern_gamma); }},
        {"pattern_mapping", [](block_reader& r) { r.pattern_mapping(); }},
    };
    const auto it = table.find(word);
    if (it == table.end()) {
        // The rest of an unknown keyword's line is dropped, so its values are not taken for
        // keywords and the block reads on.
        in.rest_of_line();
        return true;
    }
    it->second(*this);
    return true;
}

// Settles what depends on several keywords, after the block, so that their order in the text does
// not matter. It must run once per material: a second run would flip the bump sign back.
void finish_material(mat_values& v) {
    // The two pixie flags leave here equal. With "pixie_pattern on" and then "pixie_color off",
    // the pattern flag is still set, so both end up on.
    if (v.flags & (mat_flag::pixie_color | mat_flag::pixie_pattern))
        v.flags |= mat_flag::pixie_color | mat_flag::pixie_pattern;
    // The text holds the scale without the inversion and the record holds it negated: 0.2 after
    // unit conversion becomes -0.2.
    if (v.has(mat_flag::bump_map_invert)) v.bump_map_scale = -v.bump_map_scale;
    const mat_values defaults;
    if (v.has(mat_flag::color_not_given)) v.color = defaults.color;
    if (v.has(mat_flag::specular_not_given)) v.specular_color = defaults.specular_color;
}

const char* on_off(const mat_values& v, std::uint32_t flag) {
    return v.has(flag) ? "on" : "off";
}

} // namespace

// Works in a fixed order: the unit and not-given flags first, since keywords consult or clear
// them, then the keywords up to "end", then finish_material.
std::unique_ptr<mat_record> mat_read_material(mat_text_reader& in, bool bump_unit_255) {
    auto material = std::make_unique<mat_record>();
    mat_values& v = material->values;
    if (bump_unit_255) v.flags |= mat_flag::bump_unit_255;
    // The name is the rest of the "material" line and must be taken before the loop starts
    // treating words as keywords.
    material->name = in.rest_of_line();
    v.flags |= mat_flag::color_not_given | mat_flag::specular_not_given;
    block_reader reader{in, v};
    bool ended = false;
    while (auto word = in.word()) {
        if (*word == "end") {
            ended = true;
            break;
        }
        reader.keyword(*word);
    }
    // Also runs for a block that was cut off, so a partial record follows the same flag and sign
    // rules as a whole one.
    finish_material(v);
    if (!ended) mat_note(base::format("Unexpected end of file while reading material %s.\n", material->name));
    return material;
}

std::unique_ptr<mat_palette> mat_palette_parse(std::string text, const std::string& name) {
    auto palette = std::make_unique<mat_palette>();
    // The given name serves as the path too, until mat_palette_read replaces it with the file it
    // really opened.
    palette->name = name;
    palette->path = name;
    mat_text_reader in(std::move(text));
    in.word(); // the magic word, not checked
    while (auto word = in.word()) {
        // The magic word may come again between blocks, as when palettes are joined end to end.
        if (*word == mat_palette_magic) continue;
        if (*word == "material") {
            mat_palette_add(*palette, mat_read_material(in, true));
            continue;
        }
        // A stray word gives up the whole palette, including the materials already read, so
        // callers never get part of one.
        mat_note(base::format("syntax error %s\n", *word));
        return nullptr;
    }
    // Cleared after the last material is added, so a freshly read palette counts as unchanged and
    // mat_palette_write skips it.
    palette->changed = false;
    return palette;
}

mat_palette_read_result mat_palette_read(const std::string& name) {
    bool exists = false;
    std::string path = name;
    auto text = mat_read_file(name, &exists);
    // The second try needs a directory part in the name: if "lib/steel.pal" is missing,
    // "steel.pal" is tried.
    if (!exists) {
        const std::string base = base_name_part(name);
        if (!base.empty()) {
            text = mat_read_file(base, &exists);
            if (exists) path = base;
        }
    }
    mat_palette_read_result result;
    if (!exists) return result;
    // Set before the text is looked at, so both early returns below report a file that exists but
    // gave no palette. Only the last step makes it ok.
    result.status = mat_read_status::unreadable;
    if (!text) return result;
    result.palette = mat_palette_parse(std::move(*text), name);
    if (!result.palette) return result;
    result.palette->path = path;
    result.status = mat_read_status::ok;
    return result;
}

std::string mat_write_material(mat_record& material) {
    mat_values& v = material.values;
    std::string out = base::format("material %s\r\n", material.name);
    if (!v.comment.empty()) {
        // The comment is written between double quotes, so one inside it would end it early on
        // reading.
        std::replace(v.comment.begin(), v.comment.end(), '"', '\'');
        out += base::format(" comment \"%s\"\r\n", v.comment);
    }
    // A colour that was not given is left out, so reading the block again finds its flag still
    // set.
    if (!v.has(mat_flag::color_not_given))
        out += base::format(" color %g %g %g\r\n", v.color[0], v.color[1], v.color[2]);
    if (!v.has(mat_flag::specular_not_given))
        out += base::format(" specular_color %g %g %g\r\n", v.specular_color[0], v.specular_color[1],
                            v.specular_color[2]);
    out += base::format(" ambient %g\r\n diffuse %g\r\n reflect %g\r\n transmit %g\r\n refract %g\r\n"
                        " specular %g\r\n finish %g\r\n",
                        v.ambient, v.diffuse, v.reflect, v.transmit, v.refract, v.specular, v.finish);
    out += base::format(" pattern %s\r\n", v.pattern.empty() ? null_name : v.pattern.c_str());
    out += base::format(" pattern_size %d %d\r\n", v.pattern_size[0], v.pattern_size[1]);
    out += base::format(" bump_map %s\r\n", v.bump_map.empty() ? null_name : v.bump_map.c_str());
    // Undoes the reader's negation and division: a stored -0.2 with the invert flag goes out as
    // 0.2 times the unit, which reading turns into -0.2 again.
    const double sign = v.has(mat_flag::bump_map_invert) ? -1.0 : 1.0;
    const double unit = v.has(mat_flag::bump_unit_255) ? mat_bump_unit_255 : mat_bump_unit_48;
    out += base::format(" bump_map_scale %g\r\n", static_cast<double>(v.bump_map_scale) * sign * unit);
    out += base::format(" bump_map_invert %s\r\n", on_off(v, mat_flag::bump_map_invert));
    out += base::format(" pattern_angle %g\r\n", v.pattern_angle);
    out += base::format(" pattern_scale %g %g\r\n", v.pattern_scale[0], v.pattern_scale[1]);
    out += base::format(" pattern_offset %g %g\r\n", v.pattern_offset[0], v.pattern_offset[1]);
    out += base::format(
        " pattern_flip %s\r\n bgtrans %s\r\n fresnel %s\r\n pixie_pattern %s\r\n pixie_color %s\r\n",
        on_off(v, mat_flag::pattern_flip), on_off(v, mat_flag::bgtrans), on_off(v, mat_flag::fresnel),
        on_off(v, mat_flag::pixie_pattern), on_off(v, mat_flag::pixie_color));
    // On reading, the pattern line above first sets the weight to 1, and this line then replaces
    // it. Two decimals are kept, so 0.333 comes back as 0.33.
    out += base::format(" pattern_weight %.2f\r\n", v.pattern_weight);
    if (v.pattern_gamma != 0.0f) out += base::format(" pattern_gamma %.2f\r\n", v.pattern_gamma);
    out += v.pattern_scalemode == mat_scale_mode::sub      ? " pattern_scalemode sub\r\n"
           : v.pattern_scalemode == mat_scale_mode::master ? " pattern_scalemode master\r\n"
                                                           : " pattern_scalemode relative\r\n";
    if (v.has(mat_flag::elevation_drape)) out += " pattern_mapping elevation_drape\r\n";
    out += base::format(" shadows %s\r\n radiosity %s\r\n", on_off(v, mat_flag::shadows),
                        on_off(v, mat_flag::radiosity));
    out += "end\r\n\r\n";
    return out;
}

// The palette is not const because writing a material may change the quotes in its comment.
std::string mat_palette_text(mat_palette& palette) {
    std::string out = base::format("%s\r\n\r\n", mat_palette_magic);
    for (auto& m : palette.materials)
        out += mat_write_material(*m);
    return out;
}

void mat_palette_write(mat_palette& palette) {
    if (!palette.changed) return;
    if (palette.foreign_file)
        throw base::WriteError(base::format("%s is not a palette file; it was left as it is", palette.path));
    // The whole text is built before the replacement of the file begins.
    const std::string text = mat_palette_text(palette);
    base::replace_file(palette.path, [&](base::FileSink& sink) { sink.write(text); });
    palette.changed = false;
}

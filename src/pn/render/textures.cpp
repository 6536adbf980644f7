/*
 * Turns raster files into textures held by the display, and counts the memory they take.
 * texture_open only finds the file and makes the image record; the gamma and key colour have to be
 * set on that record before texture_load, which reads them while it converts the pixels. The load
 * sizes the image, corrects and blends its rows, and hands them to the upload hook or the
 * platform's own store. texture_release undoes this on the last use. The hooks and the byte count
 * are shared through texture_store.
 */
#include "pn/render/textures.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CFL/cfl.hpp"
#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "platform/gl_recorder.hpp"
#include "pn/render/gl_caps.hpp"
#include "winsys/rgb.hpp"

namespace {

/// The widest line read from a texture file.
constexpr int texture_line_max = 4096;
/// The exponent used when the display has no gamma ramp of its own, and a file standard's default.
constexpr double display_gamma_boost = 2.05;
constexpr std::uint8_t opaque = 255;

// Closes the file on every way out of a scope. A failed open leaves h null, which callers have to
// test.
struct open_file {
    cfl::CFILE* h = nullptr;
    explicit open_file(const std::string& name) : h(cfl::cfl_open_r(name)) {}
    ~open_file() {
        if (h) cfl::cfl_close(h);
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
};

// Each candidate is opened as a trial, because a path that resolves may still be unreadable. For
// "maps\wood.rgb" the second try is "wood.rgb"; a name ending in a separator has no second try.
// The result is absolute, so that a later change of the current directory does not affect the
// load.
std::optional<std::string> find_texture_file(std::string_view name) {
    if (auto found = base::resolve_path(name)) {
        if (open_file f(*found); f.h) return std::filesystem::absolute(*found).string();
    }
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos && slash + 1 < name.size()) {
        if (auto found = base::resolve_path(name.substr(slash + 1))) {
            if (open_file f(*found); f.h) return std::filesystem::absolute(*found).string();
        }
    }
    return std::nullopt;
}

/// Why a texture that was not found was refused, when the name as it stands, or its part after the
/// last '/' or '\', names a file that is there but is no readable regular file (a FIFO, a
/// directory); empty when neither is there at all.
std::string refusal_of(std::string_view name) {
    std::vector<std::string> names{std::string(name)};
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos && slash + 1 < name.size())
        names.emplace_back(name.substr(slash + 1));
    for (const std::string& n : names)
        if (const base::RegularFile file = base::RegularFile::open(n); !file.is_open() && !file.missing())
            return file.failure();
    return {};
}

void show_loading(const std::string& text) {
    if (texture_store().loading_message) texture_store().loading_message(text);
}

/// Gamma table of exponent e, computed with the display gamma set to e for the while.
std::array<std::uint8_t, 256> gamma_table(double e) {
    std::array<std::uint8_t, 256> table{};
    // Gamma_byte works from the global display gamma, so it is borrowed here and given back after
    // the loop. Nothing else may use the global meanwhile.
    const double saved = winsys::RGB_gamma;
    winsys::RGB_gamma = e;
    for (int v = 0; v < 256; ++v)
        table[std::size_t(v)] = std::uint8_t(std::clamp(winsys::Gamma_byte(v), 0, 255));
    winsys::RGB_gamma = saved;
    return table;
}

// The fraction is cut off before clamping: 200 with weight 0.5 and offset 30 gives 130, and 250
// with weight 1 and offset 20 gives 270, stored as 255.
std::uint8_t blended(std::uint8_t corrected, float weight, float offset) {
    const float v = float(corrected) * weight + offset;
    return std::uint8_t(std::clamp(int(v), 0, 255));
}

std::uint32_t upload(const texture_image& image) {
    auto& store = texture_store();
    if (store.upload) return store.upload(image.width, image.height, image.key_colour != 0, image.rows);
    return platform::gl_texture_create(image.width, image.height, image.key_colour != 0, image.rows);
}

/// The gamma exponent a texture file's colours are corrected with, and its key colour.
struct texture_colours {
    double exponent = 1;
    std::array<std::int32_t, 3> key_rgb{};
    bool key_from_first_pixel = false; ///< the key is the first pixel's colour (standard files)
};

// The image's own gamma wins over the default: 220 means 2.2 and an exponent of about 0.45. With
// gamma 0, a file whose standard field is 0 uses 1.0 and any other uses the display boost. Without
// the palette extension the exponent is multiplied by that boost, so the second default comes back
// to 1.
texture_colours colours_of(cfl::CFILE* h, const texture_image& image, bool key) {
    texture_colours c;
    double g = image.gamma / 100.0;
    std::int32_t standard = 0;
    cfl::cfl_get_int(h, cfl::field::standard, standard);
    if (standard == 0) {
        if (g == 0) g = 1.0;
        if (key) {
            cfl::cfl_get_int(h, cfl::field::background_red, c.key_rgb[0]);
            cfl::cfl_get_int(h, cfl::field::background_green, c.key_rgb[1]);
            cfl::cfl_get_int(h, cfl::field::background_blue, c.key_rgb[2]);
        }
    } else {
        if (g == 0) g = display_gamma_boost;
        c.key_from_first_pixel = key;
    }
    c.exponent = 1 / g;
    if (gl_caps().palette_extension == 0) c.exponent *= display_gamma_boost;
    return c;
}

/// Reads the file's lines of `line_width` pixels into the image's rows of `row_bytes`, corrected and
/// blended, with the key colour transparent; false (and no rows) when a line does not read.
bool read_texture_rows(cfl::CFILE* h, texture_image& image, int line_width, std::size_t row_bytes,
                       texture_colours c, const std::array<float, 4>& blend) {
    const bool key = image.key_colour != 0;
    const int pixel_bytes = key ? 4 : 3;
    const auto table = gamma_table(c.exponent);
    const std::size_t line_bytes = std::size_t(std::max(line_width, 1));
    std::vector<std::uint8_t> red(line_bytes), green(line_bytes), blue(line_bytes);
    // A scaled line carries one pixel more than the image is wide, and the minimum drops it.
    // Pixels beyond the line limit keep the zeros the rows were filled with.
    const std::size_t used = std::min<std::size_t>({image.width, line_bytes, std::size_t(texture_line_max)});
    for (unsigned y = 0; y < image.height; ++y) {
        // The reader returns non-zero on failure. Dropping the rows keeps a half-read image from
        // being used.
        if (cfl::cfl_read_rgb_line(h, red, green, blue)) {
            image.rows.clear();
            return false;
        }
        // The key is taken from the raw bytes of the first line, before gamma and blending,
        // because the comparison below also uses raw bytes.
        if (y == 0 && c.key_from_first_pixel) c.key_rgb = {red[0], green[0], blue[0]};
        // Each row starts at a multiple of row_bytes, which skips the padding at the end of the
        // row before.
        std::uint8_t* out = image.rows.data() + row_bytes * y;
        for (std::size_t x = 0; x < used; ++x, out += pixel_bytes) {
            out[0] = blended(table[red[x]], blend[3], blend[0]);
            out[1] = blended(table[green[x]], blend[3], blend[1]);
            out[2] = blended(table[blue[x]], blend[3], blend[2]);
            if (key)
                out[3] = red[x] == c.key_rgb[0] && green[x] == c.key_rgb[1] && blue[x] == c.key_rgb[2]
                             ? 0
                             : opaque;
        }
    }
    return true;
}

/// Hands the rows to the display and drops them once it holds them; says what it did.
void cache_texture(texture_image& image) {
    // Counts four bytes a pixel even for rows of three, so 256 x 128 adds 131072. texture_release
    // subtracts the same product, so width and height must not change while the texture is stored.
    const std::int64_t size = std::int64_t(image.width) * image.height * 4;
    image.texture = upload(image);
    if (image.texture != 0) {
        // Clearing alone would keep the memory allocated, so the vector is also asked to give it
        // back. When the upload fails the rows stay and the id remains 0.
        image.rows.clear();
        image.rows.shrink_to_fit();
        texture_store().bytes_used += size;
        base::print_status("cached texture %s, id = %d\n   size = %d, texmem used = %d",
                           base::text_of_host_name(image.file_name), int(image.texture), size,
                           texture_store().bytes_used);
    } else {
        base::print_status("could not cache texture %s\n   size = %d",
                           base::text_of_host_name(image.file_name), size);
    }
}

} // namespace

texture_store_state& texture_store() {
    static texture_store_state state;
    return state;
}

unsigned texture_edge(unsigned size) {
    return texture_size_round(size);
}

std::unique_ptr<texture_image> texture_open(std::string_view name) {
    auto path = find_texture_file(name);
    if (!path) {
        if (const std::string why = refusal_of(name); !why.empty())
            base::print_status("Could not open texture %s: %s", base::text_of_host_name(name), why);
        else
            base::print_status("Could not open texture %s on path or current directory",
                               base::text_of_host_name(name));
        return nullptr;
    }
    // The record starts with a reference count of 1 for the caller and holds no pixels until
    // texture_load.
    auto image = std::make_unique<texture_image>();
    image->file_name = *path;
    return image;
}

bool texture_load(texture_image& image, const std::array<float, 4>& blend) {
    open_file file(image.file_name);
    if (!file.h) return false;
    show_loading(base::format("Loading Texture %s\n", base::text_of_host_name(image.file_name)));
    // Every failure after the loading message goes through this, so that the message does not stay
    // on display.
    auto failed = [] {
        show_loading(" ");
        return false;
    };
    std::int32_t width = 0, height = 0;
    if (cfl::cfl_get_int(file.h, cfl::field::width, width) ||
        cfl::cfl_get_int(file.h, cfl::field::height, height) || width <= 0 || height <= 0)
        return failed();
    const bool key = image.key_colour != 0;
    // Smoothing would mix the key colour with its neighbours, and the exact match in
    // read_texture_rows would then miss those pixels. It has to be off before any line is read.
    if (key) cfl::cfl_set_int(file.h, cfl::field::smoothing, 0);
    const texture_colours colours = colours_of(file.h, image, key);

    const unsigned tw = texture_edge(unsigned(width)), th = texture_edge(unsigned(height));
    if (tw == 0 || th == 0) return failed();
    int line_width = width;
    // If either edge differs from the stored size, the reader is asked to scale. It is given one
    // pixel more than the texture width, so a 256-wide texture is read in lines of 257 and the
    // last pixel is ignored.
    if (tw != unsigned(width) || th != unsigned(height)) {
        if (cfl::cfl_set_squetch_rgb(file.h, int(tw) + 1, int(th))) return failed();
        line_width = int(tw) + 1;
    }
    const int pixel_bytes = key ? 4 : 3;
    // Rounds the row up to a multiple of four bytes: two pixels of three bytes take 6 and become
    // 8, while four-byte pixels need no padding.
    const std::size_t row_bytes = (std::size_t(pixel_bytes) * tw + 3) / 4 * 4;
    try {
        // The zero fill matters as well as the size, since pixels that the reading loop does not
        // reach keep it.
        image.rows.assign(row_bytes * th, 0);
    } catch (const std::bad_alloc&) {
        return failed();
    }
    image.width = std::uint16_t(tw);
    image.height = std::uint16_t(th);
    if (!read_texture_rows(file.h, image, line_width, row_bytes, colours, blend)) return failed();
    // A failed upload does not fail the load: the function still returns true, with the texture id
    // at 0 and the rows kept.
    cache_texture(image);
    show_loading(" ");
    return true;
}

// Accepts null. The image must be a heap object already released from its unique_ptr, because the
// last use deletes it.
void texture_release(texture_image* image) {
    if (!image) return;
    if (--image->reference_count > 0) return;
    // An image that was not stored added nothing to the byte count, so it has no texture to remove
    // and nothing to subtract.
    if (image->texture != 0) {
        if (texture_store().remove)
            texture_store().remove(image->texture);
        else
            platform::gl_texture_delete(image->texture);
        texture_store().bytes_used -= std::int64_t(image->width) * image->height * 4;
    }
    delete image;
}

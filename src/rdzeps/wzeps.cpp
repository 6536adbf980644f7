/*
 * Writes design files as a run of elements made of 16-bit words, each stored low byte first. An
 * element is assembled in element_words, turned into bytes by write_words and sent out through
 * write_bytes, where the first failure sets the file's failed flag and stops later writes.
 * wzeps_open leaves the position on the end mark, so the first new element overwrites it, and
 * wzeps_close must be called to put a new mark after the last one. The view and patch functions
 * work elsewhere in the file and then return to the saved position so that appending can go on.
 * The hooks and element counts are shared by all open files.
 */
#include "rdzeps/wzeps.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <utility>

#include "base/bytes.hpp"
#include "base/dfloat.hpp"
#include "base/format.hpp"
#include "base/paths.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"

namespace {

/// Radians per stored angle unit (1/100 arc-second).
constexpr double radians_per_angle_unit = std::numbers::pi / (180 * 360000.0);
// The largest 32-bit signed value, so a quaternion component of 1 is stored as 2147483647.
constexpr double quaternion_scale = 2147483647.0;
// Squared components below this become 0, which also removes the slightly negative results of
// rounding before the square root is taken.
constexpr double quaternion_floor = 1e-9;
constexpr double two_pi = 2 * std::numbers::pi;

// The high byte is the element type and the low byte the level, as begin() packs them: 0x0501 is
// type 5 on level 1.
constexpr std::uint16_t colour_table_header = 0x0501;
constexpr std::uint16_t attachment_header = 0x0509;
constexpr std::uint16_t saved_view_header = 0x0503;
constexpr std::uint16_t saved_view_properties = 0x4A01;
constexpr std::uint16_t saved_view_linkage = 0x1003;
constexpr std::uint16_t attachment_displayed = 0x0002;
constexpr std::int32_t range_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t range_max = std::numeric_limits<std::int32_t>::max();
// Must equal what put_view_record emits: 1 word of flags, 4 of levels, 6 each for origin and
// delta, 36 for the matrix, 4 for the conversion and 2 for the depth, which is 59 words or 118
// bytes.
constexpr std::size_t view_record_bytes = 118;
constexpr const char* attachment_description = "Raylume Attachment";

// Fixed lengths of the elements written here: the words after the first two, and the words after
// the attribute index, where the element's own data ends.
constexpr std::uint16_t colour_table_words_after = 401, colour_table_attribute_index = 387;
// With no linkage the attribute index is the words to follow less 14, here 245 - 14 = 231.
constexpr std::uint16_t attachment_words_after = 245, attachment_attribute_index = 231;
// The index falls 4 words short of 89 - 14 = 75 because the name linkage takes the last 4 words.
constexpr std::uint16_t saved_view_words_after = 89, saved_view_attribute_index = 71;
/// Words of a saved view's name linkage after its first word.
constexpr std::uint16_t saved_view_linkage_words = 22;
/// Characters of an attachment's description field and of a saved view's description and name.
constexpr std::size_t attachment_description_chars = 42;
// Both are multiples of 3, since wzeps_rad50 packs three characters to a word: 27 give 9 words and
// 6 give 2.
constexpr std::size_t saved_view_description_chars = 27, saved_view_name_chars = 6;
/// Words of the common element header after words 0 and 1: the range (words 2-13) and words 14-17.
constexpr std::uint16_t header_words_after = 16;
/// Words 2-15 (range, graphic group, attribute index), which the attribute index does not count.
constexpr std::uint16_t words_before_attribute_data = 14;
/// Sizes of the values in an element's data, in words.
constexpr std::uint16_t point_words = 6; // x, y, z as 32-bit values
constexpr std::uint16_t angle_words = 2;
constexpr std::uint16_t dfloat_words = 4;
constexpr std::uint16_t quaternion_words = 8;
/// Words to follow of the elements written with fixed lengths.
constexpr std::uint16_t line_words_after = header_words_after + 2 * point_words;
constexpr std::uint16_t line_string_fixed_words = header_words_after + 1;    // the vertex count word
constexpr std::uint16_t complex_header_words_after = header_words_after + 2; // total length, members
// Comes to 16 + 8 + 8 + 12 = 44 words. An arc adds two angles of 2 words each and comes to 48.
constexpr std::uint16_t ellipse_words_after =
    header_words_after + 2 * dfloat_words + quaternion_words + 3 * dfloat_words;
constexpr std::uint16_t arc_words_after = ellipse_words_after + 2 * angle_words;
/// The most vertices one line string holds: its words to follow must fit in 16 bits.
constexpr std::size_t line_string_vertices_max = (0xFFFF - line_string_fixed_words) / point_words;
/// Range values are stored with the sign bit flipped, so that they order as unsigned words.
constexpr std::uint32_t range_sign_flip = 0x80000000u;
/// Angles are sign and magnitude: the sign bit and up to 31 bits of 1/100 arc-seconds.
constexpr std::uint32_t angle_sign_bit = 0x80000000u, angle_magnitude_max = 0x7FFFFFFFu;
/// Where view records start (view 1 at byte 46) and the byte holding the two current views.
constexpr std::int64_t first_view_record_at = 46;
constexpr std::int64_t current_views_at = 44;
/// Reserved words of an attachment: before its level masks, the masks, after its description.
constexpr std::size_t attachment_reserved_words = 8, attachment_level_mask_words = 32,
                      attachment_trailing_words = 63;

// One instance serves the whole process, so counts add up over several files until
// wzeps_reset_counts is called.
struct writer_state {
    wzeps_hooks hooks;
    wzeps_counts counts;
};
writer_state& state() {
    static writer_state s;
    return s;
}

// An installed hook replaces the status output; a message does not go to both.
void note(const std::string& text) {
    if (state().hooks.note)
        state().hooks.note(text);
    else
        base::print_status_text(text);
}

/// One element being built, as 16-bit words.
struct element_words {
    std::vector<std::uint16_t> w;

    void word(std::uint16_t v) { w.push_back(v); }
    // The high word goes first, though each word is later stored low byte first: 0x12345678
    // reaches the file as the bytes 34 12 78 56.
    void u32(std::uint32_t v) {
        w.push_back(std::uint16_t(v >> 16));
        w.push_back(std::uint16_t(v & 0xFFFF));
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    // The opposite word order, which put_view_record uses for saved views.
    void u32_low_first(std::uint32_t v) {
        w.push_back(std::uint16_t(v & 0xFFFF));
        w.push_back(std::uint16_t(v >> 16));
    }
    void dfloat(double v) {
        for (std::uint16_t x : base::double_to_dfloat(v))
            w.push_back(x);
    }
    // With the sign bit flipped, -1 becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 1 becomes
    // 0x80000001, so an unsigned comparison keeps the signed order.
    void range_value(std::int32_t v) { u32(std::uint32_t(v) ^ range_sign_flip); }
    void range(const std::array<std::int32_t, 3>& low, const std::array<std::int32_t, 3>& high) {
        for (std::int32_t v : low)
            range_value(v);
        for (std::int32_t v : high)
            range_value(v);
    }
    // Emits width / 2 words, rounded down, whatever the length of the text: longer text is cut and
    // shorter text is filled with zero bytes. The fixed element lengths depend on this.
    void bytes(const std::string& text, std::size_t width) {
        std::vector<std::uint8_t> b(width, 0);
        std::copy_n(text.begin(), std::min(width, text.size()), b.begin());
        for (std::size_t i = 0; i + 1 < width; i += 2)
            w.push_back(std::uint16_t(b[i] | (b[i + 1] << 8)));
    }
    void zeros(std::size_t n) { w.insert(w.end(), n, 0); }
    /// Words 0 and 1 and the words 14-17 of the common header, with the range between them.
    void begin(std::uint8_t level_byte, int type, std::uint16_t words_to_follow,
               const std::array<std::int32_t, 3>& low, const std::array<std::int32_t, 3>& high,
               std::uint16_t properties, std::uint16_t symbology) {
        word(std::uint16_t((type << 8) | level_byte));
        word(words_to_follow);
        range(low, high);
        word(0);
        // Measured from the word after this one. A line has 16 + 12 = 28 words to follow, so its
        // index is 14: two header words and twelve of coordinates.
        word(std::uint16_t(words_to_follow - words_before_attribute_data));
        word(properties);
        word(symbology);
    }
};

/// The byte offset of view record 1 to 8 in the file.
std::int64_t view_record_at(int view_number) {
    // View 1 is at byte 46, view 2 at 164 and view 8 at 872. The number is not checked here; the
    // callers reject values outside 1 to 8.
    return first_view_record_at + std::int64_t(view_record_bytes) * (view_number - 1);
}

/// The total-length word of a complex header as this format's writers put it: 21 words a member and
/// 6 a vertex, less 5. It is not the members' word count; readers go by the member count instead.
std::uint16_t complex_total_length(std::size_t pieces, std::size_t vertices) {
    constexpr std::size_t words_a_member = 21, words_less = 5;
    // For 2 members and 150 vertices this gives 42 + 900 - 5 = 937. The minimum is taken in the
    // wider type before narrowing, so a huge chain stores 0xFFFF and does not wrap round.
    return std::uint16_t(
        std::min<std::size_t>(words_a_member * pieces + point_words * vertices - words_less, 0xFFFF));
}

std::array<std::int32_t, 3> all(std::int32_t v) {
    return {v, v, v};
}

// After the first failure this returns false without touching the stream, so one fault yields one
// message and callers may go on writing until wzeps_close reports the result.
bool write_bytes(wzeps_file& file, const void* data, std::size_t n) {
    if (file.failed) return false;
    if (std::fwrite(data, 1, n, file.stream) != n) {
        file.failed = true;
        note(base::format("write failure on design output file <%s>.\n", file.path));
        return false;
    }
    return true;
}

void write_words(wzeps_file& file, const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    // Splits each word by shifts, so the file is the same whatever the byte order of the machine.
    for (std::uint16_t v : words) {
        bytes.push_back(std::uint8_t(v & 0xFF));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    write_bytes(file, bytes.data(), bytes.size());
}

void write_word(wzeps_file& file, std::uint16_t v) {
    write_words(file, {v});
}

// Still moves the stream after an earlier failure, but reports only the first one. The move also
// matters between reading and writing: C requires a positioning call or a flush when an update
// stream changes from one to the other.
bool seek_to(wzeps_file& file, std::int64_t position) {
    if (std::fseek(file.stream, long(position), SEEK_SET) != 0) {
        if (!file.failed) note(base::format("seek failure on design output file <%s>.\n", file.path));
        file.failed = true;
        return false;
    }
    return true;
}

std::int64_t tell(wzeps_file& file) {
    return std::int64_t(std::ftell(file.stream));
}

/// Reads a 16-bit word; false at the end of the file.
bool read_word(std::FILE* f, std::uint16_t& v) {
    std::uint8_t b[2];
    // A single leftover byte counts as the end of the file too.
    if (std::fread(b, 1, 2, f) != 2) return false;
    v = std::uint16_t(b[0] | (b[1] << 8));
    return true;
}

/// The smallest and largest vertex coordinates per axis, as stored.
std::pair<std::array<std::int32_t, 3>, std::array<std::int32_t, 3>>
vertex_range(std::span<const base::Vec3> v) {
    // Starts with the limits reversed, so the first vertex replaces both. Without the test for an
    // empty list below, the reversed limits would go into the file.
    std::array<std::int32_t, 3> low = all(range_max), high = all(range_min);
    for (const base::Vec3& p : v)
        for (int a = 0; a < 3; ++a) {
            // Compares the converted coordinates, not the doubles, so the range agrees exactly
            // with the values stored in the element.
            std::int32_t c = wzeps_coordinate(p[a]);
            low[a] = std::min(low[a], c);
            high[a] = std::max(high[a], c);
        }
    if (v.empty()) low = high = all(0);
    return {low, high};
}

// Takes the type actually written. The members of a complex element pass through here as well, so
// a chain of three line strings adds one complex string and three line strings.
void count_element(int type) {
    wzeps_counts& c = state().counts;
    switch (type) {
    case wzeps_type::line:
        ++c.lines;
        break;
    case wzeps_type::line_string:
        ++c.line_strings;
        break;
    case wzeps_type::shape:
        ++c.shapes;
        break;
    case wzeps_type::complex_string:
        ++c.complex_strings;
        break;
    case wzeps_type::complex_shape:
        ++c.complex_shapes;
        break;
    case wzeps_type::ellipse:
        ++c.ellipses;
        break;
    case wzeps_type::arc:
        ++c.arcs;
        break;
    default:
        break;
    }
}

/// The 118 bytes of a view record, 32-bit values in the given word order.
void put_view_record(element_words& e, const wzeps_view_record& view, bool low_word_first) {
    // Only the 32-bit integers follow the chosen order. The levels and the dfloat values are laid
    // out the same way in both kinds of record.
    auto put32 = [&](std::uint32_t v) { low_word_first ? e.u32_low_first(v) : e.u32(v); };
    e.word(view.flags);
    for (std::size_t i = 0; i < 8; i += 2)
        e.word(std::uint16_t(view.levels[i] | (view.levels[i + 1] << 8)));
    for (int a = 0; a < 3; ++a)
        put32(std::uint32_t(wzeps_coordinate(view.origin[a])));
    for (int a = 0; a < 3; ++a) {
        double d = std::trunc(view.delta[a]);
        // Delta is stored unsigned, unlike the origin. It is clamped to 0 to 4294967295 first,
        // because converting a double outside the target's range is undefined.
        put32(d <= 0 ? 0u : d >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(d));
    }
    for (double m : view.matrix)
        e.dfloat(m);
    e.dfloat(view.conversion);
    put32(std::uint32_t(wzeps_coordinate(view.active_depth)));
}

/// Copies the seed's elements into out; false (after the note) when the seed ends inside its list.
bool copy_seed(std::span<const std::uint8_t> seed, wzeps_file& out) {
    // Checks that the bytes are there before each read: 2 for the header, 4 to include the length,
    // then the whole element. With 28 words to follow, an element takes 4 + 56 = 60 bytes.
    std::size_t pos = 0;
    for (;;) {
        if (pos + 2 > seed.size()) {
            note("unexpected end of file in wzeps\n");
            return false;
        }
        std::uint16_t header = std::uint16_t(seed[pos] | (seed[pos + 1] << 8));
        // Tested before the length word is asked for, as a seed may end right after its mark. The
        // mark is not copied, nor is anything behind it; the caller writes a new one.
        if (header == wzeps_end_of_design) break;
        if (pos + 4 > seed.size()) {
            note("unexpected end of file in wzeps\n");
            return false;
        }
        std::uint16_t follow = std::uint16_t(seed[pos + 2] | (seed[pos + 3] << 8));
        std::size_t length = 4 + 2 * std::size_t(follow);
        if (pos + length > seed.size()) {
            note("unexpected end of file in wzeps\n");
            return false;
        }
        if (!write_bytes(out, seed.data() + pos, length)) return false;
        pos += length;
    }
    return true;
}

} // namespace

// Closes a stream that wzeps_close has not taken over, as on the failure paths of wzeps_open. It
// writes no end mark.
wzeps_file::~wzeps_file() {
    if (stream) std::fclose(stream);
}

void wzeps_set_hooks(wzeps_hooks hooks) {
    state().hooks = std::move(hooks);
}
void wzeps_note(const std::string& text) {
    note(text);
}

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. Values outside the 32-bit range stick at
// its limits, and NaN, the one value not equal to itself, gives 0.
std::int32_t wzeps_coordinate(double v) {
    if (!(v == v)) return 0;
    double t = std::trunc(v);
    if (t <= double(range_min)) return range_min;
    if (t >= double(range_max)) return range_max;
    return std::int32_t(t);
}

// Works on the magnitude and adds the sign bit last. A quarter turn is 90 x 360000 = 32400000
// units. A negative angle too small for one unit is stored as plain 0, not as a sign bit with no
// magnitude.
std::uint32_t wzeps_angle(double radians) {
    double units = std::trunc(std::fabs(radians) / radians_per_angle_unit);
    std::uint32_t magnitude =
        units >= double(angle_magnitude_max) ? angle_magnitude_max : std::uint32_t(units);
    return radians < 0 && magnitude != 0 ? (magnitude | angle_sign_bit) : magnitude;
}

// Completes the two axes to a frame with their cross product, gets the squares of w, x, y and z
// from the frame's diagonal, then sets the signs from the other entries. The unturned frame gives
// {2147483647, 0, 0, 0}.
std::array<std::int32_t, 4> wzeps_quaternion(const base::Vec3& first_axis, const base::Vec3& second_axis) {
    base::Vec3 u = base::normalized(first_axis), v = base::normalized(second_axis);
    base::Vec3 n = base::normalized(base::cross(u, v));
    auto floor_small = [](double q) { return q < quaternion_floor ? 0.0 : q; };
    double w2 = floor_small((u.x + v.y + n.z + 1) / 4);
    double x2 = floor_small(w2 - (v.y + n.z) / 2);
    double y2 = floor_small(w2 - (u.x + n.z) / 2);
    double z2 = floor_small(w2 - (u.x + v.y) / 2);
    // Flooring may have removed a little from the sum, so the scale divides by what is left and
    // brings the result back to unit length. A zero total would otherwise divide by zero.
    double total = w2 + x2 + y2 + z2;
    double scale = total > 0 ? quaternion_scale / std::sqrt(total) : 0;
    double w = std::sqrt(w2) * scale, x = std::sqrt(x2) * scale, y = std::sqrt(y2) * scale,
           z = std::sqrt(z2) * scale;
    auto with_sign = [](double magnitude, double sign) { return sign < 0 ? -magnitude : magnitude; };
    // A quaternion and its negative mean the same rotation, so w is kept positive and the others
    // take their signs relative to it. For first axis (0, 1, 0) and second axis (-1, 0, 0), w is
    // 1518500249 and z gets the sign of -1 - 1, giving -1518500249.
    if (w >= 1) {
        x = with_sign(x, n.y - v.z);
        y = with_sign(y, u.z - n.x);
        z = with_sign(z, v.x - u.y);
    } else if (x >= 1) {
        // At a half turn w is 0 and the differences used above vanish. The largest-order component
        // left, x, is taken as positive and y and z are signed by their products with it; if x is
        // 0 too, y plays that part.
        y = with_sign(y, v.x);
        z = with_sign(z, n.x);
    } else {
        z = with_sign(z, n.y);
    }
    return {wzeps_coordinate(w), wzeps_coordinate(x), wzeps_coordinate(y), wzeps_coordinate(z)};
}

// Packs three characters into a word in base 40: "ABC" gives (1 x 40 + 2) x 40 + 3 = 1683. The
// largest value, 63999, fits in 16 bits. Text is cut at n characters and filled up with code 0,
// which also stands for characters outside the set. A remainder of n below three yields no word.
std::vector<std::uint16_t> wzeps_rad50(const std::string& text, std::size_t n) {
    auto code = [](unsigned char c) -> std::uint16_t {
        c &= 0x7F;
        if (c >= 'a' && c <= 'z') return std::uint16_t(c - 'a' + 1);
        if (c >= 'A' && c <= 'Z') return std::uint16_t(c - 'A' + 1);
        if (c == '$') return 27;
        if (c == '.') return 28;
        if (c == '_') return 29;
        if (c >= '0' && c <= '9') return std::uint16_t(c - '0' + 30);
        return 0;
    };
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 3 <= n; i += 3) {
        std::uint16_t v = 0;
        for (std::size_t k = i; k < i + 3; ++k)
            v = std::uint16_t(v * 40 + (k < text.size() ? code(text[k]) : 0));
        words.push_back(v);
    }
    return words;
}

// Opens an existing file for appending, or else creates one from the seed. Either way the position
// ends up on the end mark. A null handle means failure.
wzeps_handle wzeps_open(const std::string& path, const std::optional<std::string>& seed_path) {
    auto file = std::make_unique<wzeps_file>();
    file->path = path;
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Turns away directories, devices and the like before they are opened. A path that does not
    // exist passes, since it may be created below.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        note(base::format("open failure on design output file <%s>.\n", path));
        return nullptr;
    }
    // This mode neither creates nor empties the file, so success means there is an existing design
    // to extend.
    if (std::FILE* existing = std::fopen(path.c_str(), "r+b")) {
        file->stream = existing;
        for (;;) {
            std::uint16_t header = 0, follow = 0;
            if (!read_word(existing, header)) {
                note("unexpected end of file in wzeps\n");
                return nullptr;
            }
            if (header == wzeps_end_of_design) break;
            // Seeking beyond the end of a file can succeed, so a cut-off last element shows up
            // when the next header cannot be read.
            if (!read_word(existing, follow) || std::fseek(existing, 2L * follow, SEEK_CUR) != 0) {
                note("unexpected end of file in wzeps\n");
                return nullptr;
            }
        }
        // Steps back over the mark just read, so the next element replaces it. It is also the
        // positioning call needed between the reads above and the writes to come.
        if (std::fseek(existing, -2, SEEK_CUR) != 0) return nullptr;
        return file;
    }
    if (!seed_path) {
        note(base::format("open failure on design output file <%s>.\n", path));
        return nullptr;
    }
    // Declared outside the try block because `seed` only views these bytes, and they must last
    // until copy_seed has run.
    std::vector<std::uint8_t> seed_bytes;
    std::span<const std::uint8_t> seed;
    try {
        seed_bytes = base::read_file(*seed_path, std::uint64_t(1) << 30);
        seed = seed_bytes;
    } catch (const std::exception&) {
        // When the seed cannot be read as a file, its base name is looked up among the built-in
        // resources, so the directory part of the path plays no role there.
        auto resource = base::find_resource(base::path_base_name(*seed_path));
        if (!resource) {
            note(base::format("open failure on design seed file <%s>.\n", *seed_path));
            return nullptr;
        }
        seed = *resource;
    }
    // Created only once a seed has been found, so a missing seed leaves no empty design behind.
    file->stream = std::fopen(path.c_str(), "w+b");
    if (!file->stream) {
        note(base::format("open failure on design output file <%s>.\n", path));
        return nullptr;
    }
    if (!copy_seed(seed, *file)) {
        // Closes the stream before the partial file is removed, as Windows refuses to delete a
        // file that is open this way.
        file.reset();
        std::remove(path.c_str());
        return nullptr;
    }
    // The mark is written and flushed at once so that the new file is complete on disk, then the
    // position goes back 2 bytes onto it. A failure here still returns the handle and shows in the
    // result of wzeps_close.
    write_word(*file, wzeps_end_of_design);
    if (std::fflush(file->stream) != 0) file->failed = true;
    seek_to(*file, tell(*file) - 2);
    return file;
}

// Takes the handle by value, so the file object ends with this call. The result is true only if no
// write or seek has failed since the file was opened.
bool wzeps_close(wzeps_handle file) {
    if (!file) return false;
    write_word(*file, wzeps_end_of_design);
    bool ok = !file->failed;
    // Takes the stream out of the object so that the destructor does not close it a second time.
    std::FILE* stream = std::exchange(file->stream, nullptr);
    // Closing flushes buffered data and can fail even when each write succeeded. fclose stands
    // first in the condition so that it runs after an earlier failure too.
    if (std::fclose(stream) != 0 && ok) {
        note(base::format("write failure on design output file <%s>.\n", file->path));
        ok = false;
    }
    return ok;
}

void wzeps_colour_table(wzeps_file& file, std::span<const std::uint32_t, 256> colours) {
    element_words e;
    e.word(colour_table_header);
    e.word(colour_table_words_after);
    e.range(all(-2147483647), all(2147483647));
    e.word(0);
    e.word(colour_table_attribute_index);
    e.word(0);
    e.word(0);
    e.word(0);
    std::vector<std::uint8_t> triplets;
    auto put = [&](std::uint32_t c) {
        triplets.push_back(std::uint8_t(c >> 16));
        triplets.push_back(std::uint8_t(c >> 8));
        triplets.push_back(std::uint8_t(c));
    };
    // The table starts with entry 255, followed by 0 to 254, so entry i sits at triplet i + 1. The
    // 256 triplets make 768 bytes or 384 words; with 16 header words and the zero word that is the
    // 401 declared.
    put(colours[255]);
    for (int i = 0; i < 255; ++i)
        put(colours[i]);
    for (std::size_t i = 0; i < triplets.size(); i += 2)
        e.word(std::uint16_t(triplets[i] | (triplets[i + 1] << 8)));
    write_words(file, e.w);
}

// The words must add up to the fixed 245. The other fields take 201, so the file specification and
// logical name fields together must fill 44; changing either width means changing the length and
// index constants as well.
void wzeps_attachment(wzeps_file& file, const std::string& file_spec, const std::string& logical_name,
                      const base::Vec3& attached_origin, const base::Vec3& master_origin,
                      const base::Mat3& matrix) {
    element_words e;
    e.word(attachment_header);
    e.word(attachment_words_after);
    // The full signed range, stored after the sign flip as 0x00000000 to 0xFFFFFFFF.
    e.range(all(range_min), all(range_max));
    e.word(0);
    e.word(attachment_attribute_index);
    e.word(0);
    e.word(0);
    e.word(std::uint16_t(std::min<std::size_t>(file_spec.size(), 0xFFFF)));
    e.bytes(file_spec, wzeps_file_spec_chars);
    e.word(0);
    e.word(attachment_displayed);
    e.zeros(attachment_reserved_words);
    e.w.insert(e.w.end(), attachment_level_mask_words, 0xFFFF);
    for (int a = 0; a < 3; ++a)
        e.i32(wzeps_coordinate(attached_origin[a]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e.dfloat(matrix.m[r][c]);
    e.dfloat(1.0);
    for (int a = 0; a < 3; ++a)
        e.i32(wzeps_coordinate(master_origin[a]));
    e.word(std::uint16_t(std::min(logical_name.size(), wzeps_logical_name_chars)));
    e.bytes(logical_name, wzeps_logical_name_chars);
    e.word(std::uint16_t(std::string_view(attachment_description).size()));
    e.bytes(attachment_description, attachment_description_chars);
    e.word(0);
    e.zeros(attachment_trailing_words);
    e.u32(0xFFFFFFFFu);
    e.word(0);
    write_words(file, e.w);
}

void wzeps_attachment_identity(wzeps_file& file, const std::string& file_spec,
                               const std::string& logical_name) {
    // Both origins are zero and the matrix is the identity, so the attached file keeps its own
    // coordinates.
    wzeps_attachment(file, file_spec, logical_name, {}, {}, base::Mat3::identity());
}

void write_string(wzeps_file& file, int type, std::span<const base::Vec3> vertices, std::uint8_t level_byte,
                  std::uint16_t symbology) {
    // Done before the length is worked out, because a line has a fixed length and no vertex count
    // word. The count then goes to lines, not line strings.
    if (type == wzeps_type::line_string && vertices.size() == 2) type = wzeps_type::line;
    auto [low, high] = vertex_range(vertices);
    element_words e;
    if (type == wzeps_type::line) {
        e.begin(level_byte, type, line_words_after, low, high, 0, symbology);
        for (std::size_t i = 0; i < 2; ++i)
            for (int a = 0; a < 3; ++a)
                e.i32(wzeps_coordinate(i < vertices.size() ? vertices[i][a] : 0));
    } else {
        // The limit is (65535 - 17) / 6 = 10919 vertices, for 65531 words to follow. One more
        // would overflow the 16-bit length.
        std::size_t n = std::min(vertices.size(), line_string_vertices_max);
        e.begin(level_byte, type, std::uint16_t(point_words * n + line_string_fixed_words), low, high, 0,
                symbology);
        e.word(std::uint16_t(n));
        for (std::size_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a)
                e.i32(wzeps_coordinate(vertices[i][a]));
    }
    write_words(file, e.w);
    count_element(type);
}

// Writes the vertices as one element if they fit, or else as a complex header followed by line
// strings. Neighbouring pieces share a vertex so that the chain has no gaps.
void wzeps_write_chain(wzeps_file& file, int type, std::span<const base::Vec3> vertices,
                       std::uint8_t level_byte, std::uint16_t symbology) {
    std::vector<base::Vec3> all_vertices(vertices.begin(), vertices.end());
    bool shape = type == wzeps_type::shape;
    // Closes the outline, so a shape's vertices must be passed without repeating the first at the
    // end. The copy above exists for this extra vertex.
    if (shape && !all_vertices.empty()) all_vertices.push_back(all_vertices.front());
    std::size_t n = all_vertices.size();
    // Each piece after the first brings wzeps_chain_piece - 1 new vertices. Exactly
    // wzeps_chain_piece vertices make one piece and one more makes two. The test for n < 2 keeps
    // the unsigned n - 2 from wrapping.
    std::size_t pieces = n < 2 ? 1 : (n - 2) / (wzeps_chain_piece - 1) + 1;
    if (pieces == 1) {
        write_string(file, type, all_vertices, level_byte, symbology);
        return;
    }
    int complex_type = shape ? wzeps_type::complex_shape : wzeps_type::complex_string;
    auto [low, high] = vertex_range(all_vertices);
    element_words e;
    e.begin(level_byte, complex_type, complex_header_words_after, low, high, 0, symbology);
    e.word(complex_total_length(pieces, n));
    // Must match the number of members written by the loop below, as readers use it to find where
    // the complex element ends.
    e.word(std::uint16_t(pieces));
    write_words(file, e.w);
    count_element(complex_type);
    std::uint8_t member_level = std::uint8_t(level_byte | wzeps_complex_bit);
    for (std::size_t p = 0; p < pieces; ++p) {
        std::size_t first = p * (wzeps_chain_piece - 1);
        // The last piece may be shorter but has at least two vertices. With exactly two,
        // write_string turns it into a line.
        std::size_t last = std::min(n - 1, first + wzeps_chain_piece - 1);
        std::span<const base::Vec3> piece(all_vertices.data() + first, last - first + 1);
        write_string(file, wzeps_type::line_string, piece, member_level, symbology);
    }
}

void wzeps_write_arc(wzeps_file& file, std::uint8_t level_byte, std::uint16_t symbology,
                     const base::Vec3& centre, const base::Vec3& first_axis, const base::Vec3& second_axis,
                     double first_radius, double second_radius, double start, double sweep) {
    double r = std::max(first_radius, second_radius);
    // Compares the gap left open at the larger radius with one design unit. At radius 1000 a sweep
    // of 6.283 leaves about 0.19 and becomes an ellipse, while 6.28 leaves about 3.2 and stays an
    // arc.
    bool ellipse = std::fabs((two_pi - sweep) * r) < 1;
    std::array<std::int32_t, 3> low, high;
    // A cube around the centre with the larger radius on each side. It holds the curve in any
    // orientation but is not its tightest box.
    for (int a = 0; a < 3; ++a) {
        low[a] = wzeps_coordinate(centre[a] - r);
        high[a] = wzeps_coordinate(centre[a] + r);
    }
    element_words e;
    int type = ellipse ? wzeps_type::ellipse : wzeps_type::arc;
    e.begin(level_byte, type, ellipse ? ellipse_words_after : arc_words_after, low, high, 0, symbology);
    // An ellipse has no angle fields, so leaving them out must go together with the shorter length
    // chosen above.
    if (!ellipse) {
        e.u32(wzeps_angle(start));
        e.u32(wzeps_angle(sweep));
    }
    e.dfloat(first_radius);
    e.dfloat(second_radius);
    for (std::int32_t q : wzeps_quaternion(first_axis, second_axis))
        e.i32(q);
    for (int a = 0; a < 3; ++a)
        e.dfloat(centre[a]);
    write_words(file, e.w);
    count_element(type);
}

// Overwrites a record in place, so the file must already begin with the element that holds the
// view records. Numbers outside 1 to 8 are ignored.
void wzeps_write_view(wzeps_file& file, int view_number, const wzeps_view_record& view) {
    if (view_number < 1 || view_number > 8) return;
    std::int64_t back = tell(file);
    element_words e;
    put_view_record(e, view, false);
    if (seek_to(file, view_record_at(view_number))) write_words(file, e.w);
    seek_to(file, back);
}

// Returns false for a bad number, a failed read or a view that is not displayed. In the last case
// view.flags has already been replaced, while the other fields keep their old values.
bool wzeps_read_view(wzeps_file& file, int view_number, wzeps_view_record& view) {
    if (view_number < 1 || view_number > 8) return false;
    std::int64_t back = tell(file);
    std::array<std::uint8_t, view_record_bytes> b{};
    std::array<std::uint8_t, 2> current{};
    bool ok = seek_to(file, current_views_at) && std::fread(current.data(), 1, 2, file.stream) == 2 &&
              seek_to(file, view_record_at(view_number)) &&
              std::fread(b.data(), 1, b.size(), file.stream) == b.size();
    // Comes before the result is tested, so the append position is restored after a failed read as
    // well.
    seek_to(file, back);
    if (!ok) return false;
    // Indexes words, not bytes, in the order of put_view_record: flags at 0, levels at 1, origin
    // at 5, delta at 11, matrix at 17, conversion at 53 and depth at 57. A change to one function
    // needs the same change in the other.
    auto word = [&](std::size_t i) { return std::uint16_t(b[2 * i] | (b[2 * i + 1] << 8)); };
    auto u32 = [&](std::size_t i) { return (std::uint32_t(word(i)) << 16) | word(i + 1); };
    auto dfloat = [&](std::size_t i) {
        return base::dfloat_to_double({word(i), word(i + 1), word(i + 2), word(i + 3)});
    };
    view.flags = word(0);
    if (!(view.flags & wzeps_view_displayed)) return false;
    std::copy_n(b.begin() + 2, 8, view.levels.begin());
    for (int a = 0; a < 3; ++a) {
        view.origin[a] = double(std::int32_t(u32(5 + 2 * a)));
        view.delta[a] = double(u32(11 + 2 * a));
    }
    for (std::size_t k = 0; k < 9; ++k)
        view.matrix[k] = dfloat(17 + 4 * k);
    view.conversion = dfloat(53);
    view.active_depth = double(std::int32_t(u32(57)));
    // Each of the two bytes holds the number of a current view, so a view is current if it matches
    // either.
    view.current = current[0] == view_number || current[1] == view_number;
    view.screen = view_number <= 4 ? 1 : 2;
    return true;
}

void wzeps_write_saved_view(wzeps_file& file, const std::string& name, const std::string& description,
                            const wzeps_view_record& view) {
    element_words e;
    e.word(saved_view_header);
    e.word(saved_view_words_after);
    e.range(all(range_min), all(range_max));
    e.word(0);
    e.word(saved_view_attribute_index);
    e.word(saved_view_properties);
    e.word(0);
    for (std::uint16_t v : wzeps_rad50(description, saved_view_description_chars))
        e.word(v);
    e.word(0);
    // Saved views take their 32-bit values low word first, unlike the view records written by
    // wzeps_write_view.
    put_view_record(e, view, true);
    // The attribute index of 71 points here: 14 uncounted words and 71 counted ones come before
    // the linkage.
    e.word(saved_view_linkage);
    e.word(saved_view_linkage_words);
    for (std::uint16_t v : wzeps_rad50(name, saved_view_name_chars))
        e.word(v);
    write_words(file, e.w);
}

// Writes a dummy line, then puts an end mark over its header word, so a reader stops here until
// the caller patches a real header in at the returned position. The dummy adds one to the line
// count.
std::int64_t wzeps_reserve_element(wzeps_file& file) {
    std::int64_t position = tell(file);
    base::Vec3 origin[2] = {};
    write_string(file, wzeps_type::line, origin, 1, 0);
    std::int64_t end = tell(file);
    if (seek_to(file, position)) write_word(file, wzeps_end_of_design);
    seek_to(file, end);
    // Puts the elements so far and the temporary mark on disk, so that the file can be read while
    // more is appended behind it.
    if (std::fflush(file.stream) != 0 && !file.failed) {
        file.failed = true;
        note(base::format("write failure on design output file <%s>.\n", file.path));
    }
    return position;
}

void wzeps_patch_word(wzeps_file& file, std::int64_t position, std::uint16_t word) {
    std::int64_t back = tell(file);
    if (seek_to(file, position)) write_word(file, word);
    seek_to(file, back);
}

// Replaces bytes without moving what follows, so the span must stay within data already written,
// or it runs into the next element.
void wzeps_patch_bytes(wzeps_file& file, std::int64_t position, std::span<const std::uint8_t> bytes) {
    std::int64_t back = tell(file);
    if (seek_to(file, position)) write_bytes(file, bytes.data(), bytes.size());
    seek_to(file, back);
}

// Refers to the live counters: later writes and resets show through it, so copy the value to keep
// a snapshot.
const wzeps_counts& wzeps_element_counts() {
    return state().counts;
}
void wzeps_reset_counts() {
    state().counts = {};
}

void wzeps_print_counts() {
    const wzeps_counts& c = state().counts;
    note(base::format("%d lines\n", c.lines));
    note(base::format("%d line strings\n", c.line_strings));
    note(base::format("%d shapes\n", c.shapes));
    note(base::format("%d arcs\n", c.arcs));
    note(base::format("%d ellipses\n", c.ellipses));
    note(base::format("%d complex strings\n", c.complex_strings));
    note(base::format("%d complex shapes\n", c.complex_shapes));
}

// The design-file header, level symbology and reference attachments.
#include "rdzeps/zeps_attach.hpp"

#include <algorithm>
#include <cctype>

#include "base/paths.hpp"
#include "base/status.hpp"
#include "rdzeps/zeps_load.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Header: view records of 59 words from word 23; units from word 556.
constexpr int header_views = 23;
// Eight records fill words 23 to 494, which ends short of the units at word 556. The offsets below
// count from the start of a record.
constexpr int view_record_words = 59;
constexpr int view_flags = 0;
constexpr int view_levels = 1;
constexpr int view_origin = 5;
constexpr int view_extent = 11;
constexpr int view_matrix = 17;
constexpr int view_factor = 53;
constexpr std::uint16_t view_displayed = 0x0080;
constexpr std::uint16_t view_level_symbology = 0x0400;
constexpr int header_units = 556;
constexpr int header_unit_names = 560;
// Header-view camera.
constexpr double camera_distance = 2368.0;
constexpr int camera_width = 1184;
constexpr int camera_height = 884;

// Level-symbology element.
constexpr int symbology_flags = 12;
constexpr int symbology_table = 14;

// Attachment element.
constexpr int att_file_spec_length = 18;
constexpr int att_file_spec = 19;
constexpr int att_file_spec_max = 66;
constexpr int att_display = 53;
constexpr std::uint16_t att_displayed_bit = 0x0002;
constexpr int att_view_levels = 62;
constexpr int att_ref_origin = 94;
constexpr int att_matrix = 100;
constexpr int att_scale = 136;
constexpr int att_master_origin = 140;
constexpr int att_logical_length = 146;
constexpr int att_logical = 147;
constexpr int att_symbology_flags = 180;
constexpr int att_symbology_table = 181;

// Joins two words into a 32-bit mask, the lower-numbered word giving the low half: words 0x0001
// and 0x8000 make 0x80000001.
std::uint32_t mask_low_first(const zeps_element& e, int i) {
    return std::uint32_t(e.word(i)) | (std::uint32_t(e.word(i + 1)) << 16);
}

// Unpacks text held two characters to a word, low byte first, so the word 0x4241 reads as "AB".
// Zero bytes are kept; callers cut the string where they need to.
std::string bytes_at(const zeps_element& e, int word, int count) {
    std::string s;
    for (int b = 0; b < count; ++b) {
        std::uint16_t w = e.word(word + b / 2);
        s.push_back(static_cast<char>(b % 2 ? w >> 8 : w & 0xFF));
    }
    return s;
}

// A preferred index wins only when it is in range and that view is displayed. Passing -1 skips the
// preference and takes the lowest displayed view; a result of -1 means there is none, which
// callers must test before computing a record offset.
int displayed_view(const zeps_element& h, int from) {
    auto displayed = [&](int v) {
        return (h.word(header_views + v * view_record_words + view_flags) & view_displayed) != 0;
    };
    if (from >= 0 && from < zeps_views && displayed(from)) return from;
    for (int v = 0; v < zeps_views; ++v)
        if (displayed(v)) return v;
    return -1;
}

base::Vec3 int_triple(const zeps_element& e, int i) {
    return {double(zeps_element_int32(e, i)), double(zeps_element_int32(e, i + 2)),
            double(zeps_element_int32(e, i + 4))};
}

// Nine values of four words each, row by row, so a matrix takes 36 words. That is why the view
// factor sits at 17 + 36 = 53 and the attachment scale at 100 + 36 = 136.
base::Mat3 dfloat_matrix(const zeps_element& e, int i) {
    base::Mat3 m;
    for (int k = 0; k < 9; ++k)
        m.m[std::size_t(k / 3)][std::size_t(k % 3)] = zeps_element_dfloat(e, i + 4 * k);
    return m;
}

// Shared by the stand-alone element and the attachment, which hold the same flags word and
// 63-entry table at different places. The table is copied whole, whatever bits the mask selects.
void fill_symbology(const zeps_element& e, int flags_word, int table_word, zeps_level_symbology& out) {
    out.mask = zeps_symbology_mask(e.word(flags_word));
    for (int i = 0; i < 63; ++i)
        out.table[std::size_t(i)] = e.word(table_word + i);
}

// Opens a reference for an attachment; the file keeps the attachment's lower-case spelling as its
// name whatever the spelling on disk.
zeps_file* open_reference(const std::string& path, const zeps_attachment_names& names) {
    zeps_file* r = zeps_open(path);
    if (!r) return nullptr;
    // The logical name is what later attachments are checked against, so it is set as soon as the
    // file is open.
    zeps_set_logical_name(*r, names.logical_name);
    r->file_name = std::string(base::path_base_name(names.file_name));
    zeps_mark_attached(r->reference_number);
    return r;
}

// The path handed on for a reference: the directory where it was found and the attachment's own
// spelling of its name.
std::string reference_path(const std::string& found, const zeps_attachment_names& names) {
    // The two parts are joined with nothing between them, so the directory part has to bring its
    // own trailing separator.
    return std::string(base::path_directory(found)) + std::string(base::path_base_name(names.file_name));
}

} // namespace

void zeps_read_header(const zeps_element& h, zeps_file& f) {
    f.sub_per_master = std::max(1, zeps_element_int32(h, header_units));
    f.uors_per_sub = std::max(1, zeps_element_int32(h, header_units + 2));
    std::string names = bytes_at(h, header_unit_names, 4);
    // Two characters for each unit name. A one-letter name is padded with a zero byte, and cut
    // drops the padding: "m\0" becomes "m".
    auto cut = [](const std::string& s) {
        auto z = s.find('\0');
        return z == std::string::npos ? s : s.substr(0, z);
    };
    f.master_unit_name = cut(names.substr(0, 2));
    f.sub_unit_name = cut(names.substr(2, 2));
}

void zeps_header_level_symbology(const zeps_element& h) {
    const int v = displayed_view(h, -1);
    // With no displayed view the switch keeps its earlier value.
    if (v < 0) return;
    const std::uint16_t flags = h.word(header_views + v * view_record_words + view_flags);
    zeps_state().level_symbology_enabled = (flags & view_level_symbology) != 0;
}

int zeps_choose_header_view(const zeps_element& h, zeps_file& f, int view_index) {
    int v = displayed_view(h, view_index);
    if (v < 0) return view_index;
    int rec = header_views + v * view_record_words;
    f.levels_1_32[0] = mask_low_first(h, rec + view_levels);
    f.levels_33_64[0] = mask_low_first(h, rec + view_levels + 2);
    // The masks have just changed, so the flag is cleared to keep anything summarised under the
    // former masks from passing as current.
    f.flags &= ~zeps_file_flag::summaries_valid;
    zeps_state().level_symbology_enabled = (h.word(rec + view_flags) & view_level_symbology) != 0;
    return v;
}

// Besides returning the camera this changes the global origin, so it has to run before points or
// attachment transforms that are taken relative to that origin. With no displayed view the origin
// stays as it was and found is false.
zeps_header_camera zeps_header_view(const zeps_element& h) {
    zeps_header_camera cam;
    int v = displayed_view(h, -1);
    if (v < 0) return cam;
    int rec = header_views + v * view_record_words;
    base::Vec3 origin = int_triple(h, rec + view_origin);
    base::Vec3 extent = int_triple(h, rec + view_extent);
    base::Mat3 m = dfloat_matrix(h, rec + view_matrix);
    double factor = zeps_element_dfloat(h, rec + view_factor);
    if (factor == 0) factor = 1.0;
    auto centre = [](double o, double e) {
        double c = o + e / 2;
        // Written as a negated range test so that NaN also falls back to 0; the cast below is then
        // always within the 32-bit range.
        if (!(c > -2147483648.0 && c < 2147483648.0)) c = 0;
        return static_cast<std::int32_t>(c);
    };
    zeps_origin_t o{centre(origin.x, extent.x), centre(origin.y, extent.y), centre(origin.z, extent.z)};
    zeps_set_origin(o);
    cam.found = true;
    // The extent is given along the view's axes, so the transposed matrix turns it into design
    // axes before half of it is added. With an identity matrix, origin 1000 and extent 500, the
    // global origin becomes 1250 and the target 1000 - 1250 + 250 = 0. An extent of 501 leaves
    // 0.5, because the centre was truncated.
    cam.target = (origin - o.vec()) + (m.transposed() * extent) / 2.0;
    // The eye lies along the matrix's third row, nearer as the factor grows: a factor of 2 gives
    // 1184. A stored factor of 0 was replaced by 1 above to keep this division valid.
    cam.eye = cam.target + m.row(2) * (camera_distance / factor);
    cam.up = m.row(1);
    cam.width = camera_width;
    cam.height = camera_height;
    cam.eye_distance = camera_distance;
    return cam;
}

std::uint16_t zeps_symbology_mask(std::uint16_t flags) {
    // Bit 0 works the other way round from the other two: it removes the low three mask bits when
    // set. Flags 0 give 0x0007, flags 1 give 0, flags 6 give 0xFFFF and flags 7 give 0xFFF8.
    std::uint16_t mask = (flags & 1) ? 0 : 0x0007;
    if (flags & 2) mask |= 0x00F8;
    if (flags & 4) mask |= 0xFF00;
    return mask;
}

void zeps_read_level_symbology(const zeps_element& e, zeps_level_symbology& out) {
    fill_symbology(e, symbology_flags, symbology_table, out);
}

void zeps_reference_level_symbology(const zeps_element& e, zeps_level_symbology& out) {
    fill_symbology(e, att_symbology_flags, att_symbology_table, out);
}

bool zeps_level_symbology_enabled() {
    return zeps_state().level_symbology_enabled;
}

zeps_attachment_names zeps_read_attachment_names(const zeps_element& a) {
    zeps_attachment_names n;
    // At most 66 bytes are taken, which fill words 19 to 51 and so stay clear of the display word
    // at 53, whatever length is stored.
    int len = std::min<int>(a.word(att_file_spec_length), att_file_spec_max);
    std::string file_spec = bytes_at(a, att_file_spec, len);
    for (char c : file_spec) {
        if (c == ';' || c == '\0') break;
        // Each device or directory end throws away what was gathered so far, and a semicolon ends
        // the name: "DISK:[DIR]PART.DGN;3" becomes "part.dgn".
        if (c == ':' || c == ']') {
            n.file_name.clear();
            continue;
        }
        n.file_name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    int llen = std::min<int>(a.word(att_logical_length), zeps_logical_name_max);
    if (llen > 0) {
        n.logical_name = bytes_at(a, att_logical, llen);
        auto z = n.logical_name.find('\0');
        if (z != std::string::npos) n.logical_name.resize(z);
    } else {
        // Slashes survive the loop above, so they are stripped here for the logical name only:
        // "a/b.dgn" stays the file name while the logical name becomes "b.dgn".
        std::string_view b = n.file_name;
        auto s = b.find_last_of('/');
        if (s != std::string_view::npos) b = b.substr(s + 1);
        auto bs = b.find_last_of('\\');
        if (bs != std::string_view::npos) b = b.substr(bs + 1);
        n.logical_name = std::string(b);
    }
    return n;
}

zeps_transform zeps_attachment_transform(const zeps_element& a) {
    zeps_transform t;
    // Both origins are moved by the global origin because the readers deliver points relative to
    // it. A transform computed before the origin is set would not match those points.
    base::Vec3 o = zeps_origin().vec();
    t.subtract = int_triple(a, att_ref_origin) - o;
    t.add = int_triple(a, att_master_origin) - o;
    t.matrix = dfloat_matrix(a, att_matrix);
    t.scale = zeps_element_dfloat(a, att_scale);
    return t;
}

bool zeps_attachment_displayed(const zeps_element& a) {
    return (a.word(att_display) & att_displayed_bit) != 0;
}

void zeps_read_attachment_pass1(const zeps_element& a, int view_index) {
    if (!zeps_attachment_displayed(a)) return;
    zeps_attachment_names names = zeps_read_attachment_names(a);
    // When the search finds nothing the bare name is still tried, so opening decides whether the
    // attachment is dropped.
    std::string path = zeps_find_reference_file(names.file_name).value_or(names.file_name);
    zeps_file* r = nullptr;
    // A true result ends the attachment here. Otherwise r is either a file to use again or still
    // null, in which case a new one is opened.
    if (zeps_check_logical_name(&r, names.logical_name)) return;
    if (!r) {
        r = open_reference(path, names);
        if (!r) return;
        int v = view_index >= 0 && view_index < zeps_views ? view_index : 0;
        // Each view has two 32-bit masks, four words in all, so view 2 starts at word 70 and eight
        // views end just before the reference origin at word 94. An index out of range uses view
        // 0.
        int w = att_view_levels + 4 * v;
        zeps_set_view_levels(*r, mask_low_first(a, w), mask_low_first(a, w + 2), 0);
    }
    // The transform is replaced on every attachment, even for a file already open, since one file
    // may be attached several times at different places. It must be in place before the scan.
    zeps_set_attachment_transform(*r, zeps_attachment_transform(a));
    zeps_scan_file(*r);
    zeps_close_file(*r);
}

void zeps_read_attachment(zeps_element& a, zeps_file&) {
    if (!zeps_attachment_displayed(a)) return;
    zeps_attachment_names names = zeps_read_attachment_names(a);
    std::string path = zeps_find_reference_file(names.file_name).value_or(names.file_name);
    zeps_file* r = nullptr;
    if (zeps_check_logical_name(&r, names.logical_name)) return;
    bool opened_now = false;
    if (!r) {
        r = open_reference(path, names);
        if (!r) return;
        opened_now = true;
    }
    zeps_set_attachment_transform(*r, zeps_attachment_transform(a));
    const auto& hooks = zeps_hooks();
    // Scanning and announcing the levels happen once, when the file is first opened here; a file
    // met before only gets its new transform.
    if (opened_now) {
        zeps_scan_file(*r);
        if (hooks.levels_add_file) hooks.levels_add_file(*r);
    }
    // The begin and end hooks bracket the second pass. Every early return lies above this line, so
    // a begin is followed by its end unless something throws.
    if (hooks.begin_reference) hooks.begin_reference(reference_path(r->path, names), *r, a);
    zeps_pass2(*r);
    zeps_close_file(*r);
    if (hooks.end_reference) hooks.end_reference();
}

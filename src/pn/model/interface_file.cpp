/*
 * Decodes the binary project description front to back with one byte cursor: first the fixed
 * header, then design-file entries until the bytes run out. The fields carry no tags, so they must
 * be read in exactly the stored order. Too short a header gives no record, while a cut entry list
 * keeps what was read up to there. Finding and loading the file is a thin layer over the byte
 * decoder.
 */
#include "pn/model/interface_file.hpp"

#include <algorithm>

#include "base/bytes.hpp"
#include "base/dfloat.hpp"
#include "base/paths.hpp"

namespace {

constexpr std::uint64_t interface_file_max_bytes = std::uint64_t(1) << 32;

double read_real(base::ByteReader& r) {
    base::DFloatWords w;
    for (std::uint16_t& x : w)
        x = r.u16le();
    return base::dfloat_to_double(w);
}

/// The header's 3 x 3 matrix, row by row.
base::Mat3 pvi_read_reals9(base::ByteReader& r) {
    base::Mat3 t;
    for (int k = 0; k < 9; ++k)
        t.m[std::size_t(k / 3)][std::size_t(k % 3)] = read_real(r);
    return t;
}

base::Vec3 pvi_read_reals3(base::ByteReader& r) {
    base::Vec3 v;
    for (int a = 0; a < 3; ++a)
        v[a] = read_real(r);
    return v;
}

base::Vec3 pvi_read_ipoint(base::ByteReader& r) {
    base::Vec3 v;
    for (int a = 0; a < 3; ++a)
        v[a] = double(r.i32le());
    return v;
}

// The cursor moves n bytes even when a zero byte ends the text early, so the next field is still
// read from its own start.
std::string read_text(base::ByteReader& r, std::size_t n) {
    auto b = r.bytes(n);
    std::string s(reinterpret_cast<const char*>(b.data()), b.size());
    std::size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return s;
}

/// A design file's name: cut at its first blank and first ';', the part after its first ']', lower case.
std::string clean_design_name(std::string s) {
    // The cut comes first, so a ']' behind a blank or ';' plays no part: "DISK:[PLANT]AREA1.DGN;3"
    // ends as "area1.dgn".
    std::size_t cut = s.find_first_of(" ;");
    if (cut != std::string::npos) s.resize(cut);
    std::size_t bracket = s.find(']');
    if (bracket != std::string::npos) s = s.substr(bracket + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string cut_at_blank(std::string s) {
    std::size_t cut = s.find(' ');
    if (cut != std::string::npos) s.resize(cut);
    return s;
}

} // namespace

std::unique_ptr<ctl_record> pvi_read_bytes(std::span<const std::uint8_t> bytes) {
    // The header reads below rely on this one test: 15 reals of 8 bytes, 34 bytes of text and 24
    // of corners make 178.
    if (bytes.size() < pvi_header_bytes) return nullptr;
    auto record = std::make_unique<ctl_record>();
    base::ByteReader r(bytes);
    record->transform = pvi_read_reals9(r);
    record->old_origin = pvi_read_reals3(r);
    record->new_origin = pvi_read_reals3(r);
    record->master_unit = read_text(r, 2);
    record->sub_unit = read_text(r, 2);
    record->x_axis = read_text(r, 6);
    record->y_axis = read_text(r, 6);
    record->z_axis = read_text(r, 6);
    record->system = read_text(r, 12);
    base::Vec3 corner1 = pvi_read_ipoint(r), corner2 = pvi_read_ipoint(r);
    record->area = {corner1.x, corner1.y, corner1.z, corner2.x, corner2.y, corner2.z};

    while (r.has(pvi_name_field)) {
        ctl_dgn_entry entry;
        entry.name = clean_design_name(read_text(r, pvi_name_field));
        // Needs the label field and the 2-byte count; an entry with less than that left is dropped
        // whole.
        if (!r.has(pvi_name_field + 2)) break;
        entry.label = cut_at_blank(read_text(r, pvi_name_field));
        entry.text_count = r.u16le();
        bool cut = false;
        for (std::uint16_t i = 0; i < entry.text_count; ++i) {
            std::string name;
            while (!r.at_end()) {
                std::uint8_t c = r.u8();
                if (c == 0) break;
                name.push_back(char(c));
            }
            std::uint8_t level = pvi_cut_level;
            // No level byte is left, even if the name was ended by its zero. With a count of 3 and
            // a file that ends after the first level, one empty name at pvi_cut_level is added and
            // reading stops.
            if (r.at_end())
                cut = true;
            else
                level = r.u8();
            entry.level_texts.push_back({level, std::move(name)});
            if (cut) break;
        }
        record->dgn_entries.push_back(std::move(entry));
        if (cut) break;
    }
    std::reverse(record->dgn_entries.begin(), record->dgn_entries.end());
    return record;
}

std::unique_ptr<ctl_record> pvi_read(const std::string& path) {
    std::string_view base_name = base::path_base_name(path);
    std::size_t dot = base_name.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    // For "/a/plant.dgn" this keeps 12 - 9 + 5 + 1 = 9 characters, "/a/plant."; a dot in a
    // directory name does not count.
    std::string named = path.substr(0, path.size() - base_name.size() + dot + 1) + "pvi";
    try {
        return pvi_read_bytes(base::read_file(named, interface_file_max_bytes));
    } catch (const std::exception&) {
        return nullptr;
    }
}

/*
 * Converts coordinates between origin-relative design units and working-unit text, and finds or
 * renames the companion files of a design. Formatting adds the origin component of the axis before
 * bounding the value; parsing takes the same component away again. The display-set functions share
 * one remembered name: dst_file_rename_old sets it when a rename fails, and dst_file_name hands it
 * out afterwards, so the rename has to run first.
 */
#include "pn/views/coord_text.hpp"

#include <cmath>
#include <filesystem>

#include "base/format.hpp"
#include "base/paths.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_units.hpp"
#include "winsys/streams.hpp"

namespace {

/// Characters of the old-style display-set name after its directory.
constexpr std::size_t old_dst_name_length = 13;

// Empty until a rename fails, then kept until dst_names_reset.
std::optional<std::string>& old_dst_name() {
    static std::optional<std::string> name;
    return name;
}

// A failed lookup reads as a missing file, because the error code form reports it without
// throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

std::int32_t coord_origin_of(int axis) {
    const zeps_origin_t o = zeps_origin();
    switch (axis) {
    case coord_axis::north:
        return o.y;
    case coord_axis::east:
        return o.x;
    case coord_axis::elevation:
        return o.z;
    default:
        return 0;
    }
}

std::int32_t design_coordinate(double relative, std::int32_t origin) {
    // Truncating before the origin is added matters for negative values: -2.7 with origin 100
    // gives 98, while truncating the sum 97.3 would give 97.
    const double whole = std::isnan(relative) ? 0.0 : std::trunc(relative);
    return wzeps_coordinate(whole + double(origin));
}

std::string coord_to_text(const zeps_file& file, std::int32_t value, int axis) {
    return coord_value_to_text(file, double(value), axis);
}

std::string coord_value_to_text(const zeps_file& file, double value, int axis) {
    return zeps_format_distance(file, wzeps_coordinate(std::round(value + double(coord_origin_of(axis)))));
}

std::int32_t coord_from_text(const zeps_file& file, std::string_view text, int axis) {
    return wzeps_coordinate(coord_value_from_text(file, text, axis));
}

double coord_value_from_text(const zeps_file& file, std::string_view text, int axis) {
    // The parser leaves the absolute value on the design plane; taking the origin away in double
    // precision is exact for every point of it.
    std::int32_t absolute = 0;
    zeps_parse_distance(file, text, absolute);
    return double(absolute) - double(coord_origin_of(axis));
}

bool pvf_file_exists(std::string_view design_path) {
    return exists(base::companion_file_name(design_path, "pvf"));
}

std::string dst_old_file_name(std::string_view design_path) {
    const std::string_view dir = base::path_directory(design_path);
    std::string_view rest = design_path.substr(dir.size());
    // A name of up to 13 characters stays whole, extension included: "plan.dgn" gives "plan.dgnD",
    // and "abcdefghijklmnop" gives "abcdefghijklmD".
    if (rest.size() > old_dst_name_length) rest = rest.substr(0, old_dst_name_length);
    return std::string(dir) + std::string(rest) + "D";
}

void dst_file_rename_old(std::string_view design_path, const std::function<void(const std::string&)>& note) {
    const std::string fresh = base::companion_file_name(design_path, "dst");
    // Checked first, so an existing file of the new name is never replaced by the old one.
    if (exists(fresh)) return;
    const std::string old = dst_old_file_name(design_path);
    if (!exists(old)) return;
    std::string text;
    if (winsys::Replace_file(old, fresh) != 0) {
        text = base::format("Could not rename %s to %s", old.c_str(), fresh.c_str());
        // The data still lies under the old name, so readers need it.
        old_dst_name() = old;
    } else {
        text = base::format("Renaming %s to %s", old.c_str(), fresh.c_str());
    }
    if (note) note(text);
}

std::optional<std::string> dst_file_name(std::string_view design_path, std::string& path) {
    path = base::companion_file_name(design_path, "dst");
    return old_dst_name();
}

void dst_names_reset() {
    old_dst_name().reset();
}

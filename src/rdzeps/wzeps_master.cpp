/*
 * Builds a new design file from a seed and a plan, or leaves no file behind when it can't. The
 * finder turns the listed names into paths until one of them yields a valid header, which is
 * patched over the start of the seed copy before attachments and the colour table are added. Both
 * failure exits after a successful open remove the partial file, and the status tells the caller
 * which step stopped the work.
 */
#include "rdzeps/wzeps_master.hpp"

#include <cstdlib>
#include <filesystem>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/regular_file.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

/// The first word of a design file names a design-file header (type 9) that is not deleted.
constexpr int design_header_type = 9;

void note_no_design_file() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    const char* search = std::getenv("DW_RFDIR");
    std::string text =
        base::format("Panoscope initialization failure\nNo design files found in project directory "
                     "or on search path\nProject dir = %s\nSearch Path = %s",
                     cwd.substr(0, 256), search ? search : "");
    wzeps_note(text);
}

} // namespace

std::optional<std::vector<std::uint8_t>> wzeps_design_header_of(const std::string& path) {
    const base::RegularFile file = base::RegularFile::open(path);
    std::vector<std::uint8_t> header(wzeps_header_bytes);
    if (file.read_at(0, header) != header.size()) return std::nullopt;
    // The word is stored low byte first and kept signed, so a set top bit makes the shifted value
    // negative. Bytes 08 09 give 0x0908 and 9, which passes; bytes 08 89 give -119, which fails.
    std::int16_t first = std::int16_t(header[0] | (header[1] << 8));
    if ((first >> 8) != design_header_type) return std::nullopt;
    return header;
}

wzeps_master_status wzeps_generate_master(const std::string& master_path, const std::string& seed_path,
                                          const wzeps_master_plan& plan, const wzeps_file_finder& find) {
    std::error_code ec;
    std::filesystem::remove(master_path, ec);
    wzeps_handle master = wzeps_open(master_path, seed_path);
    if (!master) return wzeps_master_status::seed_failed;

    bool have_header = false;
    for (const std::string& name : plan.design_files) {
        std::optional<std::string> found = find ? find(name) : zeps_find_reference_file(name);
        if (!found) continue;
        if (auto header = wzeps_design_header_of(*found)) {
            wzeps_patch_bytes(*master, 0, *header);
            have_header = true;
            break;
        }
    }
    if (!have_header) {
        note_no_design_file();
        // The handle is given up before the removal, because some platforms refuse to delete a
        // file that is still open.
        master.reset();
        std::filesystem::remove(master_path, ec);
        return wzeps_master_status::no_design_file;
    }

    // This runs over the whole list again, since the loop above stopped at the first usable
    // header. The attachment gets the name as listed, not the path the finder returned.
    for (const std::string& name : plan.design_files)
        wzeps_attachment(*master, name, "", plan.old_origin, plan.new_origin, plan.transform);

    if (plan.background[0] != 0 || plan.background[1] != 0 || plan.background[2] != 0) {
        auto component = [](double c) {
            // Values are clamped to 0..255 and truncated, so 0.5 gives 127. With red 1, green 0.5
            // and blue 0 the colour below becomes 0xFF7F00.
            double v = c * 255;
            return std::uint32_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v));
        };
        std::uint32_t colour = (component(plan.background[0]) << 16) | (component(plan.background[1]) << 8) |
                               component(plan.background[2]);
        std::array<std::uint32_t, 256> table;
        table.fill(colour);
        wzeps_colour_table(*master, table);
    }
    if (!wzeps_close(std::move(master))) {
        std::filesystem::remove(master_path, ec);
        return wzeps_master_status::write_failed;
    }
    return wzeps_master_status::written;
}

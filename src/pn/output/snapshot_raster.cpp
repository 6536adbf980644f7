/*
 * Writes a picture through the CFL library, header first and then one line at a time. The
 * constructor opens the file and sets ok_ only after its required steps succeed; put_line and
 * put_planes both end in write_planes, which counts the lines down, and close gives the verdict. A
 * failure stays in ok_, so a caller may send its lines unchecked and ask once at the end. A
 * separate probe tests whether a name can be created.
 */
#include "pn/output/snapshot_raster.hpp"
#include "pn/model/colour_words.hpp"

#include <cstring>

#include "CFL/CORE/status.hpp"
#include "CFL/cfl.hpp"
#include "pn/output/staged_file.hpp"

namespace {

/// Header field 9: line 0 is the top of the picture.
constexpr int lines_top_first = 4;

constexpr const char* creator_text = "Panoscope snapshot";
constexpr const char* description_text = "Vanta2 screen copy";

/// Fields that describe the picture but do not make it: a format without them still holds the whole
/// image, so their refusal is not a failure.
void set_descriptive_fields(cfl::CFILE* h, std::uint32_t background) {
    cfl::cfl_set_int(h, cfl::field::header_value_b, lines_top_first);
    cfl::cfl_set_int(h, cfl::field::background_red, std::int32_t(colour_word::red(background)));
    cfl::cfl_set_int(h, cfl::field::background_green, std::int32_t(colour_word::green(background)));
    cfl::cfl_set_int(h, cfl::field::background_blue, std::int32_t(colour_word::blue(background)));
    cfl::cfl_set_text(h, cfl::field::creator, creator_text);
    cfl::cfl_set_text(h, cfl::field::description, description_text);
}

} // namespace

// An early return leaves ok_ false, so later lines are ignored; a handle already opened stays in
// handle_ for close or the destructor to release.
snapshot_raster::snapshot_raster(const std::string& path, int width, int height, std::uint32_t background,
                                 bool bitmap)
    : width_(width), lines_left_(height) {
    if (width <= 0 || height <= 0) return;
    red_.assign(std::size_t(width), 0);
    green_.assign(std::size_t(width), 0);
    blue_.assign(std::size_t(width), 0);
    handle_ = cfl::cfl_open_w(path);
    if (!handle_) return;
    if (bitmap && cfl::cfl_select_standard(handle_, cfl::standard::bmp) != 0) return;
    if (cfl::cfl_set_int(handle_, cfl::field::data_type, cfl::data_type::rgb_compressed) != 0) return;
    if (cfl::cfl_set_int(handle_, cfl::field::width, width) != 0) return;
    if (cfl::cfl_set_int(handle_, cfl::field::height, height) != 0) return;
    std::int32_t type = 0;
    // A writer that takes the fields but keeps another data type cannot hold RGB lines.
    if (cfl::cfl_get_int(handle_, cfl::field::data_type, type) != 0 || !cfl::is_three_band_type(type)) return;
    set_descriptive_fields(handle_, background);
    if (cfl::cfl_write_header(handle_) != 0) return;
    ok_ = true;
}

snapshot_raster::~snapshot_raster() {
    if (handle_) cfl::cfl_close(handle_);
}

void snapshot_raster::put_planes(const std::uint8_t* red, const std::uint8_t* green,
                                 const std::uint8_t* blue) {
    if (!ok_) return;
    std::memcpy(red_.data(), red, red_.size());
    std::memcpy(green_.data(), green, green_.size());
    std::memcpy(blue_.data(), blue, blue_.size());
    write_planes();
}

void snapshot_raster::write_planes() {
    // A surplus line counts as a failure too: with height 2 the third line finds lines_left_ at 0
    // and clears ok_.
    if (lines_left_ <= 0 || cfl::cfl_put_line(handle_, red_, green_, blue_) != 0) {
        ok_ = false;
        return;
    }
    --lines_left_;
}

bool snapshot_raster::close() {
    if (!handle_) return false;
    cfl::CFILE* h = handle_;
    // Cleared before closing so that the destructor cannot close the same handle again.
    handle_ = nullptr;
    cfl::cfl_close(h);
    const bool closed = cfl::cfl_last_status() == 0;
    // Missing lines fail the file as well, even when the close itself succeeded.
    ok_ = ok_ && closed && lines_left_ == 0;
    return ok_;
}

bool snapshot_name_creatable(const std::string& name) {
    if (!output_name_writable(name)) return false;
    // The probe opens a temporary beside the name, so an existing file is not truncated by the
    // test.
    staged_file probe(name);
    cfl::CFILE* h = cfl::cfl_open_w(probe.path());
    const bool opened = h != nullptr;
    if (opened) cfl::cfl_close(h);
    probe.discard_unwritten();
    return opened;
}

/*
 * Reads and writes a handle's header fields by numeric id, selects the output standard, and
 * converts doubles to and from the VAX D format. A get or set checks the handle and works under
 * its lock; the core then answers the ids it keeps itself and passes listed others to the format's
 * slots. Sets go through set_field, which tries options and JPEG switches first, then requires
 * write access for nearly everything else, and finally splits between the full image and an active
 * overview. Selecting a standard frees the old format's data, restores default methods and lets
 * the new writer's open_write set up the handle, so it determines which slots later calls reach.
 */
#include "CFL/CORE/header.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/open.hpp"
#include "CFL/CORE/tiles.hpp"

namespace cfl {
namespace {

// Both bounds are included.
bool in(int id, int lo, int hi) {
    return id >= lo && id <= hi;
}

// Ids the format's slots answer on reading.
bool slot_readable(int id) {
    return in(id, 4, 30) || id == 33 || id == 200 || id == 201 || id == 400 || id == 401 ||
           in(id, 501, 505) || id == 509 || in(id, 600, 609) || id == 630 || in(id, 640, 652) || id == 660 ||
           in(id, 667, 674) || id == 700 || id == 720 || id == 730;
}

// Ids the format's slots take on writing (besides those the core passes on after its own work).
bool slot_writable(int id) {
    return id == 3 || id == 4 || in(id, 5, 19) || in(id, 21, 30) || id == 32 || id == 33 || id == 200 ||
           id == 401 || id == 403 || in(id, 501, 505) || id == 509 || in(id, 600, 609) || id == 630 ||
           in(id, 640, 652) || id == 660 || in(id, 667, 674) || id == 720 || id == 730;
}

std::uint32_t set_bit(std::uint32_t word, std::uint32_t bit, bool on) {
    return on ? word | bit : word & ~bit;
}

// Every mode other than read counts as direction 1.
int jpeg_direction(const CFILE& h) {
    return h.open_mode == open_mode::read ? 2 : 1;
}

int jpeg_field(CFILE& h, int id, bool on) {
    JpegState* jp = h.jpeg_packet.get();
    if (id == field::jpeg_keep_open) {
        // Without a JPEG packet, a request to switch on takes the path below as well: the flag
        // ends up clear and the call returns 0.
        if (on && jp) {
            h.jpeg_flags |= jpeg_flag::keep_open;
            return jp->codec_ready(h, jpeg_direction(h));
        }
        if (h.jpeg_flags & jpeg_flag::keep_open) {
            h.jpeg_flags &= ~jpeg_flag::keep_open;
            if (jp && (h.jpeg_flags & jpeg_flag::opened)) {
                // The flags are cleared before the close, so the handle counts the codec as closed
                // even when codec_close reports an error.
                h.jpeg_flags &= ~(jpeg_flag::opened | jpeg_flag::tables_sent);
                const int code = jp->codec_close(h);
                if (code != 0) {
                    jp->print_codec_error(code);
                    fail(h, status::jpeg_codec, unit::info, __LINE__);
                    return 1;
                }
            }
        }
        return 0;
    }
    if (id == field::jpeg_keep_tables) {
        if (on && jp) {
            // Tables can be kept only while the codec is open; otherwise the request fails and the
            // flag stays unchanged.
            if (!(h.jpeg_flags & jpeg_flag::opened)) return 1;
            h.jpeg_flags |= jpeg_flag::keep_tables;
            return jp->codec_ready(h, jpeg_direction(h));
        }
        h.jpeg_flags &= ~jpeg_flag::keep_tables;
        return 0;
    }
    // Keeping the codec for a row of tiles only makes sense while it is kept open.
    if (on)
        h.jpeg_flags =
            set_bit(h.jpeg_flags, jpeg_flag::no_row_keep, (h.jpeg_flags & jpeg_flag::keep_open) != 0);
    else
        h.jpeg_flags |= jpeg_flag::no_row_keep;
    return 0;
}

// Values the handle holds are returned directly, and the rest come from the format's slots. Some
// cases adjust or prepare the value, so a slot is not always asked and the handle is not always
// left untouched.
int get_core(CFILE& h, int id, HdrValue& v) {
    const bool tiled = (h.flags & flag::tiled) != 0;
    switch (id) {
    case field::width:
        v.integer = h.width;
        return 0;
    case field::height:
        v.integer = h.height;
        return 0;
    case field::data_type:
        v.integer = h.slots.Get_format(h);
        return 0;
    case field::matrix:
        // Starts from the 4 x 4 identity, with ones at indices 0, 5, 10 and 15, so a slot that
        // fills in nothing still leaves a usable matrix.
        v.doubles.assign(16, 0.0);
        for (int i = 0; i < 4; ++i)
            v.doubles[static_cast<std::size_t>(i) * 5] = 1.0;
        return h.slots.Get_hdr_data(h, id, v);
    case field::colour_table_bits:
        v.integer = h.colour_table_bits;
        return 0;
    case field::strip_lines:
        // The strip count lives in the line state; a handle without one reports -1, the same value
        // as no strips.
        v.integer = h.line_state ? h.line_state->strip_lines : -1;
        return 0;
    case field::four_byte_pixels:
        v.integer = (h.flags & flag::four_byte_pixels) ? 1 : 0;
        return 0;
    case field::no_copy:
        v.integer = (h.flags & flag::no_copy) ? 1 : 0;
        return 0;
    case field::tile_width:
    case field::tiles_across:
    case field::tiles_down:
    case field::tile_byte_counts:
    case field::tile_height:
        // Tile questions about an untiled image succeed with 0 and an empty list, and the slot is
        // not asked.
        if (!tiled) {
            v.integer = 0;
            v.words.clear();
            return 0;
        }
        return h.slots.Get_hdr_data(h, id, v);
    case field::image_count:
        // The count is given only while image 0 is active; any other active image gets -1. A
        // handle without the multi_image flag reports 1.
        if (h.active_image != 0)
            v.integer = -1;
        else if (h.flags & flag::multi_image)
            v.integer = h.slots.Get_number_of_images(h);
        else
            v.integer = 1;
        return 0;
    case field::pixel_class:
        // pixel_class reads h.data_type, so that member is refreshed from the format first; this
        // query therefore changes the handle.
        h.data_type = h.slots.Get_format(h);
        v.integer = pixel_class(h);
        return 0;
    case field::smoothing:
        v.integer = (h.flags & flag::smoothing) ? 1 : 0;
        return 0;
    case field::jpeg_keep_open:
        v.integer = (h.jpeg_flags & jpeg_flag::keep_open) ? 1 : 0;
        return 0;
    case field::jpeg_keep_tables:
        v.integer = (h.jpeg_flags & jpeg_flag::keep_tables) ? 1 : 0;
        return 0;
    case field::jpeg_row_keep:
        // The flag is stored in the negative sense, so the answer is inverted.
        v.integer = (h.jpeg_flags & jpeg_flag::no_row_keep) ? 0 : 1;
        return 0;
    case field::standard:
        v.integer = h.standard;
        return 0;
    case field::bands:
        v.integer = h.bands;
        return 0;
    case field::bits:
        v.integer = h.bits;
        return 0;
    case field::jpeg_quality:
        v.integer = h.jpeg_packet ? h.jpeg_packet->quality() : 0;
        return 0;
    case field::raw_lines:
        v.integer = (h.flags & flag::raw_lines) ? 1 : 0;
        return 0;
    case field::last_status:
        v.integer = h.status;
        return 0;
    default:
        break;
    }
    if (slot_readable(id)) return h.slots.Get_hdr_data(h, id, v);
    fail(h, status::bad_field, unit::info, __LINE__, "cfl_get_hdr_data");
    return 1;
}

// Deals with settings that concern the handle and not the file's header, which is why set_field
// calls it before checking for write access. handled tells the caller whether the id was one of
// these; the return value means something only when it is true.
int set_options(CFILE& h, int id, const HdrValue& v, bool& handled) {
    handled = true;
    switch (id) {
    case field::raw_lines:
        h.flags = set_bit(h.flags, flag::raw_lines, v.integer != 0);
        return 0;
    case field::smoothing:
        h.flags = set_bit(h.flags, flag::smoothing, v.integer != 0);
        return 0;
    case field::four_byte_pixels:
        h.flags = set_bit(h.flags, flag::four_byte_pixels, v.integer != 0);
        return 0;
    case field::memory_mapping:
        // Data already held in memory has no file to map, so the request is refused.
        if (h.flags & flag::in_memory) {
            fail(h, status::unsupported, unit::info, __LINE__, "mmap INMEM");
            return 1;
        }
        if (!h.io_handle || !h.io_handle->set_mapped(v.integer != 0)) {
            fail(h, status::no_memory, unit::info, __LINE__, "mmap failed");
            return 1;
        }
        return 0;
    default:
        handled = false;
        return 0;
    }
}

int set_full_image(CFILE& h, int id, const HdrValue& v) {
    // With an existing header on a handle that may read, these fields are settled by the file.
    // Setting them succeeds but changes nothing; height is not among them and can still be set.
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    if (fixed && (id == field::width || id == field::tile_width || id == field::tile_height ||
                  id == field::standard || id == field::bands || id == field::bits))
        return 0;
    switch (id) {
    case field::width:
    case field::height:
        (id == field::width ? h.width : h.height) = v.integer;
        // The tile counts follow from the image size, so they are updated before the slot sees the
        // new value.
        if (h.tile_desc) update_tile_counts(h);
        return h.slots.Set_hdr_data(h, id, v);
    case field::colour_table_bits:
        h.colour_table_bits = v.integer;
        return h.slots.Set_hdr_data(h, id, v);
    case field::bands:
        // Bands and bits are kept in the handle only; the format is not told.
        h.bands = v.integer;
        return 0;
    case field::bits:
        h.bits = v.integer;
        return 0;
    case field::tile_width:
    case field::tile_height:
        // Checked before the cast to unsigned, which would turn -1 into 4294967295.
        if (v.integer < 0) {
            fail(h, status::bad_field_value, unit::info, __LINE__, "tile size");
            return 1;
        }
        // A tile height alone does not make an untiled file tiled.
        if (id == field::tile_width ? cfl_set_tiling(h, static_cast<std::uint32_t>(v.integer), 0)
                                    : cfl_set_tiling(h, 0, static_cast<std::uint32_t>(v.integer)))
            return 1;
        return h.slots.Set_hdr_data(h, id, v);
    case field::image_count:
        // Only raises the flag: a later count of 1 does not clear it here.
        if (v.integer > 1) h.flags |= flag::multi_image;
        return h.slots.Set_number_of_images(h, v.integer);
    case field::standard:
        return cfl_select_standard(&h, v.integer) == 0 ? 0 : 1;
    case field::jpeg_quality:
        // Without a JPEG packet the quality is ignored and the call still succeeds.
        if (!h.jpeg_packet) return 0;
        return h.jpeg_packet->set_quality(h, v.integer);
    default:
        break;
    }
    if (slot_writable(id)) return h.slots.Set_hdr_data(h, id, v);
    fail(h, status::bad_field, unit::info, __LINE__, "cfl_set_hdr_data");
    return 1;
}

// An overview accepts only its sizes, strip lines, reduction and tiling. Fields that belong to the
// whole file, such as the standard or the bands, end as bad_field.
int set_overview(CFILE& h, int id, const HdrValue& v) {
    switch (id) {
    case field::width:
    case field::height:
    case field::strip_lines:
    case field::overview_reduction:
        return h.slots.Set_hdr_data(h, id, v);
    case field::tile_width: {
        // A width sets both sides, making square tiles. For 256 x 128, set the width 256 first and
        // then the height 128; the other way round ends with 256 x 256. Zero and negative widths
        // are passed on as 0.
        const std::uint32_t s = v.integer > 0 ? static_cast<std::uint32_t>(v.integer) : 0;
        if (cfl_set_tiling(h, s, s)) return 1;
        return h.slots.Set_hdr_data(h, id, v);
    }
    case field::tile_height:
        // Changes the height while keeping the current tile width, so it affects the tiling only
        // once a tile description exists. The slot is told in either case.
        if (v.integer > 0 && h.tile_desc) {
            if (cfl_set_tiling(h, h.tile_desc->tile_width, static_cast<std::uint32_t>(v.integer))) return 1;
        }
        return h.slots.Set_hdr_data(h, id, v);
    default:
        break;
    }
    fail(h, status::bad_field, unit::info, __LINE__, "cfl_set_hdr_data");
    return 1;
}

// The order of the checks matters: options and the first two JPEG switches work on read-only
// handles, so they must come before the write test.
int set_field(CFILE& h, int id, const HdrValue& v) {
    bool handled = false;
    const int r = set_options(h, id, v, handled);
    if (handled) return r;
    if (id == field::jpeg_keep_open || id == field::jpeg_keep_tables || id == field::jpeg_row_keep) {
        if (!h.may_write() && id == field::jpeg_row_keep) {
            fail(h, status::needs_write, unit::info, __LINE__);
            return 1;
        }
        return jpeg_field(h, id, v.integer != 0);
    }
    if (!h.may_write()) {
        // Strip lines are the one remaining field that a read-only handle may set; the value goes
        // straight to the format.
        if (id == field::strip_lines) return h.slots.Set_hdr_data(h, id, v);
        fail(h, status::needs_write, unit::info, __LINE__);
        return 1;
    }
    // A negative active_overview means that the full image is selected.
    return h.active_overview < 0 ? set_full_image(h, id, v) : set_overview(h, id, v);
}

// The largest VAX D-float of a sign: exponent 255, every fraction bit set.
constexpr std::uint64_t vax_max_bits = 0x7FFFFFFFFFFFFFFFull;

} // namespace

// The order of tests counts: three-band types are settled first, and run-coded grey is classed by
// its depth before the general grey types. Grey runs of 1 bit give 2, of 8 bits 1, of 12 bits 3
// and of 32 bits 4. An unknown type, or grey runs deeper than 32 bits, gives -1.
int pixel_class(const CFILE& h) {
    const int t = h.data_type;
    if (is_three_band_type(t)) return 0;
    if (t == data_type::grey_runs || t == data_type::grey_runs_wide) {
        if (h.bits == 1) return 2;
        if (h.bits <= 8) return 1;
        if (h.bits <= 16) return 3;
        if (h.bits <= 32) return 4;
        return -1;
    }
    if (t == data_type::bytes || t == data_type::grey_compressed || t == data_type::jpeg_grey) return 1;
    if (is_bilevel_type(t)) return 2;
    // For these sample types the class is the type number itself, so renumbering them would change
    // the result.
    if (t >= data_type::samples16 && t <= data_type::samples128) return t;
    if (is_four_band_type(t)) return 10;
    return -1;
}

int cfl_get_hdr_data(CFILE* h, int id, HdrValue& value) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::info, __LINE__, "cfl_get_hdr_data");
        return 1;
    }
    std::lock_guard guard(h->lock);
    // Answered before the status is cleared below; otherwise asking for the last status would
    // erase it and return 0.
    if (id == field::last_status) {
        value.integer = h->status;
        set_last_status(h->status);
        return 0;
    }
    h->status = 0;
    set_last_status(0);
    // Starts as failure, so an exception that skips the assignment still returns 1.
    int r = 1;
    try {
        r = get_core(*h, id, value);
    } catch (...) {
        status_from_exception(*h);
    }
    // The global status is brought in line with the handle's on success and on failure alike.
    set_last_status(h->status);
    return r;
}

int cfl_set_hdr_data(CFILE* h, int id, const HdrValue& value) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::info, __LINE__, "cfl_get_hdr_data");
        return 1;
    }
    // All writes go through set_field inside locked_call, so the field code can rely on a checked
    // handle.
    return locked_call(h, 1, [&](CFILE& f) { return set_field(f, id, value); });
}

int cfl_get_int(CFILE* h, int id, std::int32_t& out) {
    HdrValue v;
    const int r = cfl_get_hdr_data(h, id, v);
    // Written even when the call fails, so the return value has to be tested before out is used.
    out = v.integer;
    return r;
}

int cfl_set_int(CFILE* h, int id, std::int32_t value) {
    HdrValue v;
    v.integer = value;
    return cfl_set_hdr_data(h, id, v);
}

int cfl_set_text(CFILE* h, int id, const std::string& text) {
    HdrValue v;
    v.text = text;
    return cfl_set_hdr_data(h, id, v);
}

int cfl_set_colour_table(CFILE* h, std::span<const std::uint8_t> rgb) {
    return locked_call(h, 1, [&](CFILE& f) {
        constexpr std::size_t table_bytes = std::int64_t{3} * 256;
        if (!f.may_write()) {
            fail(f, status::needs_write, unit::info, __LINE__, "colour table");
            return 1;
        }
        // Once a header exists the table can no longer be replaced.
        if (f.flags & flag::header_exists) {
            fail(f, status::bad_field, unit::info, __LINE__, "Field cannot be modified\n");
            return 1;
        }
        // Takes 1 to 256 whole entries; a length that is no multiple of 3 is refused.
        if (rgb.empty() || rgb.size() % 3 != 0 || rgb.size() > table_bytes) {
            fail(f, status::bad_field_value, unit::info, __LINE__, "colour table");
            return 1;
        }
        // The stored table is always 768 bytes. A table of 16 entries fills the first 48 and
        // leaves the other 720 at zero, so any 8-bit index finds an entry.
        f.colour_table.assign(table_bytes, 0);
        std::copy(rgb.begin(), rgb.end(), f.colour_table.begin());
        // Emptied so that no earlier map outlives the new table, whose entries are 8 bits deep.
        f.colour_map16.clear();
        f.colour_table_bits = 8;
        return 0;
    });
}

int cfl_write_header(CFILE* h) {
    if (!valid_handle(h)) {
        fail_global(status::bad_handle, unit::info, __LINE__, "cfl_write_header");
        return 1;
    }
    return locked_call(h, 1, [](CFILE& f) {
        const int r = f.slots.Wrt_hdr(f);
        if (r == 0) {
            // Get_format may set a status of its own; keeping the one left by Wrt_hdr stops the
            // refresh of data_type from hiding it.
            const cfl_status kept = f.status;
            f.data_type = f.slots.Get_format(f);
            f.status = kept;
            // For a file in memory the stream position at this point is recorded as the header
            // length, so nothing may move the stream between writing the header and this step.
            if (f.io_handle)
                if (cfl_memfile* m = f.io_handle->memory_record()) m->header_length = f.io_handle->io_tell();
        }
        return r;
    });
}

int cfl_select_standard(CFILE* h, int id) {
    if (!valid_handle(h)) {
        set_last_status(status::bad_handle);
        return 1;
    }
    std::lock_guard guard(h->lock);
    // -1 leaves the choice to the environment variable CFL_STANDARD.
    if (id == -1) {
        id = environment_integer("CFL_STANDARD");
    }
    // Choosing the current standard again keeps its specs and slots as they are.
    if (h->standard != standard::none && id == h->standard) return 0;
    if (h->standard != standard::none) {
        // Must run while the old format's slots are still installed, since only they know how to
        // free its specs; the default methods replace them further down.
        h->slots.Free_specs(*h);
        h->specs.reset();
    }
    const FormatDriver* writer = nullptr;
    // The loop does not stop at a match, so the last suitable driver in the table wins. Drivers
    // without open_write are passed over.
    for (const FormatDriver& d : driver_table())
        if (d.standard == id && d.open_write) writer = &d;
    if (!writer) {
        if (cfl_debug() != 0)
            cfl_report_error(status::unsupported, unit::standard, __LINE__, "Unknown standard ");
        // An unknown standard is not an error: qrnt takes its place, and a message appears only
        // when debugging is on.
        id = standard::qrnt;
        for (const FormatDriver& d : driver_table())
            if (d.standard == id && d.open_write) writer = &d;
    }
    // Defaults come first so that slots the new writer leaves alone do not keep the previous
    // format's methods.
    cfl_set_default_methods(*h);
    h->standard = id;
    h->status = 0;
    int r = 1;
    if (writer) {
        try {
            r = writer->open_write(*h);
        } catch (...) {
            status_from_exception(*h);
            r = 1;
        }
    } else {
        fail(*h, status::unsupported, unit::standard, __LINE__, "no writer");
    }
    read_debug_environment();
    return r;
}

// Bytes pair up into four little-endian words, the most significant first. The first word holds
// the sign in bit 15, the exponent in bits 14 to 7 and the top 7 fraction bits.
double vax_to_ieee_double(std::span<const std::uint8_t, 8> vax) {
    std::uint64_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = std::uint64_t(vax[std::int64_t{2} * i]) | std::uint64_t(vax[2 * i + 1]) << 8;
    const std::uint64_t sign = w[0] >> 15;
    const std::uint64_t exponent = (w[0] >> 7) & 0xFF;
    // Exponent 0 reads as 0.0 whatever the sign and fraction hold.
    if (exponent == 0) return 0.0;
    const std::uint64_t fraction55 = (w[0] & 0x7F) << 48 | w[1] << 32 | w[2] << 16 | w[3];
    // 894 is the difference between the biases, 1023 - 129. The bytes 80 40 followed by zeros have
    // exponent 129, which becomes 1023, and give 1.0. Exponents 1 to 255 map to 895 to 1149,
    // always normal doubles. The shift cuts the 55-bit fraction to 52 bits without rounding.
    const std::uint64_t bits = sign << 63 | (exponent + 894) << 52 | (fraction55 >> 3);
    return std::bit_cast<double>(bits);
}

std::array<std::uint8_t, 8> ieee_to_vax_double(double value) {
    std::array<std::uint8_t, 8> out{};
    // Both zeros and NaN become eight zero bytes, so the sign of -0.0 is lost.
    if (value == 0.0 || std::isnan(value)) return out;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t sign = bits >> 63;
    // Reverses the bias change: 1.0 has exponent 1023, which becomes 129. Denormals have exponent
    // field 0, give -894 and so end as zero.
    const std::int64_t exponent = static_cast<std::int64_t>((bits >> 52) & 0x7FF) - 894;
    std::uint64_t vax = 0;
    if (exponent < 1) return out; // below the VAX range: zero
    if (exponent > 255) {
        vax = vax_max_bits; // beyond it (infinities included): the largest value of the sign
    } else {
        // Widening 52 fraction bits to 55 loses nothing, so an in-range value comes back unchanged
        // from vax_to_ieee_double.
        const std::uint64_t fraction55 = (bits & 0xFFFFFFFFFFFFFull) << 3;
        vax = static_cast<std::uint64_t>(exponent) << 55 | fraction55;
    }
    // Applied after both branches, so the largest value gets its sign here too.
    vax |= sign << 63;
    // Four 16-bit words, the most significant first, each stored little-endian.
    for (int i = 0; i < 4; ++i) {
        // For -1.0 the first word is 0xC080, stored as the bytes 80 C0; the other three words are
        // 0.
        const std::uint16_t word = static_cast<std::uint16_t>(vax >> (48 - 16 * i));
        out[std::size_t{2} * i] = static_cast<std::uint8_t>(word);
        out[std::size_t{2} * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return out;
}

} // namespace cfl

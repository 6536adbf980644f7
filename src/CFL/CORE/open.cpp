/*
 * Opens existing files, creates new ones and ends the handles of both. An open puts a stream into
 * a new handle; for an existing file the drivers are then asked in table order, and the first that
 * says yes sets the handle up. A unique_ptr owns the handle until the open has succeeded, then the
 * caller does, who gives it back through cfl_close or cfl_discard. Both end in close_handle, which
 * finishes the driver, the stream and the codec before a staged file may take its name.
 */
#include "CFL/CORE/open.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/tiles.hpp"
#include "base/bytes.hpp"

namespace cfl {
namespace {

// Empty until install_driver_table runs: a file opened before that meets no driver and ends with
// read_failed. Only the span is kept, so the array behind it stays with the installer.
struct OpenState {
    std::span<const FormatDriver> table;
};
OpenState opens;

constexpr std::size_t detect_bytes = 512;
constexpr std::size_t probe_bytes = 16;

std::unique_ptr<CFILE> new_handle(std::string_view name) {
    try {
        return std::make_unique<CFILE>();
    } catch (const std::bad_alloc&) {
        fail_global(status::no_memory, unit::open, __LINE__, name);
        return nullptr;
    }
}

// Obtains the stream of an existing file; null with the status set and reported.
std::unique_ptr<Stream> open_input(const std::string& name, bool& modify, bool& in_memory) {
    in_memory = false;
    if (name.empty()) {
        // Passed by reference, so the handle of cfl_open_existing also gets the read mode,
        // whatever was asked for.
        modify = false;
        auto s = open_standard_input();
        if (!s) fail_global(status::cannot_open, unit::open, __LINE__, "standard input");
        return s;
    }
    if (is_inmem_name(name)) {
        cfl_memfile* record = find_memfile(name);
        if (!record) {
            fail_global(status::no_memory, unit::open, __LINE__, name);
            return nullptr;
        }
        in_memory = true;
        return cfl_use_memory_io(*record);
    }
    auto s = cfl_use_stdio_io(name, modify ? FileMode::read_write : FileMode::read);
    if (!s) fail_global(status::cannot_open, unit::open, __LINE__, name);
    return s;
}

// Runs the detection table; the handle is released by the caller on a null result.
bool detect_and_open(CFILE& h, const std::string& name, bool modify, bool& refused) {
    std::array<std::uint8_t, detect_bytes> bytes{};
    // The count is not needed, as the array starts zeroed: a 40-byte file shows its 40 bytes and
    // then 472 zeros. The stream is not rewound before open_read, so drivers seek for themselves.
    h.io_handle->io_read(bytes.data(), 1, bytes.size());
    for (const FormatDriver& d : opens.table) {
        if (!d.detect || !d.open_read) continue;
        const DetectInput in{std::span<const std::uint8_t, detect_bytes>(bytes), name, h};
        const Detect answer = d.detect(in);
        if (answer == Detect::no) continue;
        if (answer == Detect::refuse) {
            refused = true;
            return false;
        }
        // Once the stream is released here the handle has no io_handle, unless the driver sets
        // one; seek_image and close_handle test for that.
        if (d.opens_by_name && h.io_handle) {
            h.io_handle->io_close();
            h.io_handle.reset();
        }
        if (d.wants_file_name && !name.empty()) h.file_name = name;
        // Clears what a refused mapping left in the status, so that a failed open_read reports its
        // own reason.
        h.status = 0;
        if (d.open_read(h, name, modify)) return true;
        if (d.fall_through_on_failure) break;
        return false;
    }
    h.status = status::read_failed;
    if (cfl_debug() != 0) cfl_report_error(h.status, unit::open, __LINE__, name);
    return false;
}

// Bytes of `pixels` pixels across `rows` rows, as stored in all bands and at four bytes a pixel,
// whichever is more.
std::int64_t part_bytes(const CFILE& h, std::int64_t pixels, std::int64_t rows) {
    // A band count below 1 counts as 1. A line of 1000 pixels counts at least 4000 bytes, however
    // tightly it is packed.
    const std::int64_t bands = std::max<std::int64_t>(1, h.bands);
    const std::int64_t stored = std::max<std::int64_t>(0, line_bytes(h, pixels)) * bands;
    return std::max(stored, 4 * pixels) * rows;
}

} // namespace

bool image_parts_fit(const CFILE& h) {
    if (h.width < 0 || part_bytes(h, h.width, 1) > max_line_or_tile_bytes) return false;
    if (!h.tile_desc) return true;
    const std::int64_t tw = h.tile_desc->tile_width, th = h.tile_desc->tile_height;
    // The rows are counted one by one so that the product cannot overflow.
    const std::int64_t row = part_bytes(h, tw, 1);
    // Dividing the limit gives the tallest tile allowed: at 80000 bytes a row, 1073741824 / 80000
    // is 13421 rows. The test for a zero row guards the division.
    return row <= max_line_or_tile_bytes && (row == 0 || th <= max_line_or_tile_bytes / row);
}

void install_driver_table(std::span<const FormatDriver> table) {
    opens.table = table;
}
std::span<const FormatDriver> driver_table() {
    return opens.table;
}

CFILE* cfl_open_existing(const std::string& name, bool modify) {
    set_last_status(0);
    bool in_memory = false;
    std::unique_ptr<Stream> io = open_input(name, modify, in_memory);
    if (!io) return nullptr;
    read_debug_environment();
    std::unique_ptr<CFILE> h = new_handle(name);
    if (!h) return nullptr;
    h->io_handle = std::move(io);
    h->open_mode = modify ? open_mode::modify : open_mode::read;
    if (modify) h->flags |= flag::header_exists;
    if (in_memory) h->flags |= flag::in_memory;
    if (!modify) {
        if (in_memory)
            fail(*h, status::unsupported, unit::open, __LINE__, "mmap INMEM");
        else if (!h->io_handle->set_mapped(true))
            fail(*h, status::no_memory, unit::open, __LINE__, "mmap failed");
    }
    // A refused mapping is no failure of the open; header field 702 still tells it.
    const cfl_status mapping_status = h->status;
    bool refused = false;
    bool opened = false;
    try {
        opened = detect_and_open(*h, name, modify, refused);
    } catch (...) {
        status_from_exception(*h);
    }
    if (!opened) {
        // The unique_ptr deletes the handle on return without passing through close_handle, so its
        // status has to be read here.
        set_last_status(refused ? 0 : h->status);
        return nullptr;
    }
    h->data_type = h->slots.Get_format(*h);
    if (!image_parts_fit(*h)) {
        fail(*h, status::bad_image_size, unit::open, __LINE__, name);
        h->status = 0;
        // The driver's open has succeeded, so its Close slot must run, which cfl_close sees to.
        // That call overwrites the last status, hence bad_image_size is set after it.
        cfl_close(h.release());
        set_last_status(status::bad_image_size);
        return nullptr;
    }
    h->status = mapping_status;
    set_last_status(0);
    return h.release();
}

namespace {

// Whether an existing file of the name is one that a driver takes over in place (the tile catalogue
// appends to itself): true with the handle ready or the open failed (the result then null).
bool claimed_existing(std::unique_ptr<CFILE>& h, const std::string& name, CFILE*& result) {
    auto probe = cfl_use_stdio_io(name, FileMode::read);
    if (!probe) return false;
    std::array<std::uint8_t, probe_bytes> first{};
    const std::size_t n = probe->io_read(first.data(), 1, first.size());
    probe->io_close();
    for (const FormatDriver& d : opens.table) {
        if (!d.claims_existing || !d.open_existing_for_write) continue;
        if (!d.claims_existing(std::span<const std::uint8_t>(first.data(), n))) continue;
        bool ok = false;
        try {
            ok = d.open_existing_for_write(*h, name);
        } catch (...) {
            status_from_exception(*h);
        }
        if (ok) {
            result = h.release();
            return true;
        }
        // The claim stands although the open failed: true with a null result keeps open_new from
        // going on to create over the existing file.
        fail_global(h->status ? h->status : status::cannot_open, unit::open, __LINE__, name);
        result = nullptr;
        return true;
    }
    return false;
}

CFILE* open_new(const std::string& name, bool read_back, bool staged) {
    set_last_status(0);
    std::unique_ptr<CFILE> h = new_handle(name);
    if (!h) return nullptr;
    h->open_mode = (!name.empty() && read_back) ? open_mode::write_read : open_mode::write;
    if (name.empty()) {
        h->io_handle = open_standard_output();
    } else if (is_inmem_name(name)) {
        cfl_memfile* record = find_memfile(name);
        if (!record) {
            fail_global(status::no_memory, unit::open, __LINE__, name);
            return nullptr;
        }
        h->flags |= flag::in_memory;
        h->io_handle = cfl_use_memory_io(*record);
    } else {
        CFILE* claimed = nullptr;
        // Claims are settled before staging. A file taken over is opened where it is and set up by
        // its driver, so the steps below do not apply to it.
        if (claimed_existing(h, name, claimed)) return claimed;
        if (staged) {
            OutputPlace place = open_output(name, read_back);
            h->io_handle = std::move(place.stream);
            h->staged = std::move(place.staged);
        } else {
            h->io_handle = cfl_use_stdio_io(name, read_back ? FileMode::create_read : FileMode::create);
        }
    }
    if (!h->io_handle) {
        fail_global(status::cannot_open, unit::open, __LINE__, name);
        return nullptr;
    }
    if (cfl_select_standard(h.get(), -1) != 0) {
        h->io_handle->io_close();
        fail_global(status::cannot_open, unit::open, __LINE__, name);
        return nullptr;
    }
    h->status = 0;
    set_last_status(0);
    return h.release();
}

// Ends the handle; a staged file is put in place when `keep` is set and nothing failed, and is
// removed otherwise.
void close_handle(CFILE* h, bool keep) {
    if (!valid_handle(h)) {
        set_last_status(status::bad_handle);
        return;
    }
    cfl_status result = 0;
    {
        // The inner block ends this guard before the handle is deleted; otherwise it would unlock
        // a mutex that no longer exists.
        std::lock_guard guard(h->lock);
        set_last_status(0);
        h->status = 0;
        try {
            // Runs while the stream is still open, so the driver can finish its output. An
            // exception becomes a status, and the release goes on.
            h->slots.Close(*h);
        } catch (...) {
            status_from_exception(*h);
        }
        h->specs.reset();
        if (h->io_handle) {
            h->io_handle->set_mapped(false);
            const bool failed =
                h->io_handle->is_standard() ? h->io_handle->io_flush() != 0 : h->io_handle->io_close() != 0;
            // A file cut short by a full disk must not look complete.
            if (failed && h->may_write()) fail(*h, status::write_failed, unit::close, __LINE__, "close");
        }
        if (h->jpeg_packet && (h->jpeg_flags & jpeg_flag::keep_open)) {
            // A codec error counts as a failure of the close, so it also keeps a staged file from
            // being put in place.
            h->jpeg_flags &= ~jpeg_flag::opened;
            const int code = h->jpeg_packet->codec_close(*h);
            if (code != 0) {
                h->jpeg_packet->print_codec_error(code);
                fail(*h, status::jpeg_codec, unit::close, __LINE__);
            }
        }
        // Only a file written whole takes its name; otherwise the record removes it below.
        if (h->staged && keep && h->status == 0 && !h->staged->commit())
            fail(*h, status::write_failed, unit::close, __LINE__, h->staged->target());
        result = h->status;
    }
    delete h;
    set_last_status(result);
}

} // namespace

CFILE* cfl_open_new(const std::string& name, bool read_back) {
    return open_new(name, read_back, false);
}

CFILE* cfl_open_new_staged(const std::string& name) {
    return open_new(name, false, true);
}

void cfl_close(CFILE* h) {
    close_handle(h, true);
}

void cfl_discard(CFILE* h) {
    close_handle(h, false);
}

std::string cfl_staged_name(CFILE* h) {
    if (!valid_handle(h)) return {};
    std::lock_guard guard(h->lock);
    return h->staged ? h->staged->path() : std::string();
}

bool cfl_output_is_source(CFILE* source, const std::string& name) {
    if (!valid_handle(source) || is_inmem_name(name)) return false;
    std::optional<FileIdentity> read;
    {
        // Held just for the stream's identity, not for the lookup of the name. A handle without a
        // stream leaves `read` empty, and the answer is then false.
        std::lock_guard guard(source->lock);
        if (source->io_handle) read = source->io_handle->io_identity();
    }
    const std::optional<FileIdentity> written = identity_of_name(name);
    return read && written && *read == *written;
}

Detect eps_preview_detect(const DetectInput& in) {
    const auto& b = in.bytes;
    return b[0] == 0xC5 && b[1] == 0xD0 && b[2] == 0xD3 && b[3] == 0xC6 ? Detect::yes : Detect::no;
}

bool cfl_open_eps_preview(CFILE& h, std::string_view name, bool modify,
                          bool (*open_tiff)(CFILE& h, std::string_view name, bool modify)) {
    constexpr std::size_t eps_header_bytes = 32;
    std::array<std::uint8_t, eps_header_bytes> b{};
    // Detection has moved the stream, so it goes back to the start. The header is read as one
    // 32-byte item; a shorter file gives none.
    if (!h.io_handle || h.io_handle->io_seek(0, SeekFrom::start) != 0 ||
        h.io_handle->io_read(b.data(), b.size(), 1) != 1 || !open_tiff) {
        h.status = status::read_failed;
        return false;
    }
    base::ByteReader in(b);
    // The checksum is the exclusive or of the fourteen little-endian words in bytes 0 to 27. The
    // magic bytes give 0xD0C5 ^ 0xC6D3 = 0x1616; with offset 32, length 100 and the other fields
    // zero, 0x1616 ^ 0x0020 ^ 0x0064 = 0x1652 must follow.
    std::uint16_t sum = 0;
    for (int i = 0; i < 14; ++i)
        sum ^= in.u16le(); // the words before the checksum
    // Steps back into the summed bytes: the offset lies at 20, the length at 24 and the checksum
    // at 28.
    in.seek(20);
    const std::uint32_t tiff_offset = in.u32le(), tiff_length = in.u32le();
    const std::uint16_t check = in.u16le();
    constexpr std::uint16_t no_checksum = 0xFFFF;
    if (tiff_offset == 0 || tiff_length == 0 || (check != no_checksum && check != sum)) {
        h.status = status::bad_header;
        return false;
    }
    // From here seek_image counts from the preview: when that starts at byte 32, offset 8 means
    // byte 40 of the file.
    h.header_offset = tiff_offset;
    return open_tiff(h, name, modify);
}

int seek_image(CFILE& h, std::int64_t offset) {
    if (!h.io_handle) return 1;
    return h.io_handle->io_seek(h.header_offset + offset, SeekFrom::start);
}

} // namespace cfl

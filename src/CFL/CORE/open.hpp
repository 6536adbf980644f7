// Opening, format detection and closing of raster files.
//
// An existing file is opened by name, from standard input (empty name) or from a registered memory
// record ("/INMEM/" and its key); its format is recognised from its first 512 bytes and, for a few
// formats, its name, by trying the drivers of one ordered table. A new file is created by name, on
// standard output or in a memory record; its writer comes from CFL_STANDARD or header field 500.
// The core names no driver: the library target installs the ordered table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// What a driver's detection test sees.
struct DetectInput {
    std::span<const std::uint8_t, 512> bytes; ///< the first 512 bytes, zero beyond the file's end
    std::string_view name;                    ///< empty for standard input
    CFILE& handle;                            ///< open, positioned after the bytes
};

/// How a detection answers.
enum class Detect {
    no,     ///< not this format: try the next driver
    yes,    ///< this format: its open decides the result
    refuse, ///< a name that must not be opened: the open gives null with last status 0
};

/// One format in the table. Any member may be null: a driver without detect is never tried for
/// reading, one without open_write cannot be selected as a writer standard.
struct FormatDriver {
    std::string_view name;
    int standard = standard::none;
    /// Releases the stream before open_read: the driver opens the product's files by name.
    bool opens_by_name = false;
    /// Stores a copy of the name in the handle's file_name before open_read.
    bool wants_file_name = false;
    /// Set by a driver whose failed open_read lets the next entries try (as the last resort formats
    /// do).
    bool fall_through_on_failure = false;
    Detect (*detect)(const DetectInput&) = nullptr;
    /// Opens for reading. Returns true with the handle ready, or false with the handle's status set;
    /// the core then releases the handle (drivers never free it).
    bool (*open_read)(CFILE& h, std::string_view name, bool modify) = nullptr;
    /// Prepares a new file for writing; 0 on success.
    int (*open_write)(CFILE& h) = nullptr;
    /// Checks a file about to be created that already exists (16 bytes given); true when this driver
    /// takes the existing file over (the tile catalogue appends to itself).
    bool (*claims_existing)(std::span<const std::uint8_t> first_bytes) = nullptr;
    bool (*open_existing_for_write)(CFILE& h, std::string_view name) = nullptr;
};

/// Installs the ordered driver table (detection order; writers by standard). The span must stay
/// valid for the life of the process. The library target calls it before the first open.
void install_driver_table(std::span<const FormatDriver> table);
std::span<const FormatDriver> driver_table();

/// Ends the handle: the driver's Close, every owned record freed, the stream closed; a staged file
/// then takes its name. A failed final flush, close or rename leaves write_failed in the last status,
/// and a staged file is then removed.
void cfl_close(CFILE* h);
/// Ends a handle whose writing was given up: as cfl_close, but a staged file is removed instead of
/// put in place. A file written in place (a device, standard output) stays as it was written: it is
/// never removed.
void cfl_discard(CFILE* h);

/// The most bytes one line of an image, all its bands, or one of its tiles may take. Counted both
/// as stored and at four bytes a pixel, as the callers that take lines as red, green, blue (and
/// alpha) bytes hold them.
inline constexpr std::int64_t max_line_or_tile_bytes = std::int64_t{1} << 30;

/// True when one line and one tile (if tiled) of the handle's image fit max_line_or_tile_bytes.
bool image_parts_fit(const CFILE& h);

/// Opens an existing file through the installed table (an empty name reads standard input); null
/// with the last status set on failure. The application's opens (CFL/cfl.hpp) come here. An image
/// whose one line or one tile cannot fit max_line_or_tile_bytes is refused with bad_image_size,
/// whatever its format, so no caller allocates from a size the file merely claims.
CFILE* cfl_open_existing(const std::string& name, bool modify);
/// Creates a new file in the standard CFL_STANDARD selects (an empty name writes standard output).
CFILE* cfl_open_new(const std::string& name, bool read_back);
/// The same with the file staged (CORE/staged.hpp): written under a new name beside its own and put
/// in place by cfl_close only when whole, so that what was there stays until then and after any
/// failure. A character device is written in place; a directory, FIFO, socket or block device is
/// refused with cannot_open, as is a name whose directory takes no new file.
CFILE* cfl_open_new_staged(const std::string& name);
/// Where a staged handle writes until it is closed (empty for any other handle).
std::string cfl_staged_name(CFILE* h);
/// Whether creating `name` (an empty name: standard output) would write the very file the handle
/// reads: the same device and inode, however it is named (symbolic and hard links, a descriptor's
/// path under /proc). false when either is unknown.
bool cfl_output_is_source(CFILE* source, const std::string& name);

/// Seeks a handle's stream relative to its header offset.
int seek_image(CFILE& h, std::int64_t offset);

/// Encapsulated PostScript with a TIFF preview: the detection of its magic bytes, and the open that
/// checks the 32-byte header, sets header_offset to the preview and hands the handle to the TIFF
/// driver's open. The library target binds the TIFF open.
Detect eps_preview_detect(const DetectInput& in);
bool cfl_open_eps_preview(CFILE& h, std::string_view name, bool modify,
                          bool (*open_tiff)(CFILE& h, std::string_view name, bool modify));

} // namespace cfl

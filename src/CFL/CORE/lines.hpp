// Line access and positioning.
//
// Raster data moves one line at a time. The public calls read the next line into up to three band
// buffers or write the next line; drivers supply the raw readers and writers (Get_line, Put_line) and
// reuse the generic bodies here for the public slots (Getline, Putline). Also here: moving the current
// line, selecting an overview or image, and turning palette indices or short samples into 8-bit bands.
#pragma once

#include <cstdint>
#include <span>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

/// Reads the next line into the band buffers (null spans for bands not wanted); 0 / 1. Each given
/// buffer must hold the handle's line bytes (no_buffer otherwise).
int cfl_get_line(CFILE* h, std::span<std::uint8_t> red, std::span<std::uint8_t> green = {},
                 std::span<std::uint8_t> blue = {});
/// Reads the next line into one buffer (three-band types: the first band); 0 / 1.
int cfl_get_line_buf(CFILE* h, std::span<std::uint8_t> line);
/// Reads the next line as 8-bit red, green and blue whatever the data type: bilevel lines become 0 or
/// 255, grey is copied to all three, palettes are looked up, 16-bit samples keep their high byte.
/// Each buffer holds width bytes. 0 / 1.
int cfl_read_rgb_line(CFILE* h, std::span<std::uint8_t> red, std::span<std::uint8_t> green,
                      std::span<std::uint8_t> blue);
/// Writes the next line; current_line advances whatever the result; 0 / 1.
int cfl_put_line(CFILE* h, std::span<const std::uint8_t> red, std::span<const std::uint8_t> green = {},
                 std::span<const std::uint8_t> blue = {});
/// Reads the next line as runs into `runs`. size_bytes gives the bytes of `runs` that may be used
/// (at most its size) and comes back as the bytes the line took; when they do not fit, the status
/// is run_buffer_small and size_bytes the bytes needed. 0 / 1.
int cfl_get_rle_line(CFILE* h, std::span<std::uint16_t> runs, std::int32_t& size_bytes);
/// Writes the next line from runs, in the form the data type's run coder takes (an odd count of
/// alternating runs for bilevel data, value and count pairs for bytes). 0 / 1.
int cfl_put_rle_line(CFILE* h, std::span<const std::uint16_t> runs);
/// Moves the current line (a tile index for tiled files moved by tile; an output line while
/// resampling); the Seek slot's 0 / 1.
int cfl_seek(CFILE* h, int line);
int cfl_skip_lines(CFILE* h, int count);
int cfl_set_overview(CFILE* h, int overview);
int cfl_set_image(CFILE* h, int image);
/// Gives the file being written (dst) the source's active image as it is stored: its description,
/// coding and strip or tile layout, and its strips or tiles byte for byte, through the source format's
/// copy operations. Both handles are held for the call. 0, or 1 with the status on dst (and in the
/// last status): unsupported where the formats cannot copy so, or what the copy met.
int cfl_copy_stored(CFILE* src, CFILE* dst);
/// For drivers: the Rewind slot, restarting resampling too. No handle test.
void cfl_rewind(CFILE& h);

/// The usual Getline slot: checks, then resampling, tiles or the driver's Get_line; records line
/// offsets. Pixels delivered, 0 on failure.
int getline_default(CFILE& h, int band_count, Bands bands);
/// Sets needs_read or past_end in the handle's status.
void getline_error_check(CFILE& h);
/// 0 when a line may be written (writing the header first when needed), else 1 with the status.
int putline_error_check(CFILE* h);
/// The usual Putline slot. Pixels written, 0 on failure.
int cfl_putline(CFILE& h, int band_count, Bands bands);

/// Turns 8-bit samples into three bands in place (colour table lookup or grey copies).
/// Whether the handle's format delivers bilevel lines as colours (its palette or polarity applied)
/// when given three buffers; the library's own formats deliver packed bits, a set bit black.
bool cfl_bilevel_as_rgb(const CFILE& h);
void cfl_expand_line(const CFILE& h, std::uint8_t* line, std::uint8_t* green, std::uint8_t* blue, int pixels);
/// Moves samples of fewer than 8 bits to the top of the byte (unless raw lines or a colour table).
void cfl_shift_line(const CFILE& h, std::uint8_t* line, int pixels);

} // namespace cfl

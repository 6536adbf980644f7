// Resampled reading.
//
// After cfl_set_squetch every line read through Getline is the next line of the image scaled to the
// requested size. Scaling is separable: each source line is scaled across, then lines are combined
// down. With smoothing on (the default; header field 404) shrinking averages and enlarging
// interpolates; with it off pixels and lines are dropped or repeated. All buffers are made at set-up.
#pragma once

#include <cstdint>
#include <vector>

#include "CFL/CORE/cfile.hpp"

namespace cfl {

namespace squetch_flag {
inline constexpr std::uint32_t smoothing = 0x1;
inline constexpr std::uint32_t reload = 0x2;
inline constexpr std::uint32_t several_buffers = 0x4;
/// Bilevel source lines are read as red, green and blue bytes (formats that apply their palette).
inline constexpr std::uint32_t colour_bilevel = 0x8;
} // namespace squetch_flag

/// Weights are in 1/2048 of a source pixel or line.
inline constexpr std::int64_t squetch_unit = 2048;

struct cfl_squetch_state {
    std::int32_t out_width = 0;
    std::int32_t out_height = 0;
    std::int32_t alloc_width = 0;
    std::uint32_t next_out_line = 0;
    std::int32_t carry_weight = 0;
    std::int32_t bands = 0;     ///< buffers per set
    std::int64_t src_bytes = 0; ///< bytes of each source buffer
    std::vector<std::uint8_t> src_store;
    std::vector<std::uint8_t*> src_lines; ///< one per band (two sets with smoothing)
    std::vector<std::uint32_t> accum;     ///< out_width words per band (two sets with smoothing)
    std::vector<std::uint8_t> work;       ///< one scaled line per band
    std::uint32_t sq_flags = 0;
};

/// Switches resampled reading on (or off, when the size equals the image size); 0 / 1.
int cfl_set_squetch(CFILE* h, int out_width, int out_height, int buffer_count);
int cfl_set_squetch_rgb(CFILE* h, int out_width, int out_height);
/// One resampled line into the caller's buffers; out_width, or 0 on failure.
int cfl_squetch_line(CFILE& h, int buffer_count, Bands out);
/// For drivers' Seek while resampling: checks the output line, restarts there and returns the
/// source line to position at; -1 with past_end when the line is beyond the output.
int squetch_seek(CFILE& h, int out_line);

} // namespace cfl

// CCITT Group 3 and Group 4 coding of bilevel images.
//
// Decoders turn T.4 (Group 3) and T.6 (Group 4) code into run lists, an encoder turns run lists into
// code, and line drivers read and write CCITT-coded images of a raster handle line by line. A run list
// is unsigned 16-bit lengths alternating white and black, white first. Inside the coder, coded data
// is a sequence of bytes consumed least significant bit first; data stored most significant bit first
// is reversed byte by byte before decoding and after encoding (not when the handle's lsb_first flag is
// set). Every decoder is told the length of its data and fails cleanly when the data runs out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "CFL/CORE/cfile.hpp"
#include "CFL/CORE/convert.hpp"

namespace cfl {

/// Flag of cit_decoder_input::flags: every line delivered begins with a black run.
inline constexpr std::uint32_t cit_black_first = 0x10;
/// Most runs a decoded line may have.
inline constexpr int cit_max_line_runs = 8192;

/// What a decoder is given.
struct cit_decoder_input {
    std::uint32_t flags = 0;
    std::int32_t k = -1; ///< Group 3: < 0 one-dimensional only; >= 0 a tag bit after each EOL
    std::int32_t width = 0;
    std::int32_t lines = 0; ///< in: lines expected; out: lines decoded
    std::span<const std::uint8_t> data;
    std::int64_t bytes_consumed = 0; ///< out
    std::int32_t first_run_offset = 0;
};

/// Called once per decoded line with the runs and the line number from 1; returns
/// coder_status::ok to go on, anything else ends decoding and is returned.
using cit_output = std::int32_t (*)(cit_run_sink& sink, std::span<const std::uint16_t> runs, int line_number);

/// T.6 two-dimensional code, ended by EOFB.
std::int32_t cit_g4_decode(cit_decoder_input& in, cit_run_sink& sink, cit_output out);
/// T.4 with an EOL before every line, ended by RTC.
std::int32_t cit_g3_decode(cit_decoder_input& in, cit_run_sink& sink, cit_output out);
/// Modified Huffman code without EOL, each line starting on a byte boundary; ends after the
/// expected lines.
std::int32_t cit_g3_decode_2d(cit_decoder_input& in, cit_run_sink& sink, cit_output out);

/// The reader position of a resumable decode: the byte holding the next unread bit and the bits of
/// it already consumed (0 to 7). A zeroed state starts at the beginning of the data. The accumulator
/// is kept for callers that save it; the decoder reads only from the position.
struct cit_reader_state {
    std::size_t position = 0;
    std::uint32_t accumulator = 0;
    std::uint32_t pending_bits = 0;
};

/// Decodes one T.6 line against the reference runs and hands it to out as line (line_number -
/// strip_first_line); the line's runs are left in coding. Returns coder_status::ok after a line (state
/// advanced, in.lines = line_number, in.bytes_consumed set) or at EOFB (state advanced, no line: eofb set
/// true); bad_data on a coding error with the state unchanged; or the output routine's failure.
std::int32_t cit_g4_decode_line(cit_decoder_input& in, cit_run_sink& sink, cit_output out,
                                std::span<const std::uint16_t> reference, std::vector<std::uint16_t>& coding,
                                int line_number, cit_reader_state& state, int strip_first_line, bool& eofb);

/// The coder state.
struct cit_encoder : LineCoder {
    std::uint16_t mode_flags = 0; ///< cit_mode_*
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::uint32_t accumulator = 0;
    std::uint32_t pending_bits = 0;
    std::int64_t words_left = 0;
    std::size_t position = 0;             ///< next output byte
    std::vector<std::uint16_t> reference; ///< runs of the previous line (empty: none)
    std::span<std::uint8_t> output;       ///< the caller's buffer
    bool accumulate = false;
    std::int64_t accumulated_words = 0;
    std::int32_t k = -1;
    std::int32_t lines_left = 1;
    std::int32_t min_words_per_line = 0;
    bool group4 = false;
};
inline constexpr std::uint16_t cit_mode_2d = 0x1;      ///< EOL followed by a tag bit
inline constexpr std::uint16_t cit_mode_aligned = 0x2; ///< no EOL, lines aligned to bytes

std::int32_t cit_enc_alloc(std::unique_ptr<cit_encoder>& coder);
/// Group 4 set-up; the buffer's size must be even (16-bit words).
std::int32_t cit_g4_enc_init(cit_encoder& c, int width, int height, std::span<std::uint8_t> output,
                             bool accumulate);
std::int32_t cit_g3_enc_init(cit_encoder& c, int width, int height, std::span<std::uint8_t> output,
                             bool accumulate, int k, int min_words_per_line);
/// Moves the coder to a larger buffer holding the bytes already written.
void cit_enc_move_buffer(cit_encoder& c, std::span<std::uint8_t> output);
std::int32_t cit_enc_line_2d(cit_encoder& c, std::span<const std::uint16_t> runs);
std::int32_t cit_g3_enc_line(cit_encoder& c, std::span<const std::uint16_t> runs);
std::int32_t cit_g3_enc_line_1d(cit_encoder& c, std::span<const std::uint16_t> runs);
/// Ends the data (EOFB or RTC), flushes, and reports the 16-bit words written; resets the coder.
std::int32_t cit_g4_enc_finish(cit_encoder& c, std::int64_t& words);
std::int32_t cit_g3_enc_finish(cit_encoder& c, std::int64_t& words);

/// Line drivers over the handle's line state. Lines are bilevel (16-bit words, most significant bit
/// first, set bit black). get: width or 0; put: width or 0.
int citg4_get_line(CFILE& h, std::uint16_t* line);
int citg4_put_line(CFILE& h, const std::uint16_t* line);
/// Decodes the image (or the strip holding current_line) from the current position; 0 / 1.
int citg4_decode_strip(CFILE& h);
int citg3_get_line(CFILE& h, std::uint16_t* line);
int citg3_put_line(CFILE& h, const std::uint16_t* line);
int citg3_decode_image(CFILE& h);
/// Prepares strips of the given lines (header field 32 of a driver): per-strip resume points.
int cit_set_strip_lines(CFILE& h, int lines);

} // namespace cfl

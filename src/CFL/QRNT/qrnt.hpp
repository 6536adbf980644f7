// The library's own raster format.
//
// A QRNT file is a 1024-byte header (two blocks), an optional colour table and application packets,
// then the image data from a multiple of 512 bytes: lines one after another in the layout of the data
// type, or a tile directory and the tiles; overviews and further images follow. This module is the
// format's driver: detection, the opens for reading and writing, the header writer, line coders and
// decoders of every data type (JPEG-coded ones through the JPEG packet code, CCITT ones through the
// CCITT coder), positioning, tiles, runs by line, tile and strip, pixel-interleaved and 16-bit
// access, overviews, several images, and the header fields by id. The core reaches it only through
// the handle's slots.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "CFL/CORE/cfile.hpp"
#include "CFL/CORE/open.hpp"

namespace cfl::qrnt {

/// Byte offsets of the header fields (from the image offset).
namespace at {
inline constexpr std::size_t header_type = 0;
inline constexpr std::size_t words_to_follow = 2;
inline constexpr std::size_t data_type = 4;
inline constexpr std::size_t application_type = 6;
inline constexpr std::size_t origin = 8;
inline constexpr std::size_t extent = 32;
inline constexpr std::size_t matrix = 56;
inline constexpr std::size_t width = 184;
inline constexpr std::size_t height = 188;
inline constexpr std::size_t value_a = 192;
inline constexpr std::size_t value_b = 194;
inline constexpr std::size_t line_header_flag = 195;
inline constexpr std::size_t double_c = 196;
inline constexpr std::size_t double_d = 204;
inline constexpr std::size_t value_e = 212;
inline constexpr std::size_t text1 = 214;
inline constexpr std::size_t text2 = 280;
inline constexpr std::size_t text3 = 346;
inline constexpr std::size_t creator = 412;
inline constexpr std::size_t pair1 = 492;
inline constexpr std::size_t pair2 = 500;
inline constexpr std::size_t version = 511;
inline constexpr std::size_t ratio = 520;
inline constexpr std::size_t next_image = 528;
inline constexpr std::size_t colour_table_type = 532;
inline constexpr std::size_t colour_table_entries = 536;
inline constexpr std::size_t packet_offset = 540;
inline constexpr std::size_t packet_length = 544;
inline constexpr std::size_t background = 768;
inline constexpr std::size_t description = 780;
} // namespace at

inline constexpr std::size_t header_bytes = 1024;
inline constexpr std::uint16_t header_type_word = 0x0908;
inline constexpr std::int16_t two_block_words = 510;
inline constexpr std::int16_t one_block_words = 254;
inline constexpr std::uint8_t library_version = 3;
inline constexpr std::uint8_t vax_version = 2;
inline constexpr std::int32_t tiled_code = 65;
inline constexpr std::uint16_t line_header_id = 0x5900;
inline constexpr int text_length = 66;
inline constexpr int creator_length = 80;
inline constexpr int description_length = 200;
inline constexpr std::size_t tile_dir_head = 128;
inline constexpr std::size_t line_buffer_bytes = 65530;

/// The driver's record hung on the handle's specs.
struct qrn_state : DriverSpecs {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t data_type = data_type::bytes;
    std::int32_t spare_words = 0;
    std::vector<std::uint8_t> user_packets; ///< the caller's application packets, heads included
    std::vector<std::uint8_t> overview_dir; ///< the overview directory packet, or empty
    std::vector<std::uint8_t> jpeg_pkt;     ///< the JPEG packet, or empty
    std::vector<std::uint8_t> line_buffer;  ///< scratch for coded lines
    std::array<std::uint16_t, 4> line_header{line_header_id, 0, 0, 0};
    std::array<std::uint8_t, header_bytes> header{};
    /// End of tile data after the image data start, kept as tiles are written.
    std::int64_t tile_data_end = 0;
    /// Bytes of the file (or of this image) when opened for reading; bounds file-given sizes.
    std::int64_t file_bytes = 0;
};

qrn_state& state(CFILE& h);

/// The driver's table entry (standard 0).
const FormatDriver& driver();

/// The text-header form ("Raster!"): read only.
const FormatDriver& text_header_driver();
/// Hangs a fresh state (sized from the handle) on a handle being opened for reading and installs
/// the reading slots; false with the status set.
bool open_as_fresh_header(CFILE& h);

/// The recognition test on the first 512 bytes.
bool looks_like_qrnt(std::span<const std::uint8_t> first);

// Header bytes.
std::uint16_t get16(const qrn_state& s, std::size_t at);
std::int32_t get32(const qrn_state& s, std::size_t at);
void put16(qrn_state& s, std::size_t at, std::uint16_t v);
void put32(qrn_state& s, std::size_t at, std::int32_t v);
/// Header length: 2 x words-to-follow + 4.
std::int64_t header_length(const qrn_state& s);

/// Turns VAX header doubles (origin, extent, C, D) into IEEE ones and marks the header version 3, as
/// tiled images and packets need; nothing for a header whose doubles are IEEE already.
void ieee_header_doubles(qrn_state& s);

/// Bands, bits and whether a code is one the open accepts.
int bands_of_type(int type);
int bits_of_type(int type, int handle_bits);
bool accepted_type(int type);
/// Bytes per sample of the uncompressed single-band types 2-8 (1 for others).
int sample_bytes(int type);
/// Bytes of a stored line of w samples of the uncompressed types 1-8 (bilevel in whole words).
std::int64_t plain_line_bytes(int type, std::int64_t w);

// Slots (bodies in the module's sources).
void install_slots(CFILE& h, bool reading);
int qrn_write_header(CFILE& h);
void qrn_flush_directories(CFILE& h);
void qrn_close(CFILE& h);
int qrn_put_line(CFILE& h, int count, Bands bands);
int qrn_putline(CFILE& h, int count, Bands bands);
int qrn_puttile(CFILE& h, int count, Bands bands, const std::uint32_t* fill);
/// Writes the next line from runs of `words` 16-bit words in the run form of the data type (as
/// get_rle_line gives them, without line header) and advances the line; the width, or 0. The line
/// is coded from the pixels the runs cover, which must be the whole line.
int qrn_rle_put_line(CFILE& h, int count, const std::uint16_t* runs, int words);
int qrn_get_line(CFILE& h, int count, Bands bands);
int qrn_getline(CFILE& h, int count, Bands bands);
int qrn_get_tile(CFILE& h, int count, Bands bands, std::int32_t* info);
/// The next line as runs: bilevel runs (types 9), (value, count) pairs (2, 10, 26, 29) or colour
/// runs (25), after a line header in line-header mode. The run buffer size is the capacity in bytes
/// on entry and the bytes used on return; a buffer too small gives run_buffer_small with the size
/// needed, and the next call reads the same line.
int qrn_get_rle_line(CFILE& h, int count, std::uint16_t* runs);
int qrn_seek(CFILE& h, int line);
void qrn_rewind(CFILE& h);
/// The Randomize slot: fills the line offset table where line sizes are fixed, so any line is
/// reached directly (other layouts learn positions while reading); 0 / 1.
int qrn_randomize(CFILE& h);
/// The Set_number_of_images slot: two or more marks the file as holding several images; 0.
int qrn_set_number_of_images(CFILE& h, int count);
std::int64_t qrn_image_offset(CFILE& h);
int qrn_get_hdr_data(CFILE& h, int id, HdrValue& v);
int qrn_set_hdr_data(CFILE& h, int id, const HdrValue& v);
int qrn_get_format(CFILE& h);
int qrn_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out);
int qrn_get_packet(CFILE& h, std::vector<std::uint8_t>& out);
int qrn_put_packet(CFILE& h, std::span<const std::uint8_t> packets);
/// Copies the image data of src (everything after its header) to dst after dst's header; 0, or 1
/// when refused or short.
int qrn_copydata(CFILE& src, CFILE& dst);
/// Gives dst (being written) src's header: size, data type, tiling, texts and values, without colour
/// table or packets; 0 / 1.
int qrn_init_std_hdr(CFILE& src, CFILE& dst);

/// Appends the modified run-length codes of one band of w bytes (a null band codes zeros).
void code_modified_run_length(const std::uint8_t* band, std::int64_t w, std::vector<std::uint8_t>& out);

/// Creates the tile directory of a tiled image being written; 0 / 1.
int init_tile_pkt(CFILE& h);
/// Records a tile written by the core's tile-row writer.
void tile_written(CFILE& h, int tile, std::int64_t start, std::int64_t size);
/// Overviews: their number in the directory, the data offset (after the header) of overview k,
/// its reduction value; the count set before the header is written (header field 200); selection
/// for reading or writing (the setactiveov slot); fields of the active overview; bytes written to it.
int overview_count(const qrn_state& s);
std::int64_t overview_data_offset(const qrn_state& s, int k);
std::int32_t overview_reduction(const qrn_state& s, int k);
int qrn_set_overview_count(CFILE& h, int n);
int set_active_overview(CFILE& h, int k);
int set_overview_field(CFILE& h, int id, const HdrValue& v);
void add_overview_bytes(CFILE& h, std::int64_t bytes);
/// The init_ov slot: copies the overview entries and placements of src (being read) into the
/// overview directory of dst (being written), which must have room for them; 0 / 1.
int qrn_init_ov(CFILE& src, CFILE& dst);

/// Loads the colour table and the library packets that the state's header announces.
void load_image_records(CFILE& h);
int qrn_get_number_of_images(CFILE& h);
/// Selects image n (appending one after the last image of a file being written); 0 / 1. A refused
/// selection leaves the handle on its image.
int qrn_set_active_image(CFILE& h, int n);

/// Takes over the handle's image description from the header (size, type, bands, bits, tiling); 0 /
/// 1 with the status set.
int select_full_image(CFILE& h);
/// Loads the tile directory at `at` (after the image offset) of an image or overview of w x ht
/// pixels and tiles the handle; `code` becomes the directory's data type. An overview's directory
/// must be a tile directory packet (check_packet). 0 / 1 with the status set.
int load_tile_directory(CFILE& h, std::int64_t at, std::int32_t w, std::int32_t ht, int& code,
                        bool check_packet);

// Runs.
/// The run form of a data type's lines: bilevel runs (off first, an odd count per line), (value,
/// count) pairs, or colour runs (red, green, blue, count); none for types not offered as runs.
enum class RunForm { none, bilevel, pairs, colour };
RunForm run_form(int type);
/// Whether pairs of the type carry 16-bit values (types 10 and 26 at 16 bits or more).
bool wide_runs(const CFILE& h, int type);
/// Appends the runs of one line of w samples in the form given: a packed bilevel line, 8- or 16-bit
/// samples in a, or the three colour bands.
void append_line_runs(RunForm form, const std::uint8_t* a, const std::uint8_t* g, const std::uint8_t* b,
                      std::size_t w, bool wide, std::vector<std::uint16_t>& out);
/// The Getrletile slot: the tile at current_line as runs, line after line without line headers, cut
/// to the image; the run buffer size is the capacity in bytes on entry and the bytes used on return.
/// An empty tile gives its fill value in out_word when one is given, else its runs. Pixels, or 0
/// (run_buffer_small with the size needed leaves the tile index on the same tile).
int qrn_get_rle_tile(CFILE& h, std::uint16_t* runs, std::int32_t* out_word);
/// The Putrletile slot: writes the tile at current_line from runs of its lines, one after another
/// (a bilevel line may leave out its closing run of 0); byte_count[0] is the bytes of runs. Pixels,
/// or 0.
int qrn_putrletile(CFILE& h, const std::uint16_t* runs, std::span<const std::int32_t> byte_count);
/// The Getrlestrip slot: the runs of every line of strip current_line of a Group 4 image (the whole
/// image when no strip lines are set), one line after another; the strip index advances. 1, or 0.
int qrn_get_rle_strip(CFILE& h, int count, std::uint16_t* runs);

/// Word k (offset, stored bytes, fill value) of a tile's directory entry; the tile must exist.
std::uint32_t tile_entry_word(const cfl_tile_desc& t, int tile, int k);
/// The size of a tile cut at the image's edges.
void tile_cut_size(const CFILE& h, int tile, std::int32_t& tw, std::int32_t& th);

// Pixel-interleaved lines (the bands of a pixel side by side, four bytes a pixel with the four-byte
// layout) and 16-bit lines and tiles (data types 3 and 10, one sample a pixel in machine order).
/// The Getinlv slot of a file being read: the next line interleaved (a one-band type into every
/// third byte); a null buffer skips the line. Width or 0.
int qrn_getinlv(CFILE& h, std::uint8_t* line);
/// The Putinlv slot: writes the line at the current position from interleaved pixels; width or 0.
int qrn_putinlv(CFILE& h, const std::uint8_t* line);
/// The Putline16 slot (one buffer: checks, then tiles or the coder) and the Put_line16 coder.
int qrn_putline16(CFILE& h, int count, Bands16 buffers);
int qrn_put_line16(CFILE& h, int count, Bands16 buffers);
/// The Getline16 slot (checks, tiles or the decoder) and the Get_line16 decoder; a null buffer
/// skips the line.
int qrn_getline16(CFILE& h, int count, Bands16 buffers);
int qrn_get_line16(CFILE& h, int count, Bands16 buffers);
/// The Gettile16 and Puttile16 slots: tiles of 16-bit samples of the full tile size. An empty tile
/// gives its fill value in fill_out when given, else fills the buffer with it.
int qrn_gettile16(CFILE& h, std::uint16_t* tile, std::int32_t* fill_out);
int qrn_puttile16(CFILE& h, int count, Bands16 buffers);
/// Reads one line into band buffers (the decoder behind Get_line); width or 0.
int qrn_read_line(CFILE& h, int count, Bands bands);

// JPEG-coded images (data types 30 to 32).
/// Prepares the handle's JPEG state from the file's JPEG packet: tests that a codec is present,
/// takes the packet's quality (15 without one) and the direction of the open mode; 0 / 1.
int qrn_init_jpeg(CFILE& h);
/// Switches the JPEG state to coding (jppkt_flag::write) or decoding (jppkt_flag::read) when it is
/// not in that direction, recomputing the tables and marking them unsent; other words do nothing.
/// 0 / 1 with the status set.
int set_jpeg_direction(CFILE& h, std::uint32_t direction);
/// The ckJPEG slot over set_jpeg_direction.
void qrn_ckjpeg(CFILE& h, std::uint32_t direction);
/// Makes the header's JPEG packet the JPEG state's (its quality may have changed since).
void sync_jpeg_packet(CFILE& h);
/// One line of an untiled JPEG image: written into the collected image (coded after the last
/// line), or read from the image decoded whole at the first line; width or 0.
int put_jpeg_line(CFILE& h, int count, Bands bands);
int get_jpeg_line(CFILE& h, int count, Bands bands);
/// One whole JPEG tile at the stream position, always at the full tile size; pixels or 0.
int get_jpeg_tile(CFILE& h, int count, Bands bands, std::int64_t coded_bytes);
int put_jpeg_tile(CFILE& h, int count, Bands bands);

} // namespace cfl::qrnt

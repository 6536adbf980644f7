// The raster file handle and its operation slots.
//
// Every raster file the library opens, in any format, is one CFILE. It holds the image description
// that all formats share, the status of the last operation, a re-entrant lock, the format driver's
// private record and a table of format operations that the driver of the file's format fills. The
// public calls check the handle, take its lock and dispatch through the slots; a slot that no driver
// fills keeps a default that fails with status::unsupported (a few defaults do real work).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "CFL/CORE/staged.hpp"
#include "CFL/CORE/status.hpp"
#include "CFL/CORE/stream.hpp"

namespace cfl {

struct CFILE;
struct cfl_squetch_state;
struct cfl_tile_desc;
struct cfl_line_state;

inline constexpr std::uint32_t cfile_magic = 0xABCD;

/// open_mode values and the masks that test them.
namespace open_mode {
inline constexpr std::uint32_t read = 1;
inline constexpr std::uint32_t modify = 2;
inline constexpr std::uint32_t write = 4;
inline constexpr std::uint32_t write_read = 8;
inline constexpr std::uint32_t may_read = 0xB;
inline constexpr std::uint32_t may_write = 0xE;
} // namespace open_mode

/// Handle flags (CFILE::flags).
namespace flag {
inline constexpr std::uint32_t tiled = 0x1;
inline constexpr std::uint32_t copy_test = 0x2;
inline constexpr std::uint32_t no_copy = 0x4; ///< header field 36
inline constexpr std::uint32_t kept_open = 0x8;
inline constexpr std::uint32_t multi_image = 0x10;
inline constexpr std::uint32_t driver_20 = 0x20;
inline constexpr std::uint32_t line_headers = 0x40; ///< scan format: data cannot be rewritten in place
inline constexpr std::uint32_t header_exists = 0x80;
inline constexpr std::uint32_t raw_file = 0x100; ///< cannot be tiled; header not written by the core
inline constexpr std::uint32_t tiles_dirty = 0x200;
inline constexpr std::uint32_t overview_tiles_dirty = 0x400;
inline constexpr std::uint32_t driver_800 = 0x800;
inline constexpr std::uint32_t squetch = 0x1000;
inline constexpr std::uint32_t driver_2000 = 0x2000;
inline constexpr std::uint32_t driver_4000 = 0x4000;
inline constexpr std::uint32_t raw_lines = 0x8000;  ///< header field 701
inline constexpr std::uint32_t lsb_first = 0x10000; ///< coded data stored least significant bit first
inline constexpr std::uint32_t in_memory = 0x20000;
inline constexpr std::uint32_t smoothing = 0x40000; ///< header field 404
inline constexpr std::uint32_t whole_tile_rows = 0x100000;
inline constexpr std::uint32_t four_byte_pixels = 0x400000; ///< header field 35
inline constexpr std::uint32_t interleaved = 0x800000;
/// 16-bit samples: 16-bit grey runs; with `interleaved`, lines of a three-band type whose red, green
/// and blue are 16-bit machine words side by side (formats that keep such samples only).
inline constexpr std::uint32_t samples16 = 0x1000000;
} // namespace flag

/// Codec state bits (CFILE::jpeg_flags).
namespace jpeg_flag {
inline constexpr std::uint32_t opened = 0x1;
inline constexpr std::uint32_t tables_sent = 0x2;
inline constexpr std::uint32_t keep_for_row = 0x4;
inline constexpr std::uint32_t keep_open = 0x8;
inline constexpr std::uint32_t keep_tables = 0x10;
inline constexpr std::uint32_t no_row_keep = 0x20;
} // namespace jpeg_flag

/// Data type codes (cfl_data_type).
namespace data_type {
inline constexpr int bilevel = 1;
inline constexpr int bytes = 2;
inline constexpr int samples16 = 3;
inline constexpr int samples32a = 4;
inline constexpr int samples32b = 5;
inline constexpr int samples64a = 6;
inline constexpr int samples64b = 7;
inline constexpr int samples128 = 8;
inline constexpr int bilevel_runs = 9;
inline constexpr int grey_runs = 10;
inline constexpr int ccitt_g3 = 23;
inline constexpr int ccitt_g4 = 24;
inline constexpr int rgb_runs = 25;
inline constexpr int grey_runs_wide = 26;
inline constexpr int rgb_compressed = 27;
inline constexpr int rgb = 28;
inline constexpr int grey_compressed = 29;
inline constexpr int jpeg_grey = 30;
inline constexpr int jpeg_rgb = 31;
inline constexpr int jpeg_rgba = 32;
inline constexpr int rgba_compressed = 67;
inline constexpr int rgba = 69;
} // namespace data_type
using cfl_data_type = int;

bool is_bilevel_type(int type);    ///< 1, 9, 23, 24
bool is_three_band_type(int type); ///< 25, 27, 28, 31
bool is_four_band_type(int type);  ///< 32, 67, 69
bool is_jpeg_type(int type);       ///< 30, 31, 32
/// Whether data of the type can be rewritten in place: codes below 9, 28 and 69.
bool rewritable_type(int type);
/// Bytes of one line (one band) of w pixels of the handle's data type, two a sample with samples16.
std::int64_t line_bytes(const CFILE& h, std::int64_t w);

/// Writer standards (cfl_standard).
namespace standard {
inline constexpr int none = -1;
inline constexpr int qrnt = 0;
inline constexpr int tiff = 1;
inline constexpr int gif = 2;
inline constexpr int targa = 3;
inline constexpr int bmp = 4;
inline constexpr int pcx = 5;
inline constexpr int jfif = 6;
inline constexpr int adrg = 8;
inline constexpr int icon = 9;
inline constexpr int symbol_font = 10;
inline constexpr int cals = 11;
inline constexpr int nitf = 12;
inline constexpr int xbm = 13;
inline constexpr int pnm = 14;
inline constexpr int sun = 15;
inline constexpr int usgs = 16;
inline constexpr int mrg = 17;
inline constexpr int asrp = 18;
inline constexpr int hrf = 19;
inline constexpr int run_length = 20;
inline constexpr int postscript = 21;
inline constexpr int usrp = 22;
} // namespace standard
using cfl_standard = int;

/// Band buffers of a line or tile: one pointer per band in band order (red or grey, green, blue);
/// a null entry is a band not wanted. Each buffer holds at least line_bytes of the handle's width
/// (a tile buffer: of the tile). For interleaved handles the first entry is the single buffer.
using Bands = std::span<std::uint8_t* const>;
using Bands16 = std::span<std::uint16_t* const>;
/// The band list of a local array of buffers.
template <std::size_t N> Bands bands_of(std::uint8_t* (&a)[N]) {
    return Bands(a, N);
}

/// A value of a header field, typed by the field: integer fields use `integer`, lists `words`,
/// matrices and coordinates `doubles`, texts `text`.
struct HdrValue {
    std::int32_t integer = 0;
    std::vector<std::int32_t> words;
    std::vector<double> doubles;
    std::string text;
};

/// The status record of Get_stat and Set_stat. The two field orders used by the drivers are joined
/// here by name.
struct cfl_stat {
    std::int32_t stat_width = 0;
    std::int32_t stat_height = 0;
    std::int32_t stat_data_type = 0;
    std::int32_t stat_standard = 0;
    std::int32_t stat_bits = 0;
    std::int32_t stat_header_type = 0;
    std::int32_t stat_header_version = 0;
    std::int32_t header_value_a = 0; ///< resolution (> 0 micrometres per pixel, < 0 dots per inch)
    std::int32_t header_value_b = 0; ///< scan-line orientation code
    std::int32_t line_header_flag = 0;
    std::int32_t application_type = 0;
    std::int32_t stat_tile_size = 0;
    std::int32_t stat_tiles_across = 0;
    std::int32_t stat_tiles_down = 0;
    std::int32_t image_count = 0;
    std::int32_t overview_count = 0;
    std::int32_t flag_word = 0;
    std::int32_t raster_type = 0;
    std::int32_t overview_reduction = 0;
    std::int32_t stat_vlt_type = 0; ///< 0 none, 2 RGB
    std::int32_t stat_vlt_entries = 0;
    std::int32_t spare_after_colour_table = 0;
    std::int32_t packet_count = 0;
    std::int32_t application_packet_words = 0;
    std::int32_t spare_after_packets = 0;
    std::int32_t jpeg_quality = 0;
    std::int32_t planar_configuration = 0;
    std::int32_t compression = 0;
    std::array<char, 120> text{};
    double text_value = 0.0;
    std::array<double, 16> stat_matrix{};
    double ratio_value = 0.0;
    double aspect_ratio = 0.0;
};

/// One colour-table entry as Get_vlt returns it: slot, red, green, blue, each in the high byte.
struct cfl_vlt_entry {
    std::uint16_t slot = 0, red = 0, green = 0, blue = 0;
};

/// The format driver's private record; drivers derive from it. Freed at close.
struct DriverSpecs {
    virtual ~DriverSpecs() = default;
};

/// The handle's JPEG state, made by the JPEG packet code; the core reaches it only through these
/// operations (codec readiness, closing, quality, whole-tile coding).
struct JpegState {
    virtual ~JpegState() = default;
    /// Makes the codec ready in a direction (1 compress, 2 decompress); 0 or 1 with the status set.
    virtual int codec_ready(CFILE& h, int mode) = 0;
    /// Closes the codec; 0 on success, else a codec code.
    virtual int codec_close(CFILE& h) = 0;
    /// Prints a codec code's text (only with the debug word set).
    virtual void print_codec_error(int code) = 0;
    virtual int quality() const = 0;
    /// Header field 508; 0 on success.
    virtual int set_quality(CFILE& h, int q) = 0;
    /// Codes one gathered tile and writes it; pixels, or 0 with the status set.
    virtual int put_tile(CFILE& h, Bands bands) = 0;
};

/// The 48 format operations, in slot order. Reserved slots (8, 15, 24, 25) are absent.
struct FormatSlots {
    int (*Getline)(CFILE&, int band_count, Bands) = nullptr;
    int (*Get_line)(CFILE&, int band_count, Bands) = nullptr;
    int (*Getline16)(CFILE&, int band_count, Bands16) = nullptr;
    int (*Get_line16)(CFILE&, int band_count, Bands16) = nullptr;
    int (*Getlinefromtile)(CFILE&, int band_count, Bands) = nullptr;
    /// Fills the run buffer; its byte capacity travels in run_buffer_size, in and out.
    int (*Getrleline)(CFILE&, int band_count, std::uint16_t* runs) = nullptr;
    int (*Getrlestrip)(CFILE&, int band_count, std::uint16_t* runs) = nullptr;
    int (*Getinlv)(CFILE&, std::uint8_t* line) = nullptr;
    int (*Putline)(CFILE&, int band_count, Bands) = nullptr;
    int (*Put_line)(CFILE&, int band_count, Bands) = nullptr;
    int (*Putline16)(CFILE&, int band_count, Bands16) = nullptr;
    int (*Put_line16)(CFILE&, int band_count, Bands16) = nullptr;
    int (*Putrleline)(CFILE&, int band_count, const std::uint16_t* runs, int run_count) = nullptr;
    int (*Putinlv)(CFILE&, const std::uint8_t* line) = nullptr;
    int (*Putlinetotile)(CFILE&, int band_count, Bands) = nullptr;
    /// info: the caller's words of tile information (may be null).
    int (*Gettile)(CFILE&, int band_count, Bands, std::int32_t* info) = nullptr;
    /// fill: null for a tile of pixels; else a uniform tile of 0x00RRGGBB (buffers then unused).
    int (*Puttile)(CFILE&, int band_count, Bands, const std::uint32_t* fill) = nullptr;
    int (*Gettile16)(CFILE&, std::uint16_t* tile, std::int32_t* info) = nullptr;
    int (*Puttile16)(CFILE&, int band_count, Bands16) = nullptr;
    /// out_word is preset to -1 by the caller; size in run_buffer_size.
    int (*Getrletile)(CFILE&, std::uint16_t* runs, std::int32_t* out_word) = nullptr;
    int (*Putrletile)(CFILE&, const std::uint16_t* runs, std::span<const std::int32_t> run_counts) = nullptr;
    int (*Get_hdr_data)(CFILE&, int field, HdrValue&) = nullptr;
    int (*Set_hdr_data)(CFILE&, int field, const HdrValue&) = nullptr;
    int (*Get_stat)(CFILE&, cfl_stat&) = nullptr;
    int (*Set_stat)(CFILE&, const cfl_stat&) = nullptr;
    int (*Get_vlt)(CFILE&, std::vector<cfl_vlt_entry>&) = nullptr;
    int (*Get_format)(CFILE&) = nullptr;
    int (*Get_packet)(CFILE&, std::vector<std::uint8_t>&) = nullptr;
    int (*Put_packet)(CFILE&, std::span<const std::uint8_t>) = nullptr;
    int (*copydata)(CFILE&, CFILE& other) = nullptr;
    int (*init_std_hdr)(CFILE&, CFILE& other) = nullptr;
    int (*init_ov)(CFILE&, CFILE& other) = nullptr;
    int (*setactiveov)(CFILE&, int overview) = nullptr;
    int (*Wrt_hdr)(CFILE&) = nullptr;
    int (*Seek)(CFILE&, int line) = nullptr;
    int (*Get_number_of_images)(CFILE&) = nullptr;
    int (*Set_number_of_images)(CFILE&, int count) = nullptr;
    int (*Set_active_image)(CFILE&, int image) = nullptr;
    int (*Randomize)(CFILE&) = nullptr;
    void (*Rewind)(CFILE&) = nullptr;
    void (*ckJPEG)(CFILE&, std::uint32_t mode) = nullptr;
    void (*Close)(CFILE&) = nullptr;
    void (*Free_specs)(CFILE&) = nullptr;
    std::int64_t (*Get_image_offset)(CFILE&) = nullptr;
};

/// The raster file handle. The handle owns everything its members hold; callers own only the
/// buffers they pass in. Made by the open calls, ended only by cfl_close.
struct CFILE {
    std::uint32_t magic = cfile_magic;
    std::unique_ptr<Stream> io_handle;         ///< the stream, or null while no file is open
    std::unique_ptr<base::PendingFile> staged; ///< a new file put in place by the close, or null
    std::string file_name;                     ///< kept by drivers that reopen the file or side files by name
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bands = 1;
    std::int32_t bits = 8;
    std::int32_t current_line = 0; ///< next line; a tile index while tiles are moved
    cfl_status status = 0;
    std::int32_t data_type = data_type::bytes;
    std::uint32_t open_mode = 0;
    std::int32_t standard = standard::none;
    std::uint32_t flags = flag::smoothing;
    std::int32_t compression = 0;
    std::int32_t compression_param = 0;
    std::int32_t format_word = 0;
    std::int64_t header_offset = 0;
    std::int32_t active_image = 0;
    std::int32_t active_overview = -1;
    std::vector<std::uint8_t> aux_buffer; ///< driver scratch buffer (JPEG interleaving and the like)
    std::vector<std::uint8_t> aux_data1;
    std::vector<std::uint8_t> aux_data2;
    std::recursive_mutex lock;
    std::int32_t run_buffer_size = 0; ///< run buffer bytes in and out of the run-length slots
    double aspect_ratio = 0.0;        ///< kept by drivers whose headers carry one
    std::array<std::int32_t, 7> format_words_a{};
    std::uint32_t jpeg_flags = 0;
    std::array<std::int32_t, 7> format_words_b{};
    std::unique_ptr<DriverSpecs> specs;
    std::unique_ptr<JpegState> jpeg_packet;
    std::vector<std::uint8_t> colour_table; ///< 256 x (red, green, blue), or empty when none
    std::vector<cfl_vlt_entry> colour_map16;
    std::unique_ptr<cfl_squetch_state> squetch;
    std::unique_ptr<cfl_tile_desc> tile_desc;
    std::unique_ptr<cfl_line_state> line_state;
    std::string text_buffer;
    std::int32_t colour_table_bits = 0;
    std::int32_t format_word2 = 0;
    /// Optional: entry n is the stream position where line n starts (filled while reading).
    std::vector<std::int64_t> line_offsets;
    FormatSlots slots;

    CFILE();
    ~CFILE();
    CFILE(const CFILE&) = delete;
    CFILE& operator=(const CFILE&) = delete;

    bool has_colour_table() const { return !colour_table.empty(); }
    bool may_read() const { return (open_mode & open_mode::may_read) != 0; }
    bool may_write() const { return (open_mode & open_mode::may_write) != 0; }
};

/// True when h is not null and its magic is intact.
bool valid_handle(const CFILE* h);

/// Installs the default operation into every slot that has one (Putrletile is left alone).
void cfl_set_default_methods(CFILE& h);

/// Sets the status of h and, with the debug word on, reports it. Returns nothing; drivers then
/// return their failure result.
void fail(CFILE& h, cfl_status code, std::string_view unit, int line, std::string_view context = {});
/// The same without a handle: the last status only.
void fail_global(cfl_status code, std::string_view unit, int line, std::string_view context = {});

/// Slot bodies shared by drivers of single-image, line-addressed files (the default slot already
/// counts one image): asking for images changes nothing (Set_number_of_images, Set_active_image),
/// and random access needs no table (Randomize: lines are found by position).
int keep_one_image(CFILE& h, int image);
int no_line_table(CFILE& h);

/// Default slot bodies that do real work, for drivers that want to call them.
int getinlv_default(CFILE& h, std::uint8_t* line);
int putinlv_default(CFILE& h, const std::uint8_t* line);

/// Turns an exception that escaped a driver into the handle's status: no_memory for a failed
/// allocation, read_failed (unless a status is set already) for malformed data.
void status_from_exception(CFILE& h);

/// Runs body under the handle's lock with status cleared first and the last status copied after;
/// an invalid handle gives bad_handle in the last status and the failure result. An exception from
/// a driver ends the call with the failure result and a status.
template <typename Result, typename Body> Result locked_call(CFILE* h, Result failure, Body body) {
    if (!valid_handle(h)) {
        set_last_status(status::bad_handle);
        return failure;
    }
    std::lock_guard guard(h->lock);
    h->status = 0;
    Result r = failure;
    try {
        r = body(*h);
    } catch (...) {
        status_from_exception(*h);
        r = failure;
    }
    set_last_status(h->status);
    return r;
}

} // namespace cfl

/*
 * Reads and writes a raster with a single image, whose line records come first and whose
 * description stands at the end of the file. Opening starts from the trailer, which gives the
 * places of the image, the parameters and, for grey images, the value map. Records vary in length
 * and have no index, so their offsets are learned as lines are read, and a seek reads forward from
 * the last known one. When writing, the first line puts down the four-byte head, grey lines add to
 * a histogram, and closing appends the parameters and trailer, without which the file is not
 * recognised.
 */
#include "CFL/RLE/rle.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "CFL/CORE/convert.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"

namespace cfl::rle {
namespace {

constexpr std::string_view unit_open = "CFL/RLE/open";
constexpr std::string_view unit_line = "CFL/RLE/getline";
constexpr std::string_view unit_put = "CFL/RLE/putline";
constexpr std::string_view unit_info = "CFL/RLE/info";
constexpr std::uint8_t signature[16] = {0,    0,    0,    0,    0,    0,    0,    0,
                                        0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
constexpr std::uint16_t big_endian_mark = 0x4D4D;
constexpr std::int16_t kind_bilevel = 2, kind_grey = 262;
constexpr std::int16_t entry_image = 1, entry_bilevel_params = 2, entry_grey_params = 14, entry_map = 12,
                       entry_counts = 13;
// The counts block is a 4-byte number and 256 counts of 4 bytes; the map block is a 2-byte number
// and 256 bytes. The code that reads them steps over those leading numbers.
constexpr std::size_t image_block_bytes = 8, counts_bytes = 1028, map_bytes = 258;
constexpr std::size_t bilevel_param_bytes = 200, grey_param_bytes = 256;
// These go into the size field of the parameter entry in the trailer. Opening does not read that
// field and takes the block's length from the byte counts above.
constexpr std::uint32_t bilevel_param_size = 544, grey_param_size = 600;
// Bounds the walk over the trailer, whatever count the file claims: entries start at byte 24 and
// take 16 bytes, so it ends by byte 344.
constexpr std::size_t max_entries = 20;
// Shorter stretches of equal grey pixels are stored as literal bytes by igsrlc_put_line. Reading
// does not depend on this number.
constexpr int min_run = 8;
// A run's count shares a 16-bit word with its value, which leaves it one byte.
constexpr int max_run = 255;
// Height and width are stored as 16-bit numbers in both the head and the image block.
constexpr std::int32_t max_side = 65535;

// State of one open file, owned by the handle. The trailer, image block and map are filled when a
// file is opened for reading; the counts also collect the histogram while grey lines are written.
struct RleSpecs : DriverSpecs {
    std::array<std::uint8_t, trailer_bytes> trailer{};
    std::array<std::uint8_t, image_block_bytes> image_block{};
    std::vector<std::uint8_t> params;
    std::array<std::uint32_t, 256> counts{};
    std::array<std::uint8_t, 256> map{};
    // Byte order of the head and line records only; the trailer and its blocks are little-endian
    // either way. New files keep the default.
    bool big_endian = true;
    // The line whose record starts at the current file position. Code that moves the position must
    // set this to match, or igsrlc_get_line will decode from the wrong place.
    int next_in_file = 0;
    double resolution = 0;
    std::int16_t sample_mode = 1;
    // One entry per line, sized at opening; entry 0 is known from the start.
    std::vector<std::int64_t> offsets; // -1: not yet known
    std::vector<std::uint8_t> packet;
};

// The cast is valid only on a handle opened by this driver, as both of its open functions put an
// RleSpecs there.
RleSpecs& specs(CFILE& h) {
    return static_cast<RleSpecs&>(*h.specs);
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before the shift, so values from 0x80000000 up do not
    // overflow a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
void put_le16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put_le32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
// The vector must already reach at + 8. The bytes go in the machine's own order, and opening
// copies the resolution back the same way.
void put_double(std::vector<std::uint8_t>& v, std::size_t at, double d) {
    std::memcpy(v.data() + at, &d, 8);
}
void put16_at(std::vector<std::uint8_t>& v, std::size_t at, std::int16_t x) {
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(x) >> 8);
}

// A 16-bit value of a line record.
bool read16(CFILE& h, bool big, std::uint16_t& out) {
    std::uint8_t b[2];
    if (h.io_handle->io_read(b, 1, 2) != 2) return false;
    out = big ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return true;
}
void push16(std::vector<std::uint8_t>& v, bool big, std::uint16_t x) {
    if (big) {
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        v.push_back(static_cast<std::uint8_t>(x));
    } else {
        put_le16(v, x);
    }
}

bool grey(const CFILE& h) {
    return h.data_type == data_type::grey_compressed;
}

// Narrows the types a caller may ask for to the two this format stores: bilevel runs at 1 bit and
// compressed grey at 8 bits. Other types set a status and return 1, leaving the handle's type as
// it was.
int set_data_type(CFILE& h, int type) {
    if (type == data_type::bilevel || type == data_type::bilevel_runs) {
        h.data_type = data_type::bilevel_runs;
        h.bits = 1;
    } else if (type == data_type::bytes || type == data_type::grey_runs ||
               type == data_type::grey_compressed) {
        h.data_type = data_type::grey_compressed;
        h.bits = 8;
    } else {
        fail(h, status::feature_runlength, unit_info, __LINE__, "IR");
        return 1;
    }
    h.bands = 1;
    return 0;
}

int igsrlc_get_format(CFILE& h) {
    return h.data_type;
}

int count_bands(int count, Bands bands) {
    int n = 0;
    for (int i = 0; i < count && static_cast<std::size_t>(i) < bands.size(); ++i)
        if (bands[static_cast<std::size_t>(i)]) ++n;
    return n;
}

// One line record into buf (bilevel words or bytes); the samples built, or -1.
int read_record(CFILE& h, std::uint8_t* buf) {
    RleSpecs& s = specs(h);
    const std::int64_t w = h.width;
    if (!grey(h)) {
        const std::size_t bytes = static_cast<std::size_t>((w + 15) / 16 * 2);
        std::memset(buf, 0, bytes);
        std::uint16_t n = 0;
        if (!read16(h, s.big_endian, n)) return -1;
        for (std::uint16_t k = 0; k < n; ++k) {
            std::uint16_t a = 0, b = 0;
            if (!read16(h, s.big_endian, a) || !read16(h, s.big_endian, b)) return -1;
            // An end past the width is clipped, and a pair whose start is not below its end sets
            // nothing.
            const std::int64_t end = std::min<std::int64_t>(b, w);
            // The first eight pixels of each word lie in its second byte. Pixel 3 sets 0x10 in
            // byte 1, and pixel 10 sets 0x20 in byte 0.
            for (std::int64_t x = a; x < end; ++x)
                buf[2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
        return static_cast<int>(w);
    }
    std::int64_t x = 0;
    int zeros = 0;
    bool run = true;
    bool overflow = false;
    // One zero count is an empty packet, as when a line opens with literals; two in a row end the
    // record. A count other than 0 starts the tally again.
    while (zeros < 2) {
        std::uint16_t c = 0;
        if (!read16(h, s.big_endian, c)) return -1;
        zeros = c == 0 ? zeros + 1 : 0;
        // Counts are in bytes. Literals are padded to an even length, so 5 of them take 6 bytes in
        // the file.
        const std::size_t bytes = run ? (c / 2) * 2u : (c + 1u) / 2 * 2;
        s.packet.resize(bytes);
        if (bytes && h.io_handle->io_read(s.packet.data(), 1, bytes) != bytes) return -1;
        if (run) {
            for (std::size_t i = 0; i + 1 < bytes; i += 2) {
                // A run is a 16-bit word with the count in the high byte and the value in the low
                // one, so their places swap with the byte order. Word 0x0A07 is ten pixels of
                // map[7]. Literal bytes are not swapped.
                const std::uint8_t len = s.big_endian ? s.packet[i] : s.packet[i + 1];
                const std::uint8_t value = s.big_endian ? s.packet[i + 1] : s.packet[i];
                const std::int64_t n = std::min<std::int64_t>(len, w - x);
                // Pixels beyond the width are dropped, but decoding goes on to the end of the
                // record so that the position is right for the next line. The line is reported as
                // failed only then.
                if (n < len) overflow = true;
                if (n > 0) std::memset(buf + x, s.map[value], static_cast<std::size_t>(n));
                x += std::max<std::int64_t>(n, 0);
            }
        } else {
            for (std::uint16_t i = 0; i < c; ++i) {
                if (x >= w) {
                    overflow = true;
                    break;
                }
                buf[x++] = s.map[s.packet[i]];
            }
        }
        run = !run;
    }
    return overflow ? -1 : static_cast<int>(x);
}

// Reads the record of current_line and moves on by one line, on failure too. In-order reading
// needs no seek; for another line the offset must already be known, which is what igsrlc_seek sees
// to.
int igsrlc_get_line(CFILE& h, int count, Bands bands) {
    RleSpecs& s = specs(h);
    const std::size_t line = static_cast<std::size_t>(h.current_line);
    if (count_bands(count, bands) > 1) {
        fail(h, status::feature_runlength, unit_line, __LINE__, "IR");
        ++h.current_line;
        return 0;
    }
    if (h.current_line != s.next_in_file) {
        if (line >= s.offsets.size() || s.offsets[line] < 0) {
            fail(h, status::read_failed, unit_line, __LINE__, "IR");
            ++h.current_line;
            return 0;
        }
        h.io_handle->io_seek(s.offsets[line], SeekFrom::start);
    }
    if (line < s.offsets.size()) s.offsets[line] = h.io_handle->io_tell();
    s.next_in_file = h.current_line + 1;
    std::uint8_t* out = nullptr;
    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i]) out = bands[i];
    std::vector<std::uint8_t> scratch;
    // A caller that passes no buffer still needs the record decoded, since its length is only
    // found by reading it. The spare 32 bytes cover the rounding of bilevel lines to whole words.
    if (!out) {
        scratch.resize(static_cast<std::size_t>(h.width) + 32);
        out = scratch.data();
    }
    const int got = read_record(h, out);
    ++h.current_line;
    const std::size_t next = static_cast<std::size_t>(h.current_line);
    // The position after a complete record is where the next one starts. This is how the offsets
    // grow, one line at a time.
    if (got >= 0 && next < s.offsets.size() && s.offsets[next] < 0) s.offsets[next] = h.io_handle->io_tell();
    // A grey record may end before the full width. That is accepted only when the handle carries
    // the line_headers flag; a negative result fails in either case.
    if (got != h.width && !(got >= 0 && (h.flags & flag::line_headers))) {
        fail(h, status::read_failed, unit_line, __LINE__, "IR");
        return 0;
    }
    return h.width;
}

// Moves to a line so that the next read starts there. With squetch active the requested line is
// first translated by squetch_seek, and a negative answer ends the seek as a failure.
int igsrlc_seek(CFILE& h, int line) {
    RleSpecs& s = specs(h);
    h.status = 0;
    if ((h.flags & flag::squetch) && h.squetch) {
        line = squetch_seek(h, line);
        if (line < 0) return 1;
    }
    if (line < 0 || line >= h.height) {
        fail(h, status::past_end, unit_line, __LINE__, "ir seek");
        return 1;
    }
    const std::size_t at = static_cast<std::size_t>(line);
    if (s.offsets[at] < 0) {
        // Read forward from the first line not yet seen, which records each line's place.
        int from = 0;
        while (from < line && s.offsets[static_cast<std::size_t>(from)] >= 0)
            ++from;
        if (from > 0) --from;
        h.io_handle->io_seek(s.offsets[static_cast<std::size_t>(from)], SeekFrom::start);
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(h.width) + 32);
        std::uint8_t* one[1] = {scratch.data()};
        // Setting next_in_file along with current_line tells igsrlc_get_line that the position is
        // already right.
        for (h.current_line = from, s.next_in_file = from; h.current_line < line;)
            if (igsrlc_get_line(h, 1, bands_of(one)) == 0) return 1;
    }
    h.io_handle->io_seek(s.offsets[at], SeekFrom::start);
    s.next_in_file = line;
    h.current_line = line;
    return 0;
}

void igsrlc_rewind(CFILE& h) {
    RleSpecs& s = specs(h);
    h.current_line = 0;
    s.next_in_file = 0;
    if (!s.offsets.empty() && s.offsets[0] >= 0) h.io_handle->io_seek(s.offsets[0], SeekFrom::start);
}

int igsrlc_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    RleSpecs& s = specs(h);
    switch (id) {
    case field::header_value_a:
        // The resolution is handed out with its sign turned, the inverse of what setting it does
        // with a negative value: setting -300 stores 300.0 and reads back as -300.
        v.integer = -static_cast<std::int32_t>(s.resolution);
        break;
    case field::header_value_b:
        v.integer = 4;
        break;
    case field::ratio:
        v.doubles = {1.0};
        break;
    case field::particular_1:
    case field::particular_3:
        v.integer = 1;
        break;
    default:
        break;
    }
    return 0;
}

int igsrlc_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    RleSpecs& s = specs(h);
    // Once a file with a header is open for reading, its size and type come from the file.
    // Attempts to set them are then ignored and still return 0.
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    switch (id) {
    case field::width:
    case field::height:
        if (fixed) return 0;
        // This only checks the range; nothing is stored in the handle here.
        if (v.integer > max_side || v.integer < 0) {
            fail(h, status::feature_runlength, unit_info, __LINE__, "IR numplanes");
            return 1;
        }
        return 0;
    case field::data_type:
        if (fixed) return 0;
        return set_data_type(h, v.integer);
    case field::header_value_a:
        s.resolution = v.integer > 0 ? v.integer * 0.00003937007874015748 + 0.5 : -double(v.integer);
        return 0;
    default:
        return 0;
    }
}

// A bilevel line as runs, off first, in an odd count (a closing empty run when needed). The
// caller's buffer holds run_buffer_size bytes; a line that does not fit leaves the bytes it needs
// there, status run_buffer_small, and the same line to be read again.
int igsrlc_get_rle_line(CFILE& h, int, std::uint16_t* runs) {
    if (h.bits != 1) {
        fail(h, status::feature_runlength, unit_line, __LINE__, "IR");
        return 0;
    }
    std::vector<std::uint16_t> words(static_cast<std::size_t>((h.width + 15) / 16) + 1, 0);
    std::uint8_t* one[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    if (h.slots.Getline(h, 1, bands_of(one)) == 0) return 0;
    // Sized for the worst line, in which every pixel is a run of its own, with room for an empty
    // run at each end.
    std::vector<std::uint16_t> found(static_cast<std::size_t>(h.width) + 3, 0);
    int count = cfl_bits_to_runs(h.width, words.data(), found.data());
    // An even count means the line ends in an on run. Five off and three on pixels become 5, 3, 0,
    // which is 6 bytes.
    if (count % 2 == 0) found[static_cast<std::size_t>(count++)] = 0;
    const std::int64_t bytes = std::int64_t(count) * 2;
    if (!runs || bytes > h.run_buffer_size) {
        h.run_buffer_size = static_cast<std::int32_t>(bytes);
        // Takes back the step made by the read. As current_line then differs from next_in_file,
        // the next read of this line seeks to the offset noted for it.
        --h.current_line;
        fail(h, status::run_buffer_small, unit_line, __LINE__, "IR");
        return 0;
    }
    std::copy_n(found.begin(), count, runs);
    h.run_buffer_size = static_cast<std::int32_t>(bytes);
    return 1;
}

// Orientation codes of the parameter block's sample modes.
std::int32_t orientation_of(std::int16_t sample_mode) {
    switch (sample_mode) {
    case 1:
        return 1;
    case 2:
        return 7;
    case 3:
        return 2;
    // Modes other than 1 to 3 all report 4.
    default:
        return 4;
    }
}

int igsrlc_get_stat(CFILE& h, cfl_stat& st) {
    RleSpecs& s = specs(h);
    st.stat_data_type = h.data_type;
    st.stat_bits = h.bits;
    st.header_value_a = -static_cast<std::int32_t>(s.resolution);
    st.header_value_b = orientation_of(s.sample_mode);
    // Bytes 20 and 21 of the trailer. write_trailer stores 2 there.
    st.stat_header_version = static_cast<std::int16_t>(le16(s.trailer.data() + 20));
    st.stat_vlt_type = 0;
    st.stat_vlt_entries = 0;
    st.ratio_value = 1.0;
    st.image_count = 1;
    return 0;
}

// Sizes and type are taken over only while they are still open to change, under the same condition
// as in igsrlc_set_hdr_data; the resolution can be set at any time.
int igsrlc_set_stat(CFILE& h, const cfl_stat& st) {
    RleSpecs& s = specs(h);
    const bool fixed = h.may_read() && (h.flags & flag::header_exists);
    if (!fixed) {
        if (st.stat_width > max_side || st.stat_height > max_side || st.stat_width < 0 ||
            st.stat_height < 0) {
            fail(h, status::feature_runlength, unit_info, __LINE__, "IR numplanes");
            return 1;
        }
        h.width = st.stat_width;
        h.height = st.stat_height;
        if (set_data_type(h, st.stat_data_type) != 0) return 1;
    }
    const std::int32_t v = st.header_value_a;
    s.resolution = v > 0 ? v * 0.00003937007874015748 + 0.5 : -double(v);
    return 0;
}

// Serves both slots that deal with several images, as this format holds just one.
int refuse_images(CFILE& h, int) {
    fail(h, status::feature_runlength, unit_info, __LINE__, "IR");
    return 1;
}

// Writes the four-byte head at the start of the file, height before width. An image 1,728 wide and
// 2,200 high gives 08 98 06 C0. The position is left at the first line record.
int igsrlc_write_header(CFILE& h) {
    RleSpecs& s = specs(h);
    if (h.width > max_side || h.height > max_side || h.width <= 0 || h.height <= 0) {
        fail(h, status::feature_runlength, unit_info, __LINE__, "IR numplanes");
        return 1;
    }
    std::vector<std::uint8_t> head;
    push16(head, s.big_endian, static_cast<std::uint16_t>(h.height));
    push16(head, s.big_endian, static_cast<std::uint16_t>(h.width));
    h.io_handle->io_seek(0, SeekFrom::start);
    if (h.io_handle->io_write(head.data(), 1, head.size()) != head.size()) {
        fail(h, status::write_failed, unit_put, __LINE__, "IR");
        return 1;
    }
    h.flags |= flag::header_exists;
    h.current_line = 0;
    return 0;
}

// Reads a pixel with the same bit layout that read_record uses to set it.
bool bit(const std::uint8_t* line, std::int64_t x) {
    return (line[2 * (x >> 4) + ((x & 15) < 8 ? 1 : 0)] >> (7 - (x & 7))) & 1;
}

// Writes one record at the current file position without seeking to current_line, so lines must be
// given from top to bottom. The first call also writes the head.
int igsrlc_put_line(CFILE& h, int count, Bands bands) {
    RleSpecs& s = specs(h);
    h.status = 0;
    if (count_bands(count, bands) != 1 || !bands[0]) {
        fail(h, status::feature_runlength, unit_put, __LINE__, "IR");
        return 0;
    }
    if (!(h.flags & flag::header_exists) && igsrlc_write_header(h)) return 0;
    if (h.current_line < 0 || h.current_line >= h.height) {
        fail(h, status::past_end, unit_put, __LINE__, "IR");
        return 0;
    }
    const std::uint8_t* p = bands[0];
    const std::int64_t w = h.width;
    std::vector<std::uint8_t> out;
    if (!grey(h)) {
        std::vector<std::uint16_t> pairs;
        // Collects the start and end of each stretch of on pixels. Pixels 3 to 5 and 9 give the
        // pairs 3, 6 and 9, 10 after a count of 2; a line with no on pixel is just a count of 0.
        for (std::int64_t x = 0; x < w;) {
            while (x < w && !bit(p, x))
                ++x;
            if (x >= w) break;
            const std::int64_t start = x;
            while (x < w && bit(p, x))
                ++x;
            pairs.push_back(static_cast<std::uint16_t>(start));
            pairs.push_back(static_cast<std::uint16_t>(x));
        }
        if (pairs.size() / 2 > 0xFFFF) {
            fail(h, status::feature_runlength, unit_put, __LINE__, "IR");
            return 0;
        }
        push16(out, s.big_endian, static_cast<std::uint16_t>(pairs.size() / 2));
        for (std::uint16_t v : pairs)
            push16(out, s.big_endian, v);
    } else {
        // The histogram covers every grey line passed in and is written out by write_trailer.
        for (std::int64_t x = 0; x < w; ++x)
            ++s.counts[p[x]];
        const auto stretch = [&](std::int64_t x) {
            std::int64_t n = 1;
            while (x + n < w && p[x + n] == p[x])
                ++n;
            return n;
        };
        int zeros = 0;
        // Tallies zero counts in a row just as read_record does, so the closing loop knows how
        // many are still needed.
        const auto packet_count = [&](std::size_t c) {
            push16(out, s.big_endian, static_cast<std::uint16_t>(c));
            zeros = c == 0 ? zeros + 1 : 0;
        };
        std::int64_t x = 0;
        while (x < w) {
            std::vector<std::uint16_t> words;
            // Neighbouring long stretches share one run packet. A stretch over 255 is split, so
            // 600 equal pixels become words with counts 255, 255 and 90.
            while (x < w) {
                std::int64_t n = stretch(x);
                if (n < min_run) break;
                const std::uint8_t v = p[x];
                x += n;
                for (; n > 0; n -= std::min<std::int64_t>(n, max_run))
                    words.push_back(static_cast<std::uint16_t>(std::min<std::int64_t>(n, max_run) << 8 | v));
            }
            if (2 * words.size() > 0xFFFF) break;
            // Run and literal packets must alternate starting with a run, so a line that opens
            // with short stretches gets an empty run packet first. The literal packet after it
            // holds at least one pixel, so two zero counts cannot meet before the line's end.
            packet_count(2 * words.size());
            for (std::uint16_t word : words)
                push16(out, s.big_endian, word);
            if (x >= w) break;
            // Gathers short stretches until a long one begins. Twelve 7s followed by 1, 2, 3 are
            // written as count 2, word 0x0C07, count 3, then 01 02 03 and a filler byte.
            std::int64_t n = 0;
            while (x + n < w && n < 0xFFFF && stretch(x + n) < min_run)
                n += stretch(x + n);
            n = std::min<std::int64_t>(n, 0xFFFF);
            packet_count(static_cast<std::size_t>(n));
            out.insert(out.end(), p + x, p + x + n);
            if (n & 1) out.push_back(0);
            x += n;
        }
        // Two zero counts close the record, whichever kind of packet came last.
        while (zeros < 2)
            packet_count(0);
    }
    if (h.io_handle->io_write(out.data(), 1, out.size()) != out.size()) {
        fail(h, status::write_failed, unit_put, __LINE__, "IR");
        return 0;
    }
    return h.width;
}

// Builds the parameters that follow the 8-byte image block. The resolution must stay at byte 24,
// where opening reads it; the 16-bit values start at byte 40 for bilevel and at 48 for grey, where
// a double comes first.
std::vector<std::uint8_t> param_block(const CFILE& h, const RleSpecs& s) {
    std::vector<std::uint8_t> b(grey(h) ? grey_param_bytes : bilevel_param_bytes, 0);
    put_double(b, 16, 1.0);
    put_double(b, 24, s.resolution);
    if (!grey(h)) {
        const std::int16_t v[6] = {1, 0, 0, 1, 1, 1};
        for (int i = 0; i < 6; ++i)
            put16_at(b, 40 + 2 * static_cast<std::size_t>(i), v[i]);
    } else {
        put_double(b, 40, 1.0);
        const std::int16_t v[4] = {0, 1, 0, 1};
        for (int i = 0; i < 4; ++i)
            put16_at(b, 48 + 2 * static_cast<std::size_t>(i), v[i]);
    }
    return b;
}

// Appends everything that describes the image, and so must run with the file position right after
// the last line record. If no line was written, the head is written first.
void write_trailer(CFILE& h) {
    RleSpecs& s = specs(h);
    if (!(h.flags & flag::header_exists) && igsrlc_write_header(h)) return;
    const std::int64_t data_end = h.io_handle->io_tell();
    // Places in the trailer are 32-bit and are read back as signed, so a larger one would come
    // back negative and be taken as absent.
    if (data_end > INT32_MAX) {
        fail(h, status::write_failed, unit_put, __LINE__, "IR");
        return;
    }
    std::vector<std::uint8_t> out;
    put_le16(out, big_endian_mark);
    put_le16(out, 0);
    put_le16(out, static_cast<std::uint16_t>(h.height));
    put_le16(out, static_cast<std::uint16_t>(h.width));
    const auto params = param_block(h, s);
    out.insert(out.end(), params.begin(), params.end());
    // Places are worked out from what has been gathered so far, so each must be taken just before
    // its block is added. For a grey image the counts start 264 bytes after the line data, the map
    // 1,292 and the trailer 1,550.
    const std::int64_t counts_at = data_end + static_cast<std::int64_t>(out.size());
    if (grey(h)) {
        put_le32(out, 256);
        for (std::uint32_t c : s.counts)
            put_le32(out, c);
    }
    const std::int64_t map_at = data_end + static_cast<std::int64_t>(out.size());
    if (grey(h)) {
        put_le16(out, 256);
        // Pixels are stored with their own values, so the map written is the identity.
        for (int i = 0; i < 256; ++i)
            out.push_back(static_cast<std::uint8_t>(i));
    }
    std::vector<std::uint8_t> t(signature, signature + 16);
    put_le16(t, 0x4949);
    put_le16(t, 0xFFFF);
    put_le16(t, 2);
    const int entries = grey(h) ? 4 : 2;
    put_le16(t, static_cast<std::uint16_t>(entries));
    // Adds 16 bytes, the step at which opening walks the entries: type at 0, kind at 2, place at 8
    // and size at 12. The count of entries above must match the number of calls below.
    const auto entry = [&](std::int16_t type, std::int16_t kind, std::uint16_t param, std::int64_t at,
                           std::uint32_t size) {
        put_le16(t, static_cast<std::uint16_t>(type));
        put_le16(t, static_cast<std::uint16_t>(kind));
        put_le16(t, 2);
        put_le16(t, param);
        put_le32(t, static_cast<std::uint32_t>(at));
        put_le32(t, size);
    };
    entry(entry_image, grey(h) ? kind_grey : kind_bilevel, 0, 0, static_cast<std::uint32_t>(data_end));
    entry(grey(h) ? entry_grey_params : entry_bilevel_params, 0, 1, data_end,
          grey(h) ? grey_param_size : bilevel_param_size);
    if (grey(h)) {
        entry(entry_counts, 0, 0, counts_at, counts_bytes);
        entry(entry_map, 0, 0, map_at, map_bytes);
    }
    // The signature is looked for at a fixed distance from the end of the file, so the trailer
    // must have its full length and be the last thing written.
    t.resize(trailer_bytes, 0);
    out.insert(out.end(), t.begin(), t.end());
    if (h.io_handle->io_write(out.data(), 1, out.size()) != out.size())
        fail(h, status::write_failed, unit_put, __LINE__, "IR");
}

void close(CFILE& h) {
    if (!h.specs) return;
    // Only a file being created gets its trailer: one opened for modification already has it, and
    // writing at the current position would cover its line records.
    if (h.open_mode == open_mode::write || h.open_mode == open_mode::write_read) write_trailer(h);
}

// Sets the slots that reading and writing share. Each open function adds its own afterwards: the
// run reader for reading, the line writers for writing.
void install_slots(CFILE& h) {
    FormatSlots& t = h.slots;
    t.Getline = getline_default;
    t.Get_line = igsrlc_get_line;
    t.Get_hdr_data = igsrlc_get_hdr_data;
    t.Get_stat = igsrlc_get_stat;
    t.Set_stat = igsrlc_set_stat;
    t.Set_hdr_data = igsrlc_set_hdr_data;
    t.Get_format = igsrlc_get_format;
    t.Wrt_hdr = igsrlc_write_header;
    t.Seek = igsrlc_seek;
    t.Rewind = igsrlc_rewind;
    t.Get_number_of_images = [](CFILE&) { return 1; };
    t.Set_number_of_images = refuse_images;
    t.Set_active_image = refuse_images;
    t.Randomize = [](CFILE&) { return 0; };
    t.Close = close;
}

// Leaves the position at the end of the stream, so callers must seek before they read. It returns
// -1 when there is no stream or the seek fails, which also fails the size tests of the callers.
std::int64_t stream_size(CFILE& h) {
    if (!h.io_handle || h.io_handle->io_seek(0, SeekFrom::end) != 0) return -1;
    return h.io_handle->io_tell();
}

Detect cfl_is_igsrlc(const DetectInput& in) {
    CFILE& h = in.handle;
    const std::int64_t size = stream_size(h);
    bool yes = false;
    if (size >= static_cast<std::int64_t>(trailer_bytes)) {
        std::uint8_t b[16];
        h.io_handle->io_seek(size - static_cast<std::int64_t>(trailer_bytes), SeekFrom::start);
        yes = h.io_handle->io_read(b, 1, 16) == 16 && is_run_length_trailer(b);
    }
    // The position goes back to the start whatever the answer is.
    h.io_handle->io_seek(0, SeekFrom::start);
    return yes ? Detect::yes : Detect::no;
}

bool cfl_open_igsrlc(CFILE& h, std::string_view, bool) {
    auto owned = std::make_unique<RleSpecs>();
    RleSpecs& s = *owned;
    h.specs = std::move(owned);
    const std::int64_t size = stream_size(h);
    if (size < static_cast<std::int64_t>(trailer_bytes) ||
        h.io_handle->io_seek(size - static_cast<std::int64_t>(trailer_bytes), SeekFrom::start) != 0 ||
        h.io_handle->io_read(s.trailer.data(), 1, trailer_bytes) != trailer_bytes) {
        fail(h, status::read_failed, unit_open, __LINE__, "IR");
        return false;
    }
    const std::size_t n = std::min<std::size_t>(le16(s.trailer.data() + 22), max_entries);
    std::int64_t image_at = -1, params_at = -1, map_at = -1, counts_at = -1;
    std::int16_t kind = 0;
    // When a type occurs more than once, the last entry counts. Unknown types are skipped.
    for (std::size_t e = 0; e < n; ++e) {
        const std::uint8_t* p = s.trailer.data() + 24 + 16 * e;
        const std::int16_t type = static_cast<std::int16_t>(le16(p));
        const std::int64_t at = static_cast<std::int32_t>(le32(p + 8));
        if (type == entry_image) {
            image_at = at;
            kind = static_cast<std::int16_t>(le16(p + 2));
        } else if (type == entry_bilevel_params || type == entry_grey_params) {
            params_at = at;
        } else if (type == entry_map) {
            map_at = at;
        } else if (type == entry_counts) {
            counts_at = at;
        }
    }
    // The image and its parameters are required, and a grey image also needs its map. The counts
    // may be missing.
    if (image_at < 0 || params_at < 0 || (kind != kind_bilevel && kind != kind_grey) ||
        (kind == kind_grey && map_at < 0)) {
        fail(h, status::bad_header, unit_open, __LINE__, "IR");
        return false;
    }
    s.params.resize(kind == kind_grey ? grey_param_bytes : bilevel_param_bytes);
    // The parameter entry points at the image block, and the parameters follow it directly, so one
    // seek serves both reads.
    if (h.io_handle->io_seek(params_at, SeekFrom::start) != 0 ||
        h.io_handle->io_read(s.image_block.data(), 1, image_block_bytes) != image_block_bytes ||
        h.io_handle->io_read(s.params.data(), 1, s.params.size()) != s.params.size()) {
        fail(h, status::read_failed, unit_open, __LINE__, "IR");
        return false;
    }
    // Starts from the identity, so that only a grey file's own map changes the values.
    for (int i = 0; i < 256; ++i)
        s.map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    if (kind == kind_grey) {
        std::uint8_t m[map_bytes];
        if (h.io_handle->io_seek(map_at, SeekFrom::start) != 0 ||
            h.io_handle->io_read(m, 1, map_bytes) != map_bytes) {
            fail(h, status::read_failed, unit_open, __LINE__, "IR");
            return false;
        }
        std::memcpy(s.map.data(), m + 2, 256);
        if (counts_at >= 0) {
            std::uint8_t c[counts_bytes];
            // A failed read of the counts is passed over and leaves them at 0; decoding lines does
            // not use them.
            if (h.io_handle->io_seek(counts_at, SeekFrom::start) == 0 &&
                h.io_handle->io_read(c, 1, counts_bytes) == counts_bytes)
                for (std::size_t i = 0; i < 256; ++i)
                    s.counts[i] = le32(c + 4 + 4 * i);
        }
    }
    // The mark itself is read as little-endian and decides the byte order of the line records. The
    // size is taken from this block, and the head before the lines is skipped.
    s.big_endian = le16(s.image_block.data()) == big_endian_mark;
    h.height = le16(s.image_block.data() + 4);
    h.width = le16(s.image_block.data() + 6);
    if (h.width <= 0 || h.height <= 0) {
        fail(h, status::bad_image_size, unit_open, __LINE__, "IR");
        return false;
    }
    std::memcpy(&s.resolution, s.params.data() + 24, 8);
    s.sample_mode = static_cast<std::int16_t>(le16(s.params.data() + (kind == kind_grey ? 52 : 44)));
    set_data_type(h, kind == kind_grey ? data_type::grey_compressed : data_type::bilevel_runs);
    h.standard = standard::run_length;
    s.offsets.assign(static_cast<std::size_t>(h.height), -1);
    // Only the first line's place is known, just past the four-byte head. The height was checked
    // above, so this entry exists.
    s.offsets[0] = image_at + 4;
    install_slots(h);
    h.slots.Getrleline = igsrlc_get_rle_line;
    h.io_handle->io_seek(image_at + 4, SeekFrom::start);
    h.current_line = 0;
    return true;
}

// Takes the type from the handle and narrows it to one the format stores. It returns 0 on success,
// unlike the reading side, which returns true. Nothing is written until the first line, the header
// call or the close.
int cfl_open_igsrlc_w(CFILE& h) {
    h.specs = std::make_unique<RleSpecs>();
    if (h.io_handle) h.io_handle->io_seek(0, SeekFrom::start);
    install_slots(h);
    h.slots.Putline = igsrlc_put_line;
    h.slots.Put_line = igsrlc_put_line;
    return set_data_type(h, h.data_type);
}

const FormatDriver rle_driver{.name = "run-length raster",
                              .standard = standard::run_length,
                              .detect = cfl_is_igsrlc,
                              .open_read = cfl_open_igsrlc,
                              .open_write = cfl_open_igsrlc_w};

} // namespace

const FormatDriver& driver() {
    return rle_driver;
}

// Fewer than 16 bytes count as no match, so the comparison does not read past the span.
bool is_run_length_trailer(std::span<const std::uint8_t> b) {
    return b.size() >= 16 && std::memcmp(b.data(), signature, 16) == 0;
}

} // namespace cfl::rle

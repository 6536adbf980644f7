/*
 * Reads and writes imagery files whose headers are fixed-width text fields. On opening for
 * reading, parse_headers fills nitf_specs with the field texts, and layout_of derives sizes and
 * offsets from those texts on demand for the image named by active_image; line and block reads
 * then go through read_row and unpack. For writing, default texts are changed by the set calls,
 * nitf_write_header sends them out with zeros for the unknown lengths, and nitf_close patches
 * those zeros. The file header goes out with image 0, so that image must be written first.
 * install_slots connects these functions to the handle.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CFL/COMMON/driver_common.hpp"
#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/tiles.hpp"
#include "CFL/NITF/nitf.hpp"

namespace cfl {
namespace nitf {
namespace {

constexpr std::string_view unit_open = "CFL/NITF/nitfopen";
constexpr std::string_view unit_info = "CFL/NITF/nitfinfo";
constexpr std::string_view unit_get = "CFL/NITF/nitgetli";
constexpr std::string_view unit_tile = "CFL/NITF/nitgetti";

// When a six-character downgrade field holds exactly this text, a 40-character event field follows
// it in the file. Reader and writer must both test it, or the fields after it shift by 40 bytes.
constexpr std::string_view downgrade_event_follows = "999998";
constexpr int field_compression = 501;

/// A text field of a header: its name (the context of reports) and width in characters.
struct FieldDef {
    std::string_view name;
    int width;
};

using Texts = std::map<std::string, std::string, std::less<>>;

struct nitf_band {
    Texts texts;
    int lut_count = 0, lut_entries = 0;
    std::vector<std::uint8_t> luts; ///< lut_count x lut_entries bytes, the tables one after another
};

// One image's description. The two lengths come from the table in the file header, not from the
// subheader itself, and locate the next image. While writing they stay 0; nitf_specs records the
// extents instead.
struct nitf_image_subheader {
    Texts texts;
    std::vector<std::string> comments;
    std::vector<nitf_band> bands;
    std::string user_data, extended_data;
    std::int64_t subheader_length = 0, data_length = 0;
};

struct Segments {
    int count = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> lengths; ///< subheader and data lengths
};

// State shared by the reading and the writing side of a handle. file_size, line and the segment
// lengths serve reading; the position vectors and message_length_at serve writing.
struct nitf_specs : DriverSpecs {
    Texts file;
    std::vector<nitf_image_subheader> images;
    std::array<Segments, 5> other_segments; ///< symbols, labels, texts, data and reserved extensions
    std::string user_data, extended_data;
    std::int64_t header_length = 0;
    std::int64_t file_size = 0;
    std::vector<std::uint8_t> line; ///< the stored bytes of one line
    // Writing: where the lengths patched at close lie, and each image's extent.
    std::int64_t message_length_at = -1;
    // Absolute stream positions, one element per image, -1 until known. nitf_close reports a
    // length of 0 for an extent that was not recorded.
    std::vector<std::int64_t> sub_start, sub_end, data_start, data_end;
    std::unique_ptr<nitf_header> header_record; ///< the last copy handed out (header field 700)
};

nitf_specs& specs(CFILE& h) {
    return static_cast<nitf_specs&>(*h.specs);
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return t;
}

/// A decimal field; blanks around it are allowed; false when it holds anything else.
bool to_number(std::string_view text, std::int64_t& out) {
    text = trimmed(text);
    out = 0;
    // A blank field is not a number, and neither is "1A", since the conversion must use up the
    // whole text. " 12 " gives 12. A value too large for 64 bits is refused through ec.
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// A missing field, a blank one and a malformed one all give 0, so callers treat 0 as "not stated".
// Fields that must be numeric are checked earlier, by FieldReader::number.
std::int64_t number_or_zero(const Texts& t, std::string_view name) {
    const auto it = t.find(name);
    std::int64_t v = 0;
    return it != t.end() && to_number(it->second, v) ? v : 0;
}

// The view points into the map's own string and becomes stale when that entry is assigned again.
std::string_view text_or_empty(const Texts& t, std::string_view name) {
    const auto it = t.find(name);
    return it == t.end() ? std::string_view() : std::string_view(it->second);
}

// The file header and the image subheader, in file order, up to the first field whose presence
// depends on another.
constexpr FieldDef file_fields_a[] = {
    {"MessageTypeAndVersion", 9},
    {"ComplianceLevel", 2},
    {"SystemType", 4},
    {"OriginatingStationID", 10},
    {"MessageDateAndTime", 14},
    {"MessageTitle", 80},
    {"MessageSecureityClassification", 1},
    {"MessageCodewords", 40},
    {"MessageControlAndHandling", 40},
    {"MessageReleasingInstructions", 40},
    {"MessageClassificationAuthority", 20},
    {"MessageSecurityControlNumber", 20},
    {"MessageSecurityDowngrade", 6},
};
constexpr FieldDef downgrading_event{"MessageDowngradingEvent", 40};
constexpr FieldDef file_fields_b[] = {
    {"MessageCopyNumber", 5}, {"MessageNumberOfCopies", 5},   {"Encryption", 1},
    {"OriginatorsName", 27},  {"OriginatorsPhoneNumber", 18}, {"MessageLength", 12},
    {"NITFHeaderLength", 6},  {"NumberOfImages", 3},
};
/// The other segment kinds: count field, then the widths of each entry's two length fields.
struct SegmentDef {
    FieldDef count;
    FieldDef subheader_length, data_length;
};
// The order is the file's order and also the index into nitf_specs::other_segments and
// nitf_header::segment_lengths. The entry widths differ by kind, so rows cannot be exchanged.
constexpr SegmentDef segment_defs[] = {
    {{"NumberOfSymbols", 3}, {"LengthOfSymbolSubHeader", 4}, {"LengthOfSymbol", 6}},
    {{"NumberOfLabels", 3}, {"LengthOfLabelSubHeader", 4}, {"LengthOfLabel", 3}},
    {{"NumberOfText", 3}, {"LengthOfTextSubHeader", 4}, {"LengthOfText", 5}},
    {{"NumberOfDataExt", 3}, {"LengthOfDataExtSubHeader", 4}, {"LengthOfDataExt", 9}},
    {{"NumberOfReservedExt", 3}, {"LengthOfReservedExtSubHeader", 4}, {"LengthOfReservedExt", 7}},
};
constexpr FieldDef image_subheader_length{"LengthOfImageSubHeader", 6};
constexpr FieldDef image_data_length{"LengthOfImage", 10};

constexpr FieldDef image_fields_a[] = {
    {"MessagePartType", 2},
    {"ImageID", 10},
    {"ImageDateAndTime", 14},
    {"TargetID", 17},
    {"ImageTitle", 80},
    {"ImageSecurityClassification", 1},
    {"ImageCodewords", 40},
    {"ImageControlAndHandling", 40},
    {"ImageReleasingInstructions", 40},
    {"ImageClassificationAuthority", 20},
    {"ImageSecurityControlNumber", 20},
    {"ImageSecurityDowngrade", 6},
};
constexpr FieldDef image_downgrade_event{"ImageDowngradeEvent", 40};
constexpr FieldDef image_fields_b[] = {
    {"Encryption", 1},         {"ImageSource", 42},          {"NumberOfSignRows", 8}, {"NumberOfSignCols", 8},
    {"PixelValueType", 3},     {"ImageRepresentation", 8},   {"ImageClass", 8},       {"ActualBPP", 2},
    {"PixelJustification", 1}, {"ImageCoordinateSystem", 1},
};
constexpr FieldDef geographic_location{"ImageGeographicLocation", 60};
constexpr FieldDef comment_count{"NumberOfImageComments", 1};
constexpr FieldDef compression{"ImageCompression", 2};
constexpr FieldDef rate_code{"CompressionRateCode", 4};
constexpr FieldDef band_count{"NumberOfBands", 1};
constexpr FieldDef band_fields[] = {
    {"BandComponentRepresentation", 2},
    {"BandSignificanceForImageCategory", 6},
    {"BandImageFilterCondition", 1},
    {"BandStandardImageFilterCode", 3},
    {"BandNumberOfLUTS", 1},
};
constexpr FieldDef lut_entries{"BandNumberOfLUTEntries", 5};
constexpr FieldDef image_fields_c[] = {
    {"ImageSyncCode", 1},
    {"ImageMode", 1},
    {"NumberOfBlocksPerRow", 4},
    {"NumberOfBlocksPerColumn", 4},
    {"NumberOfPixelsPerBlocksHorizontal", 4},
    {"NumberOfPixelsPerBlocksVertical", 4},
    {"NumberOfBitsPerPixelPerBand", 2},
    {"DisplayLevel", 3},
    {"AttachmentLevel", 3},
    {"ImageLocation", 10},
    {"ImageMagnification", 4},
};
constexpr FieldDef user_image_data{"UserDefinedImageDataLength", 5};
constexpr FieldDef extended_image_data{"ExtendedSubHeaderDataLength", 5};
constexpr FieldDef user_header_data{"UserDefinedHeaderDataLength", 5};
constexpr FieldDef extended_header_data{"ExtendedHeaderDataLength", 5};

/// Reads header fields in order from the handle's stream; the first failure is kept.
struct FieldReader {
    CFILE& h;
    // Once false, read touches the stream no more and gives blanks. The parsing code can therefore
    // run through a list of fields without testing each one, and the status of the first failure
    // is not overwritten.
    bool ok = true;

    std::string read(const FieldDef& f) {
        std::string text(std::size_t(f.width), ' ');
        if (!ok) return text;
        if (h.io_handle->io_read(text.data(), 1, text.size()) != text.size()) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
        }
        return text;
    }
    void into(Texts& t, const FieldDef& f) { t[std::string(f.name)] = read(f); }
    /// A number field; a text that is no number fails like a short read.
    std::int64_t number(Texts& t, const FieldDef& f) {
        into(t, f);
        std::int64_t v = 0;
        // After an earlier failure the text is blanks made up by read, so it is not tested and the
        // result is 0. Loops governed by such a count then do nothing.
        if (ok && !to_number(t[std::string(f.name)], v)) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
        }
        return v;
    }
    /// Bytes of a data area whose length a field gave; the length is checked against the file first.
    std::string data(std::int64_t length, std::int64_t file_size, const FieldDef& f) {
        if (!ok || length <= 0) return {};
        // Checked before read allocates the text, so a false length cannot cause a large
        // allocation. The lengths passed in come from five-digit fields, or at most 9 x 99999 =
        // 899991 for colour tables, so the conversion to int below holds.
        if (length > file_size) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
            return {};
        }
        return read(FieldDef{f.name, int(length)});
    }
};

// Reads one subheader from the current stream position. The fields have no separators or tags, so
// position alone gives them meaning: the conditional fields must be tested exactly where they
// stand, using texts read just before.
bool parse_image(FieldReader& in, nitf_specs& s, nitf_image_subheader& im) {
    for (const FieldDef& f : image_fields_a)
        in.into(im.texts, f);
    if (text_or_empty(im.texts, "ImageSecurityDowngrade") == downgrade_event_follows)
        in.into(im.texts, image_downgrade_event);
    for (const FieldDef& f : image_fields_b)
        in.into(im.texts, f);
    if (text_or_empty(im.texts, "ImageCoordinateSystem") != "N") in.into(im.texts, geographic_location);
    // The count field is one character wide, so there are at most nine comments, each 80
    // characters long.
    const std::int64_t comments = in.number(im.texts, comment_count);
    for (std::int64_t c = 0; c < comments && in.ok; ++c)
        im.comments.push_back(in.read(FieldDef{"ImageComments", 80}));
    in.into(im.texts, compression);
    if (text_or_empty(im.texts, "ImageCompression") != "NC") in.into(im.texts, rate_code);
    // Also a single digit. Zero is accepted here, which is why later code checks bands for being
    // empty before it takes the first one.
    const std::int64_t bands = in.number(im.texts, band_count);
    for (std::int64_t b = 0; b < bands && in.ok; ++b) {
        nitf_band band;
        for (const FieldDef& f : band_fields)
            in.into(band.texts, f);
        std::int64_t count = 0;
        // A table count that is no number is taken as no tables instead of failing the file.
        if (!in.ok || !to_number(band.texts["BandNumberOfLUTS"], count)) count = 0;
        band.lut_count = int(count);
        if (count > 0) {
            band.lut_entries = int(in.number(band.texts, lut_entries));
            // Tables follow one another, one byte an entry: 3 tables of 256 entries are 768 bytes.
            const std::string luts = in.data(count * band.lut_entries, s.file_size, lut_entries);
            band.luts.assign(luts.begin(), luts.end());
        }
        im.bands.push_back(std::move(band));
    }
    for (const FieldDef& f : image_fields_c)
        in.into(im.texts, f);
    // The inner call reads the length and the outer one the bytes after it. User data comes before
    // extended data in the file, so the two statements must keep their order.
    im.user_data = in.data(in.number(im.texts, user_image_data), s.file_size, user_image_data);
    im.extended_data = in.data(in.number(im.texts, extended_image_data), s.file_size, extended_image_data);
    return in.ok;
}

bool parse_headers(CFILE& h, nitf_specs& s) {
    seek_image(h, 0);
    FieldReader in{h};
    for (const FieldDef& f : file_fields_a)
        in.into(s.file, f);
    if (text_or_empty(s.file, "MessageSecurityDowngrade") == downgrade_event_follows)
        in.into(s.file, downgrading_event);
    // The header length and the image count steer the rest of the parse, so a text that is no
    // number fails at once. MessageLength is kept as plain text; the real stream size is used for
    // bounds.
    for (const FieldDef& f : file_fields_b)
        if (f.name == "NITFHeaderLength" || f.name == "NumberOfImages")
            in.number(s.file, f);
        else
            in.into(s.file, f);
    const std::int64_t images = number_or_zero(s.file, "NumberOfImages");
    s.header_length = number_or_zero(s.file, "NITFHeaderLength");
    // active() picks an element of images and needs at least one, so a file without images is
    // refused before anything calls it.
    if (in.ok && images == 0)
        return fail(h, status::read_failed, unit_open, __LINE__, "NumberOfImages."), false;
    s.images.resize(std::size_t(in.ok ? images : 0));
    // The lengths of the whole set of images stand here in one table, ahead of the first
    // subheader. The field names repeat from image to image, so the texts go to a temporary map
    // and the numbers alone are kept.
    for (nitf_image_subheader& im : s.images) {
        Texts t;
        im.subheader_length = in.number(t, image_subheader_length);
        im.data_length = in.number(t, image_data_length);
    }
    for (std::size_t k = 0; k < std::size(segment_defs) && in.ok; ++k) {
        const SegmentDef& d = segment_defs[k];
        Segments& seg = s.other_segments[k];
        seg.count = int(in.number(s.file, d.count));
        for (int i = 0; i < seg.count && in.ok; ++i) {
            Texts t;
            // Read in a statement of its own because the order in which function arguments are
            // evaluated is not fixed; the subheader length must leave the stream before the data
            // length.
            const std::int64_t a = in.number(t, d.subheader_length);
            seg.lengths.emplace_back(a, in.number(t, d.data_length));
        }
    }
    s.user_data = in.data(in.number(s.file, user_header_data), s.file_size, user_header_data);
    s.extended_data = in.data(in.number(s.file, extended_header_data), s.file_size, extended_header_data);
    if (!in.ok) return false;
    // Each image's subheader follows the previous image's data.
    std::int64_t at = s.header_length;
    for (nitf_image_subheader& im : s.images) {
        // The position comes from the stated lengths and not from where parse_image stopped. With
        // a 404-byte header, a 439-byte subheader and 65536 bytes of data, the second image begins
        // at 404 + 439 + 65536 = 66379.
        if (at < 0 || at >= s.file_size || h.io_handle->io_seek(at, SeekFrom::start) != 0)
            return fail(h, status::read_failed, unit_open, __LINE__, "MessagePartType."), false;
        if (!parse_image(in, s, im)) return false;
        at += im.subheader_length + im.data_length;
    }
    return true;
}

// --- the active image ---------------------------------------------------------------------------

struct Layout {
    int width = 0, height = 0;
    int p = 8; ///< bits each sample occupies
    int a = 8; ///< significant bits
    // True when the significant bits lie at the top of the stored sample, false when they lie at
    // the bottom.
    bool left = false;
    bool blocked = false;
    int block_width = 0, block_height = 0;
    // Absolute position in the file of the image's first data byte.
    std::int64_t data_start = 0;
};

// The index is clamped into the list, so an odd active_image gives the first or last image. The
// list itself must not be empty; both ways of opening see to that.
const nitf_image_subheader& active(CFILE& h) {
    nitf_specs& s = specs(h);
    return s
        .images[std::size_t(std::clamp<std::int64_t>(h.active_image, 0, std::int64_t(s.images.size()) - 1))];
}

// True for a handle that can write and cannot read, the one case in which positions come from the
// writer's own records.
bool writing(const CFILE& h) {
    return h.may_write() && !h.may_read();
}

// Derived afresh from the texts on each call, so nothing needs refreshing when active_image
// changes or a set call alters a field.
Layout layout_of(CFILE& h) {
    const nitf_specs& s = specs(h);
    const nitf_image_subheader& im = active(h);
    Layout l;
    l.width = int(number_or_zero(im.texts, "NumberOfSignCols"));
    l.height = int(number_or_zero(im.texts, "NumberOfSignRows"));
    l.p = int(number_or_zero(im.texts, "NumberOfBitsPerPixelPerBand"));
    l.a = int(number_or_zero(im.texts, "ActualBPP"));
    // A missing significant depth, or one greater than the stored depth, means that the stored
    // bits all count.
    if (l.a == 0 || l.a > l.p) l.a = l.p;
    l.left = text_or_empty(im.texts, "PixelJustification") == "L";
    // An image of a single block has its samples in plain line order, so it is handled as
    // unblocked.
    l.blocked = number_or_zero(im.texts, "NumberOfBlocksPerRow") > 1 ||
                number_or_zero(im.texts, "NumberOfBlocksPerColumn") > 1;
    l.block_width = int(number_or_zero(im.texts, "NumberOfPixelsPerBlocksHorizontal"));
    l.block_height = int(number_or_zero(im.texts, "NumberOfPixelsPerBlocksVertical"));
    l.data_start = s.header_length;
    // The data lies after the file header, the complete extents of the earlier images and this
    // image's own subheader.
    for (int i = 0; i < h.active_image && std::size_t(i) < s.images.size(); ++i)
        l.data_start += s.images[std::size_t(i)].subheader_length + s.images[std::size_t(i)].data_length;
    l.data_start += im.subheader_length;
    // While writing, the length table is not filled in yet, so the recorded position is used; it
    // is -1 until the data has a place.
    if (writing(h) && std::size_t(h.active_image) < s.data_start.size())
        l.data_start = s.data_start[std::size_t(h.active_image)];
    return l;
}

// Besides returning the data type, this sets the handle's bits and bands from the active image. An
// unsupported combination still returns bytes and shows in h.status alone, so callers that care
// must look there.
int nitf_get_format(CFILE& h) {
    const nitf_image_subheader& im = active(h);
    const int p = int(number_or_zero(im.texts, "NumberOfBitsPerPixelPerBand"));
    int a = int(number_or_zero(im.texts, "ActualBPP"));
    if (a == 0 || a > p) a = p;
    h.bits = a;
    h.bands = int(number_or_zero(im.texts, "NumberOfBands"));
    const std::string_view c = text_or_empty(im.texts, "ImageCompression");
    const bool plain = c == "NC";
    const bool coded = c == "C0" || c == "C1" || c == "C2" || c == "C3";
    if (p >= 9 && p <= 16) return data_type::samples16;
    if (p == 1 || (p >= 2 && p <= 8)) {
        if (plain) return p == 1 ? data_type::bilevel : data_type::bytes;
        if (coded) return p == 1 ? data_type::bilevel_runs : data_type::grey_compressed;
    }
    h.status = status::feature_nitf;
    return data_type::bytes;
}

/// Bytes of a row of w samples of p bits.
std::int64_t row_bytes(std::int64_t w, int p) {
    // Rounds up to whole bytes: 5 samples of 12 bits are 60 bits, and (60 + 7) / 8 = 8.
    return (w * p + 7) / 8;
}

// Takes w samples of p bits starting at bit `first_bit` of bytes, keeping the significant bits:
// one byte a sample up to 8 bits, else one host-order 16-bit word (the buffer need not be aligned).
void unpack(const Layout& l, const std::uint8_t* bytes, std::int64_t first_bit, int w, std::uint8_t* out,
            bool raw) {
    // The bit position runs on from sample to sample with no alignment between them, so a 12-bit
    // sample may start in the middle of a byte.
    std::int64_t bit = first_bit;
    for (int x = 0; x < w; ++x) {
        std::uint32_t v = 0;
        for (int k = 0; k < l.p; ++k, ++bit)
            v = v << 1 | ((bytes[std::size_t(bit >> 3)] >> (7 - (bit & 7))) & 1u);
        const std::uint32_t stored = v;
        // Drops the padding bits. For 11 significant bits in 12, a left-justified sample is
        // shifted right by one and a right-justified one is masked with 0x7FF.
        if (l.a < l.p) v = l.left ? v >> (l.p - l.a) : v & ((1u << l.a) - 1);
        if (l.p <= 8) {
            out[x] = std::uint8_t(v);
            continue;
        }
        // Words shallower than 16 bits are moved to the top of the word unless the handle wants
        // raw lines: a full 12-bit sample 0xABC is delivered as 0xABC0, or as 0x0ABC when raw.
        std::uint16_t word = 0;
        if (l.p ==
            16) // whole words keep their stored value unless a raw handle asks for the significant bits
            word = std::uint16_t(raw && l.left && l.a < 16 ? stored >> (16 - l.a) : stored);
        else
            word = std::uint16_t(raw ? v : v << (16 - l.a));
        std::memcpy(out + 2 * std::size_t(x), &word, sizeof word);
    }
}

/// Reads the row of w samples that starts `bit` bits into the data at `data`; false on a short read.
bool read_row(CFILE& h, const Layout& l, std::int64_t data, std::int64_t bit, int w, std::uint8_t* out) {
    nitf_specs& s = specs(h);
    // The row need not begin on a byte. With bit = 60, w = 5 and 12-bit samples, reading starts 7
    // bytes in, 4 bits are skipped, and (4 + 60 + 7) / 8 = 8 bytes cover the row.
    const std::int64_t first = data + bit / 8;
    const std::int64_t n = (bit % 8 + std::int64_t(w) * l.p + 7) / 8;
    // Tested before the buffer is sized, so a row that runs past the end of the file costs no
    // allocation.
    if (first + n > s.file_size) return false;
    s.line.resize(std::size_t(n) + 2);
    if (h.io_handle->io_seek(first, SeekFrom::start) != 0 ||
        h.io_handle->io_read(s.line.data(), 1, std::size_t(n)) != std::size_t(n))
        return false;
    const bool raw = (h.flags & flag::raw_lines) != 0;
    unpack(l, s.line.data(), bit % 8, w, out, raw);
    return true;
}

// Common test before samples are read. It is repeated at each read because an image in an
// unsupported coding may be opened for its header alone.
bool readable_image(CFILE& h, const Layout& l, std::string_view unit, int line) {
    const nitf_image_subheader& im = active(h);
    if (text_or_empty(im.texts, "ImageSyncCode") != "0")
        return fail(h, status::feature_nitf, unit, line, "ImageSyncCode."), false;
    const int type = nitf_get_format(h);
    // nitf_get_format reports an unsupported coding through the status and not through its result.
    // A status left from earlier also stops the read here.
    if (h.status != 0) return false;
    if (type != data_type::bytes && type != data_type::samples16)
        return fail(h, status::feature_nitf, unit, line, "Unsupported Compression Type"), false;
    if (l.p < 2 || l.p > 16)
        return fail(h, status::feature_nitf, unit, line, "NumberOfBitsPerPixelPerBand."), false;
    return true;
}

// Delivers the line numbered by current_line and returns its sample count, or 0 on failure. Deep
// samples take two bytes each in the first buffer, unless three colour buffers are given.
int nitf_get_line(CFILE& h, int band_count, Bands bands) {
    const Layout l = layout_of(h);
    const int line = h.current_line;
    ++h.current_line; // a refused line is passed over too
    // Whatever reason readable_image found, the caller of a line read sees read_failed.
    if (!readable_image(h, l, unit_get, __LINE__)) {
        h.status = status::read_failed;
        return 0;
    }
    if (line < 0 || line >= l.height) return fail(h, status::past_end, unit_get, __LINE__), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_get, __LINE__), 0;
    const bool rgb = rgb_buffers(band_count, bands);
    std::vector<std::uint8_t> words;
    // With three colour buffers, deep samples are first unpacked into a temporary row, because the
    // buffers receive one byte a sample and unpack writes two.
    if (rgb && l.p > 8) words.resize(2 * std::size_t(l.width));
    std::uint8_t* into = words.empty() ? bands[0] : words.data();
    if (!read_row(h, l, l.data_start, std::int64_t(line) * l.width * l.p, l.width, into))
        return fail(h, status::read_failed, unit_get, __LINE__, "nitf line"), 0;
    if (l.p <= 8) {
        // Samples are right-aligned; the expansion moves them to the top of the byte itself.
        if (rgb)
            cfl_expand_line(h, bands[0], bands[1], bands[2], l.width);
        else
            cfl_shift_line(h, bands[0], l.width);
    } else if (rgb) {
        // Deep samples give their top byte to each of the three bands.
        const bool raw = (h.flags & flag::raw_lines) != 0;
        for (int x = 0; x < l.width; ++x) {
            std::uint16_t word = 0;
            std::memcpy(&word, words.data() + 2 * std::size_t(x), sizeof word);
            // Raw words hold their value at the bottom and must be moved up before the top byte is
            // taken: 0xABC becomes 0xABC0 and gives 0xAB. Other words are already in place.
            const std::uint32_t top = raw && l.p != 16 ? std::uint32_t(word) << (16 - l.a) : word;
            const std::uint8_t v = std::uint8_t((top >> 8) & 0xFF);
            bands[0][x] = bands[1][x] = bands[2][x] = v;
        }
    }
    return l.width;
}

// Reads the block whose index is in current_line and returns the number of samples stored. The
// index moves on even when the data turns out short, but not when the block is refused before
// reading.
int nitf_gettile(CFILE& h, int band_count, Bands bands, std::int32_t*) {
    if (band_count != 1 && band_count != 3 && band_count != 4)
        return fail(h, status::feature_nitf, unit_tile, __LINE__, "nitf tile bands"), 0;
    gettile_error_check(h);
    if (h.status != 0) return 0;
    const Layout l = layout_of(h);
    if (!readable_image(h, l, unit_tile, __LINE__)) return 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_tile, __LINE__), 0;
    const cfl_tile_desc& t = *h.tile_desc;
    const int k = h.current_line;
    const int across = std::max(1, t.tiles_across), down = std::max(1, t.tiles_down);
    // Blocks in the last column and last row carry just the rest of the image: width 1000 in
    // blocks of 256 has 4 across, and the last is 1000 - 3 x 256 = 232 samples wide.
    const int w = (k + 1) % across != 0 ? l.block_width : l.width - (across - 1) * l.block_width;
    const int rows = k >= (down - 1) * across ? l.height - (down - 1) * l.block_height : l.block_height;
    // Edge blocks take up a full block in the file, so the offset of block k uses the full size
    // although fewer samples are read from it.
    const std::int64_t block_bytes = row_bytes(std::int64_t(l.block_width) * l.block_height, l.p);
    const std::int64_t stored_row = row_bytes(l.block_width, l.p);
    const std::int64_t sample_bytes = l.p <= 8 ? 1 : 2;
    const std::int64_t start = l.data_start + std::int64_t(k) * block_bytes;
    std::int64_t total = 0;
    for (int y = 0; y < rows; ++y) {
        // Each block row starts on a byte boundary.
        if (!read_row(h, l, start + y * stored_row, 0, w,
                      bands[0] + std::int64_t(y) * l.block_width * sample_bytes))
            break;
        total += w;
    }
    h.current_line = k + 1;
    if (total != std::int64_t(w) * rows)
        return fail(h, status::read_failed, unit_tile, __LINE__, "nitf block"), 0;
    return int(total);
}

int nitf_seek(CFILE& h, int line) {
    if (writing(h)) { // lines go out in order; tiles are placed by their index
        h.current_line = line;
        return 0;
    }
    // For lines, the position just after the last one is accepted. On a tiled handle the number is
    // a block index, which may not be compared with the height.
    if (line < 0 || (!(h.flags & flag::tiled) && line > h.height))
        return fail(h, status::past_end, unit_get, __LINE__, "nitf seek"), 1;
    const Layout l = layout_of(h);
    // Lines are found by their bit offset, so the file is positioned at the line's first byte.
    h.io_handle->io_seek(l.data_start + std::int64_t(line) * l.width * l.p / 8, SeekFrom::start);
    h.current_line = line;
    return 0;
}

void nitf_rewind(CFILE& h) {
    nitf_seek(h, 0);
}

// Clearing comes first, so an image without usable tables does not keep the colours of the image
// that was active before it.
void build_colour_table(CFILE& h) {
    h.colour_table.clear();
    h.colour_table_bits = 0;
    const nitf_image_subheader& im = active(h);
    if (im.bands.empty()) return;
    const nitf_band& b = im.bands[0];
    // One table gives a grey scale and three give red, green and blue; other counts, or fewer
    // bytes than stated, leave the image without a colour table.
    const int n = b.lut_entries;
    if (n <= 0 || (b.lut_count != 1 && b.lut_count != 3) ||
        b.luts.size() < std::size_t(b.lut_count) * std::size_t(n))
        return;
    const int m = std::min(n, 256);
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < m; ++j) {
        // The file holds a complete table for each component, while the handle wants the
        // components together. With 256 entries, colour 5 is taken from bytes 5, 261 and 517. The
        // step is the stored n, not the capped m.
        const std::size_t u = std::size_t(j), e = std::size_t(n);
        if (b.lut_count == 1)
            rgb.insert(rgb.end(), 3, b.luts[u]);
        else
            rgb.insert(rgb.end(), {b.luts[u], b.luts[e + u], b.luts[2 * e + u]});
    }
    set_colour_table(h, rgb, m);
}

// Makes the active image's description current: size, depth, blocks and colour table.
bool take_active_image(CFILE& h) {
    // The handle's fields are changed as the checks go along, so a failure leaves it partly
    // updated; nitf_set_active_image repairs this by running the function again for the previous
    // image.
    const Layout l = layout_of(h);
    nitf_specs& s = specs(h);
    h.data_type = nitf_get_format(h);
    // Discards the status of an unsupported coding, so such a file can still be opened and its
    // headers queried. The refusal comes when samples are requested.
    h.status = 0;
    h.width = l.width;
    h.height = l.height;
    if (l.width <= 0 || l.height <= 0)
        return fail(h, status::bad_header, unit_open, __LINE__, "NumberOfSignRows."), false;
    if (h.bands != 1) return fail(h, status::feature_nitf, unit_open, __LINE__, "NumberOfBands."), false;
    if (h.data_type == data_type::bytes || h.data_type == data_type::samples16) {
        // A line (or a block) must lie in the file before anything is sized by it.
        // A blocked image is read by rows of blocks.
        const std::int64_t across =
            l.block_width > 0 ? (std::int64_t(l.width) + l.block_width - 1) / l.block_width : 0;
        // The least amount of data that must exist: the first row of blocks, or the first line. A
        // file cut off further down still opens, and the missing part fails when it is read.
        const std::int64_t need = l.blocked
                                      ? across * row_bytes(std::int64_t(l.block_width) * l.block_height, l.p)
                                      : row_bytes(l.width, l.p);
        if (need > s.file_size - l.data_start)
            return fail(h, status::read_failed, unit_open, __LINE__, "LengthOfImage."), false;
    }
    if (l.blocked) {
        const std::string_view mode = text_or_empty(active(h).texts, "ImageMode");
        // Blocks must be square, and the mode one of the four letters, before tiling is set up.
        if (l.block_width != l.block_height || l.block_width <= 0 ||
            (mode != "S" && mode != "I" && mode != "B" && mode != "P"))
            return fail(h, status::feature_nitf, unit_open, __LINE__, "NumberOfPixelsPerBlocksHorizontal."),
                   false;
        // Coded blocks are never read, so they get no tile buffers sized by the header.
        const bool readable = h.data_type == data_type::bytes || h.data_type == data_type::samples16;
        if (readable && cfl_set_tiling(h, std::uint32_t(l.block_width), std::uint32_t(l.block_height)) != 0)
            return false;
        if (readable) update_tile_counts(h);
    } else {
        // The image active before may have been blocked; its tiling must not stay on the handle
        // for one read by lines.
        if (h.flags & flag::tiled) cfl_set_tiling(h, 0, 0);
    }
    build_colour_table(h);
    h.current_line = 0;
    h.io_handle->io_seek(l.data_start, SeekFrom::start);
    return true;
}

// A new copy of the headers as read, kept in the specs.
void copy_header_out(nitf_specs& s) {
    auto r = std::make_unique<nitf_header>();
    r->texts.insert(s.file.begin(), s.file.end());
    // The event field is absent from most parses, since it depends on another field, yet the
    // record promises it, so it is filled with 40 blanks.
    if (!r->texts.count(std::string(downgrading_event.name)))
        r->texts[std::string(downgrading_event.name)] =
            std::string(std::size_t(downgrading_event.width), ' ');
    for (std::size_t k = 0; k < s.other_segments.size(); ++k)
        r->segment_lengths[k] = s.other_segments[k].lengths;
    r->user_data = s.user_data;
    r->extended_data = s.extended_data;
    for (const nitf_image_subheader& im : s.images) {
        r->image_lengths.emplace_back(im.subheader_length, im.data_length);
        nitf_image_header out;
        out.texts.insert(im.texts.begin(), im.texts.end());
        out.comments.assign(im.comments.begin(), im.comments.begin() + std::ptrdiff_t(std::min<std::size_t>(
                                                                           9, im.comments.size())));
        for (const nitf_band& b : im.bands)
            out.bands.push_back({{b.texts.begin(), b.texts.end()}, b.lut_count, b.lut_entries, b.luts});
        out.user_data = im.user_data;
        out.extended_data = im.extended_data;
        r->images.push_back(std::move(out));
    }
    // Frees the previous copy, so a pointer obtained from an earlier request is no longer valid
    // after this.
    s.header_record = std::move(r);
}

int nitf_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    // The record itself does not fit in a HdrValue. It is built in the specs for cfl_nitf_header
    // to fetch, and the image count is returned here.
    if (id == field::nitf_record) {
        copy_header_out(specs(h));
        v.integer = int(specs(h).images.size());
        return 0;
    }
    const nitf_image_subheader& im = active(h);
    const Layout l = layout_of(h);
    const nitf_band* b0 = im.bands.empty() ? nullptr : &im.bands[0];
    // Fields without a case of their own succeed with this 0 and do not fail.
    v.integer = 0;
    switch (id) {
    case field::matrix:
        v.doubles.assign(16, 0.0);
        return 0;
    case field::colour_table_type:
        v.integer = b0 && b0->lut_count != 0 ? 2 : 0;
        return 0;
    case field::colour_table_entries:
        v.integer = b0 ? b0->lut_entries : 0;
        return 0;
    case field::header_value_b:
        v.integer = top_first;
        return 0;
    case field::tile_width:
        v.integer = l.block_width;
        return 0;
    // The number across, like the block width, is passed on as stored, while the two vertical
    // fields give 0 unless the image is blocked.
    case field::tiles_across:
        v.integer = int(number_or_zero(im.texts, "NumberOfBlocksPerRow"));
        return 0;
    case field::tiles_down:
        v.integer = l.blocked ? int(number_or_zero(im.texts, "NumberOfBlocksPerColumn")) : 0;
        return 0;
    case field::tile_height:
        v.integer = l.blocked ? l.block_height : 0;
        return 0;
    case field_compression: {
        const std::string_view c = text_or_empty(im.texts, "ImageCompression");
        static constexpr std::string_view codes[] = {"NC", "C0", "C1", "C2", "C3"};
        // The answer is the code's place in the list: NC is 0 and C3 is 4. An unknown code gives
        // -1 and is still a successful request.
        v.integer = -1;
        for (int i = 0; i < 5; ++i)
            if (c == codes[i]) v.integer = i;
        if (v.integer < 0 && cfl_debug())
            cfl_report_error(status::feature_nitf, unit_info, __LINE__, "Unsupported Compression Type");
        return 0;
    }
    default:
        return 0;
    }
}

int nitf_set_hdr_data(CFILE&, int, const HdrValue&) {
    return 0; // a file that is read takes no header fields
}

int nitf_get_stat(CFILE& h, cfl_stat& st) {
    const nitf_image_subheader& im = active(h);
    const Layout l = layout_of(h);
    const nitf_band* b0 = im.bands.empty() ? nullptr : &im.bands[0];
    const bool lut = b0 && b0->lut_count != 0;
    st.stat_vlt_type = lut ? 2 : 0;
    st.stat_vlt_entries = lut ? b0->lut_entries : 0;
    st.stat_bits = l.a;
    // For an unblocked image the tile members of the caller's record are left untouched.
    if (l.blocked) {
        st.stat_tile_size = l.block_width;
        st.stat_tiles_down = int(number_or_zero(im.texts, "NumberOfBlocksPerColumn"));
        st.stat_tiles_across = int(number_or_zero(im.texts, "NumberOfBlocksPerRow"));
    }
    st.stat_header_version = 4;
    return 0;
}

int nitf_get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    out.clear();
    const int n = int(h.colour_table.size() / 3);
    const nitf_image_subheader& im = active(h);
    // Limited by both the stated entries and the table really built, because build_colour_table
    // keeps at most 256 and may have rejected the tables altogether.
    const int entries = im.bands.empty() ? 0 : std::min(im.bands[0].lut_entries, n);
    for (int j = 0; j < entries; ++j) {
        const std::uint8_t* c = h.colour_table.data() + 3 * std::size_t(j);
        out.push_back(
            {std::uint16_t(j), std::uint16_t(c[0] << 8), std::uint16_t(c[1] << 8), std::uint16_t(c[2] << 8)});
    }
    return 0;
}

int nitf_get_number_of_images(CFILE& h) {
    // The flag is set after opening when the file holds more than one image; without it the list
    // is not consulted.
    return (h.flags & flag::multi_image) ? int(specs(h).images.size()) : 1;
}

int nitf_set_active_image(CFILE& h, int image) {
    nitf_specs& s = specs(h);
    if (image < 0 || std::size_t(image) >= s.images.size())
        return fail(h, status::no_such_image, unit_info, __LINE__, "nitf image"), 1;
    // Kept so that a refused image does not become current. take_active_image changes the handle
    // before it has finished checking, so going back means running it again for the old index.
    const int previous = h.active_image;
    h.active_image = image;
    if (!take_active_image(h)) {
        // Saved because restoring the previous image resets the handle's status, which would hide
        // the reason from the caller.
        const cfl_status why = h.status;
        h.active_image = previous;
        take_active_image(h);
        h.status = why;
        return 1;
    }
    return 0;
}

std::int64_t nitf_get_image_offset(CFILE& h) {
    return layout_of(h).data_start;
}

// --- writing ------------------------------------------------------------------------------------

constexpr std::string_view unit_put = "CFL/NITF/nitputli";

/// "%-Ns": left-aligned, padded with blanks, never longer than the field.
std::string blank_padded(std::string_view t, int width) {
    std::string out(t.substr(0, std::size_t(width)));
    out.resize(std::size_t(width), ' ');
    return out;
}

/// "%0Ns" and "%0Nd": right-aligned, padded with '0' characters (the C library pads texts with
/// blanks, so this is done here). A longer text keeps its first characters.
std::string zero_padded(std::string_view t, int width) {
    // The value 7 in a field of three becomes "007", and an empty text becomes all zeros.
    if (t.size() >= std::size_t(width)) return std::string(t.substr(0, std::size_t(width)));
    return std::string(std::size_t(width) - t.size(), '0') + std::string(t);
}

// A number too wide for the field loses its last digits, 12345 in three characters being "123", so
// values of unknown size must pass fits first.
std::string digits(std::int64_t v, int width) {
    return zero_padded(std::to_string(v), width);
}

// Tells whether digits can hold v unchanged: with width 3, 999 fits while 1000 and negative values
// do not.
bool fits(std::int64_t v, int width) {
    std::int64_t limit = 1;
    for (int i = 0; i < width; ++i)
        limit *= 10;
    return v >= 0 && v < limit;
}

void set_text(Texts& t, const FieldDef& f, std::string_view value) {
    t[std::string(f.name)] = blank_padded(value, f.width);
}

// Describes an uncompressed, single-band, 8-bit grey image, to be changed by the set calls. It has
// one band from the start, which set_write_field and nitf_set_stat rely on when they use the first
// band without a test.
nitf_image_subheader default_image() {
    nitf_image_subheader im;
    Texts& t = im.texts;
    for (const FieldDef& f : image_fields_a)
        set_text(t, f, "");
    set_text(t, image_fields_a[0], "IM");
    t["ImageSecurityClassification"] = "U";
    for (const FieldDef& f : image_fields_b)
        set_text(t, f, "");
    t["Encryption"] = "0";
    t["NumberOfSignRows"] = t["NumberOfSignCols"] = "00000000";
    t["PixelValueType"] = "INT";
    t["ImageRepresentation"] = blank_padded("MONO", 8);
    t["ImageClass"] = blank_padded("VIS", 8);
    t["ActualBPP"] = "8 ";
    t["PixelJustification"] = "R";
    t["ImageCoordinateSystem"] = "N";
    set_text(t, geographic_location, "");
    t["NumberOfImageComments"] = "0";
    t["ImageCompression"] = "NC";
    set_text(t, rate_code, "");
    t["NumberOfBands"] = "1";
    nitf_band b;
    for (const FieldDef& f : band_fields)
        set_text(b.texts, f, "");
    b.texts["BandImageFilterCondition"] = "N";
    b.texts["BandNumberOfLUTS"] = "0";
    b.texts["BandNumberOfLUTEntries"] = "00000";
    im.bands.push_back(std::move(b));
    for (const FieldDef& f : image_fields_c)
        set_text(t, f, "");
    t["ImageSyncCode"] = "0";
    t["ImageMode"] = "S";
    // A count or size of zero means that no blocks were asked for; write_subheader replaces it
    // with one block covering the image.
    for (const char* n : {"NumberOfBlocksPerRow", "NumberOfBlocksPerColumn",
                          "NumberOfPixelsPerBlocksHorizontal", "NumberOfPixelsPerBlocksVertical"})
        t[n] = "0000";
    t["NumberOfBitsPerPixelPerBand"] = "08";
    t["DisplayLevel"] = t["AttachmentLevel"] = "000";
    t["UserDefinedImageDataLength"] = t["ExtendedSubHeaderDataLength"] = "00000";
    return im;
}

// Sets up the file texts and the given number of identical default images. The image list is
// replaced, so descriptions set before this call are lost.
void nitf_init_specs(nitf_specs& s, int images) {
    Texts& f = s.file;
    for (const FieldDef& d : file_fields_a)
        set_text(f, d, "");
    f["MessageTypeAndVersion"] = "NITF02.00";
    f["ComplianceLevel"] = "00";
    f["MessageSecureityClassification"] = "U";
    set_text(f, downgrading_event, "");
    f["MessageCopyNumber"] = f["MessageNumberOfCopies"] = "00000";
    f["Encryption"] = "0";
    set_text(f, file_fields_b[3], "");
    set_text(f, file_fields_b[4], "");
    f["MessageLength"] = "000000000000";
    f["NITFHeaderLength"] = "000000";
    f["NumberOfImages"] = digits(images, 3);
    for (const SegmentDef& d : segment_defs)
        f[std::string(d.count.name)] = "000";
    f["UserDefinedHeaderDataLength"] = f["ExtendedHeaderDataLength"] = "00000";
    s.images.assign(std::size_t(images), default_image());
    // -1 marks a position not yet recorded. 0 would not do, since it is a real stream position.
    s.sub_start.assign(std::size_t(images), -1);
    s.sub_end.assign(std::size_t(images), -1);
    s.data_start.assign(std::size_t(images), -1);
    s.data_end.assign(std::size_t(images), -1);
}

/// Gathers the formatted header text before it goes out in one write.
struct TextOut {
    std::string out;
    // left is for texts and zeros for numbers. A field missing from the map is written as blanks
    // or as zeros at its full width, so the fields after it keep their places.
    void left(const Texts& t, const FieldDef& f) { out += blank_padded(text_or_empty(t, f.name), f.width); }
    void zeros(const Texts& t, const FieldDef& f) { out += zero_padded(text_or_empty(t, f.name), f.width); }
    bool flush(CFILE& h, std::string_view unit, int line) {
        const bool ok = write_all(h, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()),
                                  unit, line);
        out.clear();
        return ok;
    }
};

// Writes the header in two parts because the position between them is needed: the lengths that
// follow it are unknown until the file is closed.
int write_file_header(CFILE& h, nitf_specs& s) {
    TextOut o;
    const Texts& f = s.file;
    o.left(f, file_fields_a[0]);
    o.zeros(f, file_fields_a[1]);
    for (std::size_t i = 2; i < std::size(file_fields_a); ++i)
        o.left(f, file_fields_a[i]);
    if (text_or_empty(f, "MessageSecurityDowngrade") == downgrade_event_follows) o.left(f, downgrading_event);
    o.zeros(f, file_fields_b[0]);
    o.zeros(f, file_fields_b[1]);
    o.zeros(f, file_fields_b[2]);
    o.left(f, file_fields_b[3]);
    o.left(f, file_fields_b[4]);
    if (seek_image(h, 0) != 0 || !o.flush(h, unit_info, __LINE__)) return 1;
    // First character of the MessageLength field, where nitf_close later overwrites the zeros. A
    // value of 0 or more also tells nitf_close that a header has been written.
    s.message_length_at = h.io_handle->io_tell();
    // Eighteen zeros stand for the 12 characters of the message length and the 6 of the header
    // length. Each image then takes 6 + 10 = 16 zeros for its two lengths.
    o.out += "000000000000000000" + digits(std::int64_t(s.images.size()), 3);
    for (std::size_t i = 0; i < s.images.size(); ++i)
        o.out += "0000000000000000";                        // patched at close
    o.out += std::string(3 * std::size(segment_defs), '0'); // no other segments
    o.out += "0000000000";                                  // no user-defined or extended data
    if (!o.flush(h, unit_info, __LINE__)) return 1;
    // With one image and no downgrading event this is 342 + 62 = 404; a further image adds 16.
    s.header_length = h.io_handle->io_tell();
    return 0;
}

// Writes the active image's subheader at the current stream position, after settling its size and
// block fields. The order of fields must match parse_image, including the conditional ones.
int write_subheader(CFILE& h, nitf_specs& s) {
    const std::size_t a = std::size_t(h.active_image);
    nitf_image_subheader& im = s.images[a];
    Texts& t = im.texts;
    // The handle's size is the authority: both texts are rewritten from it, whatever the set calls
    // stored before.
    if (!fits(h.width, 8) || !fits(h.height, 8))
        return fail(h, status::bad_image_size, unit_info, __LINE__, "NumberOfSignCols."), 1;
    t["NumberOfSignCols"] = digits(h.width, 8);
    t["NumberOfSignRows"] = digits(h.height, 8);
    // Blocks: at least as many as the image needs; a size of 0 is the whole image.
    const std::int64_t bw = number_or_zero(t, "NumberOfPixelsPerBlocksHorizontal");
    const std::int64_t bh = number_or_zero(t, "NumberOfPixelsPerBlocksVertical");
    const std::int64_t w = bw > 0 ? bw : h.width, hh = bh > 0 ? bh : h.height;
    std::int64_t across = number_or_zero(t, "NumberOfBlocksPerRow"),
                 down = number_or_zero(t, "NumberOfBlocksPerColumn");
    // A nonzero count means that blocks were requested, and it is raised until the image is
    // covered. Width 1000 with blocks of 256 and a count of 1 gives max(1, 1255 / 256) = 4. A
    // count of zero becomes 1.
    across = across != 0 ? std::max(across, (h.width + w - 1) / w) : 1;
    down = down != 0 ? std::max(down, (h.height + hh - 1) / hh) : 1;
    // The block fields have four digits. An image without blocks uses its own size as the block
    // size, so it is refused above 9999 in either direction.
    if (!fits(w, 4) || !fits(hh, 4) || !fits(across, 4) || !fits(down, 4))
        return fail(h, status::bad_image_size, unit_info, __LINE__, "NumberOfPixelsPerBlocksHorizontal."), 1;
    t["NumberOfPixelsPerBlocksHorizontal"] = digits(w, 4);
    t["NumberOfPixelsPerBlocksVertical"] = digits(hh, 4);
    t["NumberOfBlocksPerRow"] = digits(across, 4);
    t["NumberOfBlocksPerColumn"] = digits(down, 4);

    // Taken before any text is flushed; the distance to sub_end is the subheader length patched in
    // at close.
    s.sub_start[a] = h.io_handle->io_tell();
    TextOut o;
    for (const FieldDef& f : image_fields_a)
        o.left(t, f);
    if (text_or_empty(t, "ImageSecurityDowngrade") == downgrade_event_follows)
        o.left(t, image_downgrade_event);
    o.zeros(t, image_fields_b[0]);
    o.left(t, image_fields_b[1]);
    o.zeros(t, image_fields_b[2]);
    o.zeros(t, image_fields_b[3]);
    for (std::size_t i = 4; i < 7; ++i)
        o.left(t, image_fields_b[i]);
    o.zeros(t, image_fields_b[7]);
    o.left(t, image_fields_b[8]);
    o.left(t, image_fields_b[9]);
    if (text_or_empty(t, "ImageCoordinateSystem") != "N") o.left(t, geographic_location);
    // The count must agree with the loop below, which stops at nine, because a reader uses it to
    // find the next field and it has room for one digit.
    o.out += std::to_string(std::min<std::size_t>(im.comments.size(), 9));
    for (std::size_t c = 0; c < im.comments.size() && c < 9; ++c)
        o.out += blank_padded(im.comments[c], 80);
    o.zeros(t, compression);
    if (text_or_empty(t, "ImageCompression") != "NC") o.zeros(t, rate_code);
    o.out += std::to_string(im.bands.size());
    for (nitf_band& b : im.bands) {
        for (std::size_t i = 0; i < 4; ++i)
            o.left(b.texts, band_fields[i]);
        o.zeros(b.texts, band_fields[4]);
        std::int64_t count = 0, entries = 0;
        to_number(text_or_empty(b.texts, "BandNumberOfLUTS"), count);
        // Without tables the entry count is left out of the file as well, just as parse_image
        // expects, so the band ends here.
        if (count == 0) continue;
        to_number(text_or_empty(b.texts, "BandNumberOfLUTEntries"), entries);
        o.zeros(b.texts, lut_entries);
        // Tables of the expected size are written as they are. Otherwise they are built once from
        // the colour table and kept in the band.
        if (b.luts.size() != std::size_t(count * entries)) {
            // The tables come from the colour table handed to the writer.
            const std::vector<std::uint8_t> table = writer_colour_table(h);
            if (table.empty())
                return fail(h, status::no_colour_table, unit_info, __LINE__, "BandNumberOfLUTS."), 1;
            // Turns interleaved colours into one table per component: with 256 entries, colour 5
            // goes from bytes 15, 16 and 17 to 5, 261 and 517. Entries past the 256th, and tables
            // past the third, stay zero.
            b.luts.assign(std::size_t(count * entries), 0);
            for (std::int64_t l = 0; l < count && l < 3; ++l)
                for (std::int64_t j = 0; j < entries && j < 256; ++j)
                    b.luts[std::size_t(l * entries + j)] = table[std::size_t(j * 3 + l)];
        }
        o.out.append(b.luts.begin(), b.luts.end());
    }
    o.zeros(t, image_fields_c[0]);
    o.left(t, image_fields_c[1]);
    for (std::size_t i = 2; i < 9; ++i)
        o.zeros(t, image_fields_c[i]);
    o.left(t, image_fields_c[9]);
    o.left(t, image_fields_c[10]);
    o.out += "0000000000"; // no user-defined or extended subheader data
    if (!o.flush(h, unit_info, __LINE__)) return 1;
    s.sub_end[a] = h.io_handle->io_tell();
    if (h.flags & flag::tiled) s.data_start[a] = s.sub_end[a];
    return 0;
}

int nitf_write_header(CFILE& h) {
    nitf_specs& s = specs(h);
    if (!h.may_write()) return fail(h, status::needs_write, unit_info, __LINE__), 1;
    if (h.active_image < 0 || std::size_t(h.active_image) >= s.images.size())
        return fail(h, status::no_such_image, unit_info, __LINE__), 1;
    // The file header belongs to the first image and moves the stream to the start of the file.
    // Subheaders of later images go wherever the stream stands, which must be the end of the
    // previous image's data.
    if (h.active_image == 0 && write_file_header(h, s) != 0) return 1;
    if (write_subheader(h, s) != 0) return 1;
    // Tells set_active_write_image and nitf_close that this image has a data extent to finish.
    h.flags |= flag::header_exists;
    return 0;
}

int put_line(CFILE& h, int band_count, Bands bands) {
    nitf_specs& s = specs(h);
    const std::size_t a = std::size_t(h.active_image);
    if (text_or_empty(s.images[a].texts, "ImageSyncCode") != "0")
        return fail(h, status::feature_nitf, unit_put, __LINE__, "ImageSyncCode."), 0;
    if (rgb_buffers(band_count, bands)) return fail(h, status::bad_data, unit_put, __LINE__, "nitf bands"), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    // The first line fixes where the data begins. Later lines follow it directly in the stream, so
    // they must arrive in order.
    if (h.current_line == 0 && !(h.flags & flag::tiled)) s.data_start[a] = h.io_handle->io_tell();
    // The width comes from the subheader text already written, so the data agrees with what a
    // reader will compute. One byte a sample is enough because nitf_set_data_type accepts no other
    // depth.
    const int w = int(number_or_zero(s.images[a].texts, "NumberOfSignCols"));
    return write_all(h, std::span<const std::uint8_t>(bands[0], std::size_t(w)), unit_put, __LINE__) ? w : 0;
}

int nitf_puttile(CFILE& h, int band_count, Bands bands, const std::uint32_t* fill) {
    if (band_count != 1 && band_count != 3 && band_count != 4)
        return fail(h, status::feature_nitf, unit_put, __LINE__, "nitf tile bands"), 0;
    puttile_error_check(h);
    if (h.status != 0) return 0;
    nitf_specs& s = specs(h);
    const cfl_tile_desc& t = *h.tile_desc;
    const std::size_t w = t.tile_width, rows = t.tile_height;
    std::vector<std::uint8_t> uniform;
    const std::uint8_t* pixels = bands.empty() ? nullptr : bands[0];
    // The fill colour has red in bits 16 to 23: 0x804020 gives a tile of 0x80.
    if (fill) { // a uniform tile: its grey is the red component
        uniform.assign(w * rows, std::uint8_t(*fill >> 16));
        pixels = uniform.data();
    }
    if (!pixels) return fail(h, status::no_buffer, unit_put, __LINE__), 0;
    const std::int64_t k = h.current_line;
    // Tiles have one byte a sample and are stored at full size, edge tiles included, so tile k
    // lies k x width x height bytes into the data. They may therefore be written in any order.
    const std::int64_t at = s.data_start[std::size_t(h.active_image)] + k * std::int64_t(w * rows);
    if (h.io_handle->io_seek(at, SeekFrom::start) != 0 ||
        !write_all(h, std::span<const std::uint8_t>(pixels, w * rows), unit_put, __LINE__))
        return fail(h, status::write_failed, unit_put, __LINE__, "nitf block"), 0;
    h.current_line = int(k + 1);
    return int(w * rows);
}

// Keeps the handle and the texts in step. Types other than bytes are refused, which is what lets
// the line and tile writers count one byte a sample.
int nitf_set_data_type(CFILE& h, nitf_image_subheader& im, int type) {
    if (type != data_type::bytes)
        return fail(h, status::feature_nitf, unit_info, __LINE__, "nitf data type"), 1;
    h.bits = 8;
    h.bands = 1;
    im.texts["ActualBPP"] = "08";
    im.texts["NumberOfBitsPerPixelPerBand"] = "08";
    im.texts["NumberOfBands"] = "1";
    return 0;
}

int set_write_field(CFILE& h, int id, const HdrValue& v) {
    nitf_specs& s = specs(h);
    // With no matching image the request is ignored and counts as done.
    if (std::size_t(h.active_image) >= s.images.size()) return 0;
    nitf_image_subheader& im = s.images[std::size_t(h.active_image)];
    nitf_band& b0 = im.bands[0];
    const std::int32_t n = v.integer;
    switch (id) {
    case field::width:
    case field::height:
        if (!fits(n, 8)) return fail(h, status::bad_field_value, unit_info, __LINE__, "NumberOfSignCols."), 1;
        im.texts[id == field::width ? "NumberOfSignCols" : "NumberOfSignRows"] = digits(n, 8);
        return 0;
    // Four types pass this test, but nitf_set_data_type then accepts bytes alone. The two refusals
    // differ in status: bad_data for a type outside the list, feature_nitf for one of the other
    // three.
    case field::data_type:
        if (n != data_type::bilevel && n != data_type::bytes && n != data_type::bilevel_runs &&
            n != data_type::grey_compressed)
            return fail(h, status::bad_data, unit_info, __LINE__, "nitf data type"), 1;
        return nitf_set_data_type(h, im, n);
    case field::colour_table_type:
        b0.texts["BandNumberOfLUTS"] = "3";
        return 0;
    // Three tables are set along with a positive entry count, and zero entries take the tables
    // away again, so write_subheader sees either both or neither.
    case field::colour_table_entries:
        if (n > 0) {
            if (!fits(n, 5))
                return fail(h, status::bad_field_value, unit_info, __LINE__, "BandNumberOfLUTEntries."), 1;
            b0.texts["BandNumberOfLUTEntries"] = digits(n, 5);
            b0.texts["BandNumberOfLUTS"] = "3";
        } else {
            b0.texts["BandNumberOfLUTS"] = "0";
        }
        return 0;
    case field::tile_width:
        if (!fits(n, 4))
            return fail(h, status::bad_field_value, unit_info, __LINE__,
                        "NumberOfPixelsPerBlocksHorizontal."),
                   1;
        im.texts["NumberOfPixelsPerBlocksHorizontal"] = im.texts["NumberOfPixelsPerBlocksVertical"] =
            digits(n, 4);
        // The 1 is a mark that blocks are wanted; write_subheader raises it to the number the
        // image size needs, once that size is final.
        if (n > 0) im.texts["NumberOfBlocksPerRow"] = im.texts["NumberOfBlocksPerColumn"] = "0001";
        return 0;
    default:
        return 0;
    }
}

int nitf_set_stat(CFILE& h, const cfl_stat& st) {
    // A file only read, or one written whose header is out, takes no status record.
    if (h.may_read() && (!h.may_write() || (h.flags & flag::header_exists))) return 0;
    nitf_specs& s = specs(h);
    nitf_image_subheader& im = s.images[std::size_t(std::max(0, h.active_image))];
    // The numbers are checked together before the first is stored, so a value too wide for its
    // field leaves handle and texts unchanged.
    if (!fits(st.stat_width, 8) || !fits(st.stat_height, 8) || !fits(st.stat_tile_size, 4) ||
        !fits(st.stat_tiles_down, 4) || !fits(st.stat_tiles_across, 4) || !fits(st.stat_vlt_entries, 5))
        return fail(h, status::bad_field_value, unit_info, __LINE__, "nitf status record"), 1;
    h.width = st.stat_width;
    h.height = st.stat_height;
    im.texts["NumberOfSignCols"] = digits(st.stat_width, 8);
    im.texts["NumberOfSignRows"] = digits(st.stat_height, 8);
    // A tile size of 0 leaves the block fields as they were, so it does not cancel blocks set
    // earlier.
    if (st.stat_tile_size != 0) {
        im.texts["NumberOfPixelsPerBlocksHorizontal"] = im.texts["NumberOfPixelsPerBlocksVertical"] =
            digits(st.stat_tile_size, 4);
        im.texts["NumberOfBlocksPerColumn"] = digits(st.stat_tiles_down, 4);
        im.texts["NumberOfBlocksPerRow"] = digits(st.stat_tiles_across, 4);
    }
    if (st.stat_vlt_entries > 0) {
        im.bands[0].texts["BandNumberOfLUTEntries"] = digits(st.stat_vlt_entries, 5);
        im.bands[0].texts["BandNumberOfLUTS"] = "3";
    }
    if (st.stat_data_type != data_type::bytes)
        return fail(h, status::bad_data, unit_info, __LINE__, "nitf data type"), 1;
    return nitf_set_data_type(h, im, st.stat_data_type);
}

int nitf_set_number_of_images(CFILE& h, int count) {
    // Starts the description again with the new number of images, so this call must come before
    // the fields are set. Counts below 2 or above 999 change nothing and still return 0.
    if (h.may_write() && count > 1 && fits(count, 3)) nitf_init_specs(specs(h), count);
    return 0;
}

int set_active_write_image(CFILE& h, int image) {
    nitf_specs& s = specs(h);
    if (image < 0 || std::size_t(image) >= s.images.size())
        return fail(h, status::no_such_image, unit_info, __LINE__, "nitf image"), 1;
    // The image being left ends where the stream stands now. This must be recorded before
    // active_image changes, and just for an image whose header went out.
    if (h.flags & flag::header_exists) s.data_end[std::size_t(h.active_image)] = h.io_handle->io_tell();
    // The new image has no subheader yet, and its line count starts again so that put_line records
    // a new data start.
    h.flags &= ~flag::header_exists;
    h.current_line = 0;
    h.active_image = image;
    h.bands = 1;
    return 0;
}

// Completes a written file by filling in the lengths. Handles opened for reading, and writers that
// sent out no header, are left alone.
void nitf_close(CFILE& h) {
    if (!h.specs || !writing(h)) return;
    nitf_specs& s = specs(h);
    if (s.message_length_at < 0) return; // nothing was written
    const std::size_t a = std::size_t(h.active_image);
    if (h.io_handle->io_seek(0, SeekFrom::end) != 0) return fail(h, status::write_failed, unit_put, __LINE__);
    const std::int64_t end = h.io_handle->io_tell();
    // No later call ends the image that is still active, so its data is taken to run to the end of
    // the file.
    if (a < s.data_end.size() && (h.flags & flag::header_exists)) s.data_end[a] = end;
    // Repeats the zeros written by write_file_header character for character: 12 + 6 + 3, then 16
    // for each image, 37 in all for one image. A different length would overwrite the fields that
    // follow.
    std::string o = digits(end, 12) + digits(s.header_length, 6) + digits(std::int64_t(s.images.size()), 3);
    for (std::size_t i = 0; i < s.images.size(); ++i) {
        // An image with either position still at -1 gets a length of 0.
        const bool header = s.sub_start[i] >= 0 && s.sub_end[i] >= s.sub_start[i];
        const bool data = s.data_start[i] >= 0 && s.data_end[i] >= s.data_start[i];
        o += digits(header ? s.sub_end[i] - s.sub_start[i] : 0, 6);
        o += digits(data ? s.data_end[i] - s.data_start[i] : 0, 10);
    }
    if (h.io_handle->io_seek(s.message_length_at, SeekFrom::start) != 0 ||
        !write_all(h, std::span(reinterpret_cast<const std::uint8_t*>(o.data()), o.size()), unit_put,
                   __LINE__))
        fail(h, status::write_failed, unit_put, __LINE__, "MessageLength.");
}

// Stands in the slot of a file opened for reading: if the common checks find nothing wrong, the
// line is refused because the handle cannot write.
int nitf_putline(CFILE& h, int, Bands) {
    putline_error_check(&h);
    if (h.status == 0) fail(h, status::needs_write, unit_info, __LINE__);
    return 0;
}

// Installs the set for a file being read. cfl_open_nitf_w calls this too and then replaces the
// slots that differ.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = nitf_get_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Gettile = nitf_gettile;
    f.Get_hdr_data = nitf_get_hdr_data;
    f.Set_hdr_data = nitf_set_hdr_data;
    f.Get_stat = nitf_get_stat;
    f.Set_stat = nitf_set_stat;
    f.Get_vlt = nitf_get_vlt;
    f.Get_format = nitf_get_format;
    f.Wrt_hdr = nitf_write_header;
    f.Seek = nitf_seek;
    f.Rewind = nitf_rewind;
    f.Get_number_of_images = nitf_get_number_of_images;
    f.Set_number_of_images = nitf_set_number_of_images;
    f.Set_active_image = nitf_set_active_image;
    f.Get_image_offset = nitf_get_image_offset;
    f.Putline = nitf_putline;
    f.Close = nitf_close;
}

int cfl_open_nitf_w(CFILE& h) {
    h.specs = std::make_unique<nitf_specs>();
    nitf_init_specs(specs(h), 1);
    if (h.io_handle) h.io_handle->io_rewind();
    install_slots(h);
    // A file being written takes its fields, images and lines through the writing calls.
    FormatSlots& f = h.slots;
    // These assignments must follow install_slots, which would otherwise put the reading versions
    // back.
    f.Set_hdr_data = set_write_field;
    f.Set_active_image = set_active_write_image;
    f.Putline = cfl_putline;
    f.Put_line = put_line;
    f.Puttile = nitf_puttile;
    h.standard = standard::nitf;
    return 0;
}

// Looks at the first nine bytes for the form NITFdd.dd, so "NITF02.10" is recognised as well; the
// exact version is tested by cfl_open_nitf. The input must supply at least nine bytes.
Detect cfl_is_nitf(const DetectInput& in) {
    const auto& b = in.bytes;
    auto digit = [&](int i) { return b[std::size_t(i)] >= '0' && b[std::size_t(i)] <= '9'; };
    const bool yes =
        std::memcmp(b.data(), "NITF", 4) == 0 && digit(4) && digit(5) && b[6] == '.' && digit(7) && digit(8);
    return yes ? Detect::yes : Detect::no;
}

bool cfl_open_nitf(CFILE& h, std::string_view, bool modify) {
    if (modify || h.open_mode >= open_mode::modify)
        return fail(h, status::modify_compressed, unit_open, __LINE__, "nitf modify"), false;
    h.specs = std::make_unique<nitf_specs>();
    nitf_specs& s = specs(h);
    // Needed before parsing, because the parser measures stated lengths and image positions
    // against it.
    s.file_size = stream_size(h);
    if (!parse_headers(h, s)) return false;
    // Other versions share the signature but not the layout of the headers.
    if (text_or_empty(s.file, "MessageTypeAndVersion") != "NITF02.00")
        return fail(h, status::feature_nitf, unit_open, __LINE__, "MessageTypeAndVersion."), false;
    // Must be set before take_active_image, which works on whichever image this index names.
    h.active_image = 0;
    install_slots(h);
    if (!take_active_image(h)) return false;
    if (s.images.size() > 1) h.flags |= flag::multi_image;
    h.standard = standard::nitf;
    h.active_overview = -2;
    return true;
}

} // namespace
} // namespace nitf

const nitf_header* cfl_nitf_header(CFILE* h) {
    HdrValue v;
    // The request makes nitf_get_hdr_data build the copy in the specs. The format is tested
    // afterwards, before specs are cast to nitf_specs, because another format might answer the
    // field without failing.
    if (cfl_get_hdr_data(h, field::nitf_record, v) != 0) return nullptr;
    if (h->standard != standard::nitf || !h->specs) {
        set_last_status(status::bad_field);
        return nullptr;
    }
    return nitf::specs(*h).header_record.get();
}

const FormatDriver& nitf_driver() {
    // Created at the first call and kept until the program ends, so the reference stays valid.
    static const FormatDriver driver{.name = "NITF",
                                     .standard = standard::nitf,
                                     .detect = nitf::cfl_is_nitf,
                                     .open_read = nitf::cfl_open_nitf,
                                     .open_write = nitf::cfl_open_nitf_w};
    return driver;
}

} // namespace cfl

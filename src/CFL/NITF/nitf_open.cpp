/*
 * Reads NITF files: the header, a run of fixed-width text fields, is parsed once at opening, and
 * the samples are then served by line or by block. Parsing keeps most fields as text under their
 * names, and later calls work out size, depth and data offset again from those texts and the
 * handle's active image number. Choosing an image refreshes the handle's size, depth, tiling and
 * colour table together. Line and block reads share one row reader that addresses samples by bit
 * offset. The handle's current_line counts lines for the one and blocks for the other.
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

// When a downgrade field holds exactly this text, a 40-character event field comes next. Missing
// it would shift the reading of each later field by 40 characters.
constexpr std::string_view downgrade_event_follows = "999998";
// The field id that get_hdr_data answers with the position of the compression code in its list,
// from 0 for NC to 4 for C3, or -1 for another code.
constexpr int field_compression = 501;

/// A text field of a header: its name (the context of reports) and width in characters.
struct FieldDef {
    std::string_view name;
    int width;
};

using Texts = std::map<std::string, std::string, std::less<>>;

struct Band {
    Texts texts;
    // lut_entries stays 0 when the band has no tables, because the entry count is then absent from
    // the subheader.
    int lut_count = 0, lut_entries = 0;
    std::vector<std::uint8_t> luts; ///< lut_count x lut_entries bytes, the tables one after another
};

// One image's parsed subheader. The two lengths are filled from the file header before the
// subheader itself is read.
struct Image {
    Texts texts;
    std::vector<std::string> comments;
    std::vector<Band> bands;
    std::string user_data, extended_data;
    std::int64_t subheader_length = 0, data_length = 0;
};

// The count and lengths of one kind of non-image segment. They are read to get past them in the
// header; the segments' contents are not loaded.
struct Segments {
    int count = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> lengths; ///< subheader and data lengths
};

// The driver's state on an open handle, created by open_read and filled by parse_headers.
struct NitfSpecs : DriverSpecs {
    Texts file;
    std::vector<Image> images;
    // Indexed in step with segment_defs, so the two must keep the same order and size.
    std::array<Segments, 5> other_segments; ///< symbols, labels, texts, data and reserved extensions
    std::string user_data, extended_data;
    // Also the file offset of the first image's subheader, from which the offsets of the images
    // are summed.
    std::int64_t header_length = 0;
    // The bound for lengths and offsets taken from the file; it has to be set before the headers
    // are parsed.
    std::int64_t file_size = 0;
    std::vector<std::uint8_t> line; ///< the stored bytes of one line
};

// The cast is unchecked, so this may be called only once open_read has put a NitfSpecs on the
// handle.
NitfSpecs& specs(CFILE& h) {
    return static_cast<NitfSpecs&>(*h.specs);
}

// Returns a view into the given text, which must outlive it. Text of blanks alone gives an empty
// view.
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
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "12A". It accepts a leading minus, hence the sign test, and a value too large for 64 bits
    // comes back as an error.
    return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// A missing, blank or malformed field gives 0, so callers cannot tell these from a stored 0 and
// must treat 0 as "not given".
std::int64_t number_or_zero(const Texts& t, std::string_view name) {
    const auto it = t.find(name);
    std::int64_t v = 0;
    return it != t.end() && to_number(it->second, v) ? v : 0;
}

// The view points into the map's own string. Blanks are kept, so a comparison must match the
// field's full width.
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
// Ends with the image count because the per-image length pairs follow it directly in the file.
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
// Each entry repeats its two length fields. Three labels, for example, take 3 characters for the
// count and 3 x (4 + 3) for the entries, 24 in all.
constexpr SegmentDef segment_defs[] = {
    {{"NumberOfSymbols", 3}, {"LengthOfSymbolSubHeader", 4}, {"LengthOfSymbol", 6}},
    {{"NumberOfLabels", 3}, {"LengthOfLabelSubHeader", 4}, {"LengthOfLabel", 3}},
    {{"NumberOfText", 3}, {"LengthOfTextSubHeader", 4}, {"LengthOfText", 5}},
    {{"NumberOfDataExt", 3}, {"LengthOfDataExtSubHeader", 4}, {"LengthOfDataExt", 9}},
    {{"NumberOfReservedExt", 3}, {"LengthOfReservedExtSubHeader", 4}, {"LengthOfReservedExt", 7}},
};
// This field and the next repeat as a pair for each image, 16 characters per image.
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
// Present unless the coordinate system field just before it is "N".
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
// Present only when the band's table count is above zero; the table bytes follow it at once.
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
// This and the next three are length fields, each followed directly by that many bytes.
constexpr FieldDef user_image_data{"UserDefinedImageDataLength", 5};
constexpr FieldDef extended_image_data{"ExtendedSubHeaderDataLength", 5};
constexpr FieldDef user_header_data{"UserDefinedHeaderDataLength", 5};
constexpr FieldDef extended_header_data{"ExtendedHeaderDataLength", 5};

/// Reads header fields in order from the handle's stream; the first failure is kept.
struct FieldReader {
    CFILE& h;
    // Once false, later reads return blanks without touching the stream. Parsing code can
    // therefore run on to its next check while the first failure's report stays in place.
    bool ok = true;

    // The result has the field's full width even after a failure, so callers must look at ok and
    // not at the text.
    std::string read(const FieldDef& f) {
        std::string text(std::size_t(f.width), ' ');
        if (!ok) return text;
        if (h.io->read(text.data(), 1, text.size()) != text.size()) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
        }
        return text;
    }
    // Reading the same name again into one map replaces the earlier text, which is why bands and
    // length pairs get maps of their own.
    void into(Texts& t, const FieldDef& f) { t[std::string(f.name)] = read(f); }
    /// A number field; a text that is no number fails like a short read.
    std::int64_t number(Texts& t, const FieldDef& f) {
        into(t, f);
        std::int64_t v = 0;
        // The value returned after a failure carries no meaning, so loops over a count test ok as
        // well.
        if (ok && !to_number(t[std::string(f.name)], v)) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
        }
        return v;
    }
    /// Bytes of a data area whose length a field gave; the length is checked against the file first.
    std::string data(std::int64_t length, std::int64_t file_size, const FieldDef& f) {
        if (!ok || length <= 0) return {};
        // Without this test a corrupt length field could ask for a string larger than the whole
        // file.
        if (length > file_size) {
            ok = false;
            fail(h, status::read_failed, unit_open, __LINE__, std::string(f.name) + ".");
            return {};
        }
        // The largest request is 9 tables of 99999 entries, 899991 bytes, so the narrowing to int
        // loses nothing.
        return read(FieldDef{f.name, int(length)});
    }
};

// Expects the stream at the subheader's first byte. Whether an optional field is present is
// decided from texts read just before it, so the order of the reads is part of the format.
bool parse_image(FieldReader& in, NitfSpecs& s, Image& im) {
    for (const FieldDef& f : image_fields_a)
        in.into(im.texts, f);
    if (text_or_empty(im.texts, "ImageSecurityDowngrade") == downgrade_event_follows)
        in.into(im.texts, image_downgrade_event);
    for (const FieldDef& f : image_fields_b)
        in.into(im.texts, f);
    if (text_or_empty(im.texts, "ImageCoordinateSystem") != "N") in.into(im.texts, geographic_location);
    // The count is a single digit, so at most 9 comments of 80 characters follow.
    const std::int64_t comments = in.number(im.texts, comment_count);
    for (std::int64_t c = 0; c < comments && in.ok; ++c)
        im.comments.push_back(in.read(FieldDef{"ImageComments", 80}));
    in.into(im.texts, compression);
    // The rate code is stored for any compression code other than NC; reading it for NC would
    // swallow the band count.
    if (text_or_empty(im.texts, "ImageCompression") != "NC") in.into(im.texts, rate_code);
    const std::int64_t bands = in.number(im.texts, band_count);
    for (std::int64_t b = 0; b < bands && in.ok; ++b) {
        Band band;
        for (const FieldDef& f : band_fields)
            in.into(band.texts, f);
        std::int64_t count = 0;
        // A table count that is blank or not a number is taken as no tables and does not fail the
        // open.
        if (!in.ok || !to_number(band.texts["BandNumberOfLUTS"], count)) count = 0;
        band.lut_count = int(count);
        if (count > 0) {
            band.lut_entries = int(in.number(band.texts, lut_entries));
            // The tables are stored back to back, so 3 tables of 256 entries are read as one run
            // of 768 bytes.
            const std::string luts = in.data(count * band.lut_entries, s.file_size, lut_entries);
            band.luts.assign(luts.begin(), luts.end());
        }
        im.bands.push_back(std::move(band));
    }
    for (const FieldDef& f : image_fields_c)
        in.into(im.texts, f);
    // The inner call reads the length and the outer one then reads that many bytes, so the stream
    // ends up just past the data.
    im.user_data = in.data(in.number(im.texts, user_image_data), s.file_size, user_image_data);
    im.extended_data = in.data(in.number(im.texts, extended_image_data), s.file_size, extended_image_data);
    return in.ok;
}

// Reads the whole file header first, since the image lengths in it are needed to find the image
// subheaders.
bool parse_headers(CFILE& h, NitfSpecs& s) {
    seek_image(h, 0);
    FieldReader in{h};
    for (const FieldDef& f : file_fields_a)
        in.into(s.file, f);
    if (text_or_empty(s.file, "MessageSecurityDowngrade") == downgrade_event_follows)
        in.into(s.file, downgrading_event);
    // Two of these fields must be numbers because the rest of the parse depends on them. The
    // others are kept as text, so a blank MessageLength does not stop the open.
    for (const FieldDef& f : file_fields_b)
        if (f.name == "NITFHeaderLength" || f.name == "NumberOfImages")
            in.number(s.file, f);
        else
            in.into(s.file, f);
    const std::int64_t images = number_or_zero(s.file, "NumberOfImages");
    s.header_length = number_or_zero(s.file, "NITFHeaderLength");
    // A file without images is refused even if it holds other segments. The rest of the driver
    // relies on at least one image being there.
    if (in.ok && images == 0)
        return fail(h, status::read_failed, unit_open, __LINE__, "NumberOfImages."), false;
    // After a failure the list is left empty, so the loop below does nothing.
    s.images.resize(std::size_t(in.ok ? images : 0));
    for (Image& im : s.images) {
        Texts t;
        im.subheader_length = in.number(t, image_subheader_length);
        im.data_length = in.number(t, image_data_length);
    }
    // These lengths have to be read even though the segments are not, because the user and
    // extended header data come after them.
    for (std::size_t k = 0; k < std::size(segment_defs) && in.ok; ++k) {
        const SegmentDef& d = segment_defs[k];
        Segments& seg = s.other_segments[k];
        seg.count = int(in.number(s.file, d.count));
        for (int i = 0; i < seg.count && in.ok; ++i) {
            Texts t;
            // Read into a local first: the order in which function arguments are evaluated is not
            // fixed, and two reads inside one call could swap the lengths.
            const std::int64_t a = in.number(t, d.subheader_length);
            seg.lengths.emplace_back(a, in.number(t, d.data_length));
        }
    }
    s.user_data = in.data(in.number(s.file, user_header_data), s.file_size, user_header_data);
    s.extended_data = in.data(in.number(s.file, extended_header_data), s.file_size, extended_header_data);
    if (!in.ok) return false;
    // Each image's subheader follows the previous image's data.
    std::int64_t at = s.header_length;
    for (Image& im : s.images) {
        // The offset is a sum of lengths from the file, so it is tested before seeking. With a
        // header of 400 bytes, a subheader of 450 and data of 10000, the second subheader is
        // expected at 10850.
        if (at < 0 || at >= s.file_size || h.io->seek(at, SeekFrom::start) != 0)
            return fail(h, status::read_failed, unit_open, __LINE__, "MessagePartType."), false;
        if (!parse_image(in, s, im)) return false;
        // Steps by the lengths in the file header, not by where parsing stopped, so spare bytes at
        // the end of a subheader do no harm.
        at += im.subheader_length + im.data_length;
    }
    return true;
}

// --- the active image ---------------------------------------------------------------------------

struct Layout {
    int width = 0, height = 0;
    int p = 8; ///< bits each sample occupies
    int a = 8; ///< significant bits
    bool left = false;
    // True when there is more than one block in either direction; an image stored as a single
    // block is read by lines.
    bool blocked = false;
    int block_width = 0, block_height = 0;
    // Offset of the active image's first sample byte from the start of the file.
    std::int64_t data_start = 0;
};

// The image number is clamped into the list, which must not be empty; parse_headers ensures that.
// The reference points into the handle's specs.
const Image& active(CFILE& h) {
    NitfSpecs& s = specs(h);
    return s
        .images[std::size_t(std::clamp<std::int64_t>(h.active_image, 0, std::int64_t(s.images.size()) - 1))];
}

Layout layout_of(CFILE& h) {
    const NitfSpecs& s = specs(h);
    const Image& im = active(h);
    Layout l;
    l.width = int(number_or_zero(im.texts, "NumberOfSignCols"));
    l.height = int(number_or_zero(im.texts, "NumberOfSignRows"));
    l.p = int(number_or_zero(im.texts, "NumberOfBitsPerPixelPerBand"));
    l.a = int(number_or_zero(im.texts, "ActualBPP"));
    // A depth of 0 or one above the stored width means that all stored bits count: 8 stored bits
    // with an ActualBPP of 11 give 8.
    if (l.a == 0 || l.a > l.p) l.a = l.p;
    l.left = text_or_empty(im.texts, "PixelJustification") == "L";
    l.blocked = number_or_zero(im.texts, "NumberOfBlocksPerRow") > 1 ||
                number_or_zero(im.texts, "NumberOfBlocksPerColumn") > 1;
    l.block_width = int(number_or_zero(im.texts, "NumberOfPixelsPerBlocksHorizontal"));
    l.block_height = int(number_or_zero(im.texts, "NumberOfPixelsPerBlocksVertical"));
    l.data_start = s.header_length;
    // Makes the same walk over earlier images as parse_headers, then adds the active image's own
    // subheader.
    for (int i = 0; i < h.active_image && std::size_t(i) < s.images.size(); ++i)
        l.data_start += s.images[std::size_t(i)].subheader_length + s.images[std::size_t(i)].data_length;
    l.data_start += im.subheader_length;
    return l;
}

// Besides returning the data type this sets h.bits and h.bands from the active image, so a call
// made just to test the type changes the handle too.
int get_format(CFILE& h) {
    const Image& im = active(h);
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
    // The type returned here is only a filler; the status is what tells a caller that the image is
    // unsupported.
    h.status = status::feature_nitf;
    return data_type::bytes;
}

/// Bytes of a row of w samples of p bits.
std::int64_t row_bytes(std::int64_t w, int p) {
    // Rounds up to whole bytes: 5 samples of 3 bits are 15 bits and take 2 bytes.
    return (w * p + 7) / 8;
}

// Takes w samples of p bits starting at bit `first_bit` of bytes, keeping the significant bits.
void unpack(const Layout& l, const std::uint8_t* bytes, std::int64_t first_bit, int w, std::uint8_t* out8,
            std::uint16_t* out16, bool raw) {
    std::int64_t bit = first_bit;
    for (int x = 0; x < w; ++x) {
        std::uint32_t v = 0;
        // Bits are taken from the most significant end of each byte, and a sample may straddle
        // bytes.
        for (int k = 0; k < l.p; ++k, ++bit)
            v = v << 1 | ((bytes[std::size_t(bit >> 3)] >> (7 - (bit & 7))) & 1u);
        // Reduces the sample to its significant bits, right-aligned. With 12 stored and 10
        // significant bits, a left-justified sample is shifted down by 2 and a right-justified one
        // is masked with 0x3FF.
        if (l.a < l.p) v = l.left ? v >> (l.p - l.a) : v & ((1u << l.a) - 1);
        if (out8) {
            out8[x] = std::uint8_t(v);
        } else if (l.p == 16) {
            // Whole words keep their stored value unless a raw handle asks for the significant bits.
            std::uint32_t word = 0;
            // At 16 bits per sample a row begins on a byte boundary, so each word is two whole
            // bytes, high byte first.
            const std::int64_t at = first_bit + std::int64_t(x) * 16;
            word = std::uint32_t(bytes[std::size_t(at >> 3)]) << 8 | bytes[std::size_t((at >> 3) + 1)];
            out16[x] = std::uint16_t(raw && l.left && l.a < 16 ? word >> (16 - l.a) : word);
        } else {
            // Unless raw values are asked for, the significant bits move to the top of the word:
            // the 12-bit value 0xABC becomes 0xABC0.
            out16[x] = std::uint16_t(raw ? v : v << (16 - l.a));
        }
    }
}

/// Reads the row of w samples that starts `bit` bits into the data at `data`; false on a short read.
bool read_row(CFILE& h, const Layout& l, std::int64_t data, std::int64_t bit, int w, std::uint8_t* out) {
    NitfSpecs& s = specs(h);
    const std::int64_t first = data + bit / 8;
    // The bits before the row in its first byte count too. A row of 5 samples of 12 bits starting
    // at bit 60 skips 7 bytes, has 4 bits left over, and needs (4 + 60 + 7) / 8 = 8 bytes.
    const std::int64_t n = (bit % 8 + std::int64_t(w) * l.p + 7) / 8;
    // Tested before the buffer is resized, so a bad width cannot ask for more memory than the file
    // has bytes.
    if (first + n > s.file_size) return false;
    s.line.resize(std::size_t(n) + 2);
    if (h.io->seek(first, SeekFrom::start) != 0 ||
        h.io->read(s.line.data(), 1, std::size_t(n)) != std::size_t(n))
        return false;
    const bool raw = (h.flags & flag::raw_lines) != 0;
    // Above 8 bits the output is written as 16-bit words, so the caller's buffer needs 2 x w
    // bytes.
    if (l.p <= 8)
        unpack(l, s.line.data(), bit % 8, w, out, nullptr, raw);
    else
        unpack(l, s.line.data(), bit % 8, w, nullptr, reinterpret_cast<std::uint16_t*>(out), raw);
    return true;
}

// The gate shared by line and block reads; the unit and line passed in make the report name the
// caller.
bool readable_image(CFILE& h, const Layout& l, std::string_view unit, int line) {
    const Image& im = active(h);
    if (text_or_empty(im.texts, "ImageSyncCode") != "0")
        return fail(h, status::feature_nitf, unit, line, "ImageSyncCode."), false;
    const int type = get_format(h);
    // The status is not cleared beforehand, so one already set on the handle refuses the image as
    // well.
    if (h.status != 0) return false;
    if (type != data_type::bytes && type != data_type::samples16)
        return fail(h, status::feature_nitf, unit, line, "Unsupported Compression Type"), false;
    if (l.p < 2 || l.p > 16)
        return fail(h, status::feature_nitf, unit, line, "NumberOfBitsPerPixelPerBand."), false;
    return true;
}

// Returns the number of samples delivered, or 0 with the status set.
int get_line(CFILE& h, int band_count, Bands bands) {
    const Layout l = layout_of(h);
    const int line = h.current_line;
    ++h.current_line; // a refused line is passed over too
    if (!readable_image(h, l, unit_get, __LINE__)) {
        // Replaces the more specific status set by the check, so callers of a line read see a
        // failed read.
        h.status = status::read_failed;
        return 0;
    }
    if (line < 0 || line >= l.height) return fail(h, status::past_end, unit_get, __LINE__), 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_get, __LINE__), 0;
    if (!read_row(h, l, l.data_start, std::int64_t(line) * l.width * l.p, l.width, bands[0]))
        return fail(h, status::read_failed, unit_get, __LINE__, "nitf line"), 0;
    // Deeper samples need no step here, because unpack has already put them in their final
    // position.
    if (l.p <= 8) {
        // Samples are right-aligned; the expansion moves them to the top of the byte itself.
        if (rgb_buffers(band_count, bands))
            cfl_expand_line(h, bands[0], bands[1], bands[2], l.width);
        else
            cfl_shift_line(h, bands[0], l.width);
    }
    return l.width;
}

// Delivers the block numbered by h.current_line into the first buffer and returns its count of
// real samples, or 0 with the status set.
int get_tile(CFILE& h, int band_count, Bands bands, std::int32_t*) {
    if (band_count != 1 && band_count != 3 && band_count != 4)
        return fail(h, status::feature_nitf, unit_tile, __LINE__, "nitf tile bands"), 0;
    gettile_error_check(h);
    if (h.status != 0) return 0;
    const Layout l = layout_of(h);
    if (!readable_image(h, l, unit_tile, __LINE__)) return 0;
    if (bands.empty() || !bands[0]) return fail(h, status::no_buffer, unit_tile, __LINE__), 0;
    const cfl_tile_desc& t = *h.tile_desc;
    // Blocks are numbered from 0, left to right and then top to bottom.
    const int k = h.current_line;
    const int across = std::max(1, t.tiles_across), down = std::max(1, t.tiles_down);
    // The last column holds what is left of the width: 1000 pixels in 4 blocks of 256 leave 1000 -
    // 768 = 232.
    const int w = (k + 1) % across != 0 ? l.block_width : l.width - (across - 1) * l.block_width;
    // The last row of blocks is cut the same way: a height of 600 in 3 blocks of 256 leaves 600 -
    // 512 = 88 rows.
    const int rows = k >= (down - 1) * across ? l.height - (down - 1) * l.block_height : l.block_height;
    // Blocks are stored at full size even at the right and bottom edges, so block k starts k times
    // this size into the data.
    const std::int64_t block_bytes = row_bytes(std::int64_t(l.block_width) * l.block_height, l.p);
    const std::int64_t stored_row = row_bytes(l.block_width, l.p);
    const std::int64_t sample_bytes = l.p <= 8 ? 1 : 2;
    const std::int64_t start = l.data_start + std::int64_t(k) * block_bytes;
    std::int64_t total = 0;
    // Output rows are a full block width apart. In a narrower edge block the samples to the right
    // of w keep whatever the buffer held.
    for (int y = 0; y < rows; ++y) {
        // Each block row starts on a byte boundary.
        if (!read_row(h, l, start + y * stored_row, 0, w,
                      bands[0] + std::int64_t(y) * l.block_width * sample_bytes))
            break;
        total += w;
    }
    // A block that could not be read completely is passed over too, while the refusals above leave
    // the number unchanged.
    h.current_line = k + 1;
    if (total != std::int64_t(w) * rows)
        return fail(h, status::read_failed, unit_tile, __LINE__, "nitf block"), 0;
    return int(total);
}

// Returns 0 on success and 1 on refusal. A line equal to the height is accepted and the next
// get_line then reports the end; on a tiled handle the number is a block and has no upper check
// here.
int seek(CFILE& h, int line) {
    if (line < 0 || (!(h.flags & flag::tiled) && line > h.height))
        return fail(h, status::past_end, unit_get, __LINE__, "nitf seek"), 1;
    const Layout l = layout_of(h);
    // Lines are found by their bit offset, so the file is positioned at the line's first byte.
    h.io->seek(l.data_start + std::int64_t(line) * l.width * l.p / 8, SeekFrom::start);
    // This is what selects the next line or block; read_row does its own seek and does not depend
    // on the position set above.
    h.current_line = line;
    return 0;
}

void rewind_lines(CFILE& h) {
    seek(h, 0);
}

// Builds the table from the first band, and only for 1 or 3 lookup tables whose bytes are all
// there. Otherwise the handle is left with an empty table, so nothing stays from the image before.
void build_colour_table(CFILE& h) {
    h.colour_table.clear();
    h.colour_table_bits = 0;
    const Image& im = active(h);
    if (im.bands.empty()) return;
    const Band& b = im.bands[0];
    const int n = b.lut_entries;
    if (n <= 0 || (b.lut_count != 1 && b.lut_count != 3) ||
        b.luts.size() < std::size_t(b.lut_count) * std::size_t(n))
        return;
    const int m = std::min(n, 256);
    std::vector<std::uint8_t> rgb;
    for (int j = 0; j < m; ++j) {
        // The step between tables is the stored entry count, not the count capped at 256. With
        // 1024 entries, colour 5 takes bytes 5, 1029 and 2053.
        const std::size_t u = std::size_t(j), e = std::size_t(n);
        // A single table gives greys: its value is used for all three components.
        if (b.lut_count == 1)
            rgb.insert(rgb.end(), 3, b.luts[u]);
        else
            rgb.insert(rgb.end(), {b.luts[u], b.luts[e + u], b.luts[2 * e + u]});
    }
    set_colour_table(h, rgb, m);
}

// Makes the active image's description current: size, depth, blocks and colour table.
bool take_active_image(CFILE& h) {
    const Layout l = layout_of(h);
    NitfSpecs& s = specs(h);
    h.data_type = get_format(h);
    // Clears what get_format reported, so an image with an unsupported coding can still be opened
    // and described; readable_image refuses it when samples are asked for.
    h.status = 0;
    h.width = l.width;
    h.height = l.height;
    if (l.width <= 0 || l.height <= 0)
        return fail(h, status::bad_header, unit_open, __LINE__, "NumberOfSignRows."), false;
    if (h.bands != 1) return fail(h, status::feature_nitf, unit_open, __LINE__, "NumberOfBands."), false;
    if (h.data_type == data_type::bytes || h.data_type == data_type::samples16) {
        // A line (or a block) must lie in the file before anything is sized by it.
        const std::int64_t need = l.blocked ? row_bytes(std::int64_t(l.block_width) * l.block_height, l.p)
                                            : row_bytes(l.width, l.p);
        // If the data would start beyond the end of the file, the right side is negative and the
        // image is refused as well.
        if (need > s.file_size - l.data_start)
            return fail(h, status::read_failed, unit_open, __LINE__, "LengthOfImage."), false;
    }
    if (l.blocked) {
        const std::string_view mode = text_or_empty(active(h).texts, "ImageMode");
        // Only square blocks are taken, because the block width is also what is reported as the
        // single tile size.
        if (l.block_width != l.block_height || l.block_width <= 0 ||
            (mode != "S" && mode != "I" && mode != "B" && mode != "P"))
            return fail(h, status::feature_nitf, unit_open, __LINE__, "NumberOfPixelsPerBlocksHorizontal."),
                   false;
        if (cfl_set_tiling(h, std::uint32_t(l.block_width), std::uint32_t(l.block_height)) != 0) return false;
        update_tile_counts(h);
    } else {
        // The handle may still be tiled from the image that was active before, so the tile size is
        // set back to zero.
        if (h.flags & flag::tiled) cfl_set_tiling(h, 0, 0);
    }
    build_colour_table(h);
    h.current_line = 0;
    h.io->seek(l.data_start, SeekFrom::start);
    return true;
}

// Answers from the active image. An id not listed gives 0 and still returns success, so the result
// does not show whether the field is known.
int get_hdr_data(CFILE& h, int id, HdrValue& v) {
    const Image& im = active(h);
    const Layout l = layout_of(h);
    const Band* b0 = im.bands.empty() ? nullptr : &im.bands[0];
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
        v.integer = 4;
        return 0;
    case field::tile_width:
        v.integer = l.block_width;
        return 0;
    case field::tiles_across:
        v.integer = int(number_or_zero(im.texts, "NumberOfBlocksPerRow"));
        return 0;
    case field::tiles_down:
        // An image that is not blocked reports 0 here and for the tile height, while the tile
        // width and the count across are given as stored.
        v.integer = l.blocked ? int(number_or_zero(im.texts, "NumberOfBlocksPerColumn")) : 0;
        return 0;
    case field::tile_height:
        v.integer = l.blocked ? l.block_height : 0;
        return 0;
    case field_compression: {
        const std::string_view c = text_or_empty(im.texts, "ImageCompression");
        static constexpr std::string_view codes[] = {"NC", "C0", "C1", "C2", "C3"};
        v.integer = -1;
        for (int i = 0; i < 5; ++i)
            if (c == codes[i]) v.integer = i;
        // An unknown code is reported only when debugging is on; the caller sees -1 and a
        // successful return either way.
        if (v.integer < 0 && debug_word())
            cfl_report_error(status::feature_nitf, unit_info, __LINE__, "Unsupported Compression Type");
        return 0;
    }
    default:
        return 0;
    }
}

int set_hdr_data(CFILE&, int, const HdrValue&) {
    return 0; // a file that is read takes no header fields
}

// The tile members are written only for a blocked image; otherwise the caller's values stay in
// them.
int get_stat(CFILE& h, cfl_stat& st) {
    const Image& im = active(h);
    const Layout l = layout_of(h);
    const Band* b0 = im.bands.empty() ? nullptr : &im.bands[0];
    const bool lut = b0 && b0->lut_count != 0;
    st.stat_vlt_type = lut ? 2 : 0;
    st.stat_vlt_entries = lut ? b0->lut_entries : 0;
    // The significant bits, which can be fewer than the bits stored for each sample.
    st.stat_bits = l.a;
    if (l.blocked) {
        st.stat_tile_size = l.block_width;
        st.stat_tiles_down = int(number_or_zero(im.texts, "NumberOfBlocksPerColumn"));
        st.stat_tiles_across = int(number_or_zero(im.texts, "NumberOfBlocksPerRow"));
    }
    st.stat_header_version = 4;
    return 0;
}

int get_vlt(CFILE& h, std::vector<cfl_vlt_entry>& out) {
    out.clear();
    const int n = int(h.colour_table.size() / 3);
    const Image& im = active(h);
    // The band may declare more entries than the table kept, which is capped at 256, so the
    // smaller count bounds the loop.
    const int entries = im.bands.empty() ? 0 : std::min(im.bands[0].lut_entries, n);
    for (int j = 0; j < entries; ++j) {
        const std::uint8_t* c = h.colour_table.data() + 3 * std::size_t(j);
        // Components go from 8 to 16 bits by moving to the high byte: 200 becomes 51200.
        out.push_back(
            {std::uint16_t(j), std::uint16_t(c[0] << 8), std::uint16_t(c[1] << 8), std::uint16_t(c[2] << 8)});
    }
    return 0;
}

// Images beyond the first are counted only once open_read has set the multi-image flag.
int number_of_images(CFILE& h) {
    return (h.flags & flag::multi_image) ? int(specs(h).images.size()) : 1;
}

// Either switches completely and returns 0, or returns 1 with the previous image's description set
// up again.
int set_active_image(CFILE& h, int image) {
    NitfSpecs& s = specs(h);
    if (image < 0 || std::size_t(image) >= s.images.size())
        return fail(h, status::no_such_image, unit_info, __LINE__, "nitf image"), 1;
    const int previous = h.active_image;
    h.active_image = image;
    if (!take_active_image(h)) {
        // Saved because describing the previous image again clears the status, which would hide
        // the reason for the refusal.
        const cfl_status why = h.status;
        // Must come before the next call, which finds its image through this number.
        h.active_image = previous;
        take_active_image(h);
        h.status = why;
        return 1;
    }
    return 0;
}

std::int64_t image_offset(CFILE& h) {
    return layout_of(h).data_start;
}

// A status found by the shared check is kept; needs_write is reported only when that check passes.
int putline_refused(CFILE& h, int, Bands) {
    putline_error_check(&h);
    if (h.status == 0) fail(h, status::needs_write, unit_info, __LINE__);
    return 0;
}

// Connects the handle's calls to this driver; Getline and Getlinefromtile go to the shared
// defaults instead.
void install_slots(CFILE& h) {
    FormatSlots& f = h.slots;
    f.Getline = getline_default;
    f.Get_line = get_line;
    f.Getlinefromtile = getlinefromtile_default;
    f.Gettile = get_tile;
    f.Get_hdr_data = get_hdr_data;
    f.Set_hdr_data = set_hdr_data;
    f.Get_stat = get_stat;
    f.Get_vlt = get_vlt;
    f.Get_format = get_format;
    f.Seek = seek;
    f.Rewind = rewind_lines;
    f.Get_number_of_images = number_of_images;
    f.Set_active_image = set_active_image;
    f.Get_image_offset = image_offset;
    f.Putline = putline_refused;
}

// Matches the first nine bytes against "NITF", two digits, a dot and two digits, as in
// "NITF02.00". The version itself is not restricted, and the input must hold at least nine bytes.
Detect detect(const DetectInput& in) {
    const auto& b = in.bytes;
    auto digit = [&](int i) { return b[std::size_t(i)] >= '0' && b[std::size_t(i)] <= '9'; };
    const bool yes =
        std::memcmp(b.data(), "NITF", 4) == 0 && digit(4) && digit(5) && b[6] == '.' && digit(7) && digit(8);
    return yes ? Detect::yes : Detect::no;
}

// The steps depend on each other: the specs must exist before specs() is called, the file size
// must be known before lengths are checked, and the headers must be parsed before an image can be
// made active.
bool open_read(CFILE& h, std::string_view, bool modify) {
    if (modify || h.open_mode >= open_mode::modify)
        return fail(h, status::modify_compressed, unit_open, __LINE__, "nitf modify"), false;
    h.specs = std::make_unique<NitfSpecs>();
    NitfSpecs& s = specs(h);
    s.file_size = stream_size(h);
    if (!parse_headers(h, s)) return false;
    h.active_image = 0;
    install_slots(h);
    if (!take_active_image(h)) return false;
    // Set after the first image is accepted, so a failed open leaves the flag as it was.
    if (s.images.size() > 1) h.flags |= flag::multi_image;
    h.standard = standard::nitf;
    h.active_overview = -2;
    return true;
}

} // namespace
} // namespace nitf

const FormatDriver& nitf_driver() {
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the program.
    static const FormatDriver driver{
        .name = "NITF", .standard = standard::nitf, .detect = nitf::detect, .open_read = nitf::open_read};
    return driver;
}

} // namespace cfl

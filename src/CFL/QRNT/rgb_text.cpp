// The text-header form of the format: "Raster!", a short text description, and from byte 1024 the
// lines of a three-band modified-run-length image. Read as the format with a fresh binary header;
// writing is refused, since the format's writers would put a binary header over the text.
#include <cctype>
#include <cstring>
#include <string>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/QRNT/qrnt.hpp"

namespace cfl::qrnt {
namespace {

constexpr std::string_view unit_rgb = "CFL/QRNT/rgbtext";
constexpr std::string_view text_mark = "Raster!";
// The mark takes bytes 0 to 6, so the items are read from byte 8 on, past the one byte that
// follows it.
constexpr std::size_t text_at = 8;
constexpr std::size_t text_bytes = 512;

// A cursor over the text: each call moves at forward, so the order of the calls is the order of
// the items. The returned views point into the string behind text, which must outlive them
// unchanged.
struct TextItems {
    std::string_view text;
    std::size_t at = 0;
    void skip_space() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    }
    // Stops at a NUL as well as at white space, and skip_space does not pass a NUL. Once the
    // cursor reaches one, further words come back empty and the cursor stays put.
    std::string_view word() {
        skip_space();
        const std::size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '\0')
            ++at;
        return text.substr(start, at - start);
    }
    // Line ends count as white space here, so blank lines are passed over and the next line with
    // content is returned.
    std::string_view rest_of_line() {
        skip_space();
        const std::size_t start = at;
        while (at < text.size() && text[at] != '\n' && text[at] != '\r' && text[at] != '\0')
            ++at;
        return text.substr(start, at - start);
    }
};

// Takes leading digits and ignores what follows, so "12abc" gives 12. Without a digit it returns
// false and leaves out as it was, which lets callers keep a default.
bool integer(std::string_view w, std::int32_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) negative = w[i++] == '-';
    if (i >= w.size() || !std::isdigit(static_cast<unsigned char>(w[i]))) return false;
    std::int64_t v = 0;
    // Clamping at every digit keeps v * 10 within 64 bits however long the number: "99999999999"
    // gives 2147483647, and with a minus sign -2147483647.
    for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i)
        v = std::min<std::int64_t>(v * 10 + (w[i] - '0'), INT32_MAX);
    out = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

int refuse_write_header(CFILE& h) {
    fail(h, status::unsupported, unit_rgb, __LINE__, "text-header raster cannot be written");
    return 1;
}
int refuse_lines(CFILE& h, int, Bands) {
    fail(h, status::unsupported, unit_rgb, __LINE__, "text-header raster cannot be written");
    return 0;
}
int refuse_tiles(CFILE& h, int, Bands, const std::uint32_t*) {
    fail(h, status::unsupported, unit_rgb, __LINE__, "text-header raster cannot be written");
    return 0;
}
int refuse_runs(CFILE& h, int, const std::uint16_t*, int) {
    fail(h, status::unsupported, unit_rgb, __LINE__, "text-header raster cannot be written");
    return 0;
}

Detect detect(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), text_mark.data(), text_mark.size()) == 0 ? Detect::yes : Detect::no;
}

bool qrn_open_rgb(CFILE& h, std::string_view, bool) {
    std::string text(text_bytes, '\0');
    h.io_handle->io_seek(static_cast<std::int64_t>(text_at), SeekFrom::start);
    // A short file yields fewer bytes, and the text is cut to them. This comes before the view in
    // items is taken, since that view would keep the old length.
    text.resize(h.io_handle->io_read(text.data(), 1, text.size()));
    TextItems items{text};
    std::int32_t version = 0;
    if (!integer(items.word(), version)) {
        fail(h, status::read_failed, unit_rgb, __LINE__, "version");
        return false;
    }
    if (version != 1) {
        fail(h, status::bad_header, unit_rgb, __LINE__, "version");
        return false;
    }
    items.word();
    std::int32_t w = 0, ht = 0;
    // A missing or non-numeric size leaves 0, which goes on to open_as_fresh_header in h.width and
    // h.height.
    integer(items.word(), w);
    integer(items.word(), ht);
    h.width = w;
    h.height = ht;
    if (!open_as_fresh_header(h)) return false;
    qrn_state& s = state(h);
    for (std::size_t k = 0; k < 3; ++k) {
        std::int32_t v = 0;
        // A word that is no number is still consumed, so the items after it keep their places,
        // while the background field for that band keeps its fresh value.
        if (integer(items.word(), v)) put32(s, at::background + 4 * k, v);
    }
    items.word();
    const std::string_view creator = items.rest_of_line();
    // At most creator_length - 1 bytes are copied, so the last byte of the field keeps what the
    // fresh header put there.
    std::memcpy(s.header.data() + at::creator, creator.data(),
                std::min<std::size_t>(creator.size(), creator_length - 1));
    const std::string_view description = items.rest_of_line();
    std::memcpy(s.header.data() + at::description, description.data(),
                std::min<std::size_t>(description.size(), description_length - 1));
    s.data_type = data_type::rgb_compressed;
    // The type is held both in the state and in the header bytes, and the two must agree before
    // the image is selected.
    put16(s, at::data_type, data_type::rgb_compressed);
    if (select_full_image(h)) return false;
    FormatSlots& t = h.slots;
    t.Wrt_hdr = refuse_write_header;
    t.Putline = refuse_lines;
    t.Put_line = refuse_lines;
    t.Puttile = refuse_tiles;
    t.Putrleline = refuse_runs;
    t.Get_number_of_images = [](CFILE&) { return 1; };
    t.Set_active_image = [](CFILE& f, int n) {
        if (n == 0) return 0;
        fail(f, status::no_such_image, unit_rgb, __LINE__, "Invalid image number");
        return 1;
    };
    qrn_rewind(h);
    return true;
}

const FormatDriver rgb_text_driver{.name = "text-header raster", .detect = detect, .open_read = qrn_open_rgb};

} // namespace

const FormatDriver& text_header_driver() {
    return rgb_text_driver;
}

} // namespace cfl::qrnt

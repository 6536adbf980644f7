/*
 * Turns bitmap font files into polygon outlines and lays out strings with them. Loading checks a
 * file's offsets and traces each distinct glyph bitmap once into closed chains of pixel corners,
 * so that drawing only shifts ready corners by a pen position. Parsed fonts sit in one
 * process-wide cache, found by path; its mutex covers lookups and changes, not reading or tracing.
 * Drawing and measuring only look in the cache, so a font must be loaded or put there first. Font
 * pointers stay good until the cache is released.
 */
#include "pn/tags/tag_font.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "base/bytes.hpp"
#include "winsys/streams.hpp"

namespace {

constexpr std::size_t header_size = 12;
// One byte for each character code: a glyph number counted from 1, or 0 for no glyph.
constexpr std::size_t map_size = 256;
constexpr std::size_t glyph_record_size = 8;
/// Where the glyph records begin; the bits' offsets count from byte 8.
constexpr std::size_t records_at = header_size + map_size;
constexpr std::size_t bits_base = 8;

struct font_cache {
    std::mutex lock;
    // Held by pointer, so that growth of the vector does not move fonts that callers point to.
    std::vector<std::unique_ptr<const tag_font>> fonts;
    /// Fonts replaced by a reload, kept until the cache is released so that no pointer handed out
    /// dangles.
    std::vector<std::unique_ptr<const tag_font>> replaced;
};

font_cache& cache() {
    static font_cache c;
    return c;
}

// ---- Tracing ----------------------------------------------------------------------------------------

struct corner {
    int x = 0, y = 0;
    int next = -1;
};

struct glyph_bits {
    std::vector<std::uint8_t> set; ///< one byte per pixel
    int width = 0, height = 0;
    // Pixels outside the bitmap read as paper, so the walk stops at the border without a test of
    // its own.
    bool at(int a, int b) const {
        return a >= 0 && b >= 0 && a < width && b < height &&
               set[std::size_t(b) * std::size_t(width) + std::size_t(a)];
    }
    // Has no range check: call it only for a pixel that at() reported as set.
    void clear(int a, int b) { set[std::size_t(b) * std::size_t(width) + std::size_t(a)] = 0; }
};

/// One pending step of the region walk: the edge p1 to p2 and the pixel beyond it.
struct expand_step {
    int p1, p2, a, b;
};

/// Walks the 4-connected region of the pixel, growing a closed chain of corners: an edge towards a
/// set pixel is replaced by the pixel's three other edges, an edge towards paper stays on the
/// boundary. Returns the chain's first corner.
int trace_region(glyph_bits& g, int j, int i, std::vector<corner>& nodes) {
    const int a_node = int(nodes.size());
    nodes.push_back({j, i, -1});
    const int b_node = int(nodes.size());
    nodes.push_back({j, i + 1, -1});
    nodes[std::size_t(a_node)].next = b_node;
    // The left edge is linked at once and never walked: the caller's scan, row by row from the
    // left, has already cleared any region that held the pixel beyond it.
    std::vector<expand_step> stack{{b_node, a_node, j, i}};
    while (!stack.empty()) {
        const expand_step s = stack.back();
        stack.pop_back();
        // Tested when taken, not when pushed, because another branch may have cleared the pixel
        // meanwhile. Two edges then run along the same line in opposite directions, which
        // simplify() removes unless they form the cut to a hole.
        if (!g.at(s.a, s.b)) {
            nodes[std::size_t(s.p1)].next = s.p2;
            continue;
        }
        // Copies, since the push_back calls below may move the vector's storage.
        const corner c1 = nodes[std::size_t(s.p1)], c2 = nodes[std::size_t(s.p2)];
        // The edge is one pixel long, and (-dy, dx) points from it into the pixel. For a first
        // pixel (0, 0), p1 is (0, 1) and p2 is (0, 0), so d is (0, -1), p3 becomes (1, 1) and p4
        // (1, 0).
        const int dx = c2.x - c1.x, dy = c2.y - c1.y;
        const int p3 = int(nodes.size());
        nodes.push_back({c1.x - dy, c1.y + dx, -1});
        const int p4 = int(nodes.size());
        nodes.push_back({c2.x - dy, c2.y + dx, -1});
        // A cleared pixel is expanded only once, which ends the walk, and the caller's scan does
        // not trace the region again.
        g.clear(s.a, s.b);
        // Taken in this order: across the far edge, then the two sides.
        stack.push_back({p4, s.p2, s.a + dx, s.b + dy});
        stack.push_back({s.p1, p3, s.a - dx, s.b - dy});
        stack.push_back({p3, p4, s.a - dy, s.b + dx});
    }
    return a_node;
}

/// The chain as points, with back-and-forth spikes (edges that cancel) and runs of collinear corners
/// removed; a zero-width cut to a hole is kept.
std::vector<std::array<int, 2>> simplify(const std::vector<corner>& nodes, int first) {
    std::vector<std::array<int, 2>> loop;
    int n = first;
    do {
        loop.push_back({nodes[std::size_t(n)].x, nodes[std::size_t(n)].y});
        n = nodes[std::size_t(n)].next;
    } while (n != first && n >= 0 && loop.size() <= nodes.size());
    std::vector<std::array<int, 2>> st;
    // Edges are still one pixel long here, so a spike shows as a corner equal to the last but one:
    // after P, Q, another P drops Q. Merging collinear corners first would hide such spikes.
    auto push = [&st](const std::array<int, 2>& p) {
        if (!st.empty() && st.back() == p) return;
        if (st.size() >= 2 && st[st.size() - 2] == p) {
            st.pop_back();
            return;
        }
        st.push_back(p);
    };
    for (const auto& p : loop)
        push(p);
    // Where the loop closes: drop spikes that run across its start.
    bool trimmed = true;
    while (trimmed && st.size() >= 3) {
        trimmed = false;
        if (st.back() == st.front()) {
            st.pop_back();
            trimmed = true;
        } else if (st[st.size() - 2] == st.front()) {
            // The last corner is the tip: P ... P, Q loses Q and the second P.
            st.pop_back();
            st.pop_back();
            trimmed = true;
        } else if (st.back() == st[1]) {
            // The first corner is the tip: Q, P ... P loses Q and the last P.
            st.erase(st.begin());
            st.pop_back();
            trimmed = true;
        }
    }
    // Corners whose two edges are both vertical or both horizontal go.
    std::vector<std::array<int, 2>> out;
    const std::size_t m = st.size();
    for (std::size_t k = 0; k < m; ++k) {
        const auto& prev = out.empty() ? st[(k + m - 1) % m] : out.back();
        const auto& cur = st[k];
        const auto& next = st[(k + 1) % m];
        const bool in_vertical = prev[0] == cur[0], out_vertical = next[0] == cur[0];
        // Edges follow the axes, so equal x means vertical. Two pixels side by side give (0, 0),
        // (0, 1), (1, 1), (2, 1), (2, 0), (1, 0); here (1, 1) and (1, 0) go.
        if (in_vertical == out_vertical) continue;
        out.push_back(cur);
    }
    // The first corner was judged against the unmerged last one: judge it again.
    if (out.size() > 3) {
        const auto& prev = out.back();
        const auto& cur = out.front();
        const auto& next = out[1];
        if ((prev[0] == cur[0]) == (next[0] == cur[0])) out.erase(out.begin());
    }
    return out;
}

std::optional<tag_font> fail(std::string& error, std::string text) {
    error = std::move(text);
    return std::nullopt;
}

} // namespace

tag_outline tag_font_trace(std::span<const std::uint8_t> bits, int width, int height) {
    glyph_bits g;
    g.width = width;
    g.height = height;
    g.set.assign(std::size_t(width) * std::size_t(height), 0);
    const std::size_t row_bytes = (std::size_t(width) + 7) / 8;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            // Rows are padded to whole bytes, lowest bit leftmost: at width 10 a row takes 2 bytes
            // and column 9 is bit 1 of the second. Bytes past the span count as paper.
            const std::size_t at = std::size_t(i) * row_bytes + std::size_t(j) / 8;
            if (at < bits.size() && (bits[at] >> (j % 8)) & 1)
                g.set[std::size_t(i) * std::size_t(width) + std::size_t(j)] = 1;
        }
    tag_outline outline;
    std::vector<corner> nodes;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            if (!g.at(j, i)) continue;
            nodes.clear();
            const int first = trace_region(g, j, i, nodes);
            const std::vector<std::array<int, 2>> polygon = simplify(nodes, first);
            if (polygon.size() < 3) continue;
            for (const auto& c : polygon)
                outline.points.push_back({std::int16_t(c[0]), std::int16_t(c[1])});
            // A running total of corners: two rectangles give 4 and 8.
            outline.ends.push_back(std::uint32_t(outline.points.size()));
        }
    return outline;
}

// Twice the signed area. A single traced pixel, (0, 0), (0, 1), (1, 1), (1, 0), gives -2, so
// traced outlines come out negative; fewer than three corners give 0.
std::int64_t tag_polygon_area2(std::span<const tag_corner> polygon) {
    std::int64_t sum = 0;
    const std::size_t n = polygon.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto& a = polygon[k];
        const auto& b = polygon[(k + 1) % n];
        sum += std::int64_t(a[0]) * b[1] - std::int64_t(b[0]) * a[1];
    }
    return sum;
}

std::optional<tag_font> tag_font_parse(std::span<const std::uint8_t> bytes, std::string& error) {
    // tag_font_reload compares against this exact reason to avoid repeating itself in its note, so
    // change both together.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "FONT", 4) != 0) return fail(error, "is not a font");
    if (bytes.size() < records_at) return fail(error, "is cut short");
    base::ByteReader r(bytes);
    r.skip(4);
    // Held in 64 bits, so that adding bits_base below cannot wrap.
    const std::uint64_t end = r.u32le();
    const std::uint64_t start = r.u32le();
    tag_font font;
    int count = 0;
    for (std::size_t c = 0; c < map_size; ++c) {
        font.map[c] = r.u8();
        // The highest glyph number in the map sets how many records are read: 95 needs the file to
        // reach byte 268 + 8 * 95 = 1028.
        count = std::max(count, int(font.map[c]));
    }
    if (end < start || bits_base + end > bytes.size()) return fail(error, "has glyph bits outside the file");
    if (records_at + glyph_record_size * std::size_t(count) > bytes.size())
        return fail(error, "has glyph records outside the file");
    // With start 1020 and end 1500 these are bytes 1028 to 1507; the records' offsets count from
    // the first of them.
    const std::span<const std::uint8_t> bits =
        bytes.subspan(std::size_t(bits_base + start), std::size_t(end - start));
    // Records of the same bitmap share its outline. Distinct bitmaps laid out one after another
    // claim no more than the glyph bits hold; more means they overlap, and tracing them would cost
    // far more than the file's size.
    std::map<std::array<std::size_t, 3>, int> outline_of;
    std::size_t claimed = 0;
    font.glyphs.resize(std::size_t(count));
    for (int g = 0; g < count; ++g) {
        r.seek(records_at + glyph_record_size * std::size_t(g));
        const std::size_t offset = r.u16le();
        const int width = r.u8(), height = r.u8();
        // Signed bytes: 0xFE is -2.
        const int left = std::int8_t(r.u8()), top = std::int8_t(r.u8());
        const int advance = r.u8();
        r.u8();
        tag_glyph& glyph = font.glyphs[std::size_t(g)];
        glyph.advance = advance;
        // The lower edge of the bitmap as drawn: 9 rows with top -2 reach y 7.
        glyph.height = height + top;
        glyph.left = left;
        glyph.top = top;
        const std::size_t size = (std::size_t(width) + 7) / 8 * std::size_t(height);
        if (offset + size > bits.size()) return fail(error, "has a glyph outside its bits");
        if (size == 0) continue;
        // The index is reserved before the outline exists, so each new key must be followed by the
        // push_back below. Width and height belong to the key because the same bytes cut into
        // other rows give another shape.
        const auto [at, added] = outline_of.try_emplace({offset, std::size_t(width), std::size_t(height)},
                                                        int(font.outlines.size()));
        glyph.outline = at->second;
        if (!added) continue;
        claimed += size;
        if (claimed > bits.size()) return fail(error, "has glyphs that overlap in its bits");
        font.outlines.push_back(tag_font_trace(bits.subspan(offset, size), width, height));
        const tag_outline& o = font.outlines.back();
        for (std::size_t k = 0; k < o.size(); ++k)
            font.longest_polygon = std::max(font.longest_polygon, o.polygon(k).size());
    }
    return font;
}

const tag_font* font_get(const std::string& path) {
    font_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    for (const auto& f : c.fonts)
        if (f->name == path) return f.get();
    return nullptr;
}

const tag_font* tag_font_prepare(const std::string& path) {
    if (const tag_font* f = font_get(path)) return f;
    // font_get has released the mutex, which the reload locks again. If two threads both miss, the
    // later load replaces the earlier font, whose pointer stays valid.
    return tag_font_reload(path);
}

// On failure it shows a note and returns null, and a font already cached under the path stays in
// use.
const tag_font* tag_font_reload(const std::string& path) {
    std::string problem;
    std::optional<tag_font> font;
    const winsys::StreamHandle h = winsys::Open_stream(path, "rb");
    if (!h) {
        problem = "failed to open <" + path + ">.\n" + std::strerror(errno ? errno : ENOENT);
    } else {
        // One byte over the limit is enough to tell a file that is too large from one that just
        // fits.
        const std::vector<std::uint8_t> bytes = winsys::Stream_read_all(h, tag_font_bytes_max + 1);
        winsys::Stream_close(h);
        std::string why = "is larger than " + std::to_string(tag_font_bytes_max) + " bytes";
        if (bytes.size() <= tag_font_bytes_max) font = tag_font_parse(bytes, why);
        if (!font) problem = "file <" + path + "> is not a font.\n" + (why == "is not a font" ? "" : why);
    }
    if (!font) {
        winsys::Show_note(problem);
        return nullptr;
    }
    font->name = path;
    font_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    for (auto& f : c.fonts)
        if (f->name == path) {
            // The old font moves out before its slot is refilled, and keeps its address.
            c.replaced.push_back(std::move(f));
            f = std::make_unique<const tag_font>(std::move(*font));
            return f.get();
        }
    c.fonts.push_back(std::make_unique<const tag_font>(std::move(*font)));
    return c.fonts.back().get();
}

// Returns false when the font is not cached. The routine runs without the lock and gets a buffer
// that the next polygon overwrites, so it must copy what it keeps.
bool font_draw_string(const std::string& path, std::string_view text, const tag_polygon_routine& routine) {
    const tag_font* f = font_get(path);
    if (!f) return false;
    std::vector<std::array<int, 2>> points;
    points.reserve(f->longest_polygon + 1);
    int pen = 0;
    // As unsigned char, bytes above 127 index the map's upper half instead of turning negative.
    for (unsigned char ch : text) {
        const int g = f->map[ch];
        // A character without a glyph is skipped and does not move the pen. The parser sizes
        // glyphs to fit the map; a font from font_cache_put has not been through that step here.
        if (g == 0 || std::size_t(g) > f->glyphs.size()) continue;
        const tag_glyph& glyph = f->glyphs[std::size_t(g - 1)];
        if (glyph.outline >= 0) {
            const tag_outline& outline = f->outlines[std::size_t(glyph.outline)];
            for (std::size_t k = 0; k < outline.size(); ++k) {
                points.clear();
                for (const auto& q : outline.polygon(k))
                    points.push_back({pen + glyph.left + q[0], glyph.top + q[1]});
                routine(points);
            }
        }
        // With advances of 6, the third glyph starts at pen 12, and a left of 1 puts its corner x
        // 0 at 13.
        pen += glyph.advance;
    }
    return true;
}

// Width is the sum of advances, not of inked pixels; height is the greatest glyph height, at least
// 0. Both are 0 when the font is not cached.
void font_string_extent(const std::string& path, std::string_view text, int& width, int& height) {
    width = height = 0;
    const tag_font* f = font_get(path);
    if (!f) return;
    for (unsigned char ch : text) {
        const int g = f->map[ch];
        if (g == 0 || std::size_t(g) > f->glyphs.size()) continue;
        width += f->glyphs[std::size_t(g - 1)].advance;
        height = std::max(height, f->glyphs[std::size_t(g - 1)].height);
    }
}

// Ends the life of replaced fonts too, so no font pointer may be used after this call.
void font_cache_release() {
    font_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.fonts.clear();
    c.replaced.clear();
}

// Adds without searching: font_get returns the first match, so a font already cached under this
// path remains the one found.
void font_cache_put(const std::string& path, tag_font font) {
    font_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    font.name = path;
    c.fonts.push_back(std::make_unique<const tag_font>(std::move(font)));
}

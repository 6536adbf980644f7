// A small design-file encoder for tests and benchmarks.
//
// It writes elements word by word from the file format alone and deliberately shares no code with
// the loader, so that a mistake on one side shows up instead of cancelling out. Only the words the
// loader reads are written; the rest are zero.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace dgnenc {

// Builds design-file elements as vectors of 16-bit words and joins them into a byte image of a
// file. The free functions size an Element for its type, fill words at fixed offsets and set its
// range; complex and shared_cell_definition put a header before a group of elements and store the
// group's length in it. A group's length and range come from its members, so those must be
// finished first. File places the header element in front, keeps the order of adding and writes
// each word low byte first. Offsets and text lengths are not checked, so callers keep them within
// the element.
struct P {
    double x = 0, y = 0, z = 0;
};

/// Quaternion (w, x, y, z) of a rotation by angle (radians) about a unit axis, in the stored sense:
/// the stored vector part is the negated axis times sin(angle / 2).
inline std::array<double, 4> quat(P axis, double angle) {
    // A quarter turn about z gives about (0.7071, 0, 0, -0.7071).
    double s = std::sin(angle / 2);
    return {std::cos(angle / 2), -axis.x * s, -axis.y * s, -axis.z * s};
}
inline std::array<double, 4> no_rotation() {
    return {1, 0, 0, 0};
}

/// Rotates p by angle about a unit axis (Rodrigues), for expected values.
inline P rotate(P p, P u, double a) {
    // d is the part of p along the axis and k is the cross product u x p, so u must have length 1.
    // Turning (1, 0, 0) by a quarter turn about z gives d = 0 and k = (0, 1, 0), hence (0, 1, 0).
    double c = std::cos(a), s = std::sin(a), d = u.x * p.x + u.y * p.y + u.z * p.z;
    P k{u.y * p.z - u.z * p.y, u.z * p.x - u.x * p.z, u.x * p.y - u.y * p.x};
    return {p.x * c + k.x * s + u.x * d * (1 - c), p.y * c + k.y * s + u.y * d * (1 - c),
            p.z * c + k.z * s + u.z * d * (1 - c)};
}

/// VAX D-float words of a double (exact for doubles; zero gives four zero words).
inline std::array<std::uint16_t, 4> dfloat(double v) {
    // Zero has no leading one bit to imply, so the formula below would turn it into 2.0: -894
    // masked to eight bits is 130. Negative zero also takes this path and loses its sign.
    if (v == 0) return {0, 0, 0, 0};
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    std::uint64_t sign = bits >> 63;
    // For 1.0 this is 1023 - 894 = 129, and the first word becomes 0x4080. The field has eight
    // bits, so the result must lie in 1 to 255, which means magnitudes from 2^-128 to just under
    // 2^127.
    int exp = int((bits >> 52) & 0x7FF) - 894; // D exponent, excess 128 with fraction 0.1f
    // The 52 fraction bits move up by 3 to fill 55: the top 7 share the first word with sign and
    // exponent, and the other 48 follow in three words, highest first. For 1.5 the first word is
    // 0x40C0.
    std::uint64_t frac = (bits & ((std::uint64_t(1) << 52) - 1)) << 3; // 55 bits
    std::uint16_t w0 = std::uint16_t((sign << 15) | (std::uint64_t(exp & 0xFF) << 7) | (frac >> 48));
    return {w0, std::uint16_t(frac >> 32), std::uint16_t(frac >> 16), std::uint16_t(frac)};
}

/// One element under construction: words from word 0.
struct Element {
    std::vector<std::uint16_t> w;

    Element(int type, int level, int total_words) : w(std::size_t(total_words), 0) {
        w[0] = std::uint16_t((type << 8) | (level & 0x3F));
        // Counts the words after the first two. A 30-word line stores 28 here and 14 in word 15,
        // which counted from word 16 points just past the end.
        w[1] = std::uint16_t(total_words - 2);
        w[15] = std::uint16_t(total_words - 2 - 14); // no attribute data
    }
    int size() const { return int(w.size()); }
    Element& member() {
        // Bit 7 lies between the level in bits 0 to 5 and the type in the high byte, so neither
        // changes.
        w[0] |= 0x80;
        return *this;
    }
    Element& colour(int c) {
        w[17] = std::uint16_t((w[17] & 0xFF) | (c << 8));
        return *this;
    }
    Element& props(std::uint16_t p) {
        // Replaces the whole word, including the 0x0800 bit that linkage sets, so call this before
        // linkage.
        w[16] = p;
        return *this;
    }
    void i32(int at, std::int64_t v) {
        // High word first: 70000 is stored as 0x0001, 0x1170. A value outside 32 bits wraps.
        auto u = std::uint32_t(std::int32_t(v));
        w[std::size_t(at)] = std::uint16_t(u >> 16);
        w[std::size_t(at + 1)] = std::uint16_t(u);
    }
    void i32_low_first(int at, std::int64_t v) {
        // The same value with its halves swapped, the order the origin of a shared-cell instance
        // uses.
        auto u = std::uint32_t(std::int32_t(v));
        w[std::size_t(at)] = std::uint16_t(u);
        w[std::size_t(at + 1)] = std::uint16_t(u >> 16);
    }
    void d(int at, double v) {
        auto q = dfloat(v);
        for (int i = 0; i < 4; ++i)
            w[std::size_t(at + i)] = q[std::size_t(i)];
    }
    void ipoint(int at, P p) {
        i32(at, std::llround(p.x));
        i32(at + 2, std::llround(p.y));
        i32(at + 4, std::llround(p.z));
    }
    void dpoint(int at, P p) {
        d(at, p.x);
        d(at + 4, p.y);
        d(at + 8, p.z);
    }
    void quaternion(int at, std::array<double, 4> q) {
        for (int i = 0; i < 4; ++i)
            i32(at + 2 * i, std::llround(q[std::size_t(i)] * 2147483647.0));
    }
    void text(int at, std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            auto& word = w[std::size_t(at) + i / 2];
            // The first character of a pair goes into the low byte, so "AB" becomes 0x4241 and
            // File::bytes, writing low bytes first, puts the letters out in reading order. With an
            // odd length the last high byte keeps its old value.
            word = std::uint16_t(i % 2 ? (word & 0xFF) | (std::uint8_t(s[i]) << 8)
                                       : (word & 0xFF00) | std::uint8_t(s[i]));
        }
    }
    /// Range in offset binary, high word first.
    Element& range(P lo, P hi) {
        auto put = [&](int at, double v) {
            // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF
            // and 0 becomes 0x80000000.
            auto u = std::uint32_t(std::int32_t(std::llround(v))) ^ 0x80000000u;
            w[std::size_t(at)] = std::uint16_t(u >> 16);
            w[std::size_t(at + 1)] = std::uint16_t(u);
        };
        put(2, lo.x), put(4, lo.y), put(6, lo.z), put(8, hi.x), put(10, hi.y), put(12, hi.z);
        return *this;
    }
    Element& range_of(const std::vector<P>& pts, double pad = 0) {
        // The limits start inverted so that the first point replaces both. With no points they
        // would stay at 1e300, which no 32-bit word pair can hold, so pts must not be empty.
        P lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (auto p : pts) {
            lo = {std::min(lo.x, p.x - pad), std::min(lo.y, p.y - pad), std::min(lo.z, p.z - pad)};
            hi = {std::max(hi.x, p.x + pad), std::max(hi.y, p.y + pad), std::max(hi.z, p.z + pad)};
        }
        return range(lo, hi);
    }
    /// Adds a four-word linkage key as attribute data.
    Element& linkage(std::array<std::uint16_t, 4> key) {
        // Taken before the key is appended, so it leads to the key's first word; word 1 is
        // recomputed afterwards so that it counts the key. A 30-word line keeps 14 here and its
        // word 1 goes from 28 to 32.
        w[15] = std::uint16_t(w.size() - 16);
        for (auto k : key)
            w.push_back(k);
        w[1] = std::uint16_t(w.size() - 2);
        w[16] |= 0x0800;
        return *this;
    }
};

inline Element shape(const std::vector<P>& v, int level = 1) {
    // 18 common words, one vertex count and six words per vertex. The vertices are written as
    // given, with no closing point added.
    Element e(6, level, 19 + 6 * int(v.size()));
    e.w[18] = std::uint16_t(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        e.ipoint(19 + 6 * int(i), v[i]);
    return e.range_of(v);
}

inline Element line(P a, P b, int level = 1) {
    // Two points of six words follow the 18 common words directly; unlike a line string there is
    // no count, so the points start at word 18.
    Element e(3, level, 30);
    e.ipoint(18, a);
    e.ipoint(24, b);
    return e.range_of({a, b});
}

inline Element line_string(const std::vector<P>& v, int level = 1, int type = 4) {
    Element e(type, level, 19 + 6 * int(v.size()));
    e.w[18] = std::uint16_t(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        e.ipoint(19 + 6 * int(i), v[i]);
    return e.range_of(v);
}

inline Element ellipse(P origin, double r1, double r2, std::array<double, 4> q = no_rotation(),
                       int level = 1) {
    Element e(15, level, 46);
    e.d(18, r1);
    e.d(22, r2);
    e.quaternion(26, q);
    e.dpoint(34, origin);
    // The larger radius pads the centre along all three axes, so the range encloses the ellipse
    // whatever its rotation.
    return e.range_of({origin}, std::max(r1, r2));
}

/// Arc angles in degrees as stored (sign-magnitude, 1/360000 degree).
inline Element arc(P origin, double r1, double r2, double start_deg, double sweep_deg,
                   std::array<double, 4> q = no_rotation(), int level = 1) {
    Element e(16, level, 50);
    auto angle = [&](int at, double deg) {
        auto mag = std::uint32_t(std::llround(std::abs(deg) * 360000.0));
        // The sign is a separate top bit, not two's complement: -90 degrees has magnitude 32400000
        // and is stored as 0x81EE, 0x6280.
        e.w[std::size_t(at)] = std::uint16_t((mag >> 16) | (deg < 0 ? 0x8000 : 0));
        e.w[std::size_t(at + 1)] = std::uint16_t(mag);
    };
    angle(18, start_deg);
    angle(20, sweep_deg);
    e.d(22, r1);
    e.d(26, r2);
    e.quaternion(30, q);
    e.dpoint(38, origin);
    // The range is that of the full ellipse, whatever part of it the sweep covers.
    return e.range_of({origin}, std::max(r1, r2));
}

inline Element cone(P c1, double r1, P c2, double r2, std::array<double, 4> q = no_rotation(),
                    bool no_caps = false, int level = 1) {
    Element e(23, level, 59);
    e.w[18] = no_caps ? 0x8000 : 0;
    e.quaternion(19, q);
    e.dpoint(27, c1);
    e.d(39, r1);
    e.dpoint(43, c2);
    e.d(55, r2);
    // Padding both centres by the larger radius encloses the cone in any direction, if loosely.
    return e.range_of({c1, c2}, std::max(r1, r2));
}

inline Element text(P origin, std::string_view s, double length_mult, double height_mult,
                    std::array<double, 4> q = no_rotation(), int level = 1) {
    // An odd length is rounded up to a whole word: 5 characters take 3 words, 41 in total, while
    // word 37 still holds 5.
    Element e(17, level, 38 + int(s.size() + 1) / 2);
    e.w[18] = 3;
    e.i32(19, std::llround(length_mult));
    e.i32(21, std::llround(height_mult));
    e.quaternion(23, q);
    e.ipoint(31, origin);
    e.w[37] = std::uint16_t(s.size());
    e.text(38, s);
    // A nominal box of 10 units around the origin; it does not grow with the string or its
    // multipliers.
    return e.range_of({origin}, 10);
}

/// A complex header (type 14 complex shape, 18 surface, 19 solid, 2 orphan cell) followed by its
/// members; word 18 holds the members' total length.
inline std::vector<Element> complex(int type, int level, std::vector<Element> members,
                                    std::uint16_t word20 = 0, std::uint16_t props = 0) {
    int total_member_words = 0;
    for (auto& m : members)
        total_member_words += m.size();
    // Type 2 has no words for the member count and word20, so its header is one word shorter and
    // the word20 argument is ignored.
    Element h(type, level, type == 2 ? 20 : 21);
    h.w[16] = props;
    // Total length: words after word 18 to the end of the last member.
    h.w[18] = std::uint16_t(h.size() - 19 + total_member_words);
    if (type != 2) {
        h.w[19] = std::uint16_t(members.size());
        h.w[20] = word20;
    }
    std::vector<P> corners;
    for (auto& m : members) {
        // The vector was passed by value, so the flag goes on the copies that are returned and the
        // caller's elements stay unmarked.
        m.member();
        for (int c = 0; c < 2; ++c) {
            auto v = [&](int at) {
                std::uint32_t u =
                    (std::uint32_t(m.w[std::size_t(at)]) << 16 | m.w[std::size_t(at + 1)]) ^ 0x80000000u;
                return double(std::int32_t(u));
            };
            int b = 2 + 6 * c;
            corners.push_back({v(b), v(b + 2), v(b + 4)});
        }
    }
    // Without members the range words stay zero, as range_of needs at least one point.
    if (!corners.empty()) h.range_of(corners);
    std::vector<Element> out{h};
    out.insert(out.end(), members.begin(), members.end());
    return out;
}

/// Shared-cell definition (type 34) with its components.
inline std::vector<Element> shared_cell_definition(std::string_view name, std::vector<Element> components,
                                                   int level_bit = 0) {
    Element d(34, 0, 92);
    int total = 0;
    for (auto& c : components)
        total += c.size();
    d.w[18] = std::uint16_t(d.size() - 19 + total);
    if (level_bit > 0)
        d.w[std::size_t(22 + (level_bit - 1) / 16)] = std::uint16_t(1u << ((level_bit - 1) % 16));
    std::string n(name);
    // Pads a short name with blanks and cuts a long one to 16 characters. The instance does the
    // same, so equal names give equal words.
    n.resize(16, ' ');
    d.text(82, n);
    std::vector<Element> out{d};
    for (auto& c : components)
        out.push_back(c.member());
    return out;
}

/// Shared-cell instance (type 35): rotation (columns are the axes' images) times a uniform scale.
inline Element shared_cell_instance(std::string_view name, P origin, std::array<double, 9> m, int level = 1,
                                    std::uint16_t overrides = 0, int colour = 0) {
    Element e(35, level, 92);
    e.w[17] = std::uint16_t(colour << 8);
    e.w[18] = overrides;
    for (int k = 0; k < 9; ++k)
        e.d(38 + 4 * k, m[std::size_t(k)]);
    e.i32_low_first(74, std::llround(origin.x));
    e.i32_low_first(76, std::llround(origin.y));
    e.i32_low_first(78, std::llround(origin.z));
    std::string n(name);
    n.resize(16, ' ');
    e.text(82, n);
    // A token box of one unit around the origin; the size of the cell's components does not enter
    // it.
    return e.range_of({origin}, 1);
}

/// The matrix of a rotation by angle about z, scaled, row by row.
inline std::array<double, 9> rot_z(double angle, double scale = 1) {
    double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    // A quarter turn with scale 2 gives rows (0, -2, 0), (2, 0, 0), (0, 0, 2): the first column
    // shows x going to (0, 2, 0).
    return {c, -s, 0, s, c, 0, 0, 0, scale};
}

/// Reference attachment (type 5, header word 0x0509).
inline Element attachment(std::string_view file, std::string_view logical, P ref_origin, P master_origin,
                          std::array<double, 9> m, double scale, bool displayed = true) {
    Element e(5, 9, 246);
    e.w[0] = 0x0509;
    e.w[18] = std::uint16_t(file.size());
    // Words 19 to 52 leave room for 68 characters before the flag in word 53.
    e.text(19, file);
    e.w[53] = displayed ? 0x0002 : 0;
    // Eight groups of four words fill 62 to 93 with ones, ending just before the reference origin.
    for (int v = 0; v < 8; ++v) {
        e.w[std::size_t(62 + 4 * v)] = 0xFFFF;
        e.w[std::size_t(63 + 4 * v)] = 0xFFFF;
        e.w[std::size_t(64 + 4 * v)] = 0xFFFF;
        e.w[std::size_t(65 + 4 * v)] = 0xFFFF;
    }
    e.ipoint(94, ref_origin);
    for (int k = 0; k < 9; ++k)
        e.d(100 + 4 * k, m[std::size_t(k)]);
    e.d(136, scale);
    e.ipoint(140, master_origin);
    e.w[146] = std::uint16_t(logical.size());
    e.text(147, logical);
    return e;
}

/// Colour table (type 5, header word 0x0501): 256 R, G, B triplets, entry 255 first.
inline Element colour_table(const std::array<std::array<std::uint8_t, 3>, 256>& rgb_by_entry) {
    Element e(5, 1, 19 + 384);
    e.w[0] = 0x0501;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(768);
    for (int i = 0; i < 256; ++i) {
        // Slot 0 holds entry 255 and every later slot the entry one below it, so slot 1 is entry 0
        // and slot 255 is entry 254.
        int entry = i == 0 ? 255 : i - 1;
        for (int c = 0; c < 3; ++c)
            bytes.push_back(rgb_by_entry[std::size_t(entry)][std::size_t(c)]);
    }
    for (std::size_t b = 0; b < bytes.size(); ++b) {
        // Three-byte colours straddle the word boundaries, so the packing runs over single bytes,
        // low half first as in Element::text.
        auto& word = e.w[19 + b / 2];
        word = std::uint16_t(b % 2 ? (word & 0xFF) | (bytes[b] << 8) : (word & 0xFF00) | bytes[b]);
    }
    return e;
}

struct HeaderView {
    bool displayed = false;
    // By default all 64 level bits are on, while displayed starts off.
    std::uint32_t levels_1_32 = 0xFFFFFFFFu, levels_33_64 = 0xFFFFFFFFu;
    P origin, extent;
};

/// Design-file header (type 9, level 8), 768 words.
inline Element header(std::array<HeaderView, 8> views = {}, std::int32_t sub_per_master = 10,
                      std::int32_t uors_per_sub = 1000) {
    Element e(9, 8, 768);
    for (int v = 0; v < 8; ++v) {
        // View blocks are 59 words apart: view 0 starts at word 23 and view 7 at 436.
        int r = 23 + 59 * v;
        const auto& hv = views[std::size_t(v)];
        e.w[std::size_t(r)] = hv.displayed ? 0x0080 : 0;
        // The level masks go low word first, the reverse of i32.
        e.w[std::size_t(r + 1)] = std::uint16_t(hv.levels_1_32);
        e.w[std::size_t(r + 2)] = std::uint16_t(hv.levels_1_32 >> 16);
        e.w[std::size_t(r + 3)] = std::uint16_t(hv.levels_33_64);
        e.w[std::size_t(r + 4)] = std::uint16_t(hv.levels_33_64 >> 16);
        e.ipoint(r + 5, hv.origin);
        e.ipoint(r + 11, hv.extent);
        for (int k = 0; k < 9; ++k)
            e.d(r + 17 + 4 * k, k % 4 == 0 ? 1.0 : 0.0);
        e.d(r + 53, 1.0);
    }
    // With the defaults one master unit is 10 x 1000 = 10000 stored units.
    e.i32(556, sub_per_master);
    e.i32(558, uors_per_sub);
    return e;
}

/// A whole design file: a header first, then elements, then the end-of-design word.
struct File {
    std::vector<std::uint16_t> words;

    // Adding the header here guarantees that it comes before anything a caller adds.
    explicit File(Element head = header()) { add(head); }
    File& add(const Element& e) {
        words.insert(words.end(), e.w.begin(), e.w.end());
        return *this;
    }
    File& add(const std::vector<Element>& es) {
        // Order is kept, so a complex header stays directly in front of its members.
        for (auto& e : es)
            add(e);
        return *this;
    }
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b;
        b.reserve(2 * words.size() + 2);
        for (auto w : words) {
            b.push_back(std::uint8_t(w));
            b.push_back(std::uint8_t(w >> 8));
        }
        // The end word 0xFFFF goes into the returned bytes and not into words, so elements can
        // still be added after a call.
        b.push_back(0xFF);
        b.push_back(0xFF);
        return b;
    }
    void write(const std::string& path) const {
        auto b = bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
};

} // namespace dgnenc

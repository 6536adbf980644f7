#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "CFL/TIFF/tiff_coding.hpp"

namespace cfl {
namespace {

constexpr int clear_code = 256;
constexpr int end_code = 257;
constexpr int table_size = 4096;
constexpr int min_width = 9;
constexpr int max_width = 12;

// The decoder's table: the string of a code of two or more bytes is one already written to the
// output, `at` bytes from where this strip's output began, so it is copied from there instead of being
// walked through its prefixes. A single byte's entry points into the row of all 256 byte values.
// Entries are written before they are read (codes above the last assigned are refused), so the
// table is not cleared.
struct Entry {
    std::uint32_t at;
    std::uint32_t length; ///< 0 for the string before the first code after Clear
};

// Stores an entry as one word: an entry is often read back a code or two later, and a load cannot
// take its bytes from two stores still on their way to memory, where it can from one.
inline void enter(Entry& slot, Entry e) {
    const auto word = std::bit_cast<std::uint64_t>(e);
    std::memcpy(&slot, &word, sizeof word);
}

// Strings are copied in blocks of 16 bytes.
constexpr std::size_t block = 16;

// Bytes 0 to 255 in order, then room for a block copy's reach past the last.
constexpr auto byte_values = [] {
    std::array<std::uint8_t, 256 + block> v{};
    for (std::size_t i = 0; i < 256; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}();

// Moves 16 bytes as one load and one store, so that a source and a destination less than 16 bytes
// apart give the bytes the source held before the move.
inline void move_block(std::uint8_t* to, const std::uint8_t* from) {
    std::uint8_t held[block];
    std::memcpy(held, from, block);
    std::memcpy(to, held, block);
}

// The code of `width` bits at bit `bit`, taken from one 8-byte load: eight bytes must follow bit / 8.
inline int code_at(const std::uint8_t* data, std::size_t bit, int width) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + (bit >> 3), sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return static_cast<int>((word << (bit & 7)) >> (64 - width));
}

// The same for the last bytes, bit by bit; -1 when the input holds fewer bits.
int code_near_end(std::span<const std::uint8_t> data, std::size_t bit, int width) {
    if (bit + static_cast<std::size_t>(width) > data.size() * 8) return -1;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit)
        code = code << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
    return code;
}

// The decoder's output: bytes written in place after what out holds, growing by doubling up to the
// limit (never from the limit alone, so a claimed size with little data behind it is not allocated;
// room already reserved by an earlier strip is taken at once). The vector is kept `block` bytes
// longer than what has been written, so that every copy may reach past its string: those bytes are
// written again by the strings after it, or cut off when the output is finished.
struct Output {
    Output(std::vector<std::uint8_t>& v, std::size_t limit_bytes)
        : out(v), base(v.size()), limit(std::max(limit_bytes, v.size()) - v.size()) {
        rebase();
    }
    /// Output that replaces what v holds, its bytes taken as room already made.
    Output(std::vector<std::uint8_t>& v, std::size_t limit_bytes, std::size_t from)
        : out(v), base(from), limit(limit_bytes) {
        rebase();
    }
    /// Makes room for the strip's bytes up to `needed` and a block after them.
    void grow(std::size_t needed) {
        const std::size_t doubled = std::max({2 * out.size(), std::size_t{4096}, out.capacity()});
        out.resize(std::min(base + limit, std::max(base + needed, doubled)) + block);
        rebase();
    }
    void rebase() {
        strip = out.data() + base;
        room = out.size() - base;
        // Block copies stay inside the vector and end before the limit, so that the output is
        // never full after one.
        const std::size_t inside = room >= block ? room - block : 0;
        fast_end = limit > 0 ? std::min(limit - 1, inside) : 0;
    }

    std::vector<std::uint8_t>& out;
    std::size_t base;         ///< bytes out held before this strip
    std::size_t limit;        ///< bytes this strip may give
    std::uint8_t* strip;      ///< where this strip's output begins; the buffer's pointer between growths
    std::size_t room;         ///< bytes of the vector from strip on
    std::size_t fast_end = 0; ///< a string may be copied in blocks while it ends here or before
};

struct Ended {
    CodingResult result;
    std::size_t written; ///< bytes of this strip
};

// Copies a string that may pass the room held or the limit: what fits under the limit is written
// (so that a last partial string fills the output exactly). Returns the bytes written.
std::size_t copy_at_end(Output& o, std::size_t at, const Entry& e, bool single_byte) {
    const std::size_t kept = std::min<std::size_t>(e.length, o.limit - at);
    if (at + kept + block > o.room) o.grow(at + kept);
    const std::uint8_t* from = (single_byte ? byte_values.data() : o.strip) + e.at;
    std::uint8_t* to = o.strip + at;
    for (std::size_t i = 0; i < kept; ++i) // forwards: an overlapping source's last byte is the copy's first
        to[i] = from[i];
    return kept;
}

// The decoding loop. Every code is taken the same way, a single byte too (from byte_values), and
// copied as one 16-byte block while its string fits in one: which kind of code comes next cannot be
// foreseen in a photograph, and a guessed branch costs more than the copy. What changes from code to
// code stays in local variables, which no byte stored can alias. The loop starts on a 64-byte
// boundary: its speed depends on where its branches fall in the processor's fetch blocks, and code
// added anywhere before it in the program moved it enough to cost a sixth of a copy's time.
[[gnu::aligned(64)]] Ended decode(std::span<const std::uint8_t> coded, Output& o) {
    if (o.limit == 0) return {CodingResult::complete, 0};
    std::array<Entry, table_size> table;
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = {i, 1};
    // Where the strings of single bytes and of longer codes are copied from, and how far strings
    // may be copied in blocks: kept here, as stores of bytes could alias them in `o`.
    const std::uint8_t* sources[2] = {o.strip, byte_values.data()};
    std::uint8_t* strip = o.strip;
    std::size_t fast_end = o.fast_end;
    const std::size_t fast_stop = coded.size() >= 8 ? (coded.size() - 8) * 8 + 1 : 0;
    std::size_t bit = 0;
    std::size_t at = 0;  // bytes of this strip written
    int last = end_code; // last assigned code
    int width = min_width;
    // A stream that does not start with Clear starts from the table a Clear leaves.
    Entry previous{0, 0}; // where the string of the code before was written
    for (;;) {
        int code = 0;
        if (bit < fast_stop) {
            code = code_at(coded.data(), bit, width);
        } else if ((code = code_near_end(coded, bit, width)) < 0) {
            return {CodingResult::damaged, at};
        }
        bit += static_cast<std::size_t>(width);
        if (static_cast<unsigned>(code - clear_code) < 2u) {
            if (code == end_code) return {CodingResult::complete, at};
            last = end_code;
            width = min_width;
            previous.length = 0;
            continue;
        }
        const bool beyond = code > last;
        if (previous.length == 0) {
            // The first code after Clear is a single byte, and enters nothing.
            if (code > 255) return {CodingResult::damaged, at};
        } else {
            if (beyond && (code != last + 1 || last + 1 >= table_size)) return {CodingResult::damaged, at};
            // The new string is the previous one and the byte after it, the first of this code's
            // string, which is written right behind it.
            if (last + 1 < table_size) {
                ++last;
                enter(table[static_cast<std::size_t>(last)], {previous.at, previous.length + 1});
                // The decoder runs one code behind the coder, so the width grows a code early.
                if (((last + 2) >> width) != 0 && width < max_width) ++width;
            }
        }
        const Entry e = table[static_cast<std::size_t>(code)];
        if (at + e.length > fast_end) {
            const std::size_t kept = copy_at_end(o, at, e, code < 256);
            sources[0] = strip = o.strip;
            fast_end = o.fast_end;
            if (kept < e.length || at + kept >= o.limit) return {CodingResult::complete, at + kept};
        } else {
            const std::uint8_t* from = sources[code < 256] + e.at;
            std::uint8_t* to = strip + at;
            if (e.length <= block) {
                move_block(to, from);
                // Only the string just entered can overlap its source: its last byte is its first,
                // which the block did not hold yet.
                if (beyond) to[e.length - 1] = from[0];
            } else {
                // A source at least 16 bytes behind: each block reads bytes already written.
                for (std::uint32_t i = 0; i < e.length; i += block)
                    move_block(to + i, from + i);
            }
        }
        previous = {static_cast<std::uint32_t>(at), e.length};
        at += e.length;
    }
}

} // namespace

CodingResult tif_lzw_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                            std::size_t limit) {
    Output o(out, limit);
    const Ended ended = decode(coded, o);
    out.resize(o.base + ended.written);
    return ended.result;
}

CodingResult tif_lzw_decode_replacing(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                                      std::size_t limit) {
    Output o(out, limit, 0);
    const Ended ended = decode(coded, o);
    out.resize(ended.written);
    return ended.result;
}

namespace {

// Writes codes most significant bit first.
class CodeWriter {
  public:
    explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(int code, int width) {
        bits_ = (bits_ << width) | static_cast<std::uint32_t>(code);
        pending_ += width;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(bits_ >> pending_));
        }
    }
    void finish() {
        if (pending_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_ << (8 - pending_)));
        pending_ = 0;
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

// Strings of the coder's table, found by (prefix code, byte). Slots carry the generation of the table
// they belong to, so a Clear costs nothing.
class StringTable {
  public:
    StringTable() : slots_(slot_count) {}
    void clear() {
        if (++generation_ == 0) { // after 2^32 Clears the oldest slots would look current again
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }
    /// The code of (prefix, byte), or -1.
    int find(int prefix, std::uint8_t byte) const {
        const std::uint32_t key = key_of(prefix, byte);
        for (std::uint32_t i = hash(key);; i = (i + 1) & (slot_count - 1)) {
            const Slot& s = slots_[i];
            if (s.generation != generation_) return -1;
            if (s.key == key) return s.code;
        }
    }
    void add(int prefix, std::uint8_t byte, int code) {
        const std::uint32_t key = key_of(prefix, byte);
        std::uint32_t i = hash(key);
        while (slots_[i].generation == generation_)
            i = (i + 1) & (slot_count - 1);
        slots_[i] = {key, static_cast<std::int32_t>(code), generation_};
    }

  private:
    static constexpr std::uint32_t slot_count = 8192; // twice the codes, so probes stay short
    struct Slot {
        std::uint32_t key = 0;
        std::int32_t code = 0;
        std::uint32_t generation = 0;
    };
    static std::uint32_t key_of(int prefix, std::uint8_t byte) {
        return static_cast<std::uint32_t>(prefix) << 8 | byte;
    }
    static std::uint32_t hash(std::uint32_t key) { return (key * 2654435761u) >> 19; }
    std::vector<Slot> slots_;
    std::uint32_t generation_ = 1;
};

} // namespace

std::vector<std::uint8_t> tif_lzw_encode(std::span<const std::uint8_t> source) {
    std::vector<std::uint8_t> out;
    out.reserve(source.size() / 2 + 16);
    CodeWriter w(out);
    // One table a thread, kept between strips: a Clear costs nothing, so a strip starts at once.
    thread_local StringTable strings;
    strings.clear();
    int width = min_width;
    int last = end_code;
    w.put(clear_code, width);
    if (source.empty()) {
        w.put(end_code, width);
        w.finish();
        return out;
    }
    int current = source[0];
    for (std::size_t i = 1; i < source.size(); ++i) {
        const std::uint8_t b = source[i];
        const int found = strings.find(current, b);
        if (found >= 0) {
            current = found;
            continue;
        }
        w.put(current, width);
        ++last;
        strings.add(current, b, last);
        if (last == table_size - 2) {
            w.put(clear_code, width);
            strings.clear();
            width = min_width;
            last = end_code;
        } else if (last == 2047) {
            width = 12;
        } else if (last == 1023) {
            width = 11;
        } else if (last == 511) {
            width = 10;
        }
        current = b;
    }
    w.put(current, width);
    w.put(end_code, width);
    w.finish();
    return out;
}

} // namespace cfl

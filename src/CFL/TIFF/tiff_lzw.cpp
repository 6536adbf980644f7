#include <algorithm>
#include <array>
#include <cstring>

#include "CFL/TIFF/tiff_coding.hpp"

namespace cfl {
namespace {

constexpr int clear_code = 256;
constexpr int end_code = 257;
constexpr int table_size = 4096;
constexpr int min_width = 9;
constexpr int max_width = 12;

// Reads codes most significant bit first from a bounded input.
class CodeReader {
  public:
    explicit CodeReader(std::span<const std::uint8_t> data) : data_(data) {}
    /// The next code of the width, or -1 when the input holds fewer bits.
    int next(int width) {
        while (pending_ < width) {
            if (at_ >= data_.size()) return -1;
            bits_ = (bits_ << 8) | data_[at_++];
            pending_ += 8;
        }
        pending_ -= width;
        return static_cast<int>((bits_ >> pending_) & ((1u << width) - 1));
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

struct Entry {
    std::int16_t prefix = -1;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::uint16_t length = 0;
};

// The width needed once the last assigned code is `last` (the decoder runs one code behind the coder).
int decoder_width(int last) {
    if (last + 2 >= 2048) return 12;
    if (last + 2 >= 1024) return 11;
    if (last + 2 >= 512) return 10;
    return 9;
}

// Appends the string of a code to out; false when the limit is passed first (nothing is written then).
bool emit(const std::array<Entry, table_size>& table, int code, std::vector<std::uint8_t>& out,
          std::size_t limit) {
    const std::size_t n = table[static_cast<std::size_t>(code)].length;
    if (out.size() + n > limit) {
        // Deliver what still fits so that a last partial string fills the output exactly.
        const std::size_t room = limit - out.size();
        std::vector<std::uint8_t> s(n);
        int c = code;
        for (std::size_t i = n; i-- > 0;) {
            s[i] = table[static_cast<std::size_t>(c)].last;
            c = table[static_cast<std::size_t>(c)].prefix;
        }
        out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(room));
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + n);
    int c = code;
    for (std::size_t i = n; i-- > 0;) {
        out[start + i] = table[static_cast<std::size_t>(c)].last;
        c = table[static_cast<std::size_t>(c)].prefix;
    }
    return true;
}

} // namespace

CodingResult tif_lzw_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                            std::size_t limit) {
    std::array<Entry, table_size> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = {-1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                              1};
    CodeReader in(coded);
    int last = end_code; // last assigned code
    int width = min_width;
    int old = -1;
    for (;;) {
        if (out.size() >= limit) return CodingResult::complete;
        const int code = in.next(width);
        if (code < 0) return CodingResult::damaged;
        if (code == end_code) return CodingResult::complete;
        if (code == clear_code) {
            last = end_code;
            width = min_width;
            old = -1;
            continue;
        }
        if (old < 0) {
            if (code > 255) return CodingResult::damaged;
            if (!emit(table, code, out, limit)) return CodingResult::complete;
            old = code;
            continue;
        }
        const bool known = code <= last;
        if (!known && code != last + 1) return CodingResult::damaged;
        const Entry& prior = table[static_cast<std::size_t>(old)];
        const std::uint8_t first = known ? table[static_cast<std::size_t>(code)].first : prior.first;
        if (last + 1 < table_size) {
            ++last;
            table[static_cast<std::size_t>(last)] = {static_cast<std::int16_t>(old), prior.first, first,
                                                     static_cast<std::uint16_t>(prior.length + 1)};
        } else if (!known) {
            return CodingResult::damaged; // a full table has no next code
        }
        if (!emit(table, code, out, limit)) return CodingResult::complete;
        old = code;
        width = std::min(max_width, decoder_width(last));
    }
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

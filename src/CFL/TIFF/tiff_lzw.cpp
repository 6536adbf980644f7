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

// Reads codes most significant bit first from a bounded input, refilling up to seven bytes at a time.
class CodeReader {
  public:
    explicit CodeReader(std::span<const std::uint8_t> data) : data_(data) {}
    /// The next code of the width, or -1 when the input holds fewer bits.
    int next(int width) {
        if (pending_ < width) {
            refill();
            if (pending_ < width) return -1;
        }
        pending_ -= width;
        return static_cast<int>((bits_ >> pending_) & ((1u << width) - 1));
    }

  private:
    void refill() {
        if (data_.size() - at_ >= 8) {
            // As many whole bytes as fit beside the bits still pending, taken from one 8-byte load.
            std::uint64_t word = 0;
            std::memcpy(&word, data_.data() + at_, sizeof word);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            const int take = (63 - pending_) / 8;
            bits_ = (bits_ << (8 * take)) | (word >> (64 - 8 * take));
            at_ += std::size_t(take);
            pending_ += 8 * take;
            return;
        }
        while (pending_ <= 56 && at_ < data_.size()) {
            bits_ = (bits_ << 8) | data_[at_++];
            pending_ += 8;
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    std::uint64_t bits_ = 0;
    int pending_ = 0;
};

// The decoder's table: a string of two or more bytes is one already written to the output, at `at`
// (an offset from where this strip's output began), so it is copied from there instead of being
// walked through its prefixes. Single bytes are the codes below 256 themselves.
struct Entry {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
};

// The decoder's output: bytes written in place into out, which grows by doubling up to the limit
// (never from the limit alone, so a claimed size with little data behind it is not allocated; room
// already reserved by an earlier strip is taken at once). The vector is kept `slack` bytes longer than
// what has been written, so that a short string is copied as one 16-byte block: the bytes it puts
// past its end are written again by the strings after it, or cut off when the output is finished.
// The vector's buffer is held as a plain pointer between growths: every byte stored could otherwise
// be the vector's own pointer as far as the compiler knows, and it would be read again at each store.
class Output {
  public:
    static constexpr std::size_t slack = 16;

    Output(std::vector<std::uint8_t>& out, std::size_t limit)
        : out_(out), data_(out.data()), size_(out.size()), base_(out.size()),
          limit_(std::max(limit, out.size())), at_(out.size()) {}
    ~Output() { out_.resize(at_); }
    bool full() const { return at_ >= limit_; }
    /// Where the next string goes, as an offset from the strip's first byte.
    std::uint32_t position() const { return static_cast<std::uint32_t>(at_ - base_); }

    /// Appends one byte; false when the output is full.
    bool byte(std::uint8_t b) {
        if (at_ >= limit_) return false;
        if (at_ >= size_) grow(at_ + 1);
        data_[at_++] = b;
        return true;
    }
    /// Appends the string of a table entry; false when the limit is passed first (then what still
    /// fits is written, so that a last partial string fills the output exactly). The source may end
    /// where the copy begins: copied forwards, its last byte is then the copy's first.
    bool copy(const Entry& e) {
        const std::size_t kept = std::min<std::size_t>(e.length, limit_ - at_);
        if (at_ + kept + slack > size_) grow(at_ + kept);
        std::uint8_t* to = data_ + at_;
        const std::uint8_t* from = data_ + base_ + e.at;
        const auto distance = static_cast<std::size_t>(to - from);
        if (kept <= slack && distance >= slack) {
            std::memcpy(to, from, slack);
        } else if (distance >= kept) {
            std::memcpy(to, from, kept);
        } else {
            for (std::size_t i = 0; i < kept; ++i)
                to[i] = from[i];
        }
        at_ += kept;
        return kept == e.length;
    }

  private:
    void grow(std::size_t needed) {
        const std::size_t doubled = std::max({2 * size_, std::size_t{4096}, out_.capacity()});
        out_.resize(std::min(limit_, std::max(needed, doubled)) + slack);
        data_ = out_.data();
        size_ = out_.size();
    }
    std::vector<std::uint8_t>& out_;
    std::uint8_t* data_;
    std::size_t size_;
    std::size_t base_;
    std::size_t limit_;
    std::size_t at_;
};

} // namespace

CodingResult tif_lzw_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                            std::size_t limit) {
    std::array<Entry, table_size> table;
    CodeReader in(coded);
    Output output(out, limit);
    int last = end_code; // last assigned code
    int width = min_width;
    int old = -1;
    Entry previous; // where the string of the code before was written
    for (;;) {
        if (output.full()) return CodingResult::complete;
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
            previous = {output.position(), 1};
            if (!output.byte(static_cast<std::uint8_t>(code))) return CodingResult::complete;
            old = code;
            continue;
        }
        const bool known = code <= last;
        if (!known && code != last + 1) return CodingResult::damaged;
        // The new string is the previous one and the byte after it, the first of this code's string,
        // which is written right behind it.
        if (last + 1 < table_size) {
            ++last;
            table[static_cast<std::size_t>(last)] = {previous.at, previous.length + 1};
            // The decoder runs one code behind the coder, so the width grows a code early.
            if (last + 2 >= (1 << width) && width < max_width) ++width;
        } else if (!known) {
            return CodingResult::damaged; // a full table has no next code
        }
        const std::uint32_t here = output.position();
        if (code < 256) {
            previous = {here, 1};
            if (!output.byte(static_cast<std::uint8_t>(code))) return CodingResult::complete;
        } else {
            const Entry e = table[static_cast<std::size_t>(code)];
            previous = {here, e.length};
            if (!output.copy(e)) return CodingResult::complete;
        }
        old = code;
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

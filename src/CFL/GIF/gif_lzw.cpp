/*
 * Codes and decodes GIF's LZW variant, in which code width grows from the minimum size plus one up
 * to 12 bits and a clear code starts a new string table. The encoder finds strings through a hash
 * table and emits bits through BitWriter; the decoder rebuilds the same table as prefix links. The
 * decoder's table runs one entry behind the encoder's, so the two test for the next width at
 * different counts yet change it at the same code.
 */
#include <algorithm>
#include <array>

#include "CFL/GIF/gif.hpp"

namespace cfl::gif {
namespace {

constexpr int max_code_bits = 12;
constexpr int table_size = 1 << max_code_bits;
constexpr int encode_root_bits = 8;

// Codes packed least significant bit first.
struct BitWriter {
    // Fewer than 8 bits are pending between calls, so with codes of up to 12 bits the accumulator
    // holds at most 19.
    std::vector<std::uint8_t> out;
    std::uint32_t accumulator = 0;
    int pending = 0;
    void put(int code, int size) {
        accumulator |= std::uint32_t(code) << pending;
        pending += size;
        while (pending >= 8) {
            out.push_back(std::uint8_t(accumulator));
            accumulator >>= 8;
            pending -= 8;
        }
    }
    // Pads the last byte with zero bits.
    void flush() {
        if (pending > 0) out.push_back(std::uint8_t(accumulator));
        accumulator = 0, pending = 0;
    }
};

// The encoder's string table: (prefix code, byte) to code, open addressing over 5003 slots
// (more than the 4,096 strings a table holds), cleared cheaply at each clear code.
class StringTable {
  public:
    static constexpr int slots = 5003;
    // Must run before the first find: the keys start as 0, which is also the key of prefix 0 with
    // byte 0, while free slots are marked -1.
    void clear() { keys_.fill(-1); }
    // Returns the code, or -1 at the first free slot. The search ends because at most 3,838
    // strings (4,096 less 258) ever fill the 5,003 slots.
    int find(int prefix, int byte) const {
        const int key = prefix << 8 | byte;
        for (int i = hash(key);; i = i + 1 == slots ? 0 : i + 1) {
            if (keys_[std::size_t(i)] == key) return codes_[std::size_t(i)];
            if (keys_[std::size_t(i)] < 0) return -1;
        }
    }
    // Doesn't look for duplicates: the pair must be one that find has just missed.
    void add(int prefix, int byte, int code) {
        const int key = prefix << 8 | byte;
        int i = hash(key);
        while (keys_[std::size_t(i)] >= 0)
            i = i + 1 == slots ? 0 : i + 1;
        keys_[std::size_t(i)] = key;
        codes_[std::size_t(i)] = std::uint16_t(code);
    }

  private:
    static int hash(int key) { return int((std::uint32_t(key) * 2654435761u) % slots); }
    std::array<int, slots> keys_{};
    std::array<std::uint16_t, slots> codes_{};
};

} // namespace

std::vector<std::uint8_t> lzw_encode(std::span<const std::uint8_t> pixels) {
    const int clear = 1 << encode_root_bits, end = clear + 1;
    const int first_size = encode_root_bits + 1;
    BitWriter bits;
    auto table = std::make_unique<StringTable>();
    int size = first_size, limit = 1 << size, next = end + 1;
    table->clear();
    bits.put(clear, size);
    // Clear and end alone: 256 and 257 in 9 bits each pack to the bytes 00 03 02.
    if (pixels.empty()) {
        bits.put(end, size);
        bits.flush();
        return std::move(bits.out);
    }
    int prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const int byte = pixels[i];
        const int code = table->find(prefix, byte);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        // The longest known string goes out, the string plus the new byte gets the next code, and
        // that byte starts the next string.
        bits.put(prefix, size);
        if (next < table_size) table->add(prefix, byte, next);
        ++next;
        prefix = byte;
        // Width grows after code 512 is assigned, when next is 513. At 12 bits the table is full
        // instead, so a clear code goes out and prefix carries on as a plain byte.
        if (next > limit) {
            if (size == max_code_bits) {
                bits.put(clear, size);
                table->clear();
                size = first_size, limit = 1 << size, next = end + 1;
            } else {
                ++size;
                limit = 1 << size;
            }
        }
    }
    bits.put(prefix, size);
    bits.put(end, size);
    bits.flush();
    return std::move(bits.out);
}

Decoded lzw_decode(std::span<const std::uint8_t> data, int minimum_code_size, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    const int m = minimum_code_size;
    if (m < 2 || m > 8) return {DecodeResult::corrupt, 0};
    const int clear = 1 << m, end = clear + 1;
    std::vector<std::uint16_t> prefix(table_size), length(table_size);
    std::vector<std::uint8_t> suffix(table_size), first(table_size);
    for (int c = 0; c < clear; ++c)
        suffix[std::size_t(c)] = first[std::size_t(c)] = std::uint8_t(c), length[std::size_t(c)] = 1;
    int size = m + 1, available = clear + 2, previous = -1;
    std::size_t bit = 0, done = 0;
    const std::size_t total_bits = data.size() * 8;
    // Writes the string of a code at the output position, clipped to the output.
    auto emit = [&](int code) {
        // Links run from a string's last pixel to its first, so it is written back to front.
        const std::size_t n = length[std::size_t(code)];
        for (std::size_t k = n; k-- > 0;) {
            if (done + k < out.size()) out[done + k] = suffix[std::size_t(code)];
            code = prefix[std::size_t(code)];
        }
        done += n;
    };
    const auto ended = [&](DecodeResult result) { return Decoded{result, std::min(done, out.size())}; };
    while (done < out.size()) {
        if (bit + std::size_t(size) > total_bits) return ended(DecodeResult::cut);
        int code = 0;
        for (int k = 0; k < size; ++k, ++bit)
            code |= ((data[bit >> 3] >> (bit & 7)) & 1) << k;
        if (code == clear) {
            size = m + 1, available = clear + 2, previous = -1;
            continue;
        }
        if (code == end) break;
        // The first code after a clear has no predecessor, so it must be a single pixel and adds
        // no entry.
        if (previous < 0) {
            if (code >= clear) return ended(DecodeResult::corrupt);
            emit(code);
            previous = code;
            continue;
        }
        std::uint8_t head = 0;
        if (code < available) {
            head = first[std::size_t(code)];
        } else if (code == available && available < table_size) {
            // The code being assigned right now: its string is the previous one plus that one's
            // first pixel. Pixels 5 5 5 arrive as 5, 258, and 258 stands for 5 5.
            head = first[std::size_t(previous)];
        } else {
            return ended(DecodeResult::corrupt);
        }
        // The entry must be made before emit, which may need it at once.
        if (available < table_size) {
            const std::size_t e = std::size_t(available);
            prefix[e] = std::uint16_t(previous);
            suffix[e] = head;
            first[e] = first[std::size_t(previous)];
            length[e] = std::uint16_t(std::min<int>(length[std::size_t(previous)] + 1, 0xFFFF));
            ++available;
            if (available == (1 << size) && size < max_code_bits) ++size;
        }
        emit(code);
        previous = code;
    }
    return ended(done < out.size() ? DecodeResult::cut : DecodeResult::complete);
}

} // namespace cfl::gif

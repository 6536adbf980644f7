#include <algorithm>
#include <cstring>

#include "CFL/TIFF/tiff_coding.hpp"

namespace cfl {
namespace {
constexpr int packet_bytes = 64; // longest run or literal packet written
constexpr std::uint8_t no_operation = 0x80;
constexpr std::size_t packet_limit = 128; // the most bytes a packet decodes to

/// How far a decoding has come: bytes written and coded bytes taken.
struct packbits_place {
    std::size_t written, at;
};

/// Decodes packets as whole blocks of the longest packet while the output (up to `out_end`) and the
/// input have room for a block past the packet: what a block writes beyond its packet is written
/// again by the packets after it, or cut off at the end. Gives where it stopped.
packbits_place decode_whole_blocks(std::uint8_t* out, std::size_t out_end, const std::uint8_t* coded,
                                   std::size_t coded_size, packbits_place from) {
    const std::size_t fast_out = out_end >= packet_limit ? out_end - packet_limit : 0;
    const std::size_t fast_in = coded_size > packet_limit + 1 ? coded_size - packet_limit - 1 : 0;
    auto [written, at] = from;
    while (written < fast_out && at < fast_in) {
        const std::uint8_t header = coded[at++];
        if (header < 0x80) {
            std::memcpy(out + written, coded + at, packet_limit);
            const std::size_t length = std::size_t(header) + 1;
            written += length;
            at += length;
        } else if (header > no_operation) {
            std::memset(out + written, coded[at++], packet_limit);
            written += 257 - std::size_t(header);
        }
    }
    return {written, at};
}
} // namespace

CodingResult tif_packbits_decode(std::span<const std::uint8_t> coded, std::vector<std::uint8_t>& out,
                                 std::size_t limit, std::size_t& consumed) {
    std::size_t at = 0;
    while (out.size() < limit) {
        if (at >= coded.size()) {
            consumed = at;
            return CodingResult::damaged;
        }
        const std::uint8_t header = coded[at++];
        if (header == no_operation) continue;
        const std::size_t room = limit - out.size();
        if (header < 0x80) {
            const std::size_t n = std::size_t(header) + 1;
            const std::size_t have = std::min(n, coded.size() - at);
            out.insert(out.end(), coded.begin() + static_cast<std::ptrdiff_t>(at),
                       coded.begin() + static_cast<std::ptrdiff_t>(at + std::min(have, room)));
            at += have;
            if (have < n && out.size() < limit) {
                consumed = at;
                return CodingResult::damaged;
            }
        } else {
            if (at >= coded.size()) {
                consumed = at;
                return CodingResult::damaged;
            }
            const std::size_t n = 257 - std::size_t(header);
            out.insert(out.end(), std::min(n, room), coded[at++]);
        }
    }
    consumed = at;
    return CodingResult::complete;
}

std::size_t tif_packbits_decode_piece(std::span<const std::uint8_t> coded, bool last,
                                      std::span<std::uint8_t> out, std::size_t limit, std::size_t& written) {
    limit = std::min(limit, out.size());
    std::uint8_t* const o = out.data();
    const std::uint8_t* const c = coded.data();
    const std::size_t n = coded.size();
    const packbits_place blocks = decode_whole_blocks(o, limit, c, n, {written, 0});
    written = blocks.written;
    std::size_t at = blocks.at;
    while (written < limit && at < n) {
        const std::uint8_t header = c[at];
        const std::size_t room = limit - written;
        if (header < 0x80) {
            const std::size_t want = std::size_t(header) + 1;
            if (!last && n - at - 1 < want) break;
            ++at;
            const std::size_t have = std::min(want, n - at);
            std::memcpy(o + written, c + at, std::min(have, room));
            written += std::min(have, room);
            at += have;
        } else if (header > no_operation) {
            if (n - at < 2) {
                if (last) at = n;
                break;
            }
            std::memset(o + written, c[at + 1], std::min(257 - std::size_t(header), room));
            written += std::min(257 - std::size_t(header), room);
            at += 2;
        } else {
            ++at;
        }
    }
    return at;
}

CodingResult tif_packbits_decode_replacing(std::span<const std::uint8_t> coded,
                                           std::vector<std::uint8_t>& out, std::size_t limit,
                                           std::size_t& consumed) {
    // A packet of two bytes gives at most 128, so the room made is bounded by the data present as
    // well as by the limit: a claimed size with little data behind it is not allocated.
    const std::size_t most = std::min<std::size_t>(limit, coded.size() / 2 * 128 + 128);
    if (out.size() < most) out.resize(most);
    std::uint8_t* const o = out.data();
    const std::uint8_t* const c = coded.data();
    const std::size_t n = coded.size();
    auto [written, at] = decode_whole_blocks(o, std::min(limit, out.size()), c, n, {0, 0});
    CodingResult result = CodingResult::complete;
    while (written < limit) {
        if (at >= n) {
            result = CodingResult::damaged;
            break;
        }
        const std::uint8_t header = c[at++];
        const std::size_t room = limit - written;
        if (header < 0x80) {
            const std::size_t want = std::size_t(header) + 1;
            const std::size_t have = std::min(want, n - at);
            const std::size_t kept = std::min(have, room);
            std::memcpy(o + written, c + at, kept);
            written += kept;
            at += have;
            if (have < want && written < limit) {
                result = CodingResult::damaged;
                break;
            }
        } else if (header > no_operation) {
            if (at >= n) {
                result = CodingResult::damaged;
                break;
            }
            const std::size_t kept = std::min(257 - std::size_t(header), room);
            std::memset(o + written, c[at++], kept);
            written += kept;
        }
    }
    consumed = at;
    out.resize(written);
    return result;
}

void tif_packbits_encode(std::span<const std::uint8_t> s, std::vector<std::uint8_t>& out) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 1 == n) {
            out.push_back(0);
            out.push_back(s[i]);
            return;
        }
        if (s[i] == s[i + 1]) {
            std::size_t run = 2;
            while (i + run < n && s[i + run] == s[i])
                ++run;
            for (std::size_t left = run; left > 0;) {
                const std::size_t take = std::min<std::size_t>(left, packet_bytes);
                out.push_back(static_cast<std::uint8_t>(257 - take == 256 ? 0 : 257 - take));
                out.push_back(s[i]);
                left -= take;
            }
            i += run;
            continue;
        }
        // Gather literals up to a run of three equal bytes, which codes better as a run.
        std::size_t j = i;
        while (j < n && j - i < packet_bytes) {
            if (j + 2 < n && s[j] == s[j + 1] && s[j] == s[j + 2]) break;
            ++j;
        }
        if (j + 1 == n) ++j; // a last lone byte joins the literal (65 bytes at most)
        out.push_back(static_cast<std::uint8_t>(j - i - 1));
        out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                   s.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
}

} // namespace cfl

#include <algorithm>

#include "CFL/TIFF/tiff_coding.hpp"

namespace cfl {
namespace {
constexpr int packet_bytes = 64; // longest run or literal packet written
constexpr std::uint8_t no_operation = 0x80;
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

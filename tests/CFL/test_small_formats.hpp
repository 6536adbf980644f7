// Shared by the tests of the icon, X bitmap and PostScript formats: a driver table that holds them
// beside the common image formats.
#pragma once

#include "CFL/ICO/ico.hpp"
#include "CFL/PS/ps.hpp"
#include "CFL/XBM/xbm.hpp"
#include "CFL/test_pnm_oracle.hpp"

namespace cfl_test {

class SmallFormats : public ::testing::Test {
  protected:
    void SetUp() override {
        static const cfl::FormatDriver table[] = {cfl::gif_driver(), cfl::bmp_driver(), cfl::pnm_driver(),
                                                  cfl::ico_driver(), cfl::xbm_driver(), cfl::ps_driver()};
        cfl::install_driver_table(table);
    }
};

/// Writes a black-and-white picture as bilevel lines (a set bit for a dark pixel).
inline cfl::cfl_status write_bilevel(const std::string& name, int standard_id, const Picture& p,
                                     const std::vector<std::pair<int, int>>& fields = {}) {
    cfl::CFILE* h = open_writer(name, standard_id);
    if (!h) return cfl::cfl_last_status();
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::bilevel);
    cfl::cfl_set_int(h, cfl::field::width, p.width);
    cfl::cfl_set_int(h, cfl::field::height, p.height);
    for (const auto& [id, value] : fields)
        cfl::cfl_set_int(h, id, value);
    const std::size_t w = std::size_t(p.width);
    for (int y = 0; y < p.height; ++y) {
        std::vector<std::uint16_t> words((w + 15) / 16 + 1, 0);
        for (std::size_t x = 0; x < w; ++x)
            if (p.px(int(x), y)[0] < 128)
                words[x / 16] = std::uint16_t(words[x / 16] | (0x8000u >> (x % 16)));
        const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(words.data()),
                                                         words.size() * 2);
        if (cfl::cfl_put_line(h, bytes) != 0) {
            const cfl::cfl_status s = cfl::cfl_last_status();
            cfl::cfl_close(h);
            return s ? s : -1;
        }
    }
    cfl::cfl_close(h);
    return cfl::cfl_last_status();
}

inline std::string text_of(const std::filesystem::path& p) {
    const std::vector<std::uint8_t> b = read_bytes(p);
    return {b.begin(), b.end()};
}

} // namespace cfl_test

/*
 * Keeps the state of the one screen: its plane count, its palette, a memory of nearest-colour
 * searches and the claim on direct RGB. raw_screen loads the defaults on first use and init_screen
 * reloads them for another plane count, both through load_screen. Palette changes after that go
 * through write_palette, which also empties the search memory, because remembered indices hold
 * only for the palette they were found in. Drawing colours are turned into pixels by
 * resolve_colour, while the query calls report limits derived from the plane count.
 */
#include "winsys/colours.hpp"

#include "base/colour_word.hpp"
#include "winsys/virtual_screen.hpp"

#include <unordered_map>

namespace winsys {
namespace {

constexpr ColourCell default_cells[16] = {
    {0, 0x0000, 0x0000, 0x0000},  {1, 0xEEEE, 0xEEEE, 0xDDDD},  {2, 0x8888, 0x8888, 0x8888},
    {3, 0x0000, 0x0000, 0x0000},  {4, 0xFFFF, 0xFFFF, 0x0000},  {5, 0xBBBB, 0xBBBB, 0xBBBB},
    {6, 0x5555, 0x5555, 0x5555},  {7, 0xFFFF, 0xFFFF, 0xFFFF},  {8, 0xFFFF, 0x0000, 0x0000},
    {9, 0x0000, 0xFFFF, 0x0000},  {10, 0x0000, 0x0000, 0xFFFF}, {11, 0xFFFF, 0xFFFF, 0xBBBB},
    {12, 0xDDDD, 0x0000, 0x0000}, {13, 0x0000, 0xBBBB, 0x0000}, {14, 0x0000, 0x0000, 0xCCCC},
    {15, 0x0000, 0x0000, 0x0000},
};

// Every colour here is also in standard_colours, so the snapping in write_palette leaves it
// unchanged.
constexpr ColourCell sixteen_colour_cells[16] = {
    {0, 0x0000, 0x0000, 0x0000},  {1, 0xFFFF, 0xFFFF, 0xFFFF},  {2, 0x8080, 0x8080, 0x8080},
    {3, 0x0000, 0x0000, 0x0000},  {4, 0xFFFF, 0xFFFF, 0x0000},  {5, 0xC0C0, 0xC0C0, 0xC0C0},
    {6, 0x8080, 0x8080, 0x8080},  {7, 0xFFFF, 0xFFFF, 0xFFFF},  {8, 0xFFFF, 0x0000, 0x0000},
    {9, 0x0000, 0xFFFF, 0x0000},  {10, 0x0000, 0x0000, 0xFFFF}, {11, 0xFFFF, 0xFFFF, 0x0000},
    {12, 0xFFFF, 0x0000, 0x0000}, {13, 0x0000, 0x8080, 0x0000}, {14, 0x0000, 0x0000, 0xFFFF},
    {15, 0x0000, 0x0000, 0x0000},
};

/// Colours remembered by nearest_palette_index before the memory starts afresh.
inline constexpr std::size_t nearest_cache_limit = 1 << 16;

// largest is the highest slot that can be written, while palette has its full capacity whatever
// the plane count.
struct ScreenState {
    int planes = display_planes;
    unsigned largest = 255;
    std::array<std::uint32_t, palette_capacity> palette{};
    bool rgb_claimed = false;
    std::unordered_map<std::uint32_t, std::uint8_t> nearest_cache;
    bool loaded = false;
};

void load_screen(ScreenState& s, int planes);

/// The screen state; the display's defaults are loaded on first use.
ScreenState& raw_screen() {
    static ScreenState s;
    if (!s.loaded) {
        // The flag must be set before loading: load_screen calls write_palette, which calls
        // raw_screen again and would otherwise recurse without end.
        s.loaded = true;
        load_screen(s, display_planes);
    }
    return s;
}

// The squared distance orders colours as the true distance would, without a root. Its maximum, 3 x
// 255 x 255 = 195075, fits easily in an int.
int distance2(std::uint32_t a, std::uint32_t b) {
    const base::Rgb8 x = base::unpack_rgb(a), y = base::unpack_rgb(b);
    int dr = int(x.red) - int(y.red);
    int dg = int(x.green) - int(y.green);
    int db = int(x.blue) - int(y.blue);
    return dr * dr + dg * dg + db * db;
}

// Ties go to the earlier entry. For example, (238, 238, 221) is 1734 from white and 5073 from
// (192, 192, 192), so it becomes white.
std::uint32_t nearest_standard(std::uint32_t rgb) {
    std::uint32_t best = standard_colours[0];
    int best_d = distance2(rgb, best);
    for (std::uint32_t c : standard_colours) {
        int d = distance2(rgb, c);
        if (d < best_d) {
            best_d = d;
            best = c;
        }
    }
    return best;
}

// True for exactly 4 planes; smaller counts use default_cells.
bool sixteen_colours() {
    return raw_screen().planes == 4;
}

} // namespace

const std::array<std::uint32_t, 16> standard_colours = {
    rgb_value(0, 0, 0),       rgb_value(128, 0, 0),   rgb_value(0, 128, 0),   rgb_value(128, 128, 0),
    rgb_value(0, 0, 128),     rgb_value(128, 0, 128), rgb_value(0, 128, 128), rgb_value(192, 192, 192),
    rgb_value(128, 128, 128), rgb_value(255, 0, 0),   rgb_value(0, 255, 0),   rgb_value(255, 255, 0),
    rgb_value(0, 0, 255),     rgb_value(255, 0, 255), rgb_value(0, 255, 255), rgb_value(255, 255, 255),
};

namespace {

void load_screen(ScreenState& s, int planes) {
    if (planes < 1) planes = 1;
    if (planes > display_planes) planes = display_planes;
    s.planes = planes;
    // The shift is done in 64 bits and then capped: 4 planes give 15, 5 give 31, and 8 or more
    // give 255.
    std::uint64_t largest = (std::uint64_t(1) << planes) - 1;
    s.largest = largest > 255 ? 255 : static_cast<unsigned>(largest);
    s.palette.fill(0);
    s.rgb_claimed = false;
    s.nearest_cache.clear();
    if (planes == 4) {
        // These entries are stored directly because write_palette refuses slots above largest,
        // which is 15 here.
        for (int i = 0; i < 16; ++i)
            s.palette[16 + i] = standard_colours[i];
        write_palette(0, sixteen_colour_cells);
    } else {
        // With fewer than 4 planes the cells above largest are skipped, and the -1 this returns is
        // ignored on purpose of the smaller palette.
        write_palette(0, default_cells);
    }
    // The highest slot is made white last, replacing the black that the tables give slot 15 when
    // there are 16 colours. With 24 planes it is slot 255.
    ColourCell white{static_cast<std::uint16_t>(s.largest), 0xFFFF, 0xFFFF, 0xFFFF};
    write_palette(0, std::span<const ColourCell>(&white, 1));
}

} // namespace

void init_screen(int planes) {
    ScreenState& s = raw_screen();
    load_screen(s, planes);
}

int screen_planes() {
    return raw_screen().planes;
}
unsigned largest_index() {
    return raw_screen().largest;
}
int palette_size() {
    // The size does not drop below 32, so searches and lookups also reach entries 16 to 31, which
    // write_palette cannot change on screens of 16 colours or fewer.
    return raw_screen().largest < 16 ? 32 : static_cast<int>(raw_screen().largest) + 1;
}

std::uint32_t palette_rgb(unsigned index) {
    if (index >= static_cast<unsigned>(palette_size())) return 0;
    return raw_screen().palette[index];
}

unsigned nearest_palette_index(std::uint32_t rgb) {
    ScreenState& s = raw_screen();
    // The high byte is dropped first so that equal colours share one remembered result.
    rgb &= 0xFFFFFF;
    auto found = s.nearest_cache.find(rgb);
    if (found != s.nearest_cache.end()) return found->second;
    int n = palette_size();
    unsigned best = 0;
    int best_d = distance2(rgb, s.palette[0]);
    // The strict comparison keeps the lowest index among equals, and an exact match ends the
    // search. With the 24-plane defaults white gives 7, not 255.
    for (int i = 1; i < n && best_d != 0; ++i) {
        int d = distance2(rgb, s.palette[i]);
        if (d < best_d) {
            best_d = d;
            best = static_cast<unsigned>(i);
        }
    }
    // Emptying the whole map bounds its size; it costs only repeated searches.
    if (s.nearest_cache.size() >= nearest_cache_limit) s.nearest_cache.clear();
    s.nearest_cache.emplace(rgb, static_cast<std::uint8_t>(best));
    return best;
}

std::uint32_t resolve_colour(ColourValue colour) {
    // 0x01000007 shows entry 7. A value with any other high byte is taken as RGB and loses that
    // byte.
    if (is_palette_index(colour)) return palette_rgb(colour & 0xFFFF);
    return colour & 0xFFFFFF;
}

// Words not assigned here keep the caller's contents, and for absent screens only word 0 is
// written.
int Query_screens(std::span<ScreenRecord, screen_table_size> screens) {
    ScreenState& s = raw_screen();
    ScreenRecord& r = screens[0];
    int planes8 = s.planes > 8 ? 8 : s.planes;
    r[0] = 0;
    r[1] = planes8;
    r[2] = static_cast<std::int32_t>(s.largest);
    r[4] = 8;
    r[5] = 14;
    r[6] = 1;
    r[7] = screen_max_x() + 1;
    r[8] = screen_max_y() + 1;
    r[9] = screen_cap_index | (s.planes >= 15 ? screen_cap_direct_rgb : 0);
    r[10] = static_cast<std::int32_t>(s.largest) + 1;
    r[11] = planes8;
    for (int i = 1; i < screen_table_size; ++i)
        screens[i][0] = -1;
    return 0;
}

int Query_colour_caps(int screen_number, int kind, ColourCaps& caps) {
    if (screen_number != 0) return -1;
    ScreenState& s = raw_screen();
    // Cleared before the kind is examined, so an unsupported kind, or RGB below 15 planes, returns
    // 0 with supported 0. Callers must check that field as well as the result.
    caps = ColourCaps{};
    if (kind == colour_kind_index) {
        caps.count = static_cast<std::uint16_t>(s.largest + 1);
        caps.supported = 1;
        caps.depth = static_cast<std::uint16_t>(s.planes > 8 ? 8 : s.planes);
        caps.pixel_bytes = 1;
    } else if (kind == colour_kind_rgb && s.planes >= 15) {
        caps.count = 256;
        caps.supported = 1;
        caps.depth = 24;
        caps.pixel_bytes = 4;
    }
    return 0;
}

int write_palette(int, std::span<const ColourCell> cells) {
    ScreenState& s = raw_screen();
    int result = 0;
    for (const ColourCell& c : cells) {
        // A bad slot does not stop the loop: the remaining cells are still stored and the result
        // stays -1.
        if (c.slot > s.largest) {
            result = -1;
            continue;
        }
        // Only the high byte of a component survives, so 0xEEEE is stored as 0xEE.
        std::uint32_t rgb = rgb_value(c.red >> 8, c.green >> 8, c.blue >> 8);
        if (s.largest <= 15) rgb = nearest_standard(rgb);
        s.palette[c.slot] = rgb;
    }
    s.nearest_cache.clear();
    return result;
}

int Read_palette(int, std::span<ColourCell> cells, int first_slot) {
    ScreenState& s = raw_screen();
    int result = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ColourCell& c = cells[i];
        long slot = long(first_slot) + long(i);
        // The slot number is written even when it is out of range; the cell's colour components
        // are then left as they were.
        c.slot = static_cast<std::uint16_t>(slot);
        if (slot < 0 || slot > long(s.largest)) {
            result = -1;
            continue;
        }
        const base::Rgb8 rgb = base::unpack_rgb(s.palette[static_cast<std::size_t>(slot)]);
        // Multiplying by 257 repeats the byte in both halves, 0xEE giving 0xEEEE, so writing back
        // what was read stores the same colour.
        c.red = static_cast<std::uint16_t>(rgb.red * 257);
        c.green = static_cast<std::uint16_t>(rgb.green * 257);
        c.blue = static_cast<std::uint16_t>(rgb.blue * 257);
    }
    return result;
}

int Write_colour_cells(int screen_number, int plane_group, std::span<const ColourCell> cells) {
    if (plane_group != 0) return -1;
    // The result is dropped, so a caller that must know about skipped slots has to use
    // write_palette itself.
    write_palette(screen_number, cells);
    return 0;
}

int Read_colour_cells(int screen_number, int plane_group, std::span<ColourCell> cells, int first_slot) {
    if (plane_group != 0) return -1;
    Read_palette(screen_number, cells, first_slot);
    return 0;
}

// Hands out a pointer into a static table, which the caller must not free. It shows the defaults,
// not what the palette holds now.
void Query_default_colours(const ColourCell*& cells, int& count) {
    cells = sixteen_colours() ? &sixteen_colour_cells[1] : &default_cells[1];
    count = 14;
}

// One flag serves as the claim, so a second claim fails until Release_colour_mode or init_screen
// clears it. On failure mode is not written.
int Claim_colour_mode(int kind, int& mode) {
    ScreenState& s = raw_screen();
    if (kind != colour_mode_rgb || s.planes < 15 || s.rgb_claimed) return -1;
    mode = colour_mode_rgb;
    s.rgb_claimed = true;
    return 0;
}

int Release_colour_mode(int kind) {
    ScreenState& s = raw_screen();
    if (kind != colour_mode_rgb || !s.rgb_claimed) return -1;
    s.rgb_claimed = false;
    return 0;
}

bool colour_mode_claimed() {
    return raw_screen().rgb_claimed;
}

// Checks the kind alone: it succeeds for RGB whether or not that mode is claimed or the screen has
// enough planes.
int Colour_mode_value(int kind, int& mode) {
    if (kind == colour_mode_index) {
        mode = colour_mode_index;
        return 0;
    }
    if (kind == colour_mode_rgb) {
        mode = colour_mode_rgb;
        return 0;
    }
    return -1;
}

} // namespace winsys

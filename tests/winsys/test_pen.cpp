/*
 * Checks the pen layer by drawing into window 2 of a fake host and looking at the pixels that
 * changed. The window is 40 by 30 and filled with a paper colour that differs from the inks used,
 * so a pixel counts as inked when it no longer equals the paper. Drawing takes its colour, weight,
 * style, clip box and current point from the state kept per window, which the tests set first and
 * sometimes read back through pen_state. Expected counts and corners are worked out by hand from
 * the inclusive or exclusive edges of each call.
 */
#include <cstring>

#include "fake_host.hpp"
#include "winsys/colours.hpp"

using namespace winsys;
using winsys_test::WindowLayerTest;

namespace {

constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t paper = 0x123456;

class PenTest : public WindowLayerTest {
  protected:
    void SetUp() override {
        WindowLayerTest::SetUp();
        init_screen(display_planes);
        host.open(2, 40, 30, paper);
    }
    /// The set of pixels that differ from the paper, as "x,y" texts.
    std::vector<std::pair<int, int>> inked() const {
        // The scan goes row by row, so the first entry is the leftmost pixel of the top inked row
        // and the last is the rightmost of the bottom one; the tests rely on this when they use
        // front and back.
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (host.pixel(2, x, y) != paper) out.emplace_back(x, y);
        return out;
    }
    bool ink(int x, int y) const { return host.pixel(2, x, y) != paper; }
};

// Lays the coordinates out as raw bytes in the machine's own format, x and y alternating. The
// bytes carry no type or count, so the caller must pass the matching point type and number of
// points to Draw_polyline.
template <typename T> std::vector<std::uint8_t> points_of(std::initializer_list<T> values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

} // namespace

TEST_F(PenTest, WidePointIsASquareOfWeightPlusOne) {
    Set_line_weight(2, 3);
    ASSERT_EQ(Draw_point(2, 10, 10), 0);
    std::vector<std::pair<int, int>> px = inked();
    // Weight 3 gives a side of 4, hence 16 pixels. The square reaches one pixel before the point
    // and two after it: 9 to 12 around 10.
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px.front(), std::make_pair(9, 9));
    EXPECT_EQ(px.back(), std::make_pair(12, 12));
    EXPECT_EQ(host.pixel(2, 9, 9), white) << "the foreground starts as the largest index, white";
}

TEST_F(PenTest, LinesOmitTheirEndPixel) {
    Move_pen(2, 0, 0);
    Draw_line_to(2, 5, 0);
    std::vector<std::pair<int, int>> px = inked();
    // The line covers x 0 to 4, yet the current point moves on to 5, so a line drawn from there
    // starts with the pixel left out here and no joint is drawn twice.
    ASSERT_EQ(px.size(), 5u);
    EXPECT_EQ(px.back(), std::make_pair(4, 0));
    EXPECT_EQ(pen_state(2).cur_x, 5);
    Move_pen(2, 20, 20);
    Draw_line_to(2, 23, 23); // a diagonal steps both ways at once
    EXPECT_TRUE(ink(20, 20) && ink(21, 21) && ink(22, 22));
    EXPECT_FALSE(ink(23, 23));
}

TEST_F(PenTest, WideLinesAreParallelStrokes) {
    Set_line_weight(2, 2);
    Move_pen(2, 10, 10);
    Draw_line_to(2, 20, 12); // mostly horizontal: offsets across y
    EXPECT_TRUE(ink(10, 9) && ink(10, 10) && ink(10, 11));
    EXPECT_FALSE(ink(10, 8) || ink(10, 12));
    // The foreground is still white, so this turns the whole window white; it wipes out the first
    // line and lets the black one show.
    Fill_rect(2, 0, 0, 39, 29);
    Set_fg_colour(2, 0, 0); // index 0: black
    Move_pen(2, 10, 10);
    Draw_line_to(2, 12, 20); // mostly vertical: offsets across x
    EXPECT_EQ(host.pixel(2, 9, 10), 0u);
    EXPECT_EQ(host.pixel(2, 11, 10), 0u);
    EXPECT_EQ(host.pixel(2, 8, 10), white);
    EXPECT_EQ(host.pixel(2, 12, 10), white);
}

TEST_F(PenTest, FarLinesAreClippedBeforeStepping) {
    Move_pen(2, -30000, 5);
    Draw_line_to(2, 30000, 5);
    // The row is 40 pixels wide, so the 60000-pixel line leaves exactly 40.
    EXPECT_EQ(inked().size(), 40u);
    Set_clip_box(2, 5, 0, 9, 29);
    Fill_rect(2, 0, 0, 39, 29);
    // The clip box holds columns 5 to 9 of 30 rows, 150 pixels, of which the 5 in row 5 were inked
    // by the line already.
    EXPECT_EQ(inked().size(), 40u + 5 * 30 - 5);
}

TEST_F(PenTest, DottedLinesFillGapsOnlyWhenOpaque) {
    Set_line_style(2, 0);
    Move_pen(2, 0, 0);
    Draw_line_to(2, 6, 0);
    // Even steps are drawn and odd steps are gaps, which keep the paper until the background mode
    // is set to 1 below.
    EXPECT_TRUE(ink(0, 0) && !ink(1, 0) && ink(2, 0) && !ink(3, 0));
    Set_back_mode(2, 1);
    Set_bg_index(2, 8); // red in the default colours
    Move_pen(2, 0, 1);
    Draw_line_to(2, 6, 1);
    EXPECT_EQ(host.pixel(2, 1, 1), rgb_value(255, 0, 0));
    EXPECT_EQ(host.pixel(2, 0, 1), white);
}

TEST_F(PenTest, PolylinePointTypesTruncateTowardZero) {
    auto doubles = points_of<double>({1.9, 2.9, -1.5, 4.0});
    ASSERT_EQ(Draw_polyline(2, doubles, 2, point_double), 0);
    EXPECT_TRUE(ink(1, 2));
    // -1.5 becomes -1; rounding down would give -2. The current point ends at the last point of
    // the list.
    EXPECT_EQ(pen_state(2).cur_x, -1);
    EXPECT_EQ(pen_state(2).cur_y, 4);
    auto shorts = points_of<std::int16_t>({0, 20, 3, 20, 3, 23});
    ASSERT_EQ(Draw_polyline(2, shorts, 3, point_int16), 0);
    // The first segment stops at x 2, and the corner (3,20) is drawn as the start of the second.
    EXPECT_TRUE(ink(0, 20) && ink(2, 20) && ink(3, 20) && ink(3, 22));
    EXPECT_FALSE(ink(3, 23)) << "the last point is not drawn";
    EXPECT_EQ(Draw_polyline(2, shorts, 0, point_int16), -1);
    // Point type 9 draws nothing the test looks for and still returns 0, whereas zero points and
    // mix operation 7 return -1.
    EXPECT_EQ(Draw_polyline(2, shorts, 3, 9), 0);
    EXPECT_EQ(Draw_polyline_op(2, 7, shorts, 3, point_int16), -1);
}

TEST_F(PenTest, XorPolylineUndoesItself) {
    auto line = points_of<std::int32_t>({2, 2, 30, 9});
    Draw_polyline_op(2, int(MixOp::pen_xor_screen), line, 2, point_int32);
    // 0x123456 ^ 0xFFFFFF is 0xEDCBA9, and applying white once more gives 0x123456 back.
    EXPECT_EQ(host.pixel(2, 2, 2), paper ^ white);
    Draw_polyline_op(2, int(MixOp::pen_xor_screen), line, 2, point_int32);
    EXPECT_TRUE(inked().empty());
}

TEST_F(PenTest, PatternFillIsAnchoredAtTheWindowOrigin) {
    std::array<std::int32_t, 8> rows = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    Set_fill_pattern(2, rows);
    Fill_rect(2, 3, 3, 12, 9);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 3 && x <= 12 && y >= 3 && y <= 9;
            // Row and bit come from the window coordinates, not from the corner of the rectangle.
            // At (4,3) row 3 is 0x55 and its bit 4 is set, so the pixel is white; at (3,3) bit 3
            // is clear and the paper stays.
            bool lit = inside && ((rows[y & 7] >> (x & 7)) & 1);
            ASSERT_EQ(host.pixel(2, x, y), lit ? white : paper) << x << "," << y;
        }
    std::array<std::int32_t, 8> solid;
    // -1 sets all bits in each row, which is a solid fill, so the state then holds no pattern at
    // all.
    solid.fill(-1);
    Set_fill_pattern(2, solid);
    EXPECT_FALSE(pen_state(2).fill_pattern.has_value());
}

TEST_F(PenTest, TrapezoidCoversPixelCentresInside) {
    ASSERT_EQ(Fill_trapezoid(2, 0, 10, 0, 0, 10, 10), 0);
    // The edges lie at 0 and 10 and pixel centres at 0.5 to 9.5, so 10 by 10 pixels are filled.
    // Fill_rect differs: its corners are inclusive.
    EXPECT_EQ(inked().size(), 100u);
    EXPECT_TRUE(ink(9, 9));
    EXPECT_FALSE(ink(10, 9) || ink(9, 10));
}

TEST_F(PenTest, OneBitImagesUseOppositeInkSenses) {
    const std::uint8_t rows[2] = {0x01, 0x80}; // bit 0 leftmost: (0,0) and (7,1)
    ASSERT_EQ(Draw_bitmap(2, 0, 4, 4, 11, 5, rows), 0);
    EXPECT_EQ(inked(), (std::vector<std::pair<int, int>>{{4, 4}, {11, 5}}));
    EXPECT_EQ(Draw_bitmap(2, 0, 4, 4, 3, 5, rows), -1);
    Fill_rect(2, 0, 0, 39, 29);
    Set_fg_index(2, 0);
    const std::uint8_t mono[2] = {0x7F, 0xFF}; // one row padded to 16 bits; clear high bit is ink
    ASSERT_EQ(blit_mono_bits(2, 20, 20, 9, 1, mono), 0);
    EXPECT_EQ(host.pixel(2, 20, 20), 0u);
    EXPECT_EQ(host.pixel(2, 21, 20), white);
}

TEST_F(PenTest, OverlappingCopyKeepsTheSource) {
    for (int x = 0; x < 10; ++x)
        host.windows[2].pixels[x] = static_cast<std::uint32_t>(x + 1);
    // Columns 0 to 8 move one to the right onto themselves. Copying from left to right in place
    // would spread the value 1 along the row.
    ASSERT_EQ(Copy_window_area(2, 0, 0, 8, 0, 1, 0), 0);
    for (int x = 1; x < 10; ++x)
        EXPECT_EQ(host.pixel(2, x, 0), static_cast<std::uint32_t>(x));
}

TEST_F(PenTest, SavedAreasComeBackExactly) {
    Move_pen(2, 0, 3);
    Draw_line_to(2, 39, 3);
    AreaHandle saved = 0;
    ASSERT_EQ(Save_window_area(2, 0, 0, 39, 29, saved), 0);
    ASSERT_NE(saved, 0u);
    std::vector<std::uint32_t> before = host.windows[2].pixels;
    Fill_rect(2, 0, 0, 39, 29);
    ASSERT_EQ(Restore_window_area(2, 0, 0, saved), 0);
    EXPECT_EQ(host.windows[2].pixels, before);
    EXPECT_EQ(Free_window_area(saved), 0);
    EXPECT_EQ(Free_window_area(saved), -1);
    EXPECT_EQ(Restore_window_area(2, 0, 0, saved), -1);
    // A rectangle reaching past the window keeps its pixels in place.
    host.windows[2].pixels[0] = 0xABCDEF;
    // Pixel (0,0) lies 5 in and 5 down in this area, so restoring at the same corner (-5,-5) must
    // bring it back to (0,0).
    ASSERT_EQ(Save_window_area(2, -5, -5, 3, 3, saved), 0);
    host.windows[2].pixels[0] = paper;
    ASSERT_EQ(Restore_window_area(2, -5, -5, saved), 0);
    EXPECT_EQ(host.pixel(2, 0, 0), 0xABCDEFu);
}

TEST_F(PenTest, RawBitsAreFourBytesAPixel) {
    host.windows[2].pixels[0] = rgb_value(10, 20, 30);
    std::int64_t size = 0;
    Query_bits_size(0, 0, 0, 2, 1, size);
    // The corners are inclusive: columns 0 to 2 and rows 0 to 1 make 3 * 2 pixels of 4 bytes, 24
    // in all. Each pixel is stored blue, green, red, 0.
    EXPECT_EQ(size, 3 * 2 * 4);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(size));
    ASSERT_EQ(Read_window_bits(2, 0, 0, 0, 2, 1, bits), 0);
    EXPECT_EQ(bits[0], 30);
    EXPECT_EQ(bits[1], 20);
    EXPECT_EQ(bits[2], 10);
    EXPECT_EQ(bits[3], 0);
    ASSERT_EQ(Write_window_bits(2, 0, 5, 5, 7, 6, bits), 0);
    EXPECT_EQ(host.pixel(2, 5, 5), rgb_value(10, 20, 30));
    std::vector<std::uint8_t> small(4);
    EXPECT_EQ(Read_window_bits(2, 0, 0, 0, 2, 1, small), -1);
}

TEST_F(PenTest, IndexColoursAreClampedByScreenDepth) {
    Set_fg_colour(2, 0, 300);
    EXPECT_EQ(pen_state(2).fg_colour, palette_index(255));
    init_screen(4);
    Set_fg_colour(2, 0, 40);
    // With four planes the two setters limit 40 differently: Set_fg_colour stops at 32,
    // Set_fg_index at 15.
    EXPECT_EQ(pen_state(2).fg_colour, palette_index(32));
    Set_fg_index(2, 40);
    EXPECT_EQ(pen_state(2).fg_colour, palette_index(15));
    EXPECT_EQ(Set_colour_mode(2, colour_mode_rgb), -1);
    EXPECT_EQ(Set_fg_colour(2, 1, 3), -1);
    init_screen(display_planes);
    ASSERT_EQ(Set_colour_mode(2, colour_mode_rgb), 0);
    // The top byte 0xAB is dropped; 0x33 is red, 0x22 green and 0x11 blue.
    Set_fg_colour(2, 0, 0xAB112233);
    Draw_point(2, 0, 0);
    EXPECT_EQ(host.pixel(2, 0, 0), 0x112233u) << "red in the low byte";
}

TEST_F(PenTest, PushAndPopRestoreThePen) {
    EXPECT_EQ(Pop_pen_state(2), -1);
    Set_clip_box(2, 1, 1, 20, 20);
    Push_pen_state(2);
    std::array<std::int32_t, 8> rows = {1, 2, 3, 4, 5, 6, 7, 8};
    Set_fill_pattern(2, rows);
    Set_fg_index(2, 9);
    Push_pen_state(2);
    Set_fg_index(2, 4);
    Set_line_weight(2, 5);
    Pop_pen_state(2);
    EXPECT_EQ(pen_state(2).fg_colour, palette_index(9));
    EXPECT_TRUE(pen_state(2).fill_pattern.has_value());
    // The clip was on when the first state was pushed. Clearing it turns it off but leaves the
    // stored box equal to the saved one, so the last pop does not turn it on again.
    Clear_clip_box(2);
    Pop_pen_state(2);
    EXPECT_EQ(pen_state(2).fg_colour, palette_index(largest_index()));
    EXPECT_FALSE(pen_state(2).fill_pattern.has_value());
    EXPECT_EQ(pen_state(2).line_weight, 0);
    EXPECT_FALSE(pen_state(2).clip_active) << "an equal stored box is not selected again";
    EXPECT_EQ(saved_pen_count(2), 0);
}

TEST_F(PenTest, HiddenWindowsDrawNothingAndEmptyEntriesFail) {
    host.windows[2].iconic = true;
    Move_pen(2, 3, 3);
    EXPECT_EQ(Draw_line_to(2, 9, 9), 0);
    EXPECT_EQ(pen_state(2).cur_x, 3) << "the current point stays";
    EXPECT_EQ(Fill_rect(2, 0, 0, 39, 29), 0);
    EXPECT_TRUE(inked().empty());
    EXPECT_EQ(Move_pen(2, 7, 7), 0);
    EXPECT_EQ(pen_state(2).cur_x, 7);
    EXPECT_EQ(Fill_rect(7, 0, 0, 1, 1), -1);
    // 66 & 63 is 2, so this reaches the open window; window 7 above was not opened and gives -1.
    EXPECT_EQ(Draw_point(2 + 64, 0, 0), 0) << "numbers are masked with 63";
}

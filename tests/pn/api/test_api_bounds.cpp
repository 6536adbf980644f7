// Numbers from a client's block at the ends of their range: each is bounded before it enters
// arithmetic, or refused, in both protocols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "forms/library.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_protocol.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/render/view_table.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"
#include "resources/embedded.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;
// The extreme 32-bit columns have no room for further arithmetic: subtracting from int_min, or
// adding to int_max, overflows unless the value is bounded first.
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Writes the low byte first whatever the byte order of the host, and fills any gap before the
// offset with zeros, so fields can be set in any order.
void put_u32(bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// Copies the bit pattern and not the value, so a NaN or an infinity reaches the block unchanged.
// The low word goes first, which makes the eight bytes little-endian.
void put_f64(bytes& b, std::size_t at, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(b, at, std::uint32_t(bits));
    put_u32(b, at + 4, std::uint32_t(bits >> 32));
}

/// The text window on the offscreen frame, with a row wide enough to scroll sideways.
class Bounds : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        resources::install_embedded_resources();
        // The forms library stays initialised from one test to the next, as TearDown does not
        // close it, so only the first test has to start it.
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        pn::reset_status_output();
        pn::reset_text_window();
        pn::window_settings ws;
        ws.x = 40, ws.y = 300, ws.width = 300, ws.height = 120;
        pn::textwin_create(ws);
        ASSERT_NE(pn::textwin_window(), 0);
        view_table_reset();
        // Set after the reset. The tests address views by number, and TearDown puts the count back
        // to 0 for tests outside this fixture.
        view_tables().count = view_table_size;
        api_set_started_for_tests(true);
        apiold_fill_function_table();
    }
    void TearDown() override {
        api_set_started_for_tests(false);
        view_tables().count = 0;
        pn::reset_text_window();
        pn::reset_status_output();
    }
};

TEST_F(Bounds, TheTextWindowScrollsToAColumnInsideItsRowsWhateverTheBlockSays) {
    const std::string wide(400, 'w');
    struct Case {
        std::uint32_t flags;
        std::int32_t column;
        bool at_start; ///< the window shows the row from its first column
    };
    // Columns travel as unsigned words and are cast back by the receiver, so int_min is sent as
    // 0x80000000. The int_max rows must scroll, yet stop within the row; column 3 when centred
    // would begin left of the row and is held at column 0.
    const Case cases[] = {
        {0, int_min, true},
        {pn::block_centre_column, int_min, true},
        {0, -1, true},
        {pn::block_centre_column, int_min + 1, true},
        {0, int_max, false},
        {pn::block_centre_column, int_max, false},
        {pn::block_clear, 0, true},
        {pn::block_centre_column, 3, true},
    };
    for (const Case& c : cases) {
        bytes block(16, 0);
        // The clear flag goes into each request, so neither the rows nor the scroll position of
        // the case before can decide the result.
        put_u32(block, 0, pn::block_clear | c.flags);
        put_u32(block, 4, std::uint32_t(c.column));
        put_u32(block, 12, 1);
        // The text follows the 16-byte header and counts its terminator: 16 + 400 + 1 = 417 bytes.
        block.insert(block.end(), wide.begin(), wide.end());
        block.push_back(0);
        EXPECT_EQ(api_dispatch(16, block), api_status::done) << c.column;
        // Compares two booleans, so a window that failed to scroll for int_max fails just as one
        // that scrolled for int_min does.
        EXPECT_EQ(pn::textwin().first_column == 0, c.at_start) << c.flags << " " << c.column;
        EXPECT_GE(pn::textwin().cursor.column, 0) << c.column;

        // The polled protocol's function 16: flags +16, column +20, size +24, has text +29.
        std::array<std::uint8_t, apiold_record_bytes> record{};
        record[apiold_at::function] = 16;
        // Offsets in this scratch block are those of the whole record. Copying only from the data
        // offset on keeps its leading zeros from wiping the function number already stored.
        bytes fields(apiold_at::data, 0);
        put_u32(fields, 16, pn::block_clear | c.flags);
        put_u32(fields, 20, std::uint32_t(c.column));
        put_u32(fields, 24, std::uint32_t(wide.size() + 1));
        std::copy(fields.begin() + apiold_at::data, fields.end(), record.begin() + apiold_at::data);
        record[29] = 1;
        // Text and terminator take 401 bytes from offset 286, so the record must hold at least 687
        // bytes.
        std::memcpy(record.data() + 286, wide.c_str(), wide.size() + 1);
        EXPECT_EQ(apiold_execute(record, {}), api_status::done) << c.column;
        EXPECT_EQ(pn::textwin().first_column == 0, c.at_start) << "polled " << c.flags << " " << c.column;
    }
}

/// A view block of function 2 for view n that would be accepted; the case then spoils one value.
bytes view_block(std::int32_t n) {
    // Unset fields stay zero. The values below must all pass, because a second bad value could
    // cause the refusal in place of the one a case puts in.
    bytes b(136, 0);
    put_u32(b, 0, std::uint32_t(n));
    put_u32(b, 8, 100), put_u32(b, 12, 200), put_u32(b, 16, 300);
    put_f64(b, 24, 5000);
    put_u32(b, 32, 900), put_u32(b, 36, 900), put_u32(b, 40, 900);
    put_f64(b, 88, 60), put_f64(b, 96, 30), put_f64(b, 104, 45), put_f64(b, 112, 40), put_f64(b, 120, 1);
    put_u32(b, 128, 1); // no redraw
    return b;
}

TEST_F(Bounds, ViewValuesOutOfRangeOrNotNumbersAreRefusedLikeAConeAngle) {
    struct Case {
        std::int32_t view;
        std::size_t at;
        double value;
    };
    // The finite rows try the limits from both sides: 0.5 and 3e10 surround the accepted 5000 at
    // offset 24, and 3e10 does not fit in 32 bits either. Offsets from 88 on are tried on the main
    // view only.
    const Case cases[] = {
        {view_plan, 24, nan},   {view_plan, 24, inf},  {view_elevation, 24, -5000}, {view_plan, 24, 0.5},
        {view_plan, 24, 3e10},  {view_main, 88, nan},  {view_main, 96, nan},        {view_main, 104, -inf},
        {view_main, 96, 1e300}, {view_main, 112, nan}, {view_main, 112, 150},       {view_main, 112, -1},
        {view_main, 120, nan},  {view_main, 120, 11},
    };
    for (const Case& c : cases) {
        // A copy, not a reference, so it still holds the old values if the request writes to the
        // view.
        const view_record before = view_at(c.view);
        bytes b = view_block(c.view);
        put_f64(b, c.at, c.value);
        EXPECT_EQ(api_dispatch(2, b), api_status::bad_cone_angle) << c.view << " +" << c.at << " " << c.value;
        // A block stored in part before the refusal would show here as the 100 from view_block.
        EXPECT_EQ(view_at(c.view).target.x, before.target.x);
        EXPECT_EQ(view_at(c.view).screen_dist, before.screen_dist);
    }
}

TEST_F(Bounds, ThePolledProtocolRefusesSunAnglesThatAreNotNumbers) {
    // In this record the five angle values lie 8 bytes lower than in the block of view_block, so
    // 88 and 96 hold the 30 and 45 written below until the NaN replaces one of them.
    for (const std::size_t at : {std::size_t(88), std::size_t(96)}) {
        std::array<std::uint8_t, apiold_record_bytes> record{};
        record[apiold_at::function] = 2;
        bytes fields(apiold_at::data, 0);
        put_u32(fields, 24, 100), put_u32(fields, 48, 900);
        put_f64(fields, 80, 60), put_f64(fields, 88, 30), put_f64(fields, 96, 45);
        put_f64(fields, 104, 40), put_f64(fields, 112, 1);
        put_f64(fields, at, nan);
        std::copy(fields.begin() + apiold_at::data, fields.end(), record.begin() + apiold_at::data);
        const view_record before = view_at(view_main);
        EXPECT_EQ(apiold_execute(record, {}), api_status::bad_cone_angle) << at;
        EXPECT_EQ(view_at(view_main).target.x, before.target.x);
    }
}

} // namespace

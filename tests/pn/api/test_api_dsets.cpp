// Display-set requests through the dispatcher: the blocks as clients build them, the statuses, and
// what the sets look like afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "base/status.hpp"
#include "pn/api/api_dsets.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/display_sets/dset_fixture.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/render/view_table.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

/// A block written by offset, growing as needed.
struct block_builder {
    // Gaps between written fields are zero, so a test states only the fields it cares about and
    // the rest read as unset.
    bytes b;
    // Stores the low byte first and returns the builder, so that calls can be chained; the other
    // writers do the same.
    block_builder& u16(std::size_t at, std::uint16_t v) {
        grow(at + 2);
        b[at] = std::uint8_t(v);
        b[at + 1] = std::uint8_t(v >> 8);
        return *this;
    }
    block_builder& u32(std::size_t at, std::uint32_t v) {
        grow(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return *this;
    }
    // Goes through the bit pattern, so the bytes come out low first on any host.
    block_builder& f64(std::size_t at, double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        grow(at + 8);
        for (int i = 0; i < 8; ++i)
            b[at + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
        return *this;
    }
    // Adds the terminator but does not clear what lies beyond it, so a shorter text over a longer
    // one leaves the old tail in place.
    block_builder& text(std::size_t at, std::string_view t) {
        grow(at + t.size() + 1);
        std::copy(t.begin(), t.end(), b.begin() + std::ptrdiff_t(at));
        b[at + t.size()] = 0;
        return *this;
    }
    // Sets the exact length, and so cuts off data as well as padding. Call it after the fields it
    // must cover, or with a length known to reach them.
    block_builder& size(std::size_t n) {
        b.resize(n, 0);
        return *this;
    }
    // Never shrinks the block, so fields may be written in any order.
    void grow(std::size_t n) {
        if (b.size() < n) b.resize(n, 0);
    }
};

// Does not check the length: the reply must hold four bytes from the offset on. Tests therefore
// assert the status first, since a refused request leaves the reply empty.
std::uint32_t word(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::int32_t iword(const bytes& b, std::size_t at) {
    return std::int32_t(word(b, at));
}
double f64(const bytes& b, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[at + std::size_t(i)];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
// Reads up to the first zero byte, so the reply must hold a terminator at or after the offset.
std::string text_at(const bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

/// Function 10's block.
bytes definition(int id, std::uint16_t flags, std::string_view name, const std::vector<std::string>& lines,
                 const char* description = nullptr) {
    // Criterion lines sit in slots of 256 bytes from offset 268, and the description follows the
    // last slot. With two lines it starts at 268 + 512 = 780.
    block_builder k;
    k.u16(0, std::uint16_t(id)).u16(2, flags).text(4, name).u32(260, description ? 1 : 0);
    k.u32(264, std::uint32_t(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        k.text(268 + 256 * i, lines[i]);
    // Pads the last line to its full slot before the description is placed behind it.
    k.size(268 + 256 * lines.size());
    if (description) k.text(268 + 256 * lines.size(), description);
    // Keeps room for one line slot, 268 + 256 = 524 bytes, even when no lines are given.
    k.size(std::max<std::size_t>(k.b.size(), 524));
    return k.b;
}

/// The addressing of functions 9, 11, 12, 28 and 29: by id, or by name.
bytes by_id(int id, std::size_t size = 260) {
    // The flag bytes stay zero, which selects addressing by id. The default size is the 4-byte
    // head and a name field of 256.
    return block_builder().u16(0, std::uint16_t(id)).size(size).b;
}
bytes by_name(std::string_view name, std::size_t size = 260) {
    // The id stays 0, so a request that wrongly read it could not find the set by chance.
    return block_builder().u16(2, 1).text(4, name).size(size).b;
}

// Runs requests through the dispatcher and keeps the last reply with a count of replies, so a test
// can tell a refused request from one that answered with an empty block.
class ApiDsets : public DsetTest {
  protected:
    bytes reply;
    int replies = 0;
    void SetUp() override {
        DsetTest::SetUp();
        handles_reset_for_tests();
        view_table_reset();
        api_set_started_for_tests(true);
        api_fill_function_table();
        // The sink copies the bytes, so a test can read them after the dispatcher has returned. It
        // captures this fixture, and TearDown removes it before the fixture goes.
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            ++replies;
            return 0u;
        });
    }
    void TearDown() override {
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        found_list_clear();
        handles_reset_for_tests();
        DsetTest::TearDown();
    }
    std::uint32_t call(std::uint32_t function, const bytes& block = {}) {
        // Cleared before each request; otherwise a refused one would leave the answer of its
        // predecessor to be read.
        reply.clear();
        replies = 0;
        return api_dispatch(function, block);
    }
    /// An element of two objects on the level: the first object evaluation sees comes back.
    display_object* two_object_element(int level) {
        // Starting a new element once and then placing two shapes is what joins them in one group.
        next_element();
        head.level = std::uint8_t(level);
        const std::vector<base::Vec3> v{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        place_shape(head, v, tail);
        place_shape(head, v, tail);
        display_object* o = last();
        // The group's list gives its first object, the one expected to stand for the whole
        // element. An object without a group is returned itself.
        return o->group ? o->group->objects : o;
    }
    // The reply holds a count and then that many handles of four bytes, the first at offset 4.
    std::vector<std::uint32_t> handles_in_reply() const {
        std::vector<std::uint32_t> h;
        for (std::uint32_t i = 0; i < word(reply, 0); ++i)
            h.push_back(word(reply, 4 + 4 * i));
        return h;
    }
};

TEST_F(ApiDsets, DefineListDescribeAndDelete) {
    // Level 3 gets two elements made of three objects in all. The counts of 2 and 3 below rest on
    // this, and the square on level 4 must stay out of both.
    display_object* a = square(3, 1);
    display_object* pair = two_object_element(3);
    square(4, 1);
    ASSERT_EQ(call(10, definition(7, 0, "threes", {"find level 3"}, "pipes\nall of them")), 0u);
    ASSERT_EQ(reply.size(), 4u);
    ASSERT_TRUE(dset_get(7));
    EXPECT_TRUE(in_set(a, 7));
    EXPECT_TRUE(in_set(pair, 7));

    // Each element once without the all-objects flag, every object with it.
    ASSERT_EQ(call(12, by_id(7)), 0u);
    EXPECT_EQ(handles_in_reply().size(), 2u);
    bytes all = by_name("threes");
    // Byte 3 is the high half of the flag word, so by-name addressing in the low half stays on and
    // the word becomes 0x0101.
    all[3] = 1;
    ASSERT_EQ(call(12, all), 0u);
    const auto handles = handles_in_reply();
    EXPECT_EQ(handles.size(), 3u);
    EXPECT_EQ(found_count(), 0) << "the found list is left empty";

    for (std::uint32_t h : handles) {
        ASSERT_EQ(call(13, block_builder().u32(0, h).size(8).b), 0u);
        EXPECT_EQ(word(reply, 8), 3u) << "level";
        EXPECT_EQ(reply[24] | reply[25] << 8, 1) << "one set";
        EXPECT_EQ(reply[26] | reply[27] << 8, 7) << "lowest id";
        // This word is the offset of the name within the reply, so it is tested for 0 before it is
        // followed.
        ASSERT_NE(word(reply, 28), 0u);
        EXPECT_EQ(text_at(reply, word(reply, 28)), "threes");
    }

    ASSERT_EQ(call(29, by_id(7)), 0u);
    ASSERT_EQ(word(reply, 0), 1u);
    // The line comes back rewritten from the stored criterion and not as it was typed, hence the
    // leading space and the capitals.
    EXPECT_EQ(text_at(reply, 8), " FIND Level 3");
    // The description follows the 8-byte head and one line slot of 256 bytes.
    ASSERT_EQ(word(reply, 4), 8u + 256u);
    EXPECT_EQ(text_at(reply, word(reply, 4)), "pipes\nall of them");

    ASSERT_EQ(call(28, by_name("threes")), 0u);
    EXPECT_FALSE(dset_get(7));
    EXPECT_FALSE(in_set(a, 7));
    EXPECT_EQ(call(12, by_id(7)), api_status::bad_dset_id);
    // The sets' use counts must agree again after the delete.
    expect_use_counts();
}

TEST_F(ApiDsets, RefusedDefinitionsChangeNothing) {
    display_object* a = square(3, 1);
    ASSERT_EQ(call(10, definition(7, 0, "threes", {"find level 3"})), 0u);
    ASSERT_EQ(call(10, definition(9, 0, "fours", {"find level 4"})), 0u);
    struct row {
        int id;
        std::uint16_t flags;
        const char* name;
        std::uint32_t status;
    };
    // Flag 1 allows an existing set to be redefined and flag 2 one to be replaced. Ids 0 and 501
    // lie just outside the accepted range. In the last row both the id and the name are taken, by
    // different sets, and the answer is about the id.
    for (const row& r :
         {row{0, 3, "x", api_status::bad_dset_id}, row{501, 3, "x", api_status::bad_dset_id},
          row{8, 3, "", api_status::dset_not_found}, row{7, 2, "threes", api_status::dset_exists},
          row{8, 1, "threes", api_status::name_taken}, row{9, 1, "new", api_status::id_taken},
          row{9, 1, "threes", api_status::id_taken}}) {
        // The criterion differs from that of either stored set, so a definition that slipped
        // through would drop the level 3 square from set 7.
        EXPECT_EQ(call(10, definition(r.id, r.flags, r.name, {"find level 5"})), r.status) << r.id << r.name;
        EXPECT_EQ(replies, 0);
        EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{7, 9}));
        EXPECT_EQ(dset_get(7)->name, "threes");
        EXPECT_TRUE(in_set(a, 7));
    }

    // Counts, lengths and terminators are checked against the block.
    bytes cut = definition(8, 0, "new", {"find level 3", "find level 4"});
    // Two lines need 268 + 512 = 780 bytes, but only 624 are left, so the second slot is cut
    // short.
    cut.resize(268 + 256 + 100);
    EXPECT_EQ(call(10, cut), api_status::short_block);
    bytes no_end = definition(8, 0, "new", {"find level 3"}, "description");
    no_end.back() = 'x';
    // The description starts at 524 and has 11 characters, so a length of 535 ends the block on
    // its last letter with no terminator.
    no_end.resize(268 + 256 + 11);
    EXPECT_EQ(call(10, no_end), api_status::short_block);
    bytes huge = definition(8, 0, "new", {"find level 3"});
    // Makes the line count 0x40000001. Times 256 in 32 bits that wraps round to 256, which would
    // seem to fit this block, so the count has to be bounded before it is multiplied.
    huge[264 + 3] = 0x40;
    EXPECT_EQ(call(10, huge), api_status::short_block);
    EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{7, 9}));
}

TEST_F(ApiDsets, RedefiningKeepsTheManipulationAndReplacingMovesTheId) {
    display_object* a = square(3, 1);
    display_object* b = square(4, 1);
    ASSERT_EQ(call(10, definition(7, 0, "threes", {"find level 3"})), 0u);
    dset_record& r = *dset_get(7);
    // The manipulation is put straight into the record, so the redefinition below has something to
    // keep.
    r.hide = true;
    r.has_move = true;
    r.dist_delta = {5, 0, 0};
    dset_material m = dset_new_material();
    m.name = "steel";
    m.palette_name = "plant";
    m.values.color = {1.0f, 0.5f, 0.0f};
    r.material = m;
    // Cleared on purpose: the colour word found after the redefinition must then have been worked
    // out afresh.
    r.colour = 0;
    r.kept_text().move_lines = {"unknown line"};

    ASSERT_EQ(call(10, definition(7, 1, "threes", {"find level 4"})), 0u);
    // Looked up again, as the redefinition may have put another record in the place of the first.
    const dset_record& again = *dset_get(7);
    EXPECT_TRUE(again.hide);
    EXPECT_TRUE(again.has_move);
    EXPECT_EQ(again.dist_delta.x, 5.0f);
    ASSERT_TRUE(again.material);
    EXPECT_EQ(again.material->name, "steel");
    // Red 1.0 gives 255 in the low byte and green 0.5 gives 127 in the next, so the word is 0x7F00
    // + 0xFF = 0x7FFF.
    EXPECT_EQ(again.colour, 0x00007FFFu) << "the colour word comes from the kept material";
    EXPECT_FALSE(again.kept && !again.kept->move_lines.empty()) << "the kept file text goes";
    EXPECT_FALSE(in_set(a, 7));
    EXPECT_TRUE(in_set(b, 7));

    // Naming set 7 for the free id 9 with the replace flag moves it there.
    ASSERT_EQ(call(10, definition(9, 2, "threes", {"find level 3"})), 0u);
    // The old id 7 is free again: the set has moved and was not copied.
    EXPECT_EQ(dset_ids_in_use(), (std::vector<int>{9}));
    EXPECT_TRUE(dset_get(9)->hide);
    EXPECT_FALSE(dset_get(9)->material) << "id 9 had no material";
    EXPECT_TRUE(in_set(a, 9));
    expect_use_counts();
}

TEST_F(ApiDsets, AMalformedLineStoresTheRestAndAnswersTwelve) {
    display_object* a = square(3, 1);
    // The status reports the bad line although the set is stored with the good one, so a client
    // must not take this answer to mean that nothing changed.
    EXPECT_EQ(call(10, definition(4, 0, "mixed", {"find level 3", "find nonsense here"})),
              api_status::bad_search);
    EXPECT_EQ(replies, 0);
    ASSERT_TRUE(dset_get(4));
    EXPECT_EQ(dset_get(4)->lines.size(), 1u);
    EXPECT_TRUE(in_set(a, 4));
    // A description line that would end the description in the file is refused before anything.
    EXPECT_EQ(call(10, definition(5, 0, "desc", {"find level 3"}, "a\n<Definition>")),
              api_status::bad_search);
    EXPECT_FALSE(dset_get(5));
    // No lines at all: the set is stored and holds nothing.
    EXPECT_EQ(call(10, definition(6, 0, "empty", {})), 0u);
    ASSERT_TRUE(dset_get(6));
    EXPECT_FALSE(in_set(a, 6));
}

TEST_F(ApiDsets, RangesAttributesAndManipulations) {
    // A square centred on 10, 20 that reaches 1 to each side, so its range in x is 9 to 11.
    square(3, 1, 10, 20, 0);
    ASSERT_EQ(call(10, definition(2, 0, "threes", {"find level 3"})), 0u);
    ASSERT_EQ(call(10, definition(3, 0, "none", {"find level 9"})), 0u);
    ASSERT_EQ(call(9, by_id(2)), 0u);
    // The low corner comes first, so the high x follows three words later at offset 12.
    EXPECT_EQ(iword(reply, 0), 9);
    EXPECT_EQ(iword(reply, 12), 11);
    EXPECT_EQ(call(9, by_id(3)), api_status::empty_range);
    // Names are compared with their case: the stored one is "threes".
    EXPECT_EQ(call(9, by_name("Threes")), api_status::dset_not_found);

    // Without a move both reference points lie at the centre of the set's range.
    ASSERT_EQ(call(11, by_id(2)), 0u);
    ASSERT_EQ(reply.size(), 600u);
    // The two reference points are at 568 and 580, and the zero at 528 says there is no move.
    EXPECT_EQ(iword(reply, 568), 10);
    EXPECT_EQ(iword(reply, 572), 20);
    EXPECT_EQ(iword(reply, 580), 10);
    EXPECT_EQ(iword(reply, 528), 0);

    // A move with angles outside a turn: they come back within 0..359.
    block_builder set;
    // The block is a 264-byte head followed by the same 600 bytes that function 11 returns, 864 in
    // all. An offset of 264 + n here is therefore offset n in that reply.
    set.u16(0, 2).size(864);
    set.u32(264 + 528, 1).u32(264 + 532, 7).f64(264 + 544, -30).f64(264 + 552, 725.9).f64(264 + 560, -360);
    set.u32(264 + 568, 1).u32(264 + 580, 2).u32(264 + 0, 1);
    ASSERT_EQ(call(30, set.b), 0u);
    ASSERT_EQ(call(11, by_id(2)), 0u);
    EXPECT_EQ(iword(reply, 0), 1) << "hide";
    EXPECT_EQ(iword(reply, 528), 1) << "move";
    EXPECT_EQ(iword(reply, 532), 7);
    // Whole turns are taken out and fractions dropped: -30 becomes 330, 725.9 becomes 725 - 720 =
    // 5, and -360 becomes 0.
    EXPECT_EQ(f64(reply, 544), 330.0);
    EXPECT_EQ(f64(reply, 552), 5.0);
    EXPECT_EQ(f64(reply, 560), 0.0);
    EXPECT_EQ(iword(reply, 568), 1);
    EXPECT_EQ(iword(reply, 580), 2);

    // Colour by a material that no palette holds is refused and changes nothing.
    block_builder colour = set;
    colour.u32(264 + 12, 1).text(264 + 16, "no-such-palette").text(264 + 272, "nothing");
    EXPECT_EQ(call(30, colour.b), api_status::manipulation_refused);
    // The flag is still off, so the material was looked up before anything in the set was changed.
    EXPECT_FALSE(dset_get(2)->colour_flag);
    // Function 30 tests the whole by-name word.
    block_builder named = set;
    // The word 0x100 is not zero, but its low byte is. Function 30 takes it as by name, while
    // function 11 below looks at the low byte alone and goes by the id.
    named.u16(2, 0x100).text(4, "threes");
    EXPECT_EQ(call(30, named.b), 0u);
    EXPECT_EQ(call(11, block_builder().u16(0, 2).u16(2, 0x100).size(260).b), 0u)
        << "its low byte is 0: by id";
}

TEST_F(ApiDsets, NamesIdsAndDefaults) {
    ASSERT_EQ(call(10, definition(12, 0, "Racks", {"find level 3"})), 0u);
    ASSERT_EQ(call(34, block_builder().u32(0, 0x10000u | 12).b), 0u) << "the low 16 bits are the id";
    EXPECT_EQ(text_at(reply, 0), "Racks");
    EXPECT_EQ(call(34, block_builder().u32(0, 13).b), api_status::bad_dset_id);
    ASSERT_EQ(call(35, block_builder().text(0, "Racks").size(256).b), 0u);
    EXPECT_EQ(word(reply, 0), 12u);
    EXPECT_EQ(call(35, block_builder().text(0, "racks").size(256).b), api_status::dset_not_found);

    // The first word is sent as 5 and comes back as 1: any value but zero counts as on.
    ASSERT_EQ(call(32, block_builder().u32(0, 5).u32(4, 0).u32(8, 1).size(16).b), 0u);
    ASSERT_EQ(call(31), 0u);
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(word(reply, 0), 1u);
    EXPECT_EQ(word(reply, 4), 0u);
    EXPECT_EQ(word(reply, 8), 1u);
    EXPECT_EQ(call(78), 0u);
}

TEST_F(ApiDsets, FindElementsChecksItsCountAndCriteria) {
    display_object* a = square(3, 1);
    display_object* pair = two_object_element(3);
    square(4, 1);
    auto search = [](std::uint32_t flags, const std::vector<std::string>& lines) {
        block_builder k;
        // Criteria start at offset 8 in slots of 256 bytes, and the block never drops below one
        // slot, 264 bytes.
        k.u32(0, flags).u32(4, std::uint32_t(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i)
            k.text(8 + 256 * i, lines[i]);
        k.size(std::max<std::size_t>(264, 8 + 256 * lines.size()));
        return k.b;
    };
    ASSERT_EQ(call(33, search(0, {"find level 3"})), 0u);
    // With flag 0 a grouped element answers with one handle, that of its first object. Flag 1
    // below lists each object.
    EXPECT_EQ(handles_in_reply(), (std::vector<std::uint32_t>{handle_of(a), handle_of(pair)}));
    ASSERT_EQ(call(33, search(1, {"find level 3"})), 0u);
    EXPECT_EQ(handles_in_reply().size(), 3u);
    EXPECT_EQ(found_count(), 0);
    EXPECT_EQ(call(33, search(0, {"find level 99"})), api_status::bad_search);
    bytes too_many = search(0, {"find level 3"});
    // Claims two lines, which need 8 + 512 = 520 bytes, in a block of 264.
    too_many[4] = 2;
    EXPECT_EQ(call(33, too_many), api_status::short_block);
}

TEST_F(ApiDsets, LabelsOfManyElementsCheckTheirHandles) {
    display_object* a = square(3, 1);
    block_builder k;
    k.u32(0, 3).u32(4, 0).u32(8, 1).u32(12, 1);
    // Three handles fill offsets 16 to 27, so the strings start at 28. Only the first handle
    // belongs to an element made here; the other two are invented numbers that must be tolerated.
    k.u32(16, handle_of(a)).u32(20, 8 * 999).u32(24, 5);
    k.text(28, "service").text(36, "steam");
    // Elements without labels are skipped; the request is still done.
    ASSERT_EQ(call(77, k.b), 0u);
    EXPECT_EQ(reply.size(), 4u);
    bytes cut = k.b;
    // 200 handles would take 800 bytes, far more than the 42 of this block.
    cut[0] = 200;
    EXPECT_EQ(call(77, cut), api_status::short_block);
    bytes unended = k.b;
    // Overwrites the terminator of the last string, which would otherwise be read past the end of
    // the block.
    unended.back() = 'x';
    EXPECT_EQ(call(77, unended), api_status::short_block);
}

TEST_F(ApiDsets, AnElementOfSetZeroCountsItAndNamesItAsTheLowest) {
    display_object* a = square(3, 1);
    // Made directly through the fixture, because function 10 refuses id 0.
    define(0, "set zero", "find level 3");
    ASSERT_EQ(call(10, definition(7, 0, "threes", {"find level 3"})), 0u);
    ASSERT_TRUE(in_set(a, 0) && in_set(a, 7));
    ASSERT_EQ(call(13, block_builder().u32(0, handle_of(a)).size(8).b), 0u);
    EXPECT_EQ(reply[24] | reply[25] << 8, 2) << "sets 0 and 7";
    // Set 0 is a real answer here, not a sign that the element is in no set; the count before it
    // tells the two apart.
    EXPECT_EQ(reply[26] | reply[27] << 8, 0) << "the lowest id";
    ASSERT_NE(word(reply, 28), 0u);
    EXPECT_EQ(text_at(reply, word(reply, 28)), "set zero");
}

TEST_F(ApiDsets, RequestsNeverWaitOnABoxAndSayWhatWentWrongInTheTextWindow) {
    // Boxes and questions stand in for the program's modal ones: a request must reach none.
    int boxes = 0;
    dset_ui_hooks ui;
    ui.note = [&](const std::string&) { ++boxes; };
    ui.error_box = [&](const std::string&, const std::string&, const std::string&) { ++boxes; };
    dset_ui_set_hooks(ui);
    mat_ui_hooks materials;
    materials.note = [&](const std::string&) { ++boxes; };
    materials.ask = [&](const std::string&, const std::string&, const std::string&, bool) {
        // The comma counts the question and then answers no, so a request that did ask would fail
        // the count instead of hanging.
        return ++boxes, mat_answer::no;
    };
    mat_set_ui_hooks(materials);
    std::string text_window;
    // The earlier sink is kept and put back at the end, since this one writes to a local string.
    base::StatusSink kept = base::set_status_sink([&](std::string_view t) { text_window += t; });

    square(3, 1);
    ASSERT_EQ(call(10, definition(1, 0, "first", {"find level 3"})), 0u);
    // Two sets that name each other: the second definition closes the cycle.
    ASSERT_EQ(call(10, definition(2, 0, "second", {"find display set first"})), 0u);
    // Flag 1 lets set 1 be redefined. Its new line names the second set, which already names the
    // first, so neither could be evaluated before the other.
    EXPECT_EQ(call(10, definition(1, 1, "first", {"find display set second"})), api_status::bad_search);
    EXPECT_NE(text_window.find("Cyclic"), std::string::npos) << text_window;
    EXPECT_NE(text_window.find("Cycle in Display Set ids"), std::string::npos) << text_window;

    // A damaged palette gives no note box either: the request is refused.
    const std::string palette = testing::TempDir() + "damaged_request.pal";
    {
        std::FILE* f = std::fopen(palette.c_str(), "wb");
        ASSERT_TRUE(f);
        // The first line is a palette header and the second is not valid, so reading gets as far
        // as the contents before it fails.
        std::fputs("RL_PL--0\nnonsense words\n", f);
        std::fclose(f);
    }
    block_builder colour;
    colour.u16(0, 2).size(864);
    colour.u32(264 + 12, 1).text(264 + 16, palette).text(264 + 272, "steel");
    EXPECT_EQ(call(30, colour.b), api_status::manipulation_refused);
    std::remove(palette.c_str());
    EXPECT_EQ(boxes, 0);
    EXPECT_NE(text_window.find("syntax error"), std::string::npos) << text_window;

    // Outside requests the program's boxes are used again.
    dset_error_box("a box", "", "");
    // This also proves that the counting hooks were in place, so the zero above means that no box
    // was asked for.
    EXPECT_EQ(boxes, 1);
    base::set_status_sink(std::move(kept));
    // The hooks refer to the local counter and are removed before it goes out of scope.
    mat_set_ui_hooks({});
    dset_ui_set_hooks({});
}

} // namespace

/*
 * Sends numbered requests with raw little-endian blocks into api_dispatch and checks the returned
 * status together with the bytes that a capturing reply sink received. The Dispatch fixture resets
 * handles, model and view table before a test, and its call() clears the previous reply first, so
 * reply and replies describe the latest request alone. The block reader, the reply writer and the
 * client's text helpers are tested directly, without the fixture. Tests that fill display sets,
 * label names or saved views reset that state themselves, at their start and at their end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pn/api/api_interface.hpp"
#include "pn/api/api_protocol.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_store.hpp"
#include "pn/render/view_table.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Each value is split low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
// The nth value, counted from 0, therefore sits at offset 4n of the block.
bytes words(std::initializer_list<std::uint32_t> values) {
    bytes b;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

// Inverse of words() for one field. The index is not checked, so b must hold at least at + 4
// bytes.
std::uint32_t word(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

/// The dispatcher started without a transport; replies land in `reply` and are answered `answer`.
struct Dispatch : ::testing::Test {
    bytes reply;
    // Tells an empty reply from no reply at all: reply is empty in both cases, but the count is 1
    // or 0.
    int replies = 0;
    // Read through the captured this at the moment of a reply, so a test can change it between two
    // calls.
    std::uint32_t answer = 0;
    void SetUp() override {
        handles_reset_for_tests();
        model_reset();
        view_table_reset();
        api_set_started_for_tests(true);
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            ++replies;
            return answer;
        });
    }
    void TearDown() override {
        // The sink captures this, so it is replaced while the fixture still exists; otherwise a
        // later reply would go through a dangling pointer.
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        model_reset();
        handles_reset_for_tests();
    }
    std::uint32_t call(std::uint32_t function, const bytes& block = {}) {
        reply.clear();
        replies = 0;
        return api_dispatch(function, block);
    }
};

TEST_F(Dispatch, BeforeTheInterfaceStartsEveryRequestAnswersOne) {
    api_set_started_for_tests(false);
    // Functions 0 and 3 both succeed once the interface is started, so this status can only come
    // from the started check.
    EXPECT_EQ(call(0), api_status::not_started);
    EXPECT_EQ(call(3), api_status::not_started);
    EXPECT_EQ(replies, 0);
}

TEST_F(Dispatch, UnassignedNumbersAnswerTwoAndTheHighHalfIsIgnored) {
    for (std::uint32_t n : {22u, 27u, 58u, 75u, 79u, 1000u, 0xFFFFu})
        EXPECT_EQ(call(n), api_status::unknown_function) << n;
    // 0x50000 has 0 in its low half and is taken as function 0, hence the one reply. With 22 in
    // the low half the same high half changes nothing either.
    EXPECT_EQ(call((5u << 16) | 0u), api_status::done);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(call((5u << 16) | 22u), api_status::unknown_function);
}

TEST_F(Dispatch, PingSendsAnEmptyReplyAndIsDoneWhateverTheClientAnswers) {
    // A nonzero answer makes the difference visible: a status taken from the sink would be 7
    // instead of done.
    answer = 7;
    EXPECT_EQ(call(0), api_status::done);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(reply.empty());
}

TEST_F(Dispatch, ARepliedRequestTakesTheClientsAnswerAsItsStatus) {
    answer = 0;
    EXPECT_EQ(call(3), 0u);
    ASSERT_EQ(reply.size(), 260u);
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data()), "3.6.beta.2");
    // The version text takes 10 bytes and its zero; byte 39 lies well beyond that and has to be
    // zero as well.
    EXPECT_EQ(reply[39], 0);
    // The reply is still built and delivered in full; only the status changes with the sink's
    // answer.
    answer = 5;
    EXPECT_EQ(call(63), 5u);
    EXPECT_EQ(word(reply, 0), api_process_id());
}

TEST_F(Dispatch, BlocksBelowEachFunctionsMinimumAnswer47WithoutAReply) {
    // Pairs of function number and smallest accepted block length in bytes.
    const std::pair<std::uint32_t, std::size_t> minimums[] = {
        {1, 4},   {2, 136},  {4, 8},    {5, 260}, {6, 260}, {13, 8},   {14, 32}, {15, 16}, {16, 16},
        {18, 16}, {19, 288}, {21, 12},  {24, 20}, {25, 4},  {26, 4},   {36, 16}, {39, 4},  {40, 8},
        {41, 4},  {42, 8},   {43, 8},   {44, 4},  {47, 4},  {48, 256}, {49, 4},  {50, 16}, {51, 16},
        {52, 4},  {61, 16},  {62, 272}, {65, 36}, {66, 36}, {76, 60}};
    for (const auto& [function, minimum] : minimums) {
        // The blocks are one byte short and filled with zeros. Function 13 would answer bad_handle
        // for handle 0, so getting short_block shows that the length is checked before the
        // contents are.
        EXPECT_EQ(call(function, bytes(minimum - 1)), api_status::short_block) << function;
        EXPECT_EQ(replies, 0) << function;
    }
    // The limit is inclusive: a block of exactly the minimum length gets through.
    EXPECT_EQ(call(76, bytes(60)), api_status::done);
}

// The two functions treat a missing zero differently. Function 16 answers short_block, while for
// function 48 the end of the 256-byte field also ends the name, so the request gets as far as the
// lookup and fails there.
TEST_F(Dispatch, TextsThatDoNotEndInsideTheBlockAnswer47) {
    // Function 16 with a title flag but no terminator anywhere after +16.
    bytes b = words({0, 0, 1, 1});
    // The block is now 36 bytes, above function 16's minimum of 16, so the refusal comes from the
    // text and not from the length.
    b.insert(b.end(), 20, 'x');
    EXPECT_EQ(call(16, b), api_status::short_block);
    // Function 48's name field cut by the block's end without a zero.
    EXPECT_EQ(call(48, bytes(256, 'a')), api_status::path_not_found); // 255 bytes and the field's end
    bytes unterminated(300, 'a');
    unterminated.resize(256);
    EXPECT_EQ(call(48, unterminated), api_status::path_not_found);
}

TEST_F(Dispatch, HandlesThatNameNoLiveObjectAnswer23) {
    display_object object;
    const std::uint32_t live = handle_of(&object);
    // Two of the values are close neighbours of a handle in use, so a lookup that rounds or only
    // checks a range would be caught.
    for (std::uint32_t bad : {0u, 1u, live + 4, live + 8, 0x7FFFFFF8u}) {
        EXPECT_EQ(call(13, words({bad, 0})), api_status::bad_handle) << bad;
        EXPECT_EQ(call(15, words({bad, 0, 0, 0})), api_status::bad_handle) << bad;
        EXPECT_EQ(call(21, words({bad, 1, 0})), api_status::bad_handle) << bad;
    }
    // The object itself still exists here; forgetting its handle is enough to make the number
    // invalid.
    handles_forget(&object);
    EXPECT_EQ(call(13, words({live, 0})), api_status::bad_handle);
}

TEST_F(Dispatch, AnElementDescriptionCarriesItsRangesAndNoAbsentTexts) {
    display_object object;
    object.low = {10, 20, 30};
    object.high = {11.5f, 22, 33};
    ASSERT_EQ(call(13, words({handle_of(&object), 1})), 0u);
    // 168 bytes is the fixed part; texts would follow it, so this size also shows that none were
    // appended.
    ASSERT_EQ(reply.size(), 168u);
    EXPECT_EQ(word(reply, 0), 0u);  // no file path
    EXPECT_EQ(word(reply, 24), 0u); // no display sets
    EXPECT_EQ(word(reply, 156), 0u);
    EXPECT_EQ(word(reply, 160), 0u);
    // The low corner starts at 132 and the high corner 12 bytes later at 144, with x, y and z in 4
    // bytes each; 152 is therefore the high z.
    EXPECT_EQ(std::int32_t(word(reply, 132)), 10);
    EXPECT_EQ(std::int32_t(word(reply, 144)), 11); // 11.5 truncated
    EXPECT_EQ(std::int32_t(word(reply, 152)), 33);
}

TEST_F(Dispatch, AnElementOfAFileWithoutANameHasNoPathOrMaterial) {
    file_table_reset();
    symbology_record sym;
    // The object only points at the symbology record, which must outlive the requests made for it.
    sym.file_number = 0;
    sym.level = 3;
    display_object object;
    object.symbology = &sym;
    ASSERT_EQ(call(13, words({handle_of(&object), 0})), 0u);
    EXPECT_EQ(word(reply, 0), 0u); // no file path
    // The level still comes through, so a missing file name drops the texts and not the rest of
    // the symbology.
    EXPECT_EQ(word(reply, 8), 3u);
    EXPECT_EQ(word(reply, 20), 0u); // no material
}

TEST_F(Dispatch, ViewAndMaskChecksChangeNothing) {
    view_tables().count = view_table_size;
    EXPECT_EQ(call(1, words({3})), api_status::bad_view);
    EXPECT_EQ(call(39, words({0xFFFFFFFFu})), api_status::bad_view);
    // Mask 8 has only bit 3 set, and view 3 is one that function 1 has just refused, so the mask
    // selects nothing.
    EXPECT_EQ(call(26, words({8})), api_status::no_view_in_mask);
    EXPECT_EQ(call(40, words({8, 5})), api_status::no_view_in_mask);
    EXPECT_EQ(call(44, words({8})), api_status::bad_window_index);
    // A copy, not a reference; otherwise the comparisons at the end would compare the record with
    // itself.
    const view_record before = view_at(view_main);
    // One bad field at a time: a zero, then 0xFFFFFFFF, which is -1 when signed, then 0x7FFFFFFF,
    // which overflows a signed 32-bit sum when 10 is added, then 0x80000000, the smallest signed
    // value.
    EXPECT_EQ(call(24, words({0, 10, 10, 0, 100})), api_status::bad_extents);
    EXPECT_EQ(call(24, words({0, 10, 10, 100, 0xFFFFFFFFu})), api_status::bad_extents);
    EXPECT_EQ(call(24, words({0, 10, 10, 0x7FFFFFFFu, 100})), api_status::bad_extents);
    EXPECT_EQ(call(24, words({0, 0x80000000u, 10, 100, 100})), api_status::bad_extents);
    // The last six words read as two corners. From 5,5,5 to 5,5,5 the box has no size; from 5,5,5
    // to 4,9,9 it runs backwards along the first axis.
    EXPECT_EQ(call(14, words({0, 0, 5, 5, 5, 5, 5, 5})), api_status::bad_extents);
    EXPECT_EQ(call(14, words({0, 0, 5, 5, 5, 4, 9, 9})), api_status::bad_extents);
    EXPECT_EQ(view_at(view_main).width, before.width);
    EXPECT_EQ(view_at(view_main).screen_dist, before.screen_dist);
    view_tables().count = 0;
}

TEST_F(Dispatch, FilesAndRangesOfAnEmptyDesign) {
    EXPECT_EQ(call(8), api_status::empty_range);
    EXPECT_EQ(call(46), 0u);
    // The number of files is taken from the reply, so the probes below sit just past the end
    // whatever that number is.
    const std::uint32_t files = word(reply, 0);
    EXPECT_EQ(call(47, words({files})), api_status::bad_file_index);
    EXPECT_EQ(call(49, words({0xFFFFFFFFu})), api_status::bad_file_index);
    EXPECT_EQ(call(52, words({files + 1})), api_status::bad_file_index);
    bytes name(256, 0);
    // Only the 11 letters are copied; the zero that ends the name comes from the cleared field.
    std::memcpy(name.data(), "nothere.dgn", 11);
    EXPECT_EQ(call(48, name), api_status::path_not_found);
}

TEST_F(Dispatch, OptionsOutsideTheTableOrTheirRangeAreRefused) {
    // Builds the 16-byte block of functions 50 and 51: the value as a double at 0, the option code
    // at 8, and zeros in the last four bytes.
    auto option = [](double value, std::int32_t code) {
        bytes b(16, 0);
        std::memcpy(b.data(), &value, 8);
        std::memcpy(b.data() + 8, &code, 4);
        return b;
    };
    EXPECT_EQ(call(50, option(0, 9)), api_status::unknown_option);
    EXPECT_EQ(call(51, option(1, 9)), api_status::unknown_option);
    EXPECT_EQ(call(51, option(1, 5)), api_status::unknown_option);
    // Option 4 is known, so values beyond either end of its range get a status of their own
    // instead of unknown_option.
    EXPECT_EQ(call(51, option(0.05, 4)), api_status::option_out_of_range);
    EXPECT_EQ(call(51, option(10.5, 4)), api_status::option_out_of_range);
    EXPECT_EQ(call(50, option(0, 3)), 0u);
    // Starts at 1 so that the 0 expected below must have come from the reply.
    double full_screen = 1;
    std::memcpy(&full_screen, reply.data(), 8);
    EXPECT_EQ(full_screen, 0.0);
}

TEST_F(Dispatch, RandomBlocksForTheQuietFunctionsNeverFault) {
    // Every number that needs no view window, no user input and no program exit; the interactive
    // ones and the rest are driven against the running viewer by the end-to-end fuzz.
    const std::uint32_t quiet[] = {0, 3, 7, 8, 13, 15, 19, 21, 45, 46, 47, 48, 49, 50, 52, 63, 76, 1, 39, 44};
    // The fixed seed gives the same blocks in each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    display_object object;
    handle_of(&object);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 399 and so fall on both sides of the functions' minimum sizes, the
        // largest of which is 288.
        bytes b(random() % 400);
        for (auto& v : b)
            v = std::uint8_t(random());
        if (!b.empty() && round % 3 == 0) b[0] = 8; // now and then the live handle
        const std::uint32_t f = quiet[random() % std::size(quiet)];
        const std::uint32_t status = call(f, b);
        // The bound on the status is loose on purpose of the random input; the main check is that
        // the call returns at all.
        EXPECT_LT(status, 100u) << f;
    }
}

} // namespace

TEST(ApiBlock, ReadsOnlyWhatLiesInsideTheBlock) {
    const std::uint8_t raw[] = {1, 0, 0, 0, 'a', 'b', 0, 'c'};
    const api_block b(raw);
    EXPECT_EQ(b.u32(0), 1u);
    // Four bytes from offset 5 would end at 9, one past the 8-byte block.
    EXPECT_FALSE(b.u32(5));
    // Adding 4 to this offset wraps round to 2, so a check written as offset + 4 <= size would
    // wrongly accept it.
    EXPECT_FALSE(b.u32(SIZE_MAX - 1));
    EXPECT_EQ(b.text(4), "ab");
    EXPECT_FALSE(b.text(7)); // "c" has no zero inside the block
    EXPECT_FALSE(b.text(8));
    // Only the second text is flagged as present, so it is read right at offset 4 with no gap for
    // the first.
    const auto two = api_read_two_texts(b, false, true, 4);
    EXPECT_TRUE(two.ok);
    EXPECT_FALSE(two.first);
    EXPECT_EQ(two.second, "ab");
    // With both flags the first text is "ab" and the second begins at 7, where "c" has no zero, so
    // the whole read fails.
    EXPECT_FALSE(api_read_two_texts(b, true, true, 4).ok);
}

TEST(ApiReply, NamesKeepTheirLastByteZeroAndCoordinatesTruncateTowardZero) {
    api_reply_block r(256);
    r.put_name(0, std::string(300, 'x'));
    EXPECT_EQ(r.bytes()[254], 'x');
    EXPECT_EQ(r.bytes()[255], 0);
    EXPECT_EQ(api_coord(-2.9), -2);
    EXPECT_EQ(api_coord(2.9), 2);
    // Converting an out-of-range double or a NaN to an integer is undefined in C++, so both need
    // an explicit result: the nearest limit and 0.
    EXPECT_EQ(api_coord(1e12), INT32_MAX);
    EXPECT_EQ(api_coord(std::nan("")), 0);
}

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "pn/saved_views/saved_views.hpp"

namespace {

TEST_F(Dispatch, SnapshotPathsAreCheckedBeforeAnythingIsWritten) {
    // The process id keeps test programs that run at the same time out of each other's directory.
    const std::string dir = "/tmp/api/snapshot-paths-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/there.tif") << "x";
    // Flags at 0 and the path at 4, in a block of function 19's minimum size. At most 255 path
    // bytes are copied into the zeroed block, so the path always ends in a zero.
    auto request = [](std::uint32_t flags, const std::string& path) {
        bytes b = words({flags});
        b.resize(288, 0);
        std::memcpy(b.data() + 4, path.data(), std::min<std::size_t>(path.size(), 255));
        return b;
    };
    // The first four cases fail on the path: a directory, an empty path, an existing file with
    // flags 0, and a parent directory that does not exist.
    const std::pair<bytes, std::uint32_t> cases[] = {
        {request(1, dir), api_status::path_not_found},
        {request(1, ""), api_status::path_not_found},
        {request(0, dir + "/there.tif"), api_status::file_exists},
        {request(1, dir + "/missing/x.tif"), api_status::directory_not_writable},
        // No views in this program: nothing to capture, and nothing is written.
        {request(1, dir + "/new.tif"), api_status::directory_not_writable},
    };
    for (const auto& [block, status] : cases)
        EXPECT_EQ(call(19, block), status);
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.tif"));
    std::filesystem::remove_all(dir);
}

TEST_F(Dispatch, ViewGroupRequestsLeaveTheGroupsAFormHasLoaded) {
    saved_views_reset();
    vw_group_add("Loaded by a form", view_kind_main, "").loaded = true;
    // The address is kept to prove identity: a group rebuilt under the same name would pass a
    // comparison of names but not this one.
    view_group* kept = vw_data().groups.front().get();
    saved_views().current_view_group = 0;
    EXPECT_EQ(call(41, words({7})), 0u);
    bytes name(8, 0);
    name.resize(4 + 256, 0);
    std::memcpy(name.data() + 4, "Default", 7);
    // The status is left unchecked, since only the state that the request leaves behind matters
    // here.
    call(43, name);
    ASSERT_EQ(vw_data().groups.size(), 1u);
    EXPECT_EQ(vw_data().groups.front().get(), kept);
    EXPECT_EQ(saved_views().current_view_group, 0);
    saved_views_reset();
}

} // namespace

#include "pn/display_sets/records.hpp"

namespace {

TEST_F(Dispatch, AnElementInTwoDisplaySetsNamesTheLowest) {
    dset_init_records();
    dset_use_slot(3).name = "Pumps";
    dset_use_slot(40).name = "Unit 100";
    dset_membership m;
    dset_ids_add(m.ids, 3);
    dset_ids_add(m.ids, 40);
    display_object object;
    object.membership = &m;
    ASSERT_EQ(call(13, words({handle_of(&object), 0})), 0u);
    // Two 16-bit fields share this word: the number of sets, then the lowest id.
    EXPECT_EQ(reply[24] | reply[25] << 8, 2);
    EXPECT_EQ(reply[26] | reply[27] << 8, 3);
    // The ids form a bit mask across 32-bit words: id 3 is bit 3 of the first word, and id 40 is
    // bit 40 - 32 = 8 of the second.
    EXPECT_EQ(word(reply, 32), (1u << 3));
    EXPECT_EQ(word(reply, 36), (1u << 8)); // id 40
    // An offset from the start of the reply. It must lie behind the 168 fixed bytes and inside the
    // reply before it is used to form a pointer.
    const std::uint32_t name_at = word(reply, 28);
    ASSERT_GT(name_at, 167u);
    ASSERT_LT(name_at, reply.size());
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data() + name_at), "Pumps");
    dset_init_records();
}

} // namespace

namespace {

TEST_F(Dispatch, LabelNamesComeWithTheKeysNameFirstThenTheOthersInByteOrder) {
    label_names_init();
    for (const char* name : {"line_number:", "Zeta:", "NOTE:", "aaa:"})
        label_name_index(name, false);
    EXPECT_EQ(call(45), 0u);
    ASSERT_GE(reply.size(), 8u);
    std::vector<std::string> names;
    // The names follow one another from offset 8, each ended by a zero: "ANY_NAME" takes 9 bytes,
    // so the next starts at 17.
    for (std::size_t at = 8; at < reply.size();) {
        names.emplace_back(reinterpret_cast<const char*>(reply.data() + at));
        at += names.back().size() + 1;
    }
    // Byte order puts capitals before small letters, so "Zeta:" precedes "aaa:". "PN_LABEL_KEY:"
    // stands before "NOTE:" because it is placed ahead of the sorted names.
    EXPECT_EQ(names, (std::vector<std::string>{"ANY_NAME", "PN_LABEL_KEY:", "NOTE:", "Zeta:", "aaa:",
                                               "line_number:", "not_found:"}));
    EXPECT_EQ(word(reply, 0), names.size());
    // The second word counts the bytes of all names with their zeros, without the 8-byte head.
    EXPECT_EQ(word(reply, 4), reply.size() - 8);
    label_names_init();
}

} // namespace

#include "pn/api/client/api_texts.hpp"

namespace {

TEST(ClientTexts, CoordinatesReadInWorkingUnitsAsTheViewerShowsThem) {
    struct Case {
        std::int32_t value;
        pn_client::working_units units;
        const char* text;
    };
    // The first unit is the positions in a subunit, the second the subunits in a master unit: with
    // {10, 12}, 143 is 1 * 120 + 2 * 10 + 3. Zero parts at the end are dropped, so 120 reads "1".
    // The smallest 32-bit value has no positive counterpart in 32 bits, so its sign needs wider
    // arithmetic, and units below 1 act like 1.
    const Case cases[] = {
        {0, {1, 1}, "0"},
        {-117420914, {1000, 1000}, "-117:420:914"},
        {1500000, {1000, 1000}, "1:500"},
        {-143, {10, 12}, "-1:2:3"},
        {120, {10, 12}, "1"},
        {std::numeric_limits<std::int32_t>::min(), {1000, 1000}, "-2147:483:648"},
        {7, {0, -5}, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pn_client::working_text(c.value, c.units), c.text) << c.value;
}

TEST(ClientTexts, FailureStatusesSayWhatTheyMean) {
    EXPECT_EQ(pn_client::status_meaning(11), "display-set id outside 1 to 500 or not in use");
    EXPECT_EQ(pn_client::status_meaning(7), "");
    // The second argument selects a more specific set of meanings. Status 7 has a text only there,
    // while 12 reads the same with and without it.
    EXPECT_EQ(pn_client::status_meaning(7, true), "ambient light outside 0 to 100");
    EXPECT_EQ(pn_client::status_meaning(24, true), "material not found");
    EXPECT_EQ(pn_client::status_meaning(12, true), pn_client::status_meaning(12));
    EXPECT_EQ(pn_client::status_meaning(50, true),
              "the viewer is busy: another client's request holds the shared record, waits for the user, or "
              "makes a snapshot or print");
}

} // namespace

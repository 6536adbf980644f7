// Tag requests through the dispatcher: reading, finding, changing, placing and deleting tags, with
// the blocks as clients build them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/file_size_limit.hpp"
#include "base/private_tmpfs.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"
#include "forms/library.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_tags.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_search.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/box_capture.hpp"
#include "pn/views/levels.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

void put(bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
bytes number_block(int number) {
    bytes b(12, 0);
    put(b, 0, std::uint32_t(number));
    return b;
}
std::uint32_t word(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::string text_at(const bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

/// Function 55's tag record with the text.
bytes tag_record(int number, int flags, std::array<std::int32_t, 3> location,
                 std::array<std::int32_t, 3> display, std::string_view text) {
    bytes b(52, 0);
    put(b, 0, std::uint32_t(number));
    put(b, 8, std::uint32_t(flags));
    for (std::size_t i = 0; i < 3; ++i) {
        put(b, 12 + 4 * i, std::uint32_t(location[i]));
        put(b, 24 + 4 * i, std::uint32_t(display[i]));
    }
    put(b, 48, std::uint32_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.resize(std::max<std::size_t>(b.size(), 56), 0);
    return b;
}

class ApiTags : public ::testing::Test {
  protected:
    bytes reply;
    int replies = 0;
    void SetUp() override {
        handles_reset_for_tests();
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        levels_reset();
        view_table_reset();
        tags_reset();
        tag_hooks hooks;
        hooks.origin = [] { return base::Vec3{100, 200, 300}; };
        hooks.object_deleted = [](display_object& o) { handles_forget(&o); };
        tags_set_hooks(std::move(hooks));
        pntag_init_symbology();
        api_set_started_for_tests(true);
        api_fill_function_table();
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
        tags_reset();
        tags_set_hooks({});
        octree_reset();
        handles_reset_for_tests();
    }
    std::uint32_t call(std::uint32_t function, const bytes& block = {}) {
        reply.clear();
        replies = 0;
        return api_dispatch(function, block);
    }
    static pntag_record* add(int number, base::Vec3 at, std::string text) {
        tag_new_fields f;
        f.number = number;
        f.display = f.location = at;
        f.size = 10;
        f.text = std::move(text);
        pntag_record* t = pntag_new_record(std::move(f));
        tags_globals().last_number = std::max(tags_globals().last_number, number);
        return t;
    }
};

TEST_F(ApiTags, ReadFindAndDeleteByNumber) {
    add(1, {1, 2, 3}, "pump P-101");
    add(2, {4, 5, 6}, "valve");
    add(3, {7, 8, 9}, "pump P-102");

    ASSERT_EQ(call(20, number_block(2)), 0u);
    EXPECT_EQ(word(reply, 0), 0u);
    EXPECT_EQ(word(reply, 4), 5u);
    EXPECT_EQ(text_at(reply, 8), "valve");
    EXPECT_EQ(reply.size(), 9u + 5u);

    ASSERT_EQ(call(54, number_block(3)), 0u);
    EXPECT_EQ(std::int32_t(word(reply, 12)), 107) << "the origin is added";
    EXPECT_EQ(std::int32_t(word(reply, 28)), 208);
    EXPECT_EQ(word(reply, 44), 10u);
    EXPECT_EQ(word(reply, 48), 10u);
    EXPECT_EQ(text_at(reply, 52), "pump P-102");

    bytes find(8, 0);
    const std::string pattern = "pump";
    find.insert(find.end(), pattern.begin(), pattern.end());
    find.push_back(0);
    ASSERT_EQ(call(23, find), 0u);
    ASSERT_EQ(word(reply, 0), 2u);
    // The search goes round from the tag after the current one, the first.
    const std::uint32_t pump = word(reply, 4);
    EXPECT_EQ(object_of_handle(pump), tags_globals().by_number[3].get());
    EXPECT_EQ(object_of_handle(word(reply, 8)), tags_globals().by_number[1].get());
    EXPECT_EQ(found_count(), 0);
    bytes unended = find;
    unended.back() = 'x';
    EXPECT_EQ(call(23, unended), api_status::short_block);
    // A pattern longer than a search field takes is refused, as criteria are.
    bytes longest(8, 0), longer(8, 0);
    longest.insert(longest.end(), tag_search_pattern_max, '*');
    longest.push_back(0);
    longer.insert(longer.end(), tag_search_pattern_max + 1, '*');
    longer.push_back(0);
    ASSERT_EQ(call(23, longest), 0u);
    EXPECT_EQ(word(reply, 0), 3u);
    EXPECT_EQ(call(23, longer), api_status::bad_search);
    EXPECT_EQ(found_count(), 0);

    // A deleted tag's handle names nothing: element requests answer 23 for it.
    ASSERT_EQ(call(53, number_block(3)), 0u);
    bytes describe(8, 0);
    put(describe, 0, pump);
    EXPECT_EQ(call(13, describe), api_status::bad_handle);
    for (int n : {0, 3, -4, 99}) {
        EXPECT_EQ(call(53, number_block(n)), api_status::tag_not_found) << n;
        EXPECT_EQ(call(20, number_block(n)), api_status::tag_not_found) << n;
        EXPECT_EQ(call(54, number_block(n)), api_status::tag_not_found) << n;
        EXPECT_EQ(call(17, number_block(n)), api_status::tag_not_found) << n;
    }
    EXPECT_EQ(replies, 0);
}

TEST_F(ApiTags, ChangingATagChecksTheTextAgainstTheBlock) {
    add(1, {0, 0, 0}, "old");
    EXPECT_EQ(call(55, tag_record(1, 0, {0, 0, 0}, {0, 0, 0}, "x")), api_status::tag_number_in_use);
    ASSERT_EQ(call(55, tag_record(1, tag_flag::change | tag_flag::text, {0, 0, 0}, {0, 0, 0}, "new text")),
              0u);
    EXPECT_EQ(*pntag_get_text(1), "new text");

    bytes cut =
        tag_record(1, tag_flag::change | tag_flag::text, {0, 0, 0}, {0, 0, 0}, "a longer text than fits");
    cut.resize(60);
    EXPECT_EQ(call(55, cut), api_status::short_block);
    bytes negative = tag_record(1, tag_flag::change | tag_flag::text, {0, 0, 0}, {0, 0, 0}, "xxxx");
    put(negative, 48, 0xFFFFFFF0u);
    EXPECT_EQ(call(55, negative), api_status::short_block);
    EXPECT_EQ(*pntag_get_text(1), "new text") << "refused blocks change nothing";

    ASSERT_EQ(call(55, tag_record(1, tag_flag::change | tag_flag::text, {0, 0, 0}, {0, 0, 0}, "")), 0u);
    EXPECT_EQ(*pntag_get_text(1), " ") << "an empty text becomes a blank";
    bytes inner_zero = tag_record(1, tag_flag::change | tag_flag::text, {0, 0, 0}, {0, 0, 0}, "ab");
    inner_zero[53] = 0;
    ASSERT_EQ(call(55, inner_zero), 0u);
    EXPECT_EQ(*pntag_get_text(1), "a");

    // A new tag must take the next number and have a display point.
    EXPECT_EQ(call(55, tag_record(5, 0, {0, 0, 0}, {0, 0, 0}, "far")), api_status::tag_not_found);
    EXPECT_EQ(call(55, tag_record(2, 0, {0, 0, 0}, {0, 0, 0}, "no point")), api_status::tag_needs_location);

    ASSERT_EQ(call(56, number_block(0)), 0u);
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(word(reply, 0), 2u);
}

using test_support::file_size_limit;

struct ApiTagFile : ApiTags {
    std::filesystem::path dir;
    std::string path;
    /// Every box the viewer would show: with no form of a box to be had, each one it tries to show
    /// is said as a form that cannot be made, and nothing waits.
    std::unique_ptr<ui_test::BoxCapture> boxes;
    std::function<int(std::string&, std::string_view)> old_find_form;
    std::span<const base::Resource> old_resources;
    void SetUp() override {
        ApiTags::SetUp();
        boxes = std::make_unique<ui_test::BoxCapture>();
        old_find_form = forms::fi_lib().routines.find_form_file;
        forms::fi_lib().routines.find_form_file = [](std::string&, std::string_view) { return 1; };
        old_resources = base::all_resources();
        base::install_resources({});
        // New tags are shown as they are placed; these tests have no view to draw them in.
        tags_globals().display = 0;
        dir = std::filesystem::temp_directory_path() / ("api_tag_file_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "plant.tag").string();
    }
    void TearDown() override {
        ApiTags::TearDown();
        base::install_resources(old_resources);
        forms::fi_lib().routines.find_form_file = old_find_form;
        boxes.reset();
        std::filesystem::remove_all(dir);
    }
};

// A tag that cannot be written is not answered as placed: the client hears that the file could not
// be written, nothing is created, and the same request succeeds once there is room again.
TEST_F(ApiTagFile, ATagThatCannotBeWrittenAnswersAFailureAndIsNotCreated) {
    pntag_open_file(path);
    ASSERT_TRUE(tags_globals().file);
    ASSERT_EQ(call(55, tag_record(1, tag_flag::display, {}, {150, 250, 350}, "saved")), 0u);
    const auto record = tag_record(2, tag_flag::display, {}, {160, 260, 360}, std::string(300, 'x'));
    {
        const file_size_limit full(std::filesystem::file_size(path) + 40);
        EXPECT_EQ(call(55, record), api_status::file_not_writable);
        EXPECT_EQ(call(55, tag_record(1, tag_flag::change | tag_flag::text, {}, {}, std::string(300, 'y'))),
                  api_status::file_not_writable);
    }
    EXPECT_EQ(pntag_get_text(2), nullptr);
    EXPECT_EQ(*pntag_get_text(1), "saved") << "a change that was not written is not made";
    ASSERT_EQ(call(56, number_block(0)), 0u);
    EXPECT_EQ(word(reply, 0), 2u);
    ASSERT_EQ(call(55, record), 0u);
    pntag_open_file(path);
    EXPECT_EQ(pntag_get_text(2)->size(), 300u);
}

// A deletion that the tag file cannot keep is not answered as made: the client hears that the file
// could not be written, the tag stays as the file has it, and no box waits for a person meanwhile.
TEST_F(ApiTagFile, ADeletionThatCannotBeWrittenAnswersAFailureAndKeepsTheTag) {
    pntag_open_file(path);
    ASSERT_EQ(call(55, tag_record(1, tag_flag::display, {}, {150, 250, 350}, "kept")), 0u);
    ASSERT_EQ(call(55, tag_record(2, tag_flag::display, {}, {160, 260, 360}, "other")), 0u);
    {
        // Every write fails, even one over a byte the file has already.
        const file_size_limit full(1);
        EXPECT_EQ(call(53, number_block(1)), api_status::file_not_writable);
        EXPECT_EQ(call(53, number_block(1)), api_status::file_not_writable);
    }
    EXPECT_TRUE(boxes->boxes.empty()) << boxes->boxes.front().text;
    ASSERT_EQ(call(20, number_block(1)), 0u);
    EXPECT_EQ(text_at(reply, 8), "kept");
    EXPECT_EQ(tags_globals().list->number, 1);
    pntag_open_file(path);
    ASSERT_NE(pntag_get_text(1), nullptr) << "the file still holds the tag";
    // Once the file can be written the same request deletes it, in memory and in the file.
    EXPECT_EQ(call(53, number_block(1)), 0u);
    EXPECT_EQ(call(20, number_block(1)), api_status::tag_not_found);
    pntag_open_file(path);
    EXPECT_EQ(pntag_get_text(1), nullptr);
    EXPECT_EQ(*pntag_get_text(2), "other");
}

// A tag that lives in memory only (the file could not take it when the user placed it) has nothing
// in the file to mark: deleting it makes memory agree with the file again.
TEST_F(ApiTagFile, ATagKeptInMemoryOnlyIsDeleted) {
    pntag_open_file(path);
    ASSERT_EQ(call(55, tag_record(1, tag_flag::display, {}, {150, 250, 350}, "saved")), 0u);
    tag_new_fields memory_only;
    memory_only.number = 2;
    memory_only.text = "memory";
    pntag_new_record(std::move(memory_only));
    EXPECT_EQ(call(53, number_block(2)), 0u);
    EXPECT_EQ(pntag_get_text(2), nullptr);
    EXPECT_EQ(*pntag_get_text(1), "saved");
}

// An edit cut short by a stop leaves the tag's older block live before its newer one, which stands for
// the tag. A deletion marks both: the older one must not come back as the tag at the next start.
TEST_F(ApiTagFile, ADeletedTagDoesNotComeBackFromAnOlderBlockAnEditLeftLive) {
    std::ofstream(path, std::ios::binary) << "tag{1 1 0 10 1 2 3\r\ntext{3\r\nold}}\r\n"
                                             "tag{2 1 0 10 1 2 3\r\ntext{5\r\nother}}\r\n"
                                             "tag{1 1 0 10 1 2 3\r\ntext{3\r\nnew}}\r\n";
    pntag_open_file(path);
    ASSERT_EQ(*pntag_get_text(1), "new");
    EXPECT_EQ(call(53, number_block(1)), 0u);
    pntag_open_file(path);
    EXPECT_EQ(pntag_get_text(1), nullptr) << "the older block came back as the tag";
    EXPECT_EQ(*pntag_get_text(2), "other");
}

// The tag file on a read-only mount: it is read, and a deletion answers that it cannot be written,
// so that the tag the next start reads back is one the client was never told had gone.
TEST_F(ApiTagFile, ADeletionOnAReadOnlyMountAnswersAFailure) {
    const std::string mount_dir = (dir / "mount").string();
    std::filesystem::create_directories(mount_dir);
    const int result = test_support::in_private_tmpfs(mount_dir, "size=64k", [&]() -> int {
        const std::string file = mount_dir + "/plant.tag";
        std::ofstream(file, std::ios::binary) << "tag{1 1 0 10 1 2 3\r\ntext{4\r\nkept}}\r\n";
        if (::mount(nullptr, mount_dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 99;
        pntag_open_file(file); // the user is told at the start that tags will not be saved
        if (!tags_globals().file || !tags_globals().file->read_only) return 10;
        boxes->boxes.clear();
        if (call(53, number_block(1)) != api_status::file_not_writable) return 11;
        if (call(20, number_block(1)) != 0 || text_at(reply, 8) != "kept") return 12;
        if (!boxes->boxes.empty()) return 13;
        pntag_open_file(file);
        return pntag_get_text(1) ? 0 : 14;
    });
    if (result == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(result, 0);
}

// Coordinates at the ends of the 32-bit range come back as they were given, through the file too.
TEST_F(ApiTagFile, CoordinatesAtTheEndsOfTheRangeComeBackAsGiven) {
    pntag_open_file(path);
    const std::array<std::int32_t, 3> low{INT32_MIN, INT32_MIN, INT32_MIN}, high{INT32_MAX, INT32_MAX, 0};
    ASSERT_EQ(call(55, tag_record(1, tag_flag::display | tag_flag::location, low, high, "ends")), 0u);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(call(54, number_block(1)), 0u) << pass;
        EXPECT_EQ(std::int32_t(word(reply, 12)), INT32_MIN) << pass;
        EXPECT_EQ(std::int32_t(word(reply, 16)), INT32_MIN) << pass;
        EXPECT_EQ(std::int32_t(word(reply, 24)), INT32_MAX) << pass;
        pntag_open_file(path);
    }
}

// What a client places reads back the same after a restart, or is refused. The tag file keeps every
// character of a text but a tab, which its reader drops: a text with a tab is refused when placed or
// changed, with a word on which characters a tag can hold, and its number stays free.
TEST_F(ApiTagFile, APlacedTextReadsBackTheSameAfterARestartOrIsRefused) {
    pntag_open_file(path);
    const std::vector<std::string> kept = {"two\nlines", "brace } and {", "cr\ronly", "crlf\r\nend",
                                           "ends in a line end\n"};
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(call(55, tag_record(int(i) + 1, tag_flag::display, {}, {}, kept[i])), 0u) << i;
    const int next = int(kept.size()) + 1;
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    EXPECT_EQ(call(55, tag_record(next, tag_flag::display, {}, {}, "a\tb")), api_status::tag_not_found);
    EXPECT_EQ(call(55, tag_record(1, tag_flag::change | tag_flag::text, {}, {}, "x\ty")),
              api_status::tag_not_found);
    base::set_status_sink(old);
    EXPECT_EQ(
        said,
        "The tag is not placed:\nits text holds a tab: a tag's text\nmay hold any character but a tab.\n"
        "Tag 1 is not changed:\nits text holds a tab: a tag's text\nmay hold any character but a tab.\n");
    pntag_open_file(path); // as the next start reads it
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_NE(pntag_get_text(int(i) + 1), nullptr) << i;
        EXPECT_EQ(*pntag_get_text(int(i) + 1), kept[i]) << i;
    }
    EXPECT_EQ(pntag_get_text(next), nullptr);
    ASSERT_EQ(call(56, number_block(0)), 0u);
    EXPECT_EQ(word(reply, 0), std::uint32_t(next));
}

// The last number a tag may have leaves no next one: the interface offers none and places none.
TEST_F(ApiTagFile, NoTagFollowsTheLastNumber) {
    std::ofstream(path, std::ios::binary) << "tag{2147483646 1 0 10 1 2 3\r\ntext{1\r\na}}\r\n";
    pntag_open_file(path);
    ASSERT_EQ(call(56, number_block(0)), 0u);
    EXPECT_EQ(word(reply, 0), 2147483647u);
    EXPECT_EQ(call(55, tag_record(2147483647, tag_flag::display, {}, {}, "x")), api_status::tag_not_found);
}

TEST_F(ApiTags, TheEditFieldComesWithItsLength) {
    ASSERT_EQ(call(57), 0u);
    ASSERT_GE(reply.size(), 261u);
    const std::uint32_t length = word(reply, 256);
    EXPECT_EQ(reply.size(), 260u + length + 1);
    EXPECT_EQ(reply.back(), 0);
}

} // namespace

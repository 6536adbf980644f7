// Tag records: the list and numbering, the interface's queries and changes, deletion, and the tag
// file read into records and written anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "base/file_size_limit.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"
#include "forms/library.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_search.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/box_capture.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

namespace fs = std::filesystem;

struct TagsTest : ::testing::Test {
    fs::path dir;
    std::vector<display_object*> deleted;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tags_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        levels_reset();
        view_table_reset();
        tags_reset();
        tag_hooks hooks;
        hooks.origin = [] { return base::Vec3{100, 200, 300}; };
        hooks.object_deleted = [this](display_object& o) { deleted.push_back(&o); };
        tags_set_hooks(std::move(hooks));
        pntag_init_symbology();
    }
    void TearDown() override {
        tags_reset();
        tags_set_hooks({});
        octree_reset();
        fs::remove_all(dir);
    }
    static pntag_record* add(int number, base::Vec3 display, base::Vec3 location, std::string text) {
        tag_new_fields f;
        f.number = number;
        f.display = display;
        f.location = location;
        f.size = 10;
        f.text = std::move(text);
        return pntag_new_record(std::move(f));
    }
    std::vector<int> list_numbers() const {
        std::vector<int> out;
        const pntag_record* first = tags_globals().list;
        if (!first) return out;
        const pntag_record* t = first;
        do {
            out.push_back(t->number);
            EXPECT_EQ(t->next->prev, t);
            t = t->next;
        } while (t != first);
        return out;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(TagsTest, TheFirstTagIsTheListAndCurrentAndDeletingItEmptiesBoth) {
    pntag_record* t = add(1, {0, 0, 0}, {0, 0, 0}, "one");
    EXPECT_EQ(tags_globals().list, t);
    EXPECT_EQ(tags_globals().current, t);
    EXPECT_EQ(t->next, t);
    EXPECT_EQ(t->prev, t);
    const std::uint32_t handle = handle_of(t);
    ASSERT_EQ(object_of_handle(handle), t);
    EXPECT_EQ(pntag_delete(1, 0), tag_deleted::done);
    EXPECT_EQ(object_of_handle(handle), nullptr);
    EXPECT_EQ(tags_globals().list, nullptr);
    EXPECT_EQ(tags_globals().current, nullptr);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(pntag_delete(1, 0), tag_deleted::not_found);
}

TEST_F(TagsTest, DeletingTheCurrentTagMakesItsPreviousCurrent) {
    add(1, {}, {}, "a");
    add(2, {}, {}, "b");
    add(3, {}, {}, "c");
    EXPECT_EQ(list_numbers(), (std::vector<int>{1, 2, 3}));
    tags_globals().current = pntag_find(3);
    EXPECT_EQ(pntag_delete(3, 0), tag_deleted::done);
    EXPECT_EQ(tags_globals().current->number, 2);
    EXPECT_EQ(pntag_delete(1, 0), tag_deleted::done);
    EXPECT_EQ(list_numbers(), (std::vector<int>{2}));
}

TEST_F(TagsTest, InfoReportsFlagsAndAbsoluteCoordinates) {
    add(1, {1.9, 2, 3}, {1.9, 2, 3}, "same");
    pntag_record* t = add(2, {1, 2, 3}, {4, 5, 6}, "leader");
    t->key = {1, 0, 0, 0};
    const auto same = pntag_get_info(1);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->flags, 0);
    EXPECT_EQ(same->display, (std::array<std::int32_t, 3>{101, 202, 303}));
    const auto leader = pntag_get_info(2);
    EXPECT_EQ(leader->flags, 3);
    EXPECT_EQ(leader->location, (std::array<std::int32_t, 3>{104, 205, 306}));
    EXPECT_FALSE(pntag_get_info(0));
    EXPECT_FALSE(pntag_get_info(9));
    EXPECT_EQ(*pntag_get_text(2), "leader");
    EXPECT_EQ(pntag_get_text(-1), nullptr);
}

// A tag placed at a design point reads back there whatever the global origin (whole design units, as
// the design file holds it), and a point between whole ones reads as the measure shows it: the value
// relative to the origin truncated toward zero, then the origin added, so that where that value is
// negative and not whole both give the same point.
TEST_F(TagsTest, InfoGivesPointsAsTheMeasureDoes) {
    for (const base::Vec3 o : {base::Vec3{0, 0, 0}, base::Vec3{1000003, -12345, 7}}) {
        tags_reset();
        tags_globals().display = 0; // no view here to show them in
        tags_globals().hooks.origin = [o] { return o; };
        for (const std::int32_t p : {512, 1, -7, 3, 1000000, -2000000000, 2000000000}) {
            const int number = pntag_next_number();
            const std::string text = "t";
            const std::array<std::int32_t, 3> point{p, p, p};
            ASSERT_EQ(pntag_set(number, &text, tag_flag::display, point, point, {}), tag_status::done) << p;
            const auto info = pntag_get_info(number);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->display, point) << "origin " << o.x << " point " << p;
            EXPECT_EQ(info->location, point) << "origin " << o.x << " point " << p;
        }
    }
    tags_globals().hooks.origin = [] { return base::Vec3{10, 20, 30}; };
    const base::Vec3 between{2.2, -3.2, -2.5};
    add(900, between, between, "between");
    // The same point measured reads N 17, E 12, El 28 (the views' test of the measure).
    EXPECT_EQ(pntag_get_info(900)->display, (std::array<std::int32_t, 3>{12, 17, 28}));
}

TEST_F(TagsTest, SetGivesItsStatusCodesAndRefilesAChangedTag) {
    tags_globals().last_number = 1;
    pntag_record* t = add(1, {0, 0, 0}, {0, 0, 0}, "x");
    const std::string text = "new";
    const std::array<std::int32_t, 3> far{600, 700, 800}; // 500 from the origin in each axis
    EXPECT_EQ(pntag_set(1, &text, tag_flag::display, far, far, {}), tag_status::exists);
    EXPECT_EQ(pntag_set(3, &text, tag_flag::display, far, far, {}), tag_status::bad_number);
    EXPECT_EQ(pntag_set(2, nullptr, tag_flag::display, far, far, {}), tag_status::bad_number);
    EXPECT_EQ(pntag_set(2, &text, 0, far, far, {}), tag_status::no_display_point);
    EXPECT_EQ(pntag_set(1, &text, tag_flag::change | tag_flag::display | tag_flag::text, far, far, {}),
              tag_status::done);
    EXPECT_EQ(*t->text, "new");
    EXPECT_EQ(t->display, (base::Vec3{500, 500, 500}));
    EXPECT_EQ(t->location, t->display);
    // The range follows the tag to its new place, so culling finds it there.
    EXPECT_FLOAT_EQ(t->low.x, 490);
    EXPECT_FLOAT_EQ(t->high.z, 510);
}

TEST_F(TagsTest, ScaleIsNeverBelowHalfAUnit) {
    view_record v;
    v.perspective = 1;
    v.eye = {0, 0, 0};
    v.screen_dist = 1000;
    EXPECT_DOUBLE_EQ(pntag_scale(v, {1, 0, 0}), 0.5);
    EXPECT_DOUBLE_EQ(pntag_scale(v, {3000, 0, 0}), 3.0);
    v.perspective = 0;
    v.target = {0, 0, -100};
    v.screen_dist = 10; // 10 pixels over 100 units: ten units a pixel
    EXPECT_DOUBLE_EQ(pntag_scale(v, {}), 10.0);
}

TEST_F(TagsTest, SearchGoesRoundFromAfterTheCurrentTag) {
    add(1, {}, {}, "check pump seal");
    add(2, {}, {}, "Pump P-101");
    add(3, {}, {}, "pump housing");
    tags_globals().current = pntag_find(1);
    std::vector<display_object*> found;
    pntag_search_text("pump", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(static_cast<pntag_record*>(found[0])->number, 3);
    EXPECT_EQ(static_cast<pntag_record*>(found[1])->number, 1);
    found.clear();
    pntag_search_text("", found);
    EXPECT_EQ(found.size(), 3u);
    tags_reset();
    found.clear();
    pntag_search_text("", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(TagsTest, TheTagFileIsReadIntoRecordsAndWrittenAnewWhole) {
    const std::string path = (dir / "plant.tag").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "target{100 200 300}\r\n"
               "tag{4 1 0 12 110 210 310\r\ntext{5\r\nfirst}}\r\n"
               "action{4:do it}\r\n"
               "tag{7 1 1 12 110 210 310\r\ntext{3\r\nold}}\r\n"
               "tag{9 1 0 12 120 220 320\r\np{130 230 330}\r\ntext{6\r\nsecond}}\r\n";
    }
    pntag_open_file(path);
    EXPECT_EQ(list_numbers(), (std::vector<int>{4, 9}));
    EXPECT_EQ(tags_globals().last_number, 9);
    EXPECT_EQ(tags_globals().current->number, 9);
    pntag_record* first = pntag_find(4);
    EXPECT_EQ(first->location, (base::Vec3{10, 10, 10}));
    EXPECT_EQ(*first->action, "do it");
    EXPECT_EQ(first->target, (base::Vec3{0, 0, 0}));
    // An edit is appended: the old block marked, the tag written again.
    pntag_replace_text(*first, "edited");
    pntag_open_file(path);
    EXPECT_EQ(list_numbers(), (std::vector<int>{4, 9}));
    EXPECT_EQ(*pntag_find(4)->text, "edited");
    EXPECT_EQ(*pntag_find(4)->action, "do it");
    // A change through the interface is kept in the file too.
    const std::array<std::int32_t, 3> moved{150, 260, 370};
    ASSERT_EQ(pntag_set(9, nullptr, tag_flag::change | tag_flag::display, moved, moved, {}),
              tag_status::done);
    pntag_open_file(path);
    EXPECT_EQ(pntag_find(9)->display, (base::Vec3{50, 60, 70}));
    EXPECT_EQ(pntag_find(9)->location, (base::Vec3{50, 60, 70}));
    ASSERT_TRUE(pntag_set(9, nullptr, tag_flag::change | tag_flag::display | tag_flag::location,
                          {130, 230, 330}, {120, 220, 320}, {}) == tag_status::done);
    ASSERT_TRUE(pntag_rewrite_file(path));
    const std::string rewritten = read(path);
    EXPECT_EQ(rewritten.find("tag{7"), std::string::npos);
    EXPECT_NE(rewritten.find("action{4:do it}\r\n"), std::string::npos);
    pntag_open_file(path);
    EXPECT_EQ(list_numbers(), (std::vector<int>{4, 9}));
    EXPECT_EQ(pntag_find(9)->display, (base::Vec3{30, 30, 30}));
}

TEST_F(TagsTest, FileNamesMatchWholeAndTheCutFormOfOlderFilesStillFindsItsFile) {
    zeps_file files[2];
    files[1].reference_number = 1;
    files[0].path = "/plant/pipes-and-supports-west.dgn";
    files[1].path = "/plant/pipes-and-supports-west-2.dgn";
    for (auto& f : files)
        for (int v = 0; v < 3; ++v)
            zeps_set_view_levels(f, level_word_all, level_word_all, v);
    file_table_reset();
    file_table_hooks hooks;
    hooks.reference_identity = [](zeps_file& f, std::string& logical, int& number) {
        logical.clear();
        number = f.reference_number;
    };
    file_table_set_hooks(hooks);
    file_table_set_master(files[0].path, &files[0]);
    file_table_begin_reference(files[1].path, &files[1]);
    levels_init();
    levels_add_file(files[0]);
    levels_add_file(files[1]);
    // Older files wrote names cut to 19 characters; a whole name wins over a cut one.
    const std::string path = (dir / "plant.tag").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "file{0n{pipes-and-supports-}}\r\nfile{1n{pipes-and-supports-west-2.dgn}}\r\n"
               "level{0 fffffff7 ffffffff}\r\nlevel{1 ffffffef ffffffff}\r\n"
               "tag{1 1 0 12 110 210 310\r\ntext{1\r\na}}\r\n";
    }
    pntag_open_file(path);
    const pntag_record* t = pntag_find(1);
    ASSERT_NE(t, nullptr);
    ASSERT_GE(t->masks.size(), 2u);
    EXPECT_EQ(t->masks[0].low, 0xfffffff7u);
    EXPECT_EQ(t->masks[1].low, 0xffffffefu);
    tags_reset();
    levels_reset();
    file_table_reset();
    file_table_set_hooks({});
}

// What opening a tag file repaired or refused reaches the user once, through the status output.
TEST_F(TagsTest, TheRepairedTailAndRefusedTagsAreSaid) {
    const std::string path = (dir / "plant.tag").string();
    std::ofstream(path, std::ios::binary) << "tag{1 1 0 12 110 210 310\r\ntext{1\r\na}}\r\n"
                                             "tag{2147483647 1 0 12 110 210 310\r\ntext{1\r\nb}}\r\n"
                                             "tag{3 1 0 12 110 210 310\r\ntext{90\r\nhalf";
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    pntag_open_file(path);
    EXPECT_EQ(list_numbers(), (std::vector<int>{1}));
    EXPECT_EQ(pntag_next_number(), 2);
    EXPECT_NE(said.find("Tag 2147483647"), std::string::npos) << said;
    EXPECT_NE(said.find("Tag 3 at the end"), std::string::npos) << said;
    // The cut is made once; the refused tag stays in the file and is said at every start.
    said.clear();
    pntag_open_file(path);
    EXPECT_EQ(said, "Tag 2147483647 in the tag file is refused: its number leaves no next number.\n");
    base::set_status_sink(old);
}

// A tag file that is a FIFO is refused without waiting, and the text window says why, naming the
// file as the characters its host name holds. No box form is to be had here, so the box is only
// tried and nothing waits for it.
TEST_F(TagsTest, ARefusedTagFileIsSaidWithItsReason) {
    const fs::path accented = dir / "Gr\xC3\xB6\xC3\x9F"
                                    "e";
    fs::create_directories(accented);
    const fs::path fifo = accented / "plant.tag";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ui_test::BoxCapture boxes;
    const auto old_find_form = forms::fi_lib().routines.find_form_file;
    forms::fi_lib().routines.find_form_file = [](std::string&, std::string_view) { return 1; };
    const auto old_resources = base::all_resources();
    base::install_resources({});
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    pntag_open_file(fifo.string());
    base::set_status_sink(old);
    base::install_resources(old_resources);
    forms::fi_lib().routines.find_form_file = old_find_form;
    EXPECT_FALSE(tags_globals().file);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(said, "cannot read " + dir.string() +
                        "/Gr\xF6\xDF"
                        "e/plant.tag: not a regular file\n");
}

// The tag file is the truth: on a file that cannot be written, placing, changing and deleting a tag
// alike leave the tags as the file holds them, whoever asked, and say what was not done. The file's
// only tag stands past the largest file the test may write, so that marking it deleted fails too.
TEST_F(TagsTest, AChangeTheTagFileCannotTakeIsNotMade) {
    const std::string path = (dir / "plant.tag").string();
    std::ofstream(path, std::ios::binary) << "notes{" << std::string(4096, 'x') << "}\r\n"
                                          << "tag{1 1 0 12 110 210 310\r\ntext{4\r\nkept}}\r\n";
    const std::string before = read(path);
    pntag_open_file(path);
    tags_globals().display = 0; // no view here to show them in
    ui_test::BoxCapture boxes;
    const auto old_find_form = forms::fi_lib().routines.find_form_file;
    forms::fi_lib().routines.find_form_file = [](std::string&, std::string_view) { return 1; };
    const auto old_resources = base::all_resources();
    base::install_resources({});
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    const std::string edited = "edited";
    const std::array<std::int32_t, 3> point{150, 260, 370};
    {
        const test_support::file_size_limit full(1024);
        const tag_placed placed = pntag_new({1, 2, 3}, {1, 2, 3}, {}, "new");
        EXPECT_EQ(placed.tag, nullptr);
        EXPECT_EQ(placed.status, tag_status::not_saved);
        EXPECT_EQ(said, "") << "a client is answered by its status, with no box";
        EXPECT_TRUE(boxes.boxes.empty());
        pntag_say_not_placed(placed); // the user's command
        EXPECT_EQ(pntag_set(2, &edited, tag_flag::display, point, point, {}), tag_status::not_saved);
        EXPECT_FALSE(pntag_replace_text(*pntag_find(1), edited));
        EXPECT_EQ(pntag_set(1, &edited, tag_flag::change | tag_flag::text, point, point, {}),
                  tag_status::not_saved);
        EXPECT_EQ(pntag_delete(1, 0), tag_deleted::not_saved);
    }
    base::set_status_sink(old);
    base::install_resources(old_resources);
    forms::fi_lib().routines.find_form_file = old_find_form;
    EXPECT_EQ(boxes.boxes.size(), 1u) << "why is said once in a run";
    EXPECT_EQ(list_numbers(), (std::vector<int>{1}));
    EXPECT_EQ(*pntag_find(1)->text, "kept");
    EXPECT_EQ(pntag_find(1)->display, (base::Vec3{10, 10, 10}));
    EXPECT_EQ(pntag_next_number(), 2);
    EXPECT_NE(said.find("The tag is not placed:\nthe tag file cannot be written.\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Tag 1 is not changed:\nthe tag file cannot be written.\n"), std::string::npos)
        << said;
    EXPECT_EQ(read(path), before);
}

// A text longer than the tag file holds is refused where it is placed or changed, with a word, and
// nothing is written: the number stays free and the tag keeps its text.
TEST_F(TagsTest, ATextLongerThanTheFileHoldsIsRefusedWhenPlaced) {
    const std::string path = (dir / "plant.tag").string();
    pntag_open_file(path);
    tags_globals().display = 0;
    const std::string empty = read(path);
    const std::string too_long(std::size_t(tag_text_max) + 1, 'x'), short_text = "short";
    std::string said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said += t; });
    const tag_placed placed = pntag_new({1, 2, 3}, {1, 2, 3}, {}, too_long);
    pntag_say_not_placed(placed);
    const std::array<std::int32_t, 3> point{150, 260, 370};
    EXPECT_EQ(pntag_set(1, &too_long, tag_flag::display, point, point, {}), tag_status::bad_number);
    EXPECT_EQ(read(path), empty);
    ASSERT_EQ(pntag_set(1, &short_text, tag_flag::display, point, point, {}), tag_status::done);
    const std::string one_tag = read(path);
    EXPECT_FALSE(pntag_replace_text(*pntag_find(1), too_long));
    EXPECT_EQ(pntag_set(1, &too_long, tag_flag::change | tag_flag::text, point, point, {}),
              tag_status::bad_number);
    base::set_status_sink(old);
    EXPECT_EQ(placed.tag, nullptr);
    EXPECT_EQ(placed.status, tag_status::bad_number);
    EXPECT_NE(said.find("The tag is not placed:\nits text is longer than\n16777216 characters.\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Tag 1 is not changed:\nits text is longer than\n16777216 characters.\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(*pntag_find(1)->text, short_text);
    EXPECT_EQ(read(path), one_tag);
}

TEST_F(TagsTest, ARewriteThatCannotBeWrittenLeavesTheOldFileWhole) {
    add(1, {}, {}, "x");
    const fs::path sub = dir / "gone";
    fs::create_directories(sub);
    const std::string path = (sub / "plant.tag").string();
    { std::ofstream(path) << "old"; }
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    const bool ok = pntag_rewrite_file(path, &error);
    fs::permissions(sub, fs::perms::owner_all);
    if (ok) GTEST_SKIP() << "running with rights that ignore the mode";
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read(path), "old");
}

} // namespace

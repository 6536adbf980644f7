// The warning box of a tag file that cannot be written, shown on the offscreen frame: it says what
// came of the change it is shown for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/file_size_limit.hpp"
#include "base/status.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/views/levels.hpp"

namespace fs = std::filesystem;

namespace {

/// The box form's gadgets: its lines and its OK button.
constexpr int box_lines = 12, box_ok = 15;

class TagBoxes : public box_test::BoxTest {
  protected:
    fs::path dir;
    void SetUp() override {
        BoxTest::SetUp();
        dir = fs::temp_directory_path() / ("tag_boxes_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        levels_reset();
        view_table_reset();
        tags_reset();
        pntag_init_symbology();
    }
    void TearDown() override {
        tags_reset();
        octree_reset();
        fs::remove_all(dir);
        BoxTest::TearDown();
    }
    /// A step that keeps the lines of the shown box.
    std::function<void()> keep_lines(std::vector<std::string>& into) {
        return inspect(pn::box_form_label, [&into](forms::FI_form* f) {
            for (int row = 0; row < 3; ++row)
                into.push_back(row_text(f, box_lines, row));
        });
    }
};

// A tag placed on a file that cannot take it is not placed, and the box says so, rather than that
// tags placed will not be saved.
TEST_F(TagBoxes, ATagTheFileCannotTakeIsSaidNotPlaced) {
    const std::string path = (dir / "plant.tag").string();
    std::ofstream(path, std::ios::binary) << "notes{" << std::string(4096, 'x') << "}\r\n";
    pntag_open_file(path);
    tags_globals().display = 0;
    const base::StatusSink old = base::set_status_sink([](std::string_view) {});
    std::vector<std::string> lines;
    {
        const test_support::file_size_limit full(1024);
        const tag_placed placed = pntag_new({1, 2, 3}, {1, 2, 3}, {}, "new");
        ASSERT_EQ(placed.tag, nullptr);
        script({keep_lines(lines), click_gadget(pn::box_form_label, box_ok)});
        pntag_say_not_placed(placed);
    }
    base::set_status_sink(old);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "     The Tag File cannot be written.");
    EXPECT_EQ(lines[1], "     The tag is not placed.");
}

} // namespace

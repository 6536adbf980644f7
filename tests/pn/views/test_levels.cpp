/*
 * Tests the level masks, which decide for each file and view which of 64 levels are shown. The
 * fixture registers a master and three reference files and gives masks to all but one. Tests
 * change masks with levels_set and then read the answer through level_is_on, through the flags
 * levels_apply_object sets on an object, or from the file after levels_store_to_files. The masks,
 * the file table and the symbology are shared, so they are reset around each test.
 */
#include <gtest/gtest.h>

#include "pn/model/control_file.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

class Levels : public ::testing::Test {
  protected:
    // The files enter the table in the order of their array index, so index, reference number and
    // position agree and a test can use one number for all three. The masks come last, as they are
    // added for files already registered.
    void SetUp() override {
        levels_reset();
        file_table_reset();
        symbology_reset();
        files[0].reference_number = 0;
        files[1].reference_number = 1;
        files[2].reference_number = 2;
        files[3].reference_number = 3;
        for (auto& f : files)
            for (int v = 0; v < 3; ++v)
                zeps_set_view_levels(f, level_word_all, level_word_all, v);
        file_table_hooks hooks;
        hooks.reference_identity = [](zeps_file& f, std::string& logical, int& number) {
            logical.clear();
            number = f.reference_number;
        };
        file_table_set_hooks(hooks);
        file_table_set_master("/plant/master.dgn", &files[0]);
        const char* names[] = {"", "/plant/pipes.dgn", "/plant/steel.dgn", "/plant/longdesignname.dgn"};
        for (int i = 1; i < 4; ++i)
            file_table_begin_reference(names[i], &files[std::size_t(i)]);
        levels_init(); // no loader chain here: ready, no files yet
        levels_add_file(files[0]);
        levels_add_file(files[1]);
        levels_add_file(files[3]); // the steel file (2) has no masks
    }
    void TearDown() override {
        levels_reset();
        file_table_reset();
        file_table_set_hooks({});
        symbology_reset();
    }

    // Makes an object on the given level of a file. The records are held by pointer, so the
    // address kept in the object stays valid when the vector grows. The bad flag is set from the
    // start to show whether applying the levels keeps unrelated bits.
    display_object object_on(int position, int level) {
        syms.push_back(std::make_unique<symbology_record>());
        syms.back()->file_number = std::uint16_t(position);
        syms.back()->level = std::uint8_t(level);
        display_object o;
        o.symbology = syms.back().get();
        o.flags = object_flag::bad;
        return o;
    }

    zeps_file files[4];
    std::vector<std::unique_ptr<symbology_record>> syms;
};

TEST_F(Levels, MasksDecidePerFileAndViewAndTheFilesOwnMaskIsAllOn) {
    // Level 5 off in the plan view of the long-named file only; level 64 off in its main view.
    ASSERT_TRUE(levels_set(3, 1, level_word_all & ~(1u << 4), level_word_all));
    // Level n is bit n - 1 of the low word up to 32, and bit n - 33 of the high word above that: 5
    // gives bit 4, and 64 gives bit 31.
    ASSERT_TRUE(levels_set(3, 0, level_word_all, level_word_all & ~(1u << 31)));
    EXPECT_EQ(level_is_on(5, 3, 1), 0);
    EXPECT_EQ(level_is_on(5, 3, 0), 1);
    EXPECT_EQ(level_is_on(5, 1, 1), 1);
    EXPECT_EQ(level_is_on(0, 3, 0), 0) << "level 0 follows level 64";
    EXPECT_EQ(level_is_on(5, 3, 7), 1) << "another view counts as the main view";
    EXPECT_EQ(level_is_on(5, 40, 1), 1) << "a file number beyond the masks is on";
    EXPECT_EQ(level_is_on(5, 2, 1), 1) << "a file without masks is on";
    std::uint32_t low = 0, high = 0;
    // Setting a mask leaves the file alone until the masks are stored. The two words are joined by
    // "and", so a single cleared bit in either would fail the check.
    zeps_get_view_levels(files[3], low, high, 0);
    EXPECT_EQ(low & high, level_word_all);

    display_object pipe = object_on(3, 5);
    levels_apply_object(pipe);
    EXPECT_EQ(pipe.flags, object_flag::bad | object_flag::level_off_plan) << "other flag bits stay";
    display_object roof = object_on(3, 0);
    levels_apply_object(roof);
    EXPECT_EQ(roof.flags & 7, object_flag::level_off_main);
    // The file between two with masks has none; the later file still follows its own.
    display_object beam = object_on(2, 5);
    // The flag is set beforehand to show that applying also clears an outdated bit and does not
    // merely add new ones.
    beam.flags |= object_flag::level_off_plan;
    levels_apply_object(beam);
    EXPECT_EQ(beam.flags & 7, 0);

    // Forcing off overrides the masks for every file and view, so all three view bits are set.
    // Ending it does not touch the object; its flags change at the next apply.
    levels_force_off();
    EXPECT_EQ(level_is_on(1, 0, 0), 0);
    display_object any = object_on(1, 9);
    levels_apply_object(any);
    EXPECT_EQ(any.flags & 7, 7);
    levels_force_off_end();
    levels_apply_object(any);
    EXPECT_EQ(any.flags & 7, 0);
}

TEST_F(Levels, ApplyingAllIsSkippedWhileTheMasksAreUnchanged) {
    auto& s = levels_globals();
    levels_apply_all();
    EXPECT_EQ(s.applied_generation, s.generation);
    const auto before = s.generation;
    std::uint32_t low = 0, high = 0;
    // The words are read and set back unchanged, which must not raise the generation, as that
    // would cause needless work. Clearing bit 0 switches level 1 off and does raise it.
    ASSERT_TRUE(levels_get(1, 2, low, high));
    levels_set(1, 2, low, high);
    EXPECT_EQ(s.generation, before) << "the same words change nothing";
    levels_set(1, 2, low & ~1u, high);
    EXPECT_NE(s.generation, before);
}

TEST_F(Levels, StoringWritesEachViewIntoItsFile) {
    // The low word 0x0f leaves levels 1 to 4 on, and the high word 0xf0 leaves 37 to 40. Different
    // values show that the words are not swapped.
    levels_set(1, 2, 0x0f, 0xf0);
    levels_store_to_files();
    std::uint32_t low = 0, high = 0;
    zeps_get_view_levels(files[1], low, high, 2);
    EXPECT_EQ(low, 0x0fu);
    EXPECT_EQ(high, 0xf0u);
}

TEST_F(Levels, NamesComeFromTheInterfaceEntryOfTheSameBaseName) {
    ctl_record data;
    ctl_dgn_entry other;
    // The extra letter in the extension must keep this entry from matching master.dgn, so the
    // master gets no names. The pipes entry matches although its directory differs.
    other.name = "/elsewhere/master.dgnx";
    ctl_dgn_entry pipes;
    pipes.name = "c/proj/pipes.dgn";
    // The words "Not Applicable" and the tab are removed and runs of blanks shrink to one, but a
    // leading blank stays, as in " Drains". The names keep the order of the entry and are not
    // sorted by level.
    pipes.level_texts = {{3, "Process  Not Applicable Lines\t"}, {64, "Roof"}, {7, "  Drains"}};
    data.dgn_entries = {other, pipes};
    // The hook hands out the address of a local record, so the names have to be fetched while this
    // test is running.
    levels_set_hooks({[&]() -> const ctl_record* { return &data; }});
    levels_names_from_interface(1);
    levels_names_from_interface(0);
    const auto& names = levels_globals().names;
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].empty());
    ASSERT_EQ(names[1].size(), 3u);
    EXPECT_EQ(names[1][0].name, "Process Lines");
    EXPECT_EQ(names[1][0].level, 3);
    EXPECT_EQ(names[1][2].name, " Drains");
}

} // namespace

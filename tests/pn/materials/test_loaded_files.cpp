/*
 * Checks the lookup of loaded design files by name and the marking of files for an assignment. The
 * tests fill the global file table through its load calls in a fixed order: master, then a begin
 * and end for each reference, then the end of the load. Files are numbered in that order with the
 * master as 0, and the table is reset afterwards because it outlives a test.
 */
#include <gtest/gtest.h>

#include "pn/materials/assign_operations.hpp"
#include "pn/materials/loaded_files.hpp"
#include "pn/model/file_table.hpp"

namespace {

class LoadedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        file_table_reset();
        file_table_set_master("/proj/plant.dgn", nullptr);
        file_table_begin_master("/proj/plant.dgn");
        // pipe10 is attached before pipe2, so the file numbers differ from the natural order of
        // the names, where 2 comes before 10.
        for (const char* reference : {"/proj/refs/pipe10.dgn", "/proj/refs/pipe2.dgn"}) {
            file_table_begin_reference(reference, nullptr);
            file_table_end_reference();
        }
        file_table_end_load();
    }
    void TearDown() override { file_table_reset(); }
};

} // namespace

TEST_F(LoadedFiles, FilesAreFoundByNameAndByDisplayNameInNaturalOrder) {
    struct probe {
        const char* name;
        int file;
    };
    for (const probe p : {probe{"plant.dgn", 0}, probe{"pipe10.dgn", 1}, probe{"pipe2.dgn", 2},
                          probe{"pipe1.dgn", -1}, probe{"PLANT.DGN", -1}, probe{"", -1}}) {
        EXPECT_EQ(file_find_by_name(p.name), p.file) << p.name;
        // Files whose display name is their own name are found under it as well.
        EXPECT_EQ(file_find_by_display_name(p.name), p.file) << p.name;
    }
    EXPECT_EQ(loaded_file_material_file(1), "/proj/refs/pipe10.mat");
    // The files are numbered 0 to 2, so 3 is the first number without a file.
    EXPECT_EQ(loaded_file_path(3), "");
}

TEST(LoadedFileMarks, EveryAttachmentOfADesignFileIsMarked) {
    file_table_reset();
    file_table_set_master("/proj/plant.dgn", nullptr);
    file_table_begin_master("/proj/plant.dgn");
    // pipe10 is attached twice and becomes files 1 and 3, so a search that stopped at the first
    // match would miss file 3.
    for (const char* reference : {"/proj/refs/pipe10.dgn", "/proj/refs/pipe2.dgn", "/proj/refs/pipe10.dgn"}) {
        file_table_begin_reference(reference, nullptr);
        file_table_end_reference();
    }
    file_table_end_load();
    const mat_marks marks = mat_marks_for_files({"/proj/refs/pipe10.dgn"}, {1}, {7});
    EXPECT_FALSE(marks.files[0]);
    EXPECT_TRUE(marks.files[1]);
    EXPECT_FALSE(marks.files[2]);
    EXPECT_TRUE(marks.files[3]) << "the second attachment shares the material file";
    EXPECT_TRUE(marks.levels[1] && marks.colours[7]);
    file_table_reset();
}

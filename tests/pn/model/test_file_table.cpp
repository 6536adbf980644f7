/*
 * Checks the table of design files that is built while a master and its references load. The tests
 * name the master, open it, and put each reference between a begin and an end call. The master
 * gets number 0 and the references follow in the order they are opened, while a separate index
 * lists the same numbers by name. Objects placed between a reference's begin and end are chained
 * under its number, and after the end placement goes back to the master.
 */
#include <algorithm>
#include <filesystem>

#include "model_fixture.hpp"
#include "pn/model/file_table.hpp"

namespace {

class FileTable : public ModelTest {};

TEST_F(FileTable, ReferencesAreIndexedByNameAndShareDirectories) {
    file_table_set_master("/proj/plant.dgn", nullptr);
    file_table_begin_master("/proj/plant.dgn");
    file_table_begin_reference("/proj/refs/pipe10.dgn", nullptr);
    file_table_end_reference();
    file_table_begin_reference("/proj/refs/pipe9.dgn", nullptr);
    file_table_end_reference();
    file_table_end_load();

    const auto& by_name = file_table_by_name();
    // The index holds file numbers, not entries, and it lists the master along with the two
    // references.
    ASSERT_EQ(by_name.size(), 3u);
    // Digits in names compare as numbers: 9 comes before 10, although pipe10 was opened first and
    // would also sort first as plain text.
    EXPECT_EQ(file_table_entry(by_name[0])->name, "pipe9.dgn");
    EXPECT_EQ(file_table_entry(by_name[1])->name, "pipe10.dgn");
    EXPECT_EQ(file_table_entry(by_name[2])->name, "plant.dgn");
    // This compares the pointers, not the text: both references share one stored directory string.
    EXPECT_EQ(file_table_entry(1)->directory, file_table_entry(2)->directory);
    EXPECT_EQ(*file_table_entry(1)->directory, "/proj/refs/");
    EXPECT_EQ(*file_table_entry(0)->directory, "/proj/");
    EXPECT_TRUE(file_table_entry(1)->logical_is_name);
    EXPECT_EQ(file_count(), 3);
}

TEST_F(FileTable, ReferencesOfAMasterNamedRelativelyKeepTheirOwnDirectory) {
    // The loader opens a master given as "p/x/plant.pn" and its references beside it by paths
    // relative to the current directory, as it opened them.
    const std::filesystem::path here = std::filesystem::current_path();
    const std::string dir = (here / "p/x/").lexically_normal().generic_string();
    file_table_set_master("p/x/plant.pn", nullptr);
    file_table_begin_master("p/x/plant.pn");
    file_table_begin_reference("p/x/civil.dgn", nullptr);
    file_table_end_reference();
    file_table_begin_reference("p/x/../y/steel.dgn", nullptr);
    file_table_end_reference();
    file_table_end_load();
    EXPECT_EQ(*file_table_entry(0)->directory, dir);
    EXPECT_EQ(*file_table_entry(1)->directory, dir);
    // The ".." is folded away, so "p/x/../y/" becomes "p/y/" and the reference does not take the
    // master's directory.
    EXPECT_EQ(*file_table_entry(2)->directory, (here / "p/y/").lexically_normal().generic_string());
    EXPECT_EQ(file_table_entry(1)->name, "civil.dgn");
}

TEST_F(FileTable, ObjectsOfAReferenceGetTheirOwnRecordsAndTheMasterItsOwnAgain) {
    file_table_set_master("/proj/plant.dgn", nullptr);
    file_table_begin_master("/proj/plant.dgn");
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    display_object* master_first = last();
    file_table_begin_reference("/proj/steel.dgn", nullptr);
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    file_table_end_reference();
    next_element();
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    file_table_end_load();
    // Chains are per file: the master's objects, then the reference's, each in placement order.
    display_object* master_second = master_first->next_in_file;
    ASSERT_NE(master_second, nullptr);
    ASSERT_NE(object_chain(1), nullptr);
    // The chain of file 1 starts with the first ellipse of steel.dgn, so this is the second one.
    display_object* ref_object = object_chain(1)->next_in_file;
    ASSERT_NE(ref_object, nullptr);

    EXPECT_NE(ref_object->symbology, master_first->symbology);
    EXPECT_EQ(ref_object->symbology->file_number, 1);
    EXPECT_EQ(master_second->symbology, master_first->symbology);
    // Two objects were placed in each file, yet 1 is expected for both, so this value is not the
    // number of objects.
    EXPECT_EQ(file_element_count(1), 1);
    EXPECT_EQ(file_element_count(0), 1);
    EXPECT_EQ(object_describe(*ref_object, 0), "steel.dgn, lev=3, col=7, type=ELLIPSE");
    // Chains keep placement order per file.
    EXPECT_EQ(object_chain(0), master_first);
    EXPECT_EQ(master_second->next_in_file, nullptr);
    int visited = 0;
    // A nonzero result from the callback ends the walk and becomes the return value, so only one
    // of the four objects is visited.
    EXPECT_EQ(objects_for_each([&](display_object&) { return ++visited == 1 ? 5 : 0; }), 5);
    EXPECT_EQ(visited, 1);
}

TEST_F(FileTable, TheFileLimitWarnsAndStopsRegistering) {
    std::vector<std::string> notes;
    file_table_hooks hooks;
    hooks.note = [&](const std::string& t) { notes.push_back(t); };
    // The other modules keep per-file arrays of the table's size: no file number may reach it.
    int highest_file = 0;
    hooks.levels_names_from_interface = [&](int file) { highest_file = std::max(highest_file, file); };
    file_table_set_hooks(hooks);
    file_table_set_master("/proj/plant.dgn", nullptr);
    file_table_begin_master("/proj/plant.dgn");
    // The master takes one of the 2500 places, so r1 to r2499 get numbers 1 to 2499. The last two
    // references, r2500 and r2501, are refused, which gives the two notes expected below.
    for (int i = 1; i <= 2501; ++i) {
        file_table_begin_reference("/proj/r" + std::to_string(i) + ".dgn", nullptr);
        file_table_end_reference();
    }
    EXPECT_EQ(file_count(), 2500);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "PN_W_WARNING, Exceeding file limit of 2500 files");
    EXPECT_EQ(file_table_by_name().size(), 2500u);
    EXPECT_EQ(highest_file, file_table_max - 1);
    // The hooks hold references to the locals notes and highest_file, so they must not stay set
    // once this body has returned.
    file_table_set_hooks({});
}

} // namespace

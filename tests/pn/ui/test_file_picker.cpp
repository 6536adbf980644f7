/*
 * Drives the file picker the way its form would: the tests put text or selections into gadgets,
 * call the form's own notify routine, and check both the picker's state and the result it hands
 * back. The fixture builds a small directory tree on disk, and open() installs a callback that
 * appends to results, so the size of results tells how many pickers have answered. Setting a
 * gadget changes nothing in the picker until notify runs, so the two steps go in that order. The
 * modal test queues its input first, because pick_files returns only once the picker is answered.
 * A second fixture adds non-ASCII names to the same tree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/host_names.hpp"
#include "base/temp_dir.hpp"
#include "box_fixture.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_placement.hpp"

using namespace pn;

namespace {

// Gadget numbers of the picker's form. They go unchecked into the field calls and the notify
// routine, so they have to follow the form if it is renumbered.
constexpr int dir_list = 11, file_list = 12, name_field = 13, directory_field = 17, filter_field = 19;
constexpr int ok = 30, cancel = 31;

class FilePicker : public box_test::BoxTest {
  protected:
    // Mixed case in a, B and c makes the sort order visible, and notes.txt is there to be filtered
    // out. The base is set up first, then pickers and placement are reset, so that nothing from an
    // earlier test remains.
    void SetUp() override {
        BoxTest::SetUp();
        reset_pickers();
        place_reset();
        dir.write("a.dgn", "");
        dir.write("B.dgn", "");
        dir.write("c.dgn", "");
        dir.write("notes.txt", "");
        dir.write("Model Files/x.dgn", "");
        dir.write(long_name + "/inner.dgn", "");
        // The trailing slash matters: picker_directory reports directories with one, and root +
        // name must give a full path.
        root = dir.path() + "/";
    }
    // A test may leave a picker open, and its callback captures this fixture, so the pickers are
    // reset while the fixture is still whole.
    void TearDown() override {
        reset_pickers();
        BoxTest::TearDown();
    }

    // An empty start means root. EXPECT is used instead of ASSERT because a fatal assertion cannot
    // return from a function that yields a value.
    int open(std::uint32_t flags = 0, std::string_view start = "") {
        const int id = picker_open(
            "Open File", start.empty() ? std::string_view(root) : start, flags, filters,
            [this](const picker_result& r) { results.push_back(r); }, nullptr);
        EXPECT_GT(id, 0);
        return id;
    }
    // Looks up the routine registered on the form and calls it with the form's own label, as the
    // forms library would. For the list gadgets, value is the zero-based row. The fatal check
    // leaves just this helper, so a caller carries on after a closed picker is notified.
    static void notify(int id, int gadget, double value = 0) {
        forms::FI_form* f = picker_form(id);
        ASSERT_NE(f, nullptr);
        forms::FI_notify_routine routine;
        forms::FIf_get_notify_routine(f, routine);
        int label = 0;
        forms::FIf_get_label(f, label);
        routine(label, gadget, value, f);
    }
    // Setting the text does not tell the picker anything by itself; the notify that follows stands
    // for the user finishing the field.
    static void type_into(int id, int gadget, std::string_view text) {
        forms::FIfield_set_text(picker_form(id), gadget, 0, 0, text, 0);
        notify(id, gadget);
    }
    static std::vector<std::string> rows(int id, int gadget) {
        std::vector<std::string> out;
        int n = 0;
        forms::FIfield_get_row_count(picker_form(id), gadget, n);
        for (int r = 0; r < n; ++r)
            out.push_back(row_text(picker_form(id), gadget, r));
        return out;
    }
    // Matches on the end of the row, since directory rows carry leading text before the name. The
    // first match wins, and -1 means no row, which callers must rule out before using it as a row
    // number.
    static int row_of(int id, int gadget, std::string_view suffix) {
        const auto all = rows(id, gadget);
        for (std::size_t r = 0; r < all.size(); ++r)
            if (all[r].ends_with(suffix)) return int(r);
        return -1;
    }

    test_support::TempDir dir;
    std::string root;
    const std::string long_name = "A Very Long Directory Name With Blanks And Capitals";
    std::vector<std::string> filters = {"Design Files (*.dgn)", "All Files (*)"};
    std::vector<picker_result> results;
};

TEST_F(FilePicker, ListsTheTreeAndTheFilteredFilesAndTypedNamesResolve) {
    const int id = open();
    EXPECT_EQ(picker_directory(id), root);
    // The order ignores case: by byte value "B.dgn" would come before "a.dgn". The first filter is
    // in force from the start, so notes.txt is absent.
    EXPECT_EQ(rows(id, file_list), (std::vector<std::string>{"a.dgn", "B.dgn", "c.dgn"}));
    const auto tree = rows(id, dir_list);
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0], "/");
    EXPECT_GE(row_of(id, dir_list, "Model Files"), 0);

    // A pattern in the name field becomes the filter instead of a file name, and the list is
    // rebuilt from it.
    type_into(id, name_field, "*.txt");
    EXPECT_EQ(picker_filter(id), "(*.txt)");
    EXPECT_EQ(rows(id, file_list), (std::vector<std::string>{"notes.txt"}));

    // A path is split: the directory part is entered and the last part stays behind as the name.
    type_into(id, name_field, "Model Files/x.dgn");
    EXPECT_EQ(picker_directory(id), root + "Model Files/");
    EXPECT_EQ(row_text(picker_form(id), name_field, 0), "x.dgn");
    notify(id, ok);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].names, (std::vector<std::string>{root + "Model Files/x.dgn"}));
    EXPECT_EQ(results[0].directory, root + "Model Files/");
    // An answered picker is gone, so its id no longer finds a form.
    EXPECT_EQ(picker_form(id), nullptr);
}

TEST_F(FilePicker, AMissingDirectoryInThePathIsReportedAndTheRestIsTheName) {
    const int id = open();
    // The message names the first part that fails, root + "nodir", not the deeper "nodir/sub". The
    // directory stays at root and the unresolved remainder is kept as the name, so OK still
    // returns root + "nodir/sub/x" although none of it exists.
    type_into(id, name_field, root + "nodir/sub/x");
    ASSERT_EQ(notes->boxes.size(), 1u);
    EXPECT_NE(notes->boxes[0].text.find(root + "nodir is not a directory."), std::string::npos);
    EXPECT_EQ(picker_directory(id), root);
    EXPECT_EQ(row_text(picker_form(id), name_field, 0), "nodir/sub/x");
    notify(id, ok);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].names, (std::vector<std::string>{root + "nodir/sub/x"}));
}

TEST_F(FilePicker, ADirectoryRowEntersTheRealDirectoryHoweverLongItsName) {
    const int id = open();
    const int row = row_of(id, dir_list, long_name);
    // A missing row would be -1, so the test stops here instead of notifying with it.
    ASSERT_GE(row, 0);
    notify(id, dir_list, row);
    EXPECT_EQ(picker_directory(id), root + long_name + "/");
    EXPECT_EQ(rows(id, file_list), (std::vector<std::string>{"inner.dgn"}));
    // A tree row goes back up.
    const int parent = row_of(id, dir_list, std::filesystem::path(dir.path()).filename().string() + "/");
    // Rows for the directories above end in a slash, unlike the child rows matched earlier, so the
    // suffix includes it.
    ASSERT_GE(parent, 0);
    notify(id, dir_list, parent);
    EXPECT_EQ(picker_directory(id), root);
    // The directory field takes a path too.
    type_into(id, directory_field, "Model Files");
    // A relative path is taken from the current directory, which is root again after the step up.
    EXPECT_EQ(picker_directory(id), root + "Model Files/");
}

TEST_F(FilePicker, MultiSelectionReturnsEveryChosenRowAndCancelNothing) {
    const int id = open(PICK_MULTI);
    for (const char* name : {"a.dgn", "B.dgn", "c.dgn"}) {
        const int row = row_of(id, file_list, name);
        // The row is marked selected before the notify, because the picker can then read the whole
        // selection from the field. Three marked rows come back as one result with three names.
        forms::FIfield_set_select(picker_form(id), file_list, row, 0, 1);
        notify(id, file_list, row);
    }
    notify(id, ok);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].names, (std::vector<std::string>{root + "a.dgn", root + "B.dgn", root + "c.dgn"}));

    const int other = open(PICK_MULTI | PICK_NAMES_ONLY);
    forms::FIfield_set_select(picker_form(other), file_list, 0, 0, 1);
    notify(other, file_list, 0);
    // Cancel drops the row already chosen: the result arrives, but with ok false and both names
    // and directory empty.
    notify(other, cancel);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].ok);
    EXPECT_TRUE(results[1].names.empty());
    EXPECT_TRUE(results[1].directory.empty());
}

TEST_F(FilePicker, FiltersAreDedupedAgainstTheFirstAndCapped) {
    // The second label repeats the first, so one row remains.
    filters = {"Design Files (*.dgn)", "Design Files (*.dgn)"};
    int id = open();
    int n = 0;
    forms::FIfield_get_list_row_count(picker_form(id), filter_field, 0, n);
    EXPECT_EQ(n, 1);
    filters.clear();
    for (int i = 0; i < 20; ++i)
        filters.push_back("Type " + std::to_string(i) + " (*." + std::to_string(i) + ")");
    id = open();
    forms::FIfield_get_list_row_count(picker_form(id), filter_field, 0, n);
    // Of twenty distinct labels sixteen are kept, and the first of them is the filter in force.
    EXPECT_EQ(n, 16);
    EXPECT_EQ(picker_filter(id), "Type 0 (*.0)");
}

TEST_F(FilePicker, TheHistoryKeepsFourteenMostRecentFirst) {
    // Blanks and newlines both separate entries, so this file holds three directories. With the
    // start directory placed in front the history has four, and "/three" is at index 3.
    dir.write("dir_hist.txt", "/one /two\n/three\n");
    picker_read_history(root + "dir_hist.txt");
    ASSERT_EQ(picker_history().size(), 4u);
    EXPECT_EQ(picker_history()[0], picker_start_dir());
    EXPECT_EQ(picker_history()[3], "/three");
    for (int i = 0; i < 20; ++i)
        picker_history_add("/d" + std::to_string(i) + "/");
    EXPECT_EQ(picker_history().size(), picker_history_limit);
    // After "/d0/" to "/d19/" are added, index i holds number 19 - i, so the last of the fourteen,
    // index 13, is "/d6/".
    EXPECT_EQ(picker_history()[0], "/d19/");
    EXPECT_EQ(picker_history()[13], "/d6/");
    // "/d10/" is already in the list at index 9. Adding it again moves it to the front instead of
    // making a second entry, so the size stays the same.
    picker_history_add("/d10/");
    EXPECT_EQ(picker_history()[0], "/d10/");
    EXPECT_EQ(picker_history().size(), picker_history_limit);
    EXPECT_EQ(std::count(picker_history().begin(), picker_history().end(), "/d10/"), 1);
}

TEST_F(FilePicker, TheModalPickerAnswersReturnAndEscape) {
    script({[] {
                forms::FI_form* f = nullptr;
                // pick_files does not give out its id while it runs, so the step probes for the
                // open form. The queued Return then accepts the typed name.
                for (int id = 1; id < 100 && !f; ++id)
                    f = picker_form(id);
                ASSERT_NE(f, nullptr);
                forms::FIfield_set_text(f, name_field, 0, 0, "c.dgn", 0);
                forms::FI_notify_routine routine;
                forms::FIf_get_notify_routine(f, routine);
                routine(f->label, name_field, 0, f);
            },
            type("\r")});
    std::string directory, filter;
    auto names = pick_files("Open File", root, 0, filters, &directory, &filter, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{root + "c.dgn"}));
    EXPECT_EQ(directory, root);
    EXPECT_EQ(filter, filters[0]);
    script({type("\x1b")});
    names = pick_files("Open File", root, 0, filters, &directory, &filter, nullptr);
    EXPECT_TRUE(names.empty());
    // directory still held root from the first call, so the empty string shows that Escape
    // overwrites it.
    EXPECT_EQ(directory, "");
}

// The host names its files in UTF-8; the form shows them as Latin-1 text, with a stand-in for what
// Latin-1 cannot hold, and every name picked or typed comes back as the host's own.
class FilePickerNames : public FilePicker {
  protected:
    void SetUp() override {
        FilePicker::SetUp();
        dir.write(grosse, "");
        dir.write(japanese, "");
        dir.write(chinese, "");
        dir.write(mass + "/x.dgn", "");
        dir.write(greek + "/y.dgn", "");
    }
    static std::string stand_ins(int n) { return std::string(std::size_t(n), base::name_stand_in); }
    // The literal is split because a hex escape takes all hex digits that follow, and the "e"
    // would otherwise become part of it.
    const std::string grosse = "Gr\xc3\xb6\xc3\x9f"
                               "e.dgn";
    const std::string chinese = "\xe4\xb8\xad\xe5\x9b\xbd.dgn"; // sorts before the Japanese name
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac.dgn";
    const std::string mass = "Ma\xc3\x9f";
    const std::string greek = "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1";
};

TEST_F(FilePickerNames, ListedNamesShowAsTextAndPickTheHostsFile) {
    const int id = open();
    EXPECT_EQ(rows(id, file_list), (std::vector<std::string>{"a.dgn", "B.dgn", "c.dgn",
                                                             "Gr\xf6\xdf"
                                                             "e.dgn",
                                                             stand_ins(2) + ".dgn", stand_ins(2) + ".dgn"}));
    // The blank in front ties the match to the start of the name, not just its ending.
    EXPECT_GE(row_of(id, dir_list, " Ma\xdf"), 0);
    EXPECT_GE(row_of(id, dir_list, " " + stand_ins(6)), 0);
    // Two names that show alike are two rows, each picking its own file.
    const int second = 5;
    // Rows 0 to 3 are the three plain files and the Latin-1 name, row 4 is the Chinese name and
    // row 5 the Japanese one. The name field then shows text that fits both, so the result has to
    // come from the row that was picked.
    notify(id, file_list, second);
    EXPECT_EQ(row_text(picker_form(id), name_field, 0), stand_ins(2) + ".dgn");
    notify(id, ok);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].names, (std::vector<std::string>{root + japanese}));

    const int multi = open(PICK_MULTI);
    for (int row : {3, 4}) {
        forms::FIfield_set_select(picker_form(multi), file_list, row, 0, 1);
        notify(multi, file_list, row);
    }
    notify(multi, ok);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].names, (std::vector<std::string>{root + grosse, root + chinese}));
}

TEST_F(FilePickerNames, FilterLabelsStayTextAndTheHistoryShowsItsDirectoriesAsText) {
    filters = {"Gr\xf6\xdf"
               "e (*.dgn)"};
    // The entry is given in the host's bytes and before the picker opens, so that it is the newest
    // one and appears in row 0 of the directory field's list.
    picker_history_add(root + mass + "/");
    const int id = open();
    std::string label, directory;
    int select = 0;
    forms::FIfield_get_list_text(picker_form(id), filter_field, 0, 0, 100, label, select);
    // Filter labels are already Latin-1 text and must come through unchanged, unlike directory
    // names, which are converted for display.
    EXPECT_EQ(label, filters[0]);
    forms::FIfield_get_list_text(picker_form(id), directory_field, 0, 0, 300, directory, select);
    EXPECT_EQ(directory, base::text_of_host_name(root) + "Ma\xdf/");
}

TEST_F(FilePickerNames, TypedNamesAndPathsReachTheFileSystemInUtf8) {
    const int id = open();
    type_into(id, name_field,
              "Gr\xf6\xdf"
              "e.dgn");
    type_into(id, name_field, "Ma\xdf/x.dgn");
    EXPECT_EQ(picker_directory(id), root + mass + "/");
    EXPECT_EQ(row_text(picker_form(id), directory_field, 0), base::text_of_host_name(root) + "Ma\xdf/");
    notify(id, ok);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].names, (std::vector<std::string>{root + mass + "/x.dgn"}));

    const int other = open();
    type_into(other, directory_field, stand_ins(6));
    EXPECT_EQ(picker_directory(other), root + greek + "/");
    EXPECT_EQ(rows(other, file_list), (std::vector<std::string>{"y.dgn"}));
    type_into(other, directory_field, root);
    // The pattern is written in Latin-1 and lower case, yet it finds the name with a capital G, so
    // matching ignores case.
    type_into(other, name_field, "gr\xf6*");
    EXPECT_EQ(rows(other, file_list), (std::vector<std::string>{"Gr\xf6\xdf"
                                                                "e.dgn"}));
    // No such file exists, so there is no listed name to go back to: the text itself is converted,
    // and \xdf becomes the bytes \xc3\x9f.
    type_into(other, name_field, "Neu\xdf.dgn");
    notify(other, ok);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].names, (std::vector<std::string>{root + "Neu\xc3\x9f.dgn"}));
}

} // namespace

/*
 * Exercises the text view file: what is written must read back the same, and damaged, oversized or
 * interrupted files must not spoil what is kept. A typical test writes a file or builds groups,
 * calls vw_load_groups to bring the group list into memory, changes it, and saves with pvf_write.
 * It then drops the memory with vw_data_free, so that the next load has to take everything from
 * disk. File table, view records and status lines are shared state, which a test fills before
 * reading. Two tests fork a child process to fill a disk or to be killed.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "pn/saved_views/afile.hpp"
#include "test_views_fixture.hpp"

namespace {

// Owns the file contexts, while the loaded-file table is given bare pointers to them. They have to
// live as long as the table is used, hence a member and not a local of load_files.
class ViewFile : public SavedViewsTest {
  protected:
    /// Registers the master and references in the loaded-file table; reference numbers run
    /// backwards from the file positions so that the two numberings differ.
    void load_files(const std::vector<std::string>& names) {
        // Destroys the contexts of an earlier call, so pointers to them must not be used after
        // calling load_files again.
        contexts.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            contexts.push_back(std::make_unique<zeps_file>());
            // Three names get the reference numbers 0, 2 and 1. With two names the only reference
            // gets 1, the same as its position, so it takes three or more names to tell the
            // numberings apart.
            contexts.back()->reference_number = i == 0 ? 0 : int(names.size() - i);
        }
        file_table_hooks hooks;
        // Answers from the context alone: there is no logical name, and the number is the one
        // assigned above.
        hooks.reference_identity = [](zeps_file& f, std::string& logical, int& reference) {
            logical.clear();
            reference = f.reference_number;
        };
        file_table_set_hooks(hooks);
        file_table_set_master((dir / names[0]).string(), contexts[0].get());
        // The master is entered before the references, so it holds index 0 and the references
        // follow in the order of names. Each reference is ended before the next one begins.
        file_table_begin_master((dir / names[0]).string());
        for (std::size_t i = 1; i < names.size(); ++i) {
            file_table_begin_reference((dir / names[i]).string(), contexts[i].get());
            file_table_end_reference();
        }
        level_files = int(names.size());
    }

    // Gives nearly every stored field a value of its own, some negative or fractional, so that a
    // swapped, dropped or truncated field shows up in expect_same. The eye's x depends on num,
    // which lets a test match a view to its keys. Comment and level set are left for the caller.
    // The group's loaded flag is not touched.
    saved_view& add_view(view_group& g, const std::string& name, int num) {
        saved_view& v = vw_view_new(g);
        v.name = name;
        v.num = num;
        v.eye_x = 1000 + num;
        v.eye_y = -2000;
        v.eye_z = 300;
        v.center_x = 5;
        v.center_y = 6;
        v.center_z = -7;
        v.view_shaded = 1;
        v.tags_displayed = 1;
        v.active_tag_only = 0;
        v.display_quality = quality_flat;
        v.sun_north = 1;
        v.persp_angle = 42.5f;
        v.sun_horiz_angle = 120.25f;
        v.sun_vert_angle = 33.5f;
        v.ambient = 37;
        v.brightness = 1.5f;
        v.near_clip = 11;
        v.far_clip = 4000;
        v.aspect_h_to_v = 1.3333f;
        v.backgrnd_color = 0x3366CC;
        v.stereo_eye_sep = 65;
        v.stereo_focal_dist = 2500;
        v.manips = 4;
        return v;
    }

    std::vector<std::unique_ptr<zeps_file>> contexts;
};

// Whole numbers, texts and the level set must match exactly. Fractional values pass through
// decimal text and are therefore compared within a tolerance.
void expect_same(const saved_view& a, const saved_view& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.num, b.num);
    EXPECT_EQ(a.eye_x, b.eye_x);
    EXPECT_EQ(a.eye_y, b.eye_y);
    EXPECT_EQ(a.eye_z, b.eye_z);
    EXPECT_EQ(a.center_x, b.center_x);
    EXPECT_EQ(a.center_y, b.center_y);
    EXPECT_EQ(a.center_z, b.center_z);
    EXPECT_EQ(a.view_shaded, b.view_shaded);
    EXPECT_EQ(a.tags_displayed, b.tags_displayed);
    EXPECT_EQ(a.active_tag_only, b.active_tag_only);
    EXPECT_EQ(a.display_quality, b.display_quality);
    EXPECT_EQ(a.sun_north, b.sun_north);
    EXPECT_NEAR(a.persp_angle, b.persp_angle, 1e-3);
    EXPECT_NEAR(a.sun_horiz_angle, b.sun_horiz_angle, 1e-2);
    EXPECT_NEAR(a.sun_vert_angle, b.sun_vert_angle, 1e-3);
    EXPECT_EQ(a.ambient, b.ambient);
    EXPECT_NEAR(a.brightness, b.brightness, 1e-4);
    EXPECT_EQ(a.near_clip, b.near_clip);
    EXPECT_EQ(a.far_clip, b.far_clip);
    EXPECT_NEAR(a.aspect_h_to_v, b.aspect_h_to_v, 1e-4);
    EXPECT_EQ(a.backgrnd_color, b.backgrnd_color);
    EXPECT_EQ(a.manips, b.manips);
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_EQ(a.stereo_eye_sep, b.stereo_eye_sep);
    EXPECT_EQ(a.stereo_focal_dist, b.stereo_focal_dist);
    EXPECT_EQ(a.comment, b.comment);
}

// The comments and names contain lines that look like section heads, view heads or escapes.
// Written as they are, a line such as "[x]" or "<y>" would end the text early on reading, so the
// round trip depends on the writer marking them and the reader removing the marks.
TEST_F(ViewFile, GroupsRoundTripWithEveryFieldAndBracketedLines) {
    load_files({"plant.dgn", "steel work.dgn"});
    masks[{1, 0}] = {0xFFFFFFEF, 0xFFFFFFFF};
    vw_load_groups(std::nullopt);
    view_group& tour = vw_group_add_sorted("Tour", view_kind_main, "first line\n[x]\n<y>\n\\z");
    // The flag says that the group's views are in memory. It is set by hand because this group was
    // built here and not read from a file.
    tour.loaded = true;
    saved_view& a = add_view(tour, "[entrance]", 10);
    a.comment = "looks north\n\n[LAST VIEWS]\n  <View>";
    saved_view& b = add_view(tour, "pump room", 20);
    // The explicit length of 8 keeps the three NULs in the string; without it the name would stop
    // at "valve" and the case would not be tested.
    add_view(tour, std::string("valve\0\0\0", 8), 30);
    // One word per file, low levels first and high levels second. 0xFFFFFFEF has bit 4 clear,
    // which turns level 5 off in file 1, the reference.
    b.levels = level_set_find_or_add(std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFEF},
                                     std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF});
    view_group& plans = vw_group_add_sorted("Plans", view_kind_plan, "");
    plans.loaded = true;
    saved_view& p = vw_view_new(plans);
    p.name = "deck";
    p.eye_x = 250;
    p.center_x = 10;
    p.center_y = 20;
    p.center_z = 30;
    vw_group_sort_views(tour);
    // Copies are taken after sorting, so they stand in the order of writing, and by value, because
    // vw_data_free discards the originals.
    std::vector<saved_view> kept;
    for (const auto& v : tour.views)
        kept.push_back(*v);
    kept.back().name = "valve"; // a name field ends at its first NUL
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();

    // A new start reads the list, then the group's views.
    ASSERT_TRUE(vw_load_groups("Tour"));
    view_group* back = group("Tour");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->comment, "first line\n[x]\n<y>\n\\z");
    ASSERT_EQ(back->count(), int(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
        expect_same(*back->views[i], kept[i]);
    view_group* plans_back = group("Plans");
    ASSERT_NE(plans_back, nullptr);
    // Loading with a group name reads the views of that group alone. The others are only listed
    // until pvf_read_group fetches their views.
    EXPECT_FALSE(plans_back->loaded);
    EXPECT_EQ(plans_back->kind, view_kind_plan);
    ASSERT_TRUE(pvf_read_group(path(), *plans_back));
    ASSERT_EQ(plans_back->count(), 1);
    EXPECT_EQ(plans_back->views[0]->eye_x, 250);
    EXPECT_EQ(plans_back->views[0]->center_z, 30);
    // The level set of "pump room" names the reference by its loader index again.
    std::vector<std::uint32_t> low(2), high(2);
    // The vectors need one entry per loaded file; their size tells level_set_expand nothing it
    // could check against the names in the file.
    level_set_expand(back->views[1]->levels, low, high);
    EXPECT_EQ(low[1], 0xFFFFFFEFu);
    EXPECT_EQ(low[0], 0xFFFFFFFFu);
    EXPECT_NE(read(path()).find("\n1 steel work.dgn\n"), std::string::npos);
}

// Three ways through the writer. Alpha is listed but not opened, so its views are taken from the
// old file; Beta is opened and written from memory; Gamma is removed from the list and must vanish
// although the old file still has it.
TEST_F(ViewFile, AGroupNeverOpenedIsCopiedAndADeletedOneDisappears) {
    // The name and the comment carry the leading backslash that marks a literal bracket. Copying
    // must keep exactly one: adding another or dropping it would change the text on the next read.
    // The blanks after "El." are there to be trimmed.
    const std::string file = "Panoscope View File Version 1.0\n"
                             "\n[FILE MAPPING]\n0 plant.dgn\n"
                             "\n\n[GROUP]\n0 Alpha\n"
                             "\n<View>\n\\[odd] name\nnum 3\neye 1 N 2 E 3 El.   \ncenter 4 N 5 E 6 El.\n"
                             "\n<View Comment>\n\\[kept]\nsecond\n"
                             "\n\n[GROUP]\n0 Beta\n\n<View>\nb1\nnum 1\n"
                             "\n\n[GROUP]\n0 Gamma\n\n<View>\ng1\nnum 1\n";
    write(path(), file);
    load_files({"plant.dgn"});
    vw_load_groups("Beta");
    int gamma = vw_group_find("Gamma");
    ASSERT_GE(gamma, 0);
    // Removal from memory is all it takes, since the list in memory decides which groups are
    // written.
    vw_data().groups.erase(vw_data().groups.begin() + gamma);
    ASSERT_TRUE(pvf_write(path()));
    std::string after = read(path());
    EXPECT_NE(after.find(
                  "[GROUP]\n0 Alpha\n\n<View>\n\\[odd] name\nnum 3\neye 1 N 2 E 3 El.\ncenter 4 N 5 E 6 El.\n"
                  "\n<View Comment>\n\\[kept]\nsecond\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find("Gamma"), std::string::npos);
    EXPECT_NE(after.find("b1"), std::string::npos);
}

// The group writer has to pass on the sections it does not own. The version number in the first
// line need not match: a file marked 2.7 is read and then written as 1.0.
TEST_F(ViewFile, OtherSectionsAreCarriedOverByTheGroupWriter) {
    write(path(), "Panoscope View File Version 2.7\n[HEADER INFO]\nsub_units 10\npositional_units 100\n"
                  "\n[LAST VIEWS]\n\n<View>\nLast Main\nnum 0\neye 1 N 2 E 3 El.\n\n"
                  "\n\n[GROUP]\n0 Default\n"
                  "\n[DESIGN FILE DATA]\n\n<offsets>\nRefPoint 1.000000 2.000000 3.000000\n\n<dgn>\nDGN = "
                  "x\nEndDgnData\n");
    vw_load_groups(std::nullopt);
    ASSERT_TRUE(pvf_write(path()));
    std::string after = read(path());
    EXPECT_TRUE(after.starts_with("Panoscope View File Version 1.0\n"));
    EXPECT_NE(after.find("[HEADER INFO]\nsub_units 10\npositional_units 100\n"), std::string::npos);
    EXPECT_NE(after.find("[LAST VIEWS]\n\n<View>\nLast Main\n"), std::string::npos);
    EXPECT_NE(after.find("<dgn>\nDGN = x\nEndDgnData\n"), std::string::npos);
    auto lines = pvf_lines_from_text(after);
    // Skips the version line, so the search for the last view begins at the first section. Its "1
    // N 2 E" gives an eye_x of 2, east being the second number.
    lines.pos = 1;
    auto last = pvf_read_last_view(lines, view_main);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->eye_x, 2);
}

// A level set shared by 250 files does not go on one line; it is repeated with up to 100 file
// numbers each, giving 100, 100 and 50. A set that no view refers to is left out of the file.
TEST_F(ViewFile, LevelSetsOfManyFilesSplitIntoLinesOfAHundredAndUnusedOnesGo) {
    std::vector<std::string> names;
    names.reserve(250);
    for (int i = 0; i < 250; ++i)
        names.push_back("f" + std::to_string(i) + ".dgn");
    load_files(names);
    vw_load_groups(std::nullopt);
    std::vector<std::uint32_t> low(250, 0xFFFF0000u), high(250, 0xFFFFFFFFu);
    int used = level_set_find_or_add(low, high);
    // Changing the master's word alone is enough to make a different set with its own number.
    low[0] = 0x1;
    int unused = level_set_find_or_add(low, high);
    EXPECT_NE(used, unused);
    saved_view& v = vw_view_new(*current_group());
    v.name = "all";
    v.levels = used;
    ASSERT_TRUE(pvf_write(path()));
    auto text = pvf_load_lines(path());
    ASSERT_TRUE(text);
    std::vector<std::size_t> counts;
    for (const auto& line : text->lines) {
        if (!line.starts_with(std::to_string(used) + " ffff0000 ffffffff")) continue;
        // A line holds the set's number, two mask words and then the file numbers. Two blanks
        // separate the first three items and each file number adds one, so the blanks less two
        // give the files: "5 ffff0000 ffffffff 0 1" has four blanks and two files.
        counts.push_back(std::size_t(std::count(line.begin(), line.end(), ' ')) - 2);
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(read(path()).find(std::to_string(unused) + " 00000001"), std::string::npos);

    vw_data_free();
    vw_load_groups(std::nullopt);
    // Both vectors start at zero, so a count of 250 shows that the split lines were joined into
    // one set again and none was lost.
    std::vector<std::uint32_t> back_low(250), back_high(250);
    level_set_expand(current_group()->views[0]->levels, back_low, back_high);
    EXPECT_EQ(std::count(back_low.begin(), back_low.end(), 0xFFFF0000u), 250);
}

// An unknown group kind, 5, is taken as the main kind, and an older version number is accepted.
// The last "<View>" has no lines after it and gives no view, so two remain of three.
TEST_F(ViewFile, ReaderTakesOldFormsAndDefaults) {
    // The old "scale" key is turned into a distance by way of the window width, so the plan view
    // needs a known width before the file is read.
    view_at(view_plan).width = 500;
    write(path(), "Panoscope View File Version 0.9\n[GROUP]\n5 Odd kind\n\n"
                  "<View>\nscaled\ndepth 40\nscale 2\n"
                  "<View>\nbare\n"
                  "<View>\n");
    vw_load_groups(std::nullopt);
    view_group* g = group("Odd kind");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, view_kind_main);
    // Read for the main view, "scale" has no effect.
    ASSERT_EQ(g->count(), 2);
    EXPECT_EQ(g->views[0]->eye_x, 100);
    EXPECT_EQ(g->views[0]->active_tag_only, 1);
    EXPECT_EQ(g->views[0]->num, 0);

    // The same lines read as a plan view. The text starts at the name, without "<View>", because
    // pvf_read_view begins after that head.
    auto lines = pvf_lines_from_text("scaled\ndepth 40\nscale 2\n");
    saved_view v;
    pvf_read_view(v, lines, view_plan);
    EXPECT_EQ(v.eye_x, 10000); // 500 pixels x 40 / 2
}

// File numbers in the view file are its own and are tied to loaded files by name, without regard
// to case. Number 7 thus stands for loader index 1. A number out of range and a name that is not
// loaded are each reported, and the remaining lines are still used.
TEST_F(ViewFile, NamesWithBlanksAreMappedAndBadNumbersReported) {
    load_files({"plant.dgn", "my steel.dgn"});
    write(path(), "Panoscope View File Version 1.0\n[FILE MAPPING]\n0 plant.dgn\n7 MY STEEL.DGN\n3000 x.dgn\n"
                  "9 gone.dgn\n[LEVEL MAPPING]\n999999999999 1 2 0\n2 0000000f 00000000 7 0 9\n"
                  "[GROUP]\n0 G\n\n<View>\nv\nlevels 2\n");
    vw_load_groups(std::nullopt);
    std::vector<std::uint32_t> low(2), high(2);
    // Set 2 lists the files 7, 0 and 9. The first two map to the indices 1 and 0 and get the mask
    // 0xF; 9 has no loaded file and is passed over.
    level_set_expand(2, low, high);
    EXPECT_EQ(low[1], 0xFu); // "my steel.dgn", file number 7, loader index 1
    EXPECT_EQ(low[0], 0xFu);
    bool invalid = false, unknown = false;
    for (const auto& s : status) {
        invalid = invalid || s.find("Invalid file number (3000 x.dgn)") != std::string::npos;
        unknown = unknown || s.find("Unknown file name (gone.dgn 9)") != std::string::npos;
    }
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(unknown);
}

// Opening a FIFO for reading normally blocks until somebody writes to it, so a reader that did not
// look at the file type first would hang here. The load and the direct read both meet the FIFO,
// yet one message is expected.
TEST_F(ViewFile, AFifoIsNamedOnceAndNotWaitedOn) {
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    vw_load_groups(std::nullopt);
    EXPECT_FALSE(pvf_read(path()));
    EXPECT_EQ(status, std::vector<std::string>{"cannot read " + path() + ": not a regular file\n"});
}

// A refused view file is named in the text window as the characters its host name holds.
TEST_F(ViewFile, ARefusedFileIsNamedAsTheCharactersItsNameHolds) {
    // The literal is split before the "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be one number. On disk the two special letters take two UTF-8 bytes each; the
    // message must hold one byte for each, 0xF6 and 0xDF.
    const std::string fifo = (dir / "Gr\xC3\xB6\xC3\x9F"
                                    "e.pvf")
                                 .string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vw_load_groups(std::nullopt);
    EXPECT_FALSE(pvf_read(fifo));
    EXPECT_EQ(status, std::vector<std::string>{"cannot read " + dir.string() +
                                               "/Gr\xF6\xDF"
                                               "e.pvf: not a regular file\n"});
}

// Covers two limits, one on a single line and one on the whole file. A line that is too long is
// dropped and reading goes on behind it, so the tail survives. Past the file limit nothing is
// read, so the tail is lost as well. In both cases the filler must not return through the copying
// of an unopened group.
TEST_F(ViewFile, OverlongLinesAndWhatLiesPastTheLimitAreNeitherKeptNorCopiedBack) {
    const std::string head = "Panoscope View File Version 1.0\n\n\n[GROUP]\n0 Kept\nfirst words\n";
    const std::string tail = "\nlast words\n\n<View>\nkept view\nnum 4\n";
    struct bound_case {
        const char* what;
        std::string text;
        std::string said;
        bool tail_kept;
    };
    const bound_case cases[] = {
        {"a long line", head + std::string(100000, 'x') + tail,
         "The view file " + path() + ": line 7 is longer than 65536 characters and is not read.\n", true},
        {"a file past the limit", head + std::string(view_file_bytes_max, 'y') + tail,
         "The view file " + path() + " is longer than 16777216 bytes; what follows is not read.\n", false},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        // This record of messages already given suppresses repeats. It is emptied for each case,
        // so that the single message expected below does not depend on the case before.
        saved_views().refusals_said.clear();
        status.clear();
        write(path(), c.text);
        vw_load_groups(std::nullopt);
        ASSERT_NE(vw_group_find("Kept"), -1);
        ASSERT_TRUE(pvf_write(path()));
        EXPECT_EQ(status, std::vector<std::string>{c.said}); // said once, though read twice
        const std::string after = read(path());
        EXPECT_NE(after.find("[GROUP]\n0 Kept\nfirst words\n"), std::string::npos) << after.substr(0, 300);
        EXPECT_EQ(after.find("xxxx"), std::string::npos);
        EXPECT_EQ(after.find("yyyy"), std::string::npos);
        EXPECT_EQ(after.find("kept view") != std::string::npos, c.tail_kept);
    }
}

// Without a valid first line nothing in the file counts, so group X is not found. Saving must
// still not destroy the content: it moves byte for byte to the backup name, and the user is told
// that name in a note.
TEST_F(ViewFile, DamagedFileIsKeptAsABackupAndReplacedByAValidOne) {
    write(path(), "garbage first line\n[GROUP]\n0 X\n");
    vw_load_groups(std::nullopt);
    EXPECT_EQ(vw_group_find("X"), -1);
    ASSERT_TRUE(pvf_write(path()));
    EXPECT_EQ(read(pvf_backup_name(path())), "garbage first line\n[GROUP]\n0 X\n");
    EXPECT_TRUE(read(path()).starts_with("Panoscope View File Version 1.0\n"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("plant.pvb"), std::string::npos);
}

// Updates the last views without loading the groups, so the header and the group have to be
// carried over from the old file as text.
TEST_F(ViewFile, LastViewsUpdateKeepsTheRestAndRecallsAfterARestart) {
    write(path(), "Panoscope View File Version 1.0\n[HEADER INFO]\nsub_units 1\n"
                  "\n\n[GROUP]\n0 Default\n\n<View>\nkeep me\nnum 4\n");
    view_record& r = view_at(view_main);
    r.eye = {11, 22, 33};
    r.target = {44, 55, 66};
    pvf_design_data_close();
    // The first entry is abcdef and the remaining 255 are zero. The table is written in hex, eight
    // entries to a line and without leading zeros, which gives the first line checked below.
    colour_table_index(std::array<std::uint32_t, 256>{0xABCDEF});
    ASSERT_TRUE(pvf_update_last_views(path(), {1000, 2000, 300}, "DGN = plant.dgn\nEndDgnData\n"));
    std::string after = read(path());
    EXPECT_NE(after.find("[HEADER INFO]\nsub_units 1\n"), std::string::npos);
    EXPECT_LT(after.find("[LAST VIEWS]"), after.find("[GROUP]"));
    EXPECT_NE(after.find("keep me"), std::string::npos);
    EXPECT_NE(after.find("<vlt>\nabcdef 0 0 0 0 0 0 0\n"), std::string::npos);
    EXPECT_NE(
        after.find("RefPoint 1000.000000 2000.000000 300.000000\n\n<dgn>\nDGN = plant.dgn\nEndDgnData\n"),
        std::string::npos);

    // Stands for a restart: eye and target are wiped, so the values found after the recall must
    // come from the file. Only the window size is given again.
    r = view_record{};
    r.width = 640;
    r.height = 480;
    ASSERT_TRUE(vw_recall_last_view(view_main));
    EXPECT_EQ(view_at(view_main).eye, (base::Vec3{11, 22, 33}));
    EXPECT_EQ(view_at(view_main).target, (base::Vec3{44, 55, 66}));

    // Writing the groups afterwards keeps the last views and the design data.
    vw_load_groups(std::nullopt);
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();
    std::string rewritten = read(path());
    EXPECT_NE(rewritten.find("Last Main"), std::string::npos);
    EXPECT_NE(rewritten.find("<dgn>\nDGN = plant.dgn\n"), std::string::npos);
    EXPECT_NE(rewritten.find("keep me"), std::string::npos);
}

// The name line has to be written even when it is empty; otherwise the reader would take the "num"
// line for the name and lose that key. A name of blanks comes back empty, and a single backslash
// must not be mistaken for an escape mark.
TEST_F(ViewFile, ViewsWithEmptyOrBlankNamesKeepTheirOwnKeys) {
    view_group& g = vw_group_add_sorted("Tour", view_kind_main, {});
    g.loaded = true;
    add_view(g, "", 41);
    add_view(g, "   ", 42);
    add_view(g, "\\", 43);
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();
    ASSERT_TRUE(pvf_read(path()));
    view_group* back = group("Tour");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(pvf_read_group(path(), *back));
    // A multiset, because two of the views come back with the same empty name and their order is
    // of no interest here. The local name hides the fixture's read function until the end of the
    // test.
    std::multiset<std::pair<std::string, int>> read;
    for (const auto& v : back->views)
        read.insert({v->name, v->num});
    EXPECT_EQ(read, (std::multiset<std::pair<std::string, int>>{{"", 41}, {"", 42}, {"\\", 43}}));
    for (const auto& v : back->views)
        EXPECT_EQ(v->eye_x, 1000 + v->num) << "the keys after the name line are read as keys";
}

// The two writers each rebuild the file around the other's sections. If either added a blank line
// while copying, the file would grow with every session.
TEST_F(ViewFile, RepeatedSavesLeaveTheFileAsItWas) {
    write(path(), "Panoscope View File Version 1.0\n[HEADER INFO]\nsub_units 1\n"
                  "\n\n[GROUP]\n0 Default\n\n<View>\nkeep me\nnum 4\n");
    pvf_design_data_close();
    ASSERT_TRUE(pvf_update_last_views(path(), {1, 2, 3}, "DGN = plant.dgn\nEndDgnData\n"));
    vw_load_groups(std::nullopt);
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();
    // The comparison starts after one pass of both writers, since the text written by hand above
    // need not have their spacing. Exactly one blank line must stand before the design data.
    const std::string settled = read(path());
    EXPECT_NE(settled.find("\n\n[DESIGN FILE DATA]"), std::string::npos);
    EXPECT_EQ(settled.find("\n\n\n[DESIGN FILE DATA]"), std::string::npos);
    // An exit writes the last views, a group change writes the groups: neither adds a line.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(pvf_update_last_views(path(), {1, 2, 3}, "DGN = plant.dgn\nEndDgnData\n"));
        vw_load_groups(std::nullopt);
        ASSERT_TRUE(pvf_write(path()));
        vw_data_free();
        EXPECT_EQ(read(path()), settled) << "round " << round;
    }
}

/// Runs body in a child with a small private tmpfs at dir; -1 when none can be mounted here.
int in_small_tmpfs(const std::string& dir, const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // A mount namespace of its own keeps the small file system out of sight of other
        // processes. Where this is not permitted, 99 tells the parent so.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(99);
        // Mounts may be shared with the parent namespace even after unshare. Making the whole tree
        // private first keeps the tmpfs from appearing outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(99);
        if (::mount("pn_test", dir.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    // The code 99 is reserved for "no mount possible", so body must not return it, and its results
    // have to fit an exit status, 0 to 255. A child that died from a signal has already given -2
    // above.
    int code = WEXITSTATUS(status);
    return code == 99 ? -1 : code;
}

// The body runs in a child, whose gtest failures would not reach this process, so it reports by
// number: 10 the first save failed, 11 a save on the full disk claimed success, 12 the old file
// changed, 13 no note was given.
TEST_F(ViewFile, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
    std::string small = (dir / "small").string();
    std::filesystem::create_directory(small);
    int result = in_small_tmpfs(small, [&]() -> int {
        // Changes the child's copy of the state only; after the fork the parent keeps its own
        // path.
        saved_views().view_file_path = small + "/plant.pvf";
        vw_load_groups(std::nullopt);
        saved_view& v = vw_view_new(*current_group());
        v.name = "one";
        if (!pvf_write(path())) return 10;
        std::string old = read(path());
        {
            std::ofstream filler(small + "/filler", std::ios::binary);
            std::string block(1024, 'x');
            // The flush after each block makes a full disk show up at once and not when the stream
            // closes. The loop ends with the first block that does not fit.
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        // Makes the new text far larger than the room that may be left, as the filler stops with
        // less than a block to spare.
        for (int i = 0; i < 2000; ++i)
            vw_view_new(*current_group()).name = "view number " + std::to_string(i);
        if (pvf_write(path())) return 11;
        if (read(path()) != old) return 12;
        if (notes.empty()) return 13;
        return 0;
    });
    if (result == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(result, 0);
}

// A child saves over and over and is killed at a chosen moment. Whatever the moment, the file must
// then read as one complete version, either the one before the save or the one after it.
TEST_F(ViewFile, AKillWhileWritingLeavesTheOldFileOrTheNewOneWhole) {
    std::mt19937 random(20261228);
    std::size_t versions_seen = 0;
    for (int round = 0; round < 12; ++round) {
        // Each round begins with a new file without views, and the memory is freed before the
        // fork, so the child loads that file by itself.
        std::filesystem::remove(path());
        vw_load_groups(std::nullopt);
        ASSERT_TRUE(pvf_write(path()));
        vw_data_free();
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each version holds the views v0 .. vN, one more than the last.
            vw_load_groups(std::nullopt);
            for (int i = 0;; ++i) {
                saved_view& v = vw_view_new(*current_group());
                v.name = "v" + std::to_string(i);
                v.comment = std::string(400, 'c');
                // The loop has no other way out than a failed save, which ends the child normally.
                // The parent notices this because it expects a death by signal.
                if (!pvf_write(path())) ::_exit(1);
            }
        }
        // Waits between 2 and just under 32 milliseconds, so the kill falls at different points of
        // the save. The fixed seed repeats the waits, not the exact moment within the child.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        vw_load_groups(std::string("Default"));
        const view_group* g = current_group();
        ASSERT_NE(g, nullptr);
        std::set<std::string> names;
        for (const auto& v : g->views) {
            names.insert(v->name);
            EXPECT_EQ(v->comment.size(), 400u) << v->name;
        }
        // A version with n views must hold v0 to v(n-1). Three names, for example, must be v0, v1
        // and v2; a gap would mean a mixture of versions or a lost part. A round without views is
        // allowed.
        for (int i = 0; i < int(names.size()); ++i)
            EXPECT_EQ(names.count("v" + std::to_string(i)), 1u) << "round " << round << ": v" << i;
        versions_seen += names.size();
        vw_data_free();
    }
    EXPECT_GT(versions_seen, 0u) << "no write finished before a kill";
}

} // namespace

namespace {

// Feeds both readers with missing values, overflowing numbers, unknown words and very long lines.
// What matters is that reading ends, that results stay in range, and that the file written
// afterwards reads back with the same single view.
TEST_F(ViewFile, MalformedLinesReadWithoutHarm) {
    const std::string long_line(5000, '[');
    write(path(),
          "Panoscope View File Version 1.0\n[FILE MAPPING]\n-1\n99999999999999999999 a\n\n"
          "[LEVEL MAPPING]\n-5 ffff 0 1\n1048577 1 1 0\n7 zz 1 0\n7 1\n2147483647 1 1 1\n"
          "[GROUP]\n\n[GROUP]\n0\n[GROUP]\n1 G\n<View>\nv\nnum 99999999999\nlevels -7\neye\ncenter 1 N\n"
          "backgrnd_color nan inf -3\npersp_angle 1e400\nwidth 99999999999\nscale 0\n" +
              long_line + "\n<View Comment>\n" + long_line + "\n<View>");
    view_at(view_plan).width = 640;
    vw_load_groups("G");
    view_group* g = group("G");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->count(), 1);
    const saved_view& v = *g->views[0];
    // A number too large for 32 bits is held at the largest value, and a negative level set
    // becomes -1. The set numbered 1048577 is refused and gets no entry.
    EXPECT_EQ(v.num, 2147483647);
    EXPECT_EQ(v.levels, -1);
    EXPECT_LE(v.backgrnd_color, 0xFFFFFFu);
    EXPECT_TRUE(vw_data().level_sets.count(1048577) == 0);
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();
    // What was written reads back the same way.
    vw_load_groups("G");
    ASSERT_NE(group("G"), nullptr);
    EXPECT_EQ(group("G")->count(), 1);

    // One text for two readers, which use the same lines object one after the other. The view part
    // lacks its end line and gives no view, so the list is not even created. The design block is
    // kept, with its name of 300 characters cut to the limit.
    auto lines =
        pvf_lines_from_text("Name = x\nEyePoint = 1e300 -1e300 nan\nTargetPoint\nX_max = -5\n"
                            "VLT00 = zz\nDGN = " +
                            std::string(300, 'n') + "\nLevelV9 = 1 2\nTimeLoc = q\nLight = \nParName =\n");
    std::shared_ptr<zeps_named_view_list> list;
    afile_read_view(list, lines);
    EXPECT_EQ(list, nullptr);
    auto blocks = afile_read_design_blocks(lines, false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].name.size(), afile_name_max);
}

} // namespace

namespace {

// These calls work from the file and leave no groups in memory, which the empty group list below
// confirms. A result of 0 means done, -1 that the name is already there on creation or missing on
// update and deletion, and -2 that the new name is taken.
TEST_F(ViewFile, GroupServicesEachRewriteTheFile) {
    EXPECT_EQ(vw_group_create("Walk", view_kind_main, "along the rack"), 0);
    EXPECT_EQ(vw_group_create("Walk", view_kind_main, ""), -1);
    EXPECT_EQ(vw_group_create("Decks", view_kind_plan, ""), 0);
    EXPECT_EQ(vw_count_groups(view_kind_bit(view_kind_main)), 2); // "Default" and "Walk"
    EXPECT_EQ(vw_list_groups(view_kind_bit(view_kind_plan)), std::vector<std::string>{"Decks"});
    EXPECT_TRUE(vw_data().groups.empty());

    // Views have no such service here, so one is added the long way: load the group, change it,
    // write and free.
    vw_load_groups("Walk");
    saved_view& v = vw_view_new(*current_group());
    v.name = "bend";
    v.num = 7;
    ASSERT_TRUE(pvf_write(path()));
    vw_data_free();

    EXPECT_EQ(vw_group_update("Walk", "Decks", ""), -2);
    EXPECT_EQ(vw_group_update("Nothing", "x", ""), -1);
    EXPECT_EQ(vw_group_update("Walk", "Rack walk", "new words"), 0);
    auto views = vw_list_views("Rack walk");
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 1u);
    EXPECT_EQ((*views)[0].name, "bend");
    EXPECT_EQ((*views)[0].frame, 7);
    EXPECT_EQ(vw_count_views("Walk"), std::nullopt);

    // Looks a view up by its number, without a name. Unlike the listing calls it leaves the group
    // in memory, since the result points into it, so vw_data_free has to follow once the result is
    // no longer needed.
    auto found = vw_view_lookup("Rack walk", std::nullopt, 7);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->view->name, "bend");
    EXPECT_EQ(group("Rack walk")->comment, "new words");
    vw_data_free();

    EXPECT_EQ(vw_group_delete("Decks"), 0);
    EXPECT_EQ(vw_group_delete("Decks"), -1);
    EXPECT_EQ(vw_count_groups(view_kind_bit(view_kind_plan)), 0);
}

} // namespace

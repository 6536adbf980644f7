/*
 * Checks the display-set file: sets are built over a small model, written beside a design file,
 * and read back by a reload that follows the order of start-up. The file holds definitions,
 * manipulation states and an association that ties sets to elements by their place in the design
 * file, so the model must be placed in the same order each time. Other tests feed hand-written or
 * altered files and compare what is kept, reported, limited or refused. Failed writes are tried
 * with a missing directory and with a full device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "base/private_tmpfs.hpp"
#include "base/status.hpp"
#include "dset_fixture.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/material.hpp"
#include "pn/materials/palette_file.hpp"
#include "pn/model/octree.hpp"
#include "pn/ui/status_output.hpp"

namespace fs = std::filesystem;

namespace {

// Reads the bytes as they stand. A file that cannot be opened gives an empty text, so a comparison
// with expected content fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The text with every run of blanks made one blank, for lines whose fields are padded.
std::string squeezed(const std::string& text) {
    // Only blanks are joined and line breaks stay, so a padded line such as "a   1 N" becomes "a 1
    // N" and can still be matched with its line ends.
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class DstFile : public DsetTest {
  protected:
    void SetUp() override {
        DsetTest::SetUp();
        // The name of the running test is part of the directory, so tests do not meet in one
        // place; anything left there by an earlier run is removed first.
        dir = fs::temp_directory_path() /
              ("dst_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The blank in the name is deliberate work for the file header, which lists the name
        // before other fields separated by blanks.
        design = (dir / "my plant.dgn").string();
        // Bytes enough for the model placed below: every element takes some of its design file.
        spit(design, std::string(4096, 'd'));
        dset_file_reset();
        // States in the file are taken without a question unless a test chooses otherwise.
        dset_set_manip_choice(dset_manip_choice::load);
        dset_ui_set_hooks({});
        notes.clear();
        dset_ui_hooks h;
        // Notes and error boxes end in one list, an error box with its first text only.
        h.note = [this](const std::string& t) { notes.push_back(t); };
        h.error_box = [this](const std::string& a, const std::string&, const std::string&) {
            notes.push_back(a);
        };
        dset_ui_set_hooks(h);
    }
    void TearDown() override {
        dset_ui_set_hooks({});
        fs::remove_all(dir);
        DsetTest::TearDown();
    }

    /// Places the model of the test: squares on levels 1 to 6, colours 0 to 3.
    std::vector<display_object*> place_model() {
        // Square i has level i % 6 + 1, colour i % 4 and x = i * 3. Square 2, for instance, is on
        // level 3 with colour 2, which later tests rely on.
        std::vector<display_object*> all;
        for (int i = 0; i < 24; ++i)
            all.push_back(square(i % 6 + 1, i % 4, float(i * 3), 0, 0));
        return all;
    }

    /// Loads the model again as start-up does: reads the file, takes the association, places.
    std::vector<display_object*> reload() {
        // The order matters. Definitions and states are read before anything is placed, the
        // association is taken next, and only then are the objects placed, so that each can pick
        // up its sets on the way in. The end of loading comes after the last object, and the
        // reader's data is released last.
        model_reset();
        objects_init();
        rtree_init({-100, -100, -100}, {100, 100, 100});
        file_table_set_master(design, nullptr);
        set_file_count(1);
        symbology_begin_master();
        dset_init_records();
        dset_manip_reset();
        const bool read = dset_file_read(design);
        dset_membership_alloc(0);
        dset_manip_init();
        // The association is tried only if the file was read, and it holds only for a design file
        // with the modification time that the display-set file recorded.
        const bool associated = read && dset_read_file_association(design, file_table_mod_time(design));
        set_dset_file_associated(0, associated);
        symbology_hooks h;
        // During placing, the symbology takes the records of the association through this hook;
        // without it the elements would come in without their stored sets.
        h.element_table = [] { return &dset_element_records(); };
        symbology_set_hooks(h);
        octree_hooks o;
        o.apply_display_sets = [](display_object& x) { dset_element_apply_hide(x); };
        octree_set_hooks(o);
        std::vector<display_object*> all = place_model();
        symbology_end_load();
        dset_file_read_end();
        // Both hooks serve loading alone and are removed so that objects placed later in a test
        // are not treated as part of it.
        symbology_set_hooks({});
        octree_set_hooks({});
        return all;
    }

    void build_sets() {
        file_table_set_master(design, nullptr);
        set_file_count(1);
        place_model();
        symbology_end_load();
        // The name holds a comma, and the definition of set 7 refers to it by that name, so the
        // parser must not split it there.
        define(3, "Threes, and more", "find level 3\nadd color 2");
        define(7, "nested",
               "find\n find level 1,2\n keep only color 0\nend find\nadd display set Threes, and more");
        // A picked set has no rule to evaluate again, so after a reload it can only come from the
        // file.
        define(9, "picked", "find picked");
        dset_record& three = *dset_get(3);
        // The second line looks like a heading of the file but is none, and has to come back as
        // description.
        three.description = "first line\n<not a block> [nor a section]";
        three.material = dset_new_material();
        three.material->palette_name = "pipes.pal";
        three.material->name = "steel";
        // Scaled to bytes these are 0x33, 0x66 and 0x99. With red in the lowest byte the set's
        // colour word is 0x00996633.
        three.material->values.color = {0.2f, 0.4f, 0.6f};
        three.material->values.set(mat_flag::color_not_given, false);
        // A negative scale is stored in the file as a positive number with an invert line, here 24
        // and on, and must be joined to -0.5 again when read.
        three.material->values.bump_map_scale = -0.5f;
        three.material->values.set(mat_flag::bump_map_invert, true);
        three.colour_flag = true;
        three.hide = true;
        dset_record& seven = *dset_get(7);
        seven.has_move = true;
        seven.dist_delta = {100, 0, 0};
        seven.ang_delta = {0, 0, 90};
        seven.move = true;
        // The members above were set directly on the records; this brings the hide, colour and
        // move to the objects already placed.
        dset_reapply_manipulations({3, 7}, true);
    }

    // One entry for each object in the given order, empty for an object without a membership
    // record, so two loads can be compared by position.
    static std::vector<dset_id_set> memberships(const std::vector<display_object*>& all) {
        std::vector<dset_id_set> out;
        for (const display_object* o : all)
            out.push_back(o->membership ? o->membership->ids : dset_id_set{});
        return out;
    }

    fs::path dir;
    std::string design;
    std::vector<std::string> notes;
};

TEST_F(DstFile, WrittenFileReadsBackWithTheSameMembershipAndTheSameText) {
    build_sets();
    // Memberships and positions are copied now because the reload discards the objects they are
    // read from.
    const std::vector<dset_id_set> before = memberships(objects());
    std::vector<base::Vec3f> lows;
    for (display_object* o : objects())
        lows.push_back(o->low);
    ASSERT_TRUE(dset_file_write(design));
    const fs::path dst = dir / "my plant.dst";
    const std::string first = slurp(dst);
    EXPECT_TRUE(first.starts_with("Display Set File Version 1.0\n"));
    EXPECT_NE(first.find("\n<Display Set>\n 3 Threes, and more\nfirst line\n<not a block> [nor a section]\n"),
              std::string::npos);
    EXPECT_NE(first.find(" ADD Display Set Threes, and more\n"), std::string::npos);
    EXPECT_NE(first.find(" bump_map_scale 24\n bump_map_invert on\n"), std::string::npos);
    // The letters follow the flags set on each record: hide and colour on set 3 give h and c, move
    // on set 7 gives m.
    EXPECT_NE(first.find("[MANIPULATION SECTION]\nshow shade hilight \n 3 h c\n 7 m\n"), std::string::npos);
    EXPECT_NE(first.find("<File Header>\nmy plant.dgn 23 "), std::string::npos);

    const std::vector<display_object*> again = reload();
    EXPECT_EQ(memberships(again), before);
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i]->low, lows[i]) << "object " << i << " at its moved place";
        EXPECT_EQ(bool(again[i]->flags & object_flag::dset_hidden_main),
                  bool(objects()[i]->flags & object_flag::dset_hidden_main));
    }
    const dset_record& three = *dset_get(3);
    EXPECT_EQ(three.name, "Threes, and more");
    EXPECT_EQ(three.description, "first line\n<not a block> [nor a section]");
    ASSERT_TRUE(three.material);
    EXPECT_FLOAT_EQ(three.material->values.bump_map_scale, -0.5f);
    EXPECT_EQ(three.colour, 0x00996633u);
    EXPECT_TRUE(dset_get(7)->move);
    EXPECT_TRUE(dset_get(9)) << "a picked set lives on through the association";
    // Writing what was just read must give the same bytes, which also covers details that no check
    // above looks at.
    ASSERT_TRUE(dset_file_write(design));
    EXPECT_EQ(slurp(dst), first);
    expect_use_counts();
}

TEST_F(DstFile, UnknownLinesComeBackInPlace) {
    spit(dir / "my plant.dst",
         "Display Set File Version 1.0\n\n\nbefore all\n\n\n[DEFINITION SECTION]\n\n\nheader note\n"
         "\n<Display Set>\n 4 four\n\n\n<Definition>\n FIND Level 4\n"
         "\n<Move>\n dist_delta   1 N 2 E 3 El.\n spin 5\n\ntrailing note\n"
         "\n\n[MANIPULATION SECTION]\nshow shade hilight fancy \n 4 m x\n 77 h\n 88 w\n"
         "\n\nafter manipulations\n");
    file_table_set_master(design, nullptr);
    set_file_count(1);
    ASSERT_TRUE(dset_file_read(design));
    const dset_record* four = dset_get(4);
    ASSERT_TRUE(four);
    // The file gives north first and the record holds x first, so 1 N 2 E 3 El. becomes (2, 1, 3).
    EXPECT_EQ(four->dist_delta, (base::Vec3f{2, 1, 3}));
    // The letter after the known flag is unknown and is kept with its blank, ready to be appended
    // again.
    EXPECT_EQ(four->kept_flag_text, " x");
    const std::string text = dset_file_text();
    // Unknown text returns in its place but not blank for blank: two empty lines before the header
    // note come back as one, and the unknown line of the move loses its leading blank. Sets 77 and
    // 88 are not defined, yet their state lines stay.
    for (const char* kept :
         {"\n\nbefore all\n", "[DEFINITION SECTION]\n\nheader note\n", "\nspin 5\ntrailing note\n",
          "show shade hilight fancy \n 4 m x\n 77 h\n 88 w\n", "\n\nafter manipulations\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n---\n" << text;
}

TEST_F(DstFile, ClearingManipulationsDropsTheirStates) {
    build_sets();
    ASSERT_TRUE(dset_file_write(design));
    dset_set_manip_choice(dset_manip_choice::clear);
    const std::vector<display_object*> again = reload();
    EXPECT_TRUE(dset_manipulations_cleared());
    // The definitions are still loaded; only the states of the sets are gone.
    EXPECT_FALSE(dset_get(3)->hide);
    EXPECT_FALSE(dset_get(7)->move);
    for (display_object* o : again) {
        EXPECT_FALSE(o->flags & object_flag::dset_hidden_main);
        if (o->membership) {
            EXPECT_FALSE(o->membership->move.moved);
        }
    }
    // The set line that raised the question is dropped; the next comes back after the section.
    const std::string text = dset_file_text();
    EXPECT_EQ(text.find(" 3 h c"), std::string::npos);
    EXPECT_NE(text.find("\n\n 7 m\n"), std::string::npos) << text;

    // The question answers when no option was given.
    dset_set_manip_choice(dset_manip_choice::ask);
    int asked = 0;
    dset_ui_hooks h;
    h.ask_load_manipulations = [&] {
        ++asked;
        return true;
    };
    dset_ui_set_hooks(h);
    // The states were cleared above, so one is set again to give the file something to ask about.
    dset_get(3)->hide = true;
    ASSERT_TRUE(dset_file_write(design));
    reload();
    // The question covers the whole file and comes once, not once for each set.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(dset_get(3)->hide);
}

TEST_F(DstFile, TouchedDesignFileLosesItsAssociationAndFindsItThroughTheIndex) {
    build_sets();
    ASSERT_TRUE(dset_file_write(design));
    std::string text = slurp(dir / "my plant.dst");
    // A block of another file first: the design file's block is found through the index.
    const std::size_t at = text.find("<File Header>\n");
    ASSERT_NE(at, std::string::npos);
    // The foreign block stands before the one wanted, so a reader that took the first block would
    // find the wrong name. The numbers in it have to look valid, or it would be passed over for
    // another reason.
    text.insert(at, "<File Header>\nother.dgn 3 1234 ()\n0 0\n");
    spit(dir / "my plant.dst", text);
    const std::vector<display_object*> again = reload();
    EXPECT_TRUE(dset_file_associated(0));
    // Square 2 is a member of set 3 by its level and by its colour, so its record shows that the
    // right block was used.
    EXPECT_TRUE(again[2]->membership && dset_ids_has(again[2]->membership->ids, 3));

    // Five seconds more make the recorded time differ from the file's, even where a file system
    // stores times coarsely. The sets themselves may still load; only the association is refused.
    fs::last_write_time(design, fs::last_write_time(design) + std::chrono::seconds(5));
    reload();
    EXPECT_FALSE(dset_file_associated(0));
}

TEST_F(DstFile, ARefusedFileIsKeptAsideAndAFailedWriteKeepsTheOldFile) {
    const fs::path dst = dir / "my plant.dst";
    spit(dst, "not ours\n");
    file_table_set_master(design, nullptr);
    set_file_count(1);
    EXPECT_FALSE(dset_file_read(design));
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("is not a display set file"), std::string::npos);
    ASSERT_TRUE(dset_file_write(design));
    // A file that was refused may be somebody's data, so the write moves it to a .bak name before
    // putting its own file there.
    EXPECT_EQ(slurp(dir / "my plant.dst.bak"), "not ours\n");
    EXPECT_TRUE(slurp(dst).starts_with("Display Set File Version"));

    notes.clear();
    // The directory does not exist, so opening fails before anything is written.
    EXPECT_FALSE(dset_file_write_to((dir / "missing" / "x.dst").string()));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("Error opening display set file for write"), std::string::npos);
}

TEST_F(DstFile, WhileNobodyAttendsAFailedWriteIsSaidAsStatusTextWithoutANote) {
    std::string printed;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { printed += t; });
    {
        // The program ends at a client's request.
        const pn::unattended_scope unattended;
        EXPECT_FALSE(dset_file_write_to((dir / "missing" / "x.dst").string()));
    }
    // The sink writes into a local of this test, so the previous one is put back before anything
    // else can print.
    base::set_status_sink(old);
    EXPECT_TRUE(notes.empty());
    EXPECT_NE(
        printed.find("Error opening display set file for write, " + (dir / "missing" / "x.dst").string()),
        std::string::npos);
    EXPECT_NE(printed.find("No such file or directory"), std::string::npos);
}

TEST_F(DstFile, AFifoIsNamedAndNotWaitedOn) {
    std::string printed;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { printed += t; });
    const fs::path dst = dir / "my plant.dst";
    // Opening a FIFO for reading blocks until a writer appears. The reader therefore has to look
    // at the kind of file first, and if it did not, this test would hang here.
    ASSERT_EQ(::mkfifo(dst.c_str(), 0600), 0);
    file_table_set_master(design, nullptr);
    set_file_count(1);
    EXPECT_FALSE(dset_file_read(design));
    base::set_status_sink(old);
    EXPECT_EQ(printed, "cannot read " + dst.string() + ": not a regular file\n");
}

TEST_F(DstFile, AFileThatCannotBeReadOrWrittenIsNamedAsTheCharactersItsNameHolds) {
    std::string printed;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { printed += t; });
    // The bytes on disk are UTF-8, two for each of the two special letters, while messages use one
    // byte for each, 0xF6 and 0xDF. The literals are split before the e because a hexadecimal
    // escape would take that letter as one more digit.
    const std::string host = (dir / "Gr\xC3\xB6\xC3\x9F"
                                    "e")
                                 .string();
    const std::string shown = dir.string() + "/Gr\xF6\xDF"
                                             "e";
    {
        const pn::unattended_scope unattended;
        EXPECT_FALSE(dset_file_write_to(host + "/x.dst"));
    }
    base::set_status_sink(old);
    EXPECT_NE(printed.find("Error opening display set file for write, " + shown + "/x.dst"),
              std::string::npos)
        << printed;
    // The name must not appear in its UTF-8 spelling as well, neither in the path nor in the
    // system's reason.
    EXPECT_EQ(printed.find(host), std::string::npos) << printed;
}

TEST_F(DstFile, OverlongLinesAndAnOverlongHeadAreNeitherKeptNorWrittenBack) {
    const std::string long_line(100000, 'x');
    // A file, the exact message it must cause, and the id of a set that has to survive the damage.
    struct bound_case {
        const char* what;
        std::string text;
        std::string said;
        int set;
    };
    const std::string dst = (dir / "my plant.dst").string();
    const bound_case cases[] = {
        {"long lines",
         "Display Set File Version 1.0\nbefore all\n" + long_line +
             "\n[DEFINITION SECTION]\n<Display Set>\n 4 four\n" + long_line +
             "\nits description\n<Definition>\n FIND Level 4\n\n[MANIPULATION SECTION]\nshow\n\n"
             "after manipulations\n" +
             long_line + "\n",
         "The display set file " + dst +
             ": 3 lines, the first of them line 3, are longer than 65536 characters "
             "and are not read.\n",
         4},
        {"a head past the limit",
         "Display Set File Version 1.0\n[DEFINITION SECTION]\n<Display Set>\n 5 five\n<Definition>\n FIND "
         "Level "
         "5\n[MANIPULATION SECTION]\nshow\n\n" +
             [] {
                 std::string many;
                 // The size is checked before each addition, so the text ends just beyond the
                 // limit, whatever its value.
                 while (many.size() <= dst_head_bytes_max)
                     many += "after manipulations and more\n";
                 return many;
             }() +
             "[ASSOCIATION SECTION]\n0\n",
         "The display set file " + dst + " is longer than 16777216 bytes; what follows is not read.\n", 5},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string printed;
        const base::StatusSink old = base::set_status_sink([&](std::string_view t) { printed += t; });
        spit(dst, c.text);
        // Forgets what was kept of the previous file but not the sets: set 4 from the first case
        // is still there after the loop.
        dset_file_reset();
        file_table_set_master(design, nullptr);
        set_file_count(1);
        EXPECT_TRUE(dset_file_read(design));
        dset_file_read_end();
        base::set_status_sink(old);
        EXPECT_EQ(printed, c.said);
        ASSERT_TRUE(dset_get(c.set));
        const std::string text = dset_file_text();
        // Part of an overlong line would be as wrong as all of it, so even four of its characters
        // are looked for.
        EXPECT_EQ(text.find("xxxx"), std::string::npos);
        EXPECT_LT(text.size(), dst_head_bytes_max + 4096); // what was read, and no more
        EXPECT_NE(text.find("after manipulations"), std::string::npos);
    }
    EXPECT_EQ(dset_get(4)->description, "its description"); // without the refused line
}

TEST_F(DstFile, DamagedFilesReadWithoutHarm) {
    build_sets();
    ASSERT_TRUE(dset_file_write(design));
    const std::string good = slurp(dir / "my plant.dst");
    std::vector<std::string> cases;
    // The cuts fall just after the version line, which is 29 bytes long, in the middle, and ten
    // bytes before the end.
    for (std::size_t cut : {std::size_t(30), good.size() / 2, good.size() - 10})
        cases.push_back(good.substr(0, cut));
    std::string huge = good;
    // The heading with its line break is 22 characters long, so this replaces the first digit of
    // the record count behind it with a huge number that no records back up.
    huge.replace(huge.find("[ASSOCIATION SECTION]\n") + 22, 1, "999999999");
    cases.push_back(huge);
    // Ids 600 and -3 have no slot, so their blocks are skipped whole; set 5 after them must still
    // be found.
    cases.push_back(
        "Display Set File Version 1.0\n[DEFINITION SECTION]\n<Display Set>\n 600 too far\n\n<Definition>\n"
        " FIND Level 1\n<Display Set>\n -3 negative\n<Display Set>\n 5 five\n<Definition>\n FIND Level 2\n");
    std::string deep =
        "Display Set File Version 1.0\n[DEFINITION SECTION]\n<Display Set>\n 6 deep\n<Definition>\n";
    // Five thousand groups are opened and none is closed, which would exhaust the stack of a
    // parser that followed them without a limit.
    for (int i = 0; i < 5000; ++i)
        deep += " FIND\n";
    cases.push_back(deep);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        spit(dir / "my plant.dst", cases[i]);
        reload();
        expect_use_counts();
        // The count claimed by the altered file must not be believed: space may be taken only for
        // records that are really there.
        EXPECT_LE(dset_membership_count(), 1000);
        if (i == 4) {
            EXPECT_TRUE(dset_get(5)) << "the set after the ones without a slot";
            EXPECT_EQ(dset_ids_in_use().size(), 1u);
        }
        if (i == 5) {
            // The limit on nesting shows in the number of lines that are kept.
            EXPECT_LE(dset_get(6)->lines.size(), 201u);
        }
    }
}

TEST_F(DstFile, AnElementOrdinalBeyondTheDesignFileIsSkipped) {
    build_sets();
    ASSERT_TRUE(dset_file_write(design));
    std::string text = slurp(dir / "my plant.dst");
    // The design file's block claims more elements than any file can hold and names one far out.
    const std::size_t header = text.find("<File Header>\nmy plant.dgn 23 ");
    ASSERT_NE(header, std::string::npos);
    // The offset of the element count, just behind the name in the header; its two digits are
    // replaced by 2 to the power of 62.
    const std::size_t count = header + std::string("<File Header>\nmy plant.dgn ").size();
    text.replace(count, 2, "4611686018427387904");
    const std::size_t lines = text.find('\n', count) + 1;
    // A line naming an element with that same ordinal goes first in the block. It must be skipped
    // without losing the valid lines after it.
    text.insert(lines, "4611686018427387904 0\n");
    spit(dir / "my plant.dst", text);
    const std::vector<display_object*> again = reload();
    EXPECT_TRUE(dset_file_associated(0));
    EXPECT_TRUE(again[2]->membership && dset_ids_has(again[2]->membership->ids, 3));
    // The table is bounded by the size of the design file, since an element takes at least one
    // byte of it: at most 4096 records here.
    EXPECT_LE(dset_element_records().records.size(), fs::file_size(design));
}

TEST_F(DstFile, NumbersBeyondTheirFieldsStandAtTheEdgeInEveryReader) {
    // Moves and points are 32-bit design coordinates in the file: a value beyond the plane is written
    // at its edge, never wrapped to the other side of it.
    file_table_set_master(design, nullptr);
    set_file_count(1);
    define(2, "far", "find level 1");
    dset_record& far = *dset_get(2);
    far.has_move = true;
    // 3e9 is above 2147483647, the largest 32-bit value, and a plain conversion could end on the
    // other side of the plane. North is y, so -3e9 is written first, as -2147483648.
    far.dist_delta = {3e9f, -3e9f, 0};
    far.dist_ref_pnt = {2.2e9f, 0, 0};
    const std::string written = squeezed(dset_file_text());
    EXPECT_NE(written.find("\n dist_delta -2147483648 N 2147483647 E 0 El.\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n dist_ref_pnt 0 N 2147483647 E 0 El.\n"), std::string::npos) << written;

    // Read from a file: fourteen digits stand at the edge, and so does a pattern size beyond 32 bits,
    // as the palette reader takes the same field.
    const std::string pattern_size = " pattern_size 99999999999 -99999999999\n";
    spit(dir / "my plant.dst",
         "Display Set File Version 1.0\n[DEFINITION SECTION]\n<Display Set>\n 4 four\n<Definition>\n"
         " FIND Volume Inside 0 N 0 E 0 El to 99999999999999 N 1 E 1 El\n<Material>\n pipes.pal\n"
         " material steel\n" +
             pattern_size +
             "<Move>\n dist_delta   1 N 99999999999999 E 3 El.\n"
             " dist_ref_pnt -99999999999999 N 0 E 0 El.\n ang_ref_pnt 0 N 0 E 0 El.\n"
             " ang_delta nan Plan 1e39 Front 12.5 Side\n");
    ASSERT_TRUE(dset_file_read(design));
    const dset_record* four = dset_get(4);
    ASSERT_TRUE(four && four->material);
    const auto palette = mat_palette_parse(
        std::string(mat_palette_magic) + "\nmaterial steel\n" + pattern_size + "end\n", "p.pal");
    ASSERT_TRUE(palette && palette->materials.size() == 1);
    EXPECT_EQ(four->material->values.pattern_size, palette->materials[0]->values.pattern_size);
    EXPECT_EQ(four->material->values.pattern_size, (std::array<std::int32_t, 2>{INT32_MAX, INT32_MIN}));
    // The order in the file is plan, front, side, while the record holds side first, so 12.5
    // becomes x. Angles differ from coordinates here: nan and 1e39, which no float holds, both
    // become 0 and not an edge value.
    EXPECT_EQ(four->ang_delta, (base::Vec3f{12.5f, 0, 0})) << "angles that are no number turn nothing";
    const std::string again = squeezed(dset_file_text());
    for (const char* edge :
         {" dist_delta 1 N 2147483647 E 3 El.\n", " dist_ref_pnt -2147483648 N 0 E 0 El.\n",
          "Volume Inside 0 N, 0 E, 0 El to 2147483647 N, 1 E, 1 El\n",
          " pattern_size 2147483647 -2147483648\n"})
        EXPECT_NE(again.find(edge), std::string::npos) << edge << "\n---\n" << again;
}

/// The text with every value of the association records' move matrices replaced by the value given.
std::string with_matrix_values(const std::string& text, const std::string& value) {
    // After the heading comes the number of records, then 16 lines for each. The text must contain
    // the section, or substr throws.
    std::istringstream in(text.substr(text.find("[ASSOCIATION SECTION]\n")));
    std::string out = text.substr(0, text.find("[ASSOCIATION SECTION]\n")), line;
    std::getline(in, line);
    out += line + "\n";
    std::getline(in, line);
    out += line + "\n";
    const int records = std::stoi(line);
    for (int r = 0; r < records; ++r)
        for (int l = 0; l < 16; ++l) {
            std::getline(in, line);
            const bool matrix_row = l >= 3 && l < 11;
            out += (matrix_row ? value + " " + value + " " + value + " " + value : line) + "\n";
        }
    while (std::getline(in, line))
        out += line + "\n";
    return out;
}

// A stored move matrix moves elements only through a set's move flag, and one that holds no number is
// never taken: the elements of a set whose flag is clear stay unmoved, those of a set with the flag
// take the set's own move, and the file written holds only numbers and reads back the same.
TEST_F(DstFile, AStoredMoveMatrixThatIsNoNumberMovesNothing) {
    build_sets();
    ASSERT_TRUE(dset_file_write(design));
    const fs::path dst = dir / "my plant.dst";
    const std::string good = slurp(dst);
    auto lows_of = [](const std::vector<display_object*>& all) {
        std::vector<base::Vec3f> lows;
        for (const display_object* o : all)
            lows.push_back(o->low);
        return lows;
    };
    // Two reference positions come from the same model: one loaded with the file, one after the
    // file was removed. They must differ, or the checks below would prove nothing.
    const std::vector<base::Vec3f> moved = lows_of(reload());
    fs::remove(dst);
    const std::vector<base::Vec3f> unmoved = lows_of(reload());
    ASSERT_NE(moved, unmoved);
    const std::string flagged = "\n 7 m\n", cleared = "\n 7\n";
    ASSERT_NE(good.find(flagged), std::string::npos);
    // Besides the plain words there is a number too large for a float, which turns infinite when
    // narrowed, and a nan written with a payload.
    for (const char* value : {"nan", "-inf", "1e39", "-nan(0x1)"}) {
        for (const bool flag : {true, false}) {
            SCOPED_TRACE(std::string(value) + (flag ? " with the move flag" : " without the move flag"));
            std::string text = with_matrix_values(good, value);
            // Dropping the letter leaves the set in the file but takes away its permission to move
            // anything.
            if (!flag) text.replace(text.find(flagged), flagged.size(), cleared);
            spit(dst, text);
            const std::vector<display_object*> all = reload();
            for (const display_object* o : all) {
                // A single nan or infinity in any term makes the whole sum not finite, so one
                // check covers all six values.
                EXPECT_TRUE(
                    std::isfinite(o->low.x + o->low.y + o->low.z + o->high.x + o->high.y + o->high.z));
                if (!o->membership) continue;
                // Drawing and picking take the record's matrices while it is moved.
                EXPECT_TRUE(flag || !o->membership->move.moved);
                for (const move_matrix* m : {&o->membership->move.transform, &o->membership->move.inverse})
                    for (const auto& row : *m)
                        EXPECT_TRUE(std::ranges::all_of(row, [](float v) { return std::isfinite(v); }));
            }
            EXPECT_EQ(lows_of(all), flag ? moved : unmoved);
            ASSERT_TRUE(dset_file_write(design));
            const std::string written = slurp(dst);
            // The last of the three is how 1e39 would look if it had been kept and printed.
            for (const char* word : {"nan", "inf", "e+39"})
                EXPECT_EQ(written.find(word), std::string::npos) << word << " written back";
            // The file just written must give the same positions, and writing it once more the
            // same bytes.
            EXPECT_EQ(lows_of(reload()), flag ? moved : unmoved);
            ASSERT_TRUE(dset_file_write(design));
            EXPECT_EQ(slurp(dst), written);
        }
    }
    // The largest value the writer puts out, a little beyond the largest float, is kept as it stands.
    std::string largest = with_matrix_values(good, "3.4028235e+38");
    // Without the flag this huge matrix is only stored, so the reload does not move anything by
    // it.
    largest.replace(largest.find(flagged), flagged.size(), cleared);
    spit(dst, largest);
    reload();
    ASSERT_TRUE(dset_file_write(design));
    EXPECT_NE(slurp(dst).find(" 3.4028235e+38 \n"), std::string::npos);
}

// A material colour beyond any byte gives the set a colour all the same: beyond 32 bits at their edge,
// no number as 0.
TEST_F(DstFile, AMaterialColourBeyondAnyByteStandsAtTheEdge) {
    spit(dir / "my plant.dst", "Display Set File Version 1.0\n[DEFINITION SECTION]\n<Display Set>\n 4 four\n"
                               "<Definition>\n FIND Level 1\n<Material>\n pipes.pal\n material steel\n"
                               " color -1e39 1e39 nan\n");
    ASSERT_TRUE(dset_file_read(design));
    ASSERT_TRUE(dset_get(4));
    // From red upwards: -1e39 stands at the lower edge and gives 0, 1e39 at the upper edge and
    // gives 0xff, and nan gives 0.
    EXPECT_EQ(dset_get(4)->colour, 0x0000ff00u);
    // 0.2 gives 0x33 in the lowest byte; 1.0 and the far larger 3e9 both give 0xff.
    EXPECT_EQ(dset_material_colour_word({0.2f, 1.0f, 3e9f}), 0x00ffff33u);
}

TEST_F(DstFile, SetsThatCannotBeWrittenAtExitAreKeptBesideTheSettings) {
    // The design file and its display-set file on a device of their own, the user's settings elsewhere.
    const fs::path small = dir / "small", settings = dir / "config";
    fs::create_directories(small);
    fs::create_directories(settings);
    // A variable that is not set and one that is set but empty both end up as an empty text here,
    // and both are restored below by removing it.
    const std::string kept_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    // The small device is mounted for the time of this call only. Steps inside answer with a
    // number of their own, 10 to 14, so the result tells which one failed; -1 is left for a mount
    // that could not be made.
    const int result = test_support::in_private_tmpfs(small.string(), "size=256k", [&]() -> int {
        design = (small / "my plant.dgn").string();
        spit(design, std::string(4096, 'd'));
        build_sets();
        if (!dset_file_write(design)) return 10;
        const std::string old = slurp(small / "my plant.dst");
        // This set exists in memory but not in the file written above, so a kept file that holds
        // it cannot be a copy of the old one.
        define(12, "made this run", "find level 5");
        // The device full: the file cannot be replaced, and the old one stays whole.
        {
            std::ofstream filler(small / "filler", std::ios::binary);
            // Blocks are written until the stream fails, which happens when no room is left on the
            // device.
            const std::string block(4096, 'x');
            while (filler.write(block.data(), std::streamsize(block.size())))
                ;
        }
        notes.clear();
        if (dset_file_write(design)) return 11;
        // A failed replacement must leave the earlier file byte for byte, neither cut short nor
        // empty.
        if (slurp(small / "my plant.dst") != old) return 12;
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(settings))
            kept.push_back(e.path());
        if (kept.size() != 1) return 13;
        // Exactly one note, and it has to name the kept file, or the user would not learn where
        // the sets went.
        if (notes.size() != 1 || notes[0].find(kept[0].string()) == std::string::npos) return 14;
        return 0;
    });
    // The variable is restored before the skip and the assertions below, since each of those can
    // leave the test early.
    if (kept_config.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", kept_config.c_str(), 1);
    if (result == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
    ASSERT_EQ(result, 0);

    // The kept file holds this run's set and loads as any display-set file.
    std::vector<fs::path> kept;
    // The settings directory lies outside the small device, so its content is still there after
    // the mount has ended.
    for (const auto& e : fs::directory_iterator(settings))
        kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("my plant-kept-")) << kept[0];
    EXPECT_EQ(kept[0].extension(), ".dst");
    ASSERT_TRUE(dset_file_read_definitions(kept[0].string()));
    ASSERT_TRUE(dset_get(12));
    EXPECT_EQ(dset_get(12)->name, "made this run");
}

} // namespace

/*
 * Definition text is parsed into dset_line records, dset_editor_build turns those into display
 * lines with a depth, a state and words, and the tests check what the editing calls do to them.
 * Insert and delete change the vector in place, so each check sees the result of the edits before
 * it. dset_editor_lines goes the other way, back to records. The value texts are tested on records
 * directly, without building editor lines. Set names and file names come from tables outside the
 * records, so those tests fill the tables first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dset_fixture.hpp"
#include "pn/display_sets/line_editor.hpp"
#include "pn/model/file_table.hpp"

namespace {

namespace w = dset_word;

class DsetLineEditor : public DsetTest {
  protected:
    // A failed parse is reported but does not stop the test, so the caller still gets whatever
    // lines were read.
    static dset_lines parse(const std::string& text) {
        dset_lines lines;
        EXPECT_TRUE(dset_parse_lines(dset_text_lines(text), lines));
        return lines;
    }
    // An END is parsed behind a bare FIND so that it has a block to close; the last record alone
    // is returned. The text must yield at least one line, since back() on an empty vector is
    // undefined.
    static dset_line line(const std::string& text) {
        dset_lines l = parse(text.starts_with("END") ? "FIND\n" + text : text);
        return l.back();
    }
    static std::vector<int> depths(const std::vector<dset_editor_line>& lines) {
        std::vector<int> out;
        for (const auto& l : lines)
            out.push_back(l.depth);
        return out;
    }
    // Relies on every editor line having at least one word. A whole operator such as THROW AWAY is
    // one word.
    static std::vector<std::string> first_words(const std::vector<dset_editor_line>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            out.push_back(l.words.front().text);
        return out;
    }
};

TEST_F(DsetLineEditor, BuiltLinesCarryDepthsStatesAndWords) {
    const auto e = dset_editor_build(parse("FIND Level 1,64\n"
                                           "ADD\n"
                                           "FIND Color 5\n"
                                           "THROW AWAY Data ANY_NAME = a:b\n"
                                           "END\n"
                                           "KEEP ONLY Level 2\n"));
    ASSERT_EQ(e.size(), 6u);
    // The bare ADD stays at depth 0 and its block is at depth 1. END counts as part of the block
    // it closes, so KEEP ONLY is the first line back at 0.
    EXPECT_EQ(depths(e), (std::vector<int>{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(e[1].state, 1);
    EXPECT_EQ(e[4].state, 2);
    EXPECT_EQ(first_words(e),
              (std::vector<std::string>{"FIND", "ADD", "FIND", "THROW AWAY", "END FIND", "KEEP ONLY"}));
    ASSERT_EQ(e[0].words.size(), 3u);
    EXPECT_EQ(e[0].words[1].text, "Level");
    EXPECT_EQ(e[0].words[2].kind, w::value_level);
    EXPECT_EQ(e[0].words[2].text, "64,1") << "level 64 first, no blank after the comma";
    EXPECT_EQ(e[1].words.size(), 1u) << "a block opener has no criterion word";
    ASSERT_EQ(e[3].words.size(), 5u);
    EXPECT_EQ(e[3].words[2].text, "ANY_NAME");
    EXPECT_EQ(e[3].words[3].text, "=");
    EXPECT_EQ(e[3].words[4].text, "a:b");
    EXPECT_EQ(dset_word_colour(e[3].words[0].kind), 10);
    EXPECT_EQ(dset_word_colour(e[3].words[1].kind), 9);
    EXPECT_EQ(dset_word_colour(e[3].words[4].kind), 3);
}

TEST_F(DsetLineEditor, ChoicesFollowThePlaceOfTheNewLine) {
    const std::vector<int> find_choice{w::find, w::find_all_but};
    const std::vector<int> others{w::add, w::add_all_but, w::keep_only, w::throw_away};
    std::vector<int> with_end = others;
    // The vectors are compared in order, so END FIND has to come last among the choices.
    with_end.push_back(w::end_find);
    EXPECT_EQ(dset_editor_choices({}, 0), find_choice);
    const auto top = dset_editor_build(parse("FIND Level 1\nADD Level 2\n"));
    EXPECT_EQ(dset_editor_choices(top, 0), find_choice);
    EXPECT_EQ(dset_editor_choices(top, 1), others);
    EXPECT_EQ(dset_editor_choices(top, 2), others) << "no END FIND at the top level";
    const auto open = dset_editor_build(parse("FIND Level 1\nADD\n"));
    // Right after an opener the block has no line yet, so neither ADD nor END FIND is offered, and
    // FIND ALL BUT is not either.
    EXPECT_EQ(dset_editor_choices(open, 2), std::vector<int>{w::find});
    const auto block = dset_editor_build(parse("FIND\nFIND Level 1\nADD Level 2\n"));
    EXPECT_EQ(dset_editor_choices(block, 1), std::vector<int>{w::find}) << "a block's first line";
    EXPECT_EQ(dset_editor_choices(block, 2), with_end);
    EXPECT_EQ(dset_editor_choices(block, 3), with_end);
}

TEST_F(DsetLineEditor, InsertingReshapesTheLinesAround) {
    auto e = dset_editor_build(parse("FIND Level 1\nADD Level 2\n"));
    dset_editor_insert(e, 0, line("FIND ALL BUT Color 3"));
    // The old FIND is no longer first, so it turns into ADD.
    EXPECT_EQ(first_words(e), (std::vector<std::string>{"FIND ALL BUT", "ADD", "ADD"}));

    // A block opener before the last line makes that line its block's FIND and indents it.
    dset_editor_insert(e, 2, line("KEEP ONLY"));
    EXPECT_EQ(first_words(e), (std::vector<std::string>{"FIND ALL BUT", "ADD", "KEEP ONLY", "FIND"}));
    EXPECT_EQ(depths(e), (std::vector<int>{0, 0, 0, 1}));
    // Index 4 is the end of the list. END takes depth 1 from the block it closes, and the ADD put
    // after it returns to 0.
    dset_editor_insert(e, 4, line("END"));
    dset_editor_insert(e, 5, line("ADD Level 9"));
    EXPECT_EQ(depths(e), (std::vector<int>{0, 0, 0, 1, 1, 0}));
    const dset_lines kept = dset_editor_lines(e);
    ASSERT_EQ(kept.size(), 6u);
    // This is the Level 2 line, parsed as ADD: the reshaping changes the record's operator as well
    // as the word shown.
    EXPECT_EQ(kept[3].op, dset_op::find);
    EXPECT_EQ(kept[4].op, dset_op::end);
}

TEST_F(DsetLineEditor, DeletingABlockOpenerTakesItsEndAndMovesOnlyItsLinesOut) {
    auto e = dset_editor_build(parse("FIND Level 1\n"
                                     "ADD\n"
                                     "FIND Level 2\n"
                                     "KEEP ONLY\n"
                                     "FIND Level 3\n"
                                     "END\n"
                                     "END\n"
                                     "ADD Level 4\n"));
    ASSERT_EQ(depths(e), (std::vector<int>{0, 0, 1, 1, 2, 2, 1, 0}));
    // Removes KEEP ONLY and the first END. Level 3 goes from depth 2 to 1 and, no longer first in
    // a block, becomes ADD; the outer block keeps its own END.
    dset_editor_delete(e, 3);
    EXPECT_EQ(first_words(e), (std::vector<std::string>{"FIND", "ADD", "FIND", "ADD", "END FIND", "ADD"}));
    EXPECT_EQ(depths(e), (std::vector<int>{0, 0, 1, 1, 1, 0}));

    // The definition's first FIND hands its operator to the next line.
    auto f = dset_editor_build(parse("FIND ALL BUT Level 1\nADD Level 2\n"));
    dset_editor_delete(f, 0);
    EXPECT_EQ(first_words(f), std::vector<std::string>{"FIND ALL BUT"});
    // Deleting an END FIND moves the following lines in.
    auto g = dset_editor_build(parse("FIND\nFIND Level 1\nEND\nADD Level 2\n"));
    dset_editor_delete(g, 2);
    EXPECT_EQ(depths(g), (std::vector<int>{0, 1, 1}));
}

TEST_F(DsetLineEditor, ValueTextsKeepToTheLineLength) {
    std::string text;
    int kind = 0;
    // The ids run against the order the names are typed in, so the expected text can tell id order
    // from typing order.
    dset_use_slot(4).name = "pumps";
    dset_use_slot(2).name = "valves";
    dset_line d = line("FIND Display Set pumps, valves");
    dset_lines one{d};
    dset_resolve_display_lines(one);
    // Set after the resolve call, so this name stays unbound and is listed last.
    one[0].pending_names = "later";
    dset_line_value_text(one[0], text, kind);
    EXPECT_EQ(kind, w::value_display);
    EXPECT_EQ(text, "valves, pumps, later") << "id order, then the names not bound";

    dset_line c;
    c.kind = dset_kind::colour;
    c.flags.assign(dset_colour_flags, 1);
    dset_line_value_text(c, text, kind);
    EXPECT_EQ(text.substr(0, 8), "0,1,2,3,");
    // The full list, 658 digits and 255 commas, comes to 913 characters and is not cut.
    EXPECT_TRUE(text.ends_with(",254,255"));

    dset_line n;
    n.kind = dset_kind::display;
    for (int id = 10; id < 30; ++id) {
        // Twenty distinct names of equal length, so the text's size depends on how many fit: 16
        // names and 15 two-character separators make 990. Names are dropped whole.
        dset_use_slot(id).name = std::string(60, char('a' + id - 10));
        dset_ids_add(n.mask, id);
    }
    dset_line_value_text(n, text, kind);
    EXPECT_EQ(text.size(), 16u * 60 + 15 * 2) << "a seventeenth name would bring the total to 993";

    dset_line p;
    p.kind = dset_kind::picked;
    p.set_picked({square(1, 1), square(1, 2)});
    dset_line_value_text(p, text, kind);
    // Picked objects show as a count.
    EXPECT_EQ(text, "= 2");
}

} // namespace

// The File criterion's word shows the host's names of the chosen files as their characters, a
// stand-in for a byte that is no UTF-8, and names read from a file that no loaded file has as well.
TEST_F(DsetLineEditor, FileNamesShowAsTheirCharacters) {
    file_table_reset();
    file_table_set_master("/proj/a.dgn", nullptr);
    file_table_begin_master("/proj/a.dgn");
    // The literal is split because a hex escape takes in every hex digit after it, and the e of
    // the name would be one.
    for (const char* reference : {"/proj/Gr\xC3\xB6\xC3\x9F"
                                  "e.dgn",
                                  "/proj/b\xF6se.dgn"}) {
        file_table_begin_reference(reference, nullptr);
        file_table_add_reference(reference, nullptr);
        file_table_end_reference();
    }
    file_table_end_load();
    dset_line l;
    l.kind = dset_kind::file;
    l.flags.assign(model_file_max, 0);
    // Entry 0, the master file, stays off, so a.dgn is missing from the text.
    l.flags[1] = l.flags[2] = 1;
    l.pending_names = "\xC3\xA9t\xC3\xA9.dgn";
    std::string text;
    int kind = 0;
    dset_line_value_text(l, text, kind);
    file_table_reset();
    EXPECT_EQ(kind, w::value_file);
    // Directories are dropped, and each two-byte UTF-8 letter becomes one byte: C3 B6 gives F6.
    // The lone F6 in the second name is not valid UTF-8 and shows as BF.
    EXPECT_EQ(text, "Gr\xF6\xDF"
                    "e.dgn, b\xBFse.dgn, \xE9t\xE9.dgn");
}

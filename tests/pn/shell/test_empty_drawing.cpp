// The note for a load that draws nothing, in the message strip and the text window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/status.hpp"
#include "platform/strip.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_fixture.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/shell/empty_drawing.hpp"
#include "pn/ui/message_fields.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "winsys/frame_fixture.hpp"

namespace {

// Gives each test a scratch directory, an empty load state and a sink that collects status text in
// said. Tests load a small DXF text, then compare the notes with what the strip and the sink
// received.
class EmptyDrawing : public frame_test::Frame {
  protected:
    // The process id keeps test programs running at the same time out of each other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("empty_drawing_" + std::to_string(::getpid()));
    base::StatusSink old_sink;
    std::string said;

    void SetUp() override {
        Frame::SetUp();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Installed last, so said starts without any text from the set-up steps above.
        old_sink = base::set_status_sink([this](std::string_view t) { said += t; });
        reset_whole_load();
    }
    // The sink captures this fixture, so the old one must be back before the fixture is destroyed.
    void TearDown() override {
        reset_whole_load();
        base::set_status_sink(old_sink);
        std::filesystem::remove_all(dir);
    }
    /// Loads the text as a file of that name with no display, as the viewer's start-up does.
    model_load_result load(const std::string& name, const std::string& text) {
        // Clears the previous load, so that entity counts from one file do not run into the next
        // when a test loads twice.
        reset_whole_load();
        said.clear();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the loader opens it.
        std::ofstream((dir / name).string(), std::ios::binary) << text;
        return model_load_file((dir / name).string());
    }
};

// An ENTITIES section of group pairs.
std::string entities(const std::string& pairs) {
    // The pairs must be whole lines, code then value, each ending in a newline; an empty string
    // gives a valid section without entities.
    return "  0\nSECTION\n  2\nENTITIES\n" + pairs + "  0\nENDSEC\n  0\nEOF\n";
}

// Runs from (0,0,0) to (5,5,0) and has no group 39, the thickness, which is what makes it flat.
const std::string flat_line = "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n5\n 21\n5\n 31\n0\n";
const std::string flat_circle = "  0\nCIRCLE\n  8\n0\n 10\n1\n 20\n1\n 30\n0\n 40\n2\n";
const std::string lwpolyline = "  0\nLWPOLYLINE\n  8\n0\n 90\n2\n 10\n0\n 20\n0\n 10\n1\n 20\n1\n";
// Groups 10 to 13 with their y and z partners give the four corners of a unit square at z = 0.
const std::string face = "  0\n3DFACE\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n0\n 31\n0\n"
                         " 12\n1\n 22\n1\n 32\n0\n 13\n0\n 23\n1\n 33\n0\n";

TEST_F(EmptyDrawing, ASheetOfFlatEntitiesIsSaidToHoldNothingWithItsEntitiesByKind) {
    // The circle comes after the polyline here but before it in the note: kinds go by falling
    // count, and equal counts do not follow the file's order.
    const model_load_result sheet =
        load("sheet.dxf", entities(flat_line + lwpolyline + flat_circle + flat_line + flat_line));
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(
        empty_drawing_note("sheet.dxf", sheet.master),
        "sheet.dxf holds nothing the viewer draws\nEntities passed over: 3 LINE, 1 CIRCLE, 1 LWPOLYLINE");

    // Once in the status field of the message strip, and whole in the text window.
    said.clear();
    report_empty_drawing("sheet.dxf", sheet.master);
    // Field numbers are one higher than label indexes. The strip gets only the note's first line,
    // while the sink gets both and a closing newline.
    EXPECT_EQ(platform::label_text(pn::field_status - 1), "sheet.dxf holds nothing the viewer draws");
    EXPECT_EQ(
        said,
        "sheet.dxf holds nothing the viewer draws\nEntities passed over: 3 LINE, 1 CIRCLE, 1 LWPOLYLINE\n");
}

TEST_F(EmptyDrawing, ASheetWrittenByEzdxfIsSaidToHoldNothing) {
    const std::filesystem::path fixture =
        std::filesystem::path(PN_TEST_DATA).parent_path() / "../../rdzeps/data/dxf_sheet.dxf";
    std::ifstream in(fixture, std::ios::binary);
    ASSERT_TRUE(in) << fixture;
    // The extra parentheses round the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const model_load_result sheet = load("A3 sheet.dxf", text);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(empty_drawing_note("A3 sheet.dxf", sheet.master),
              "A3 sheet.dxf holds nothing the viewer draws\n"
              "Entities passed over: 6 LINE, 3 LWPOLYLINE, 2 CIRCLE, 1 ARC, 1 INSERT");
}

TEST_F(EmptyDrawing, ADrawingWithFacesAloneSaysNothing) {
    const model_load_result drawn = load("faces.dxf", entities(face + face));
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(empty_drawing_note("faces.dxf", drawn.master), std::nullopt);
    EXPECT_EQ(passed_over_note("faces.dxf", drawn.master), std::nullopt);
    // A known blank is put in the field first, so that finding it again proves the report wrote
    // nothing there.
    pn::msg_field_set(pn::field_status, winsys::justify_left, " ");
    said.clear();
    report_empty_drawing("faces.dxf", drawn.master);
    EXPECT_EQ(platform::label_text(pn::field_status - 1), " ");
    EXPECT_EQ(said, "");
    // A drawing with no entities at all holds nothing either, and has nothing to count.
    const model_load_result bare = load("bare.dxf", entities(""));
    ASSERT_TRUE(bare.ok);
    // With nothing to count, the note ends after its first line.
    EXPECT_EQ(empty_drawing_note("bare.dxf", bare.master), "bare.dxf holds nothing the viewer draws");
}

TEST_F(EmptyDrawing, LinesAmongFacesAreSaidToBePassedOverInTheTextWindow) {
    // Flat lines in a block inserted twice and in the drawing, a flat circle, an entity of a kind the
    // reader does not read, and a line with thickness, which draws.
    const std::string blocks = "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nB\n 10\n0\n 20\n0\n 30\n0\n" +
                               flat_line + face + "  0\nENDBLK\n  0\nENDSEC\n";
    // Inserts block B at the origin; each use brings in the block's flat line once more.
    const std::string insert = "  0\nINSERT\n  2\nB\n 10\n0\n 20\n0\n 30\n0\n";
    // Group 39 gives a thickness of 2, so this line draws and must stay out of the count.
    const std::string thick_line =
        "  0\nLINE\n  8\n0\n 39\n2\n 10\n0\n 20\n0\n 30\n0\n 11\n5\n 21\n5\n 31\n0\n";
    const model_load_result drawn =
        load("mixed.dxf",
             blocks + entities(face + flat_line + insert + insert + flat_circle + lwpolyline + thick_line));
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(empty_drawing_note("mixed.dxf", drawn.master), std::nullopt);
    // Two inserts of the block's line and one line in the drawing make 3. The wording for lines
    // and circles is fixed, hence "1 flat circles or arcs", while the polyline goes by its DXF
    // name.
    const std::string note =
        "Entities passed over: 3 flat lines, 1 flat circles or arcs, 1 LWPOLYLINE (in mixed.dxf)";
    EXPECT_EQ(passed_over_note("mixed.dxf", drawn.master), note);
    pn::msg_field_set(pn::field_status, winsys::justify_left, " ");
    said.clear();
    report_empty_drawing("mixed.dxf", drawn.master);
    // Since something was drawn, the note goes to the sink alone and the status field keeps its
    // blank.
    EXPECT_EQ(said, note + "\n");
    EXPECT_EQ(platform::label_text(pn::field_status - 1), " ");
    // A LINE alone still holds nothing the viewer draws.
    const model_load_result line = load("line.dxf", entities(flat_line));
    ASSERT_TRUE(line.ok);
    // The two notes exclude each other here: when nothing draws, the passed-over note is absent
    // and the empty-drawing note carries the counts, as "1 LINE" rather than "flat lines".
    EXPECT_EQ(passed_over_note("line.dxf", line.master), std::nullopt);
    EXPECT_EQ(empty_drawing_note("line.dxf", line.master),
              "line.dxf holds nothing the viewer draws\nEntities passed over: 1 LINE");
}

} // namespace

/*
 * Compiles short form sources and the shipped .form files, then checks the resulting bytes,
 * warnings or error messages. Expect writes the layout field by field, so that one small form can
 * be compared whole. Walk reads a compiled file from its first byte to its end mark and gathers
 * labels and field sizes, so all() must run before those are looked at. Neither uses the
 * compiler's own writing code, and a size that differs between the two sides shifts the reads that
 * follow. The last part looks up glyphs in compiled symbol files and checks that they exist and
 * fit their cells.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "form_compiler.hpp"

namespace {

formc::ResourceDirs dirs() {
    return {{PN_COMPILED_FONTS, PN_COMPILED_SYMBOLS}};
}

// Turns the outcome into text that a test can search. Success gives "(compiled)", so a source that
// should be refused but is not fails the search and shows up in the failure output. Exceptions of
// other types pass through and fail the test.
std::string compile_error(const std::string& source) {
    try {
        formc::compile_form(source, dirs());
    } catch (const formc::CompileError& e) {
        return e.what();
    }
    return "(compiled)";
}

// Writes the expected bytes of a form file field by field, independently of the compiler.
struct Expect {
    base::ByteWriter w;
    // The two casts keep the bit pattern of negative values: -1 is written as 0xFFFF, which is how
    // the end mark is stored.
    void i16(int v) { w.u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    void i32(std::int32_t v) { w.u32le(static_cast<std::uint32_t>(v)); }
    void u8(int v) { w.u8(static_cast<std::uint8_t>(v)); }
    // A string is a 16-bit length followed by its characters with no terminator, so an empty
    // string is just two zero bytes. Walk::str reads the same form.
    void str(const std::string& s) {
        i16(static_cast<int>(s.size()));
        w.fixed_text(s, s.size());
    }
    // Writes six values, the two corners and then the width and height derived from them: 60 5 90
    // 35 is followed by 30 30.
    void box(int x1, int y1, int x2, int y2) {
        for (int v : {x1, y1, x2, y2, x2 - x1, y2 - y1})
            i16(v);
    }
    // The common part after the tagged list, for gadgets with default link, next and scales.
    void common(int x1, int y1, int x2, int y2, std::uint32_t attributes, const std::string& text,
                const std::string& font, int symbol, int colour) {
        i32(-1);
        i32(0);
        i16(0);
        box(x1, y1, x2, y2);
        i32(static_cast<std::int32_t>(attributes));
        w.f64le(0);
        // Body size 15, then the two scales. These six bytes sit directly before the text string,
        // and box_of below counts back over them.
        i16(15);
        i16(1);
        i16(1);
        str(text);
        str("");
        str("");
        str(font);
        // Seven single bytes close the common part, the symbol first and the colour third;
        // Walk::common skips them as one block.
        u8(symbol);
        u8(0);
        u8(colour);
        u8(2);
        u8(0);
        u8(0);
        u8(0);
    }
};

TEST(FormCompiler, SmallFormMatchesTheLayoutByteForByte) {
    // The raw string keeps the backslash and the line break after it, so the form compiler itself
    // has to join the two lines of field 12.
    const std::string source = R"(form tiny size 100 80 attributes 0x2 background 5 start 12 creator "t"
text 11 box 5 5 45 23 text "Tile" font mono821b justify centre
group 20 single {
    button 21 box 60 5 90 35 font FIsym symbol 11 colour 7
}
field 12 at 5 25 size 49 18 font mono821b chars 4 type int format "%3d" range 0 9 row "7" \
    list-hidden notify-rows {
    list at 5 43 size 36 36 rows 2
}
)";
    formc::CompileResult r = formc::compile_form(source, dirs());
    Expect e;
    e.i16(6);
    e.w.fixed_text("FIform", 6);
    e.i16(5);
    e.str("t");
    e.i32(0); // time stamp
    e.i32(2);
    e.i32(0);
    // The form's box from 0 0, its size again as width and height, then four further values;
    // Walk::all passes over the same ten.
    for (int v : {0, 0, 100, 80, 100, 80, 1280, 1024, 0, 0})
        e.i16(v);
    e.u8(5);
    e.u8(0);
    e.str("");
    e.u8(1);
    e.i16(0);
    e.i32(12);
    // Counts top-level records only: text 11, group 20 and field 12. Button 21 is counted by its
    // group, and the pop-up list belongs to its field.
    e.i16(3);
    // Text 11: justification tag, then the common and text parts; the rectangle written is the
    // text's own (four 9-pixel characters) centred in its 40-pixel box.
    e.i16(6), e.i16(5), e.i32(11);
    // Tag 9 carries one byte, here 2 for centre, and the zero ends the tagged list. The records
    // without tags below write just that zero.
    e.i16(9), e.u8(2), e.i16(0);
    // The text is 4 x 9 = 36 pixels wide in a box of 40, so 2 of the 4 spare pixels go to the
    // left: 5 + 2 = 7 and 7 + 36 = 43. Its 18 pixels of height fill the box from 5 to 23.
    e.common(7, 5, 43, 23, 0x100, "Tile", "mono821b", 0, 2);
    e.i16(0), e.i16(0), e.i16(0), e.u8(2);
    // Group 20 with its one member and no end mark.
    e.i16(0), e.i16(5), e.i32(20);
    // The member count comes first, and the button's record follows the group's own fields
    // directly. A group has no common part.
    e.i16(1), e.u8(0), e.u8(1), e.i16(0);
    e.i16(7), e.i16(5), e.i32(21), e.i16(0);
    e.common(60, 5, 90, 35, 0, "", "FIsym", 11, 7);
    e.u8(1);
    // Field 12 and its pop-up list, labelled -1, hidden because the field hides its list.
    e.i16(3), e.i16(5), e.i32(12), e.i16(0);
    // "at 5 25 size 49 18" becomes the corners 5 25 54 43. The width of 49 is four 9-pixel
    // characters plus the 13 pixels that a field with a pop-up list gives up.
    e.common(5, 25, 54, 43, 0, "", "mono821b", 0, 2);
    // The fourth value is the visible rows, the sixth the visible characters and the last the
    // number of stored rows, here the single "7" written after the format.
    for (int v : {1, 0, 0, 1, 0, 4, 1})
        e.i16(v);
    e.w.f64le(0), e.w.f64le(9), e.u8(0), e.str("%3d");
    e.str("7"), e.i16(0);
    e.i32(0x900);
    // The byte 1 announces a list, which is then written as a field record of its own inside field
    // 12, before the file's end mark.
    e.u8(1), e.i16(3), e.i16(5), e.i32(-1), e.i16(0);
    e.common(5, 43, 41, 79, 0x1, "", "mono821b", 0, 2);
    // The list states no character count; 4 comes from its box, 36 / 9, and its 2 rows fill 36 /
    // 18 exactly.
    for (int v : {0, 0, 0, 2, 0, 4, 0})
        e.i16(v);
    e.w.f64le(0), e.w.f64le(0), e.u8(0), e.str("%d");
    // 0x400 is the mode bit of a pop-up list. The zero byte after it says that the list has no
    // list of its own, which ends the nesting.
    e.i32(0x400), e.u8(0);
    e.i16(-1);
    EXPECT_EQ(r.bytes, e.w.data());
    EXPECT_TRUE(r.warnings.empty());
}

TEST(FormCompiler, RowsPlaceGadgetsAtTheDefaultSpacing) {
    const std::string source = R"(form f size 300 100
default font swiss742b body 12
row at 10 20 size 60 26 gap 5 {
    button 11 text "A"
    button 12 text "B"
}
grid at 0 50 columns 2 size 20 20 gap 0 0 {
    button 13 text "C"
    button 14 text "D"
    button 15 text "E"
}
)";
    std::vector<std::uint8_t> bytes = formc::compile_form(source, dirs()).bytes;
    // Every button's record carries its box; find them by the text that follows.
    auto box_of = [&](char text) {
        for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
            // text string: length 1 then the character, preceded by body and scales (15/12, 1, 1)
            if (bytes[i] == 1 && bytes[i + 1] == 0 && bytes[i + 2] == static_cast<std::uint8_t>(text) &&
                i >= 50) {
                base::ByteReader r(bytes);
                // Steps back from the text's length over the body and scales (6 bytes), a double
                // (8), the attributes (4) and the six box values (12), 30 bytes in all, to the
                // box's first corner.
                r.seek(i - 6 - 8 - 4 - 12);
                std::vector<int> box;
                box.reserve(4);
                for (int k = 0; k < 4; ++k)
                    box.push_back(r.i16le());
                return box;
            }
        }
        // With no match the empty vector equals none of the expected boxes, so the comparison
        // fails instead of reading stray bytes.
        return std::vector<int>{};
    };
    EXPECT_EQ(box_of('A'), (std::vector<int>{10, 20, 70, 46}));
    // B starts one gap after A ends: 70 + 5 = 75.
    EXPECT_EQ(box_of('B'), (std::vector<int>{75, 20, 135, 46}));
    EXPECT_EQ(box_of('C'), (std::vector<int>{0, 50, 20, 70}));
    EXPECT_EQ(box_of('D'), (std::vector<int>{20, 50, 40, 70}));
    // The third button of a two-column grid wraps to the next row: back to x 0, and down by the
    // height of 20 to y 70.
    EXPECT_EQ(box_of('E'), (std::vector<int>{0, 70, 20, 90}));
}

// A text gadget's written rectangle is its text's own, placed in the box by the justification and
// centred vertically (mono821b at body 15: 9 x 18 cells; two lines are 18 + 3 + 18 high).
TEST(FormCompiler, TextIsPlacedInItsBoxByItsJustification) {
    struct Case {
        std::string attrs;
        std::vector<int> box;
    };
    // The box is 100 x 40 and "Ab" is 18 x 18. Vertically 22 spare pixels put it at 10 + 11 = 21;
    // centred it starts at 10 + 41 = 51, and on the right at 110 - 18 = 92. The two-line text is
    // as wide as "Cde", 27, and 39 high: of the 73 spare pixels 37 go to the left, giving 47, and
    // the one spare pixel of height stays below.
    const std::vector<Case> cases = {
        {"text \"Ab\"", {10, 21, 28, 39}},
        {"text \"Ab\" justify centre", {51, 21, 69, 39}},
        {"text \"Ab\" justify right", {92, 21, 110, 39}},
        {"text \"Ab\\nCde\" justify centre", {47, 10, 74, 49}},
    };
    for (const Case& c : cases) {
        const std::string source =
            "form f size 200 100\ntext 11 box 10 10 110 50 font mono821b " + c.attrs + "\n";
        const std::vector<std::uint8_t> bytes = formc::compile_form(source, dirs()).bytes;
        // The record's box follows its tagged list, linked, next and second-symbol flag.
        base::ByteReader r(bytes);
        // Zero can stand for "not found", because the file begins with 6, 0 and the letter F,
        // which does not match the pattern.
        std::size_t at = 0;
        // Looks for a text record by its type 6, the constant 5 and the low byte of label 11. The
        // eight bytes skipped are the type, the constant and the whole 32-bit label.
        for (std::size_t i = 0; i + 8 <= bytes.size(); ++i)
            if (bytes[i] == 6 && bytes[i + 1] == 0 && bytes[i + 2] == 5 && bytes[i + 3] == 0 &&
                bytes[i + 4] == 11) {
                at = i + 8;
                break;
            }
        ASSERT_NE(at, 0u) << c.attrs;
        r.seek(at);
        // Takes every tag to carry a single byte, as the justification tag 9 does. A source whose
        // text record has tags of other sizes would need the rules of Walk::tags.
        while (r.i16le() != 0) // skip tags to the end mark
            r.seek(r.position() + 1);
        r.seek(r.position() + 4 + 4 + 2);
        std::vector<int> box;
        box.reserve(4);
        for (int k = 0; k < 4; ++k)
            box.push_back(r.i16le());
        EXPECT_EQ(box, c.box) << c.attrs;
    }
}

TEST(FormCompiler, RefusesFaultySources) {
    const std::string head = "form f size 400 200\n";
    struct Case {
        std::string body, message;
    };
    // The limits come from 9 x 18 cells: a width of 90 holds 10 characters, and a height of 35
    // holds one row. A field with a pop-up list has 13 pixels less, so 102 leaves 89 and holds 9.
    // The list at 170 with height 36 ends at 206, past the form's 200.
    const std::vector<Case> cases = {
        {"text 11 box 0 0 50 20 text \"a\" font mono821\ntext 11 box 0 30 50 50 text \"b\" font mono821\n",
         "line 3: duplicate label 11"},
        {"field 11 box 0 0 90 18 font mono821 next 12\n", "line 2: next label 12 names no gadget"},
        {"field 11 box 0 0 90 18 font mono821 linked 40\n", "line 2: linked label 40 names no gadget"},
        {"text 11 box 0 0 50 20 text \"a\" font mono821 colour 14\n", "colour 14 is outside 0 to 13"},
        {"text 11 box 0 0 50 20 text \"a\" font nosuchfont\n", "unknown font \"nosuchfont\""},
        {"text 11 box 0 0 50 20 text \"a\" font swiss742b body 9\n",
         "unknown font \"swiss742b\" at body size 9"},
        {"text 11 box 0 0 50 20 text \"a\x01\" font mono821\n", "has no glyph for character 1"},
        {"button 11 box 0 0 30 30 font nosuch.sym symbol 1\n", "unknown symbol file \"nosuch.sym\""},
        {"button 11 box 0 0 30 30 font FIsym symbol 200\n", "symbol file \"FIsym\" has no glyph 200"},
        {"field 11 box 0 0 90 18 font mono821 type real format \"%d\"\n", "format \"%d\" does not fit"},
        {"field 11 box 0 0 90 18 font mono821 type int format \"%5.2lf\"\n",
         "format \"%5.2lf\" does not fit"},
        {"field 11 box 0 0 90 18 font mono821 type int format \"%d %d\"\n", "format \"%d %d\" does not fit"},
        {"field 11 box 0 0 90 18 font mono821 type text format \"%s\"\n", "format \"%s\" does not fit"},
        {"field 11 box 0 0 90 18 font mono821 chars 11\n", "11 characters do not fit the box: it holds 10"},
        {"field 11 box 0 0 90 35 font mono821 rows 2\n", "2 rows do not fit the box: it holds 1"},
        {"field 11 box 0 0 90 18 font mono821 row \"eleven char\"\n",
         "longer than the 10 visible characters"},
        {"field 11 box 0 0 102 18 font mono821 chars 10 {\n list at 0 20 size 90 36\n}\n",
         "10 characters do not fit the box: it holds 9"},
        {"field 11 box 0 150 103 168 font mono821 chars 10 {\n list at 0 170 size 90 36\n}\n",
         "line 3: the list reaches past the 400 x 200 form"},
        {"button 11 box 0 0 65 26 text \"Yes to All\" font swiss742b\n", "the box holds 65"},
        {"text 11 box 0 0 50 20 font mono821\n}\n", "\"}\" without a block"},
        {"group 7 {\n text 11 box 0 0 50 20 text \"a\" font mono821\n", "a block is not closed"},
        {"text 11 text \"a\" font mono821\n", "needs a place"},
        {"text 0 box 0 0 50 20 text \"a\" font mono821\n", "label 0 is the form itself"},
    };
    for (const Case& c : cases) {
        // The message is searched, not compared whole, so most rows can leave out the line number
        // and state just the part that matters to them.
        std::string message = compile_error(head + c.body);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.body << " gave: " << message;
    }
    // A dangling start label is named on the form line.
    EXPECT_NE(compile_error("form f size 100 100 start 99\n").find("line 1: start label 99 names no gadget"),
              std::string::npos);
}

// The other side of the limits in the refusals above: 36 high holds exactly two rows, 90 wide
// exactly ten characters, and 103 is 90 plus the 13 pixels for a field with a list.
TEST(FormCompiler, AcceptsEdgesOfTheChecks) {
    // Exactly full boxes, a linked label 0 (every gadget) and a literal percent in a format compile.
    const std::string source =
        "form f size 400 200\n"
        "field 11 box 0 0 90 36 font mono821 rows 2 chars 10 linked 0 type real format \"%5.2lf%%\"\n"
        "field 12 box 0 40 103 58 font mono821 chars 10 {\n list at 0 60 size 90 36\n}\n";
    EXPECT_EQ(compile_error(source), "(compiled)");
}

TEST(FormCompiler, WarnsOnButtonsWithBuiltInActions) {
    const std::string source = "form f size 400 200\ndefault font FIsym symbol 11\n"
                               "row at 0 0 size 30 30 {\n button 3\n button 5\n button 6\n button 7\n}\n";
    formc::CompileResult r = formc::compile_form(source, dirs());
    // Buttons 3, 5 and 6 warn and button 7 does not. The size is asserted first because the lines
    // below index the vector.
    ASSERT_EQ(r.warnings.size(), 3u);
    EXPECT_EQ(r.warnings[0], "line 4: button 3 has a built-in action");
    EXPECT_EQ(r.warnings[2], "line 6: button 6 has a built-in action");
}

// A walker over a version-5 form file, written from the layout: it reads every record and insists
// that the end mark is the file's last byte. Fields report their visible rows and characters.
struct FieldSize {
    int rows = 0, chars = 0;
    // Flag bits as stored; the tests below check 0x3 (scrolling both ways), 0x400 (pop-up list)
    // and 0x4000 (table column).
    std::uint32_t mode = 0;
};
struct Walk {
    // Must stay declared before the reader: members are initialised in declaration order, and the
    // reader is built from this member after the constructor's argument has been moved away.
    std::vector<std::uint8_t> bytes;
    base::ByteReader r;
    std::map<std::int32_t, FieldSize> fields;
    // Keeps every label in reading order, repeats included, whereas the map above would merge two
    // fields with the same label. The uniqueness check depends on that.
    std::vector<std::int32_t> labels;

    explicit Walk(std::vector<std::uint8_t> file) : bytes(std::move(file)), r(bytes) {}
    std::string str() {
        std::int16_t n = r.i16le();
        // Without this check a negative length would turn into a huge size in the cast below.
        if (n < 0) throw base::FormatError("negative string length");
        return r.fixed_text(static_cast<std::size_t>(n));
    }
    void tags() {
        // The last decimal digit of a tag gives the size of its value: 0 to 2 a double, 3 to 5
        // four bytes, 6 and 7 two bytes, 8 and 9 one byte. Tag 9 is thus followed by one byte. Tag
        // 8 itself has no value and must be caught before the digit test, which would read a byte
        // for it.
        for (std::int16_t tag = r.i16le(); tag != 0; tag = r.i16le()) {
            int digit = tag % 10;
            if (tag == 8) continue;
            if (digit >= 8)
                r.u8();
            else if (digit >= 6)
                r.i16le();
            else if (digit >= 3)
                r.i32le();
            else
                r.f64le();
        }
    }
    // Reads the tagged list and then exactly the fields that Expect::common writes. A change of
    // the layout has to be made in both.
    void common() {
        tags();
        r.i32le(), r.i32le(), r.i16le();
        for (int k = 0; k < 6; ++k)
            r.i16le();
        r.i32le(), r.f64le();
        r.i16le(), r.i16le(), r.i16le();
        for (int k = 0; k < 4; ++k)
            str();
        r.skip(7);
    }
    void field(std::int32_t label) {
        FieldSize f;
        r.i16le(), r.i16le(), r.i16le();
        f.rows = r.i16le();
        r.i16le();
        f.chars = r.i16le();
        int stored = r.i16le();
        r.f64le(), r.f64le(), r.u8();
        str();
        // Each stored row is a string followed by a 16-bit value, so both must be read for the
        // next part to line up.
        for (int k = 0; k < stored; ++k)
            str(), r.i16le();
        f.mode = r.u32le();
        fields[label] = f;
        if (r.u8() == 0) return;
        // Even after a non-zero flag, -1 may stand where the list's record type would be; then
        // nothing more follows.
        if (r.i16le() == -1) return;
        r.i16le();
        std::int32_t list = r.i32le();
        labels.push_back(list);
        common();
        // The list has the same layout as a field, so it is read by the same method under its own
        // label. The recursion ends at a list whose flag byte is zero.
        field(list);
    }
    // The caller has already read the type, because it also has to recognise the end mark there;
    // reading starts at the value after it.
    void record(int type) {
        r.i16le();
        std::int32_t label = r.i32le();
        labels.push_back(label);
        // A group returns before common(), as it has no such part. Its members are full records,
        // counted and not closed by an end mark, and may be groups themselves.
        if (type == 0) {
            int members = r.i16le();
            r.u8(), r.u8(), r.i16le();
            for (int k = 0; k < members; ++k)
                record(r.i16le());
            return;
        }
        common();
        switch (type) {
        case 1:
            r.u8(), r.f64le(), r.f64le(), r.skip(3);
            break;
        case 2:
            str();
            break;
        case 3:
            field(label);
            break;
        case 5:
            r.u8(), r.f64le(), r.f64le(), r.i16le(), r.i16le(), r.skip(4);
            break;
        case 6:
            r.i16le(), r.i16le(), r.i16le(), r.u8();
            break;
        case 7:
            r.u8();
            break;
        case 8:
            r.u8(), r.i16le(), r.u8();
            break;
        case 9:
            r.u8(), r.f64le(), r.f64le();
            break;
        case 10:
            r.u8(), r.i16le();
            break;
        case 12:
            r.u8(), r.f64le(), r.f64le(), r.f64le();
            break;
        case 13: {
            r.u8(), r.u8();
            // The column count has 32 bits, unlike a group's 16. Columns are whole records, so
            // column fields enter the label list and the field map like others.
            std::int32_t columns = r.i32le();
            for (std::int32_t k = 0; k < columns; ++k)
                record(r.i16le());
            r.i16le(), r.i16le(), r.i16le(), r.i32le();
            break;
        }
        // Types 4, 11 and 14 pass the range check in all() and end up here: nothing is read for
        // them after the common part.
        default:
            break;
        }
    }
    // Walks the file once from the reader's starting position. A failed ASSERT leaves just this
    // method, so the caller goes on with whatever was gathered up to then.
    void all() {
        ASSERT_EQ(r.i16le(), 6);
        ASSERT_EQ(r.fixed_text(6), "FIform");
        ASSERT_EQ(r.i16le(), 5);
        str();
        ASSERT_EQ(r.i32le(), 0);
        r.i32le(), r.i32le();
        for (int k = 0; k < 10; ++k)
            r.i16le();
        r.u8(), r.u8();
        str();
        ASSERT_EQ(r.u8(), 1);
        int lines = r.i16le();
        for (int k = 0; k < lines; ++k)
            str();
        r.i32le();
        int top = r.i16le();
        int seen = 0;
        // The type is read in the loop head so that -1 ends the loop before a record is begun;
        // other negative types fail the range check.
        for (std::int16_t type = r.i16le(); type != -1; type = r.i16le()) {
            ASSERT_GE(type, 0);
            ASSERT_LE(type, 14);
            record(type);
            ++seen;
        }
        // The header's count of top-level records must agree with the number found before the end
        // mark; nested records are not counted.
        EXPECT_EQ(seen, top);
        EXPECT_TRUE(r.at_end()) << r.remaining() << " bytes after the end mark";
    }
};

// A compile error is not caught here and fails the calling test. The warnings are handed out only
// if the caller passes a place for them.
std::vector<std::uint8_t> compile_shipped(const std::string& name,
                                          std::vector<std::string>* warnings = nullptr) {
    std::vector<std::uint8_t> text =
        base::read_file(std::string(PN_FORM_SOURCES) + "/" + name + ".form", 1 << 20);
    formc::CompileResult r = formc::compile_form(std::string(text.begin(), text.end()), dirs());
    if (warnings) *warnings = r.warnings;
    return r.bytes;
}

TEST(FormCompiler, EveryShippedFormCompilesAndWalksToItsLastByte) {
    const std::vector<std::string> names = {"msg",    "yesno",   "yestoall", "fselect", "filepick",
                                            "pocket", "textwin", "font",     "runcmd"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> warnings;
        std::vector<std::uint8_t> bytes = compile_shipped(name, &warnings);
        EXPECT_TRUE(warnings.empty());
        Walk walk(bytes);
        walk.all();
    }
    // A default-constructed directory iterator is the end, so this holds when the source directory
    // has at least one entry.
    EXPECT_EQ(std::filesystem::directory_iterator(PN_FORM_SOURCES) != std::filesystem::directory_iterator(),
              true);
}

TEST(FormCompiler, ShippedFieldsHaveTheirStatedSizes) {
    Walk yesno(compile_shipped("yesno"));
    yesno.all();
    // Indexing the map with a label that was not found adds an entry of zeros, so a missing field
    // shows as a wrong size and not as a crash.
    EXPECT_EQ(yesno.fields[12].rows, 3);
    EXPECT_EQ(yesno.fields[12].chars, 40);

    Walk picker(compile_shipped("filepick"));
    picker.all();
    EXPECT_EQ(picker.fields[12].rows, 13);
    EXPECT_EQ(picker.fields[12].chars, 15);
    EXPECT_EQ(picker.fields[17].chars, 26);
    // Name, path and list fields scroll both ways, so that long texts are not cut.
    for (std::int32_t label : {11, 12, 13, 17})
        EXPECT_EQ(picker.fields[label].mode & 0x3u, 0x3u) << label;
    // The directory history is a pop-up list with a unique negative label.
    int lists = 0;
    for (const auto& [label, size] : picker.fields) {
        if (label < 0) {
            ++lists;
            EXPECT_NE(size.mode & 0x400u, 0u);
        }
    }
    EXPECT_EQ(lists, 3);
    std::vector<std::int32_t> labels = picker.labels;
    // Sorting brings equal labels together, so that looking at neighbours is enough to find a
    // repeat among gadgets, groups and lists.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
}

TEST(FormCompiler, TableColumnsGetNegativeLabelsAndTheColumnBit) {
    const std::string source = "form f size 400 200\n"
                               "table 11 box 10 10 190 100 row-bar {\n"
                               " field width 90 font mono821 select single\n"
                               " field width 90 font mono821 select single type int\n"
                               "}\n";
    Walk walk(formc::compile_form(source, dirs()).bytes);
    walk.all();
    ASSERT_EQ(walk.fields.size(), 2u);
    // The map is ordered by label, so -2 comes first whichever column received it.
    EXPECT_EQ(walk.fields.begin()->first, -2);
    EXPECT_EQ(walk.fields.rbegin()->first, -1);
    for (const auto& [label, f] : walk.fields) {
        EXPECT_NE(f.mode & 0x4000u, 0u);
        EXPECT_EQ(f.chars, 10);
        // The 90 here is the height of the table's box, 100 - 10, and not the column width: five
        // rows of 18 pixels.
        EXPECT_EQ(f.rows, 90 / 18);
    }
}

} // namespace

namespace {

struct SymbolBox {
    int width = 0, height = 0, left = 0, top = 0;
};

// The glyph boxes of a compiled symbol file, by index, read from its FONT layout.
std::map<int, SymbolBox> symbol_boxes(const std::string& name) {
    std::vector<std::uint8_t> bytes = base::read_file(std::string(PN_COMPILED_SYMBOLS) + "/" + name, 1 << 20);
    base::ByteReader r(bytes);
    // The checks in this function are EXPECT because ASSERT needs a function returning void.
    EXPECT_EQ(r.fixed_text(4), "FONT");
    std::uint32_t end = r.u32le();
    // The stored size leaves out the tag and the size field itself, 8 bytes together.
    EXPECT_EQ(end, bytes.size() - 8);
    r.u32le();
    std::vector<std::uint8_t> map(256);
    for (std::uint8_t& m : map)
        m = r.u8();
    std::map<int, SymbolBox> boxes;
    for (int c = 0; c < 256; ++c) {
        if (map[static_cast<std::size_t>(c)] == 0) continue;
        // A map value is a glyph's position counted from 1, with 0 for no glyph. The 8-byte glyph
        // records start at 268, after the 8-byte head, 4 skipped bytes and the 256-byte map; value
        // 3 leads to 268 + 16 = 284.
        r.seek(8 + 260 + 8 * static_cast<std::size_t>(map[static_cast<std::size_t>(c)] - 1));
        std::uint16_t offset = r.u16le();
        EXPECT_EQ(offset % 2, 0) << name << " glyph " << c;
        SymbolBox b;
        b.width = r.u8();
        b.height = r.u8();
        b.left = r.u8();
        b.top = r.u8();
        boxes[c] = b;
    }
    return boxes;
}

void expect_indexes(const std::map<int, SymbolBox>& boxes, const std::vector<int>& indexes, int width,
                    int height) {
    for (int i : indexes) {
        // Stops before at() would throw for a missing index; the remaining indexes of that call
        // are then not checked.
        ASSERT_TRUE(boxes.count(i)) << "index " << i;
        EXPECT_LE(boxes.at(i).left + boxes.at(i).width, width) << "index " << i;
        EXPECT_LE(boxes.at(i).top + boxes.at(i).height, height) << "index " << i;
    }
}

TEST(SymbolFiles, HoldTheIndexesTheFormsAndLibraryUse) {
    std::map<int, SymbolBox> fisym = symbol_boxes("FIsym");
    expect_indexes(fisym, {16, 36}, 20, 20);
    expect_indexes(fisym, {30, 31}, 12, 12);
    expect_indexes(fisym, {0, 4, 5, 6, 7, 19, 20, 21, 22}, 15, 15);
    expect_indexes(fisym, {11, 12, 13}, 30, 30);
    // Index 0 must be present yet have no width: an empty glyph is not the same as a missing one.
    EXPECT_EQ(fisym.at(0).width, 0);

    std::vector<int> pocket;
    for (int i = 1; i <= 29; ++i)
        pocket.push_back(i);
    pocket.push_back(31);
    std::map<int, SymbolBox> pocket_boxes = symbol_boxes("pnpocket.sym");
    expect_indexes(pocket_boxes, pocket, 39, 37);
    // The indexes 1 to 29 and 31 make 30, so the equal size shows that the file holds no others.
    EXPECT_EQ(pocket_boxes.size(), 30u);

    expect_indexes(symbol_boxes("pn.sym"),
                   {96, 97, 98, 102, 103, 119, 125, 126, 127, 150, 151, 152, 153, 82, 137, 138, 139}, 24, 24);
    expect_indexes(symbol_boxes("pn.sym"), {40, 41, 42, 43, 44, 45, 46}, 19, 14);
    expect_indexes(symbol_boxes("matmenu.sym"), {1}, 20, 20);
}

} // namespace

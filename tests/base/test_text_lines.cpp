/*
 * Checks how text from memory or from a file is cut into lines, and how blanks are trimmed from
 * them. The reader is a cursor: each read moves it past a line or a piece of one, and an empty
 * optional says that nothing more will come. The line-end mode is chosen when the reader is made
 * and bounds are set before the first read. Lines refused under those bounds do not appear among
 * the results, so the tests look at the reader's refusal counts as well.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/text_lines.hpp"
#include "temp_dir.hpp"

namespace {

// Without a maximum each line comes whole; with one, a longer line fills several entries and
// nothing in the result marks where it was cut.
std::vector<std::string> all_lines(base::TextReader& r, std::size_t max = SIZE_MAX) {
    std::vector<std::string> out;
    while (auto line = r.read_line(max))
        out.push_back(*line);
    return out;
}

TEST(TextReader, LineEndsLfAndCrLf) {
    // By default a lone CR is ordinary text, and an empty line is a value distinct from the end.
    // The last line needs no line end, and a final LF does not start another line.
    auto r = base::TextReader::from_text("one\r\ntwo\n\nthree\rstill three\nlast");
    EXPECT_EQ(all_lines(r), (std::vector<std::string>{"one", "two", "", "three\rstill three", "last"}));
    auto empty = base::TextReader::from_text("");
    EXPECT_EQ(empty.read_line(), std::nullopt);
    auto one = base::TextReader::from_text("x\n");
    EXPECT_EQ(all_lines(one), std::vector<std::string>{"x"});
}

TEST(TextReader, LoneCrEndsALineWhenTheReaderTakesIt) {
    const auto cr = base::LineEnds::cr_lf_or_crlf;
    // CR LF counts as one end, but the LF, CR, CR run counts as three: the first closes "three"
    // and the other two each close an empty line.
    auto r = base::TextReader::from_text("one\rtwo\r\nthree\n\r\rlast\r", cr);
    EXPECT_EQ(all_lines(r), (std::vector<std::string>{"one", "two", "three", "", "", "last"}));
    // A piece that fills the maximum exactly also takes the line end after it, whether CR LF or
    // CR; otherwise an empty piece would follow "abc" and "def".
    auto pieces = base::TextReader::from_text("abc\r\ndef\rg", cr);
    EXPECT_EQ(all_lines(pieces, 3), (std::vector<std::string>{"abc", "def", "g"}));
    // A CR LF split by the file buffer is still one line end, and the offsets stay those of the file.
    test_support::TempDir dir;
    // The x's fill bytes 0 to 65534, so the CR is the last byte of the first 64 KiB and the LF the
    // first of the next.
    const std::string first(64 * 1024 - 1, 'x');
    std::string path = dir.write("split.txt", first + "\r\nsecond\rthird");
    auto f = base::TextReader::open(path, cr);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->read_line(), first);
    // Both bytes of the line end are counted though neither is returned: 65535 + 2 = 65537.
    EXPECT_EQ(f->tell(), first.size() + 2);
    EXPECT_EQ(f->read_line(), "second");
    EXPECT_EQ(f->read_line(), "third");
    EXPECT_EQ(f->read_line(), std::nullopt);
}

TEST(TextReader, LongLinesComeInPieces) {
    // With a maximum of 3, "abcdefg" gives pieces of 3, 3 and 1, while "abc" gives one piece and
    // no empty remainder.
    auto r = base::TextReader::from_text("abcdefg\nabc\nabcd\r\nabcd\n");
    EXPECT_EQ(all_lines(r, 3), (std::vector<std::string>{"abc", "def", "g", "abc", "abc", "d", "abc", "d"}));
    // A CR that ends a piece is kept when no LF follows it.
    auto cr = base::TextReader::from_text("ab\rcd\n");
    EXPECT_EQ(all_lines(cr, 3), (std::vector<std::string>{"ab\r", "cd"}));
}

TEST(TextReader, FileOffsetsAndSeeking) {
    test_support::TempDir dir;
    // Lines long enough to cross the reader's buffer many times.
    std::string text;
    std::vector<std::uint64_t> offsets;
    for (int i = 0; i < 5000; ++i) {
        offsets.push_back(text.size());
        text += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.') + "\r\n";
    }
    std::string path = dir.write("big.txt", text);
    auto r = base::TextReader::open(path);
    ASSERT_TRUE(r);
    for (int i = 0; i < 5000; ++i) {
        // The position must be that of the next unread byte, not of how far the buffer has been
        // filled.
        ASSERT_EQ(r->tell(), offsets[static_cast<std::size_t>(i)]);
        auto line = r->read_line();
        ASSERT_TRUE(line);
        ASSERT_EQ(line->substr(0, 5 + std::to_string(i).size()), "line " + std::to_string(i));
    }
    EXPECT_TRUE(r->at_end());
    // The jumps go both ways and start from the end, so a seek has to clear the end state and drop
    // buffered text that no longer fits.
    for (int i : {4321, 17, 4999, 0, 2500}) {
        ASSERT_TRUE(r->seek(offsets[static_cast<std::size_t>(i)]));
        EXPECT_EQ(r->read_line()->substr(0, 5 + std::to_string(i).size()), "line " + std::to_string(i));
    }
    // The size itself is a valid position, with nothing left to read; one byte further is refused.
    EXPECT_TRUE(r->seek(text.size()));
    EXPECT_TRUE(r->at_end());
    EXPECT_FALSE(r->seek(text.size() + 1));
}

TEST(TextReader, OpensOnlyRegularFiles) {
    test_support::TempDir dir;
    EXPECT_FALSE(base::TextReader::open(dir.path() + "/missing.txt"));
    EXPECT_FALSE(base::TextReader::open(dir.path()));
    std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(base::TextReader::open(fifo)); // and does not hang
}

TEST(ReadTextLine, SkipsBlankLinesAndTrims) {
    auto r = base::TextReader::from_text(
        "PN Settings File Version 1.0\r\n\n   \t\r\n  win_main_size 50 50  \r\n\tlast\t");
    // Blanks within a line stay. Lines holding nothing but blanks are skipped, so an empty result
    // means the end of the text and not an empty line.
    EXPECT_EQ(base::read_text_line(r), "PN Settings File Version 1.0");
    EXPECT_EQ(base::read_text_line(r), "win_main_size 50 50");
    EXPECT_EQ(base::read_text_line(r), "last");
    EXPECT_EQ(base::read_text_line(r), std::nullopt);
}

TEST(ReadTextLine, KeepsIndentWhenAsked) {
    auto r = base::TextReader::from_text("\n  unknown_key value  \n");
    // The indent survives, but trailing blanks are still removed and blank lines still skipped.
    EXPECT_EQ(base::read_text_line_with_indent(r), "  unknown_key value");
    EXPECT_EQ(base::read_text_line_with_indent(r), std::nullopt);
}

TEST(ReadTextLine, PiecesOf2047Characters) {
    // 2047 a's and 10 b's make a line of 2057 characters, which is returned as two reads split
    // exactly where the letter changes.
    std::string longline(2047, 'a');
    longline += std::string(10, 'b');
    std::string exact(2047, 'c');
    auto r = base::TextReader::from_text(longline + "\n" + exact + "\n" + "next\n");
    EXPECT_EQ(base::read_text_line(r), std::string(2047, 'a'));
    EXPECT_EQ(base::read_text_line(r), std::string(10, 'b'));
    EXPECT_EQ(base::read_text_line(r), exact);
    EXPECT_EQ(base::read_text_line(r), "next");
    EXPECT_EQ(base::read_text_line(r), std::nullopt);
}

TEST(TrimBlanks, BothEnds) {
    EXPECT_EQ(base::trim_blanks(" \t\r\nword  x\r\n"), "word  x");
    EXPECT_EQ(base::trim_blanks(" \t "), "");
    EXPECT_EQ(base::trim_blanks(""), "");
    EXPECT_EQ(base::trim_trailing_blanks("  indented \t\r\n"), "  indented");
    EXPECT_EQ(base::trim_trailing_blanks(" \t"), "");
}

} // namespace

namespace {

// The loop also ends when the reader meets its byte limit; the refusals tell that from the true
// end of the text.
std::vector<std::string> bounded_lines(base::TextReader& r, std::size_t max) {
    std::vector<std::string> out;
    while (auto line = r.read_line(max))
        out.push_back(*line);
    return out;
}

TEST(TextReader, BoundsRefuseLongLinesWholeAndStopAtTheirLimit) {
    struct bound_case {
        const char* what;
        std::string text;
        // The longest line accepted, in characters without its line end, then the number of bytes
        // that may be read.
        base::TextBounds bounds;
        std::vector<std::string> lines;
        // Lines are counted from 1 and pieces are not counted: in "pieces below the bound" the
        // refused line is 2 although three pieces came before it. Zero means that none was
        // refused.
        std::uint64_t long_lines, first_long_line;
        // Set when text remains beyond the limit. "one\ntwo\nthree\n" has 8 bytes before "three",
        // so limits of 8 and 10 both set it, while "one\ntwo" with a limit of 7 is read to its end
        // and does not.
        bool past_limit;
    };
    const bound_case cases[] = {
        {"long lines refused whole",
         "abc\nabcdefgh\nab\r\nabcde\nxyz",
         {4, UINT64_MAX},
         {"abc", "ab", "xyz"},
         2,
         2,
         false},
        {"a long last line without an end", "abc\nabcdefgh", {4, UINT64_MAX}, {"abc"}, 1, 2, false},
        {"exactly as long as asked",
         "abc\nabcd\r\nabcd",
         {4, UINT64_MAX},
         {"abc", "abcd", "abcd"},
         0,
         0,
         false},
        {"pieces below the bound",
         "abcdefghi\nabcdefghij\nx",
         {9, UINT64_MAX},
         {"abcd", "efgh", "i", "x"},
         1,
         2,
         false},
        {"a line the limit cuts is refused", "one\ntwo\nthree\n", {SIZE_MAX, 10}, {"one", "two"}, 0, 0, true},
        {"a limit on a line end", "one\ntwo\nthree\n", {SIZE_MAX, 8}, {"one", "two"}, 0, 0, true},
        {"a limit at the end", "one\ntwo", {SIZE_MAX, 7}, {"one", "two"}, 0, 0, false},
        {"both", "a\nbbbbbbbbbb\nc\nddd", {4, 16}, {"a", "c"}, 1, 2, true},
    };
    test_support::TempDir dir;
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto memory = base::TextReader::from_text(c.text);
        auto file = base::TextReader::open(dir.write("bounded.txt", c.text));
        ASSERT_TRUE(file);
        // Memory and file readers must agree on lines and counts alike.
        for (base::TextReader* r : {&memory, &*file}) {
            r->set_bounds(c.bounds);
            EXPECT_EQ(bounded_lines(*r, 4), c.lines);
            EXPECT_EQ(r->refusals().long_lines, c.long_lines);
            EXPECT_EQ(r->refusals().first_long_line, c.first_long_line);
            EXPECT_EQ(r->refusals().past_limit, c.past_limit);
        }
    }
}

TEST(TextReader, AHugeLineCostsNoMoreThanItsBound) {
    // A line of 8 MiB between two short ones: passed over through the buffer, never held.
    test_support::TempDir dir;
    const std::string path =
        dir.write("huge.set", "first\n" + std::string(std::size_t(8) << 20, 'x') + "\nlast\n");
    auto r = base::TextReader::open(path);
    ASSERT_TRUE(r);
    // With the bound equal to the piece size, an accepted line always arrives in one piece.
    r->set_bounds({base::text_line_piece, UINT64_MAX});
    EXPECT_EQ(bounded_lines(*r, base::text_line_piece), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(base::refusal_text("settings file", path, r->refusals(), {base::text_line_piece, UINT64_MAX}),
              "The settings file " + path + ": line 2 is longer than 2047 characters and is not read.\n");
    base::TextRefusals many{3, 5, true};
    EXPECT_EQ(
        base::refusal_text("view file", "a.pvf", many, {2047, 1000}),
        "The view file a.pvf: 3 lines, the first of them line 5, are longer than 2047 characters and are "
        "not read.\nThe view file a.pvf is longer than 1000 bytes; what follows is not read.\n");
    // Nothing refused gives an empty text, so there is no message to show.
    EXPECT_EQ(base::refusal_text("view file", "a.pvf", base::TextRefusals{}, {2047, 1000}), "");
}

} // namespace

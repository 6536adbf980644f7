// The CCITT coder: exact bytes, round trips, and agreement with libtiff's fax tools.
#include <gtest/gtest.h>

#include <unistd.h>

#include "CFL/CCITT/ccitt.hpp"
#include "test_support.hpp"

namespace {

using namespace cfl;
using cfl_test::Bilevel;

// Where two images first differ, for failure messages.
std::string first_difference(const Bilevel& a, const Bilevel& b) {
    // The loop below uses indices of a.px on b.px, so differing sizes must return first.
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    // Pixels are stored row by row: index 130 in an image 100 wide is reported as 30,1.
    for (std::size_t i = 0; i < a.px.size(); ++i)
        if (a.px[i] != b.px[i])
            return "pixel " + std::to_string(i % a.width) + "," + std::to_string(i / a.width) + ": " +
                   std::to_string(a.px[i]) + " vs " + std::to_string(b.px[i]);
    return "same";
}
using cfl_test::Bilevel;

// A coded stream with the coder's status; bytes is empty when a line could not be coded.
struct Coded {
    std::vector<std::uint8_t> bytes;
    std::int32_t status = 0;
};

// Codes the image line by line, from bits to run lengths to codes. The value k matters only for
// Group 3: -1 is the default, -2 gives lines without EOL, and a positive k gives two-dimensional
// coding with a one-dimensional line every k lines.
Coded encode(const Bilevel& img, bool group4, int k = -1) {
    // Noise can grow when coded, so there are two bytes per pixel, and 256 more for line and end
    // codes, which outweigh the pixels in a tiny image.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(img.width) * img.height * 2 + 256);
    cit_encoder c;
    if (group4)
        cit_g4_enc_init(c, img.width, img.height, out, false);
    else
        cit_g3_enc_init(c, img.width, img.height, out, false, k, 0);
    // Two-dimensional coding refers to the line above, yet each call passes only the current line.
    // Keeping the runs of all lines in place until the finish call means that even a view held by
    // the encoder stays valid.
    std::vector<std::vector<std::uint16_t>> runs(static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        auto words = cfl_test::line_words(img, y);
        // The longest list comes from pixels that alternate and start with black: an empty white
        // run first, then one run per pixel, so width + 1 entries.
        runs[static_cast<std::size_t>(y)].resize(static_cast<std::size_t>(img.width) + 2);
        const int n = cfl_bits_to_runs(img.width, words.data(), runs[static_cast<std::size_t>(y)].data());
        // The encoder takes the number of runs from the size, so unused entries must go.
        runs[static_cast<std::size_t>(y)].resize(static_cast<std::size_t>(n));
        const std::int32_t r = group4 ? cit_enc_line_2d(c, runs[static_cast<std::size_t>(y)])
                                      : cit_g3_enc_line(c, runs[static_cast<std::size_t>(y)]);
        if (r != coder_status::ok) return {{}, r};
    }
    std::int64_t words = 0;
    const std::int32_t r = group4 ? cit_g4_enc_finish(c, words) : cit_g3_enc_finish(c, words);
    // The finish call counts 16-bit words, hence the factor of two.
    out.resize(static_cast<std::size_t>(words) * 2);
    return {out, r};
}

// Decodes into a run list and expands it to one byte per pixel. The flag mh wins over group4. The
// status comes back through the reference, and an image is returned even when decoding failed, so
// callers must check both.
Bilevel decode(std::span<const std::uint8_t> data, int width, int height, bool group4, std::int32_t& status,
               int k = -1, bool mh = false) {
    cit_run_sink sink;
    sink.width = width;
    sink.lines = height;
    cit_decoder_input in;
    in.width = width;
    in.lines = height;
    in.k = k;
    in.data = data;
    status = mh       ? cit_g3_decode_2d(in, sink, cfl_run_buffer_append)
             : group4 ? cit_g4_decode(in, sink, cfl_run_buffer_append)
                      : cit_g3_decode(in, sink, cfl_run_buffer_append);
    // The height is taken from in.lines as it stands after decoding, not from the argument.
    Bilevel b{width, in.lines, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * in.lines)};
    // One bit per pixel in 16-bit words, rounded up: 17 pixels take two words.
    std::vector<std::uint16_t> line(static_cast<std::size_t>((width + 15) / 16));
    for (int y = 0; y < in.lines; ++y) {
        // The runs of all lines lie in one array. A line ends where the next one starts, and the
        // last ends at runs_stored.
        const std::int64_t from = sink.line_starts[static_cast<std::size_t>(y)];
        const std::int64_t to =
            y + 1 < in.lines ? sink.line_starts[static_cast<std::size_t>(y) + 1] : sink.runs_stored;
        cfl_runs_to_bits(
            width,
            std::span<const std::uint16_t>(sink.runs.data() + from, static_cast<std::size_t>(to - from)),
            line.data());
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width));
        cfl_bits_to_bytes(line.data(), px.data(), width, 0, 1);
        std::copy(px.begin(), px.end(), b.px.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    return b;
}

TEST(Ccitt, EightWhiteLinesOfGroup4AreFourBytes) {
    // In Group 4 a white line below a white line is the single bit 1, so eight lines make 0xFF.
    // The 24-bit end code follows, 0x00 0x10 0x01 with the high bit first. Bytes are filled from
    // the low bit here, which turns these into 0x00 0x08 0x80.
    Bilevel white{64, 8, std::vector<std::uint8_t>(std::size_t{64} * 8, 0)};
    const Coded c = encode(white, true);
    ASSERT_EQ(c.status, coder_status::ok);
    EXPECT_EQ(c.bytes, (std::vector<std::uint8_t>{0xFF, 0x00, 0x08, 0x80}));
}

TEST(Ccitt, NoiseRoundTripsInEveryCoding) {
    // Widths 1, 15 and 17 leave partly used 16-bit words, 1728 fills its words exactly, and 4000
    // exceeds 2560, the largest make-up code.
    for (int width : {1, 15, 17, 1728, 4000}) {
        const Bilevel img = cfl_test::noise_image(width, 6, static_cast<unsigned>(width));
        for (bool g4 : {true, false}) {
            const Coded c = encode(img, g4);
            ASSERT_EQ(c.status, coder_status::ok) << width;
            std::int32_t st = 0;
            const Bilevel back = decode(c.bytes, width, img.height, g4, st);
            EXPECT_EQ(st, coder_status::ok) << width << " g4=" << g4;
            EXPECT_EQ(back.px, img.px) << width << " g4=" << g4;
        }
        // Modified Huffman lines without EOL, each starting on a byte.
        const Coded mh = encode(img, false, -2);
        std::int32_t mh_status = 0;
        EXPECT_EQ(decode(mh.bytes, width, img.height, false, mh_status, -1, true).px, img.px) << width;
        EXPECT_EQ(mh_status, coder_status::ok);
        // Two-dimensional Group 3 with a one-dimensional line every 3 lines.
        const Coded c = encode(img, false, 3);
        std::int32_t st = 0;
        // The decoder is given the same k as the encoder. Of the six lines, 0 and 3 are
        // one-dimensional and the others build on the line above.
        EXPECT_EQ(decode(c.bytes, width, img.height, false, st, 3).px, img.px) << width;
        EXPECT_EQ(st, coder_status::ok);
    }
}

TEST(Ccitt, LongRunUsesTwoLargestMakeUpCodes) {
    cit_encoder c;
    std::vector<std::uint8_t> out(64);
    // With k at -2 no EOL is written, so the bit count below is that of the run alone: 5200 = 2 *
    // 2560 + 64 + 16.
    cit_g3_enc_init(c, 5200, 1, out, false, -2, 0);
    const std::uint16_t runs[] = {5200};
    ASSERT_EQ(cit_g3_enc_line_1d(c, runs), coder_status::ok);
    // 2560 twice (12 bits each), 64 (5 bits), 16 (6 bits).
    EXPECT_EQ(c.pending_bits + 8 * c.position, 12u + 12 + 5 + 6);
    // One pixel more than the line width must be refused.
    const std::uint16_t too_long[] = {5201};
    // Starting again clears the bits of the first line, which already used up the one line
    // declared.
    cit_g3_enc_init(c, 5200, 1, out, false, -2, 0);
    EXPECT_EQ(cit_g3_enc_line_1d(c, too_long), coder_status::bad_data);
}

TEST(Ccitt, MissingEndOrTruncationFails) {
    const Bilevel img = cfl_test::noise_image(300, 20, 7);
    const Coded c = encode(img, true);
    std::int32_t st = 0;
    // Without EOFB the stream runs out of data.
    decode(std::span<const std::uint8_t>(c.bytes).first(c.bytes.size() - 4), 300, 20, true, st);
    // The end code takes 24 bits and is followed by at most 15 bits of padding to a full word.
    // Cutting 32 bits therefore leaves at most its first 7 bits.
    EXPECT_EQ(st, coder_status::bad_data);
    // Fewer lines expected than coded: the extra line completes and fails.
    decode(c.bytes, 300, 19, true, st);
    EXPECT_EQ(st, coder_status::bad_data);
    // The first cut is 0, so empty input is covered as well.
    for (std::size_t cut = 0; cut < c.bytes.size(); cut += 7) {
        decode(std::span<const std::uint8_t>(c.bytes).first(cut), 300, 20, true, st);
        EXPECT_NE(st, coder_status::ok) << cut;
    }
    const Coded g3 = encode(img, false);
    decode(std::span<const std::uint8_t>(g3.bytes).first(g3.bytes.size() / 2), 300, 20, false, st);
    // Half a Group 3 stream ends before its 20 lines are complete, which must be an error and not
    // a shorter image.
    EXPECT_EQ(st, coder_status::bad_data);
}

TEST(Ccitt, ExtensionCodeFails) {
    // 0000001 then anything: uncompressed mode is not supported.
    const std::uint8_t data[] = {0x40, 0x00, 0x00, 0x00};
    std::int32_t st = 0;
    decode(data, 100, 1, true, st);
    EXPECT_EQ(st, coder_status::bad_data);
}

// Decoding can stop after a line and go on later if the caller keeps two things: the reader state
// and the runs of the last line.
TEST(Ccitt, ResumedLineDecodingEqualsOneGo) {
    const Bilevel img = cfl_test::noise_image(500, 10, 3);
    const Coded c = encode(img, true);
    cit_decoder_input in;
    in.width = 500;
    in.data = c.bytes;
    // Decodes lines from to to, counted from 1, into a new sink. Both state and ref are updated in
    // place, so a later call can continue from them. The argument from - 1 is the number of lines
    // before this sink's first one: 0 or 5 here.
    auto decode_lines = [&](int from, int to, cit_reader_state& state, std::vector<std::uint16_t>& ref) {
        cit_run_sink sink;
        sink.width = 500;
        std::vector<std::uint16_t> coding;
        for (int line = from; line <= to; ++line) {
            bool eofb = false;
            EXPECT_EQ(
                cit_g4_decode_line(in, sink, cfl_run_buffer_append, ref, coding, line, state, from - 1, eofb),
                coder_status::ok);
            // The codes of the next line are relative to this one; a stale reference would yield
            // wrong runs.
            ref = coding;
        }
        // Only the first runs_stored entries are decoded data.
        return std::vector<std::uint16_t>(sink.runs.begin(), sink.runs.begin() + sink.runs_stored);
    };
    cit_reader_state whole{};
    // The line above the first is taken as all white: one white run of 500.
    std::vector<std::uint16_t> ref{500, 0, 0};
    const auto all = decode_lines(1, 10, whole, ref);
    cit_reader_state part{};
    std::vector<std::uint16_t> ref2{500, 0, 0};
    auto first = decode_lines(1, 5, part, ref2);
    const auto rest = decode_lines(6, 10, part, ref2);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, all);
}

// libtiff's fax tools read what we write and write what we read.
class CcittOracle : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine without these tools skips the tests instead of failing them. The skip returns
        // from SetUp at once, so dir stays empty.
        if (!cfl_test::have_tool("fax2tiff") || !cfl_test::have_tool("tifftopnm") ||
            !cfl_test::have_tool("pnmtotiff"))
            GTEST_SKIP() << "libtiff or netpbm tools not installed";
        dir = cfl_test::scratch_dir();
    }
    void TearDown() override {
        // This also runs after a skip, when no directory was made.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(CcittOracle, ToolsDecodeOurStreams) {
    const Bilevel img = cfl_test::noise_image(1000, 40, 11);
    for (bool g4 : {true, false}) {
        const Coded c = encode(img, g4);
        cfl_test::write_bytes(dir / "ours.raw", c.bytes);
        // A raw stream carries no header, so the tool must be told the coding, the width with -X,
        // and with -L that bytes are filled from the low bit.
        const std::string cmd = "fax2tiff " + std::string(g4 ? "-4" : "-3 -1") + " -L -X 1000 -o " +
                                (dir / "ours.tif").string() + " " + (dir / "ours.raw").string() +
                                " && tifftopnm " + (dir / "ours.tif").string() + " > " +
                                (dir / "ours.pbm").string();
        ASSERT_TRUE(cfl_test::run(cmd)) << cmd;
        Bilevel back = cfl_test::read_pbm(dir / "ours.pbm");
        // The raw stream does not state its height, so the tool may report extra lines. They come
        // after ours and are cut off before the comparison.
        EXPECT_GE(back.height, img.height);
        back.height = std::min(back.height, img.height);
        back.px.resize(img.px.size());
        EXPECT_EQ(back.px, img.px) << "g4=" << g4 << " " << first_difference(back, img);
    }
}

TEST_F(CcittOracle, WeDecodeToolStreams) {
    // A width of 777 is 48 words and 9 bits, so each line ends inside a word.
    const Bilevel img = cfl_test::noise_image(777, 33, 5);
    cfl_test::write_pbm(dir / "in.pbm", img);
    struct Case {
        const char* option;
        bool g4, mh;
    } cases[] = {{"-g4", true, false}, {"-g3", false, false}};
    for (const Case& k : cases) {
        const std::string tif = (dir / "tool.tif").string();
        // The large rowsperstrip puts all 33 lines into one strip, because coding starts afresh in
        // each strip and only one is decoded. The option -lsb2msb gives the bit order our decoder
        // reads.
        ASSERT_TRUE(cfl_test::run("pnmtotiff " + std::string(k.option) + " -lsb2msb -rowsperstrip 100000 " +
                                  (dir / "in.pbm").string() + " > " + tif));
        const auto strip = cfl_test::tiff_strip(cfl_test::read_bytes(tif));
        ASSERT_FALSE(strip.empty());
        // The reference is what libtiff itself decodes from the file.
        ASSERT_TRUE(cfl_test::run("tifftopnm " + tif + " > " + (dir / "tool.pbm").string()));
        const Bilevel expected = cfl_test::read_pbm(dir / "tool.pbm");
        std::int32_t st = 0;
        // The strip holds only codes, so width, height and coding come from the test.
        const Bilevel back = decode(strip, img.width, img.height, k.g4, st, -1, k.mh);
        EXPECT_EQ(st, coder_status::ok) << k.option;
        EXPECT_EQ(back.px, expected.px) << k.option << " " << first_difference(back, expected);
    }
}

} // namespace

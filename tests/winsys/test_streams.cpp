/*
 * Opens streams by name and checks which bytes come back, using two resources held in memory and
 * files written to a scratch directory. One fixture sets up the stream table, host hooks,
 * resources and directory afresh for each of its tests. Handles carry the outcome: 0 is a failed
 * open, 1 up to resource_stream_slots is a resource, and a larger number is a disk file. Message
 * boxes go to a hook that records them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "base/resources.hpp"
#include "base/status.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/streams.hpp"

using namespace winsys;

namespace {

const std::uint8_t messages_bytes[] = {'f', 'r', 'o', 'm', ' ', 'r', 'e', 's'};
const std::uint8_t four_bytes[] = {1, 2, 3, 4};
// The names are upper case while tests ask for messages.dat and four.bin, so those opens succeed
// only when case is ignored.
const base::Resource stream_resources[] = {{"MESSAGES.DAT", messages_bytes}, {"FOUR.BIN", four_bytes}};

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_streams();
        reset_host_hooks();
        // The hook captures the fixture, so it goes in after the reset that would drop it, and
        // TearDown resets the hooks again before the fixture dies.
        host_hooks().message_box = [this](MessageBoxKind, std::string_view, std::string_view text) {
            notes += std::string(text) + "|";
            return 1;
        };
        base::install_resources(stream_resources);
        dir = std::filesystem::temp_directory_path() / ("pn_stream_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sub");
        old_cwd = std::filesystem::current_path();
    }
    void TearDown() override {
        // Step out of the scratch directory before deleting it: the working directory belongs to
        // the process, and the next SetUp reads it.
        std::filesystem::current_path(old_cwd);
        reset_streams();
        base::install_resources({});
        reset_host_hooks();
        std::filesystem::remove_all(dir);
    }
    void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }
    std::string read_all(StreamHandle h) {
        std::vector<std::uint8_t> bytes = Stream_read_all(h, 1000);
        return std::string(bytes.begin(), bytes.end());
    }

    std::filesystem::path dir, old_cwd;
    std::string notes;
};

} // namespace

// Extensions are cut to three characters. longfilename loses its end, but letters ahead of a digit
// run go first: swiss742b has nine characters and drops one s, and Form12345678 drops all four
// letters to keep its eight digits. A leading dot becomes an underscore.
TEST(Squeeze, ShortNames) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"collapse.icon", "collapse.ico"},
        {"longfilename.txt", "longfile.txt"},
        {"swiss742b.18", "swis742b.18"},
        {"Form12345678.frm", "12345678.frm"},
        {"my.long.file.name.txt", "mfilename.txt"},
        {"ab.cdefghijk.frm", "abcdefgh.frm"},
        {".profile", "_profile"},
        {"mono821.15", "mono821.15"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Squeeze_8_3_name(c.in), c.out) << c.in;
}

TEST_F(StreamTest, ResourcesWinOverFiles) {
    write(dir / "messages.dat", "from file");
    StreamHandle h = Open_stream((dir / "messages.dat").string(), "rb");
    ASSERT_GE(h, 1);
    ASSERT_LE(h, resource_stream_slots);
    EXPECT_EQ(read_all(h), "from res");
    EXPECT_EQ(Stream_close(h), 0);
    EXPECT_EQ(Stream_close(h), -1);
}

TEST_F(StreamTest, DiskLookupOrder) {
    // The squeezed name beside the path comes first, then the root, then the path itself.
    write(dir / "sub" / "swis742b.18", "squeezed beside");
    write(dir / "sub" / "swiss742b.18", "as given");
    set_resource_root((dir / "").string());
    write(dir / "collapse.ico", "in the root");
    StreamHandle h = Open_stream((dir / "sub" / "swiss742b.18").string(), "rb");
    EXPECT_EQ(read_all(h), "squeezed beside");
    Stream_close(h);
    h = Open_stream((dir / "sub" / "collapse.icon").string(), "rb");
    EXPECT_EQ(read_all(h), "in the root");
    Stream_close(h);
    // With the squeezed file gone and none in the root, the path as given is the one candidate
    // left.
    std::filesystem::remove(dir / "sub" / "swis742b.18");
    h = Open_stream((dir / "sub" / "swiss742b.18").string(), "rb");
    EXPECT_EQ(read_all(h), "as given");
    Stream_close(h);
    EXPECT_EQ(Open_stream((dir / "nothing.here").string(), "rb"), 0);
}

TEST_F(StreamTest, DiskNamesAreTriedIgnoringCase) {
    write(dir / "sub" / "Seed.DGN", "seed");
    StreamHandle h = Open_stream((dir / "sub" / "seed.dgn").string(), "rb");
    EXPECT_EQ(read_all(h), "seed");
}

// A FIFO is refused rather than waited on, and named as the characters its host name holds.
TEST_F(StreamTest, AFifoIsRefusedAndNamedAsItsCharacters) {
    // C3 B6 is the UTF-8 form of one character whose Latin-1 code is F6, the single byte the
    // message must hold.
    const std::filesystem::path fifo = dir / "sub" / "gr\xC3\xB6.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> said;
    const base::StatusSink old = base::set_status_sink([&](std::string_view t) { said.emplace_back(t); });
    EXPECT_EQ(Open_stream(fifo.string(), "rb"), 0);
    base::set_status_sink(old);
    // The loop below would pass on no messages at all, so at least one is required first.
    ASSERT_FALSE(said.empty());
    for (const std::string& line : said)
        EXPECT_EQ(line, "cannot read " + (dir / "sub").string() + "/gr\xF6.bin: not a regular file\n");
}

TEST_F(StreamTest, EmptyRootLooksInTheCurrentDirectory) {
    write(dir / "mono821.15", "here");
    std::filesystem::current_path(dir);
    find_resource_root("");
    EXPECT_EQ(resource_root(), "");
    StreamHandle h = Open_stream("/elsewhere/mono821.15", "rb");
    EXPECT_EQ(read_all(h), "here");
}

TEST_F(StreamTest, RootComesFromTheEnvironment) {
    std::filesystem::create_directories(dir / "product" / "fonts");
    setenv("RAYLUME", (dir / "product").c_str(), 1);
    find_resource_root("/nonexistent/");
    unsetenv("RAYLUME");
    EXPECT_EQ(resource_root(), (dir / "product" / "fonts/").string());
}

TEST_F(StreamTest, ResourceSlotsRunOut) {
    std::vector<StreamHandle> open;
    open.reserve(resource_stream_slots);
    for (int i = 0; i < resource_stream_slots; ++i)
        open.push_back(Open_resource_stream("four.bin"));
    // Handles start at 1 and go up, so the last of these opens gets the slot count itself; one
    // more gets 0 and a single message.
    EXPECT_EQ(open.back(), resource_stream_slots);
    EXPECT_EQ(Open_resource_stream("FOUR.BIN"), 0);
    EXPECT_EQ(notes, "Used up MAXRESOPEN at 25|");
    Stream_close(open[6]);
    EXPECT_EQ(Open_resource_stream("FOUR.BIN"), open[6]);
}

TEST_F(StreamTest, ResourceReadsStopAtTheEnd) {
    StreamHandle h = Open_resource_stream("FOUR.BIN");
    std::uint8_t buffer[10];
    EXPECT_EQ(Stream_getc(h), 1);
    // Position 2 lies inside the four bytes, so this is refused for its origin, not its range; the
    // seek to 5 fails for its range.
    EXPECT_EQ(Stream_seek(h, 1, 1), -1);
    EXPECT_EQ(Stream_seek(h, 0, 2), -1);
    EXPECT_EQ(Stream_seek(h, 5, 0), -1);
    EXPECT_EQ(Stream_getc(h), 2) << "failed seeks leave the cursor";
    ASSERT_EQ(Stream_seek(h, 0, 0), 0);
    EXPECT_EQ(Stream_read(buffer, 1, 10, h), 4u);
    EXPECT_EQ(Stream_getc(h), -1);
    EXPECT_EQ(Stream_read(buffer, 1, 10, 0), 0u);
    EXPECT_EQ(Stream_getc(0), -1);
}

TEST_F(StreamTest, FileStreamsReadWholeItems) {
    write(dir / "items.bin", "abcdefg");
    StreamHandle h = Open_stream((dir / "items.bin").string(), "rb");
    ASSERT_GT(h, resource_stream_slots);
    std::uint8_t buffer[8];
    // Seven bytes hold three whole items of two; the odd g is not counted.
    EXPECT_EQ(Stream_read(buffer, 2, 4, h), 3u);
    ASSERT_EQ(Stream_seek(h, -1, 2), 0);
    EXPECT_EQ(Stream_getc(h), 'g');
    EXPECT_EQ(Stream_getc(h), -1);
}

TEST_F(StreamTest, ScratchBufferGrowsAndStays) {
    // A small request gets the 1536 floor, 2000 gets 2000 + 256 = 2256, and a later 500 leaves the
    // size alone. The first figure holds only while no larger request has grown the buffer.
    EXPECT_EQ(scratch_line_buffer(100).size(), 1536u);
    EXPECT_EQ(scratch_line_buffer(2000).size(), 2256u);
    std::span<std::uint8_t> kept = scratch_line_buffer(500);
    EXPECT_EQ(kept.size(), 2256u);
}

TEST_F(StreamTest, ReplaceFileRenamesOverTheTarget) {
    write(dir / "new", "new");
    write(dir / "old", "old");
    EXPECT_EQ(Replace_file((dir / "new").string(), (dir / "old").string()), 0);
    std::ifstream in(dir / "old");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    EXPECT_EQ(Replace_file((dir / "missing").string(), (dir / "old").string()), 1);
}

TEST_F(StreamTest, MessageBoxesCarryTheirCaptions) {
    std::string captions;
    host_hooks().message_box = [&](MessageBoxKind, std::string_view caption, std::string_view) {
        captions += std::string(caption) + " ";
        return 1;
    };
    Show_message_box(0, "a", 1);
    Show_message_box(0, "b", 2);
    Show_message_box(0, "c", 7);
    // The result is the length of the text, 7 for "3 files", and the box it shows adds the second
    // NOTE.
    EXPECT_EQ(Note_printf("%d files", 3), 7);
    EXPECT_EQ(captions, "FATAL WARNING NOTE NOTE ");
}

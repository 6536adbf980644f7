// The tag file: what is appended, what a delete changes, reading back, damaged and read-only files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include "base/bytes.hpp"
#include "base/file_size_limit.hpp"
#include "pn/tags/tag_file.hpp"

namespace {

namespace fs = std::filesystem;

struct TagFileTest : ::testing::Test {
    fs::path dir;
    std::string path;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tagfile_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "plant.tag").string();
    }
    void TearDown() override {
        std::error_code ignored; // the file may be gone already
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir);
    }
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& text) const {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
};

tag_data a_tag(int number, std::string text) {
    tag_data t;
    t.number = number;
    t.size = 45.5;
    t.location = {1200, 2100, 310};
    t.display = {1300, 2100, 400};
    t.text = std::move(text);
    t.settings.target = {1000, 2000, 300};
    t.settings.eye = {1000, -3000, 300};
    t.settings.far_clip = 5000;
    t.settings.near_clip = 10;
    t.settings.screen_dist = 1184;
    t.settings.view_angle = 53;
    return t;
}

std::vector<tag_data> read_all(pntag_file& f) {
    std::vector<tag_data> out;
    tag_data t;
    while (tagfile_read_tag(f, t))
        out.push_back(t);
    return out;
}

TEST_F(TagFileTest, AppendsBlocksAsTheFormatShowsAndASecondTagFromTheSameViewAddsNoSettings) {
    auto f = pntag_file_open(path);
    ASSERT_TRUE(f);
    tagfile_write_file(*f, "plant.dgn");
    const std::vector<level_pair> masks{{0xfffffff7u, 0xffffffffu}};
    tagfile_write_level(*f, masks);
    EXPECT_EQ(pntag_write_next(*f, a_tag(1, "Check valve.")), 1);
    tagfile_write_level(*f, masks);
    EXPECT_EQ(pntag_write_next(*f, a_tag(2, "Second")), 2);
    EXPECT_EQ(contents(), "file{0n{plant.dgn}}\r\n"
                          "level{0 fffffff7 ffffffff}\r\n"
                          "target{1000 2000 300}\r\n"
                          "clip_far{5000}\r\n"
                          "clip_near{10}\r\n"
                          "perspective{1184}\r\n"
                          "persp_angle{53}\r\n"
                          "eye{1000 -3000 300}\r\n"
                          "tag{1 1 0 45.5 1200 2100 310\r\n"
                          "p{1300 2100 400}\r\n"
                          "text{12\r\nCheck valve.}}\r\n"
                          "tag{2 1 0 45.5 1200 2100 310\r\n"
                          "p{1300 2100 400}\r\n"
                          "text{6\r\nSecond}}\r\n");
}

TEST_F(TagFileTest, ReadsBackTagsWithTheirSettingsMasksAndActions) {
    {
        auto f = pntag_file_open(path);
        tagfile_write_file(*f, "plant.dgn");
        tag_data t = a_tag(1, "two\nlines");
        t.key = {1, 2, 3, 4};
        t.settings.up = {0.1234567890123456, 0, 0.99};
        t.settings.perspective = 0;
        pntag_write_next(*f, t);
        tagfile_write_action(*f, 1, "first");
        tagfile_write_action(*f, 1, "last");
    }
    auto f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(*tags[0].text, "two\nlines");
    EXPECT_EQ(tags[0].key, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(tags[0].settings.perspective, 0);
    EXPECT_NEAR(tags[0].settings.up.x, 0.12345678901235, 1e-14);
    EXPECT_EQ(tags[0].display, (base::Vec3{1300, 2100, 400}));
    ASSERT_TRUE(tags[0].action);
    EXPECT_EQ(*tags[0].action, "last");
    EXPECT_EQ(tags[0].file_name, "plant.dgn");
}

TEST_F(TagFileTest, DeleteChangesOneByteAndLaterTagsWithBracesSurvive) {
    {
        auto f = pntag_file_open(path);
        pntag_write_next(*f, a_tag(1, "one"));
        pntag_write_next(*f, a_tag(5, "has } and\ttab"));
        pntag_write_next(*f, a_tag(6, "after"));
    }
    const std::string before = contents();
    {
        auto f = pntag_file_open(path);
        EXPECT_TRUE(pntag_delete_by_number(*f, 5));
        EXPECT_FALSE(pntag_delete_by_number(*f, 5));
    }
    const std::string after = contents();
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) ++changed;
    EXPECT_EQ(changed, 1);
    EXPECT_NE(after.find("tag{5 1 1 "), std::string::npos);
    auto f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].number, 6);
    EXPECT_EQ(f->last_read_number, 6);
    // The next tag still follows the deleted one's number.
    EXPECT_EQ(pntag_write_next(*f, a_tag(2, "new")), 7);
}

TEST_F(TagFileTest, TabsAreDroppedOnReadingAndBracesKept) {
    {
        auto f = pntag_file_open(path);
        pntag_write_next(*f, a_tag(1, "a}\tb{"));
    }
    auto f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(*tags[0].text, "a}b{");
}

TEST_F(TagFileTest, ANumberAtOrBelowTheFilesLastIsRaised) {
    auto f = pntag_file_open(path);
    pntag_write_next(*f, a_tag(40, "x"));
    EXPECT_EQ(pntag_write_next(*f, a_tag(13, "y")), 41);
}

TEST_F(TagFileTest, BareLineFeedsAreConvertedAndCrLfFilesLeftAlone) {
    write("tag{1 1 0 10 1 2 3\ntext{3\nabc}}\n");
    {
        auto f = pntag_file_open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ(read_all(*f).size(), 1u);
    }
    EXPECT_EQ(contents(), "tag{1 1 0 10 1 2 3\r\ntext{3\r\nabc}}\r\n");
    const std::string crlf = contents();
    { auto f = pntag_file_open(path); }
    EXPECT_EQ(contents(), crlf);
}

TEST_F(TagFileTest, AnEditedTagIsReadFromItsLaterBlockOnly) {
    {
        auto f = pntag_file_open(path);
        pntag_write_next(*f, a_tag(1, "old"));
        pntag_write_next(*f, a_tag(2, "two"));
        ASSERT_TRUE(pntag_delete_by_number(*f, 1));
        pntag_write_next(*f, a_tag(1, "new"), true);
    }
    auto f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].number, 2);
    EXPECT_EQ(*tags[1].text, "new");
    EXPECT_EQ(pntag_write_next(*f, a_tag(1, "next")), 3);
}

TEST_F(TagFileTest, MalformedAndCutFilesAreReadWithoutHarm) {
    const std::vector<std::string> cases = {
        "tag{1 1 0 10 1 2\r\ntext{1\r\nx}}\r\ntag{2 1 0 10 1 2 3\r\ntext{1\r\ny}}\r\n", // six numbers
        "tag{2 1 0 10 1 2 3\r\ntext{1\r\ny}}\r\ntag{3 1 0 1",                           // cut
        "junk {x{ } y} tag{2 1 0 10 1 2 3\r\ntext{1\r\ny}}", // blocks without keywords
        "tag{2 1 0 10 1 2 3\r\ntext{99999999999\r\ny}}tag{2 1 0 10 1 2 3\r\ntext{1\r\ny}}",
        "level{99999999 0 0}file{-5n{x}}up{1 2}tag{2 1 0 10 1 2 3\r\ntext{1\r\ny}}",
    };
    for (const std::string& text : cases) {
        write(text);
        auto f = pntag_file_open(path);
        ASSERT_TRUE(f) << text;
        const auto tags = read_all(*f);
        ASSERT_FALSE(tags.empty()) << text;
        EXPECT_EQ(tags.back().number, 2) << text;
    }
}

TEST_F(TagFileTest, AReadOnlyFileIsStillReadAndNeverWritten) {
    write("tag{1 1 0 10 1 2 3\r\ntext{3\r\nabc}}\r\n");
    fs::permissions(path, fs::perms::owner_read);
    if (std::ofstream(path, std::ios::app)) GTEST_SKIP() << "running with rights that ignore the mode";
    tag_open_status status = tag_open_status::failed;
    auto f = pntag_file_open(path, &status);
    ASSERT_TRUE(f);
    EXPECT_EQ(status, tag_open_status::read_only);
    EXPECT_EQ(read_all(*f).size(), 1u);
    pntag_write_next(*f, a_tag(2, "x"));
    EXPECT_FALSE(pntag_delete_by_number(*f, 1));
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_EQ(contents(), "tag{1 1 0 10 1 2 3\r\ntext{3\r\nabc}}\r\n");
}

// A FIFO or a directory where the tag file belongs is refused at once, and the failure says why.
TEST_F(TagFileTest, AFileThatIsNoRegularFileIsRefusedWithTheReason) {
    const fs::path fifo = dir / "fifo.tag";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.tag";
    fs::create_directories(folder);
    for (const fs::path& refused : {fifo, folder}) {
        tag_open_status status = tag_open_status::opened;
        std::string failure;
        EXPECT_FALSE(pntag_file_open(refused.string(), &status, {}, &failure));
        EXPECT_EQ(status, tag_open_status::failed);
        EXPECT_EQ(failure, "cannot read " + refused.string() + ": not a regular file");
    }
    // A file that cannot be created names the system's reason.
    std::string failure;
    EXPECT_FALSE(pntag_file_open((dir / "absent" / "plant.tag").string(), nullptr, {}, &failure));
    EXPECT_EQ(failure,
              "cannot create " + (dir / "absent" / "plant.tag").string() + ": No such file or directory");
}

TEST_F(TagFileTest, NamesAreReadWhole) {
    write("file{0n{a name longer than forty characters with blanks.dgn}}\r\n");
    auto f = pntag_file_open(path);
    ASSERT_EQ(tagfile_files(*f).size(), 1u);
    EXPECT_EQ(*tagfile_files(*f)[0].name, "a name longer than forty characters with blanks.dgn");
}

// A kill during an append leaves the last block unclosed; a stray '}' is left by hand edits. Neither
// may hide the tags appended after it, nor let the next tag take a number that is already used.
TEST_F(TagFileTest, AnUnclosedLastBlockIsCutOffBeforeTheNextAppend) {
    const std::string sound = "tag{1 1 0 10 1 2 3\r\ntext{3\r\none}}\r\n"
                              "tag{2 1 0 10 1 2 3\r\ntext{3\r\ntwo}}\r\n";
    const std::vector<std::string> tails = {
        "tag{3 1 0 10 1 2 3\r\ntext{4000\r\nhalf of a long te", // cut inside its text
        "tag{3 1 0 10 1 2",                                     // cut inside the first line
        "target{5 6",                                           // a setting block cut short
        "{ 3",                                                  // a block without a keyword
    };
    for (const std::string& tail : tails) {
        write(sound + tail);
        auto f = pntag_file_open(path);
        ASSERT_TRUE(f) << tail;
        EXPECT_EQ(contents(), sound) << tail;
        ASSERT_EQ(f->problems.size(), 1u) << tail;
        if (tail.starts_with("tag{3")) {
            EXPECT_NE(f->problems[0].find("Tag 3"), std::string::npos);
        }
        EXPECT_EQ(read_all(*f).size(), 2u) << tail;
        EXPECT_EQ(pntag_write_next(*f, a_tag(3, "three")), 3) << tail;
        f.reset();
        f = pntag_file_open(path);
        EXPECT_TRUE(f->problems.empty()) << "the damage is reported once";
        const auto tags = read_all(*f);
        ASSERT_EQ(tags.size(), 3u) << tail;
        EXPECT_EQ(*tags[2].text, "three");
        EXPECT_EQ(tags[2].settings.target, (base::Vec3{1000, 2000, 300})) << "its settings are written whole";
    }
}

TEST_F(TagFileTest, AStrayBraceOrAWordCutAtTheEndHidesNothingAfterIt) {
    for (const std::string& between : {std::string("}\r\n"), std::string("}}} "), std::string("ta")}) {
        write("tag{1 1 0 10 1 2 3\r\ntext{3\r\none}}\r\n" + between);
        {
            auto f = pntag_file_open(path);
            EXPECT_EQ(pntag_write_next(*f, a_tag(2, "two")), 2) << between;
        }
        write(contents() + "tag{3 1 0 10 1 2 3\r\ntext{5\r\nthree}}\r\n");
        auto f = pntag_file_open(path);
        const auto tags = read_all(*f);
        ASSERT_EQ(tags.size(), 3u) << between;
        EXPECT_EQ(*tags[1].text, "two");
        EXPECT_EQ(tags[2].number, 3);
        EXPECT_EQ(pntag_write_next(*f, a_tag(1, "next")), 4) << between;
    }
}

// Numbers that leave no next number, and coordinates beyond the 32-bit design range, are refused with
// a message; the tags around them are read.
TEST_F(TagFileTest, TagsWithNumbersOrValuesOutOfRangeAreRefusedWithAMessage) {
    struct refused_case {
        std::string block;
        const char* words; ///< what the message says
        int last;          ///< the highest number the file holds: a refused tag's, when a tag may have it
    };
    const std::vector<refused_case> cases = {
        {"tag{2147483647 1 0 10 1 2 3\r\ntext{1\r\nx}}", "2147483647", 3},
        {"tag{0 1 0 10 1 2 3\r\ntext{1\r\nx}}", "Tag 0", 3},
        {"tag{-4 1 0 10 1 2 3\r\ntext{1\r\nx}}", "Tag -4", 3},
        {"tag{5 1 0 10 1 -2147483649 3\r\ntext{1\r\nx}}", "Tag 5", 5},
        {"tag{5 1 0 10 1 2 3\r\np{1 2 1e12}\r\ntext{1\r\nx}}", "Tag 5", 5},
        {"tag{5 1 0 1e300 1 2 3\r\ntext{1\r\nx}}", "Tag 5", 5},
        {"tag{5 1 0 10 1 2 3\r\nl{1 2 3 1e300}\r\ntext{1\r\nx}}", "Tag 5", 5},
        {"tag{5 1 0 10 1 2 3\r\ntext{16777217\r\nx}}", "Tag 5 in the tag file is refused: its text is longer",
         5},
    };
    for (const refused_case& c : cases) {
        write("tag{1 1 0 10 1 2 3\r\ntext{1\r\na}}\r\n" + c.block +
              "\r\ntag{3 1 0 10 1 -2147483648 3\r\n"
              "text{1\r\nb}}\r\n");
        auto f = pntag_file_open(path);
        const auto tags = read_all(*f);
        ASSERT_EQ(tags.size(), 2u) << c.block;
        EXPECT_EQ(tags[1].location.y, -2147483648.0) << "the range's own end is a coordinate";
        ASSERT_EQ(f->problems.size(), 1u) << c.block;
        EXPECT_NE(f->problems[0].find(c.words), std::string::npos) << f->problems[0];
        EXPECT_EQ(f->last_read_number, c.last) << c.block;
        EXPECT_EQ(pntag_write_next(*f, a_tag(1, "next")), c.last + 1) << c.block;
    }
    // Settings beyond the range are not taken: the tag keeps what the blocks before it said.
    write("eye{1 2 3}\r\neye{1 2 9e99}\r\npersp_angle{400}\r\ntag{1 1 0 10 1 2 3\r\ntext{1\r\na}}\r\n");
    auto f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].settings.eye, (base::Vec3{1, 2, 3}));
    EXPECT_EQ(tags[0].settings.view_angle, 0);
}

// The writer writes nothing that the reader would refuse.
TEST_F(TagFileTest, ATagTheReaderWouldRefuseIsNotWritten) {
    write("tag{2147483646 1 0 10 1 2 3\r\ntext{1\r\na}}\r\n");
    auto f = pntag_file_open(path);
    EXPECT_TRUE(f->problems.empty());
    EXPECT_EQ(read_all(*f).size(), 1u);
    EXPECT_EQ(f->last_read_number, tag_number_max);
    const std::string before = contents();
    EXPECT_EQ(pntag_write_next(*f, a_tag(1, "x")), std::nullopt) << "no number is left";
    tag_data edited = a_tag(5, "x");
    edited.location.y = -3e9;
    EXPECT_EQ(pntag_write_next(*f, edited, true), std::nullopt);
    edited = a_tag(5, "x");
    edited.settings.view_angle = 400;
    EXPECT_EQ(pntag_write_next(*f, edited, true), std::nullopt);
    EXPECT_EQ(contents(), before);
}

// The writer and the reader take the same bound on a text: the longest is written and read back
// whole, one character more is not written at all, and the file stays as it was.
TEST_F(TagFileTest, ATextPastTheReadersBoundIsNotWritten) {
    auto f = pntag_file_open(path);
    std::string longest(std::size_t(tag_text_max), 'x');
    longest[100] = '\n'; // written as CR LF, counted as one
    ASSERT_EQ(pntag_write_next(*f, a_tag(1, longest)), 1);
    const std::string before = contents();
    EXPECT_EQ(pntag_write_next(*f, a_tag(2, longest + "y")), std::nullopt);
    EXPECT_EQ(contents(), before);
    f.reset();
    f = pntag_file_open(path);
    EXPECT_TRUE(f->problems.empty());
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, longest);
    EXPECT_EQ(pntag_write_next(*f, a_tag(1, "next")), 2);
}

using test_support::file_size_limit;

TEST_F(TagFileTest, ATagThatCannotBeWrittenIsReportedAndLeavesTheFileAndTheWriterAsTheyWere) {
    auto f = pntag_file_open(path);
    tagfile_write_file(*f, "plant.dgn");
    ASSERT_EQ(pntag_write_next(*f, a_tag(1, "one")), 1);
    const std::string before = contents();
    {
        const file_size_limit full(fs::file_size(path) + 20);
        tag_data moved = a_tag(2, std::string(200, 'x'));
        moved.settings.eye = {7, 8, 9};
        EXPECT_EQ(pntag_write_next(*f, moved), std::nullopt);
        EXPECT_TRUE(f->write_failed);
    }
    EXPECT_EQ(contents(), before);
    tag_data moved = a_tag(2, "two");
    moved.settings.eye = {7, 8, 9};
    EXPECT_EQ(pntag_write_next(*f, moved), 2) << "the number that failed is still free";
    f.reset();
    f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].settings.eye, (base::Vec3{7, 8, 9})) << "the eye is written again after the failure";
}

// An edited tag is appended before its old block is marked, so that a kill between the two leaves the
// tag in the file.
TEST_F(TagFileTest, AnEditAppendsTheTagBeforeMarkingItsOldBlock) {
    auto f = pntag_file_open(path);
    pntag_write_next(*f, a_tag(1, "old"));
    const std::string before = contents();
    ASSERT_EQ(pntag_write_next(*f, a_tag(1, "new"), true), 1);
    const std::string after = contents();
    EXPECT_NE(after.substr(0, before.size()).find("tag{1 1 1 "), std::string::npos)
        << "the old block is marked";
    // Both blocks live, as a kill between the append and the mark leaves them: the later one counts.
    write(before + after.substr(before.size()));
    f = pntag_file_open(path);
    const auto tags = read_all(*f);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(*tags[0].text, "new");
}

/// The number of nodes and the depth of an action index, walked as its file holds them: 16-byte
/// nodes, the root first, keys smaller to the left (checked on the way).
std::pair<int, int> index_shape(tag_index& index) {
    struct node {
        std::int32_t key, left, right, value;
    };
    auto read_node = [&](std::int64_t at) {
        std::array<std::uint8_t, 16> b{};
        std::fseek(index.file, long(at), SEEK_SET);
        EXPECT_EQ(std::fread(b.data(), 1, 16, index.file), 16u);
        base::ByteReader r(b);
        node n{};
        n.key = r.i32le();
        n.left = r.i32le();
        n.right = r.i32le();
        n.value = r.i32le();
        return n;
    };
    int deepest = 0, visited = 0;
    std::function<void(std::int64_t, int, std::int64_t, std::int64_t)> walk =
        [&](std::int64_t at, int depth, std::int64_t low, std::int64_t high) {
            const node n = read_node(at);
            ++visited;
            deepest = std::max(deepest, depth);
            EXPECT_TRUE(n.key > low && n.key < high);
            if (n.left >= 0) walk(n.left, depth + 1, low, n.key);
            if (n.right >= 0) walk(n.right, depth + 1, n.key, high);
        };
    if (index.size > 0) walk(0, 1, std::int64_t(INT32_MIN) - 1, std::int64_t(INT32_MAX) + 1);
    return {visited, deepest};
}

/// The numbers 1 to count in the order that makes a tree built one insertion at a time a list: their
/// reversed bits ascend.
std::vector<int> numbers_in_key_order(int count) {
    std::vector<int> numbers(std::size_t(count), 0);
    for (int i = 0; i < count; ++i)
        numbers[std::size_t(i)] = i + 1;
    std::sort(numbers.begin(), numbers.end(), [](int a, int b) {
        return std::int32_t(tag_index_reverse_bits(std::uint32_t(a))) <
               std::int32_t(tag_index_reverse_bits(std::uint32_t(b)));
    });
    return numbers;
}

// The action index of a file whose bit-reversed numbers ascend, which made it a list, is balanced, and
// its nodes keep their layout: 16 bytes each, the root first, keys smaller to the left.
TEST_F(TagFileTest, TheActionIndexOfAHostileFileIsBalanced) {
    constexpr int count = 30000;
    const std::vector<int> numbers = numbers_in_key_order(count);
    std::string text;
    for (int n : numbers)
        text += "action{" + std::to_string(n) + ":a" + std::to_string(n) + "}\r\n";
    write(text + "action{77:again}\r\n");
    auto f = pntag_file_open(path);
    ASSERT_TRUE(f && f->actions);
    EXPECT_EQ(f->actions->size, std::int64_t(count) * 16);
    const auto [visited, deepest] = index_shape(*f->actions);
    EXPECT_EQ(visited, count);
    EXPECT_LE(deepest, 15); // a perfectly balanced tree of 30,000 nodes
    for (int n : {1, 2, 4096, 29999, 30000})
        EXPECT_EQ(*tagfile_read_action(*f, n), "a" + std::to_string(n));
    EXPECT_EQ(*tagfile_read_action(*f, 77), "again") << "the last block of a number wins";
    EXPECT_EQ(tagfile_read_action(*f, 30001), nullptr);
}

// Actions added while the file is open keep the index balanced, in whatever order their numbers
// come, and the file they are written to reads back the same actions. Numbers in key order made the
// index a list, one node deeper for each action.
TEST_F(TagFileTest, ActionsAddedInKeyOrderKeepTheIndexBalanced) {
    constexpr int count = 3000;
    auto f = pntag_file_open(path);
    ASSERT_TRUE(f);
    tagfile_write_action(*f, 77, "first");
    for (int n : numbers_in_key_order(count))
        tagfile_write_action(*f, n, "a" + std::to_string(n));
    ASSERT_TRUE(f->actions);
    const auto [visited, deepest] = index_shape(*f->actions);
    EXPECT_EQ(visited, count);
    EXPECT_LE(deepest, 2 * 12) << "within twice the depth of a perfectly balanced tree";
    auto read_back = [&](pntag_file& file) {
        for (int n = 1; n <= count; ++n)
            if (const std::string* text = tagfile_read_action(file, n);
                !text || *text != "a" + std::to_string(n))
                return ::testing::AssertionFailure() << "action " << n;
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(read_back(*f));
    f.reset();
    f = pntag_file_open(path);
    ASSERT_TRUE(f && f->actions);
    EXPECT_TRUE(read_back(*f));
    EXPECT_EQ(tagfile_read_action(*f, count + 1), nullptr);
}

TEST(TagIndex, FindsEveryNumberAndTheLastValueWins) {
    auto index = tag_index_open();
    ASSERT_TRUE(index);
    for (int n = 1; n <= 500; ++n)
        ASSERT_TRUE(tag_index_insert(*index, n, n * 10));
    ASSERT_TRUE(tag_index_insert(*index, 7, 1));
    for (int n = 1; n <= 500; ++n)
        EXPECT_EQ(tag_index_lookup(*index, n), n == 7 ? 1 : n * 10);
    EXPECT_EQ(tag_index_lookup(*index, 501), -1);
    EXPECT_EQ(tag_index_reverse_bits(1), 0x80000000u);
    tag_index_close(*index);
}

// Against a map, for numbers in key order, in reverse key order and at random with repeats: every
// number finds its last value, the keys stay in order and the depth stays within the bound.
TEST(TagIndex, StaysBalancedAndAgreesWithAMapInAnyOrder) {
    constexpr int count = 5000;
    std::vector<int> ascending = numbers_in_key_order(count);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::mt19937 random(7);
    std::vector<int> repeats;
    for (int i = 0; i < count; ++i)
        repeats.push_back(int(random() % 3000) + 1 + (i % 2 ? 0 : INT32_MAX / 2));
    for (const std::vector<int>* order : {&ascending, &descending, &repeats}) {
        auto index = tag_index_open();
        ASSERT_TRUE(index);
        std::map<int, std::int32_t> expected;
        for (std::size_t i = 0; i < order->size(); ++i) {
            ASSERT_TRUE(tag_index_insert(*index, (*order)[i], std::int32_t(i)));
            expected[(*order)[i]] = std::int32_t(i);
        }
        const auto [visited, deepest] = index_shape(*index);
        EXPECT_EQ(std::size_t(visited), expected.size());
        EXPECT_LE(deepest, 2 * 13);
        for (const auto& [number, value] : expected)
            ASSERT_EQ(tag_index_lookup(*index, number), value) << number;
        EXPECT_EQ(tag_index_lookup(*index, count + 1), -1);
        tag_index_close(*index);
    }
}

} // namespace

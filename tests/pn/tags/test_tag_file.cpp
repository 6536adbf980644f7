// The tag file: what is appended, what a delete changes, reading back, damaged and read-only files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST_F(TagFileTest, NamesAreReadWhole) {
    write("file{0n{a name longer than forty characters with blanks.dgn}}\r\n");
    auto f = pntag_file_open(path);
    ASSERT_EQ(tagfile_files(*f).size(), 1u);
    EXPECT_EQ(*tagfile_files(*f)[0].name, "a name longer than forty characters with blanks.dgn");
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

} // namespace

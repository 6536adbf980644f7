#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/host_names.hpp"
#include "temp_dir.hpp"

namespace {

using base::name_stand_in;

const std::string stand_in(1, name_stand_in);

TEST(HostNames, Latin1TextSpelledInUtf8) {
    EXPECT_EQ(base::utf8_from_latin1("Gr\xf6\xdf"
                                     "e.rgb"),
              "Gr\xc3\xb6\xc3\x9f"
              "e.rgb");
    EXPECT_EQ(base::utf8_from_latin1("plain/ascii"), "plain/ascii");
    EXPECT_EQ(base::utf8_from_latin1("\xa0\xff"), "\xc2\xa0\xc3\xbf");
}

TEST(HostNames, HowHostNamesShow) {
    struct Case {
        const char* host;
        std::string shown;
    };
    const Case cases[] = {
        {"Gr\xc3\xb6\xc3\x9f"
         "e.rgb",
         "Gr\xf6\xdf"
         "e.rgb"},
        {"/data/caf\xc3\xa9/", "/data/caf\xe9/"},
        // Characters beyond Latin-1, each one stand-in whatever its length in bytes.
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", stand_in + stand_in + ".txt"},
        {"a\xf0\x9f\x93\xb7"
         "b",
         "a" + stand_in + "b"},
        // Characters the fonts cannot draw: controls and the C1 range.
        {"tab\there", "tab" + stand_in + "here"},
        {"x\xc2\x85y", "x" + stand_in + "y"},
        // Bytes that are no UTF-8, one stand-in each: Latin-1 bytes on disk, an overlong '/', a
        // surrogate, a character cut short at the end.
        {"Gr\xf6\xdf"
         "e",
         "Gr" + stand_in + stand_in + "e"},
        {"a\xc0\xaf"
         "b",
         "a" + stand_in + stand_in + "b"},
        {"\xed\xa0\x80", stand_in + stand_in + stand_in},
        {"end\xc3", "end" + stand_in},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::text_of_host_name(c.host), c.shown) << c.host;
}

TEST(HostNames, TypedPathsBecomeUtf8) {
    EXPECT_EQ(base::host_path_of_text("/tmp/Gr\xf6\xdf"
                                      "e/Ma\xdf.rgb"),
              "/tmp/Gr\xc3\xb6\xc3\x9f"
              "e/Ma\xc3\x9f.rgb");
    EXPECT_EQ(base::host_path_of_text("rel//dir/"), "rel//dir/");
    EXPECT_EQ(base::host_path_of_text(""), "");
}

TEST(HostNames, StandInsFindTheNamesTheyShowFor) {
    test_support::TempDir dir;
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";
    dir.write(japanese + "/view.rgb", "j");
    dir.write("Gr\xf6\xdf"
              "e.rgb",
              "latin-1 bytes on disk");
    const std::string shown_japanese = stand_in + stand_in;
    EXPECT_EQ(base::host_path_of_text(dir.path() + "/" + shown_japanese + "/view.rgb"),
              dir.path() + "/" + japanese + "/view.rgb");
    EXPECT_EQ(base::host_path_of_text(shown_japanese + "/new.rgb", dir.path()), japanese + "/new.rgb");
    EXPECT_EQ(base::host_path_of_text("Gr" + stand_in + stand_in + "e.rgb", dir.path()), "Gr\xf6\xdf"
                                                                                         "e.rgb");
    // No entry shows so: the text is taken as it reads.
    EXPECT_EQ(base::host_path_of_text(stand_in + ".rgb", dir.path()), "\xc2\xbf.rgb");
    // A name that really holds the character is taken as it reads, before any other.
    dir.write("\xc2\xbf\xc2\xbf/view.rgb", "real");
    EXPECT_EQ(base::host_path_of_text(shown_japanese + "/view.rgb", dir.path()), "\xc2\xbf\xc2\xbf/view.rgb");
}

TEST(HostNames, EveryListedNameComesBackFromTheTextItShowsAs) {
    test_support::TempDir dir;
    const char* names[] = {"plain.dgn",
                           "Gr\xc3\xb6\xc3\x9f"
                           "e.rgb",
                           "\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd.dgn",
                           "Gr\xf6\xdf"
                           "e.dgn",
                           "mixed\xc3\xa9\xe2\x82\xac.tag"};
    for (const char* name : names)
        dir.write(name, "x");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string host = entry.path().filename().string();
        EXPECT_EQ(base::host_path_of_text(base::text_of_host_name(host), dir.path()), host) << host;
    }
}

} // namespace

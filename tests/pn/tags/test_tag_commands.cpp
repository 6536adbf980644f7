// What the tag commands make of typed names: the tag font path and the seed text's file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pn/tags/tag_commands.hpp"
#include "pn/tags/tag_font.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TagFontPath, ARelativeNameGoesUnderTheFontDirectoryAndLongPathsAreCut) {
    EXPECT_EQ(tag_font_path_for("mono.12"), "/usr/kz32/resrc/rfont/mono.12");
    EXPECT_EQ(tag_font_path_for("/fonts/x.9"), "/fonts/x.9");
    EXPECT_EQ(tag_font_path_for("/" + std::string(100, 'a')).size(), tag_font_path_max);
}

/// Sets an environment variable for the test's lifetime.
struct scoped_env {
    std::string name;
    std::optional<std::string> old;
    scoped_env(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~scoped_env() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(TagSeed, TheSeedDirectoryComesFirstThenTheHomeDirectory) {
    const fs::path root = fs::temp_directory_path() / ("tagseed_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "seed");
    fs::create_directories(root / "home");
    std::ofstream(root / "home" / "tagseed.txt") << "Line 1\n";
    scoped_env drive("HOMEDRIVE", std::nullopt), path("HOMEPATH", std::nullopt);
    scoped_env home("HOME", (root / "home").string());
    {
        // A seed directory without the file: the home directory's is used.
        scoped_env seed("PN_TAGSEED_DIR", (root / "seed").string());
        EXPECT_EQ(pntag_seed_path(), (root / "home" / "tagseed.txt").string());
        std::ofstream(root / "seed" / "tagseed.txt") << "Seed\n";
        EXPECT_EQ(pntag_seed_path(), (root / "seed" / "tagseed.txt").string());
    }
    {
        scoped_env seed("PN_TAGSEED_DIR", "");
        scoped_env nowhere("HOME", (root / "nowhere").string());
        EXPECT_EQ(pntag_seed_path(), "");
    }
    fs::remove_all(root);
}

} // namespace

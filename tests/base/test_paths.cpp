/*
 * Checks how companion file names are built, how paths are split, and how names from other systems
 * are matched to files on disk. The resolver tests share a fixture that lays out a small tree in a
 * temporary directory, and some add entries of their own. A successful lookup gives the spelling
 * found on disk, not the one asked for, and a failed one gives an empty optional.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.hpp"
#include "temp_dir.hpp"

namespace {

TEST(CompanionFileName, CutsTheBaseName) {
    struct Case {
        const char* design;
        const char* extension;
        const char* companion;
    };
    // Only the last extension of the base name is removed, then ten characters are kept:
    // "boilerhouse12" becomes "boilerhous". The dot in "/d.x/plant" belongs to the directory and
    // is left alone.
    const Case cases[] = {
        {"/proj/plant/boilerhouse12.dgn", "dst", "/proj/plant/boilerhous.dst"},
        {"/proj/a.b.dgn", "pvf", "/proj/a.b.pvf"},
        {"/d/longdesignname.dgn", "pvf", "/d/longdesign.pvf"},
        {"/d/longdesignname", "set", "/d/longdesign.set"},
        {"/d.x/plant", "tag", "/d.x/plant.tag"},
        {"plant.dgn", "pn", "plant.pn"},
        {"/d/plant.dgn", "vfa", "/d/plant.vfa"},
        // Ten characters of a UTF-8 name, however many bytes they take.
        {"/d/Gr\xc3\xb6\xc3\x9f"
         "enplanung.dgn",
         "tag",
         "/d/Gr\xc3\xb6\xc3\x9f"
         "enplan.tag"},
        {"/d/"
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa8\xad\xe8\xa8\x88\xe5\x9b\xb3\xe9\x9d\xa2"
         "\xe4\xb8\x80\xe8\xa6\xa7\xe8\xa1\xa8.dgn",
         "set",
         "/d/"
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa8\xad\xe8\xa8\x88\xe5\x9b\xb3\xe9\x9d\xa2"
         "\xe4\xb8\x80\xe8\xa6\xa7.set"},
        {"/d/Gr\xf6\xdf"
         "enplanung.dgn",
         "dst",
         "/d/Gr\xf6\xdf"
         "enplan.dst"},
    };
    // In the last case the bytes are not valid UTF-8 and count as one character each: 2 + 2 + 6 =
    // 10.
    for (const Case& c : cases)
        EXPECT_EQ(base::companion_file_name(c.design, c.extension), c.companion) << c.design;
}

TEST(PathParts, DirectoryAndBaseName) {
    // The directory keeps its final slash, so joining the two parts gives the path back.
    EXPECT_EQ(base::path_directory("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(base::path_base_name("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(base::path_directory("c.txt"), "");
    EXPECT_EQ(base::path_base_name("c.txt"), "c.txt");
    EXPECT_EQ(base::path_directory("/"), "/");
    EXPECT_EQ(base::path_base_name("/a/"), "");
}

class ResolvePath : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so every test starts from this tree
    // alone. The directory ending in .dgn shows that a matching name is not enough to pass for a
    // file.
    void SetUp() override {
        file = dir.write("Plant/Ref/Pipe.DGN", "x");
        dir.write("Plant/Ref/other.dgn", "y");
        std::filesystem::create_directories(dir.path() + "/Plant/SubDir.dgn");
    }
    test_support::TempDir dir;
    std::string file;
};

TEST_F(ResolvePath, AsItStandsFirst) {
    EXPECT_EQ(base::resolve_path(file), file);
    EXPECT_EQ(base::resolve_path("Plant/Ref/Pipe.DGN", dir.path()), dir.path() + "/Plant/Ref/Pipe.DGN");
}

TEST_F(ResolvePath, ForeignNames) {
    const std::string expect = dir.path() + "/Plant/Ref/Pipe.DGN";
    EXPECT_EQ(base::resolve_path("plant\\ref\\pipe.dgn", dir.path()), expect);
    EXPECT_EQ(base::resolve_path("PLANT/REF/PIPE.dgn", dir.path()), expect);
    // The drive prefix is dropped and the rest is looked up below the given directory.
    EXPECT_EQ(base::resolve_path("c:plant\\ref\\pipe.dgn", dir.path()), expect);
    // An absolute name from another system, drive letter and all.
    std::string foreign = "D:" + dir.path() + "\\plant\\REF\\Pipe.dgn";
    // This turns the slashes of the temporary directory's own path too, so no forward slash is
    // left in the name.
    std::replace(foreign.begin(), foreign.end(), '/', '\\');
    EXPECT_EQ(base::resolve_path(foreign), expect);
    // The doubled slash shrinks to one, while the "." part stays in the result.
    EXPECT_EQ(base::resolve_path("plant//ref/./pipe.dgn", dir.path()), dir.path() + "/Plant/Ref/./Pipe.DGN");
}

TEST_F(ResolvePath, RelativeToTheCurrentDirectory) {
    // The current directory belongs to the whole process and must be put back. EXPECT_EQ, unlike
    // ASSERT_EQ, goes on after a failure, so the restoring line still runs.
    std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(base::resolve_path("plant\\ref\\PIPE.dgn"), "Plant/Ref/Pipe.DGN");
    std::filesystem::current_path(old);
}

TEST_F(ResolvePath, OnlyRegularFilesAndDirectoriesForTheirOwnCall) {
    EXPECT_EQ(base::resolve_path("plant/subdir.dgn", dir.path()), std::nullopt);
    EXPECT_EQ(base::resolve_directory("plant/subdir.dgn", dir.path()), dir.path() + "/Plant/SubDir.dgn");
    EXPECT_EQ(base::resolve_directory("plant\\ref", dir.path()), dir.path() + "/Plant/Ref");
    EXPECT_EQ(base::resolve_directory("plant/ref/pipe.dgn", dir.path()), std::nullopt);
    std::string fifo = dir.path() + "/Plant/pipe.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(base::resolve_path(fifo), std::nullopt);
    EXPECT_EQ(base::resolve_path("", dir.path()), std::nullopt);
    // Nothing is left once the drive prefix is gone, so this fails like the empty name.
    EXPECT_EQ(base::resolve_path("c:", dir.path()), std::nullopt);
    EXPECT_EQ(base::resolve_path("plant/ref/missing.dgn", dir.path()), std::nullopt);
    EXPECT_EQ(base::resolve_path("nodir/pipe.dgn", dir.path()), std::nullopt);
}

TEST_F(ResolvePath, PrefersTheExactSpellingThenTriesTheOthers) {
    dir.write("Plant/ref/only_here.dgn", "z"); // a second directory that differs only in case
    // "REF" matches both Ref and ref, but each file sought lies in just one of them. The search
    // must therefore go on to the other directory when the first lacks the file.
    EXPECT_EQ(base::resolve_path("plant/REF/only_here.dgn", dir.path()),
              dir.path() + "/Plant/ref/only_here.dgn");
    EXPECT_EQ(base::resolve_path("plant/REF/pipe.dgn", dir.path()), dir.path() + "/Plant/Ref/Pipe.DGN");
    dir.write("Plant/Ref/pipe.dgn", "exact");
    EXPECT_EQ(base::resolve_path("Plant/Ref/pipe.dgn", dir.path()), dir.path() + "/Plant/Ref/pipe.dgn");
    // Neither Pipe.DGN nor pipe.dgn is an exact match here, yet the answer is fixed, so it must
    // not depend on the order in which the directory is listed.
    EXPECT_EQ(base::resolve_path("Plant/Ref/PIPE.dgn", dir.path()), dir.path() + "/Plant/Ref/Pipe.DGN");
}

TEST_F(ResolvePath, ANameStoredAsLatin1FindsTheFileTheHostNamesInUtf8) {
    const std::string utf8_dir = dir.path() + "/Plant/Gr\xc3\xb6\xc3\x9f"
                                              "e";
    dir.write("Plant/Gr\xc3\xb6\xc3\x9f"
              "e/Ma\xc3\x9f.dgn",
              "u");
    // The Latin-1 bytes F6 and DF stand for the UTF-8 pairs C3 B6 and C3 9F, while the ASCII
    // letters around them match in either case.
    EXPECT_EQ(base::resolve_path("plant\\GR\xf6\xdf"
                                 "E\\ma\xdf.DGN",
                                 dir.path()),
              utf8_dir + "/Ma\xc3\x9f.dgn");
    EXPECT_EQ(base::resolve_directory("Plant/Gr\xf6\xdf"
                                      "e",
                                      dir.path()),
              utf8_dir);
    // A name whose bytes are on disk as they stand is taken first.
    dir.write("Plant/Gr\xc3\xb6\xc3\x9f"
              "e/Ma\xdf.dgn",
              "l");
    // Each part of the path is matched by itself: the directory through its UTF-8 spelling, the
    // file by its raw DF byte, ahead of the UTF-8 name that the earlier lookup found.
    EXPECT_EQ(base::resolve_path("plant/gr\xf6\xdf"
                                 "e/ma\xdf.dgn",
                                 dir.path()),
              utf8_dir + "/Ma\xdf.dgn");
    // Only ASCII letters are matched without case, as before.
    EXPECT_EQ(base::resolve_path("plant/GR\xd6\xdf"
                                 "E/ma\xdf.dgn",
                                 dir.path()),
              std::nullopt);
}

} // namespace

// Output files written under a locked temporary name, and the temporaries a killed program left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CFL/CORE/open.hpp"
#include "CFL/cfl.hpp"
#include "pn/output/staged_file.hpp"

namespace fs = std::filesystem;

namespace {

struct StagedFiles : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("staged_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    /// A file left an hour ago.
    std::string left(const std::string& name) const {
        const std::string p = (dir / name).string();
        std::ofstream(p) << "left over";
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        return p;
    }
};

// Only the old, unlocked temporaries of our own naming go; a snapshot still being written keeps its
// own, and so does another user, and every name that is not exactly ours stays.
TEST_F(StagedFiles, OnlyTheTemporariesAKilledSnapshotLeftAreRemoved) {
    const std::string killed = left(".view.rgb.0123456789abcdef.part");
    const std::string killed_bitmap = left(".view.bmp.00000000deadbeef.part");
    std::vector<std::string> kept = {
        left(".view.rgb.0123456789ABCDEF.part"), // upper-case digits
        left(".view.rgb.0123456789abcde.part"),  // fifteen digits
        left("view.rgb.0123456789abcdef.part"),  // no leading dot
        left(".0123456789abcdef.part"),          // no name
        left(".view.rgb.0123456789abcdef.tmp"),  // the atomic replacement's
        left("download.part"),
    };
    const std::string theirs = left(".view.rgb.00000000000000cc.part");
    if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0) kept.push_back(theirs);
    const std::string target = (dir / "busy.rgb").string();
    staged_file writing(target);
    ASSERT_TRUE(fs::exists(writing.path())) << "the temporary is made at once";
    std::ofstream(writing.path(), std::ios::trunc) << "being written"; // as a writer opens it again
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, writing.path().c_str(), times, 0), 0);

    remove_stale_staged_files(dir.string());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(killed_bitmap));
    for (const std::string& k : kept)
        EXPECT_TRUE(fs::exists(k)) << k;
    EXPECT_TRUE(fs::exists(writing.path())) << "a snapshot being written lost its file";
    ASSERT_TRUE(writing.commit());
    EXPECT_EQ(fs::file_size(target), 13u);
}

// A snapshot over a file keeps that file's permissions, and a name as long as the system allows
// can be written.
TEST_F(StagedFiles, AReplacedFileKeepsItsModeAndLongNamesAreWritten) {
    const std::string target = left("private.rgb");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string long_name = (dir / std::string(255, 'n')).string();
    for (const std::string& name : {target, long_name}) {
        SCOPED_TRACE(name.size());
        staged_file file(name);
        ASSERT_TRUE(fs::exists(file.path()));
        std::ofstream(file.path(), std::ios::trunc) << "snapshot";
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(fs::file_size(name), 8u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The raster library's staged outputs are of the same naming and locked while written: the
// clean-up leaves one being written, however old it looks.
TEST_F(StagedFiles, ARasterCopyBeingWrittenIsNotTakenForARemnant) {
    const std::string target = (dir / "copy.tif").string();
    cfl::CFILE* out = cfl::cfl_open_w_staged(target);
    ASSERT_NE(out, nullptr);
    const std::string staged = cfl::cfl_staged_name(out);
    ASSERT_TRUE(fs::exists(staged));
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
    remove_stale_staged_files(dir.string());
    EXPECT_TRUE(fs::exists(staged)) << "a copy being written lost its file";
    cfl::cfl_discard(out);
    EXPECT_FALSE(fs::exists(staged));
}

} // namespace

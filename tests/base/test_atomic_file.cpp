/*
 * Checks that base::replace_file either stores the complete new contents or leaves the old file as
 * it was, and that its temporaries do not pile up. Contents go in as a span of bytes or through a
 * callback that writes to a FileSink, and the result is read back with slurp. Counting directory
 * entries shows whether a temporary was left. The tests that need a full or read-only device run
 * their body in a forked child with its own tmpfs, and report through its exit code.
 */
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/atomic_file.hpp"
#include "private_tmpfs.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Counts hidden names too, since directory_iterator skips only the dot and dot-dot entries. A
// leftover temporary, whose name starts with a dot, therefore raises the count.
std::size_t entries_in(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The span only points at the characters, so the text must live until the call that uses it
// returns. String literals and temporaries in the same full expression do.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ReplaceFile, WritesNewAndReplacesOld) {
    test_support::TempDir dir;
    std::string path = dir.path() + "/settings.set";
    base::replace_file(path, as_bytes("first"));
    EXPECT_EQ(test_support::slurp(path), "first");
    // Large enough to pass through the sink's buffer several times, in writes of every size.
    std::string big;
    base::replace_file(path, [&](base::FileSink& sink) {
        for (int i = 0; i < 3000; ++i) {
            // 7 and 1000 share no factor, so 3000 rounds give every length from 0 to 999 three
            // times, the empty write included. That is 1498500 bytes before the 200000 of the last
            // block.
            std::string piece(static_cast<std::size_t>(i * 7 % 1000), static_cast<char>('a' + i % 26));
            big += piece;
            sink.write(piece);
        }
        std::string huge(200000, 'z');
        big += huge;
        // This block goes in as bytes in one call, while the pieces above go in as strings.
        sink.write(as_bytes(huge));
    });
    EXPECT_EQ(test_support::slurp(path), big);
    EXPECT_EQ(entries_in(dir.path()), 1u); // no temporary left behind
}

TEST(ReplaceFile, RemovesTheStaleTemporariesOfTheSameFileOnly) {
    test_support::TempDir dir;
    const std::string path = dir.path() + "/plant.pvf";
    base::replace_file(path, as_bytes("old"));
    // An aged file gets a modification time one hour back; UTIME_OMIT leaves the access time
    // alone. Without that it would count as fresh, like a temporary of a save that has just begun.
    auto make = [&](const std::string& name, bool aged) {
        std::string p = dir.path() + "/" + name;
        std::ofstream(p) << "left over";
        if (aged) {
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        }
        return p;
    };
    // Only this one meets all the conditions: the target's name, 16 lowercase hex digits, old
    // enough and not locked. The others each miss one: fresh is new, locked is held below,
    // other_file belongs to plant.set, not_ours has capital digits and user_file has a word in
    // place of digits.
    const std::string killed = make(".plant.pvf.0123456789abcdef.tmp", true);
    const std::string fresh = make(".plant.pvf.fedcba9876543210.tmp", false);
    const std::string locked = make(".plant.pvf.00000000000000aa.tmp", true);
    const std::string other_file = make(".plant.set.0123456789abcdef.tmp", true);
    const std::string not_ours = make(".plant.pvf.0123456789ABCDEF.tmp", true);
    const std::string user_file = make(".plant.pvf.notes.tmp", true);
    // A save still writing holds its lock.
    const int writer = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(writer, 0);
    // A flock lock belongs to this one open of the file, so it also holds against another open of
    // it in the same process. The descriptor must stay open until the checks are done, because
    // closing it gives the lock up.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // The save itself does the sweep; no separate clean-up call is made here.
    base::replace_file(path, as_bytes("new"));
    EXPECT_EQ(test_support::slurp(path), "new");
    EXPECT_FALSE(fs::exists(killed));
    for (const std::string& kept : {fresh, locked, other_file, not_ours, user_file})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    ::close(writer);
}

// Start-up removes what saves of a killed run left of the files the program keeps, without a save:
// the temporaries of the file, and never another user's, though its name is one of ours.
TEST(ReplaceFile, StaleTemporariesAreRemovedWithoutASaveButNeverAnotherUsers) {
    test_support::TempDir dir;
    const std::string path = dir.path() + "/plant.set";
    auto make = [&](const std::string& name) {
        std::string p = dir.path() + "/" + name;
        std::ofstream(p) << "left over";
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        return p;
    };
    const std::string killed = make(".plant.set.0123456789abcdef.tmp");
    const std::string other_file = make(".plant.dst.0123456789abcdef.tmp");
    const std::string theirs = make(".plant.set.00000000000000bb.tmp");
    // Giving a file away needs privileges, so this works only for root. For other users the file
    // stays their own, and the last check then expects it to be removed like any stale temporary.
    const bool can_chown = ::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0;
    base::remove_stale_temporaries(path);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(other_file));
    // The target did not exist before, and the sweep must work without it and must not create it.
    EXPECT_FALSE(fs::exists(path)) << "nothing is written";
    if (can_chown)
        EXPECT_TRUE(fs::exists(theirs)) << "another user's file was removed";
    else
        EXPECT_FALSE(fs::exists(theirs));
}

TEST(ReplaceFile, TargetWithTheLongestNameAllowed) {
    test_support::TempDir dir;
    // 255 bytes is the usual Linux limit for one name. A temporary named in the pattern of the
    // tests above, with a dot in front, another dot, 16 digits and .tmp, would take 277, so a long
    // target needs a shorter temporary name.
    std::string path = dir.path() + "/" + std::string(255, 'n');
    base::replace_file(path, as_bytes("long"));
    EXPECT_EQ(test_support::slurp(path), "long");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, KeepsPermissionsOfTheOldFile) {
    test_support::TempDir dir;
    std::string path = dir.write("views.pvf", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    base::replace_file(path, as_bytes("new"));
    // The new contents must not loosen the mode: 0600 has to survive although a new file would get
    // its mode from the umask.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string fresh = dir.path() + "/fresh.pvf";
    // A new file has no old mode to keep, so the umask decides: 0666 without the bits of 027 is
    // 0640. The mask belongs to the whole process and is put back before the next ASSERT, which
    // could leave the test early.
    mode_t old_mask = ::umask(027);
    base::replace_file(fresh, as_bytes("x"));
    ::umask(old_mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, FollowsASymbolicLink) {
    test_support::TempDir dir;
    std::string real = dir.write("real.set", "old");
    std::string link = dir.path() + "/link.set";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    base::replace_file(link, as_bytes("new"));
    // Both checks are needed: replacing the link itself by a plain file would also make the new
    // text readable through link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test_support::slurp(real), "new");
}

// A link to a file not yet there creates that file and stays a link; links that lead nowhere, in a
// loop, are refused and left as they are.
TEST(ReplaceFile, ALinkToAFileNotYetThereCreatesIt) {
    test_support::TempDir dir;
    const std::string link = dir.path() + "/link.set", loop = dir.path() + "/loop.set";
    // The link text is relative, so it must be resolved from the directory of the link and not
    // from the working directory.
    ASSERT_EQ(::symlink("later.set", link.c_str()), 0);
    // This link names itself, so following it never reaches a file.
    ASSERT_EQ(::symlink("loop.set", loop.c_str()), 0);
    base::replace_file(link, as_bytes("new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test_support::slurp(dir.path() + "/later.set"), "new");
    EXPECT_THROW(base::replace_file(loop, as_bytes("x")), base::WriteError);
    EXPECT_TRUE(fs::is_symlink(loop));
}

// The new contents of a private file are never readable by others, not even while they are written.
TEST(ReplaceFile, TheTemporaryOfAPrivateFileIsPrivate) {
    test_support::TempDir dir;
    const std::string path = dir.write("views.pvf", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    mode_t seen = 0;
    base::replace_file(path, [&](base::FileSink& sink) {
        // Looks at the directory while the save is under way; whatever is not the target is the
        // temporary. If none were found, seen would stay 0 and the check below would fail too.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path() != fs::path(path))
                seen = static_cast<mode_t>(fs::status(e.path()).permissions() & fs::perms::all);
        sink.write("new");
    });
    EXPECT_EQ(seen, mode_t{0600});
}

TEST(ReplaceFile, FillThatThrowsHalfwayLeavesTheOldFileWhole) {
    test_support::TempDir dir;
    std::string path = dir.write("tags.tag", "the old contents");
    EXPECT_THROW(base::replace_file(path,
                                    [](base::FileSink& sink) {
                                        // Writes a good amount first, so that the exception comes
                                        // after the sink has taken data. The exception of the
                                        // callback must reach the caller, and the half-written
                                        // temporary must be gone.
                                        sink.write(std::string(100000, 'n'));
                                        throw std::runtime_error("stop halfway");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(test_support::slurp(path), "the old contents");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, RefusesWhatCannotBeWritten) {
    test_support::TempDir dir;
    // Missing parent directories are not created; the save is refused.
    EXPECT_THROW(base::replace_file(dir.path() + "/no/such/dir/file", as_bytes("x")), base::WriteError);
    EXPECT_THROW(base::replace_file(dir.path(), as_bytes("x")), base::WriteError); // a directory
    EXPECT_THROW(base::replace_file("", as_bytes("x")), base::WriteError);
    try {
        base::replace_file(dir.path() + "/missing/f.set", as_bytes("x"));
    } catch (const base::WriteError& e) {
        // The message has to name the file, so that a user can tell which save failed.
        EXPECT_NE(std::string(e.what()).find("f.set"), std::string::npos) << e.what();
    }
}

TEST(ReplaceFile, UnwritableDirectory) {
    test_support::TempDir dir;
    std::string path = dir.write("ro/old.set", "old");
    std::string ro = dir.path() + "/ro";
    // Replacing a file needs write permission on its directory, even where the file itself is
    // writable. Root passes regardless of the mode bits, hence the test of access() before going
    // on.
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    if (::access(ro.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user (root)";
    EXPECT_THROW(base::replace_file(path, as_bytes("new")), base::WriteError);
    EXPECT_EQ(test_support::slurp(path), "old");
}

TEST(ReplaceFile, FullDeviceLeavesTheOldFileWhole) {
    test_support::TempDir dir;
    std::string mount_point = dir.path() + "/small";
    fs::create_directory(mount_point);
    // The body runs in a child, where a failed EXPECT would not reach this process. Each failure
    // therefore has its own exit code, and 0 means success. The mount is private to the child, so
    // the results must be checked inside the body.
    int result = test_support::in_private_tmpfs(mount_point, "size=64k", [&]() -> int {
        std::string path = mount_point + "/display.dst";
        try {
            base::replace_file(path, as_bytes("old contents"));
        } catch (...) {
            // Any exception is turned into a code, so that none leaves the body in the child.
            return 10;
        }
        try {
            base::replace_file(path, [](base::FileSink& sink) {
                std::string block(4096, 'x');
                // The writes ask for 4096000 bytes and the device holds 65536, so space runs out
                // during the callback or at the latest when the data is flushed.
                for (int i = 0; i < 1000; ++i)
                    sink.write(block); // 4 MB into 64 kB
            });
            return 11; // a full device must not count as written
        } catch (const base::WriteError&) {
        }
        if (test_support::slurp(path) != "old contents") return 12;
        // The partial temporary must go as well, or it would keep the small device full.
        if (entries_in(mount_point) != 1) return 13;
        return 0;
    });
    // Only -1 means that the mount could not be made. A child that ended abnormally gives -2 and
    // fails the check below.
    if (result == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(result, 0);
}

TEST(ReplaceFile, ReadOnlyFileSystem) {
    test_support::TempDir dir;
    std::string mount_point = dir.path() + "/ro";
    fs::create_directory(mount_point);
    int result = test_support::in_private_tmpfs(mount_point, "size=64k", [&]() -> int {
        std::string path = mount_point + "/old.set";
        base::replace_file(path, as_bytes("old"));
        // The old file has to be written before this remount. Code 99 is the one in_private_tmpfs
        // turns into -1, so a refused remount skips the test and does not fail it.
        if (::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 99;
        try {
            base::replace_file(path, as_bytes("new"));
            return 11;
        } catch (const base::WriteError&) {
        }
        // Reading still works on a read-only mount, so the old contents can be compared.
        return test_support::slurp(path) == "old" ? 0 : 12;
    });
    if (result == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
    EXPECT_EQ(result, 0);
}

} // namespace

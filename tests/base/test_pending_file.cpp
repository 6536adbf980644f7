// New files written under a locked temporary name beside the one they replace.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/pending_file.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view suffix = ".part";

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool write_text(int fd, std::string_view text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void age(const std::string& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The new file is made beside its target under our naming, with the replaced file's permissions
// from the start (or a new file's), and takes the target's name only when committed.
TEST(PendingFile, ACommittedFileTakesTheNameWithTheReplacedFilesMode) {
    test_support::TempDir dir;
    struct Case {
        const char* name;
        bool existing;
        mode_t mode; ///< of the existing file, or the one expected of a new file under umask 027
    } cases[] = {{"new", false, 0640}, {"private", true, 0600}, {"shared", true, 0664}};
    const mode_t old_mask = ::umask(027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.path() + "/" + c.name + ".set";
        if (c.existing) {
            dir.write(std::string(c.name) + ".set", "old");
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        }
        base::PendingFile file(target, suffix, 0666);
        ASSERT_TRUE(file.created()) << std::strerror(file.error());
        EXPECT_EQ(fs::path(file.path()).parent_path(), fs::path(dir.path()));
        EXPECT_TRUE(base::is_pending_name(fs::path(file.path()).filename().string(), suffix,
                                          std::string(c.name) + ".set"));
        struct stat st {};
        ASSERT_EQ(::fstat(file.fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the contents are exposed while written";
        ASSERT_TRUE(write_text(file.fd(), "new"));
        EXPECT_EQ(test_support::slurp(target), c.existing ? "old" : "");
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(test_support::slurp(target), "new");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_FALSE(fs::exists(file.path()));
    }
    ::umask(old_mask);
    // The replaced file's owner is kept where the system lets us give it.
    const std::string theirs = dir.write("theirs.set", "old");
    if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0) {
        base::PendingFile file(theirs, suffix, 0666);
        ASSERT_TRUE(file.commit());
        struct stat st {};
        ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

// A file never committed, or whose rename fails, removes its temporary and nothing else: the file
// it would have replaced and its neighbours stay as they were.
TEST(PendingFile, AFailureRemovesOnlyTheTemporary) {
    test_support::TempDir dir;
    const std::string target = dir.write("views.pvf", "old");
    dir.write(".views.pvf.0123456789abcdef.tmp", "another writer's");
    fs::create_directory(dir.path() + "/sub");
    const std::vector<std::string> before = names_in(dir.path());
    std::string temporary;
    {
        base::PendingFile file(target, suffix, 0666);
        ASSERT_TRUE(file.created());
        temporary = file.path();
        ASSERT_TRUE(write_text(file.fd(), "half"));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(test_support::slurp(target), "old");
    {
        base::PendingFile file(dir.path() + "/sub", suffix, 0666);
        ASSERT_TRUE(file.created());
        EXPECT_FALSE(file.commit()); // a directory is not replaced by a file
        file.discard();
        EXPECT_FALSE(fs::exists(file.path()));
    }
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_TRUE(fs::is_directory(dir.path() + "/sub"));
    // Nothing is made where the directory is missing, and the reason is given.
    base::PendingFile nowhere(dir.path() + "/missing/f.set", suffix, 0666);
    EXPECT_FALSE(nowhere.created());
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_FALSE(nowhere.commit());
}

// A name that is a symbolic link (relative, absolute, in a chain, or to a file not yet there) leads
// to the file replaced, in its own directory; the links stay. Links that cannot be followed give no
// target.
TEST(PendingFile, ALinksTargetIsTheFileReplaced) {
    test_support::TempDir dir;
    const std::string real = dir.write("data/real.set", "old");
    const std::string link = dir.path() + "/link.set", chain = dir.path() + "/chain.set";
    ASSERT_EQ(::symlink("data/real.set", link.c_str()), 0);
    ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0);
    const std::optional<std::string> target = base::link_target(chain);
    ASSERT_TRUE(target);
    EXPECT_TRUE(fs::equivalent(*target, real));
    {
        base::PendingFile file(*target, suffix, 0666);
        ASSERT_TRUE(file.created());
        EXPECT_TRUE(fs::equivalent(fs::path(file.path()).parent_path(), dir.path() + "/data"));
        ASSERT_TRUE(write_text(file.fd(), "new"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(test_support::slurp(real), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chain));

    const std::string dangling = dir.path() + "/dangling.set";
    ASSERT_EQ(::symlink("data/later.set", dangling.c_str()), 0);
    const std::optional<std::string> later = base::link_target(dangling);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, dir.path() + "/data/later.set");

    const std::string loop = dir.path() + "/loop.set";
    ASSERT_EQ(::symlink("loop.set", loop.c_str()), 0);
    EXPECT_FALSE(base::link_target(loop));
    EXPECT_EQ(errno, ELOOP);
}

// A temporary being written is locked, so the stale clean-up leaves it however old it looks; the
// one a writer killed midway left is removed, and names not exactly ours, or of another target,
// stay.
TEST(PendingFile, TheCleanUpTellsALiveTemporaryFromAKilledWritersByItsLock) {
    test_support::TempDir dir;
    const std::string target = dir.path() + "/plant.set";
    const pid_t child = ::fork();
    if (child == 0) {
        base::PendingFile file(target, suffix, 0666);
        if (!file.created() || !write_text(file.fd(), "half")) ::_exit(1);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> killed;
    for (const std::string& name : names_in(dir.path()))
        if (base::is_pending_name(name, suffix, "plant.set")) killed.push_back(dir.path() + "/" + name);
    ASSERT_EQ(killed.size(), 1u) << "the killed writer left its temporary";
    age(killed.front());

    base::PendingFile live(target, suffix, 0666);
    ASSERT_TRUE(live.created());
    age(live.path());
    const int other = ::open(live.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
    const std::vector<std::string> kept = {dir.write(".plant.dst.0123456789abcdef.part", "x"),
                                           dir.write(".plant.set.0123456789abcdef.tmp", "x"),
                                           dir.write(".plant.set.0123456789abcdeg.part", "x")};
    for (const std::string& k : kept)
        age(k);

    base::remove_stale_pending_files(dir.path(), suffix, "plant.set");
    EXPECT_FALSE(fs::exists(killed.front()));
    EXPECT_TRUE(fs::exists(live.path())) << "a file being written lost its temporary";
    for (const std::string& k : kept)
        EXPECT_TRUE(fs::exists(k)) << k;
    ASSERT_TRUE(live.commit());
    EXPECT_TRUE(fs::exists(target));
}

} // namespace

/*
 * Exercises the directory, registry, event and socket layers that an instance and its clients
 * share, against real files, locks, threads and in one test a second process. The fixtures give a
 * test a fresh directory under /tmp/api and point the environment at it, and the socket fixture
 * adds a worker thread that takes, replies to and finishes requests. Tests that must control the
 * order themselves listen without that worker and make those calls on their own thread. The usual
 * path is to open the directory, claim a record, create its event and socket, then connect a
 * client whose request brings back a block, is answered, and ends with a status. A taken request
 * has to be finished before the same client's next one can be taken.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_event.hpp"
#include "platform/host/ipc_registry.hpp"
#include "platform/host/ipc_transport.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

/// A private directory of the test's own, named by the override variable.
struct IpcDir : ::testing::Test {
    std::string dir;
    void SetUp() override {
        fs::create_directories("/tmp/api");
        // mkdtemp writes over the six X in place, so the pattern has to be a writable array. The
        // directory it makes has mode 0700, which the tests that pass it to ipc_dir_open depend
        // on.
        char pattern[] = "/tmp/api/ipc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(ipc_dir_variable, dir.c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the whole process, so these tests have to run one after another
        // within it. It is unset here, not put back to a value it may have had before the test.
        unsetenv(ipc_dir_variable);
        fs::remove_all(dir);
    }
};

/// Whether two paths lead to the same directory.
bool same_directory(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a directory however its path is spelled. The text cannot
    // be compared, since the opened path need not read like the configured one. A stat that fails
    // on either side gives false.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

TEST_F(IpcDir, TrustsOnlyAPrivateDirectoryOfTheUser) {
    std::string error;
    auto opened = ipc_dir_open(&error);
    ASSERT_TRUE(opened) << error;
    EXPECT_TRUE(same_directory(*opened, dir));
    // ipc_dir_shown leads back from the opened path to the configured name, so a file under the
    // opened directory is shown under dir.
    EXPECT_EQ(ipc_dir_shown(*opened + "/x"), dir + "/x");
    // Mode 0755 lets others look but not write, and that already has to be refused. The mode goes
    // back to 0700 before the link is tried, so that the link is the only reason left for a
    // refusal.
    chmod(dir.c_str(), 0755);
    EXPECT_FALSE(ipc_dir_open(&error));
    EXPECT_NE(error.find("open to other users"), std::string::npos);
    chmod(dir.c_str(), 0700);
    const std::string link = dir + "-link";
    fs::create_directory_symlink(dir, link);
    setenv(ipc_dir_variable, link.c_str(), 1);
    EXPECT_FALSE(ipc_dir_open(&error));
    // The link stands beside dir, not inside it, so the remove_all in TearDown would leave it
    // behind.
    fs::remove(link);
    // A directory that does not exist yet is made by the open itself, so the parent is all that
    // has to be there.
    const std::string fresh = dir + "/inner";
    setenv(ipc_dir_variable, fresh.c_str(), 1);
    opened = ipc_dir_open(&error);
    ASSERT_TRUE(opened) << error;
    EXPECT_TRUE(same_directory(*opened, fresh));
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    // st_mode also carries the file type: a private directory reads as octal 040700, and the mask
    // leaves 0700 to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Asked again, the same directory comes through the descriptor already kept for it.
    EXPECT_EQ(ipc_dir_open(&error), opened);
}

/// The runtime directory of the environment for one test, the override variable unset.
struct RuntimeDir : ::testing::Test {
    std::string runtime;
    // Stays empty when the variable was not set at all. TearDown has to tell that from a set
    // value, because the first is undone by unsetting and the second by restoring.
    std::optional<std::string> saved;
    void SetUp() override {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved = v;
        fs::create_directories("/tmp/api");
        // create_directories follows the umask and leaves the mode of an existing directory alone,
        // so the mode is set by hand. Others must be able to pass through this parent, or the
        // child process that plays another user could not reach the runtime directory below it.
        chmod("/tmp/api", 0755);
        char pattern[] = "/tmp/api/runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        unsetenv(ipc_dir_variable);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        if (saved)
            setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime);
    }
    // Built from the effective user id, so user 1000 gets a name ending in -1000. The directory
    // lies outside runtime, so TearDown does not remove it and it outlasts the test, with whatever
    // records it holds.
    static std::string fallback() { return "/tmp/panoscope-" + std::to_string(geteuid()); }
};

TEST_F(RuntimeDir, ARuntimeDirectoryOthersCanChangeIsPassedOverForThePrivateOneInTmp) {
    EXPECT_EQ(ipc_dir_path(), runtime + "/panoscope");
    EXPECT_EQ(ipc_dir_notice(), "");
    // The three modes are writable by everyone, writable by the group alone, and writable by
    // everyone with the sticky bit, as /tmp itself is. The sticky bit earns no exception: each of
    // them must lead to the fallback.
    for (const mode_t mode : {0777, 0770, 01777}) {
        chmod(runtime.c_str(), mode);
        EXPECT_EQ(ipc_dir_path(), fallback()) << std::oct << mode;
        EXPECT_EQ(ipc_dir_notice(), "the runtime directory '" + runtime +
                                        "' can be written by other users; the interface's files go to '" +
                                        fallback() + "' instead");
        std::string error;
        const auto opened = ipc_dir_open(&error);
        ASSERT_TRUE(opened) << error;
        EXPECT_TRUE(same_directory(*opened, fallback()));
        // Passing the runtime directory over also means leaving nothing in it, not even an empty
        // folder.
        EXPECT_FALSE(fs::exists(runtime + "/panoscope"));
    }
    // The choice is made anew at each call, not remembered: once the mode is private again the
    // runtime directory is back in use.
    chmod(runtime.c_str(), 0700);
    EXPECT_EQ(ipc_dir_path(), runtime + "/panoscope");
}

// The order is the point: the directory is opened first, and only then renamed, with a link to an
// empty directory put under its old name. Paths built from the opened value must go on leading to
// the renamed directory, so the registry and the socket turn up in moved while target stays empty.
TEST_F(IpcDir, AFolderSwappedForALinkAfterItWasOpenedGetsNoneOfTheInstancesFiles) {
    const std::string inner = dir + "/inner", moved = dir + "/moved", target = dir + "/target";
    setenv(ipc_dir_variable, inner.c_str(), 1);
    std::string error;
    const auto opened = ipc_dir_open(&error);
    ASSERT_TRUE(opened) << error;
    fs::rename(inner, moved);
    fs::create_directory(target);
    fs::create_directory_symlink(target, inner);
    auto claim = registry_claim(*opened, 101, "plant.dgn", "/data", &error);
    ASSERT_TRUE(claim) << error;
    auto event = IpcEvent::create(registry_event_path(*opened, claim->record()), &error);
    ASSERT_TRUE(event) << error;
    auto server = IpcServer::listen(registry_socket_path(*opened, claim->record()), {}, &error);
    ASSERT_TRUE(server) << error;
    // The periodic check finds the registry where the instance made it, not through the link.
    EXPECT_TRUE(claim->renew());
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(fs::is_regular_file(moved + "/" + registry_file_name));
    // The socket's name ends in the record number, and the first claim in a fresh registry gets
    // record 1.
    EXPECT_TRUE(fs::is_socket(moved + "/Panoscope_API_1.sock"));
    server.reset();
}

TEST_F(RuntimeDir, AnotherUserCannotSteerTheInstancesFilesThroughAWorldWritableRuntimeDirectory) {
    // Changing to another user's id needs privilege, so without root the test is skipped and does
    // not fail.
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    constexpr uid_t nobody = 65534;
    chmod(runtime.c_str(), 0777);
    std::string error;
    const auto opened = ipc_dir_open(&error);
    ASSERT_TRUE(opened) << error;
    // The other user moves the private folder aside, if it is there, and puts a link to a
    // directory of its own in its place.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path. Returning would run the rest of the test and
    // TearDown in the copy as well, and remove the directory under the parent. Each failing step
    // has its own exit code, and the raw status printed by the parent holds it times 256, so 768
    // means code 3, the mkdir.
    if (child == 0) {
        // The group is changed first, because a process that has given up the root user id may no
        // longer change its group.
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0) _exit(2);
        // The result is not looked at: with no folder there the rename fails and the following
        // steps work all the same. A folder that is there and could not be moved makes the symlink
        // call fail, which ends in code 4.
        rename((runtime + "/panoscope").c_str(), (runtime + "/moved").c_str());
        if (mkdir((runtime + "/theirs").c_str(), 0777) != 0) _exit(3);
        if (symlink("theirs", (runtime + "/panoscope").c_str()) != 0) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto claim = registry_claim(*opened, 101, "plant.dgn", "/data", &error);
    ASSERT_TRUE(claim) << error;
    auto event = IpcEvent::create(registry_event_path(*opened, claim->record()), &error);
    ASSERT_TRUE(event) << error;
    EXPECT_TRUE(claim->renew());
    EXPECT_TRUE(fs::is_empty(runtime + "/theirs"));
    EXPECT_EQ(ipc_dir_path(), fallback());
    // At least one, not exactly one: the fallback directory is shared by everything this user runs
    // and is not emptied between tests, so records of other live instances may be listed too.
    EXPECT_TRUE(registry_live_records(*opened).size() >= 1);
    // Nothing removes the fallback directory afterwards, so the record is cleared by hand.
    // Dropping the claim alone would release its lock but leave the record marked as in use.
    claim->mark_free();
}

// The process ids are only numbers written into the records. A record counts as live through the
// lock its claim holds, which is why one test process can play several instances and why letting a
// claim go is enough to play a death.
TEST_F(IpcDir, RecordsAreClaimedInOrderAndTakenOverWhenTheirInstanceIsGone) {
    std::string error;
    auto first = registry_claim(dir, 101, "plant.dgn", "/data/plants", &error);
    auto second = registry_claim(dir, 102, "other.dgn", "/data", &error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(first->record(), 1u);
    EXPECT_EQ(second->record(), 2u);
    auto live = registry_live_records(dir);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].pid, 101u);
    EXPECT_EQ(live[0].name, "plant.dgn");
    EXPECT_EQ(live[0].directory, "/data/plants");
    EXPECT_EQ(live[0].version, registry_version);
    EXPECT_EQ(live[0].target, 1u);
    // The first instance dies without clearing its record: the lock goes, the in-use word stays.
    first.reset();
    live = registry_live_records(dir);
    ASSERT_EQ(live.size(), 1u);
    // The list holds live records only, so a position in it is not a record number: after the
    // first instance is gone, entry 0 is record 2. Code that needs the record has to read number.
    EXPECT_EQ(live[0].number, 2u);
    auto third = registry_claim(dir, 103, "third.dgn", "/x", &error);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->record(), 1u);
    EXPECT_EQ(fs::file_size(dir + "/" + registry_file_name), registry_bytes);
}

TEST_F(IpcDir, ACountAboveTheRecordsIsNotTrustedAndAFullRegistryRefuses) {
    std::string error;
    // The claims have to stay alive in this vector. One that went out of scope would give up its
    // lock, its record would be taken over by the next claim, and the registry would never fill.
    std::vector<RegistryClaim> claims;
    for (int i = 0; i < 25; ++i) {
        auto c = registry_claim(dir, 1000 + i, "f", "d", &error);
        ASSERT_TRUE(c) << error;
        claims.push_back(std::move(*c));
    }
    EXPECT_EQ(claims.back().record(), 25u);
    EXPECT_FALSE(registry_claim(dir, 2000, "f", "d", &error));
    EXPECT_NE(error.find("held"), std::string::npos);
    // A header that claims a thousand records still yields at most the 25 that exist.
    {
        FILE* f = fopen((dir + "/" + registry_file_name).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, 8, SEEK_SET);
        // Little-endian bytes of the count at offset 8 of the header: 0xE8 is 232 and 0x03 stands
        // for 768, together 1000. The file is opened with r+b, so everything around these four
        // bytes is kept.
        const unsigned char big[4] = {0xE8, 0x03, 0, 0};
        fwrite(big, 1, 4, f);
        fclose(f);
    }
    EXPECT_EQ(registry_live_records(dir).size(), 25u);
    EXPECT_FALSE(registry_claim(dir, 2000, "f", "d", &error));
}

TEST_F(IpcDir, ARegistryCutShortIsLaidOutAgainByTheNextClaim) {
    std::string error;
    auto first = registry_claim(dir, 101, "plant.dgn", "/data", &error);
    ASSERT_TRUE(first) << error;
    const std::string path = dir + "/" + registry_file_name;
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    // A registry of the wrong length lists nobody, although the first instance still holds its
    // lock.
    EXPECT_TRUE(registry_live_records(dir).empty());
    auto second = registry_claim(dir, 102, "other.dgn", "/data", &error);
    ASSERT_TRUE(second) << error;
    // The record's lock is a file of its own, which cutting the registry does not touch. Number 1
    // therefore stays taken even though its entry is lost, and the newcomer gets 2. The first
    // instance is missing from the list until it renews.
    EXPECT_EQ(second->record(), 2u) << "record 1's instance still runs";
    EXPECT_EQ(fs::file_size(path), registry_bytes);
    const auto live = registry_live_records(dir);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].pid, 102u);
}

TEST_F(IpcDir, AnInstanceEntersItselfAgainWhenTheRegistryIsCutReplacedRemovedOrWrittenOver) {
    std::string error;
    auto first = registry_claim(dir, 101, "plant.dgn", "/data", &error);
    auto second = registry_claim(dir, 102, "other.dgn", "/data", &error);
    ASSERT_TRUE(first && second) << error;
    const std::string path = dir + "/" + registry_file_name;
    auto both_listed = [&] {
        const auto live = registry_live_records(dir);
        return live.size() == 2 && live[0].pid == 101 && live[0].name == "plant.dgn" && live[1].pid == 102 &&
               live[1].number == 2;
    };
    // Renewing an undamaged registry must succeed and leave the list as it was, so this call also
    // gives the loop below a whole registry to start from.
    EXPECT_TRUE(first->renew());
    ASSERT_TRUE(both_listed());
    // The four cases are a file cut to nothing, one replaced by zeros, one removed, and one with a
    // single field overwritten. The functions return void because a failing ASSERT macro returns
    // from the function it stands in. It therefore ends only that step, and the loop's own checks
    // still follow.
    const auto damage = std::vector<std::function<void()>>{
        [&] { ASSERT_EQ(truncate(path.c_str(), 0), 0); },
        [&] {
            fs::remove(path);
            FILE* f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // The replacement has the right size, and the chmod below gives it an owner-only mode,
            // so neither length nor permissions set it apart. Only the contents can tell the
            // renewal that its entry is gone.
            const std::vector<char> zeros(registry_bytes, 0);
            fwrite(zeros.data(), 1, zeros.size(), f);
            fclose(f);
            chmod(path.c_str(), 0600);
        },
        [&] { fs::remove(path); },
        [&] {
            FILE* f = fopen(path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            fseek(f, long(registry_record_bytes) + 8, SEEK_SET); // record 1's process id
            // Read as a little-endian number these bytes are 9 + 9 * 256 = 2313, which is not 101,
            // so the list no longer matches until the first instance writes its own id back.
            const unsigned char other[4] = {9, 9, 0, 0};
            fwrite(other, 1, 4, f);
            fclose(f);
        },
    };
    for (std::size_t i = 0; i < damage.size(); ++i) {
        damage[i]();
        // The damage has to show before the renewals, or their success would prove nothing. Both
        // instances renew in each round, so the next kind of damage again meets a whole registry.
        EXPECT_FALSE(both_listed()) << i;
        EXPECT_TRUE(first->renew()) << i;
        EXPECT_TRUE(second->renew()) << i;
        EXPECT_TRUE(both_listed()) << i;
        EXPECT_EQ(fs::file_size(path), registry_bytes) << i;
    }
}

TEST_F(IpcDir, AnotherProgramHoldingTheRegistrysLockHoldsNobodyUp) {
    std::string error;
    auto first = registry_claim(dir, 101, "plant.dgn", "/data", &error);
    ASSERT_TRUE(first) << error;
    const std::string path = dir + "/" + registry_file_name;
    // Another open description of the file is another holder, as another program would be.
    const int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    {
        // The record is made wrong while the lock is held elsewhere, so the renewal has real work
        // to do. The look-up that follows has to find 101 again, not the 2313 written here.
        FILE* f = fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        fseek(f, long(registry_record_bytes) + 8, SEEK_SET); // record 1's process id
        const unsigned char wrong[4] = {9, 9, 0, 0};
        fwrite(wrong, 1, 4, f);
        fclose(f);
    }
    // Each step runs beside the test, which lets go of the lock only if a step is still waiting
    // after ten seconds: a step that waits for the lock fails instead of hanging.
    auto without_waiting = [&](const char* what, auto step) {
        // The step needs a thread of its own, which launch::async guarantees. With a deferred
        // start wait_for would report neither ready nor a time-out, and the step would run only
        // inside wait, on this thread.
        auto done = std::async(std::launch::async, step);
        const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!in_time) flock(other, LOCK_UN);
        EXPECT_TRUE(in_time) << what << " waited for the lock";
        done.wait();
        // Taken again after a step that had to be let through, so that the next step meets the
        // same held lock.
        if (!in_time) flock(other, LOCK_EX);
    };
    without_waiting("the renewal", [&] { EXPECT_TRUE(first->renew()); });
    without_waiting("the look-up", [&] {
        const auto live = registry_live_records(dir);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].pid, 101u);
    });
    without_waiting("a claim", [&] {
        auto second = registry_claim(dir, 102, "other.dgn", "/data", &error);
        ASSERT_TRUE(second) << error;
        EXPECT_EQ(second->record(), 2u);
        EXPECT_EQ(registry_live_records(dir).size(), 2u) << "the claim wrote over the other record";
    });
    close(other);
}

TEST_F(IpcDir, AnInstanceReplacesLinksWhereItsFilesBelongWithoutWritingThroughThem) {
    const std::string target = dir + "/target";
    { std::ofstream(target) << "keep"; }
    const std::string path = dir + "/" + registry_file_name;
    // Links to one file stand at every place the instance will use: the registry, and the lock,
    // event and socket of record 1. A write that followed any of them would alter the target's
    // four bytes.
    fs::create_symlink(target, path);
    fs::create_symlink(target, registry_lock_path(dir, 1));
    fs::create_symlink(target, registry_event_path(dir, 1));
    fs::create_symlink(target, registry_socket_path(dir, 1));
    std::string error;
    auto claim = registry_claim(dir, 101, "plant.dgn", "/data", &error);
    ASSERT_TRUE(claim) << error;
    EXPECT_EQ(claim->record(), 1u);
    auto event = IpcEvent::create(registry_event_path(dir, 1), &error);
    ASSERT_TRUE(event) << error;
    auto server = IpcServer::listen(registry_socket_path(dir, 1), {}, &error);
    ASSERT_TRUE(server) << error;
    // symlink_status looks at the entry itself. Asking is_regular_file about the plain path would
    // follow a remaining link to the target, which is also a regular file, and the check would
    // pass with the link still in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(registry_lock_path(dir, 1))));
    EXPECT_TRUE(fs::is_socket(fs::symlink_status(registry_socket_path(dir, 1))));
    // A link put in the registry's place while the instance runs goes at its next check.
    fs::remove(path);
    fs::create_symlink(target, path);
    EXPECT_TRUE(claim->renew());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(registry_live_records(dir).size(), 1u);
    // Still the four letters of keep: nothing was added and nothing was cut off through a link.
    EXPECT_EQ(fs::file_size(target), 4u);
}

TEST(RegistryText, NameAndDirectoryAreCutSoTheLastByteStaysZero) {
    const std::string name(20, 'n');
    const std::string directory(400, 'd');
    // The area holds the name, a zero, the directory and a closing zero. Twenty letters fill 0 to
    // 19, the zero is at 20 and the directory starts at 21. It can run to 298, so 278 of its 400
    // bytes are kept.
    const auto area = registry_pack_text(name, directory);
    ASSERT_EQ(area.size(), registry_text_bytes);
    EXPECT_EQ(area[20], 0);
    EXPECT_EQ(area[21], 'd');
    EXPECT_EQ(area[298], 'd'); // 299 - 21 = 278 bytes of directory
    EXPECT_EQ(area[299], 0);
    // A name of 500 is cut to 298 bytes, at 0 to 297. The last two bytes stay for its own zero and
    // for the end of a directory that has no room left, so both strings still end within the area.
    const auto huge = registry_pack_text(std::string(500, 'n'), "d");
    EXPECT_EQ(huge[297], 'n');
    EXPECT_EQ(huge[298], 0);
    EXPECT_EQ(huge[299], 0);
}

TEST_F(IpcDir, AnEventWakesItsWaiterWhenSet) {
    std::string error;
    auto instance = IpcEvent::create(registry_event_path(dir, 1), &error);
    ASSERT_TRUE(instance) << error;
    auto client = IpcEvent::open(registry_event_path(dir, 1));
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->is_set());
    // With nothing set, the wait has to run its 20 ms out and return false, not report a wake-up.
    EXPECT_FALSE(client->wait(20));
    std::thread setter([&] {
        // The pause makes it likely that the client is already waiting when the event is set, so
        // that it is woken and does not just find the event set. The ten seconds below are only an
        // upper bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        instance->set();
    });
    EXPECT_TRUE(client->wait(10000));
    setter.join();
    instance->reset();
    EXPECT_FALSE(client->is_set());
    // Opening does not create: record 2 has no event, so the client gets nothing back.
    EXPECT_FALSE(IpcEvent::open(registry_event_path(dir, 2)));
}

/// Waits up to ten seconds for a condition the server's thread brings about.
template <typename Fn> bool eventually(Fn fn) {
    // Stops at the first success, which matters because some conditions have effects: several
    // tests take a request inside fn and keep it. Another call after a success would overwrite the
    // request just taken.
    for (int i = 0; i < 10000; ++i) {
        if (fn()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fn();
}

/// Options for a test server of record, pid and the only user it takes.
IpcServer::Options options_for(std::uint32_t record, std::uint32_t pid, std::uint32_t uid) {
    IpcServer::Options o;
    o.record = record;
    o.pid = pid;
    o.allowed_uid = uid;
    return o;
}

/// A server whose requests a thread answers by echoing the block back as the reply, then the
/// status 1000 + the function number, or, with status_is_answer, the client's answer.
struct Transport : IpcDir {
    std::unique_ptr<IpcServer> server;
    std::string path;
    // This flag and the next are atomic because the test's thread sets them while the worker reads
    // them.
    std::atomic<bool> stop{false};
    std::atomic<bool> status_is_answer{false};
    std::thread worker;

    void start(std::uint32_t uid, IpcServer::Options options = options_for(3, 4242, 0)) {
        path = registry_socket_path(dir, 3);
        std::string error;
        // The uid argument replaces whatever the options carry, which is why tests that build
        // their own options for this fixture pass 0 as the user.
        options.allowed_uid = uid;
        server = IpcServer::listen(path, options, &error);
        // A failing ASSERT leaves only start, not the test that called it. The worker is then
        // never started, and TearDown allows for that by asking joinable.
        ASSERT_TRUE(server) << error;
        worker = std::thread([this] {
            while (!stop) {
                // take does not wait for a request, so the worker asks again every millisecond.
                // That also lets it notice stop soon after TearDown sets it.
                auto r = server->take();
                if (!r) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // A taken request is finished exactly once on either path. Where the reply could
                // not be sent there will be no answer to pass on, so the request ends with the
                // ordinary status even when status_is_answer is set.
                const bool sent = server->reply(r->connection, r->block);
                if (sent && status_is_answer)
                    server->finish_with_answer(r->connection);
                else
                    server->finish(r->connection, r->function + 1000);
            }
        });
    }
    void TearDown() override {
        // The worker uses the server through the pointer, so it is stopped and joined before the
        // server goes. The directory is removed last, when no socket in it is in use.
        stop = true;
        if (worker.joinable()) worker.join();
        server.reset();
        IpcDir::TearDown();
    }
};

TEST_F(Transport, ARequestGetsItsReplyBlockAndStatus) {
    start(geteuid());
    std::string error;
    auto client = IpcClient::connect(path, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->record(), 3u);
    EXPECT_EQ(client->pid(), 4242u);
    // An empty block, a tiny one, and one large enough that it need not pass through the socket in
    // one piece.
    for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(300000)}) {
        std::vector<std::uint8_t> block(size);
        for (std::size_t i = 0; i < size; ++i)
            block[i] = std::uint8_t(i * 7);
        std::vector<std::uint8_t> got;
        auto status = client->call(7, block, [&](std::span<const std::uint8_t> b) {
            got.assign(b.begin(), b.end());
            // The answer 55 must not come out as the status: with status_is_answer off the worker
            // ends function 7 with 7 + 1000 = 1007.
            return 55u;
        });
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1007u);
        EXPECT_EQ(got, block);
    }
    // A request whose status is the client's answer gets it once the answer has come.
    status_is_answer = true;
    // The smallest and the largest value are ordinary answers. call returns an optional, so an
    // answer of 0 stays distinct from having no status at all.
    for (std::uint32_t answer : {0u, 55u, 0xFFFFFFFFu})
        EXPECT_EQ(client->call(7, {}, [&](std::span<const std::uint8_t>) { return answer; }), answer);
}

TEST_F(Transport, AnotherUsersConnectionIsRefused) {
    // The test cannot easily connect as somebody else, so the server is told to take only the next
    // user id, and this process becomes the stranger.
    start(geteuid() + 1);
    std::string error;
    EXPECT_FALSE(IpcClient::connect(path, &error, 2000));
}

TEST_F(Transport, BrokenFramesEndOnlyTheirOwnConnection) {
    start(geteuid());
    std::string error;
    auto good = IpcClient::connect(path, &error);
    auto oversized = IpcClient::connect(path, &error);
    auto unknown = IpcClient::connect(path, &error);
    ASSERT_TRUE(good && oversized && unknown);
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 1, {});
    // Bytes 8 to 11 of a frame hold the payload length, lowest byte first, so this announces
    // 0x7FFFFFFF, or 2147483647 bytes.
    frame[8] = 0xFF, frame[9] = 0xFF, frame[10] = 0xFF, frame[11] = 0x7F; // length far past the limit
    ASSERT_TRUE(oversized->send_raw(frame));
    // A connection ended by the server shows as a call that returns no status. The two seconds
    // only bound the wait.
    EXPECT_FALSE(oversized->call(0, {}, {}, 2000));
    frame.clear();
    frame_append(frame, FrameKind(99), 1, {});
    ASSERT_TRUE(unknown->send_raw(frame));
    EXPECT_FALSE(unknown->call(0, {}, {}, 2000));
    // This client was connected before both broken frames were sent, and function 2 still ends
    // with 1002.
    EXPECT_EQ(good->call(2, {}, {}, 5000), 1002u);
}

TEST_F(Transport, ClientsThatNeverTakeTheirRepliesHoldNobodyUpAndAreDroppedAtTheLimit) {
    auto options = options_for(3, 4242, 0);
    options.reply_time_limit = std::chrono::milliseconds(1500);
    // The worker then ends each request with the client's answer, so a client that never reads
    // leaves its request open until the time limit closes it.
    status_is_answer = true;
    start(geteuid(), options);
    std::string error;
    std::vector<IpcClient> silent;
    for (int i = 0; i < 3; ++i) {
        auto c = IpcClient::connect(path, &error);
        ASSERT_TRUE(c) << error;
        std::vector<std::uint8_t> frame;
        frame_append(frame, FrameKind::request, 56, std::vector<std::uint8_t>(12));
        ASSERT_TRUE(c->send_raw(frame)); // and never reads its reply
        // The clients are kept alive on purpose. Destroying one would close its connection, and
        // the drop counted below would come from that and not from the limit.
        silent.push_back(std::move(*c));
    }
    auto other = IpcClient::connect(path, &error);
    ASSERT_TRUE(other);
    // Served while the three still owe their answers, well within the limit that drops them.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(other->call(
                  4, {}, [](std::span<const std::uint8_t>) { return 7u; }, 1000),
              7u);
    // One worker serves everybody. Had it waited for a silent client's answer, this call would
    // have taken at least the 1500 ms of the limit, and its own 1000 ms would have run out first.
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.reply_time_limit);
    EXPECT_TRUE(eventually([&] { return server->connection_count() == 1; }));
    for (IpcClient& c : silent)
        EXPECT_FALSE(c.call(0, {}, {}, 2000)) << "a client that did not answer in time is dropped";
}

TEST_F(IpcDir, AClientsNextRequestIsServedOnlyOnceItHasAnsweredItsReply) {
    const std::string path = registry_socket_path(dir, 4);
    std::string error;
    auto server = IpcServer::listen(path, options_for(4, 1, geteuid()), &error);
    ASSERT_TRUE(server) << error;
    auto client = IpcClient::connect(path, &error);
    ASSERT_TRUE(client);
    std::vector<std::uint8_t> two;
    frame_append(two, FrameKind::request, 6, {});
    frame_append(two, FrameKind::request, 1, {});
    // Both requests go out in one piece, so the second is on its way before the first has even
    // been taken.
    ASSERT_TRUE(client->send_raw(two));
    std::optional<IpcRequest> first;
    ASSERT_TRUE(eventually([&] { return bool(first = server->take()); }));
    ASSERT_TRUE(server->reply(first->connection, {}));
    server->finish(first->connection, 0);
    // has_request turns true as soon as the second request is queued, while take still gives
    // nothing. The first request is finished for the server, but the client has not yet sent the
    // answer frame that its reply calls for.
    ASSERT_TRUE(eventually([&] { return server->has_request(); }));
    EXPECT_FALSE(server->take()) << "served before the client took its reply";
    std::vector<std::uint8_t> answer;
    frame_append(answer, FrameKind::answer, 0, {});
    ASSERT_TRUE(client->send_raw(answer));
    std::optional<IpcRequest> second;
    ASSERT_TRUE(eventually([&] { return bool(second = server->take()); }));
    EXPECT_EQ(second->function, 1u);
    server->finish(second->connection, 0);
}

TEST_F(Transport, AfterAFaultNoNewClientReachesTheDyingServer) {
    start(geteuid());
    std::string error;
    auto connected = IpcClient::connect(path, &error);
    ASSERT_TRUE(connected) << error;
    // The server object and its worker live on here. What stops the newcomer is that the socket's
    // file has gone, so there is nothing left at the path to connect to.
    server->unlink_from_signal();
    EXPECT_FALSE(IpcClient::connect(path, &error, 5000));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Transport, AClientThatDiesReleasesAWaitingReply) {
    start(geteuid());
    std::string error;
    {
        auto dying = IpcClient::connect(path, &error);
        ASSERT_TRUE(dying);
        std::vector<std::uint8_t> frame;
        frame_append(frame, FrameKind::request, 1, std::vector<std::uint8_t>(10));
        ASSERT_TRUE(dying->send_raw(frame));
        // Gives the worker time to take the request and start on its reply before the closing
        // brace destroys the client. The other client's call then shows whether the worker got
        // free again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto other = IpcClient::connect(path, &error);
    ASSERT_TRUE(other);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(other->call(4, {}, {}, 10000), 1004u);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(15)); // far below the 20 s limit
}

} // namespace

namespace {

// The client of a request being served goes: the instance is woken to see it, and the client is
// no longer present, so that a request that waits for the user can give up.
TEST_F(IpcDir, TheClientOfARequestBeingServedThatGoesWakesTheInstance) {
    // Atomic because the hook may run on a thread other than the test's. It is declared ahead of
    // the server so that it outlives it.
    std::atomic<int> wakes{0};
    IpcServer::Options options = options_for(3, 4242, geteuid());
    options.wake = [&] { ++wakes; };
    const std::string path = registry_socket_path(dir, 3);
    auto server = IpcServer::listen(path, options, nullptr);
    ASSERT_TRUE(server);
    auto client = IpcClient::connect(path, nullptr);
    ASSERT_TRUE(client);
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 6, std::vector<std::uint8_t>(4));
    ASSERT_TRUE(client->send_raw(frame));
    std::optional<IpcRequest> r;
    for (int i = 0; i < 500 && !r; ++i) {
        r = server->take();
        if (!r) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(r);
    EXPECT_TRUE(server->client_present(r->connection));
    // Read only after the take, so that wake-ups caused by the arriving request are not mistaken
    // for the one that reports the client's departure.
    const int before = wakes;
    client.reset();
    for (int i = 0; i < 500 && wakes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(wakes, before) << "the instance is woken when the client goes";
    EXPECT_FALSE(server->client_present(r->connection));
    // A request is still owed its finish when nobody is left to receive the status; until then its
    // connection can be asked about.
    server->finish(r->connection, 0);
}

// A take that watches the connection of a request being served (one that waits for the user) takes
// the others' requests while that client stays, and none once it has gone: the request of a client
// that came after it went is never taken ahead of the end of what was served for it.
TEST_F(IpcDir, ATakeWatchingAServedClientTakesNothingOnceThatClientHasGone) {
    const std::string path = registry_socket_path(dir, 3);
    auto server = IpcServer::listen(path, options_for(3, 4242, geteuid()), nullptr);
    ASSERT_TRUE(server);
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 6, std::vector<std::uint8_t>(4));
    const auto send_one = [&] {
        auto c = IpcClient::connect(path, nullptr);
        if (c && !c->send_raw(frame)) c.reset();
        // Each time this is called no takeable request is left over from before, so a true result
        // means that this client's own request has arrived. A failed connect or send gives an
        // empty result, which the caller asserts on.
        for (int i = 0; i < 500 && c && !server->has_takeable_request(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return c;
    };
    auto served = send_one();
    ASSERT_TRUE(served);
    const auto first = server->take();
    ASSERT_TRUE(first);
    auto other = send_one();
    ASSERT_TRUE(other && server->has_takeable_request());
    const auto second = server->take(first->connection);
    ASSERT_TRUE(second) << "the watched client is there";
    server->finish(second->connection, 0);
    served.reset();
    auto later = send_one();
    ASSERT_TRUE(later && server->has_takeable_request());
    // A request is waiting, as the line before has checked, so an empty result can only come from
    // the watched client having gone. The plain take that follows gets the same request.
    EXPECT_FALSE(server->take(first->connection)) << "the watched client has gone";
    const auto third = server->take();
    ASSERT_TRUE(third) << "the later client's request still waits";
    server->finish(third->connection, 0);
    server->finish(first->connection, 0);
}

// A request that ends the instance (its exit) is finished just before the server closes: its status,
// and a large reply block before it, still reach the client, which reads all along.
TEST_F(IpcDir, WhatIsSentAsTheServerClosesStillReachesTheClient) {
    const std::string path = registry_socket_path(dir, 5);
    std::string error;
    // Whether the last bytes get through depends on timing between two threads, so one pass would
    // show little. The rounds alternate between no reply block and one of 3 MiB, which is 3145728
    // bytes.
    for (int round = 0; round < 40; ++round) {
        auto server = IpcServer::listen(path, options_for(5, 1, geteuid()), &error);
        ASSERT_TRUE(server) << error;
        auto client = IpcClient::connect(path, &error);
        ASSERT_TRUE(client) << error;
        const std::size_t reply_bytes = round % 2 ? 3u << 20 : 0;
        std::optional<std::uint32_t> status;
        std::size_t got = 0;
        std::thread caller([&] {
            status = client->call(37, {}, [&](std::span<const std::uint8_t> b) {
                got = b.size();
                return 0u;
            });
        });
        ASSERT_TRUE(eventually([&] { return server->has_takeable_request(); }));
        auto r = server->take();
        ASSERT_TRUE(r);
        if (reply_bytes) {
            ASSERT_TRUE(server->reply(r->connection, std::vector<std::uint8_t>(reply_bytes, 7)));
        }
        server->finish(r->connection, 1037);
        // The server is destroyed straight after finish, with no pause for the client to read, so
        // whatever is still unsent has to be delivered during the closing itself.
        server.reset();
        // status and got are plain variables written by the caller's thread, so they may be read
        // only after the join.
        caller.join();
        ASSERT_TRUE(status) << "round " << round;
        EXPECT_EQ(*status, 1037u);
        EXPECT_EQ(got, reply_bytes);
    }
}

// A client that never reads what it is sent holds the closing server up no longer than its limit.
TEST_F(IpcDir, AClientThatTakesNothingDoesNotHoldTheClosingServer) {
    const std::string path = registry_socket_path(dir, 6);
    std::string error;
    auto server = IpcServer::listen(path, options_for(6, 1, geteuid()), &error);
    ASSERT_TRUE(server) << error;
    auto client = IpcClient::connect(path, &error);
    ASSERT_TRUE(client) << error;
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 19, {});
    ASSERT_TRUE(client->send_raw(frame)); // and never reads
    ASSERT_TRUE(eventually([&] { return server->has_takeable_request(); }));
    auto r = server->take();
    ASSERT_TRUE(r);
    // reply returns true although the client has read none of the 8 MiB, so it does not wait for
    // the block to be taken. The rest is still pending when the server closes.
    ASSERT_TRUE(server->reply(r->connection, std::vector<std::uint8_t>(std::size_t(8) << 20, 1)));
    server->finish(r->connection, 0);
    const auto started = std::chrono::steady_clock::now();
    server.reset();
    // The five seconds on top of the limit are slack for a slow machine, not part of the promise.
    EXPECT_LT(std::chrono::steady_clock::now() - started, closing_time_limit + std::chrono::seconds(5));
}

TEST_F(IpcDir, ARequestOfAClientBeingServedIsNotTakenTwiceAtOnce) {
    const std::string path = registry_socket_path(dir, 4);
    std::string error;
    auto server = IpcServer::listen(path, options_for(4, 1, geteuid()), &error);
    ASSERT_TRUE(server) << error;
    auto client = IpcClient::connect(path, &error);
    ASSERT_TRUE(client);
    std::vector<std::uint8_t> two;
    frame_append(two, FrameKind::request, 6, {});
    frame_append(two, FrameKind::request, 1, {});
    ASSERT_TRUE(client->send_raw(two)); // a second request before the first has its status
    std::optional<IpcRequest> first;
    for (int i = 0; i < 2000 && !first; ++i) {
        first = server->take();
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->function, 6u);
    for (int i = 0; i < 200 && !server->has_request(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(server->has_request());
    // has_request counts queued requests, has_takeable_request only those whose client is not
    // being served. Here the first is true and the second false, because the queued request
    // belongs to the client of the open one.
    EXPECT_FALSE(server->has_takeable_request());
    EXPECT_FALSE(server->take());
    server->finish(first->connection, 0);
    // No reply was sent for the first request, so no answer is owed and finish alone frees the
    // client's next request.
    EXPECT_TRUE(server->has_takeable_request());
    auto second = server->take();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->function, 1u);
    server->finish(second->connection, 0);
}

} // namespace

namespace {

TEST(TransportTable, IsAsLargeAsTheDescriptorsAllowLessAShareForTheProgram) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::size_t size = connection_table_size();
    EXPECT_GE(size, 16u);
    // With a limit of 1024 the table must hold between 512 and 1023 connections. With no limit, or
    // one of 512 or less, only the floor of 16 is checked.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 512) {
        EXPECT_LT(size, std::size_t(limit.rlim_cur));
        EXPECT_GE(size, std::size_t(limit.rlim_cur) / 2);
    }
}

TEST_F(Transport, AFullTableMakesRoomByClosingTheConnectionThatHasMadeLeastProgress) {
    auto options = options_for(3, 4242, 0);
    options.connection_limit = 6;
    start(geteuid(), options);
    std::string error;
    std::vector<IpcClient> idle;
    for (std::size_t i = 0; i < options.connection_limit; ++i) {
        auto c = IpcClient::connect(path, &error);
        ASSERT_TRUE(c) << i << ": " << error;
        idle.push_back(std::move(*c));
    }
    // connect can return before the test sees the full count, so the table is known to be full
    // only after this wait. The steps below depend on it.
    ASSERT_TRUE(eventually([&] { return server->connection_count() == options.connection_limit; }));
    // The first finishes a frame: the second, silent since it came, has made least progress.
    EXPECT_EQ(idle[0].call(2, {}, {}, 5000), 1002u);
    auto fresh = IpcClient::connect(path, &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(fresh->call(2, {}, {}, 5000), 1002u);
    // The second and third clients have been equally silent, and the one that came earlier is
    // closed. The third still gets its status below, so just one place was cleared.
    EXPECT_FALSE(idle[1].call(2, {}, {}, 2000));
    EXPECT_EQ(idle[0].call(2, {}, {}, 5000), 1002u);
    EXPECT_EQ(idle[2].call(2, {}, {}, 5000), 1002u);
    EXPECT_EQ(server->connection_count(), options.connection_limit);
}

TEST_F(Transport, TricklingHeadersShutNoNewClientOut) {
    auto options = options_for(3, 4242, 0);
    options.connection_limit = 8;
    options.header_time_limit = std::chrono::milliseconds(300);
    start(geteuid(), options);
    std::string error;
    // As many connections as the table holds, each sending a byte of a header now and then and
    // connecting again when dropped.
    std::atomic<bool> done{false};
    std::atomic<int> dropped{0};
    std::vector<std::thread> tricklers;
    for (std::size_t i = 0; i < options.connection_limit; ++i)
        tricklers.emplace_back([&] {
            std::vector<std::uint8_t> frame;
            frame_append(frame, FrameKind::request, 1, {});
            while (!done) {
                std::string why;
                auto c = IpcClient::connect(path, &why, 200);
                if (!c) continue;
                for (std::size_t k = 0; k < frame.size() && !done; ++k) {
                    // A header is at least 12 bytes long, so one byte every 200 ms would need over
                    // two seconds, while the limit is 300 ms. Each connection is therefore dropped
                    // within its first few bytes, and the next send fails.
                    if (!c->send_raw(std::span(frame).subspan(k, 1))) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                ++dropped;
            }
        });
    // The probes start only after as many attempts have ended as the table has places, so that
    // they meet the steady coming and going and not the first rush.
    ASSERT_TRUE(eventually([&] { return dropped >= int(options.connection_limit); }));
    for (int probe = 0; probe < 5; ++probe) {
        const auto started = std::chrono::steady_clock::now();
        auto c = IpcClient::connect(path, &error, 2000);
        ASSERT_TRUE(c) << error;
        EXPECT_EQ(c->call(2, {}, {}, 2000), 1002u);
        // Connecting and the call may each take up to two seconds, but together they must stay
        // below two.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    done = true;
    for (auto& t : tricklers)
        t.join();
}

TEST_F(IpcDir, AClientThatFindsTheTableFullIsToldSoAndWaitsForRoom) {
    const std::string path = registry_socket_path(dir, 6);
    auto options = options_for(6, 1, geteuid());
    options.connection_limit = 2;
    std::string error;
    auto server = IpcServer::listen(path, options, &error);
    ASSERT_TRUE(server) << error;
    // Both places hold a client with a request in hand: neither can be closed for a newcomer.
    std::vector<IpcClient> busy;
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 1, {});
    for (int i = 0; i < 2; ++i) {
        auto c = IpcClient::connect(path, &error);
        ASSERT_TRUE(c) << error;
        ASSERT_TRUE(c->send_raw(frame));
        busy.push_back(std::move(*c));
    }
    std::optional<IpcRequest> served;
    ASSERT_TRUE(eventually([&] { return bool(served = server->take()); }));
    // One request has been taken, so this one belongs to the other client: one place is being
    // served, the other has a request queued.
    ASSERT_TRUE(eventually([&] { return server->has_request(); }));
    bool full = false;
    EXPECT_FALSE(IpcClient::connect(path, &error, 300, &full));
    EXPECT_TRUE(full);
    EXPECT_NE(error.find("no room"), std::string::npos) << error;
    // Room comes while the newcomer waits: one client is served and leaves.
    std::thread leave([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server->finish(served->connection, 0);
        // Erasing the client destroys it and closes its connection, which is what frees the place.
        // The main thread does not touch the vector until this thread has been joined.
        busy.erase(busy.begin());
    });
    auto waiting = IpcClient::connect(path, &error, 5000, &full);
    leave.join();
    ASSERT_TRUE(waiting) << error;
    EXPECT_EQ(waiting->record(), 6u);
}

// A newcomer told that there is no room asks again until its time is up; an attempt that its time
// runs out in, unanswered as a busy instance may leave it, still ends as told: no room.
TEST_F(IpcDir, ANewcomerToldThereIsNoRoomSaysSoWhenItsLastAttemptIsUnanswered) {
    const std::string path = registry_socket_path(dir, 7);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array. The strict comparison leaves at least one byte of the zeroed
    // structure after the path to end it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // The first attempt is told "full"; the next ones are taken and never answered.
    std::vector<int> taken;
    std::thread instance([&] {
        for (int n = 0; n < 3; ++n) {
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            if (n == 0) {
                std::vector<std::uint8_t> frame;
                frame_append(frame, FrameKind::full, 0, {});
                // MSG_NOSIGNAL keeps a client that has already left from ending the whole test
                // process with SIGPIPE; the send then just fails.
                [[maybe_unused]] const auto sent = send(c, frame.data(), frame.size(), MSG_NOSIGNAL);
                close(c);
            } else {
                // The connection is kept open and silent. Closing it would tell the client
                // something, and the attempt has to run out of time unanswered.
                taken.push_back(c);
            }
        }
    });
    std::string error;
    bool full = false;
    EXPECT_FALSE(IpcClient::connect(path, &error, 400, &full));
    EXPECT_TRUE(full);
    EXPECT_NE(error.find("no room"), std::string::npos) << error;
    // Closing a listener does not reliably wake a thread blocked in accept, so it is shut down
    // first. accept then fails and the thread returns. Only after the join may taken be read,
    // since that thread fills it.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    instance.join();
    for (int c : taken)
        close(c);
}

TEST_F(IpcDir, BytesOnlyPromisedHoldNothingAgainstOthers) {
    const std::string path = registry_socket_path(dir, 7);
    auto options = options_for(7, 1, geteuid());
    options.queued_bytes_limit = 1 << 20;
    std::string error;
    auto server = IpcServer::listen(path, options, &error);
    ASSERT_TRUE(server) << error;
    std::vector<IpcClient> promising;
    for (int i = 0; i < 4; ++i) {
        auto c = IpcClient::connect(path, &error);
        ASSERT_TRUE(c) << error;
        std::vector<std::uint8_t> header;
        frame_append(header, FrameKind::request, 1, {});
        // The length bytes 0, 0, 0x10, 0 give 0x10 * 65536 = 1048576. Four such promises add up to
        // four times the limit, so a server that counted them would have no room for the small
        // request below.
        header[8] = 0, header[9] = 0, header[10] = 0x10, header[11] = 0; // 1 MiB, never sent
        ASSERT_TRUE(c->send_raw(header));
        promising.push_back(std::move(*c));
    }
    auto other = IpcClient::connect(path, &error);
    ASSERT_TRUE(other) << error;
    std::vector<std::uint8_t> request;
    frame_append(request, FrameKind::request, 56, std::vector<std::uint8_t>(12, 1));
    ASSERT_TRUE(other->send_raw(request));
    std::optional<IpcRequest> r;
    ASSERT_TRUE(eventually([&] { return bool(r = server->take()); }));
    EXPECT_EQ(r->function, 56u);
    EXPECT_EQ(r->block.size(), 12u);
    // Once taken, the 12 bytes belong to the request handed out and no longer count as held, and
    // the promised but unsent bytes never did.
    EXPECT_EQ(server->held_bytes(), 0u);
    server->finish(r->connection, 0);
    // Bytes that come count: half the limit sent by one leaves room for another's request.
    std::vector<std::uint8_t> half(512 << 10, 2);
    ASSERT_TRUE(promising[0].send_raw(half));
    // The 524288 bytes count as they arrive, although the block they belong to is only half
    // complete.
    EXPECT_TRUE(eventually([&] { return server->held_bytes() == half.size(); }));
}

TEST_F(Transport, AHeaderOrFrameThatIsNeverFinishedEndsItsConnectionAtItsLimit) {
    auto options = options_for(3, 4242, 0);
    options.header_time_limit = std::chrono::milliseconds(200);
    options.frame_time_limit = std::chrono::milliseconds(600);
    start(geteuid(), options);
    std::string error;
    auto header_part = IpcClient::connect(path, &error);
    auto payload_part = IpcClient::connect(path, &error);
    auto good = IpcClient::connect(path, &error);
    ASSERT_TRUE(header_part && payload_part && good) << error;
    std::vector<std::uint8_t> frame;
    frame_append(frame, FrameKind::request, 1, std::vector<std::uint8_t>(1000));
    const auto started = std::chrono::steady_clock::now();
    // Five bytes are less than a header, so this client falls under the header limit. The other
    // sends a whole header and part of its 1000 bytes, so only the longer frame limit applies to
    // it.
    ASSERT_TRUE(header_part->send_raw(std::span(frame).first(5)));
    ASSERT_TRUE(payload_part->send_raw(std::span(frame).first(500)));
    // The count falls from three to two when the header limit passes and to one at the frame
    // limit. Seeing the first drop in under 600 ms shows that it came from the 200 ms limit.
    EXPECT_TRUE(eventually([&] { return server->connection_count() == 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.frame_time_limit)
        << "a header is given less time than a frame";
    EXPECT_TRUE(eventually([&] { return server->connection_count() == 1; }));
    EXPECT_FALSE(header_part->call(0, {}, {}, 2000));
    EXPECT_FALSE(payload_part->call(0, {}, {}, 2000));
    EXPECT_EQ(good->call(2, {}, {}, 5000), 1002u);
}

TEST_F(Transport, TheInstancesOwnChecksRunPacedWhileItWaits) {
    auto options = options_for(3, 4242, 0);
    options.maintain_interval = std::chrono::milliseconds(100);
    std::atomic<int> runs{0};
    options.maintain = [&] { ++runs; };
    start(geteuid(), options);
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    // At 100 ms apart about six runs fit into 650 ms. The range from 3 to 8 allows for a loaded
    // machine but not for a loop without pauses.
    EXPECT_GE(runs, 3);
    EXPECT_LE(runs, 8) << "the checks spin";
}

TEST_F(IpcDir, RequestBlocksHeldForAllClientsStayWithinTheLimit) {
    const std::string path = registry_socket_path(dir, 5);
    // Four clients send eight blocks of 256 KiB each, 8 MiB in all against a limit of 1 MiB, so no
    // more than four blocks can be held at a time.
    constexpr std::size_t limit = 1 << 20, block = 256 << 10, clients = 4, each = 8;
    auto options = options_for(5, 1, geteuid());
    options.queued_bytes_limit = limit;
    std::string error;
    auto server = IpcServer::listen(path, options, &error);
    ASSERT_TRUE(server) << error;
    std::vector<IpcClient> connected;
    for (std::size_t i = 0; i < clients; ++i) {
        auto c = IpcClient::connect(path, &error);
        ASSERT_TRUE(c) << error;
        connected.push_back(std::move(*c));
    }
    ASSERT_TRUE(eventually([&] { return server->connection_count() == clients; }));
    std::vector<std::thread> senders;
    for (IpcClient& c : connected)
        senders.emplace_back([&c] {
            std::vector<std::uint8_t> frames;
            for (std::uint32_t k = 0; k < each; ++k)
                frame_append(frames, FrameKind::request, k,
                             std::vector<std::uint8_t>(block, std::uint8_t(k)));
            c.send_raw(frames);
        });
    for (auto& t : senders)
        t.join();
    // Every frame was read: the requests over a client's share were refused, not kept.
    EXPECT_LE(server->held_bytes(), limit);
    std::size_t taken = 0, refused = 0;
    std::vector<std::uint32_t> next_function(clients + 1, 0);
    while (taken < clients * each) {
        std::optional<IpcRequest> r;
        ASSERT_TRUE(eventually([&] { return bool(r = server->take()); })) << taken << " taken";
        ++taken;
        EXPECT_LE(server->held_bytes(), limit);
        // A request whose block was not kept is still handed out, marked as refused and without
        // its block. It counts towards the 32 and needs its finish like the others, or that
        // client's next request could not be taken.
        if (r->refused) {
            ++refused;
            EXPECT_TRUE(r->block.empty());
        } else {
            EXPECT_EQ(r->block.size(), block);
        }
        server->finish(r->connection, 0);
    }
    // With the numbers above this is 4 * 7 - 4 = 24 of 32. At most eight blocks, two for each
    // client on average, may have been kept, which leaves some slack for room that frees up while
    // requests are taken.
    EXPECT_GE(refused, clients * (each - 1) - clients);
    EXPECT_EQ(server->held_bytes(), 0u);
    // The connections stay usable after a refusal.
    EXPECT_FALSE(server->has_request());
}

} // namespace

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_polled.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

struct PolledDir : ::testing::Test {
    std::string dir;
    void SetUp() override {
        fs::create_directories("/tmp/api");
        char pattern[] = "/tmp/api/polled-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        chmod(dir.c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PolledDir, TheRecordAndItsEventsAreSharedByEveryoneWhoOpensThem) {
    std::string error;
    auto server = PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(fs::file_size(dir + "/" + polled_record_name), polled_record_bytes + polled_claim_bytes);
    EXPECT_TRUE(fs::exists(dir + "/" + polled_func_event_name));
    EXPECT_TRUE(fs::exists(dir + "/" + polled_cont_event_name));
    server->put_u32(4, 0x01020304);
    server->put_u16(14, 0xFFFE);
    server->func_event().set();

    auto client = PolledRecord::open(dir, false, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->u32(4), 0x01020304u);
    EXPECT_EQ(client->u16(14), 0xFFFE);
    EXPECT_TRUE(client->func_event().is_set());
    // Set up again while a client waits, the events keep the status the client has not taken yet.
    ASSERT_TRUE(PolledRecord::open(dir, true, &error)) << error;
    EXPECT_TRUE(server->func_event().is_set()) << "setting the record up again lost a status";
    // Reads and writes past the record are refused, not carried out.
    EXPECT_EQ(client->u32(polled_record_bytes - 2), 0u);
    client->put_u32(polled_record_bytes - 2, 0xFFFFFFFF);
    EXPECT_EQ(client->u16(polled_record_bytes - 2), 0);
}

// The claim is one open record's at a time, whether the others are in this process or another,
// and the system gives it up when its holder closes the record or its process is killed.
TEST_F(PolledDir, TheClaimIsOneClientsAtATimeAndEndsWithItsHolder) {
    std::string error;
    auto server = PolledRecord::open(dir, true, &error);
    auto first = PolledRecord::open(dir, false, &error);
    auto second = PolledRecord::open(dir, false, &error);
    ASSERT_TRUE(server && first && second) << error;
    EXPECT_FALSE(server->claim_held());
    ASSERT_TRUE(first->take_claim());
    EXPECT_TRUE(first->take_claim()) << "the holder may take it again";
    EXPECT_FALSE(second->take_claim());
    EXPECT_TRUE(server->claim_held());
    first->put_claim_word(polled_claim_field::token, 7);
    EXPECT_EQ(second->claim_word(polled_claim_field::token), 7u);
    first.reset();
    EXPECT_FALSE(server->claim_held());
    ASSERT_TRUE(second->take_claim());
    second->release_claim();
    EXPECT_FALSE(server->claim_held());

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto mine = PolledRecord::open(dir, false, nullptr);
        const char held = mine && mine->take_claim() ? 1 : 0;
        [[maybe_unused]] const auto told = write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(server->claim_held());
    EXPECT_FALSE(second->take_claim());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(server->claim_held()) << "a killed holder's claim stays";
    EXPECT_TRUE(second->take_claim());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(PolledDir, FilesThatOthersCouldReachAreRefused) {
    std::string error;
    EXPECT_FALSE(PolledRecord::open(dir, false, &error)) << "no record yet";
    ASSERT_TRUE(PolledRecord::open(dir, true, &error));

    const std::string record = dir + "/" + polled_record_name;
    chmod(record.c_str(), 0644);
    EXPECT_FALSE(PolledRecord::open(dir, false, &error));
    EXPECT_NE(error.find("trust"), std::string::npos) << error;
    chmod(record.c_str(), 0600);

    const std::string event = dir + "/" + polled_cont_event_name;
    fs::remove(event);
    fs::create_symlink(dir + "/elsewhere", event);
    error.clear();
    EXPECT_FALSE(PolledRecord::open(dir, false, &error)) << "a client follows no link";
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(PolledDir, TheInstanceReplacesWhatStandsWhereItsFilesBelongWithoutWritingThroughIt) {
    // Links to a file of the user's own, and a FIFO: the instance's set-up must neither write
    // through them nor wait on them.
    const std::string target = dir + "/target";
    { std::ofstream(target) << "keep"; }
    const std::string record = dir + "/" + polled_record_name;
    const std::string func = dir + "/" + polled_func_event_name;
    fs::create_symlink(target, record);
    fs::create_symlink(target, func);
    ASSERT_EQ(mkfifo((dir + "/" + polled_cont_event_name).c_str(), 0600), 0);
    std::string error;
    auto r = PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(r) << error;
    for (const char* name : {polled_record_name, polled_func_event_name, polled_cont_event_name})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/" + name))) << name;
    EXPECT_EQ(fs::file_size(record), polled_record_bytes + polled_claim_bytes);
    EXPECT_EQ(fs::file_size(target), 4u);
    EXPECT_TRUE(r->intact());
    // The waker's event likewise.
    fs::create_symlink(target, polled_wake_path(dir, 81));
    auto waker = PolledWaker::start(
        dir, 81, [] {}, &error);
    ASSERT_TRUE(waker) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(polled_wake_path(dir, 81))));
    EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(PolledDir, AWaitForTheClientEndsWhenItAnswersGivesUpOrDies) {
    std::string error;
    auto r = PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(r);
    IpcEvent& cont = r->cont_event();

    cont.reset();
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cont.set();
    });
    EXPECT_EQ(wait_for_client(cont, std::uint32_t(getpid()), 20000), ClientWait::answered);
    answer.join();

    cont.reset();
    EXPECT_EQ(wait_for_client(cont, std::uint32_t(getpid()), 50), ClientWait::timed_out);

    // A client that ends while the server waits releases it long before the limit: the wait could
    // only have ended by the time running out otherwise, and would then say so.
    cont.reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(100000);
        _exit(0);
    }
    EXPECT_EQ(wait_for_client(cont, std::uint32_t(child), 20000), ClientWait::client_gone);
    waitpid(child, nullptr, 0);
    // One that is gone before the wait begins is not waited for either.
    cont.reset();
    EXPECT_EQ(wait_for_client(cont, std::uint32_t(child), 20000), ClientWait::client_gone);
    EXPECT_FALSE(process_alive(std::uint32_t(child)));
}

TEST_F(PolledDir, TheWakerCallsBackEachTimeAClientSetsTheWakeEvent) {
    std::string error;
    std::atomic<int> woken{0};
    auto waker = PolledWaker::start(
        dir, 77, [&] { ++woken; }, &error);
    ASSERT_TRUE(waker) << error;
    auto wake = IpcEvent::open(polled_wake_path(dir, 77));
    ASSERT_TRUE(wake);
    for (int i = 1; i <= 2; ++i) {
        wake->set();
        for (int k = 0; k < 2000 && woken < i; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(woken, i);
    }
    waker.reset();
    EXPECT_FALSE(fs::exists(polled_wake_path(dir, 77)));
}

TEST_F(PolledDir, TheWakerWakesTheInstanceWhenItsRecordIsNoLongerInPlace) {
    std::string error;
    auto record = PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(record) << error;
    const PolledFileId id = record->id();
    EXPECT_TRUE(polled_record_in_place(dir, id));
    std::atomic<int> woken{0}, checks{0};
    auto waker = PolledWaker::start(
        dir, 79, [&] { ++woken; }, &error,
        [&] {
            ++checks;
            return !polled_record_in_place(dir, id);
        });
    ASSERT_TRUE(waker) << error;
    auto waited = [&](auto done) {
        for (int k = 0; k < 2 * polled_check_ms + 2000 && !done(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    ASSERT_TRUE(waited([&] { return checks >= 1; }));
    EXPECT_EQ(woken, 0) << "a record in place wakes nobody";
    fs::remove(dir + "/" + polled_record_name);
    EXPECT_FALSE(polled_record_in_place(dir, id));
    EXPECT_TRUE(waited([&] { return woken >= 1; })) << "no client wakes an instance whose record is gone";
    // A file in its place is not the record either, nor is one cut short.
    ASSERT_TRUE(PolledRecord::open(dir, true, &error));
    EXPECT_FALSE(polled_record_in_place(dir, id));
    auto again = PolledRecord::open(dir, false, &error);
    ASSERT_TRUE(again);
    ASSERT_EQ(truncate((dir + "/" + polled_record_name).c_str(), 100), 0);
    EXPECT_FALSE(polled_record_in_place(dir, again->id()));
}

TEST_F(PolledDir, ARecordAndEventsCutShortByAnotherProgramFailReadsInsteadOfFaulting) {
    std::string error;
    auto r = PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(r) << error;
    r->put_u32(4, 77);
    r->func_event().set();
    const std::string record = dir + "/" + polled_record_name;
    const std::string func = dir + "/" + polled_func_event_name;
    const std::string cont = dir + "/" + polled_cont_event_name;
    for (const std::string& f : {record, func, cont})
        ASSERT_EQ(truncate(f.c_str(), 0), 0);
    EXPECT_FALSE(r->intact());
    std::array<std::uint8_t, 16> header{};
    EXPECT_FALSE(r->read(0, header));
    EXPECT_EQ(r->u32(4), 0u);
    // A cut event reads as not set; waiting on it ends at its time and gives it back its word.
    EXPECT_FALSE(r->func_event().is_set());
    EXPECT_FALSE(r->cont_event().wait(20));
    EXPECT_EQ(fs::file_size(cont), sizeof(std::uint32_t));
    r->func_event().set();
    EXPECT_TRUE(r->func_event().is_set());
    // A record put back at its size is whole again; one put in its place is not this record.
    ASSERT_EQ(truncate(record.c_str(), off_t(polled_record_bytes)), 0);
    EXPECT_TRUE(r->intact());
    fs::remove(record);
    ASSERT_TRUE(PolledRecord::open(dir, true, &error));
    EXPECT_FALSE(r->intact());
}

TEST_F(PolledDir, AWakeEventCutShortStillWakesOnceAClientSetsItAgain) {
    std::string error;
    std::atomic<int> woken{0};
    auto waker = PolledWaker::start(
        dir, 78, [&] { ++woken; }, &error);
    ASSERT_TRUE(waker) << error;
    // A cut event is not taken for a whole one. The waker mends its own event whenever its wait
    // ends, so an event of its own shows that.
    const std::string lone = dir + "/cut-event";
    ASSERT_TRUE(IpcEvent::create(lone, &error)) << error;
    ASSERT_EQ(truncate(lone.c_str(), 0), 0);
    EXPECT_FALSE(IpcEvent::open(lone));
    const std::string path = polled_wake_path(dir, 78);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    auto wake = IpcEvent::open(path, true);
    ASSERT_TRUE(wake);
    EXPECT_EQ(fs::file_size(path), sizeof(std::uint32_t));
    wake->set();
    for (int k = 0; k < 5000 && woken == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(woken, 1);
}

} // namespace

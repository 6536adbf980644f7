// Requests that wait for the user, served for real on a socket: a request whose client has gone
// leaves its wait, and while one waits, others that would wait too are answered busy at once, so
// that neither the GUI thread's stack nor the connection table fills up with them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_polled.hpp"
#include "platform/host/ipc_registry.hpp"
#include "platform/host/ipc_transport.hpp"
#include "platform/host/request_hold.hpp"
#include "platform/messages.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_services.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/api/client/api_client.hpp"
#include "pn/api/client/api_polled_client.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/views_fixture.hpp"
#include "winsys/host_hooks.hpp"

namespace {

/// Function 6, the point asked of the user, and its block: a prompt field.
constexpr std::uint32_t get_point = 6;
constexpr std::size_t get_point_block = 260;
/// Function 3, the version, which never waits.
constexpr std::uint32_t get_version = 3;

class UserWaits : public views_test::Views {
  protected:
    std::string dir;
    std::function<void(std::uint64_t)> plain_wait;
    /// The connection of the request that last was seen waiting for the user.
    std::atomic<std::uint64_t> seen_waiting{0};
    /// Set from another thread to break the wait off from the test's side.
    std::atomic<bool> end_the_wait{false};

    void SetUp() override {
        Views::SetUp();
        char pattern[] = "/tmp/pn-user-waits-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("PN_API_DIR", dir.c_str(), 1);
        // Every input wait serves requests before it blocks, as in the program.
        plain_wait = winsys::host_hooks().wait_message;
        winsys::host_hooks().wait_message = [this](std::uint64_t deadline) {
            if (api_user_waiting()) seen_waiting = api_serving_connection();
            // A wait that should have ended is ended, so that a test of it cannot hang.
            if (end_the_wait.exchange(false)) pn::view_input_break_off();
            if (api_serve_before_blocking()) plain_wait(deadline);
        };
    }
    void TearDown() override {
        apiold_stop();
        api_stop();
        winsys::host_hooks().wait_message = plain_wait;
        unsetenv("PN_API_DIR");
        std::filesystem::remove_all(dir);
        Views::TearDown();
    }
    std::string socket_path() const {
        return platform::registry_socket_path(*platform::ipc_dir_open(nullptr), api_record());
    }
    /// Serves on this thread, as the main loop's wait does, until done is set.
    static void serve_until(const std::atomic<bool>& done) {
        while (!done) {
            api_serve_pending();
            platform::wait(platform::now_ms() + 5);
        }
        api_serve_pending();
    }
    /// A request frame of function 6 with an empty prompt.
    static std::vector<std::uint8_t> point_request() {
        std::vector<std::uint8_t> frame;
        const std::vector<std::uint8_t> block(get_point_block, 0);
        platform::frame_append(frame, platform::FrameKind::request, get_point, block);
        return frame;
    }
};

// Each client goes as soon as its request waits for the user: every wait must end, one after
// another, and none may stay open under the next.
TEST_F(UserWaits, PointRequestsWhoseClientsWentLeaveTheirWaits) {
    ASSERT_TRUE(api_start({"plant.dgn", "/plant"}));
    constexpr int clients = 8000;
    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::optional<std::uint32_t> after;
    std::thread senders([&] {
        const std::vector<std::uint8_t> frame = point_request();
        const std::string path = socket_path();
        for (int i = 0; i < clients; ++i) {
            const std::uint64_t before = seen_waiting;
            auto c = platform::IpcClient::connect(path, nullptr, 5000);
            if (!c || !c->send_raw(frame)) break;
            // Generous for a slow build; the wait is seen within milliseconds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (seen_waiting == before && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (seen_waiting == before) break;
            ++sent;
        }
        // The viewer is free again: a request is answered at once.
        auto c = pn_client::connection::open(api_record(), nullptr);
        if (c)
            if (auto r = c->call(get_version, {}, 30000)) after = r->status;
        done = true;
    });
    serve_until(done);
    senders.join();
    EXPECT_EQ(sent, clients);
    EXPECT_EQ(after, std::optional<std::uint32_t>(api_status::done));
    EXPECT_FALSE(api_user_waiting());
}

// The clients stay and never answer: the first waits for the user, each later one is told that
// the viewer is busy, and a newcomer still finds room in a full table and is served.
TEST_F(UserWaits, HeldPointRequestsAreAnsweredBusyAndANewcomerIsServed) {
    // A table of 1024 - 256 connections, and descriptors enough for both ends of every one.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    if (was.rlim_max != RLIM_INFINITY && was.rlim_max < 4096) GTEST_SKIP() << "too few descriptors";
    rlimit small = was;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
    const bool started = api_start({"plant.dgn", "/plant"});
    rlimit large = was;
    large.rlim_cur = std::min<rlim_t>(was.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &large);
    ASSERT_TRUE(started);
    ASSERT_LT(platform::connection_table_size(), 4096u);

    constexpr int held = 800;
    std::atomic<bool> done{false};
    int busy = 0, connected = 0;
    std::optional<std::uint32_t> newcomer;
    bool first_still_waits = false;
    int closed = 0;
    std::string other_statuses;
    std::thread clients([&] {
        const std::vector<std::uint8_t> frame = point_request();
        const std::string path = socket_path();
        std::vector<platform::IpcClient> kept;
        for (int i = 0; i < held; ++i) {
            auto c = platform::IpcClient::connect(path, nullptr, 5000);
            if (!c || !c->send_raw(frame)) continue;
            ++connected;
            kept.push_back(std::move(*c));
        }
        auto late = pn_client::connection::open(api_record(), nullptr);
        if (late)
            if (auto r = late->call(get_version, {}, 10000)) newcomer = r->status;
        // The first has no status while it waits; every other one has been answered busy, unless
        // it was closed to make room.
        first_still_waits = !kept.front().call(get_version, {}, {}, 300);
        for (std::size_t i = 1; i < kept.size(); ++i) {
            const auto status = kept[i].call(get_version, {}, {}, 5000);
            if (status == api_status::busy)
                ++busy;
            else if (status)
                other_statuses += std::to_string(*status) + " ";
            else
                ++closed;
        }
        kept.clear();
        done = true;
    });
    serve_until(done);
    clients.join();
    EXPECT_EQ(connected, held);
    EXPECT_EQ(newcomer, std::optional<std::uint32_t>(api_status::done)) << "a newcomer finds room";
    EXPECT_GT(busy, 0);
    EXPECT_EQ(busy + closed, held - 1) << "other statuses: " << other_statuses;
    EXPECT_TRUE(first_still_waits) << "the first request waits for the user as long as its client stays";
    EXPECT_FALSE(api_user_waiting()) << "and leaves its wait when the client goes";
}

// A polled point request whose client is killed while it waits: the wait ends within 2 s, though
// nothing of the user's comes; while it waited, another polled client was answered busy at once.
TEST_F(UserWaits, APolledPointRequestWhoseClientIsKilledEndsItsWait) {
    // The wake that a watch of the client sends: any message ends the host's wait.
    ASSERT_TRUE(apiold_start([] { platform::post_user(0x4151, 0); }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
        std::memcpy(data.data() + 36 - 16, "polled point?", 13);
        if (auto c = pn_client::polled_connection::open(nullptr)) c->call(get_point, data, 3, 60000);
        _exit(0);
    }
    std::string error;
    auto look = platform::PolledRecord::open(*platform::ipc_dir_open(nullptr), false, &error);
    ASSERT_TRUE(look) << error;
    auto record_state = [&] { return look->claim_word(platform::polled_claim_field::state).value_or(99); };
    std::optional<std::uint16_t> probed;
    std::chrono::steady_clock::duration probe_wait{}, ended_after{};
    std::optional<std::uint16_t> after;
    std::atomic<bool> done{false}, killed{false};
    std::chrono::steady_clock::time_point killed_at;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (record_state() != std::uint32_t(platform::PolledState::user_wait) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (auto prober = pn_client::polled_connection::open(nullptr)) {
            const auto asked = std::chrono::steady_clock::now();
            if (auto r = prober->call(get_version, {}, 3, 10000)) probed = r->status;
            probe_wait = std::chrono::steady_clock::now() - asked;
        }
        killed_at = std::chrono::steady_clock::now();
        kill(child, SIGKILL);
        killed = true;
        // The record is free again once the wait has ended and its request has its final status.
        auto waits = [&] { return record_state() != std::uint32_t(platform::PolledState::idle); };
        while (waits() && std::chrono::steady_clock::now() < killed_at + std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ended_after = std::chrono::steady_clock::now() - killed_at;
        if (waits()) {
            end_the_wait = true;
            platform::post_user(0x4151, 0);
        }
        if (auto c = pn_client::polled_connection::open(nullptr))
            if (auto r = c->call(get_version, {}, 3, 10000)) after = r->status;
        done = true;
    });
    while (!done) {
        apiold_poll();
        platform::wait(platform::now_ms() + 5);
    }
    watcher.join();
    int how = 0;
    waitpid(child, &how, 0);
    EXPECT_TRUE(killed);
    EXPECT_EQ(probed, std::optional<std::uint16_t>(pn_client::polled_busy));
    EXPECT_LT(probe_wait, std::chrono::milliseconds(500));
    EXPECT_LT(ended_after, std::chrono::seconds(2)) << "the wait outlived its client";
    EXPECT_EQ(after, std::optional<std::uint16_t>(0));
    EXPECT_FALSE(api_user_waiting());
}

// A viewer that is still starting (asking the user about its display-set file, or reading its
// model under a hold) is listed and answers at once: what needs nothing of it is served, every
// other request is answered busy; once the main loop runs the same request is served.
TEST_F(UserWaits, AStartingViewerIsListedAndAnswersBusyWhatNeedsItsMainLoop) {
    constexpr std::uint32_t ping = 0, get_view = 1, process_id = 63;
    api_set_starting(true);
    ASSERT_TRUE(api_start({"plant.dgn", "/plant"}));
    const auto listed = platform::registry_live_records(*platform::ipc_dir_open(nullptr));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].pid, api_process_id());
    std::atomic<bool> done{false};
    std::vector<std::optional<std::uint32_t>> starting, started;
    auto ask = [](std::vector<std::optional<std::uint32_t>>& into) {
        auto c = pn_client::connection::open(api_record(), nullptr);
        for (const std::uint32_t f : {ping, get_version, process_id, get_view}) {
            std::optional<std::uint32_t> status;
            if (c)
                if (auto r = c->call(f, std::vector<std::uint8_t>(4, 0), 30000)) status = r->status;
            into.push_back(status);
        }
    };
    {
        const platform::RequestHold loading;
        std::thread client([&] {
            ask(starting);
            done = true;
        });
        serve_until(done);
        client.join();
    }
    api_set_starting(false);
    done = false;
    std::thread client([&] {
        ask(started);
        done = true;
    });
    serve_until(done);
    client.join();
    using S = std::optional<std::uint32_t>;
    EXPECT_EQ(starting,
              (std::vector<S>{api_status::done, api_status::done, api_status::done, api_status::busy}));
    EXPECT_EQ(started,
              (std::vector<S>{api_status::done, api_status::done, api_status::done, api_status::done}));
}

} // namespace

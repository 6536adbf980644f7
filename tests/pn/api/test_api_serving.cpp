#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pn/api/api_interface.hpp"
#include "pn/api/client/api_client.hpp"
#include "pn/output/snapshot.hpp"

namespace {

/// The program leaving from inside a handler, as an ending does.
struct leaving {};

/// A number no function of the table holds.
constexpr int unassigned_number = 22;

/// The interface started for real on a socket in a private directory, served by this thread.
struct Serving : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/pn-serving-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("PN_API_DIR", dir.c_str(), 1);
        ASSERT_TRUE(api_start({"plant.dgn", "/plant"}));
    }
    void TearDown() override {
        api_stop();
        api_set_handler(unassigned_number, 0, {});
        unsetenv("PN_API_DIR");
        std::filesystem::remove_all(dir);
    }
    /// Serves until a request has come and been taken, or a few seconds pass.
    void serve_one() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!api_request_waiting() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(api_request_waiting());
        api_serve_pending();
    }
};

TEST_F(Serving, ARequestIsAnsweredWithItsHandlersStatus) {
    api_set_handler(unassigned_number, 0, [](api_block) { return 44u; });
    auto status = std::async(std::launch::async, [] {
        auto c = pn_client::connection::open(api_record(), nullptr);
        const auto r = c ? c->call(unassigned_number, {}, 5000) : std::nullopt;
        return r ? std::optional<std::uint32_t>(r->status) : std::nullopt;
    });
    serve_one();
    EXPECT_EQ(status.get(), std::optional<std::uint32_t>(44u));
}

TEST_F(Serving, ABlockOverTheLimitIsNotSentAndTheConnectionStaysUsable) {
    api_set_handler(unassigned_number, 0, [](const api_block& b) { return std::uint32_t(b.size() % 1000); });
    auto c = pn_client::connection::open(api_record(), nullptr);
    ASSERT_TRUE(c);
    const std::vector<std::uint8_t> over(pn_client::request_block_limit + 1, 0);
    EXPECT_EQ(c->call(unassigned_number, over, 5000), std::nullopt);
    auto status = std::async(std::launch::async, [&] {
        const std::vector<std::uint8_t> at_limit(pn_client::request_block_limit, 0);
        const auto r = c->call(unassigned_number, at_limit, 5000);
        return r ? std::optional<std::uint32_t>(r->status) : std::nullopt;
    });
    serve_one();
    EXPECT_EQ(status.get(), std::optional<std::uint32_t>(pn_client::request_block_limit % 1000));
}

// A viewer that ends while it serves a request must not tell the client anything about the
// request: the client learns that the viewer has gone, not a status it never earned.
TEST_F(Serving, ARequestCutShortByTheProgramEndingGetsNoStatus) {
    api_set_handler(unassigned_number, 0, [](api_block) -> std::uint32_t { throw leaving{}; });
    auto status = std::async(std::launch::async, [] {
        auto c = pn_client::connection::open(api_record(), nullptr);
        const auto r = c ? c->call(unassigned_number, {}, 5000) : std::nullopt;
        return r ? std::optional<std::uint32_t>(r->status) : std::nullopt;
    });
    EXPECT_THROW(serve_one(), leaving);
    // Whatever the transport would send for the request has had time to arrive.
    status.wait_for(std::chrono::seconds(1));
    api_stop();
    EXPECT_EQ(status.get(), std::nullopt);
}

// While a snapshot or a print is made, nothing is served and nobody waits for its end: what
// arrives is answered busy at once.
TEST_F(Serving, WhileAnOutputIsMadeARequestIsAnsweredBusyWithoutBeingServed) {
    int served = 0;
    api_set_handler(unassigned_number, 0, [&](api_block) {
        ++served;
        return 0u;
    });
    std::optional<std::uint32_t> status;
    {
        output_busy_guard busy;
        auto call = std::async(std::launch::async, [] {
            auto c = pn_client::connection::open(api_record(), nullptr);
            const auto r = c ? c->call(unassigned_number, {}, 5000) : std::nullopt;
            return r ? std::optional<std::uint32_t>(r->status) : std::nullopt;
        });
        while (call.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
            api_serve_pending(); // held: serves nothing
            api_answer_busy();
        }
        status = call.get();
    }
    EXPECT_EQ(status, std::optional<std::uint32_t>(api_status::busy));
    EXPECT_EQ(served, 0);
}

} // namespace

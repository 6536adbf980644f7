#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_polled.hpp"
#include "pn/api/apiold_batches.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/api/client/api_polled_client.hpp"
#include "pn/output/snapshot.hpp"

namespace fs = std::filesystem;

namespace {

using record_bytes = std::array<std::uint8_t, apiold_record_bytes>;

void put_u16(record_bytes& r, std::size_t at, std::uint16_t v) {
    r[at] = std::uint8_t(v), r[at + 1] = std::uint8_t(v >> 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

/// A handler standing in for a long list: count values (from +16) handed over in slots of 4 bytes,
/// n a batch, from +280.
std::uint16_t long_list(apiold_request& r) {
    const std::uint32_t count = *r.args().u32(16);
    const std::uint32_t slots = *r.args().u32(20);
    r.put_u32(16, count);
    apiold_batch_out out(r, 280, 4, slots);
    for (std::uint32_t i = 0; i < count; ++i)
        r.put_u32(out.next(), 1000 + i);
    return 0;
}
constexpr int list_number = 27; // unassigned in the table, so free for a test's own handler

struct Protocol : ::testing::Test {
    void SetUp() override { apiold_fill_function_table(); }
    void TearDown() override { apiold_fill_function_table(); }
};

TEST_F(Protocol, NumbersOutsideTheTableAndTheUnassignedOnesAnswer2) {
    record_bytes r{};
    for (std::uint16_t n : {std::uint16_t(22), std::uint16_t(27), std::uint16_t(44), std::uint16_t(0xFFFF)}) {
        put_u16(r, apiold_at::function, n);
        EXPECT_EQ(apiold_execute(r, {}), 2) << n;
    }
    put_u16(r, apiold_at::function, 0);
    EXPECT_EQ(apiold_execute(r, {}), 0);
}

TEST_F(Protocol, FullBatchesAreHandedOverAndTheLastGoesWithTheFinalStatus) {
    apiold_set_handler(list_number, long_list);
    struct batch_case {
        std::uint32_t count, slots;
        std::vector<std::uint32_t> handed; ///< values in each handed-over batch
        std::uint32_t last;                ///< values in the final record
    };
    const batch_case cases[] = {
        {2000, 949, {949, 949}, 102}, {949, 949, {}, 949}, {950, 949, {949}, 1}, {0, 949, {}, 0}};
    for (const auto& c : cases) {
        record_bytes r{};
        put_u16(r, apiold_at::function, list_number);
        for (int i = 0; i < 4; ++i)
            r[16 + std::size_t(i)] = std::uint8_t(c.count >> (8 * i)),
                   r[20 + std::size_t(i)] = std::uint8_t(c.slots >> (8 * i));
        std::vector<std::uint32_t> firsts;
        std::uint32_t next = 1000;
        const auto status = apiold_execute(r, [&](std::uint16_t s) {
            EXPECT_EQ(s, apiold_status::batch_out);
            firsts.push_back(u32(r, 280));
            next += c.slots;
            return true;
        });
        EXPECT_EQ(status, 0);
        ASSERT_EQ(firsts.size(), c.handed.size()) << c.count;
        for (std::size_t k = 0; k < firsts.size(); ++k)
            EXPECT_EQ(firsts[k], 1000 + k * c.slots);
        if (c.last) {
            EXPECT_EQ(u32(r, 280), next);
            EXPECT_EQ(u32(r, 280 + 4 * (c.last - 1)), next + c.last - 1);
        }
    }
}

TEST_F(Protocol, ABatchTheClientDoesNotTakeAbandonsTheRequest) {
    apiold_set_handler(list_number, long_list);
    record_bytes r{};
    put_u16(r, apiold_at::function, list_number);
    r[16] = 0xD0, r[17] = 0x07; // 2000
    r[20] = 10;
    int handed = 0;
    const auto status = apiold_execute(r, [&](std::uint16_t) { return ++handed < 2; });
    EXPECT_EQ(status, apiold_status::abandoned);
    EXPECT_EQ(handed, 2);
    // Nothing was written over the batch the client had not taken.
    EXPECT_EQ(u32(r, 280), 1010u);
}

TEST_F(Protocol, InputLinesComeFromTheRequestThenFromEachBatchAskedFor) {
    apiold_set_handler(list_number, [](apiold_request& r) {
        apiold_lines_in lines(r, 292, 2, 36, 3);
        std::string all;
        for (int i = 0; i < 7; ++i)
            all += lines.next() + ",";
        r.put_name(36, all);
        return std::uint16_t(0);
    });
    record_bytes r{};
    put_u16(r, apiold_at::function, list_number);
    auto write = [&](std::size_t at, const char* text) {
        std::memcpy(r.data() + at, text, std::strlen(text) + 1);
    };
    write(292, "a");
    write(548, "b");
    int batch = 0;
    const auto status = apiold_execute(r, [&](std::uint16_t s) {
        EXPECT_EQ(s, apiold_status::batch_in);
        const char* texts[2][3] = {{"c", "d", "e"}, {"f", "g", "h"}};
        for (int i = 0; i < 3; ++i)
            write(36 + 256 * std::size_t(i), texts[batch][i]);
        ++batch;
        return true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(batch, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 36), "a,b,c,d,e,f,g,");
}

/// The protocol started for real in a private directory of the test's own.
struct Served : ::testing::Test {
    std::string dir;
    std::atomic<int> wakes{0};
    void SetUp() override {
        fs::create_directories("/tmp/api");
        char pattern[] = "/tmp/api/apiold-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(platform::ipc_dir_variable, dir.c_str(), 1);
        ASSERT_TRUE(apiold_start([this] { ++wakes; }));
        apiold_set_handler(list_number, long_list);
    }
    void TearDown() override {
        apiold_stop();
        unsetenv(platform::ipc_dir_variable);
        fs::remove_all(dir);
    }
    /// Serves requests as the main loop would, until done says so.
    template <typename Done> void serve_until(Done done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            apiold_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::vector<std::uint8_t> list_args(std::uint32_t count, std::uint32_t slots) {
        std::vector<std::uint8_t> d(8);
        for (int i = 0; i < 4; ++i)
            d[std::size_t(i)] = std::uint8_t(count >> (8 * i)),
            d[4 + std::size_t(i)] = std::uint8_t(slots >> (8 * i));
        return d;
    }
};

TEST_F(Served, AClientGetsItsBatchesAndTheFinalStatusAndTheServerIsWoken) {
    std::string error;
    auto c = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(c) << error;
    EXPECT_TRUE(c->alive());
    EXPECT_EQ(c->server(), std::uint32_t(getpid()));
    std::optional<pn_client::polled_result> result;
    std::vector<std::uint32_t> firsts;
    std::atomic<bool> finished{false};
    std::thread client([&] {
        result = c->call(list_number, list_args(2000, 949), 3, 20000, [&](std::span<const std::uint8_t> d) {
            firsts.push_back(u32(d, 280 - 16));
            return true;
        });
        finished = true;
    });
    serve_until([&] { return finished.load(); });
    client.join();
    // The polls above may serve the request before the waker's thread has run on a busy machine:
    // the wake must still come, within a few seconds.
    for (int i = 0; i < 5000 && wakes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(wakes, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{1000, 1949}));
    EXPECT_EQ(u32(result->data, 0), 2000u);
    EXPECT_EQ(u32(result->data, 280 - 16), 2898u);
}

TEST_F(Served, AClientThatDiesMidBatchFreesTheServerAtOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        auto c = pn_client::polled_connection::open(&error);
        if (c)
            c->call(list_number, list_args(2000, 10), 3, 20000,
                    [](std::span<const std::uint8_t>) -> bool { _exit(0); });
        _exit(1);
    }
    std::string error;
    auto watch = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(watch);
    // The request is served once; the status it ends with tells how.
    serve_until([&] { return watch->status_word() == apiold_status::abandoned; });
    EXPECT_EQ(watch->status_word(), apiold_status::abandoned);
    int how = 0;
    waitpid(child, &how, 0);
    EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0);
}

TEST_F(Served, ARecordCutShortOrReplacedIsSetUpAgainAndServed) {
    const std::string record = dir + "/" + platform::polled_record_name;
    ASSERT_EQ(truncate(record.c_str(), 0), 0);
    for (const char* event : {platform::polled_func_event_name, platform::polled_cont_event_name})
        ASSERT_EQ(truncate((dir + "/" + event).c_str(), 0), 0);
    for (int i = 0; i < 3; ++i)
        apiold_poll();
    EXPECT_TRUE(apiold_started());
    std::string error;
    auto c = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(c) << error;
    std::optional<pn_client::polled_result> result;
    std::atomic<bool> finished{false};
    std::thread client([&] {
        result = c->call(3, {}, 3, 20000);
        finished = true;
    });
    serve_until([&] { return finished.load(); });
    client.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0);
    EXPECT_EQ(std::string(result->data.begin(), result->data.begin() + 10), "3.6.beta.2");

    // A careless client puts a record of its own in its place, leaves a request in it and wakes
    // the viewer: the record names no running instance, and the viewer takes it over and serves it.
    fs::remove(record);
    auto fresh = platform::PolledRecord::open(dir, true, &error);
    ASSERT_TRUE(fresh) << error;
    fresh->put_u32(apiold_at::pid, std::uint32_t(getpid()));
    fresh->put_u16(apiold_at::function, 3);
    fresh->put_u16(apiold_at::version, 3);
    fresh->put_byte(apiold_at::request, 1);
    const int before = wakes;
    auto wake = platform::IpcEvent::open(platform::polled_wake_path(dir, std::uint32_t(getpid())));
    ASSERT_TRUE(wake);
    wake->set();
    for (int i = 0; i < 5000 && wakes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(wakes, before);
    apiold_poll();
    EXPECT_EQ(fresh->byte(apiold_at::request), 0);
    EXPECT_EQ(fresh->u32(apiold_at::server), std::uint32_t(getpid()));
    EXPECT_EQ(fresh->byte(apiold_at::alive), 1);
    EXPECT_EQ(fresh->u16(apiold_at::status), 0);
    std::string version;
    for (std::size_t i = 0; i < 10; ++i)
        version.push_back(char(fresh->byte(apiold_at::data + i)));
    EXPECT_EQ(version, "3.6.beta.2");
}

TEST_F(Served, ARecordRemovedOrReplacedIsSetUpAgainWithoutAClientWakingTheViewer) {
    const std::string record = dir + "/" + platform::polled_record_name;
    std::string error;
    // Every client looks for the viewer through the record: none can wake a viewer whose record is
    // gone, so the viewer's own check must notice within a few seconds.
    auto replaced = [&] {
        fs::remove(record);
        auto other = platform::PolledRecord::open(dir, true, &error);
        ASSERT_TRUE(other) << error;
    };
    for (const auto& damage : std::vector<std::function<void()>>{[&] { fs::remove(record); }, replaced}) {
        const int before = wakes;
        damage();
        for (int i = 0; i < 3 * platform::polled_check_ms && wakes == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(wakes, before);
        apiold_poll();
        auto c = pn_client::polled_connection::open(&error);
        ASSERT_TRUE(c) << error;
        EXPECT_TRUE(c->alive());
        std::optional<pn_client::polled_result> result;
        std::atomic<bool> finished{false};
        std::thread client([&] {
            result = c->call(3, {}, 3, 20000);
            finished = true;
        });
        serve_until([&] { return finished.load(); });
        client.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 0);
    }
}

/// A reader that takes as many lines as the request announces (from +16), the first from +292 and
/// 15 to each batch after it from +36; the rest of the function answers them joined, at +36.
apiold_handler take_lines(apiold_request& r) {
    const std::uint32_t count = *r.args().u32(16);
    apiold_lines_in in(r, 292, 1, 36, 15);
    std::string all;
    for (std::uint32_t i = 0; i < count; ++i)
        all += in.next();
    return [all](apiold_request& r) {
        r.put_name(36, all);
        return std::uint16_t(0);
    };
}

/// A client of the test's own that writes the record directly and answers only when told.
struct raw_client {
    std::optional<platform::PolledRecord> record;
    explicit raw_client(const std::string& dir) {
        std::string error;
        record = platform::PolledRecord::open(dir, false, &error);
        EXPECT_TRUE(record) << error;
    }
    void request(std::uint16_t function, const std::vector<std::uint8_t>& data) {
        record->put_u32(apiold_at::pid, std::uint32_t(getpid()));
        record->put_u16(apiold_at::version, 3);
        record->put_u16(apiold_at::function, function);
        record->write(apiold_at::data, data);
        record->func_event().reset();
        record->put_byte(apiold_at::request, 1);
    }
    std::uint16_t status() const { return record->u16(apiold_at::status); }
    /// Waits (at most a few seconds) for a status from the viewer, polling as the main loop would.
    bool status_came() {
        for (int i = 0; i < 5000; ++i) {
            apiold_poll();
            if (record->func_event().is_set()) {
                record->func_event().reset();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void answer() { record->cont_event().set(); }
};

TEST_F(Served, AClientThatLeavesItsBatchesUnansweredHoldsNothingUp) {
    apiold_set_reader(list_number, take_lines);
    constexpr int other_list = 23;
    apiold_set_handler(other_list, long_list);
    raw_client c(dir);
    auto poll_a_while = [&] {
        for (int i = 0; i < 20; ++i)
            apiold_poll();
    };

    // Input: the viewer asks for a batch and goes on with its work while the client sits on it.
    std::vector<std::uint8_t> data(apiold_record_bytes - apiold_at::data, 0);
    data[0] = 16; // lines: one in the request, one batch of 15
    std::memcpy(data.data() + 292 - 16, "a", 2);
    c.request(list_number, data);
    poll_a_while();
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), apiold_status::batch_in) << "the poll waited for the client";
    poll_a_while();
    EXPECT_EQ(c.status(), apiold_status::batch_in);
    for (std::size_t i = 0; i < 15; ++i)
        c.record->write(36 + 256 * i, std::vector<std::uint8_t>{std::uint8_t('b' + i), 0});
    const int before = wakes;
    c.answer();
    // The viewer is woken once the batch is in, and the rest of the function runs at the next poll.
    for (int i = 0; i < 5000 && wakes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(wakes, before);
    apiold_poll();
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), 0);
    std::string all;
    for (std::size_t i = 0; i < 16; ++i)
        all.push_back(char(c.record->byte(36 + i)));
    EXPECT_EQ(all, "abcdefghijklmnop");

    // Output: a batch that is not taken holds the poll no more than one asked for.
    c.request(other_list, list_args(30, 10));
    poll_a_while();
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), apiold_status::batch_out) << "the poll waited for the client";
    EXPECT_EQ(c.record->u32(280), 1000u);
    c.answer();
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), apiold_status::batch_out);
    EXPECT_EQ(c.record->u32(280), 1010u);
    c.answer();
    ASSERT_TRUE(c.status_came());
    serve_until([&] { return c.status() == 0; });
    EXPECT_EQ(c.status(), 0);
    EXPECT_EQ(c.record->u32(280), 1020u);

    // A stop while a client sits on a batch ends the exchange at once: the client sees the stop.
    c.request(other_list, list_args(30, 10));
    poll_a_while();
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), apiold_status::batch_out);
    apiold_stop();
    EXPECT_EQ(c.status(), 1);
    EXPECT_EQ(c.record->byte(apiold_at::alive), 0);
    ASSERT_TRUE(apiold_start([] {})); // for the tear-down
}

// The record is the client's whose exchange is in hand until it has its final status: a client
// that claims the record waits its turn and, when the turn does not come within its wait, is
// answered busy without writing anything; the first client's batch is still there. A client that
// writes without a claim spoils the exchange: the first client is told so, not given another's
// answer, and the newcomer is served next.
TEST_F(Served, AnExchangeInHandKeepsTheRecordUntilItsClientHasItsFinalStatus) {
    apiold_set_handler(list_number, long_list);
    raw_client sitting(dir);
    sitting.request(list_number, list_args(30, 10));
    ASSERT_TRUE(sitting.status_came());
    ASSERT_EQ(sitting.status(), apiold_status::batch_out);
    std::string error;
    auto c = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(c) << error;
    std::optional<pn_client::polled_result> result;
    std::atomic<bool> finished{false};
    const auto asked = std::chrono::steady_clock::now();
    std::thread client([&] {
        result = c->call(3, {}, 3, 10000, {}, {}, 300);
        finished = true;
    });
    serve_until([&] { return finished.load(); });
    client.join();
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(result) << c->failure();
    EXPECT_EQ(result->status, pn_client::polled_busy);
    EXPECT_TRUE(result->not_sent);
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(sitting.record->u32(280), 1000u) << "the sitting client's batch was written over";
    sitting.answer();
    ASSERT_TRUE(sitting.status_came());
    EXPECT_EQ(sitting.status(), apiold_status::batch_out);
    EXPECT_EQ(sitting.record->u32(280), 1010u);

    raw_client newcomer(dir);
    newcomer.request(3, {});
    sitting.answer();
    // Read before anything more is served: the newcomer's status comes in the same word.
    ASSERT_TRUE(sitting.record->func_event().wait(5000));
    sitting.record->func_event().reset();
    EXPECT_EQ(sitting.status(), apiold_status::abandoned);
    serve_until([&] { return newcomer.status() == 0; });
    EXPECT_EQ(newcomer.status(), 0);
    std::array<std::uint8_t, 10> text{};
    ASSERT_TRUE(newcomer.record->read(apiold_at::data, text));
    EXPECT_EQ(std::string(text.begin(), text.end()), "3.6.beta.2");
}

/// A handler that answers with what tells its request apart: the caller's number from +16 at +20
/// and its own function number at +24.
apiold_handler echo(std::uint16_t function) {
    return [function](apiold_request& r) {
        r.put_u32(20, *r.args().u32(16));
        r.put_u32(24, function);
        return std::uint16_t(0);
    };
}

/// What one client saw of its calls.
struct call_counts {
    int own = 0, wrong = 0, busy = 0, failed = 0;
};

/// n calls of function through c, each with a number of its own, checked against its answer.
call_counts echo_calls(pn_client::polled_connection& c, std::uint16_t function, std::uint32_t first, int n) {
    call_counts k;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t mine = first + std::uint32_t(i);
        const std::vector<std::uint8_t> data{std::uint8_t(mine), std::uint8_t(mine >> 8),
                                             std::uint8_t(mine >> 16), std::uint8_t(mine >> 24)};
        const auto r = c.call(function, data, 3, 10000);
        if (!r)
            ++k.failed;
        else if (r->not_sent)
            ++k.busy;
        else if (r->status == 0 && u32(r->data, 4) == mine && u32(r->data, 8) == function)
            ++k.own;
        else
            ++k.wrong;
    }
    return k;
}

// Two clients call at once, each in a loop: every answer is the client's own.
TEST_F(Served, TwoClientsAtOnceEachGetTheirOwnAnswers) {
    constexpr std::uint16_t first_function = 5, second_function = list_number;
    apiold_set_handler(first_function, echo(first_function));
    apiold_set_handler(second_function, echo(second_function));
    constexpr int calls = 1000;
    std::string error;
    auto a = pn_client::polled_connection::open(&error);
    auto b = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(a && b) << error;
    call_counts seen_a, seen_b;
    std::atomic<int> finished{0};
    std::thread client_a([&] {
        seen_a = echo_calls(*a, first_function, 0x10000000, calls);
        ++finished;
    });
    std::thread client_b([&] {
        seen_b = echo_calls(*b, second_function, 0x20000000, calls);
        ++finished;
    });
    serve_until([&] { return finished == 2; });
    client_a.join();
    client_b.join();
    for (const call_counts& k : {seen_a, seen_b}) {
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.failed, 0);
        EXPECT_EQ(k.busy, 0) << "each call waits its turn behind the other's, which takes milliseconds";
        EXPECT_EQ(k.own, calls);
    }
}

// A client that writes without a claim can still put its request over a claimer's request in hand;
// the claimer is then told that it has no answer, never given the other's as its own, and the
// other's request is served next.
TEST_F(Served, AClientOfTheOldLayoutWritingOverAClaimersRequestIsNotTakenForIt) {
    constexpr std::uint16_t claimed_function = 5, raw_function = list_number;
    raw_client raw(dir);
    apiold_set_handler(raw_function, echo(raw_function));
    apiold_set_handler(claimed_function, [&](apiold_request& r) {
        // The other client runs as a process of its own: another id than the claimer's.
        raw.request(raw_function, std::vector<std::uint8_t>{0x21, 0x43, 0, 0});
        raw.record->put_u32(apiold_at::pid, std::uint32_t(getppid()));
        return echo(claimed_function)(r);
    });
    std::string error;
    auto a = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(a) << error;
    std::optional<pn_client::polled_result> result;
    std::atomic<bool> finished{false};
    std::thread claimer([&] {
        result = a->call(claimed_function, std::vector<std::uint8_t>{1, 0, 0, 0}, 3, 10000);
        finished = true;
    });
    serve_until([&] { return finished.load(); });
    claimer.join();
    EXPECT_FALSE(result) << "status " << result->status;
    EXPECT_NE(a->failure().find("another program wrote"), std::string::npos) << a->failure();
    serve_until([&] { return raw.status() == 0 && raw.record->byte(apiold_at::request) == 0; });
    EXPECT_EQ(raw.status(), 0);
    EXPECT_EQ(raw.record->u32(20), 0x4321u);
}

// A client whose function takes its input slowly keeps the record through the whole exchange: a
// prober is answered busy within its wait each time, and the slow client reads its own result.
TEST_F(Served, ASlowBatchClientKeepsTheRecordWhileAProberIsAnsweredBusy) {
    apiold_set_reader(list_number, take_lines);
    std::string error;
    auto slow = pn_client::polled_connection::open(&error);
    auto prober = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(slow && prober) << error;
    std::vector<std::uint8_t> data(pn_client::polled_data_bytes, 0);
    data[0] = 31; // lines: one in the request, two batches of 15
    data[292 - 16] = 'a';
    std::atomic<int> batches{0};
    std::optional<pn_client::polled_result> result;
    std::atomic<bool> finished{false};
    std::thread slow_client([&] {
        result =
            slow->call(list_number, data, 3, 20000, {}, [&]() -> std::optional<std::vector<std::uint8_t>> {
                ++batches;
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                std::vector<std::uint8_t> lines(pn_client::polled_data_bytes, 0);
                for (std::size_t i = 0; i < 15; ++i)
                    lines[36 - 16 + 256 * i] = std::uint8_t('a' + 15 * (batches - 1) + 1 + int(i));
                return lines;
            });
        finished = true;
    });
    constexpr int prober_wait_ms = 200;
    std::vector<std::uint16_t> statuses;
    std::chrono::steady_clock::duration longest{};
    std::atomic<bool> probed{false};
    std::thread probing([&] {
        while (batches == 0 && !finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!finished) {
            const auto asked = std::chrono::steady_clock::now();
            const auto r = prober->call(3, {}, 3, 10000, {}, {}, prober_wait_ms);
            // A probe that got its turn once the slow client had finished is answered for itself.
            if (r && !r->not_sent) break;
            longest = std::max(longest, std::chrono::steady_clock::now() - asked);
            statuses.push_back(r ? r->status : 0xFFFF);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        probed = true;
    });
    serve_until([&] { return finished && probed; });
    slow_client.join();
    probing.join();
    ASSERT_TRUE(result) << slow->failure();
    EXPECT_EQ(result->status, 0);
    std::string lines(reinterpret_cast<const char*>(result->data.data()) + 36 - 16);
    EXPECT_EQ(lines, "abcdefghijklmnopqrstuvwxyz{|}~\x7f");
    EXPECT_EQ(batches, 2);
    ASSERT_FALSE(statuses.empty());
    for (const std::uint16_t st : statuses)
        EXPECT_EQ(st, pn_client::polled_busy);
    EXPECT_LT(longest, std::chrono::milliseconds(prober_wait_ms + 1000));
}

// While the function in hand makes a snapshot or a print, a client waiting its turn is answered
// busy at once, and the function's client reads its own result.
TEST_F(Served, WhileTheRequestInHandMakesAnOutputAClientWaitingItsTurnIsAnsweredBusyAtOnce) {
    std::atomic<bool> output_started{false};
    apiold_set_handler(list_number, [&](apiold_request& r) {
        output_busy_guard busy;
        for (int i = 0; i < 100; ++i) {
            apiold_answer_busy();
            output_started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.put_u32(20, 0x5eed);
        return std::uint16_t(0);
    });
    std::string error;
    auto maker = pn_client::polled_connection::open(&error);
    auto prober = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(maker && prober) << error;
    std::optional<pn_client::polled_result> made, probed;
    std::chrono::steady_clock::duration probe_wait{};
    std::atomic<int> finished{0};
    std::thread making([&] {
        made = maker->call(list_number, {}, 3, 20000);
        ++finished;
    });
    std::thread probing([&] {
        while (!output_started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto asked = std::chrono::steady_clock::now();
        probed = prober->call(3, {}, 3, 20000, {}, {}, 5000);
        probe_wait = std::chrono::steady_clock::now() - asked;
        ++finished;
    });
    serve_until([&] { return finished == 2; });
    making.join();
    probing.join();
    ASSERT_TRUE(made && probed);
    EXPECT_EQ(made->status, 0);
    EXPECT_EQ(u32(made->data, 4), 0x5eedu);
    EXPECT_EQ(probed->status, pn_client::polled_busy);
    EXPECT_LT(probe_wait, std::chrono::milliseconds(500));
}

TEST_F(Served, ARequestSentThroughARecordReplacedBeforeTheViewerTookItIsSentAgainAndAnswered) {
    std::string error;
    auto c = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(c) << error;
    // The client has found the record; another program replaces it before the request goes out.
    const std::string record = dir + "/" + platform::polled_record_name;
    fs::remove(record);
    ASSERT_TRUE(platform::PolledRecord::open(dir, true, &error)) << error;
    std::optional<pn_client::polled_result> result;
    std::atomic<bool> finished{false};
    std::thread client([&] {
        result = c->call(3, {}, 3, 10000);
        finished = true;
    });
    serve_until([&] { return finished.load(); });
    client.join();
    ASSERT_TRUE(result) << "the request was left in the record that had gone";
    EXPECT_EQ(result->status, 0);
}

// While a snapshot or a print is made, a request is answered busy at once, without being served,
// by what the program's pump does between the output's parts; after the output it is served.
TEST_F(Served, WhileAnOutputIsMadeARequestIsAnsweredBusyAndAfterItServed) {
    int served = 0;
    apiold_set_handler(list_number, [&](apiold_request&) {
        ++served;
        return std::uint16_t(0);
    });
    raw_client c(dir);
    auto pump_until_status = [&] {
        for (int i = 0; i < 5000; ++i) {
            apiold_answer_busy();
            if (c.record->func_event().is_set()) {
                c.record->func_event().reset();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    {
        output_busy_guard busy;
        c.request(list_number, list_args(1, 1));
        ASSERT_TRUE(pump_until_status()) << "the client waits for the output's end";
        EXPECT_EQ(c.status(), api_status::busy);
        EXPECT_EQ(c.record->byte(apiold_at::request), 0);
        EXPECT_EQ(served, 0);
    }
    c.request(list_number, list_args(1, 1));
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(c.status(), 0);
    EXPECT_EQ(served, 1);
}

// The record belongs to the request in hand: its client gets its own final status, never the busy
// answer meant for a newcomer. A function that makes the output itself keeps the record through it;
// an exchange whose function has finished goes on handing over its batches during the output.
TEST_F(Served, ARequestInHandIsNotAnsweredBusyDuringAnOutput) {
    constexpr std::uint16_t own = 7;
    raw_client c(dir);
    std::vector<std::uint16_t> seen_during;
    int calls = 0;
    apiold_set_handler(5, [&](apiold_request&) {
        output_busy_guard busy;
        // Another client asks while the output is made.
        if (++calls == 1) c.record->put_byte(apiold_at::request, 1);
        for (int i = 0; i < 20; ++i) {
            apiold_answer_busy();
            seen_during.push_back(c.status());
        }
        return own;
    });
    c.request(5, {});
    ASSERT_TRUE(c.status_came());
    // The newcomer wrote over the request in hand: its results are not written over the newcomer's,
    // and the status both clients read is no success.
    EXPECT_EQ(c.status(), apiold_status::abandoned);
    for (const std::uint16_t s : seen_during)
        EXPECT_NE(s, api_status::busy);
    // The newcomer is served once the function has finished.
    ASSERT_TRUE(c.status_came());
    EXPECT_EQ(calls, 2);

    c.request(list_number, list_args(30, 10));
    ASSERT_TRUE(c.status_came());
    ASSERT_EQ(c.status(), apiold_status::batch_out);
    output_busy_guard busy;
    std::vector<std::uint32_t> firsts{c.record->u32(280)};
    for (int batch = 0; batch < 2; ++batch) {
        c.answer();
        bool came = false;
        for (int i = 0; i < 5000 && !came; ++i) {
            apiold_answer_busy();
            came = c.record->func_event().is_set();
            if (!came) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(came);
        c.record->func_event().reset();
        firsts.push_back(c.record->u32(280));
    }
    EXPECT_EQ(c.status(), 0);
    EXPECT_EQ(firsts, (std::vector<std::uint32_t>{1000, 1010, 1020}));
    // The exchange has ended: the next request is answered busy.
    c.request(list_number, list_args(1, 1));
    bool came = false;
    for (int i = 0; i < 5000 && !came; ++i) {
        apiold_answer_busy();
        came = c.record->func_event().is_set();
        if (!came) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(came);
    EXPECT_EQ(c.status(), api_status::busy);
}

TEST_F(Served, OnlyTheInstanceTheRecordNamesServesItAndStopsIt) {
    std::string error;
    auto c = pn_client::polled_connection::open(&error);
    ASSERT_TRUE(c);
    // A later instance names itself in the record: this one leaves the record alone from then on,
    // woken or not. The later instance runs (the parent process stands in for it): a woken instance
    // takes over only a record that names none that runs.
    platform::PolledRecord::open(dir, false, &error)->put_u32(apiold_at::server, std::uint32_t(getppid()));
    auto raw = platform::PolledRecord::open(dir, false, &error);
    raw->put_byte(apiold_at::request, 1);
    apiold_poll();
    EXPECT_EQ(raw->byte(apiold_at::request), 1) << "served by an instance that no longer owns the record";
    const int before = wakes;
    platform::IpcEvent::open(platform::polled_wake_path(dir, std::uint32_t(getpid())))->set();
    for (int i = 0; i < 5000 && wakes == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    apiold_poll();
    EXPECT_EQ(raw->byte(apiold_at::request), 1)
        << "served by a woken instance that no longer owns the record";
    apiold_stop();
    EXPECT_EQ(c->alive_flag(), 1);

    raw->put_u32(apiold_at::server, std::uint32_t(getpid()));
    ASSERT_TRUE(apiold_start([] {}));
    EXPECT_EQ(c->alive_flag(), 1);
    apiold_stop();
    EXPECT_EQ(c->alive_flag(), 0);
    EXPECT_EQ(c->status_word(), 1);
    EXPECT_FALSE(c->alive());
    EXPECT_FALSE(c->call(0, {}, 3, 1000)) << "a stopped viewer takes no requests";
    ASSERT_TRUE(apiold_start([] {})); // for the tear-down
}

TEST_F(Served, TheClientOfTheRequestThatEndsTheProgramGetsItsStatusBeforeTheStopsOwn) {
    constexpr std::uint16_t ending = 7;
    apiold_set_handler(5, [](apiold_request&) { return ending; });
    std::string error;
    for (int round = 0; round < 20; ++round) {
        auto c = pn_client::polled_connection::open(&error);
        ASSERT_TRUE(c) << error;
        std::optional<pn_client::polled_result> result;
        std::thread client([&] { result = c->call(5, {}, 3, 20000); });
        // Served, and stopped at once, before the client has had a chance to look.
        for (int i = 0; i < 20000 && c->status_word() != ending; ++i) {
            apiold_poll();
            if (c->status_word() != ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        apiold_stop();
        client.join();
        ASSERT_TRUE(result) << "round " << round;
        EXPECT_EQ(result->status, ending) << "round " << round;
        EXPECT_EQ(c->alive_flag(), 0);
        EXPECT_EQ(c->status_word(), 1);
        ASSERT_TRUE(apiold_start([] {}));
        apiold_set_handler(5, [](apiold_request&) { return ending; });
    }
}

TEST(ProtocolLeaving, AProgramThatEndsWithoutItsOrderlyStopStillLeavesTheRecordStopped) {
    // A start-up that fails or is interrupted after the protocol started leaves through the end of
    // the process, not through the stop at the end of the main loop. The program is a fresh run of
    // this test (not a fork, which would inherit the threads and state of the tests before it); it
    // finds the parent's directory in the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* dir_variable = "PN_TEST_LEAVING_DIR";
    std::string dir;
    if (const char* inherited = std::getenv(dir_variable)) {
        dir = inherited;
    } else {
        fs::create_directories("/tmp/api");
        char pattern[] = "/tmp/api/apiold-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(dir_variable, dir.c_str(), 1);
    }
    EXPECT_EXIT(
        {
            setenv(platform::ipc_dir_variable, dir.c_str(), 1);
            std::exit(apiold_start([] {}) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv(dir_variable);
    std::string error;
    auto raw = platform::PolledRecord::open(dir, false, &error);
    ASSERT_TRUE(raw) << error;
    const std::uint32_t server = raw->u32(apiold_at::server);
    EXPECT_NE(server, 0u);
    EXPECT_NE(server, std::uint32_t(getpid()));
    EXPECT_EQ(raw->byte(apiold_at::alive), 0);
    EXPECT_EQ(raw->u16(apiold_at::status), 1);
    fs::remove_all(dir);
}

} // namespace

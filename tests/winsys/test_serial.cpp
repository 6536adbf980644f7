/*
 * Runs the serial port layer against a pseudo-terminal: a test writes to the master end, a reader
 * inside the layer fills the caller's two receive buffers in turn, and each filled buffer is
 * announced by a serial event. The events travel through host hooks, which the fixture replaces
 * with a condition variable so that a waiting test wakes when data comes in. Serial events must be
 * enabled, or they are refused and the buffers stay occupied. The last fixture repeats the wait on
 * the frame's real event loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host/serial_line.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/pump.hpp"
#include "winsys/serial.hpp"

using namespace winsys;

namespace {

/// A pseudo-terminal standing in for the device of port 0, and a host whose waits wake when a
/// reader hands data over.
class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_event_queues();
        reset_host_hooks();
        HostHooks& h = host_hooks();
        h.wait_message = [this](std::uint64_t deadline) {
            std::unique_lock<std::mutex> guard(lock_);
            std::uint64_t now = tick_count();
            // A wait lasts 50 ms at most, so the caller regularly gets to look at its queues
            // again. The test of until against now below keeps the unsigned difference from
            // wrapping when the deadline has already passed.
            std::uint64_t until = std::min<std::uint64_t>(deadline, now + 50);
            woken_.wait_for(guard, std::chrono::milliseconds(until > now ? until - now : 0),
                            [&] { return wake_; });
            // The flag remembers a wake that arrives before the wait begins; clearing it makes
            // each wake end one wait.
            wake_ = false;
        };
        // The reader calls this from its own thread, so the flag is set under the same lock that
        // the wait holds while it checks it.
        h.wake_host = [this] {
            std::lock_guard<std::mutex> guard(lock_);
            wake_ = true;
            woken_.notify_all();
        };
        int slave = -1;
        char name[256] = {0};
        ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
        // Keep a slave descriptor open so the line does not hang up between opens.
        slave_ = slave;
        cfmakeraw_master();
        platform::set_serial_device(0, name);
    }
    void TearDown() override {
        // Ports close first: their readers still use the receive buffers, the hooks and the lock
        // of this fixture, and these must outlast them.
        close_all_serial_ports();
        platform::set_serial_device(0, "");
        // The hang-up test closes the master itself and leaves -1 here.
        if (master_ >= 0) close(master_);
        close(slave_);
        reset_host_hooks();
    }
    // Raw mode passes bytes through unchanged, without echo, line buffering or translation of
    // carriage returns, so binary comparisons hold and reads do not wait for a line end.
    void cfmakeraw_master() {
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
    /// Serial events until total bytes arrived (or a generous while passed).
    std::vector<SerialEvent> take_until(std::size_t total, std::vector<std::uint8_t>& received) {
        std::vector<SerialEvent> events;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received.size() < total && std::chrono::steady_clock::now() < give_up) {
            std::uint32_t pending = 0;
            Await_event_kinds(EV_SERIAL, pending);
            SerialEvent e;
            // Takes the queued events until none is left, then waits again. The bytes are copied
            // out at once, because a later event with the same buffer number overwrites them.
            while (Take_serial_event(e) == 0) {
                events.push_back(e);
                const std::uint8_t* from = e.buffer == 0 ? receive0 : receive1;
                received.insert(received.end(), from, from + e.count);
            }
        }
        return events;
    }

    int master_ = -1;
    int slave_ = -1;
    std::uint8_t receive0[serial_read_size] = {};
    std::uint8_t receive1[serial_read_size] = {};
    std::mutex lock_;
    std::condition_variable woken_;
    bool wake_ = false;
};

std::vector<std::uint8_t> sample_bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // A repeating alphabet makes lost or reordered bytes visible in a comparison: byte 0 is 'A',
    // byte 25 'Z' and byte 26 'A' again.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>('A' + i % 26); // no XON/XOFF bytes
    return v;
}

} // namespace

TEST_F(SerialTest, BadArgumentsAndSecondOpensAreRefused) {
    EXPECT_EQ(Open_serial_port(4, receive0, receive1, 256), -1);
    EXPECT_EQ(Open_serial_port(0, nullptr, receive1, 256), -1);
    EXPECT_EQ(Open_serial_port(0, receive0, receive1, 100), -1);
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    // The port is still open, so a second open is refused without disturbing the first, which then
    // closes normally.
    EXPECT_EQ(Open_serial_port(0, receive0, receive1, 256), -1);
    EXPECT_EQ(Close_serial_port(0), 0);
    EXPECT_EQ(Close_serial_port(0), -1);
    EXPECT_EQ(Write_serial_port(0, receive0, 1), -1);
}

TEST_F(SerialTest, MissingDeviceGivesTheSystemsCode) {
    platform::set_serial_device(1, "/nonexistent/serial-device");
    // The system's positive error code is passed on, as opposed to the -1 for bad arguments. A
    // failed open leaves the port closed, so the close that follows returns -1.
    EXPECT_EQ(Open_serial_port(1, receive0, receive1, 256), ENOENT);
    EXPECT_EQ(Close_serial_port(1), -1);
    platform::set_serial_device(1, "");
}

TEST_F(SerialTest, DataArrivesInAlternatingBuffersOfAtMostOneRead) {
    // Enabled before the port opens, so that no buffer is refused and the received bytes match
    // from the first one on.
    Enable_event_kinds(EV_SERIAL);
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    std::vector<std::uint8_t> data = sample_bytes(600);
    ASSERT_EQ(write(master_, data.data(), data.size()), 600);
    std::vector<std::uint8_t> received;
    std::vector<SerialEvent> events = take_until(data.size(), received);
    EXPECT_EQ(received, data);
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].port, 0);
        EXPECT_LE(events[i].count, serial_read_size);
        // The numbering starts with buffer 0 after an open and switches with each event, even when
        // a read was short.
        EXPECT_EQ(events[i].buffer, static_cast<int>(i % 2));
    }
}

TEST_F(SerialTest, RefusedEventsHoldTheBuffersUntilAFlush) {
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    std::vector<std::uint8_t> data = sample_bytes(600);
    ASSERT_EQ(write(master_, data.data(), data.size()), 600);
    // Serial events are not enabled: both buffers fill and are refused, and the reader waits.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Each round offers filled buffers to the event queue. The rounds take about 400 ms,
        // enough for the reader to fill both buffers and then stop.
        deliver_serial_data();
    }
    Enable_event_kinds(EV_SERIAL);
    // The flush drops what the two buffers hold and frees them, so the reader goes on with the
    // bytes still waiting in the terminal.
    Flush_serial_events();
    std::vector<std::uint8_t> received;
    take_until(600 - 2 * serial_read_size, received);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    take_until(0, received);
    // At most two reads are lost, which gives the lower bound; at least one is lost, which keeps
    // the total under 600. What did arrive must be the unbroken tail of the data.
    ASSERT_GE(received.size(), 600u - 2 * serial_read_size);
    ASSERT_LT(received.size(), 600u);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), data.end() - static_cast<long>(received.size())))
        << "the bytes after the dropped buffers";
}

TEST_F(SerialTest, WritesReachTheDevice) {
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    const std::uint8_t message[] = "Z0\r";
    // Three bytes are sent; the array's fourth, the closing zero, is not.
    ASSERT_EQ(Write_serial_port(0, message, 3), 0);
    EXPECT_TRUE(Wait_serial_write(0, 5000));
    EXPECT_TRUE(Serial_write_done(0));
    std::uint8_t got[8] = {};
    std::size_t have = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (have < 3 && std::chrono::steady_clock::now() < give_up) {
        // A read may return fewer than three bytes, so the pieces are appended until the message
        // is complete.
        ssize_t n = read(master_, got + have, sizeof got - have);
        if (n > 0) have += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(have, 3u);
    EXPECT_EQ(std::memcmp(got, message, 3), 0);
}

TEST_F(SerialTest, HungUpDeviceNeitherSpinsNorBlocksTheClose) {
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    close(slave_);
    // Gives TearDown a valid descriptor to close in place of the one closed here.
    slave_ = open("/dev/null", O_RDONLY);
    close(master_); // every read of the line now fails at once
    master_ = -1;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    getrusage(RUSAGE_SELF, &after);
    auto cpu_us = [](const rusage& r) {
        return std::int64_t(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000 + r.ru_utime.tv_usec +
               r.ru_stime.tv_usec;
    };
    // The figures are user plus system time of the whole process in microseconds. A reader that
    // retried without a pause would use close to the full 400000 of the 400 ms sleep.
    EXPECT_LT(cpu_us(after) - cpu_us(before), 150000) << "the reader must rest between failing reads";
    EXPECT_EQ(Close_serial_port(0), 0);
}

TEST_F(SerialTest, ReopeningAfterCloseWorks) {
    Enable_event_kinds(EV_SERIAL);
    // The second round shows that a close leaves the port ready to open again and that no bytes of
    // the first round turn up late.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
        std::vector<std::uint8_t> data = sample_bytes(10);
        ASSERT_EQ(write(master_, data.data(), data.size()), 10);
        std::vector<std::uint8_t> received;
        take_until(10, received);
        EXPECT_EQ(received, data);
        ASSERT_EQ(Close_serial_port(0), 0);
    }
}

TEST_F(SerialTest, AHostCanTakeTheHandOverItself) {
    std::mutex lock;
    std::vector<SerialEvent> posted;
    // The hook runs on the reader's thread, so the list is guarded by a lock.
    host_hooks().post_serial_data = [&](int port, int buffer, int count) {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back({port, buffer, count});
    };
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    std::vector<std::uint8_t> data = sample_bytes(20);
    ASSERT_EQ(write(master_, data.data(), data.size()), 20);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t total = 0;
    while (total < 20 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> guard(lock);
        // The list is summed afresh in each round, since it keeps the earlier events; the sleep
        // comes before the lock so that the reader can add to it meanwhile.
        total = 0;
        for (const SerialEvent& e : posted)
            total += static_cast<std::size_t>(e.count);
    }
    EXPECT_EQ(total, 20u);
    deliver_serial_data();
    SerialEvent e;
    EXPECT_EQ(Take_serial_event(e), -1) << "nothing was kept for the waits";
    // The host's message becomes the event; taking it copies the bytes.
    Enable_event_kinds(EV_SERIAL);
    ASSERT_FALSE(posted.empty());
    ASSERT_EQ(queue_serial_event(posted[0]), 0);
    ASSERT_EQ(Take_serial_event(e), 0);
    EXPECT_EQ(receive0[0], 'A');
}

namespace {

/// The same pseudo-terminal with the frame's own host: waits block in the screen's event loop.
class SerialOnFrameTest : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        auto& f = frame_state();
        if (!f.frame_open) {
            ASSERT_EQ(Open_frame_window(), 0);
            Close_billboard();
        }
        // Must follow the base SetUp, which installs its own wait and wake hooks; this call puts
        // the frame's in their place.
        connect_host_hooks();
        Pump_messages();
        // Pumping first brings in the events caused by opening the frame, and the reset then drops
        // them, so the wait in the test starts with empty queues.
        reset_event_queues();
    }
};

TEST_F(SerialOnFrameTest, ABytePastTheLineWakesAnIdleWait) {
    ASSERT_EQ(Open_serial_port(0, receive0, receive1, 256), 0);
    Enable_event_kinds(EV_SERIAL);
    // The byte comes while the wait blocks; a rescuer ends the wait much later should the byte not.
    std::mutex lock;
    std::condition_variable done;
    bool returned = false, rescued = false;
    std::thread line([&] {
        // The pause lets the main thread reach its wait first, so the byte has to wake a wait that
        // is already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint8_t byte = 'Q';
        EXPECT_EQ(write(master_, &byte, 1), 1);
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers a wait that returned before this thread began to listen: returned
        // is then already true and no rescue is sent.
        if (!done.wait_for(guard, std::chrono::seconds(10), [&] { return returned; })) {
            rescued = true;
            platform::post_user(user_external, 0);
        }
    });
    std::uint32_t pending = 0;
    Await_event_kinds(EV_SERIAL, pending);
    {
        std::lock_guard<std::mutex> guard(lock);
        returned = true;
    }
    done.notify_all();
    // After the join the thread can no longer change rescued, so it is read without the lock.
    line.join();
    EXPECT_FALSE(rescued) << "the wait slept through the serial data";
    EXPECT_NE(pending & EV_SERIAL, 0u);
    SerialEvent e;
    ASSERT_EQ(Take_serial_event(e), 0);
    EXPECT_EQ(e.port, 0);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ((e.buffer == 0 ? receive0 : receive1)[0], 'Q');
}

} // namespace

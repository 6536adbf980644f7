// A six-axis device on a pseudo-terminal, mapped to the first port: a peer thread answers the reset
// with the greetings and the mode commands with a mode reply, and records every byte it is sent.
// A device that streams only when asked answers each data request "d\r" with one data packet.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pn/motion/spaceball.hpp"

namespace spaceball_test {

using bytes = std::vector<std::uint8_t>;

inline bytes text(std::string_view s) {
    return bytes(s.begin(), s.end());
}

/// A 'D' packet with translation and rotation, big-endian words, CR not yet appended.
inline bytes data_packet(int period, std::array<int, 6> v) {
    bytes p = {'D', std::uint8_t(period >> 8), std::uint8_t(period)};
    for (int x : v) {
        p.push_back(std::uint8_t(std::uint16_t(x) >> 8));
        p.push_back(std::uint8_t(x));
    }
    return p;
}

/// Escapes the bytes the device escapes in a packet it sends.
inline bytes escaped(const bytes& p) {
    bytes out;
    for (std::uint8_t b : p) {
        if (b == 0x0D || b == 0x11 || b == 0x13 || b == '^') {
            out.push_back('^');
            out.push_back(b == '^' ? '^' : std::uint8_t(b | 0x40));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

inline bool contains(const bytes& hay, const bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class pty_device {
  public:
    /// Opens the pseudo-terminal and maps it to the first port; false when the system has none.
    bool open() {
        int slave = -1;
        char name[256] = {0};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return false;
        slave_ = slave;
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        spaceball_map_port(0, name);
        return true;
    }
    ~pty_device() {
        stop();
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    /// Starts the peer. A sick device greets as sick; with an answer to data requests set, each
    /// "d\r" is answered with that packet (its CR included), one at a time, the next no sooner than
    /// answer_time after the last, as a line of limited speed sends them.
    void start(bool sick = false, bytes answer_to_request = {},
               std::chrono::milliseconds answer_time = std::chrono::milliseconds(0)) {
        stop_ = false;
        peer_ = std::thread([this, sick, answer_to_request, answer_time] {
            std::string line;
            int waiting = 0;
            auto next_answer = std::chrono::steady_clock::now();
            while (!stop_) {
                std::uint8_t b[256];
                const ssize_t n = read_some(b, sizeof b, waiting > 0 ? 1 : 20);
                for (ssize_t i = 0; i < n; ++i) {
                    {
                        std::lock_guard<std::mutex> g(lock_);
                        received_.push_back(b[i]);
                    }
                    line.push_back(char(b[i]));
                    if (b[i] != '\r') continue;
                    if (line.find("@RESET") != std::string::npos)
                        answer(sick ? "\r@1 Spaceball sick\r"
                                    : "\r@1 Spaceball alive and well\r@2 Firmware\r");
                    if (line.find("MSSV") != std::string::npos) answer("MSSVLA\r");
                    if (line.find("MNN") != std::string::npos) answer("MNNVLA\r");
                    if (line == "d\r") {
                        ++requests_;
                        if (!answer_to_request.empty())
                            most_waiting_ = std::max(most_waiting_.load(), ++waiting);
                    }
                    line.clear();
                }
                const auto now = std::chrono::steady_clock::now();
                if (waiting > 0 && now >= next_answer) {
                    answer(answer_to_request);
                    --waiting;
                    next_answer = now + answer_time;
                }
            }
        });
    }
    void stop() {
        stop_ = true;
        if (peer_.joinable()) peer_.join();
    }

    void answer(const std::string& s) { answer(text(s)); }
    void answer(const bytes& s) {
        const ssize_t n = ::write(master_, s.data(), s.size());
        EXPECT_EQ(n, ssize_t(s.size()));
    }
    bytes received() {
        std::lock_guard<std::mutex> g(lock_);
        return received_;
    }
    /// Data requests seen so far.
    int requests() const { return requests_; }
    /// The most data requests that were ever waiting for their answer at once.
    int most_waiting() const { return most_waiting_; }
    /// Waits until the peer has received at least n bytes, five seconds at most.
    void wait_received(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (received().size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

  private:
    ssize_t read_some(std::uint8_t* b, std::size_t size, int wait_ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master_, &set);
        timeval tv{0, wait_ms * 1000};
        if (select(master_ + 1, &set, nullptr, nullptr, &tv) <= 0) return 0;
        return ::read(master_, b, size);
    }

    int master_ = -1, slave_ = -1;
    std::thread peer_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> most_waiting_{0};
    std::mutex lock_;
    bytes received_;
};

} // namespace spaceball_test

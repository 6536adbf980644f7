/*
 * Finds, opens and drives serial devices. serial_device turns a port number into a path, and
 * SerialLine::open sets up that path as a raw line and pairs it with a pipe. Reads, pauses and
 * blocked writes poll the read end of this pipe, and stop puts a byte into it to wake them from
 * any thread. The byte is not taken out again, so a stopped line stays stopped and has to be
 * opened anew.
 */
#include "platform/host/serial_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// The lock guards paths, as ports may be looked up and overridden from different threads. An empty
// path means no override.
struct DeviceOverrides {
    std::mutex lock;
    std::array<std::string, serial_port_count> paths;
};

DeviceOverrides& overrides() {
    static DeviceOverrides o;
    return o;
}

/// Serial devices of the machine, grouped by kind and in number order within each kind.
std::vector<std::string> machine_serial_devices() {
    static const char* const kinds[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::string> result;
    for (const char* kind : kinds) {
        std::vector<std::pair<long, std::string>> found;
        // With an error code given, a /dev that cannot be opened yields an empty loop instead of
        // an exception.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            std::string name = entry.path().filename().string();
            std::string prefix(kind);
            // Names no longer than the prefix are dropped, so digits has at least one character
            // below.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            std::string digits = name.substr(prefix.size());
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            found.emplace_back(std::strtol(digits.c_str(), nullptr, 10), entry.path().string());
        }
        // Pairs sort by number first, which puts ttyS2 before ttyS10; sorting by name would not.
        std::sort(found.begin(), found.end());
        for (auto& f : found)
            result.push_back(std::move(f.second));
    }
    return result;
}

bool apply_line_settings(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    // This clears the input flow control flags among others, so IXON and IXOFF have to be set
    // after it.
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag |= IXON | IXOFF;
    t.c_iflag &= ~IXANY;
    // 17 and 19 are the XON and XOFF characters. With IXON set, the terminal layer consumes them
    // as flow control and read does not deliver them.
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    // With both at zero a read returns at once with what is there; the waiting is done by poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    // Raise DTR and RTS where the device has modem lines; a pseudo-terminal has none.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    return true;
}

} // namespace

std::optional<std::string> serial_device(int port) {
    if (port < 0 || port >= serial_port_count) return std::nullopt;
    {
        DeviceOverrides& o = overrides();
        std::lock_guard<std::mutex> guard(o.lock);
        if (!o.paths[port].empty()) return o.paths[port];
    }
    // Port 0 looks at PANOSCOPE_COM1. A variable that is set but empty counts as absent, and the
    // search goes on to the machine's devices.
    std::string variable = "PANOSCOPE_COM" + std::to_string(port + 1);
    if (const char* value = std::getenv(variable.c_str()); value && *value) return std::string(value);
    std::vector<std::string> devices = machine_serial_devices();
    if (static_cast<std::size_t>(port) < devices.size()) return devices[port];
    return std::nullopt;
}

void set_serial_device(int port, const std::string& path) {
    if (port < 0 || port >= serial_port_count) return;
    DeviceOverrides& o = overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    o.paths[port] = path;
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, int* error) {
    // O_NOCTTY keeps the line from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    if (!apply_line_settings(fd)) {
        // errno is saved before close, which may change it.
        if (error) *error = errno ? errno : ENOTTY;
        ::close(fd);
        return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = errno;
        ::close(fd);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. The object now owns all
    // three descriptors.
    return std::unique_ptr<SerialLine>(new SerialLine(fd, wake[0], wake[1]));
}

SerialLine::SerialLine(int fd, int wake_read, int wake_write)
    : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}

// No other thread may still be inside a method at this point: the descriptor numbers can be reused
// as soon as they are closed.
SerialLine::~SerialLine() {
    ::close(fd_);
    ::close(wake_read_);
    ::close(wake_write_);
}

SerialRead SerialLine::read(std::span<std::uint8_t> buffer, int timeout_ms, std::size_t* count) {
    *count = 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    // A negative timeout waits without limit.
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0) return errno == EINTR ? SerialRead::timeout : SerialRead::failed;
    // Tested before the data, so a stop wins even when bytes are waiting.
    if (fds[1].revents) return SerialRead::stopped;
    if (ready == 0) return SerialRead::timeout;
    // A hang-up with bytes still to be read also sets POLLIN, so those bytes are delivered before
    // the failure is reported.
    if (!(fds[0].revents & POLLIN)) return SerialRead::failed;
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
        *count = static_cast<std::size_t>(n);
        return SerialRead::data;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return SerialRead::timeout;
    return SerialRead::failed;
}

bool SerialLine::pause_unless_stopped(int ms) {
    pollfd fd = {wake_read_, POLLIN, 0};
    // Only a byte in the pipe gives true; a signal can end the pause early with false.
    return ::poll(&fd, 1, ms) > 0;
}

bool SerialLine::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The device may take only part of the bytes, so done moves on by what was accepted and
        // the rest is tried again.
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
        // Running out the second is no failure; the loop just tries to write again. After an
        // interrupted poll both revents are still 0, so the checks below pass.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return false;
        if (fds[1].revents) return false;
        if (fds[0].revents & (POLLERR | POLLHUP)) return false;
    }
    return true;
}

void SerialLine::stop() {
    std::uint8_t byte = 1;
    // The byte stays in the pipe, so every later poll sees the request too.
    [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
}

} // namespace platform

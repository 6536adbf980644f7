// Serial lines of the host, without a screen: the device behind each port number, opening it at the
// line settings the six-axis device speaks, reading with a stop request and writing.
//
// Port n (0 to 3, "COM" n + 1 to the user) is the n-th serial device of the machine, in name order
// of /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*. The environment variable PANOSCOPE_COM1 (to
// PANOSCOPE_COM4) or set_serial_device names another device, such as a pseudo-terminal in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

inline constexpr int serial_port_count = 4;

/// The device of a port: the override when one is set, else the port-th serial device; nullopt when
/// the port is outside 0..3 or the machine has no such device.
std::optional<std::string> serial_device(int port);
/// Overrides the device of a port (an empty path removes the override).
void set_serial_device(int port, const std::string& path);

/// What a read came back with.
enum class SerialRead : std::uint8_t { data, timeout, failed, stopped };

/// One open serial line: 9600 baud, 8 data bits, no parity, 1 stop bit, raw bytes, XON/XOFF flow
/// control both ways, DTR and RTS on, modem lines ignored. Any thread may call stop(); read and
/// write may run on different threads.
class SerialLine {
  public:
    /// Opens the device for reading and writing; on failure nullptr and *error the system's code.
    static std::unique_ptr<SerialLine> open(const std::string& device, int* error);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    /// Waits up to timeout_ms for bytes and reads what is there (at most buffer.size()). `data` with
    /// *count > 0; `timeout`; `failed` when the device reports an error or hang-up; `stopped` once
    /// stop() was called.
    SerialRead read(std::span<std::uint8_t> buffer, int timeout_ms, std::size_t* count);
    /// Sleeps up to ms milliseconds unless a stop request comes; true when stopped.
    bool pause_unless_stopped(int ms);
    /// Writes every byte (waiting while the line is full); false on a write error or a stop request.
    bool write_all(std::span<const std::uint8_t> bytes);
    /// Makes blocked and later reads and pauses return at once; any thread.
    void stop();

  private:
    SerialLine(int fd, int wake_read, int wake_write);
    int fd_;
    int wake_read_;
    int wake_write_;
};

} // namespace platform

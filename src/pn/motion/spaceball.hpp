// The six-axis input device: a ball that senses push and twist in three directions each, with a row
// of buttons, on one of four serial ports.
//
// The driver resets the device with a fixed sequence of commands, builds its carriage-return
// terminated packets from the serial events of the window layer, parses them by their first byte and
// hands translation, rotation and button words to the motion engine through the motion input record.
// A port is used only when a device node is mapped to it (the environment variable PANOSCOPE_COM1 to
// PANOSCOPE_COM4, or spaceball_map_port); without one the reset fails at once. Every wait is bounded
// by the program's monotonic clock, so a silent or flow-stopped device never freezes the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "winsys/serial.hpp"

inline constexpr int spaceball_port_count = 4;
inline constexpr int spaceball_buffer_size = 256;
/// Longest the sender waits for the previous write to leave, milliseconds.
inline constexpr int spaceball_write_wait_ms = 1000;
/// How long a reset waits for the greeting (ticks), and the error and close replies (milliseconds).
inline constexpr int spaceball_greeting_ticks = 120;
inline constexpr int spaceball_reply_wait_ms = 1000;
/// The running mean's scale when packets of one step are averaged.
inline constexpr double spaceball_average_factor = 16000.0;

/// Driver state of one port.
struct spaceball_port {
    std::array<std::array<std::uint8_t, spaceball_buffer_size>, 2> receive{};
    std::array<std::uint8_t, spaceball_buffer_size> packet{};
    int packet_fill = 0;
    bool packet_overflow = false; ///< a packet start outgrew the buffer: drop up to the next CR
    bool open = false;
    bool alive_seen = false;
    bool second_greeting_seen = false;
    bool sick_seen = false;
    bool help_reply_seen = false;
    bool mode_reply_seen = false;
    bool translation_on = false;
    bool rotation_on = false;
    bool data_asked = false;         ///< a data request is sent and no data packet came since
    std::uint64_t data_asked_ms = 0; ///< when it was sent, on the program's clock
};

/// The parser's handlers; an empty slot drops that kind of packet.
struct spaceball_handler_table {
    std::function<void(int port, int word)> button;
    std::function<void(int port, const std::string& text)> error;
    std::function<void(int port, const std::string& text)> message;
    std::function<void(int port, int period, const std::array<int, 3>& t, const std::array<int, 3>& r)> data;
    std::function<void(int port, int period)> zero_data;
    std::function<void(int port, const std::string& text)> saved;
};

struct spaceball_state {
    std::array<spaceball_port, spaceball_port_count> ports{};
    spaceball_handler_table handlers;
    std::array<std::string, spaceball_port_count> mapped{}; ///< device nodes mapped by the program
};
spaceball_state& spaceball_globals();
/// Closes every port and forgets the state (tests).
void spaceball_reset_state();

/// Maps a device node to port 0..3 (an empty path removes the mapping).
void spaceball_map_port(int port, const std::string& device);
/// Whether a device node is mapped to the port.
bool spaceball_port_mapped(int port);

/// Installs the handlers, clears the ports and resets the device of the record's port; reports
/// "Spaceball initialized.", why the device did not respond, or that none was looked for because
/// the port is mapped to no serial device.
void spaceball_init();
void spaceball_reinit();
void spaceball_close();
/// 0, -1, or the system's error code from opening the port.
int spaceball_reset_port(int port);
/// Sends bytes, escaped when asked (the last byte, the CR, never is); 0 or -1.
int spaceball_send(int port, std::span<const std::uint8_t> bytes, bool escape);
/// Takes one serial event and feeds its bytes to the packet builder; -1 when the port is not open or
/// no serial event was queued.
int spaceball_read(int port);
/// Feeds received bytes to the packet builder of a port.
void spaceball_feed(int port, std::span<const std::uint8_t> bytes);
/// Unescapes and parses one packet (without its CR).
void spaceball_parse_packet(int port, std::span<std::uint8_t> packet);
/// Asks the device for data ("d\r") unless a request sent less than a reply wait ago is still
/// unanswered: the main loop calls it on every pass, and each data packet asks for the next.
void spaceball_request_data();
int spaceball_close_port(int port);
void spaceball_close_all();
/// Sends one setting: 'N' null region, 'T' translation feel, 'R' rotation feel.
void spaceball_send_setting(char which, int value);
/// Key-ins "spaceball reset" and "sbreset".
int spaceball_reset(int);

/// The device's port from the environment variable PN_6_AXIS_DEV_PORT: the number given less one,
/// so "1" to "4" give the ports 0..3 and any other number a port that does not exist (nothing is
/// opened for it, and the failure names the number given). A missing variable, or text that holds
/// no number, gives the first port.
int spaceball_port_from_environment();

/// An annotation of the programming interface; only its owner looks inside.
struct annotation;

/// What the test key-in "finish" needs of the annotations. Empty entries behave as "no annotations
/// loaded".
struct finish_annotation_hooks {
    /// Runs the locate loop for annotations of the group with the prompt; null when none was taken.
    std::function<annotation*(const std::string& group, const std::string& prompt)> locate;
    /// Removes the annotation from the group, erasing it from the view first when erase is set:
    /// 0 done, 1 no such group, 2 the annotation is not in the group.
    std::function<int(const std::string& group, annotation* item, int erase)> remove;
};
finish_annotation_hooks& finish_hooks();

/// The annotation group that the test key-in "finish" works on, and its prompt.
inline constexpr const char* finish_group = "test 1";
inline constexpr const char* finish_prompt = "Pick annotation to delete";
/// Test key-in "finish": the user locates an annotation of the group "test 1", and it is erased and
/// removed from that group. Without annotations it does nothing. Always 1.
int finish(int);
/// Test key-in "nofinish": no effect. Always 1.
int nofinish(int);

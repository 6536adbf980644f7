// Serial ports for the six-axis input device: up to four ports, each with a reader thread that fills
// two alternating buffers and hands each filled one to the GUI thread as a serial event, and writes
// that return at once.
//
// The reader fills a buffer only while it is free; taking its event copies the bytes into the
// caller's receiving buffer and frees it again, so no data is overwritten before it was taken.
// Everything but the readers and writers runs on the GUI thread.
#pragma once

#include <cstdint>

namespace winsys {

inline constexpr int serial_ports = 4;
/// Bytes asked for by each read; receiving buffers must be at least this long.
inline constexpr int serial_read_size = 256;

/// Opens port 0..3 and starts its reader. 0 on success; -1 for a bad argument (port, null buffer,
/// length below serial_read_size), a port already open or a failure after opening; the system's
/// error code (positive) when the device cannot be opened. Each receiving buffer has length bytes.
int Open_serial_port(int port, std::uint8_t* receive0, std::uint8_t* receive1, int length);
/// Stops and joins the reader, closes the device; -1 for a port that is not open.
int Close_serial_port(int port);
/// Starts writing count bytes and returns 0 at once (the bytes are copied); -1 for a bad or closed
/// port, null bytes or a count below 1. Serial_write_done turns false until the write ended.
int Write_serial_port(int port, const std::uint8_t* bytes, int count);
/// Whether the port's last write has finished (true for a port with no write outstanding).
bool Serial_write_done(int port);
/// Blocks until the port's last write has finished or timeout_ms passed; true when finished.
bool Wait_serial_write(int port, int timeout_ms);
/// Back to four closed ports; called once before first use. Ports still open are closed properly
/// (their readers stopped and joined) rather than forgotten.
void Reset_serial_ports();

/// A serial event was taken: copies count bytes of the reader buffer into the matching receiving
/// buffer and frees the reader buffer. Other arguments are ignored.
void serial_release_buffer(int port, int buffer, int count);
/// Frees both buffers of a port, or of every open port for -1 (serial events flushed).
void serial_release_all(int port);
/// The default of host_hooks().post_serial_data: keeps the handed-over buffer until
/// deliver_serial_data; any thread.
void keep_serial_data(int port, int buffer, int count);
/// Turns the buffers kept by keep_serial_data into serial events; the waits call it.
void deliver_serial_data();

/// Closes every port (tests and shutdown).
void close_all_serial_ports();

} // namespace winsys

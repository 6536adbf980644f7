/*
 * Runs a reader and a writer thread for each open port, which share that port's flags and outgoing
 * bytes under its lock and wake each other through its condition variable. Received bytes go from
 * the device into a reader buffer, are announced by number through host_hooks, wait in Arrivals
 * when keep_serial_data is the hook, and become events in deliver_serial_data.
 * serial_release_buffer then copies them to the caller's memory and gives the buffer back to the
 * reader. The port table itself has no lock, so opening, closing and looking up ports belong on
 * one thread.
 */
#include "winsys/serial.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/serial_line.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"

namespace winsys {
namespace {

/// How long a reader rests after the device refused a read before it tries again.
inline constexpr int read_retry_pause_ms = 100;
/// Longest single wait of a read; the stop request ends it sooner.
inline constexpr int read_wait_ms = 1000;

/// One open port. The reader thread and the GUI thread share `buffer_free` (under `lock`): the reader
/// fills a buffer only while it is free and the GUI thread reads it only after its event came.
struct OpenPort {
    std::unique_ptr<platform::SerialLine> line;
    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    std::array<bool, 2> buffer_free{true, true};
    std::array<std::vector<std::uint8_t>, 2> reader_buffers;
    std::array<std::uint8_t*, 2> receive{nullptr, nullptr};
    // Size of each reader buffer, and the upper bound for the copy in serial_release_buffer.
    int length = 0;
    std::vector<std::uint8_t> outgoing;
    bool write_done = true;
    std::thread reader;
    std::thread writer;
};

struct Arrivals {
    std::mutex lock;
    std::vector<SerialEvent> events;
};

struct SerialState {
    std::array<std::unique_ptr<OpenPort>, serial_ports> ports;
};

SerialState& serial_state() {
    static SerialState s;
    return s;
}

Arrivals& arrivals() {
    static Arrivals a;
    return a;
}

// The two buffers are used strictly in turn: b moves on only after data was posted, and a timeout
// or failure retries the same one. While the buffer it needs is busy, the thread sleeps on changed
// and reads nothing.
void reader_loop(OpenPort* p, int port) {
    int b = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(p->lock);
            p->changed.wait(guard, [&] { return p->stopping || p->buffer_free[b]; });
            if (p->stopping) return;
        }
        std::size_t count = 0;
        std::span<std::uint8_t> into(p->reader_buffers[b].data(), serial_read_size);
        switch (p->line->read(into, read_wait_ms, &count)) {
        case platform::SerialRead::stopped:
            return;
        case platform::SerialRead::timeout:
            continue;
        case platform::SerialRead::failed:
            // An unplugged device fails every read at once: rest, but keep listening for the stop.
            if (p->line->pause_unless_stopped(read_retry_pause_ms)) return;
            continue;
        case platform::SerialRead::data:
            break;
        }
        {
            // Marked busy before it is posted. The other way round, a quick serial_release_buffer
            // would find it still free and return, and the late mark would then block the reader.
            std::lock_guard<std::mutex> guard(p->lock);
            p->buffer_free[b] = false;
        }
        host_hooks().post_serial_data(port, b, static_cast<int>(count));
        b ^= 1;
    }
}

// Takes the whole queue in one swap and writes it unlocked, so Write_serial_port can append
// meanwhile. On a stop, queued bytes are dropped and write_done is set so that a waiter is
// released.
void writer_loop(OpenPort* p) {
    for (;;) {
        std::vector<std::uint8_t> bytes;
        {
            std::unique_lock<std::mutex> guard(p->lock);
            p->changed.wait(guard, [&] { return p->stopping || !p->outgoing.empty(); });
            if (p->stopping) {
                p->write_done = true;
                p->changed.notify_all();
                return;
            }
            bytes.swap(p->outgoing);
        }
        p->line->write_all(bytes); // write errors are not reported; the caller sees the write end
        std::lock_guard<std::mutex> guard(p->lock);
        // With 10 bytes being written and 5 more appended meanwhile, this stays false until the
        // second round has ended.
        if (p->outgoing.empty()) p->write_done = true;
        p->changed.notify_all();
    }
}

OpenPort* open_port(int port) {
    if (port < 0 || port >= serial_ports) return nullptr;
    return serial_state().ports[port].get();
}

void close_port(int port) {
    std::unique_ptr<OpenPort>& slot = serial_state().ports[port];
    if (!slot) return;
    {
        // Set under the lock, so neither thread can test its wait condition, miss the flag and
        // then sleep through the notify.
        std::lock_guard<std::mutex> guard(slot->lock);
        slot->stopping = true;
    }
    slot->line->stop();
    slot->changed.notify_all();
    // Both joins must come before the reset, because the threads work through a raw pointer to
    // this OpenPort.
    if (slot->reader.joinable()) slot->reader.join();
    if (slot->writer.joinable()) slot->writer.join();
    slot.reset();
    // Events already handed over name buffers that no longer exist.
    Arrivals& a = arrivals();
    // Taken only after the joins: a reader still inside keep_serial_data needs this lock to
    // finish.
    std::lock_guard<std::mutex> guard(a.lock);
    std::erase_if(a.events, [&](const SerialEvent& e) { return e.port == port; });
}

} // namespace

int Open_serial_port(int port, std::uint8_t* receive0, std::uint8_t* receive1, int length) {
    if (port < 0 || port >= serial_ports || !receive0 || !receive1 || length < serial_read_size) return -1;
    if (serial_state().ports[port]) return -1;
    std::optional<std::string> device = platform::serial_device(port);
    if (!device) return ENOENT;
    int error = 0;
    std::unique_ptr<platform::SerialLine> line = platform::SerialLine::open(*device, &error);
    if (!line) return error > 0 ? error : ENOENT;

    auto p = std::make_unique<OpenPort>();
    try {
        p->line = std::move(line);
        for (auto& buffer : p->reader_buffers)
            buffer.assign(static_cast<std::size_t>(length), 0);
        p->receive = {receive0, receive1};
        p->length = length;
        // The threads keep this pointer. It stays valid when the unique_ptr moves into the table,
        // as the object itself does not move.
        OpenPort* raw = p.get();
        p->reader = std::thread(reader_loop, raw, port);
        p->writer = std::thread(writer_loop, raw);
    } catch (const std::exception&) {
        // Starting the writer can throw while the reader already runs. Destroying a joinable
        // std::thread ends the program, so whatever was started is stopped and joined first.
        if (p->reader.joinable() || p->writer.joinable()) {
            {
                std::lock_guard<std::mutex> guard(p->lock);
                p->stopping = true;
            }
            p->line->stop();
            p->changed.notify_all();
            if (p->reader.joinable()) p->reader.join();
            if (p->writer.joinable()) p->writer.join();
        }
        return -1;
    }
    serial_state().ports[port] = std::move(p);
    return 0;
}

int Close_serial_port(int port) {
    if (!open_port(port)) return -1;
    close_port(port);
    return 0;
}

int Write_serial_port(int port, const std::uint8_t* bytes, int count) {
    OpenPort* p = open_port(port);
    if (!p || !bytes || count < 1) return -1;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        p->outgoing.insert(p->outgoing.end(), bytes, bytes + count);
        p->write_done = false;
    }
    p->changed.notify_all();
    return 0;
}

bool Serial_write_done(int port) {
    OpenPort* p = open_port(port);
    if (!p) return true;
    std::lock_guard<std::mutex> guard(p->lock);
    return p->write_done;
}

bool Wait_serial_write(int port, int timeout_ms) {
    OpenPort* p = open_port(port);
    if (!p) return true;
    std::unique_lock<std::mutex> guard(p->lock);
    return p->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return p->write_done; });
}

void Reset_serial_ports() {
    close_all_serial_ports();
}

void serial_release_buffer(int port, int buffer, int count) {
    OpenPort* p = open_port(port);
    if (!p || buffer < 0 || buffer > 1 || count < 0) return;
    {
        std::lock_guard<std::mutex> guard(p->lock);
        if (p->buffer_free[buffer]) return; // not handed over: nothing of ours to copy
        // A count of 300 with a length of 256 copies 256. The copy comes before the buffer is
        // marked free, since the reader may overwrite it from then on.
        int n = count < p->length ? count : p->length;
        if (n > 0)
            std::memcpy(p->receive[buffer], p->reader_buffers[buffer].data(), static_cast<std::size_t>(n));
        p->buffer_free[buffer] = true;
    }
    p->changed.notify_all();
}

void serial_release_all(int port) {
    for (int i = 0; i < serial_ports; ++i) {
        if (port != -1 && port != i) continue;
        OpenPort* p = open_port(i);
        if (!p) continue;
        {
            std::lock_guard<std::mutex> guard(p->lock);
            // Frees without copying, so bytes not yet taken are given up.
            p->buffer_free = {true, true};
        }
        p->changed.notify_all();
    }
}

void keep_serial_data(int port, int buffer, int count) {
    {
        Arrivals& a = arrivals();
        std::lock_guard<std::mutex> guard(a.lock);
        a.events.push_back(SerialEvent{port, buffer, count});
    }
    // Called after the lock is dropped, so the host can enter deliver_serial_data at once.
    host_hooks().wake_host();
}

void deliver_serial_data() {
    std::vector<SerialEvent> events;
    {
        Arrivals& a = arrivals();
        std::lock_guard<std::mutex> guard(a.lock);
        // Swapping lets the events be queued without the lock, so readers can go on posting.
        events.swap(a.events);
    }
    // A refused event leaves its buffer busy: the reader stops once both are, until a flush.
    for (const SerialEvent& e : events)
        queue_serial_event(e);
}

void close_all_serial_ports() {
    for (int i = 0; i < serial_ports; ++i)
        close_port(i);
}

} // namespace winsys

/*
 * Wraps the platform's IPC client and hands its results on as plain values, optionals and error
 * strings. The instance search reads the registry, and open_only uses it to pick the one record
 * that open then connects to. A connection keeps the platform objects behind a pointer, and its
 * requests run on the client held there. The block helpers at the end need no connection.
 */
#include "pn/api/client/api_client.hpp"

#include <cstring>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_event.hpp"
#include "platform/host/ipc_polled.hpp"
#include "platform/host/ipc_registry.hpp"
#include "platform/host/ipc_transport.hpp"

namespace pn_client {

// The header states its limit as a number of its own, so the build stops here if the transport's
// limit ever differs.
static_assert(request_block_limit == platform::frame_limit);

struct connection::state {
    platform::IpcClient client;
    std::optional<platform::IpcEvent> idle;
};

std::vector<instance> find_instances() {
    std::vector<instance> found;
    for (const auto& r : platform::registry_live_records(platform::ipc_dir_path()))
        found.push_back({r.number, r.pid, r.name, r.directory});
    return found;
}

connection::connection(std::unique_ptr<state> s) : state_(std::move(s)) {}
// Defaulted here, where state is complete, because unique_ptr needs the full type to delete it. A
// moved-from connection holds null and must not be used except to assign to or destroy it.
connection::connection(connection&&) noexcept = default;
connection& connection::operator=(connection&&) noexcept = default;
connection::~connection() = default;

std::optional<connection> connection::open(std::uint32_t record, std::string* error) {
    std::string why;
    const auto dir = platform::ipc_dir_open(&why);
    if (!dir) {
        if (error) *error = why;
        return std::nullopt;
    }
    bool full = false;
    auto client =
        platform::IpcClient::connect(platform::registry_socket_path(*dir, record), &why, room_wait_ms, &full);
    if (!client) {
        if (error)
            *error = full ? "the viewer on record " + std::to_string(record) +
                                " has no room for another client: every place is taken"
                          : "no viewer answers on record " + std::to_string(record) + " (" + why + ")";
        return std::nullopt;
    }
    auto s = std::unique_ptr<state>(new state{std::move(*client), std::nullopt});
    // A missing event does not fail the open: idle stays empty and requests still work.
    s->idle = platform::IpcEvent::open(platform::registry_event_path(*dir, record));
    return connection(std::move(s));
}

std::optional<connection> connection::open_only(std::string* error) {
    // This is a snapshot; if the viewer exits before open reaches it, open reports the failure.
    const auto running = find_instances();
    if (running.size() != 1) {
        if (error)
            *error = running.empty()
                         ? "no viewer is running"
                         : std::to_string(running.size()) + " viewers are running: choose a record";
        return std::nullopt;
    }
    return open(running.front().record, error);
}

std::uint32_t connection::record() const {
    return state_->client.record();
}

std::uint32_t connection::pid() const {
    return state_->client.pid();
}

std::optional<call_result> connection::call(std::uint32_t function, std::span<const std::uint8_t> block,
                                            int timeout_ms, const reply_handler& on_reply) {
    if (block.size() > request_block_limit) return std::nullopt;
    call_result result;
    const auto status = state_->client.call(
        function, block,
        [&](std::span<const std::uint8_t> reply) {
            result.replied = true;
            // Replaces the bytes of an earlier reply, and does so before the handler runs.
            result.reply.assign(reply.begin(), reply.end());
            return on_reply ? on_reply(reply) : 0u;
        },
        timeout_ms);
    // Without a status, a reply that already came is dropped too.
    if (!status) return std::nullopt;
    result.status = *status;
    return result;
}

bool connection::wait_idle(int timeout_ms) const {
    // With no event this returns false at once, without sleeping, so false need not mean that
    // timeout_ms has passed.
    return state_->idle && state_->idle->wait(timeout_ms);
}

bool connection::viewer_alive() const {
    return platform::process_alive(state_->client.pid());
}

void put_u32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
    // Grows the block but never shrinks it: offset 8 in an empty block gives 12 bytes, the first 8
    // zero.
    if (block.size() < offset + 4) block.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i)
        block[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

void put_f64(std::vector<std::uint8_t>& block, std::size_t offset, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(block, offset, std::uint32_t(bits));
    put_u32(block, offset + 4, std::uint32_t(bits >> 32));
}

void put_name(std::vector<std::uint8_t>& block, std::size_t offset, const std::string& text) {
    if (block.size() < offset + 256) block.resize(offset + 256, 0);
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(block.data() + offset, text.data(), n);
    // Clears the rest of the field, so a reused block keeps no old text; 300 bytes of text leave
    // 255 and one zero.
    std::memset(block.data() + offset + n, 0, 256 - n);
}

std::uint32_t get_u32(std::span<const std::uint8_t> block, std::size_t offset) {
    if (block.size() < offset + 4) return 0;
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
    // reach the sign bit at << 24.
    return std::uint32_t(block[offset]) | std::uint32_t(block[offset + 1]) << 8 |
           std::uint32_t(block[offset + 2]) << 16 | std::uint32_t(block[offset + 3]) << 24;
}

double get_f64(std::span<const std::uint8_t> block, std::size_t offset) {
    const std::uint64_t bits =
        std::uint64_t(get_u32(block, offset)) | std::uint64_t(get_u32(block, offset + 4)) << 32;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

} // namespace pn_client

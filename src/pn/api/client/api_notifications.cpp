/*
 * Turns the raw records that arrive for one window number into notification values. A listener
 * opens the IPC directory, listens there for its window, and next() hands each record it receives
 * to parse_notification. The parser reads its words and texts through two helpers that check
 * bounds and give nullopt, so a record too short for its contents ends in well_formed false.
 */
#include "pn/api/client/api_notifications.hpp"

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_notify.hpp"

namespace pn_client {
namespace {

constexpr std::size_t header_bytes = 16;
constexpr std::uint32_t type_dropped = 1, type_annotation = 2;

// The lowest byte comes first: 2C 01 00 00 reads as 300. The bound is tested by subtraction, so a
// huge offset taken from a record cannot wrap round and pass.
std::optional<std::uint32_t> u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

/// The zero-terminated text at an offset of the record, when its zero lies inside.
std::optional<std::string> text_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    for (std::size_t i = at; i < b.size(); ++i)
        if (b[i] == 0) return std::string(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(i));
    return std::nullopt;
}

} // namespace

notification parse_notification(const std::vector<std::uint8_t>& record) {
    notification n;
    const auto type = u32_at(record, 0), size = u32_at(record, 4);
    if (!type || !size || record.size() - header_bytes < *size) return n;
    // Set before the body is checked, and files may already hold the names ahead of a bad one, so
    // callers must test well_formed first. An unknown type also leaves it false.
    n.type = *type;
    if (*type == type_dropped) {
        const auto count = u32_at(record, header_bytes);
        if (!count || *count > (record.size() - header_bytes) / 4) return n;
        for (std::uint32_t i = 0; i < *count; ++i) {
            // Name offsets count from the start of the record, header included.
            const auto at = u32_at(record, header_bytes + 4 + 4 * std::size_t(i));
            const auto name = at ? text_at(record, *at) : std::nullopt;
            if (!name) return n;
            n.files.push_back(*name);
        }
        n.well_formed = true;
    } else if (*type == type_annotation) {
        const auto handle = u32_at(record, header_bytes);
        const auto group = text_at(record, header_bytes + 4);
        if (!handle || !group) return n;
        n.annotation = *handle;
        n.group = *group;
        n.well_formed = true;
    }
    return n;
}

struct notification_listener::state {
    std::unique_ptr<platform::NotifyListener> listener;
};

notification_listener::notification_listener(std::unique_ptr<state> s) : state_(std::move(s)) {}
notification_listener::~notification_listener() = default;

std::unique_ptr<notification_listener> notification_listener::open(std::uint32_t window, std::string* error) {
    const auto dir = platform::ipc_dir_open(error);
    if (!dir) return nullptr;
    auto s = std::make_unique<state>();
    s->listener = platform::NotifyListener::listen(*dir, window, error);
    if (!s->listener) return nullptr;
    return std::unique_ptr<notification_listener>(new notification_listener(std::move(s)));
}

std::optional<notification> notification_listener::next(int timeout_ms) {
    auto record = state_->listener->next(timeout_ms);
    // nullopt means that no record came; a malformed one is still returned, with well_formed
    // false.
    if (!record) return std::nullopt;
    return parse_notification(*record);
}

} // namespace pn_client

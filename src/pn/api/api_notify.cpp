/*
 * Keeps one list of subscribed window numbers per event type and sends raised events to them.
 * Clients change or query the lists through subscribe, which the request dispatcher calls. The
 * notify entry points turn an event into a byte record and pass it to raise, which copies the list
 * and starts a detached thread per window. The lists have no lock, so they must be touched on the
 * GUI thread alone; a delivering thread holds just its socket path and a shared constant record.
 */
#include "pn/api/api_notify.hpp"

#include <algorithm>
#include <array>
#include <thread>

#include "platform/host/ipc_dir.hpp"
#include "platform/host/ipc_notify.hpp"
#include "platform/screen.hpp"
#include "pn/api/annotations.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/model/handles.hpp"

namespace {

constexpr std::uint32_t status_bad_event = 49;
constexpr std::size_t record_header_bytes = 16;

namespace subscribe_op {
constexpr std::uint32_t remove = 0, add = 1, ask = 2;
}

/// Owned by the GUI thread; delivering threads get copies.
std::array<std::vector<std::uint32_t>, notify_event::count>& lists() {
    static std::array<std::vector<std::uint32_t>, notify_event::count> subscribers;
    return subscribers;
}

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// Nothing checks the bounds, so the caller must have sized b to at least at + 4 bytes.
void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The buffer starts zero-filled, which supplies the zero word at +12 and the zero that ends each
// name.
std::vector<std::uint8_t> record_with(std::uint32_t type, std::size_t data_bytes) {
    std::vector<std::uint8_t> r(record_header_bytes + data_bytes, 0);
    put(r, 0, type);
    put(r, 4, std::uint32_t(data_bytes));
    put(r, 8, std::uint32_t(record_header_bytes));
    return r;
}

/// Hands the record to every window subscribed now, each on a thread of its own.
void raise(std::uint32_t type, std::vector<std::uint8_t> record) {
    // type indexes the array unchecked and must be below notify_event::count; both callers pass
    // constants.
    const std::vector<std::uint32_t> windows = lists()[type];
    if (windows.empty()) return;
    const auto dir = platform::ipc_dir_open(nullptr);
    if (!dir) return;
    // The threads share one record, freed when its last holder lets go, so it outlives this call.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(record));
    for (const std::uint32_t window : windows) {
        try {
            // The path is built on the calling thread, before the new one runs, because dir is
            // gone once raise returns.
            std::thread([path = platform::notify_socket_path(*dir, window), shared] {
                platform::notify_deliver(path, *shared, notify_delivery_ms);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this window misses the event, as it would a failed send.
        }
    }
}

/// The main view takes dropped files only while a client subscribes to them.
void follow_drop_subscriptions(std::uint32_t type) {
    if (type == notify_event::dropped_files) platform::set_drops_accepted(!lists()[type].empty());
}

std::uint32_t subscribe(const api_block& b) {
    // Dereferenced without a check because the 12-byte minimum given at registration guarantees
    // all three words.
    const std::uint32_t op = *b.u32(0), type = *b.u32(4), window = *b.u32(8);
    if (type >= notify_event::count) return status_bad_event;
    auto& list = lists()[type];
    const auto at = std::find(list.begin(), list.end(), window);
    switch (op) {
    case subscribe_op::ask: {
        api_reply_block r(4);
        r.put_u32(0, at != list.end() ? 1 : 0);
        return api_reply(r.bytes());
    }
    case subscribe_op::add:
        // Only a new window counts against the limit: with 64 subscribed, a 65th is refused, while
        // adding one already present still answers done and leaves a single entry.
        if (at == list.end() && list.size() >= notify_subscriber_limit) return api_status::no_memory;
        if (at == list.end()) list.insert(list.begin(), window);
        follow_drop_subscriptions(type);
        return api_status::done;
    case subscribe_op::remove:
        if (at != list.end()) list.erase(at);
        // Must follow the erase, since whether the list is now empty decides if drops are still
        // accepted. Removing an unknown window also answers done.
        follow_drop_subscriptions(type);
        return api_status::done;
    default:
        return api_status::unknown_function;
    }
}

} // namespace

std::vector<std::uint32_t> notify_subscribers(std::uint32_t type) {
    return type < notify_event::count ? lists()[type] : std::vector<std::uint32_t>{};
}

void notify_reset() {
    for (auto& l : lists())
        l.clear();
}

std::vector<std::uint8_t> notify_record_dropped(const std::vector<std::string>& files) {
    std::size_t names = 0;
    for (const auto& f : files)
        names += f.size() + 1;
    // Count word, one offset per file, then the names with their zeros. For "a" and "bc" the data
    // is 4 + 8 + 5 = 17 bytes, the record 33, and the names start at 28 and 30.
    auto r = record_with(notify_event::dropped_files, 4 + 4 * files.size() + names);
    put(r, record_header_bytes, std::uint32_t(files.size()));
    std::size_t text_at = record_header_bytes + 4 + 4 * files.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        put(r, record_header_bytes + 4 + 4 * i, std::uint32_t(text_at));
        std::copy(files[i].begin(), files[i].end(), r.begin() + std::ptrdiff_t(text_at));
        text_at += files[i].size() + 1;
    }
    return r;
}

std::vector<std::uint8_t> notify_record_annotation(std::uint32_t handle, const std::string& group) {
    // The five extra bytes are the handle and the name's closing zero: group "ab" gives 7 data
    // bytes in a 23-byte record.
    auto r = record_with(notify_event::annotation_picked, 5 + group.size());
    put(r, record_header_bytes, handle);
    std::copy(group.begin(), group.end(), r.begin() + std::ptrdiff_t(record_header_bytes + 4));
    return r;
}

void api_notify_dropped_files(const std::vector<std::string>& files) {
    // Checked before the record is built, so an event without subscribers costs no allocation.
    if (files.empty() || lists()[notify_event::dropped_files].empty()) return;
    raise(notify_event::dropped_files, notify_record_dropped(files));
}

void api_notify_annotation(const display_object& annotation) {
    if (lists()[notify_event::annotation_picked].empty()) return;
    raise(notify_event::annotation_picked,
          notify_record_annotation(handle_of(&annotation), annotation_name(annotation)));
}

void api_fill_notification_requests() {
    api_set_handler(72, 12, subscribe);
}

// Notifications to client programs: files dropped on the main view (type 1) and an annotation the
// user picked there (type 2). Clients subscribe a window number of theirs with function 72 and
// listen on that window's socket (platform/host/ipc_notify.hpp).
//
// Each event becomes one record, delivered to every window subscribed when the event was raised,
// each on a short-lived thread and a connection of its own, so that neither the GUI thread nor
// another subscriber waits for a client. The record, little-endian:
//   +0 event type, +4 size of the data, +8 offset of the data in the record (16), +12 zero, +16 data.
// Type 1 data: +0 the number of files n, +4 n offsets (in the record) of the names, then the names,
// each with its zero, in drop order. Type 2 data: +0 the annotation's handle, +4 its group's name
// with its zero (empty for none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct display_object;

namespace notify_event {
inline constexpr std::uint32_t none = 0; ///< can be subscribed to; nothing sends it
inline constexpr std::uint32_t dropped_files = 1;
inline constexpr std::uint32_t annotation_picked = 2;
inline constexpr std::uint32_t count = 3;
} // namespace notify_event

/// How long one delivery may wait for its client.
inline constexpr int notify_delivery_ms = 20000;
/// Windows that may subscribe to one event type: each event takes a thread for each of them.
inline constexpr std::size_t notify_subscriber_limit = 64;

/// The subscribed windows of an event type, newest first.
std::vector<std::uint32_t> notify_subscribers(std::uint32_t type);
/// Forgets every subscription (tests).
void notify_reset();

/// The records as they are sent.
std::vector<std::uint8_t> notify_record_dropped(const std::vector<std::string>& files);
std::vector<std::uint8_t> notify_record_annotation(std::uint32_t handle, const std::string& group);

/// Files dropped on the main view, in the order the window layer reports them.
void api_notify_dropped_files(const std::vector<std::string>& files);
/// The user picked an annotation in the main view.
void api_notify_annotation(const display_object& annotation);

/// Function 72.
void api_fill_notification_requests();

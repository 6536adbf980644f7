/*
 * Hands prompts, waits and field settings to the window layer and turns key-in events into
 * strings. Two function-local statics hold the state between calls: the buffer typed lines land
 * in, and the store of lines put back. The sign of an event's number picks the source: zero or
 * more is a length for the buffer, negative an id in the store.
 */
#include "pn/ui/message_fields.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace pn {

namespace {

/// The line the window layer writes a typed line into, with its terminator.
std::array<char, keyin_line_limit + 1>& keyin_line() {
    static std::array<char, keyin_line_limit + 1> line{};
    return line;
}

/// A line put back: its key-in event carries -id in place of a length.
struct requeued_line {
    std::int32_t id = 0;
    std::string text;
};

struct requeued_lines {
    std::vector<requeued_line> lines; ///< oldest first
    std::int32_t last_id = 0;
};

requeued_lines& requeued() {
    static requeued_lines r;
    return r;
}

/// The text of a line put back, taken out of the store; empty when it was forgotten.
std::string take_requeued(std::int32_t id) {
    auto& lines = requeued().lines;
    const auto it =
        std::find_if(lines.begin(), lines.end(), [id](const requeued_line& l) { return l.id == id; });
    if (it == lines.end()) return {};
    std::string text = std::move(it->text);
    lines.erase(it);
    return text;
}

} // namespace

int input_get_keyboard(int& count) {
    return winsys::Take_key_event(count);
}

std::optional<std::string> input_take_keyin_line() {
    std::int32_t reported = 0;
    if (winsys::Take_keyin_event(reported) != 0) return std::nullopt;
    if (reported < 0) return take_requeued(-reported);
    const auto& line = keyin_line();
    const std::size_t typed = strnlen(line.data(), line.size());
    // The shortest of the three lengths wins: with 5 reported but a terminator after 2 characters,
    // the string has 2.
    return std::string(line.data(), std::min({typed, std::size_t(std::max(reported, 0)), keyin_line_limit}));
}

void input_requeue_keyin_line(std::string line) {
    auto& r = requeued();
    // Dropping the oldest keeps the store within its limit after the push; if that line's event is
    // still queued, taking it yields an empty string.
    if (r.lines.size() >= requeued_line_limit) r.lines.erase(r.lines.begin());
    // Ids start at 1 and wrap to 1, so -id is below zero and cannot be mistaken for a length.
    r.last_id = r.last_id == std::numeric_limits<std::int32_t>::max() ? 1 : r.last_id + 1;
    if (line.size() > keyin_line_limit) line.resize(keyin_line_limit);
    r.lines.push_back({r.last_id, std::move(line)});
    // The line is stored before its event is queued, so on failure it is the last element and
    // comes out again.
    if (winsys::queue_keyin_event(-r.last_id) != 0) r.lines.pop_back();
}

int keyin_prompt_open(int field, int justification, std::string_view prompt) {
    auto& line = keyin_line();
    // Cleared before the box opens, so text from an earlier prompt is not taken as typed. The
    // array is static, so the pointer passed on stays valid after the return.
    line.fill('\0');
    winsys::Set_keyin_buffer(line.data(), int(line.size()));
    return winsys::Begin_keyin_prompt(field, justification, prompt);
}

int input_inq(std::uint32_t& mask) {
    return winsys::Query_pending_kinds(mask);
}

int input_wait(std::uint32_t mask, std::uint32_t& pending) {
    return winsys::Await_event_kinds(mask, pending);
}

int input_wait_one(std::uint32_t mask, std::uint32_t& kind) {
    return winsys::Await_first_kind(mask, kind);
}

int msg_field_set(int field, int justification, std::string_view text) {
    return winsys::Set_field_text(field, justification, text);
}

int msg_field_prompt(int field, int justification, std::string_view prompt) {
    return winsys::Begin_keyin_prompt(field, justification, prompt);
}

int msg_field_colour(int screen, int field, std::uint32_t colour) {
    return winsys::Set_field_colour(screen, field, colour);
}

int keyin_end_prompt() {
    return winsys::End_keyin_prompt();
}

int msg_fields_inq(int screen, int& state) {
    return winsys::Query_fields_present(screen, state);
}

int msg_fields_set_count(int count) {
    return winsys::Set_field_count(count);
}

int msg_field_noop() {
    return 0;
}

int msg_field_noop3(int a, int b, int c) {
    return winsys::Set_field_attribute(a, b, c);
}

} // namespace pn

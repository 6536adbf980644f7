#include "pn/ui/message_fields.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace pn {

namespace {

/// The line the window layer writes a typed line into, with its terminator.
std::array<char, keyin_line_limit + 1>& keyin_line() {
    static std::array<char, keyin_line_limit + 1> line{};
    return line;
}

} // namespace

int input_get_keyboard(int& count) {
    return winsys::Take_key_event(count);
}

std::optional<std::string> input_take_keyin_line() {
    std::int32_t reported = 0;
    if (winsys::Take_keyin_event(reported) != 0) return std::nullopt;
    const auto& line = keyin_line();
    const std::size_t typed = strnlen(line.data(), line.size());
    return std::string(line.data(), std::min({typed, std::size_t(std::max(reported, 0)), keyin_line_limit}));
}

int keyin_prompt_open(int field, int justification, std::string_view prompt) {
    auto& line = keyin_line();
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

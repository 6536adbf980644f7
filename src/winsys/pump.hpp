// The message pump: the host's messages become events, layer state or calls of the application's
// window procedure. It runs only inside the layer's own calls.
#pragma once

#include <cstdint>

#include "platform/messages.hpp"

namespace winsys {

/// Codes of user messages posted to the frame.
enum UserCode : std::int32_t {
    user_external = 0,     ///< another process woke the program
    user_serial_first = 1, ///< 1..4: data of serial ports 0..3 (value: buffer << 32 | count)
    user_close_request = 5,
};

struct PumpState {
    int modeless_dialog = 0;
    int function_key_mode = 0;
    int frame_sizing = 0;
    bool size_move_active = false;
    bool first_message_seen = false; ///< the first message's time was given to the button combiner
    /// The last key-down was taken by the layer: the characters it typed are dropped with it.
    bool drop_typed_text = false;
};
PumpState& pump_state();

/// Takes every waiting host message; returns whether a mouse press was held when the held press was
/// last settled.
bool Pump_messages();
/// One host message, as the window procedures handle it.
void dispatch_message(const platform::Message& message);
/// Key pre-filter: true when the key message was consumed.
bool prefilter_key(const platform::Message& message);
/// With function_key_mode set: true when the key became a function-key event.
bool translate_function_key(const platform::Message& message);
/// The byte a navigation key gives (Home 1, End 5, cursor keys, Delete 4 or 11 with Ctrl), 0 none.
int navigation_key_byte(std::int64_t key, std::uint64_t modifiers);
/// Posts the close request (it reaches the program as command event 0).
int Request_close();

/// Function-key numbers of keys while function_key_mode is set (0: not a function key).
int function_key_number(std::int64_t key);

void reset_pump();

} // namespace winsys

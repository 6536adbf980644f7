/*
 * Passes messages and bell requests on to the host hooks, choosing the box's kind and title from a
 * number.
 */
#include <string>

#include "winsys/host_hooks.hpp"
#include "winsys/streams.hpp"

namespace winsys {

int Show_message_box(int, std::string_view text, int kind) {
    switch (kind) {
    case 1:
        host_hooks().message_box(MessageBoxKind::fatal, "FATAL", text);
        break;
    case 2:
        host_hooks().message_box(MessageBoxKind::warning, "WARNING", text);
        break;
    default:
        host_hooks().message_box(MessageBoxKind::note, "NOTE", text);
        break;
    }
    return 0;
}

void Show_note(std::string_view text) {
    host_hooks().message_box(MessageBoxKind::note, "NOTE", text);
}

void Ring_bell(int count) {
    // Any count above 1 gives four beeps; 1, zero and negative counts give one.
    int beeps = count > 1 ? 4 : 1;
    for (int i = 0; i < beeps; ++i)
        host_hooks().beep();
}

} // namespace winsys

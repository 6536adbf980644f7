// The polled protocol's place in the program: its start before loading, the wake-up that its
// clients send through the window layer's external event, and its stop.

#include "platform/messages.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/shell/wiring.hpp"
#include "winsys/pump.hpp"

void apiold_shell_start() {
    // Called from the waker's thread: posting a message to the frame is safe from there; the pump
    // turns it into an external event that ends the main loop's wait.
    apiold_start([] { platform::post_user(winsys::user_external, 0); });
}

void apiold_shell_stop() {
    apiold_stop();
}

void apiold_shell_stop_from_signal() {
    apiold_stop_from_signal();
}

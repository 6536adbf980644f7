// The programming interface's place in the program: its hooks into the main loop, and the serving
// of requests wherever the program waits for input.

#include "pn/api/api_interface.hpp"
#include "pn/api/apiold_protocol.hpp"
#include "pn/model/handles.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/tags/tags.hpp"
#include "winsys/events.hpp"
#include "winsys/host_hooks.hpp"

namespace {

/// The host's wait before the interface took it over.
std::function<void(std::uint64_t)>& plain_wait() {
    static std::function<void(std::uint64_t)> wait;
    return wait;
}

/// The host's pump before the interface took it over.
std::function<void()>& plain_pump() {
    static std::function<void()> pump;
    return pump;
}

/// While a snapshot or a print is made, the program pumps between its parts but serves nothing:
/// what arrives meanwhile, through either protocol, is answered busy at once.
void pump_answering_busy() {
    if (output_busy()) {
        api_answer_busy();
        apiold_answer_busy();
    } else if (api_starting()) {
        api_serve_pending();
    }
    if (plain_pump()) plain_pump()();
}

/// Every input wait of the program ends in the host's wait: requests are served there first, and a
/// request that arrives while it blocks wakes it, to be served on the next round.
void wait_serving_requests(std::uint64_t deadline) {
    if (api_serve_before_blocking() && plain_wait()) plain_wait()(deadline);
}

} // namespace

void api_shell_start(const std::string& design_path, bool textures_off) {
    api_hooks& h = api_hooks_table();
    h.before_request = [] { select_state_reset(); };
    h.leave_loop = [] {
        loop_state().leave_loop = true;
        loop_state().exit_asked_by_client = true;
        // The loop's wait must return for it to see the flag.
        winsys::Post_external_event(0);
    };
    h.textures_disabled = [textures_off] { return textures_off; };
    h.full_update_on_refresh = [] { return loop_state().update_on_refresh != 0; };
    h.set_full_update_on_refresh = [](bool on) { loop_state().update_on_refresh = on ? 1 : 0; };
    // A tag that goes away takes its handle with it: a client's copy then names nothing.
    tags_globals().hooks.object_deleted = [](display_object& tag) { handles_forget(&tag); };

    const auto slash = design_path.find_last_of('/');
    api_identity identity;
    identity.design_name = slash == std::string::npos ? design_path : design_path.substr(slash + 1);
    identity.design_dir = slash == std::string::npos ? std::string() : design_path.substr(0, slash + 1);
    // The polled protocol is answered busy in the same pump, so the hooks go in even when this
    // protocol could not start.
    api_set_starting(true);
    api_start(identity);
    winsys::HostHooks& host = winsys::host_hooks();
    if (!plain_wait()) {
        plain_wait() = host.wait_message;
        host.wait_message = wait_serving_requests;
        plain_pump() = host.pump_messages;
        host.pump_messages = pump_answering_busy;
    }
}

void api_shell_started() {
    api_set_starting(false);
}

void api_shell_stop() {
    api_stop();
    if (plain_wait()) {
        winsys::host_hooks().wait_message = plain_wait();
        winsys::host_hooks().pump_messages = plain_pump();
        plain_wait() = nullptr;
        plain_pump() = nullptr;
    }
}

void api_shell_stop_from_signal() {
    api_stop_from_signal();
}

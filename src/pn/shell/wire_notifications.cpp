// Client programs told of events in the viewer: files dropped on the main view, and an annotation
// the user picked there with a double click.

#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "pn/api/api_notify.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/views/locating.hpp"
#include "winsys/buttons.hpp"
#include "winsys/frame.hpp"

void wire_notifications() {
    winsys::AppCallbacks& callbacks = winsys::app_callbacks();
    callbacks.app_window_proc = [previous = callbacks.app_window_proc](int window, int kind, std::int64_t a,
                                                                       std::int64_t b) {
        if (kind != int(platform::MessageKind::files_dropped))
            return previous ? previous(window, kind, a, b) : false;
        // The files are taken wherever they fell, so that none are left for a later drop.
        const std::vector<std::string> files = platform::take_dropped_files(window);
        if (view_count() > 0 && (window & winsys::window_mask) == view_at(view_main).window)
            api_notify_dropped_files(files);
        return true;
    };
}

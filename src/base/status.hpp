// The status-message sink.
//
// Messages for the user that are not tied to a form go through print_status. Until the application
// installs its sink (start-up log, message box, text window) they go to standard error. The sink is
// called on the thread that prints; a sink that needs the GUI thread must queue.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace base {

using StatusSink = std::function<void(std::string_view text)>;

/// Installs the sink; an empty function restores the standard-error default. Returns the previous one.
StatusSink set_status_sink(StatusSink sink);

/// Hands text to the current sink.
void print_status_text(std::string_view text);

/// printf-style status output (see base/format.hpp). Returns the length of the formatted text.
template <typename... Args> std::size_t print_status(std::string_view fmt, const Args&... args) {
    std::string text = format(fmt, args...);
    print_status_text(text);
    return text.size();
}

} // namespace base

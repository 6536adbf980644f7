// Waits for the user inside a form count as idle for the programs that drive the viewer.
//
// The main loop marks itself idle just before it waits for input. A form that runs its own wait (a
// modal form, the file picker, the browse of found elements, the tag search) waits for the user
// just as much: what a client asked for is done, and a client that waits for the viewer to be idle
// must not wait for the user to close the form. The marks go up to the programming interface
// through hooks that the shell fills.
#pragma once

#include <cstdint>
#include <functional>

namespace pn {

/// The interface's idle and busy marks; unset entries do nothing.
struct idle_marking_hooks {
    std::function<void()> idle;
    std::function<void()> busy;
};
idle_marking_hooks& idle_marking();

/// Waits for the first event of the mask as input_wait_one does, marked idle while it blocks and
/// busy again as soon as it returns.
int input_wait_for_user(std::uint32_t mask, std::uint32_t& kind);

} // namespace pn

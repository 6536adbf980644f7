#include "pn/ui/idle_marking.hpp"

#include "pn/ui/message_fields.hpp"

namespace pn {

idle_marking_hooks& idle_marking() {
    static idle_marking_hooks hooks;
    return hooks;
}

int input_wait_for_user(std::uint32_t mask, std::uint32_t& kind) {
    const idle_marking_hooks& h = idle_marking();
    if (h.idle) h.idle();
    // Busy again however the wait ends: the caller goes on to handle what came.
    struct busy_after {
        const idle_marking_hooks& h;
        ~busy_after() {
            if (h.busy) h.busy();
        }
    } after{h};
    return input_wait_one(mask, kind);
}

} // namespace pn

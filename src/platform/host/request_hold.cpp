/*
 * Counts open holds in one unlocked integer, so requests stay held until the outermost hold
 * closes.
 */
#include "platform/host/request_hold.hpp"

namespace platform {

namespace {
int& hold_depth() {
    static int depth = 0;
    return depth;
}
} // namespace

RequestHold::RequestHold() {
    ++hold_depth();
}

RequestHold::~RequestHold() {
    --hold_depth();
}

bool requests_held() {
    return hold_depth() > 0;
}

} // namespace platform

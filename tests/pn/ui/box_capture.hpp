// Catches the window layer's message boxes so that tests can read them instead of showing them.
#pragma once

#include <string>
#include <vector>

#include "winsys/host_hooks.hpp"

namespace ui_test {

struct BoxCapture {
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
    BoxCapture() {
        winsys::host_hooks().message_box = [this](winsys::MessageBoxKind, std::string_view caption,
                                                  std::string_view text) {
            boxes.push_back({std::string(caption), std::string(text)});
            return 0;
        };
    }
    ~BoxCapture() { winsys::reset_host_hooks(); }
};

} // namespace ui_test

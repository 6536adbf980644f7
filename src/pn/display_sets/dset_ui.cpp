#include "pn/display_sets/dset_ui.hpp"

#include "base/status.hpp"

namespace {
dset_ui_hooks& hooks() {
    static dset_ui_hooks h;
    return h;
}
} // namespace

void dset_ui_set_hooks(dset_ui_hooks h) {
    hooks() = std::move(h);
}
const dset_ui_hooks& dset_ui() {
    return hooks();
}

void dset_note(const std::string& text) {
    if (hooks().note)
        hooks().note(text);
    else
        base::print_status_text(text + "\n");
}

void dset_error_box(const std::string& a, const std::string& b, const std::string& c) {
    if (hooks().error_box)
        hooks().error_box(a, b, c);
    else
        base::print_status_text(a + "\n" + b + "\n" + c + "\n");
}

void dset_message(const std::string& text) {
    if (hooks().message_field) hooks().message_field(text);
}

void dset_busy(bool on) {
    if (hooks().busy) hooks().busy(on);
}

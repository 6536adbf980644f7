#include "pn/display_sets/dset_ui.hpp"

#include "base/status.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/ui/status_output.hpp"

namespace {

struct ui_state {
    dset_ui_hooks hooks;
    int unattended = 0;          ///< scopes open
    mat_ui_hooks kept_materials; ///< the materials' hooks while the outermost scope lives
};

ui_state& state() {
    static ui_state s;
    return s;
}

dset_ui_hooks& hooks() {
    return state().hooks;
}

/// Nobody waits at the screen while a client's request is served, nor while the program ends at a
/// client's request.
bool attended() {
    return state().unattended == 0 && pn::attended();
}

} // namespace

dset_unattended::dset_unattended() {
    if (state().unattended++ > 0) return;
    state().kept_materials = mat_ui();
    mat_set_ui_hooks({});
}

dset_unattended::~dset_unattended() {
    if (--state().unattended > 0) return;
    mat_set_ui_hooks(std::move(state().kept_materials));
}

void dset_ui_set_hooks(dset_ui_hooks h) {
    hooks() = std::move(h);
}
const dset_ui_hooks& dset_ui() {
    return hooks();
}

void dset_note(const std::string& text) {
    if (hooks().note && attended())
        hooks().note(text);
    else
        base::print_status_text(text + "\n");
}

void dset_error_box(const std::string& a, const std::string& b, const std::string& c) {
    if (hooks().error_box && attended())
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

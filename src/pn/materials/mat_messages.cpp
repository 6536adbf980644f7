/*
 * Keeps one process-wide set of user-interface hooks and sends notes and questions through it,
 * falling back to the status sink or the answer "no" where the hook is empty.
 */
#include "pn/materials/mat_messages.hpp"

#include "base/status.hpp"

namespace {
mat_ui_hooks& hooks() {
    static mat_ui_hooks h;
    return h;
}
} // namespace

void mat_set_ui_hooks(mat_ui_hooks h) {
    hooks() = std::move(h);
}

const mat_ui_hooks& mat_ui() {
    return hooks();
}

void mat_note(const std::string& text) {
    if (hooks().note)
        hooks().note(text);
    else
        base::print_status("%s", text);
}

mat_answer mat_ask(const std::string& line1, const std::string& line2, const std::string& line3,
                   bool offer_no_to_all) {
    return hooks().ask ? hooks().ask(line1, line2, line3, offer_no_to_all) : mat_answer::no;
}

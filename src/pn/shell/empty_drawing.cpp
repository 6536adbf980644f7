/*
 * Builds and shows the note on what a load did not draw. The two note builders exclude each other,
 * since one needs a placed object and the other needs none, so report_empty_drawing gives at most
 * one. They read the global file table, so they give a true answer once loading has ended.
 */
#include "pn/shell/empty_drawing.hpp"

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "winsys/message_strip.hpp"

namespace {

bool anything_placed() {
    for (int n = 0; n < file_count(); ++n)
        if (object_chain(n)) return true;
    return false;
}

} // namespace

std::optional<std::string> empty_drawing_note(const std::string& file_name, const zeps_file* master) {
    if (anything_placed() || load_aborted()) return std::nullopt;
    std::string note = base::format(pn::translate("%s holds nothing the viewer draws"), file_name);
    if (!master) return note;
    // Builds a list such as "12 LINE, 3 TEXT"; the separator is left out while the list is empty.
    std::string kinds;
    for (const dxf_entity_count& c : dxf_entity_counts(*master))
        kinds +=
            base::format("%s%lld %s", kinds.empty() ? "" : ", ", static_cast<long long>(c.count), c.name);
    if (!kinds.empty()) note += "\n" + base::format(pn::translate("Entities passed over: %s"), kinds);
    return note;
}

std::optional<std::string> passed_over_note(const std::string& file_name, const zeps_file* master) {
    if (!master || !anything_placed()) return std::nullopt;
    std::string kinds;
    for (const dxf_entity_count& c : dxf_passed_over(*master))
        kinds +=
            base::format("%s%lld %s", kinds.empty() ? "" : ", ", static_cast<long long>(c.count), c.name);
    if (kinds.empty()) return std::nullopt;
    // The counts first, where a narrow text window shows them.
    return base::format(pn::translate("Entities passed over: %s (in %s)"), kinds, file_name);
}

void report_empty_drawing(const std::string& file_name, const zeps_file* master) {
    if (const std::optional<std::string> passed = passed_over_note(file_name, master)) {
        base::print_status("%s\n", *passed);
        return;
    }
    const std::optional<std::string> note = empty_drawing_note(file_name, master);
    if (!note) return;
    // The strip gets the text before the first line break; without a break find gives npos and
    // substr takes the whole note.
    pn::msg_field_set(pn::field_status, winsys::justify_left, note->substr(0, note->find('\n')));
    base::print_status("%s\n", *note);
}

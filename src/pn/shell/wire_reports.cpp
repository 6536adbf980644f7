/*
 * Installs the callbacks through which model and renderer code shows text to the user without
 * knowing the windows itself. Short texts go to a message field, descriptions to the text window
 * and warnings to message boxes. One hook runs the other way and answers a question about a view's
 * window.
 */
#include <string>
#include <vector>

#include "platform/dialogs.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/textures.hpp"
#include "pn/shapes/view_record.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/text_window.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/windows.hpp"

namespace {

/// The caption of the loaded-file table's information boxes.
constexpr const char* note_caption = "NOTE";

} // namespace

void wire_object_descriptions(symbology_hooks& symbology) {
    symbology.message_field = [](const std::string& text) {
        pn::msg_field_set(pn::field_keyin, winsys::justify_left, text);
    };
    symbology.textwin_title = [](const std::string& text) { pn::textwin_set_title(text); };
    symbology.textwin_labels = [](const element_group* group, const std::string& description) {
        const label_entry* entry = label_entry_of(group);
        // An object without a label entry still gets its description printed; the null first
        // argument stands for the absent label.
        if (!entry) {
            pn::textwin_print_wrapped(nullptr, &description);
            return;
        }
        std::vector<pn::label_attribute> label;
        for (auto& [name, value] : label_attributes_in_file_order(*entry))
            label.push_back({std::move(name), std::move(value)});
        pn::textwin_print_wrapped(&label, &description);
    };
}

void wire_report_hooks() {
    guard_set_report_box([](const char* text, const char* caption) {
        platform::message_box(platform::BoxKind::warning, platform::BoxButtons::ok, caption, text);
    });

    texture_store().loading_message = [](const std::string& text) {
        // The strip shows one line: the renderer's line end is not part of the field.
        std::string line = text;
        // Trailing line ends are removed one character at a time, so "Loading\r\n" loses first
        // '\n' and then '\r'. The empty test comes first because back() must not be called on an
        // empty string.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // A text that was empty, or held nothing but line ends, is set as a single space.
        pn::msg_field_set(pn::field_keyin, winsys::justify_centre, line.empty() ? " " : line);
    };

    highlight_hooks_table().view_is_iconic = [](const view_record& view) {
        int iconic = 0;
        // A view counts as minimised only when it has a window, the query returns 0 and the flag
        // is set. A failed query therefore reads as not minimised.
        return view.window != 0 && winsys::Query_iconic(view.window, iconic) == 0 && iconic != 0;
    };
}

void wire_file_table_note(file_table_hooks& table) {
    table.note = [](const std::string& text) {
        platform::message_box(platform::BoxKind::note, platform::BoxButtons::ok, note_caption, text);
    };
}

// How the materials module speaks to the user: notes from the file readers, questions while files
// load, status lines, and the search-path editor.
//
// The shell wires these to the program's boxes. Unset entries suit an unattended run: notes and
// status lines go to the status sink, every question is answered "no", and no editor opens.
#pragma once

#include <functional>
#include <string>
#include <string_view>

/// Answers to a question.
enum class mat_answer { no, yes, no_to_all };

struct mat_ui_hooks {
    /// A note box ("syntax error ...", "bad assign magic").
    std::function<void(const std::string& text)> note;
    /// The warning question of three lines. With `offer_no_to_all` the box also offers "No to All",
    /// an answer for the rest of the file being read.
    std::function<mat_answer(const std::string& line1, const std::string& line2, const std::string& line3,
                             bool offer_no_to_all)>
        ask;
    /// The search-path editor for the variable: 1 accepted, 0 cancelled, -1 could not be shown.
    std::function<int(const std::string& variable, const std::string& kind)> edit_search_path;
};
void mat_set_ui_hooks(mat_ui_hooks hooks);
const mat_ui_hooks& mat_ui();

/// A note through the hook, else the status sink.
void mat_note(const std::string& text);
/// The question through the hook; no when unset.
mat_answer mat_ask(const std::string& line1, const std::string& line2, const std::string& line3,
                   bool offer_no_to_all = false);

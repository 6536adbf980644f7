/*
 * Routes each status text by one static state: to the log if open, to standard error while an
 * unattended scope lives, then to a note box, the held buffer or the text window. The window is
 * reached through installed callbacks, which are tested before use. The first text after
 * collecting has ended retitles and clears the window, and later ones are appended below it. The
 * window's clear and show routines call back into close_startup_log, so the order in which the
 * flags are set matters.
 */
#include "pn/ui/status_output.hpp"

#include <cstdio>
#include <memory>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/status.hpp"
#include "winsys/streams.hpp"

namespace pn {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct StatusState {
    status_text_window window;
    std::unique_ptr<std::FILE, FileCloser> log;
    // While true, new text is added to the rows already there; while false, the next text sets the
    // title and clears first.
    bool collecting = false;
    // True during append_to_window, so that the close_startup_log call made by the window's show
    // routine leaves the log open.
    bool writing = false;
    std::string held;
    int unattended = 0; ///< unattended scopes open
};

StatusState& state() {
    static StatusState s;
    return s;
}

bool window_exists(const StatusState& s) {
    return s.window.exists && s.window.exists();
}

void write_to_log(StatusState& s, std::string_view text) {
    if (!s.log) return;
    std::fwrite(text.data(), 1, text.size(), s.log.get());
    if (text.empty() || text.back() != '\n') std::fputc('\n', s.log.get());
}

void append_to_window(StatusState& s, std::string_view text) {
    s.writing = true;
    if (s.window.set_append_mode) s.window.set_append_mode();
    if (!s.collecting) {
        if (s.window.set_title) s.window.set_title("PNS Status");
        if (s.window.clear) s.window.clear();
    }
    int row = s.window.row_count ? s.window.row_count() : 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // A final newline adds no row: "a\nb\n" gives the rows a and b, while "a\n\nb" keeps the
        // empty row between them.
        std::string_view line = text.substr(0, end);
        if (s.window.set_row) s.window.set_row(row++, line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (s.window.scroll_to_end_and_show) s.window.scroll_to_end_and_show();
    s.writing = false;
    // Set last, because showing the window runs close_startup_log, which resets the flag.
    s.collecting = true;
}

} // namespace

void set_status_text_window(status_text_window calls) {
    state().window = std::move(calls);
}

void install_status_output() {
    base::set_status_sink([](std::string_view text) { status_output(text); });
}

void status_output(std::string_view text) {
    StatusState& s = state();
    // Cut before the log is written, so the log, standard error and the window get the same text.
    if (text.size() > status_text_limit) text = text.substr(0, status_text_limit);
    write_to_log(s, text);
    if (s.unattended > 0) {
        // Status text is Latin-1, as the text window shows it; standard error is read as UTF-8.
        const std::string spelt = base::utf8_from_latin1(text);
        std::fwrite(spelt.data(), 1, spelt.size(), stderr);
        if (spelt.empty() || spelt.back() != '\n') std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (!window_exists(s)) {
        if (s.unattended == 0) winsys::Show_note(text);
        return;
    }
    if (s.window.editing && s.window.editing()) {
        s.held.append(text);
        return;
    }
    append_to_window(s, text);
}

void status_edit_ended() {
    StatusState& s = state();
    if (s.held.empty() || !window_exists(s)) return;
    std::string held = std::move(s.held);
    // A moved-from string has no specified value, so it is emptied explicitly; otherwise old text
    // could be appended again.
    s.held.clear();
    append_to_window(s, held);
}

void startup_info_begin() {
    StatusState& s = state();
    if (s.window.set_title) s.window.set_title("PNS Startup Info");
    if (s.window.clear) s.window.clear();
    // Set after the clear, whose call of close_startup_log would reset it.
    s.collecting = true;
}

bool open_startup_log(const std::string& path) {
    StatusState& s = state();
    if (s.log) return false;
    // "x" refuses an existing file, so a log never overwrites anything.
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (!file) return false;
    // Without a buffer, what was written is not lost if the program ends abruptly.
    std::setvbuf(file, nullptr, _IONBF, 0);
    s.log.reset(file);
    std::fputs("PNS Startup Info logfile\n\n", file);
    return true;
}

void close_startup_log() {
    StatusState& s = state();
    // Outside collecting the log stays open, so the clear in startup_info_begin does not close a
    // log opened just before it.
    if (s.log && s.collecting && !s.writing) s.log.reset();
    s.collecting = false;
}

bool startup_log_open() {
    return state().log != nullptr;
}

unattended_scope::unattended_scope() {
    // A count rather than a flag, so nested scopes end correctly.
    ++state().unattended;
}

unattended_scope::~unattended_scope() {
    --state().unattended;
}

bool attended() {
    return state().unattended == 0;
}

void say_failure(std::string_view text) {
    if (attended())
        winsys::Show_note(text);
    else
        base::print_status_text(text);
}

void note_box(std::string_view text) {
    note_box2(text, "");
}

void note_box2(std::string_view text, std::string_view second) {
    winsys::Note_printf("%s\n%s\n\n", text, second);
}

void reset_status_output() {
    StatusState& s = state();
    s.log.reset();
    s.window = {};
    s.collecting = false;
    s.writing = false;
    s.held.clear();
    s.unattended = 0;
}

} // namespace pn

#include "pn/tags/tag_search.hpp"

#include <algorithm>
#include <cstdint>

#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/model/found_list.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_commands.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/idle_marking.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/view_hooks.hpp"
#include "winsys/streams.hpp"

namespace {

constexpr int no_start_gadget = -1;

/// The first entry of the found list's walk.
display_object* first_found() {
    return static_cast<display_object*>(found_cursor_first(found_list()).entry());
}

/// '?' matches any character, a blank also a line feed.
bool same_char(char pattern, char text) {
    if (pattern == '?') return true;
    if (text == '\n' && pattern == ' ') return true;
    return pattern == text;
}

/// A pattern cut at its stars into segments, each with the masks of its shift-and search: bit k of
/// a character's mask word k / 64 says that the character matches the segment's character k. So a
/// search costs each character of the text one pass over the segment's 64-bit words, whatever the
/// segment and the text repeat.
class wildcard_pattern {
  public:
    explicit wildcard_pattern(std::string_view pattern) : empty_(pattern.empty()) {
        std::size_t p = 0;
        bool star = false;
        for (;;) {
            while (p < pattern.size() && pattern[p] == '*') {
                ++p;
                star = true;
            }
            if (p == pattern.size()) break;
            std::size_t end = pattern.find('*', p);
            if (end == std::string_view::npos) end = pattern.size();
            segments_.push_back(compile(pattern.substr(p, end - p), star));
            ends_in_segment_ = end == pattern.size();
            p = end;
        }
    }

    bool matches(std::string_view text) const {
        if (empty_) return text.empty();
        std::size_t t = 0;
        for (std::size_t i = 0; i < segments_.size(); ++i) {
            const segment& g = segments_[i];
            if (t == text.size()) return false;
            // After a star the segment may start anywhere on; the leftmost place leaves the most
            // text to what follows.
            const std::size_t start = g.after_star ? find(g, text, t) : at(g, text, t) ? t : npos;
            if (start == npos) return false;
            t = start + g.chars.size();
            if (i + 1 == segments_.size() && ends_in_segment_ && t != text.size())
                return g.after_star && ends_text(g, text, start);
        }
        return !ends_in_segment_ || t == text.size();
    }

  private:
    static constexpr std::size_t npos = std::string_view::npos;
    struct segment {
        std::string_view chars;
        bool after_star = false;
        std::size_t words = 0;
        std::vector<std::uint64_t> masks; ///< words per character code
    };

    static segment compile(std::string_view chars, bool after_star) {
        segment g{chars, after_star, (chars.size() + 63) / 64, {}};
        g.masks.assign(256 * g.words, 0);
        for (std::size_t k = 0; k < chars.size(); ++k) {
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            auto set = [&](unsigned char c) { g.masks[std::size_t(c) * g.words + k / 64] |= bit; };
            if (chars[k] == '?') {
                for (int c = 0; c < 256; ++c)
                    set(static_cast<unsigned char>(c));
            } else {
                set(static_cast<unsigned char>(chars[k]));
                if (chars[k] == ' ') set('\n');
            }
        }
        return g;
    }

    /// Whether the segment matches the text whole at the place, with the line-feed rule.
    static bool at(const segment& g, std::string_view text, std::size_t place) {
        if (text.size() - place < g.chars.size()) return false;
        for (std::size_t k = 0; k < g.chars.size(); ++k)
            if (!same_char(g.chars[k], text[place + k])) return false;
        return true;
    }

    /// The leftmost place at or after from where the segment matches the text whole, or npos.
    static std::size_t find(const segment& g, std::string_view text, std::size_t from) {
        const std::size_t m = g.chars.size(), last_word = (m - 1) / 64;
        const std::uint64_t last_bit = std::uint64_t{1} << ((m - 1) % 64);
        std::vector<std::uint64_t> state(g.words, 0);
        for (std::size_t t = from; t < text.size(); ++t) {
            const std::uint64_t* mask = &g.masks[std::size_t(static_cast<unsigned char>(text[t])) * g.words];
            std::uint64_t carry = 1;
            for (std::size_t w = 0; w < g.words; ++w) {
                const std::uint64_t out = state[w] >> 63;
                state[w] = ((state[w] << 1) | carry) & mask[w];
                carry = out;
            }
            if (state[last_word] & last_bit) return t + 1 - m;
        }
        return npos;
    }

    /// The last segment found short of the text's end must end it: compared backwards from the end,
    /// without the line-feed rule, not before where it was found.
    static bool ends_text(const segment& g, std::string_view text, std::size_t found) {
        const std::size_t m = g.chars.size();
        if (text.size() - found < m) return false;
        for (std::size_t k = 0; k < m; ++k) {
            const char pc = g.chars[m - 1 - k], tc = text[text.size() - 1 - k];
            if (pc != '?' && pc != tc) return false;
        }
        return true;
    }

    bool empty_;
    bool ends_in_segment_ = false;
    std::vector<segment> segments_;
};

/// The state of one run of the form.
struct search_form {
    forms::FI_form* form = nullptr;
    int result = 0;
    bool return_typed = false;
    bool no_match = false;
};

/// Puts the field back into entry with the cursor after its text. The cursor goes to the same place
/// in the visible part of the row, so that the row stays scrolled to its start and the text is seen.
void edit_pattern(search_form& s) {
    int length = 0;
    forms::FIfield_get_text_length(s.form, tag_search_gadget::pattern, 0, 0, length);
    length = std::max(0, length);
    forms::FIfield_edit_at(s.form, tag_search_gadget::pattern, 0, 0, 0, 0, length, length);
}

void pattern_entered(search_form& s) {
    std::string text;
    int select = 0, position = 0;
    forms::FIfield_get_text(s.form, tag_search_gadget::pattern, 0, 0, tag_search_pattern_max, text, select,
                            position);
    forms::FIfield_set_text(s.form, tag_search_gadget::pattern, 0, 0, text, 0);
    // An entry left by a click before anything was typed is no search (an empty pattern finds all).
    if (text.empty() && !s.return_typed) return;
    std::vector<display_object*> found;
    pntag_search_text(text, found);
    for (display_object* o : found)
        found_list_add(o);
    if (found_count() == 0) {
        forms::FIgad_hide(s.form, tag_search_gadget::hint);
        forms::FIgad_show(s.form, tag_search_gadget::no_match);
        s.no_match = true;
        s.return_typed = false;
        edit_pattern(s);
    } else if (s.return_typed) {
        s.result = 1;
    }
}

void find_tag_notify(search_form& s, int gadget) {
    switch (gadget) {
    case tag_search_gadget::accept:
        if (!s.no_match) s.result = 1;
        break;
    case tag_search_gadget::cancel:
        s.result = -1;
        break;
    case tag_search_gadget::pattern:
        pattern_entered(s);
        break;
    default:
        break;
    }
}

/// Browses the found tags; puts the main view and the current tag back when the user cancels.
void browse_found() {
    tags_state& t = tags_globals();
    const view_record kept_view = view_at(view_main);
    pntag_record* kept_tag = t.current;
    auto* first = static_cast<pntag_record*>(first_found());
    if (!first) return;
    t.current = first;
    pntag_show_current(tag_show_command);
    if (!found_list_browse([](void* entry) { find_tag_show_found(*static_cast<display_object*>(entry)); },
                           true))
        return;
    if (kept_tag && t.by_number.count(kept_tag->number)) t.current = kept_tag;
    const std::string blank = " ";
    pn::textwin_show_text(&blank, &blank, 1);
    view_record& v = view_at(view_main);
    if (v.eye != kept_view.eye || v.target != kept_view.target || v.up != kept_view.up ||
        v.screen_dist != kept_view.screen_dist || v.near_clip != kept_view.near_clip ||
        v.far_clip != kept_view.far_clip || v.perspective != kept_view.perspective) {
        view_record restored = kept_view;
        restored.window = v.window;
        restored.win_x = v.win_x;
        restored.win_y = v.win_y;
        restored.width = v.width;
        restored.height = v.height;
        restored.gl_contexts = v.gl_contexts;
        v = restored;
        views_overlays_update(4);
        view_update(v);
    }
}

} // namespace

bool pntag_text_match(std::string_view pattern, std::string_view text) {
    return wildcard_pattern(pattern).matches(text);
}

void pntag_search_text(std::string_view pattern, std::vector<display_object*>& found) {
    const tags_state& s = tags_globals();
    if (!s.current) return;
    const std::string wrapped = "*" + std::string(pattern) + "*";
    const wildcard_pattern match(wrapped);
    const pntag_record* t = s.current;
    do {
        t = t->next;
        if (t->text && match.matches(*t->text)) found.push_back(const_cast<pntag_record*>(t));
    } while (t != s.current);
}

void find_tag_show_found(display_object& tag) {
    tags_globals().current = static_cast<pntag_record*>(&tag);
    pntag_show_current(tag_show_command);
}

int find_tag() {
    tag_menu_bar(false);
    search_form s;
    const forms::FI_status status = forms::FIf_new(
        tag_search_form_label, tag_search_form_file,
        [&s](int, int gadget, double, forms::FI_form*) { find_tag_notify(s, gadget); }, s.form);
    if (status != forms::FI_ST_OK || !s.form) {
        winsys::Note_printf("Error (%d): creating text search form\n", int(status));
        tag_menu_bar(true);
        return 1;
    }
    forms::FIf_set_initial_notify_routine(
        s.form, [&s](int, int, double, forms::FI_form*) { s.return_typed = false; });
    auto& read_keyboard = forms::FIlib_routines().read_keyboard;
    const auto before = read_keyboard;
    read_keyboard = [&s, before](std::string& text, int char_set) {
        const int r = before ? before(text, char_set) : 0;
        if (text.find('\r') != std::string::npos) s.return_typed = true;
        if (s.no_match && !text.empty()) {
            forms::FIgad_hide(s.form, tag_search_gadget::no_match);
            forms::FIgad_show(s.form, tag_search_gadget::hint);
            s.no_match = false;
        }
        return r;
    };
    pn::center_form(s.form);
    forms::FIgad_set_text(s.form, tag_search_gadget::no_match, std::string(pn::translate("No Match Found")));
    forms::FIgad_show(s.form, tag_search_gadget::hint);
    forms::FIgad_show(s.form, tag_search_gadget::title);
    forms::FIgad_show(s.form, tag_search_gadget::prompt);
    forms::FIgad_hide(s.form, tag_search_gadget::no_match);
    // Entry into the field is started once, below: a second start pending behind the form's own
    // would end the first entry before a key is typed.
    forms::FIf_set_start_gadget(s.form, no_start_gadget);
    forms::FIf_show(s.form);
    s.return_typed = false;
    s.no_match = false;
    edit_pattern(s);
    {
        const pn::FormKeptAbove kept(s.form);
        while (s.result == 0) {
            std::uint32_t kind = 0;
            if (pn::input_wait_for_user(tag_search_event_mask, kind) != 0) {
                s.result = -1;
                break;
            }
            if (!forms::FIlib_process_event(kind)) forms::FIlib_discard_event(kind);
        }
    }
    forms::FIlib_routines().read_keyboard = before;
    forms::FIf_destroy(s.form);
    if (s.result == 1 && found_count() > 0) browse_found();
    found_list_clear();
    tag_menu_bar(true);
    return 1;
}

int cmd_find_tags(double) {
    find_tag();
    return 1;
}

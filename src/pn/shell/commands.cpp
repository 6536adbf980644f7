/*
 * Turns typed command lines and menu choices into handler calls, through two tables whose
 * positions are the keyin_row and menu_row values. build_command_tables fills in names, help texts
 * and arguments but leaves the handler slots empty; the two setters then bind handlers, and until
 * that has happened the dispatchers find nothing to run. Key-ins are found by comparing text, menu
 * commands by row number. Both dispatchers pass back the handler's result and give 0 when nothing
 * ran, so a caller cannot tell an unknown command from a handler that returned 0. The menu bar and
 * the help texts are constant data, lent out as spans.
 */
#include "pn/shell/commands.hpp"

#include <array>
#include <string>

#include "base/format.hpp"
#include "base/status.hpp"

namespace {

using platform::MenuEntry;
using platform::MenuRow;

// The position of a name is its keyin_row value, because set_keyin_handler uses the row as an
// index. Inserting or moving a name without the same change in the enum binds handlers to the
// wrong words. A surplus name does not compile, but a missing one does: the array then ends in an
// empty name. Different spellings of a command, such as "2button" and "2 button" or "time on" and
// "timing on", are separate rows, and each needs its own binding.
constexpr std::array<std::string_view, keyin_row_count> keyin_name_table = {"toggle shade",
                                                                            "fit",
                                                                            "area",
                                                                            "place tag",
                                                                            "place tag2",
                                                                            "find object",
                                                                            "center",
                                                                            "zoom in",
                                                                            "zoom out",
                                                                            "prev tag",
                                                                            "next tag",
                                                                            "define display set",
                                                                            "set levels",
                                                                            "zoom in 1.5",
                                                                            "zoom out 1.5",
                                                                            "select tag",
                                                                            "find tag",
                                                                            "manipulate display set",
                                                                            "measure",
                                                                            "set display first",
                                                                            "snapshot",
                                                                            "delete tag",
                                                                            "edit tag",
                                                                            "edit material",
                                                                            "motion menu",
                                                                            "view operations",
                                                                            "frame show motion",
                                                                            "edit main",
                                                                            "exit",
                                                                            "tile",
                                                                            "menu",
                                                                            "viewcone",
                                                                            "ambient",
                                                                            "lightdir",
                                                                            "bright",
                                                                            "gamma",
                                                                            "dbupdate",
                                                                            "show action",
                                                                            "tag display",
                                                                            "tags on",
                                                                            "tags off",
                                                                            "tags one",
                                                                            "tags all",
                                                                            "2button",
                                                                            "2 button",
                                                                            "3button",
                                                                            "3 button",
                                                                            "spaceball reset",
                                                                            "sbreset",
                                                                            "frame menu",
                                                                            "ntsc on",
                                                                            "ntsc off",
                                                                            "stereo",
                                                                            "mono",
                                                                            "stereo distances",
                                                                            "stereo dist",
                                                                            "vbform",
                                                                            "frame snapshot",
                                                                            "procs",
                                                                            "activate tag",
                                                                            "set font",
                                                                            "rewrite tags",
                                                                            "perspect on",
                                                                            "perspect off",
                                                                            "place head",
                                                                            "pl target",
                                                                            "ugly",
                                                                            "ugly off",
                                                                            "linear on",
                                                                            "linear off",
                                                                            "finish",
                                                                            "nofinish",
                                                                            "kvqt on",
                                                                            "kvqt off",
                                                                            "time",
                                                                            "display",
                                                                            "time on",
                                                                            "timing on",
                                                                            "time off",
                                                                            "timing off",
                                                                            "vhl",
                                                                            "range debug",
                                                                            "range"};

// Indexed by menu_row, so the order here must follow the enum and not the order of the menu bar,
// which differs: area stands before center here and after it in the bar. The first text is empty
// because row 0 is no command; set_menu_handler refuses it. The rows for the help topic search and
// the help index have texts here but no item in the bar.
constexpr std::array<std::string_view, menu_row_count> menu_help_table = {
    "",
    "Printer Setup",
    "Print Main View, any resolution",
    "Print Main View, screen resolution",
    "Print Full PNS Window, screen resolution",
    "Capture Full PNS Window or Main View to file",
    "Capture Animation Keyframes to files",
    "Run a Program",
    "Exit Panoscope",
    "Copy Main View to Clipboard",
    "Copy Full PNS Window to Clipboard",
    "Copy Text from Text Window to Clipboard",
    "Cut Text from Text Window Edit to Clipboard",
    "Paste Text from Clipboard to Text Window Edit",
    "Search for graphic objects meeting criteria",
    "Fit Design to Specified View",
    "Zoom specified View in by 1.5",
    "Zoom specified View in by 2",
    "Zoom specified View in by 4",
    "Zoom specified View out by 1.5",
    "Zoom specified View out by 2",
    "Zoom specified View out by 4",
    "View specified area in specified view",
    "Center specified view on specified point",
    "Set Main View Mode To Wireframe (No Zbuffer)",
    "Set Main View Mode to Double Buffered",
    "Edit/Review Main View settings",
    "Save, Create, Edit, and Recall Views",
    "Define Display Sets",
    "Manipulate Display Sets",
    "Change Display Level Settings",
    "Create, Edit, and Assign Material Definitions",
    "Define Elements to Display First",
    "Change Motion Settings",
    "Display Animation to Screen",
    "Measure Distances",
    "Change Stereo Settings",
    "Set Main View Mode to Stereo",
    "About Panoscope",
    "Place Tag with Leader Line",
    "Place Tag without Leader Line",
    "Edit Tag",
    "Delete Tag",
    "Search for Tags matching Text",
    "Goto Next Tag Number",
    "Goto Previous Tag Number",
    "Goto Specified Tag Number",
    "Show Action Comments for Current Tag",
    "Display Tags in Main View",
    "Only Display Active Tag",
    "Arrange Windows to Fit Panoscope Window",
    "Refresh Specified Window",
    "Show Main View Window",
    "Show Plan View Window",
    "Show Elevation View Window",
    "Show Position Form Window",
    "Show Text Window",
    "Display Contents for Panoscope Help",
    "Searches for a Topic in Panoscope Help",
    "Display Panoscope Help Index",
    "Display Main View Full Screen",
    "Set Main View to Display Textures",
    "Set Gamma Value",
    "Refreshes do full Update or just Restore",
    "Refresh All Windows",
    "Create and Assign Materials from an ZEPS color table / vlt file",
    "Set Main View to Display Annotations",
};

/// Each row's argument (most are 0).
constexpr double menu_argument(menu_row row) {
    // One return value can serve unrelated rows, and its meaning belongs to the row: 2 is a factor
    // for zoom_out_2, but only a selector for cut_text and show_elevation_view. Within a family
    // the numbers tell siblings apart. The show rows, for example, run from 0 for the main view,
    // which comes from the default, through 1 plan, 2 elevation and 3 position form to 4 text
    // window.
    switch (row) {
    case menu_row::quick_print_full:
    case menu_row::copy_full_window:
    case menu_row::copy_text:
    case menu_row::place_tag_leader:
    case menu_row::show_plan_view:
        return 1;
    case menu_row::cut_text:
    case menu_row::zoom_out_2:
    case menu_row::show_elevation_view:
        return 2;
    case menu_row::paste_text:
    case menu_row::show_position_form:
        return 3;
    case menu_row::zoom_out_4:
    case menu_row::show_text_window:
        return 4;
    // The zoom-in rows hold the reciprocal of the factor in their label, while the zoom-out rows
    // hold the factor itself: "2.0" gives 0.5 for in and 2 for out. Both directions are thus one
    // kind of number, below 1 for in and above 1 for out. The value for 1.5 is rounded, so in
    // times out is 1.000000005 and not exactly 1.
    case menu_row::zoom_in_1_5:
        return 0.66666667;
    case menu_row::zoom_in_2:
        return 0.5;
    case menu_row::zoom_in_4:
        return 0.25;
    case menu_row::zoom_out_1_5:
        return 1.5;
    // Catches rows that take no argument as well as those whose selector is 0, such as
    // show_main_view, quick_print_main and place_tag_no_leader. A new row that needs another value
    // must get its own case, since nothing reports that it is missing.
    default:
        return 0;
    }
}

// Gives the bar's item number for a row, for example menu_id_base + 15 for the row with value 15.
// Building the numbers from the enum means that items can be moved about in the bar without
// changing which command they stand for.
constexpr int id(menu_row row) {
    return menu_id_base + int(row);
}

// A flat list that describes a tree: each popup row opens a level and the next unmatched popup_end
// closes it, so the two must balance. "Zoom In" and "Zoom Out" sit inside "View" in this way, and
// "Place" inside "Tags". Popups, their ends and separators carry the number 0. The last field is
// true only on rows that name a state or mode, such as wireframe, full screen or display tags. The
// entry under "Accessories" has a literal number instead of one from id, so it belongs to no
// menu_row.
const MenuEntry menu_bar_table[] = {
    {MenuRow::popup, 0, "&File", "", false},
    {MenuRow::item, id(menu_row::printer_setup), "Print Set&up...", "", false},
    {MenuRow::item, id(menu_row::print), "&Print...", "Ctrl+P", false},
    {MenuRow::item, id(menu_row::quick_print_main), "&Quick Print Main...", "F12", false},
    {MenuRow::item, id(menu_row::quick_print_full), "Quic&k Print Full...", "Ctrl+F12", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::snapshot_view), "Snapshot Vie&w...", "", false},
    {MenuRow::item, id(menu_row::snapshot_animation), "Snapshot Ani&mation...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::run_program), "&Run...", "Ctrl+U", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::exit), "E&xit", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Edit", "", false},
    {MenuRow::item, id(menu_row::copy_main_view), "Copy &Main View", "F11", false},
    {MenuRow::item, id(menu_row::copy_full_window), "Copy Full &View", "Ctrl+F11", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::cut_text), "Cu&t Text", "Ctrl+X", false},
    {MenuRow::item, id(menu_row::copy_text), "&Copy Text", "Ctrl+C", false},
    {MenuRow::item, id(menu_row::paste_text), "&Paste Text", "Ctrl+V", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::find_object), "&Find Object...", "Ctrl+F", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&View", "", false},
    {MenuRow::item, id(menu_row::fit), "&Fit...", "", false},
    {MenuRow::popup, 0, "Zoom &In", "", false},
    {MenuRow::item, id(menu_row::zoom_in_1_5), "&1.5...", "", false},
    {MenuRow::item, id(menu_row::zoom_in_2), "&2.0...", "", false},
    {MenuRow::item, id(menu_row::zoom_in_4), "&4.0...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "Zoom &Out", "", false},
    {MenuRow::item, id(menu_row::zoom_out_1_5), "&1.5...", "", false},
    {MenuRow::item, id(menu_row::zoom_out_2), "&2.0...", "", false},
    {MenuRow::item, id(menu_row::zoom_out_4), "&4.0...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::item, id(menu_row::center), "&Center...", "", false},
    {MenuRow::item, id(menu_row::area), "&Area...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::stereo_settings), "Stereo Dista&nces...", "", false},
    {MenuRow::item, id(menu_row::gamma), "&Gamma...", "", false},
    {MenuRow::item, id(menu_row::display_first), "&Display First...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::wireframe), "&Wireframe", "", true},
    {MenuRow::item, id(menu_row::stereo_mode), "S&tereo", "", true},
    {MenuRow::item, id(menu_row::textures), "Te&xture", "", true},
    {MenuRow::item, id(menu_row::annotations), "Annotations", "", true},
    {MenuRow::item, id(menu_row::full_screen), "F&ull Screen Main", "F2", true},
    {MenuRow::item, id(menu_row::update_on_refresh), "Update on &Refresh", "", true},
    {MenuRow::item, id(menu_row::double_buffered), "Double &Buffered", "", true},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::main_view_settings), "&Main View Settings...", "F5", false},
    {MenuRow::item, id(menu_row::view_operations), "&Save / Recall...", "Ctrl+F5", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Tools", "", false},
    {MenuRow::item, id(menu_row::define_display_sets), "&Define Display Sets...", "Ctrl+F3", false},
    {MenuRow::item, id(menu_row::manipulate_display_sets), "Manipulate Display &Sets...", "F3", false},
    {MenuRow::item, id(menu_row::level_settings), "&Level Settings...", "Ctrl+F4", false},
    {MenuRow::item, id(menu_row::material_editor), "&Material Editor...", "F4", false},
    {MenuRow::item, id(menu_row::materials_from_colour_table), "Materials from &Color Table...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::display_animation), "Display &Animation...", "F7", false},
    {MenuRow::item, id(menu_row::measure), "M&easurement...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::motion_settings), "M&otion Settings...", "F8", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "Ta&gs", "", false},
    {MenuRow::popup, 0, "&Place", "", false},
    {MenuRow::item, id(menu_row::place_tag_leader), "&Leader...", "F9", false},
    {MenuRow::item, id(menu_row::place_tag_no_leader), "&No Leader...", "Ctrl+F9", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::item, id(menu_row::edit_tag), "&Edit...", "", false},
    {MenuRow::item, id(menu_row::delete_tag), "&Delete...", "", false},
    {MenuRow::item, id(menu_row::find_tag), "&Find...", "", false},
    {MenuRow::item, id(menu_row::next_tag), "&Next", "F10", false},
    {MenuRow::item, id(menu_row::previous_tag), "Pre&vious", "Ctrl+F10", false},
    {MenuRow::item, id(menu_row::goto_tag), "&Goto Number...", "", false},
    {MenuRow::item, id(menu_row::show_action), "&Show Action Comments", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::display_tags), "Display &Tags", "", true},
    {MenuRow::item, id(menu_row::active_tag_only), "Display &Active Only", "", true},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Accessories", "", false},
    {MenuRow::item, 0x2000, "Dummy Entry", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Window", "", false},
    {MenuRow::item, id(menu_row::arrange_windows), "&Arrange All", "", false},
    {MenuRow::item, id(menu_row::refresh_all), "&Refresh All", "", false},
    {MenuRow::item, id(menu_row::refresh_window), "Refres&h...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::show_main_view), "&Main View", "", false},
    {MenuRow::item, id(menu_row::show_plan_view), "P&lan View", "", false},
    {MenuRow::item, id(menu_row::show_elevation_view), "&Elevation View", "", false},
    {MenuRow::item, id(menu_row::show_position_form), "&Position Form", "", false},
    {MenuRow::item, id(menu_row::show_text_window), "&Text Window", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Help", "", false},
    {MenuRow::item, id(menu_row::help_contents), "&Contents", "F1", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(menu_row::about), "&About Panoscope...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
};

// One text for each top-level popup of menu_bar_table, in the same order from "File" to "Help".
// The nested popups "Zoom In", "Zoom Out" and "Place" have none and must not be counted when
// matching a text to its menu. Adding or moving a top-level popup means changing this list in
// step, including its fixed size of 8.
constexpr std::array<std::string_view, 8> top_help = {
    "Print, capture data to files, run, or exit Panoscope",
    "Copy text or graphics, insert text, and find objects",
    "View manipulations and controls and save / recall",
    "Display sets, levels, materials, measurement, animation, and settings",
    "Create, edit, delete, find, select, and display tags",
    "Programs to run, specified by accessry.txt",
    "Arrange or refresh windows or activate specified window",
    "Help contents and the program's version",
};

} // namespace

// Gives a fresh, independent set of tables at each call. The handlers are bound afterwards, so a
// row that nobody binds simply stays empty and dispatching it does nothing.
command_tables build_command_tables() {
    command_tables t;
    t.keyins.reserve(keyin_name_table.size());
    // Appending in table order keeps each entry's index equal to its keyin_row value. The name is
    // a view of a string literal, which lives as long as the program.
    for (std::string_view name : keyin_name_table)
        t.keyins.push_back({name, {}});
    // The full size is needed before any binding or dispatch: set_menu_handler and menu_dispatch
    // check a row against menu_row_count and not against the vector's size, so a shorter vector
    // would be indexed past its end.
    t.menu.resize(menu_row_count);
    for (int row = 0; row < menu_row_count; ++row) {
        menu_entry& e = t.menu[std::size_t(row)];
        e.help = menu_help_table[std::size_t(row)];
        // The argument is stored with the entry, and menu_dispatch reads this copy. A later change
        // to the entry therefore takes effect for that set of tables without touching the switch.
        e.argument = menu_argument(menu_row(row));
    }
    return t;
}

namespace {

/// Binds a row's handler slot once; a second binding is refused and reported.
template <typename Handler>
bool bind_once(command_tables& tables, Handler& slot, Handler handler, std::string_view what) {
    // The first handler wins, so the outcome depends on the order in which parts bind their rows.
    // A refusal leaves the slot as it was, drops the new handler and adds one to refused_bindings,
    // which lets a caller find clashes after all binding is done.
    if (slot) {
        ++tables.refused_bindings;
        base::print_status("The %s already has a handler; the second one is ignored\n", std::string(what));
        return false;
    }
    // An empty handler is accepted too: the result is true, the slot stays empty, and a later
    // binding of the same row still succeeds. True therefore means "not refused" and not "the row
    // can now run".
    slot = std::move(handler);
    return true;
}

} // namespace

// Binds the handler for one spelling of a key-in. False has two causes: a row outside the table,
// which is neither counted nor reported, and a row already bound, which is both.
bool set_keyin_handler(command_tables& tables, keyin_row row, keyin_handler handler) {
    // The cast to an unsigned type turns a negative row into a very large number, so the single
    // comparison below rejects rows on both sides of the range.
    const auto n = std::size_t(row);
    if (n >= tables.keyins.size()) return false;
    keyin_entry& entry = tables.keyins[n];
    // The label is built on every call, though it is only printed on a refusal. bind_once sees it
    // as a view of a temporary that lives until this full expression ends, so the view must not be
    // kept beyond the call.
    return bind_once(tables, entry.handler, std::move(handler),
                     base::format("key-in \"%s\"", std::string(entry.name)));
}

bool set_menu_handler(command_tables& tables, menu_row row, menu_handler handler) {
    const int n = int(row);
    // Row 0 is refused along with rows out of range, silently and without counting. Its slot is
    // thus never filled through this function, and a menu_dispatch for row 0 does nothing.
    if (n <= 0 || n >= menu_row_count) return false;
    return bind_once(tables, tables.menu[std::size_t(n)].handler, std::move(handler),
                     base::format("menu row %d", n));
}

// Lets a menu row share the handler of a key-in although the two take different arguments. The
// menu row's own argument is thrown away and the key-in handler gets 0: wrapped for zoom_out_1_5,
// it would be called with 0 and not 1.5. Rows whose argument matters need a handler of their own.
menu_handler keyin_as_menu(keyin_handler handler) {
    // Emptiness has to be passed on. A lambda around an empty handler would itself count as a
    // handler, so the row would look bound, refuse a later real binding and fail when called.
    if (!handler) return {};
    return [handler = std::move(handler)](double) { return handler(0); };
}

// Runs the handler for a typed line. The comparison is exact, with no trimming or case folding, so
// "fit" is found but "Fit" and "fit " are not. The caller's argument goes to the matched handler
// unchanged.
int keyin_dispatch(const command_tables& tables, std::string_view line, int argument) {
    // Tested before the table and on the first three characters only, so "run", "run abc" and
    // "running" all end here. A key-in name that begins with "run" could never be reached. A
    // shorter line is no problem, as substr then yields what there is. The run handler gets 0 and
    // not the caller's argument, and neither the line nor the rest of it is passed on.
    if (line.substr(0, 3) == "run") return tables.run_line ? tables.run_line(0) : 0;
    // The search ends at the first row with the name, even when that row has no handler, so a
    // second row with an equal name would never run.
    for (const keyin_entry& row : tables.keyins)
        if (row.name == line) return row.handler ? row.handler(argument) : 0;
    return 0;
}

int menu_dispatch(const command_tables& tables, std::int32_t value) {
    // Clearing the flag bit leaves the row number, so a value gives the same row with or without
    // the bit. If the result is still negative, the unsigned cast makes it huge and the range
    // check below turns it away.
    const auto row = std::uint32_t(value & ~menu_command_bit);
    if (row >= std::uint32_t(menu_row_count)) return 0;
    const menu_entry& e = tables.menu[row];
    // The argument comes from the table and not from the caller, which is how rows can share one
    // handler: with the tables as built, zoom_in_4 calls its handler with 0.25 and zoom_out_4 with
    // 4.
    return e.handler ? e.handler(e.argument) : 0;
}

// The span refers to a static array, so it stays valid for the whole run and callers need no copy.
std::span<const platform::MenuEntry> menu_bar_rows() {
    return menu_bar_table;
}
// Index i is the name of the keyin_row with value i, whether or not a handler is bound to it. The
// "run" lines are not listed, since keyin_dispatch handles them outside the table.
std::span<const std::string_view> keyin_names() {
    return keyin_name_table;
}
// To be indexed by the place of a top-level popup in the bar, counted from 0: index 4 is the text
// for "Tags". It is not indexed by menu_row; the texts of single items are in each menu entry's
// help field.
std::span<const std::string_view> menu_top_help() {
    return top_help;
}

#include "pn/shell/commands.hpp"

#include <array>

namespace {

using platform::MenuEntry;
using platform::MenuRow;

constexpr std::array<std::string_view, 83> keyin_name_table = {"toggle shade",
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
constexpr double menu_argument(int row) {
    switch (row) {
    case 4:  // print the full window
    case 10: // copy the full window
    case 11: // copy text
    case 39: // with a leader
    case 53: // plan view
        return 1;
    case 12: // cut text
    case 20: // zoom out by 2
    case 54: // elevation view
        return 2;
    case 13: // paste text
    case 55: // position form
        return 3;
    case 21: // zoom out by 4
    case 56: // text window
        return 4;
    case 16:
        return 0.66666667;
    case 17:
        return 0.5;
    case 18:
        return 0.25;
    case 19:
        return 1.5;
    default:
        return 0;
    }
}

constexpr int id(int row) {
    return menu_id_base + row;
}

const MenuEntry menu_bar_table[] = {
    {MenuRow::popup, 0, "&File", "", false},
    {MenuRow::item, id(1), "Print Set&up...", "", false},
    {MenuRow::item, id(2), "&Print...", "Ctrl+P", false},
    {MenuRow::item, id(3), "&Quick Print Main...", "F12", false},
    {MenuRow::item, id(4), "Quic&k Print Full...", "Ctrl+F12", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(5), "Snapshot Vie&w...", "", false},
    {MenuRow::item, id(6), "Snapshot Ani&mation...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(7), "&Run...", "Ctrl+U", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(8), "E&xit", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Edit", "", false},
    {MenuRow::item, id(9), "Copy &Main View", "F11", false},
    {MenuRow::item, id(10), "Copy Full &View", "Ctrl+F11", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(12), "Cu&t Text", "Ctrl+X", false},
    {MenuRow::item, id(11), "&Copy Text", "Ctrl+C", false},
    {MenuRow::item, id(13), "&Paste Text", "Ctrl+V", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(14), "&Find Object...", "Ctrl+F", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&View", "", false},
    {MenuRow::item, id(15), "&Fit...", "", false},
    {MenuRow::popup, 0, "Zoom &In", "", false},
    {MenuRow::item, id(16), "&1.5...", "", false},
    {MenuRow::item, id(17), "&2.0...", "", false},
    {MenuRow::item, id(18), "&4.0...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "Zoom &Out", "", false},
    {MenuRow::item, id(19), "&1.5...", "", false},
    {MenuRow::item, id(20), "&2.0...", "", false},
    {MenuRow::item, id(21), "&4.0...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::item, id(23), "&Center...", "", false},
    {MenuRow::item, id(22), "&Area...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(36), "Stereo Dista&nces...", "", false},
    {MenuRow::item, id(62), "&Gamma...", "", false},
    {MenuRow::item, id(32), "&Display First...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(24), "&Wireframe", "", true},
    {MenuRow::item, id(37), "S&tereo", "", true},
    {MenuRow::item, id(61), "Te&xture", "", true},
    {MenuRow::item, id(66), "Annotations", "", true},
    {MenuRow::item, id(60), "F&ull Screen Main", "F2", true},
    {MenuRow::item, id(63), "Update on &Refresh", "", true},
    {MenuRow::item, id(25), "Double &Buffered", "", true},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(26), "&Main View Settings...", "F5", false},
    {MenuRow::item, id(27), "&Save / Recall...", "Ctrl+F5", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Tools", "", false},
    {MenuRow::item, id(28), "&Define Display Sets...", "Ctrl+F3", false},
    {MenuRow::item, id(29), "Manipulate Display &Sets...", "F3", false},
    {MenuRow::item, id(30), "&Level Settings...", "Ctrl+F4", false},
    {MenuRow::item, id(31), "&Material Editor...", "F4", false},
    {MenuRow::item, id(65), "Materials from &Color Table...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(34), "Display &Animation...", "F7", false},
    {MenuRow::item, id(35), "M&easurement...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(33), "M&otion Settings...", "F8", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "Ta&gs", "", false},
    {MenuRow::popup, 0, "&Place", "", false},
    {MenuRow::item, id(39), "&Leader...", "F9", false},
    {MenuRow::item, id(40), "&No Leader...", "Ctrl+F9", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::item, id(41), "&Edit...", "", false},
    {MenuRow::item, id(42), "&Delete...", "", false},
    {MenuRow::item, id(43), "&Find...", "", false},
    {MenuRow::item, id(44), "&Next", "F10", false},
    {MenuRow::item, id(45), "Pre&vious", "Ctrl+F10", false},
    {MenuRow::item, id(46), "&Goto Number...", "", false},
    {MenuRow::item, id(47), "&Show Action Comments", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(48), "Display &Tags", "", true},
    {MenuRow::item, id(49), "Display &Active Only", "", true},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Accessories", "", false},
    {MenuRow::item, 0x2000, "Dummy Entry", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Window", "", false},
    {MenuRow::item, id(50), "&Arrange All", "", false},
    {MenuRow::item, id(64), "&Refresh All", "", false},
    {MenuRow::item, id(51), "Refres&h...", "", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(52), "&Main View", "", false},
    {MenuRow::item, id(53), "P&lan View", "", false},
    {MenuRow::item, id(54), "&Elevation View", "", false},
    {MenuRow::item, id(55), "&Position Form", "", false},
    {MenuRow::item, id(56), "&Text Window", "", false},
    {MenuRow::popup_end, 0, "", "", false},
    {MenuRow::popup, 0, "&Help", "", false},
    {MenuRow::item, id(57), "&Contents", "F1", false},
    {MenuRow::separator, 0, "", "", false},
    {MenuRow::item, id(38), "&About Panoscope...", "", false},
    {MenuRow::popup_end, 0, "", "", false},
};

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

command_tables build_command_tables() {
    command_tables t;
    t.keyins.reserve(keyin_name_table.size());
    for (std::string_view name : keyin_name_table)
        t.keyins.push_back({name, {}});
    t.menu.resize(menu_row_count);
    for (int row = 0; row < menu_row_count; ++row) {
        menu_entry& e = t.menu[std::size_t(row)];
        e.help = menu_help_table[std::size_t(row)];
        e.argument = menu_argument(row);
    }
    return t;
}

bool set_keyin_handler(command_tables& tables, std::string_view name, keyin_handler handler) {
    for (keyin_entry& row : tables.keyins)
        if (row.name == name) {
            row.handler = std::move(handler);
            return true;
        }
    return false;
}

void set_menu_handler(command_tables& tables, int row, menu_handler handler) {
    if (row <= 0 || row >= menu_row_count) return;
    tables.menu[std::size_t(row)].handler = std::move(handler);
}

menu_handler keyin_as_menu(keyin_handler handler) {
    if (!handler) return {};
    return [handler = std::move(handler)](double) { return handler(0); };
}

int keyin_dispatch(const command_tables& tables, std::string_view line, int argument) {
    if (line.substr(0, 3) == "run") return tables.run_line ? tables.run_line(0) : 0;
    for (const keyin_entry& row : tables.keyins)
        if (row.name == line) return row.handler ? row.handler(argument) : 0;
    return 0;
}

int menu_dispatch(const command_tables& tables, std::int32_t value) {
    const auto row = std::uint32_t(value & ~menu_command_bit);
    if (row >= std::uint32_t(menu_row_count)) return 0;
    const menu_entry& e = tables.menu[row];
    return e.handler ? e.handler(e.argument) : 0;
}

std::span<const platform::MenuEntry> menu_bar_rows() {
    return menu_bar_table;
}
std::span<const std::string_view> keyin_names() {
    return keyin_name_table;
}
std::span<const std::string_view> menu_top_help() {
    return top_help;
}

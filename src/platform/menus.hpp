// The frame's menu bar, built from a table.
//
// Each row is an item, a separator, or the start or end of a pop-up. Choosing an item or pressing
// its accelerator posts a command message with the item's id. Items are addressed by id or by
// position (pop-up index, item index within it).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class MenuRow : std::uint8_t { item, separator, popup, popup_end };

// The order of the fields is the order of the command tables' initialisers.
struct MenuEntry { // NOLINT(clang-analyzer-optin.performance.Padding)
    MenuRow row = MenuRow::item;
    int id = 0;                   ///< command id of an item
    std::string_view text;        ///< Latin-1; '&' marks the mnemonic
    std::string_view accelerator; ///< e.g. "Ctrl+C"; empty for none
    bool checkable = false;
};

/// Called when a pop-up is about to open (to update checks), when an item is hovered (its help
/// text), and when a menu closes. Called from inside take()/wait().
struct MenuCallbacks {
    std::function<void(int popup_index)> opening;
    std::function<void(int id)> hovered;
    std::function<void()> closed;
};

/// Builds the menu bar (replacing any). Returns false on a malformed table (unbalanced pop-ups).
bool build_menu_bar(std::span<const MenuEntry> table);
/// Rebuilds one pop-up's items from a table of item, separator and nested pop-up rows; false (and
/// nothing changed) when its pop-ups do not balance.
bool rebuild_popup(int popup_index, std::span<const MenuEntry> items);
void set_menu_callbacks(MenuCallbacks callbacks);

/// By id; false when no such item.
bool enable_menu_item(int id, bool enabled);
bool check_menu_item(int id, bool checked);
bool menu_item_enabled(int id);
bool menu_item_checked(int id);
/// By position; false when out of range.
bool enable_menu_position(int popup_index, int item_index, bool enabled);
bool check_menu_position(int popup_index, int item_index, bool checked);
/// Greys or enables the whole bar.
void enable_menu_bar(bool enabled);
bool menu_bar_enabled();
int popup_count();
/// Texts of the bar's pop-ups (tests).
std::string popup_title(int popup_index);
/// Chooses an item as the user would (tests); false when it is missing or greyed.
bool trigger_menu_item(int id);

} // namespace platform

/*
 * Builds the main window's menu bar from a flat table of rows and keeps track of the resulting Qt
 * actions. Popup and popup_end rows nest like brackets, and a stack of open menus turns them into
 * a tree. One shared state finds actions by command id or by position within a top-level pop-up.
 * Choosing an item posts a command message, while hovering, opening and closing go straight to the
 * callbacks. The state holds bare pointers to objects Qt owns, so its entries must go whenever
 * their menus are emptied.
 */
#include "platform/menus.hpp"

#include <map>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "platform/messages.hpp"

namespace platform {

QWidget* host_frame_widget();

namespace {

// popups and items run in parallel, one element for each top-level pop-up. Rows of nested pop-ups
// go into the list of their top-level one, and the nested titles themselves take no position.
struct MenuState {
    std::vector<QMenu*> popups;
    std::vector<std::vector<QAction*>> items; // per pop-up, in position order (separators too)
    std::map<int, QAction*> by_id;
    MenuCallbacks callbacks;
};

MenuState& M() {
    static MenuState state;
    return state;
}

QMenuBar* bar() {
    // The cast is unchecked, so the frame has to be a QMainWindow or null.
    auto* frame = static_cast<QMainWindow*>(host_frame_widget());
    return frame ? frame->menuBar() : nullptr;
}

QString latin(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

void add_item(QMenu* menu, std::vector<QAction*>& list, const MenuEntry& e) {
    if (e.row == MenuRow::separator) {
        // A separator takes up a position but gets no id.
        list.push_back(menu->addSeparator());
        return;
    }
    QAction* a = menu->addAction(latin(e.text));
    a->setCheckable(e.checkable);
    if (!e.accelerator.empty()) {
        a->setShortcut(QKeySequence(latin(e.accelerator)));
        // The shortcut works from any window of the application, not just the one with the menu.
        a->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The handlers outlive the table row, so they capture a copy of the id and not the entry.
    const int id = e.id;
    QObject::connect(a, &QAction::triggered, [id] {
        Message m;
        m.kind = MessageKind::command;
        m.a = id;
        post(m);
    });
    QObject::connect(a, &QAction::hovered, [id] {
        // The callback is looked up when the event happens, so callbacks may be set before or
        // after the menus are built.
        if (M().callbacks.hovered) M().callbacks.hovered(id);
    });
    list.push_back(a);
    // When an id occurs twice, the later item takes over the lookup; the earlier one can still be
    // reached by position.
    M().by_id[id] = a;
}

QMenu* make_popup(QWidget* parent, std::string_view title, int index) {
    auto* menu = new QMenu(latin(title), parent);
    // A nested pop-up is given the index of its top-level one, so opening it reports that same
    // index again.
    QObject::connect(menu, &QMenu::aboutToShow, [index] {
        if (M().callbacks.opening) M().callbacks.opening(index);
    });
    QObject::connect(menu, &QMenu::aboutToHide, [] {
        if (M().callbacks.closed) M().callbacks.closed();
    });
    return menu;
}

QAction* at(int popup, int item) {
    auto& m = M();
    if (popup < 0 || popup >= int(m.items.size()) || item < 0 ||
        item >= int(m.items[std::size_t(popup)].size()))
        return nullptr;
    return m.items[std::size_t(popup)][std::size_t(item)];
}

} // namespace

bool build_menu_bar(std::span<const MenuEntry> table) {
    QMenuBar* b = bar();
    if (!b) return false;
    // The whole table is checked before anything is cleared, so a rejected one leaves the current
    // menus in place. Depth must not fall below 0, must end at 0, and must be above 0 at every
    // item: an item outside a pop-up has no menu to go into.
    int depth = 0;
    for (const auto& e : table) {
        if (e.row == MenuRow::popup) ++depth;
        if (e.row == MenuRow::popup_end && --depth < 0) return false;
        if (e.row != MenuRow::popup && e.row != MenuRow::popup_end && depth == 0) return false;
    }
    if (depth != 0) return false;
    auto& m = M();
    b->clear();
    m.popups.clear();
    m.items.clear();
    m.by_id.clear();
    std::vector<QMenu*> stack;
    for (const auto& e : table) {
        switch (e.row) {
        case MenuRow::popup: {
            QMenu* menu;
            if (stack.empty()) {
                // The size before the push is the new pop-up's index. A nested one subtracts 1
                // because its top-level pop-up is already in the list: inside the second pop-up, 2
                // - 1 = 1.
                menu = make_popup(b, e.text, int(m.popups.size()));
                b->addMenu(menu);
                m.popups.push_back(menu);
                m.items.emplace_back();
            } else {
                menu = make_popup(stack.back(), e.text, int(m.popups.size()) - 1);
                stack.back()->addMenu(menu);
            }
            stack.push_back(menu);
            break;
        }
        case MenuRow::popup_end:
            stack.pop_back();
            break;
        default:
            add_item(stack.back(), m.items.back(), e);
            break;
        }
    }
    // The bar takes its height from the canvas now, not at some later event.
    if (QWidget* frame = host_frame_widget(); frame && frame->layout()) frame->layout()->activate();
    // Pending events are handled here, so other handlers can run before this function returns.
    QCoreApplication::processEvents();
    return true;
}

bool rebuild_popup(int popup_index, std::span<const MenuEntry> items) {
    auto& m = M();
    if (popup_index < 0 || popup_index >= int(m.popups.size())) return false;
    // Items at depth 0 are allowed here, unlike in build_menu_bar, as they belong to the pop-up
    // being rebuilt.
    int depth = 0;
    for (const auto& e : items) {
        if (e.row == MenuRow::popup) ++depth;
        if (e.row == MenuRow::popup_end && --depth < 0) return false;
    }
    if (depth != 0) return false;
    QMenu* menu = m.popups[std::size_t(popup_index)];
    // The ids go before the actions are deleted, or by_id would keep dangling pointers. Matching
    // by action and not by id spares an id that an item of another pop-up has taken over.
    for (QAction* a : m.items[std::size_t(popup_index)]) {
        for (auto it = m.by_id.begin(); it != m.by_id.end();)
            it = it->second == a ? m.by_id.erase(it) : std::next(it);
    }
    // Nested pop-ups of the previous build go with their items.
    for (QMenu* sub : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    menu->clear();
    m.items[std::size_t(popup_index)].clear();
    // The existing menu is the bottom of the stack, so the QMenu and its place in the bar are
    // kept.
    std::vector<QMenu*> stack{menu};
    for (const auto& e : items) {
        switch (e.row) {
        case MenuRow::popup: {
            QMenu* sub = make_popup(stack.back(), e.text, popup_index);
            stack.back()->addMenu(sub);
            stack.push_back(sub);
            break;
        }
        case MenuRow::popup_end:
            stack.pop_back();
            break;
        default:
            add_item(stack.back(), m.items[std::size_t(popup_index)], e);
            break;
        }
    }
    return true;
}

void set_menu_callbacks(MenuCallbacks callbacks) {
    M().callbacks = std::move(callbacks);
}

bool enable_menu_item(int id, bool enabled) {
    auto it = M().by_id.find(id);
    if (it == M().by_id.end()) return false;
    it->second->setEnabled(enabled);
    return true;
}
bool check_menu_item(int id, bool checked) {
    auto it = M().by_id.find(id);
    if (it == M().by_id.end()) return false;
    // A check mark counts only on a checkable action, so the item is made checkable first.
    // setChecked does not emit triggered, so no command is posted.
    it->second->setCheckable(true);
    it->second->setChecked(checked);
    return true;
}
bool menu_item_enabled(int id) {
    auto it = M().by_id.find(id);
    return it != M().by_id.end() && it->second->isEnabled();
}
bool menu_item_checked(int id) {
    auto it = M().by_id.find(id);
    return it != M().by_id.end() && it->second->isChecked();
}
bool enable_menu_position(int popup, int item, bool enabled) {
    // Out-of-range positions give null; separators do count as positions.
    QAction* a = at(popup, item);
    if (!a) return false;
    a->setEnabled(enabled);
    return true;
}
bool check_menu_position(int popup, int item, bool checked) {
    QAction* a = at(popup, item);
    if (!a) return false;
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}
void enable_menu_bar(bool enabled) {
    if (QMenuBar* b = bar()) b->setEnabled(enabled);
}
bool menu_bar_enabled() {
    return bar() && bar()->isEnabled();
}
int popup_count() {
    return int(M().popups.size());
}
std::string popup_title(int popup_index) {
    if (popup_index < 0 || popup_index >= popup_count()) return {};
    // Titles were made from Latin-1 text, so converting back loses nothing.
    return M().popups[std::size_t(popup_index)]->title().toLatin1().toStdString();
}
bool trigger_menu_item(int id) {
    auto it = M().by_id.find(id);
    // Follows what a user could do: a disabled item or a disabled bar refuses. Otherwise trigger
    // posts the command, and true means it was posted, not yet carried out.
    if (it == M().by_id.end() || !it->second->isEnabled() || !menu_bar_enabled()) return false;
    it->second->trigger();
    return true;
}

} // namespace platform

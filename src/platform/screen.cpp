// The frame, the canvas and the emulated windows composited on it.
#include "platform/screen.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QUrl>
#include <QWidget>

#include "base/colour_word.hpp"
#include "platform/clock.hpp"
#include "platform/messages.hpp"

namespace platform {

// Composites software-drawn windows into one image shown by a Qt widget, and turns Qt input into
// queued messages for those windows. One ScreenState, reached through S(), holds the windows,
// their stacking order, the dirty boxes, the drag under way and the held keys. Window changes mark
// canvas boxes dirty; present() recomposes those boxes and asks the canvas to repaint, so a change
// stays off the screen until then. Mouse events go through hit testing and the drag state, key
// events through key_input, and injected input joins the same handlers. open_frame must succeed
// before windows can be created.
void sync_for_present(int handle); // GL read-back before compositing (gl_surface.cpp)

namespace {

constexpr std::uint32_t desktop_colour = 0x00000000;
constexpr std::uint32_t icon_face = 0x00C0C0C0;
constexpr std::uint32_t icon_edge = 0x00404040;
// The plain frame drawn around a window whose owner paints no frame of its own.
constexpr std::uint32_t frame_face = 0x00C0C0C0;
constexpr std::uint32_t frame_edge = 0x00808080;
constexpr std::uint32_t caption_active = 0x00804000; ///< also the title bar of an icon
constexpr std::uint32_t caption_inactive = 0x00808080;
constexpr std::uint32_t caption_text = 0x00FFFFFF;
constexpr int caption_text_inset = 4;
constexpr int caption_text_smallest = 8;
// The title bar of an icon, relative to the icon's corner.
constexpr int icon_bar_top = 4, icon_bar_bottom = 9, icon_bar_left = 4, icon_bar_right = 28;
constexpr std::uint64_t present_interval_ms = 50;
// The 25th box makes dirty_canvas merge them all into one bounding box, which bounds the list at
// the price of redrawing some pixels that did not change.
constexpr std::size_t dirty_boxes_max = 24;
/// The smallest client a border drag leaves a window without size limits of its own.
constexpr int drag_client_smallest_w = 17, drag_client_smallest_h = 9;
/// A frame restored without a kept box takes this share of the usable screen, centred on it.
constexpr int frame_default_share_percent = 75;

// One emulated window. Its boxes are in canvas pixels with both corners inclusive, and messages
// about it are addressed by tag, while the functions here find it by handle.
struct Win {
    int handle = 0;
    int tag = 0;
    Box outer;
    // The outer box to return to when the window stops being maximised. place_window keeps it
    // equal to outer except while the window is maximised.
    Box restored;
    Decoration deco;
    Layer layer = Layer::normal;
    bool see_through = false;
    std::string title;
    bool shown = false, minimised = false, maximised = false;
    int icon_x = 0, icon_y = 0;
    // Set once the icon has a position, so that minimising the window again reuses that place
    // instead of computing a new one.
    bool icon_placed = false;
    int min_cw = 0, min_ch = 0, max_cw = 0, max_ch = 0; // client sizes a border drag keeps to; 0: none
    // Client pixels, cw by ch, row after row without padding. resize_buffers replaces the vector
    // when the size changes, which ends the life of spans taken from it.
    std::vector<std::uint32_t> client;
    int cw = 0, ch = 0;
    // Pixels of the whole outer box, ow by oh, not just of the borders. The part under the client
    // is present but is not copied when the window is composited.
    std::vector<std::uint32_t> nc;
    int ow = 0, oh = 0;
};

// A button drag is a caption button held down: nothing moves, and the button acts only if it is
// released where it was pressed.
enum class DragKind : std::uint8_t { none, move, resize, icon, button };

struct Drag {
    DragKind kind = DragKind::none;
    int handle = 0;
    Hit hit = Hit::nowhere;
    int start_x = 0, start_y = 0;
    // The box at the start of the drag, or the icon's box when an icon is dragged. Each update is
    // computed from it and the total pointer travel, so clamping at a limit leaves no drift.
    Box start_outer;
    bool moved = false;
    bool by_menu = false; // started from the system menu: any button ends it
    bool inside = false;  // a caption button: the pointer is still on it
};

class Canvas;
class Frame;

/// A key the frame saw go down and not yet come up.
struct HeldKey {
    std::int32_t code = 0;
    std::uint32_t mods = 0;
};

// One per process; its fields are grouped by what they serve.
struct ScreenState { // NOLINT(clang-analyzer-optin.performance.Padding)
    bool tried = false, ok = false;
    std::unique_ptr<QApplication> app;
    QMainWindow* frame = nullptr;
    Canvas* canvas = nullptr;
    QScrollBar* bars[2] = {nullptr, nullptr}; // horizontal, vertical
    QWidget* full_screen = nullptr;
    int full_screen_handle = 0;
    // Map nodes do not move, so a Win pointer or reference survives the creation of other windows
    // and ends only when its own entry is erased.
    std::map<int, Win> windows;
    // Holds the same handles as windows; the two are changed together, because sorted_order and
    // composite_box look up these handles without testing for null. Layers are not applied here
    // but by sorted_order.
    std::vector<int> order; // bottom first
    // Starts at 1 because handle 0 means no window. It is not reset when the frame closes, so a
    // handle from an earlier frame does not come to name a new window.
    int next_handle = 1;
    int active = 0, capture = 0;
    QImage composite;
    std::vector<Box> dirty;
    DecorationPainter painter;
    HitTester tester;
    Drag drag;
    int pointer_x = 0, pointer_y = 0;
    bool pointer_injected = false;  // the last pointer input was injected: the host's pointer is not it
    std::vector<HeldKey> held_keys; // motion keys down now, in the order they went down
    std::uint64_t last_present = 0;
    // When positive, these stand in for the real screen size and keep desktop state changes from
    // altering frame_maximised.
    int pretend_w = 0, pretend_h = 0;
    // The state sent with each frame_resized message. Code that changes the state sets it before
    // the resize it causes, since Canvas::resizeEvent reads it.
    bool frame_maximised = true;
    // The frame has had a restored box of its own: a kept placement, or the default one given at
    // its first restore. Until then its restored box is the whole screen it opened over.
    bool frame_restored_box = false;
    // Dropped paths waiting to be collected, by window tag; tag 0 gathers drops that hit no
    // window.
    std::map<int, std::vector<std::string>> drops;
    bool drops_accepted = false; // files may be dropped on the frame only while someone wants them
    int bottom_reserve = 0;

    // At process exit the toolkit's own statics may be gone already: leave its objects to the
    // operating system rather than tear them down out of order.
    ~ScreenState() { (void)app.release(); }
};

ScreenState& S() {
    static ScreenState state;
    return state;
}

// Returns null for an unknown handle and for 0, so callers can pass "no window" straight through.
// Every public function that takes a handle relies on this.
Win* find(int handle) {
    auto it = S().windows.find(handle);
    return it == S().windows.end() ? nullptr : &it->second;
}

// Boxes that do not meet give inverted corners: x ranges 0 to 9 and 20 to 29 give x1 = 20 and x2 =
// 9. Callers test empty() or run loops that then make no pass.
Box intersect(Box a, Box b) {
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// The corners are inclusive, so an outer box from x 0 to 99 with borders of 4 leaves 4 to 95,
// which is 92 pixels. A window smaller than its decoration gets an inverted box, which
// resize_buffers treats as size zero.
Box client_box(const Win& w) {
    return {w.outer.x1 + w.deco.left, w.outer.y1 + w.deco.top, w.outer.x2 - w.deco.right,
            w.outer.y2 - w.deco.bottom};
}

Box icon_box(const Win& w) {
    return {w.icon_x, w.icon_y, w.icon_x + Metrics::icon - 1, w.icon_y + Metrics::icon - 1};
}

// The part of the canvas the window occupies now. Callers that change the minimised state must
// take it once before and once after, as set_minimised does.
Box visible_box(const Win& w) {
    return w.minimised ? icon_box(w) : w.outer;
}

// Queues a canvas box for the next present. Empty boxes and boxes lying inside one already queued
// are dropped; partly overlapping boxes are kept apart and may be composed twice.
void dirty_canvas(Box box) {
    auto& s = S();
    if (box.empty()) return;
    for (auto& d : s.dirty) {
        if (box.x1 >= d.x1 && box.y1 >= d.y1 && box.x2 <= d.x2 && box.y2 <= d.y2) return;
    }
    s.dirty.push_back(box);
    if (s.dirty.size() > dirty_boxes_max) {
        Box all = s.dirty.front();
        for (auto& d : s.dirty)
            all = {std::min(all.x1, d.x1), std::min(all.y1, d.y1), std::max(all.x2, d.x2),
                   std::max(all.y2, d.y2)};
        s.dirty.assign(1, all);
    }
}

void paint_decoration(Win& w);
void set_minimised(Win& w, bool minimised);
void user_minimise(Win& w, bool minimised);

// Fits both pixel buffers to the outer box and decoration. The client keeps its top left part and
// gets zeros where it grew; the frame buffer is wiped to a plain colour, so callers must repaint
// the decoration after a size change.
void resize_buffers(Win& w) {
    const Box c = client_box(w);
    const int nw = std::max(0, c.width()), nh = std::max(0, c.height());
    if (nw != w.cw || nh != w.ch) {
        std::vector<std::uint32_t> fresh(std::size_t(nw) * std::size_t(nh), 0);
        // Rows are copied one at a time because the row length differs between the old and the new
        // buffer.
        for (int y = 0; y < std::min(nh, w.ch); ++y)
            std::copy_n(w.client.begin() + std::ptrdiff_t(y) * w.cw, std::min(nw, w.cw),
                        fresh.begin() + std::ptrdiff_t(y) * nw);
        w.client.swap(fresh);
        w.cw = nw;
        w.ch = nh;
    }
    const int ow = w.outer.width(), oh = w.outer.height();
    if (ow != w.ow || oh != w.oh) {
        w.ow = std::max(0, ow);
        w.oh = std::max(0, oh);
        w.nc.assign(std::size_t(w.ow) * std::size_t(w.oh), frame_face);
    }
}

// Bottom-first order with layers applied. The sort is stable, so windows of one layer keep their
// order in S().order: with 1, 2, 3 stacked and 2 in a higher layer, the result is 1, 3, 2.
std::vector<int> sorted_order() {
    auto& s = S();
    std::vector<int> out = s.order;
    std::stable_sort(out.begin(), out.end(), [](int a, int b) { return find(a)->layer < find(b)->layer; });
    return out;
}

// Posts under the window's tag, not its handle, since the tag is what receivers know a window by.
void post_for(const Win& w, MessageKind kind, std::int64_t a = 0, std::int64_t b = 0) {
    Message m;
    m.window = w.tag;
    m.kind = kind;
    m.a = a;
    m.b = b;
    post(m);
}

// Asks the owner to draw the whole client again, with the current client size as the extent.
void post_exposed_all(const Win& w) {
    Message m;
    m.window = w.tag;
    m.kind = MessageKind::exposed;
    pack_box(m, 0, 0, w.cw, w.ch);
    post(m);
}

// Draws the frame used when no painter is set: everything in the edge colour, then the caption bar
// and title over it. The client area gets the edge colour too, but copy_frame leaves it out.
void default_decoration(Win& w, bool active) {
    const std::uint32_t bar = active ? caption_active : caption_inactive;
    std::fill(w.nc.begin(), w.nc.end(), frame_edge);
    if (w.deco.has_caption && w.deco.caption_height > 0) {
        // The caption ends where the client begins, and rows above it are border: with a top of 24
        // and a caption height of 20, the bar fills rows 4 to 23.
        const int top = w.deco.top - w.deco.caption_height;
        for (int y = std::max(0, top); y < w.deco.top && y < w.oh; ++y)
            for (int x = w.deco.left; x < w.ow - w.deco.right; ++x)
                w.nc[std::size_t(y) * w.ow + x] = bar;
        Box clip{w.deco.left + 2, top, w.ow - w.deco.right - 1, w.deco.top - 1};
        // The text is 4 pixels lower than the bar but at least 8: a caption of 20 gives 16, one of
        // 10 gives 8.
        draw_caption_text(w.nc, w.ow, w.oh, clip, w.title, caption_text,
                          std::max(caption_text_smallest, w.deco.caption_height - caption_text_inset), true);
    }
}

// Redraws the frame pixels after a change of size, title, activity or pressed button. A painter
// set from outside replaces the default drawing entirely and can reach the pixels through
// decoration_pixels.
void paint_decoration(Win& w) {
    if (w.nc.empty()) return;
    const bool active = S().active == w.handle;
    if (S().painter)
        S().painter(w.handle, active);
    else
        default_decoration(w, active);
    dirty_canvas(w.outer);
}

// Moves activity from one window to another, telling the old owner before the new one. Handle 0
// only deactivates, and repeating the active handle posts nothing.
void set_active(int handle) {
    auto& s = S();
    if (s.active == handle) return;
    const int old = s.active;
    // Set before the repaints, because paint_decoration compares against it to decide which of the
    // two frames is drawn as active.
    s.active = handle;
    if (Win* w = find(old)) {
        paint_decoration(*w);
        post_for(*w, MessageKind::activated, 0);
    }
    if (Win* w = find(handle)) {
        paint_decoration(*w);
        post_for(*w, MessageKind::activated, 1);
    }
}

bool contains(const Box& outer, const Box& inner) {
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Tells whether the window hides all that lies under its outer box. A minimised one does not,
// since only its icon is drawn.
bool opaque(const Win& w) {
    return w.shown && !w.see_through && !w.minimised;
}

/// Copies a window's frame pixels within `ob` (its outer box clipped to the composed box), except
/// where its client box `cb` lies: the client's own pixels are copied over those next.
void copy_frame(const Win& w, const Box& ob, const Box& cb, std::uint32_t* bits, int stride) {
    // Takes an inclusive span of one row in canvas coordinates and turns it into an offset within
    // the frame buffer, which starts at the outer box's corner. A span that ends before it starts
    // copies nothing.
    auto copy = [&](int y, int x1, int x2) {
        if (x2 < x1) return;
        std::copy_n(w.nc.data() + std::ptrdiff_t(y - w.outer.y1) * w.ow + (x1 - w.outer.x1), x2 - x1 + 1,
                    bits + std::ptrdiff_t(y) * stride + x1);
    };
    // Rows beside the client are copied in two pieces. With an outer x range of 10 to 109 and
    // borders of 4, the client spans 14 to 105, so the pieces are 10 to 13 and 106 to 109.
    for (int y = ob.y1; y <= ob.y2; ++y) {
        if (cb.empty() || y < cb.y1 || y > cb.y2) {
            copy(y, ob.x1, ob.x2);
            continue;
        }
        copy(y, ob.x1, std::min(ob.x2, cb.x1 - 1));
        copy(y, std::max(ob.x1, cb.x2 + 1), ob.x2);
    }
}

// Rebuilds one box of the composite image from the window buffers, bottom to top. It neither reads
// nor clears the dirty list, so present and read_canvas can both use it.
void composite_box(Box box) {
    auto& s = S();
    box = intersect(box, {0, 0, s.composite.width() - 1, s.composite.height() - 1});
    if (box.empty()) return;
    auto* bits = reinterpret_cast<std::uint32_t*>(s.composite.bits());
    // The row length is taken in 32-bit pixels from the image itself, since the image decides its
    // own row size.
    const int stride = int(s.composite.bytesPerLine() / 4);
    const std::vector<int> order = sorted_order();
    // Everything under the topmost window that covers the whole box would be drawn over: start there.
    std::size_t first = order.size();
    // Searches from the top and leaves first one past the covering window, or 0 if none covers the
    // box. If the middle one of three windows covers it, the loop stops at 2 and the step below
    // makes it 1, the index to start from.
    while (first > 0) {
        const Win& w = *find(order[first - 1]);
        if (opaque(w) && contains(w.outer, box)) break;
        --first;
    }
    if (first == 0) {
        for (int y = box.y1; y <= box.y2; ++y)
            std::fill_n(bits + std::ptrdiff_t(y) * stride + box.x1, box.width(), desktop_colour);
    } else {
        --first;
    }
    for (std::size_t i = first; i < order.size(); ++i) {
        Win& w = *find(order[i]);
        // A see-through window is not drawn at all, though hit_window still finds it under the
        // pointer.
        if (!w.shown || w.see_through) continue;
        if (w.minimised) {
            const Box ib = intersect(icon_box(w), box);
            for (int y = ib.y1; y <= ib.y2; ++y)
                for (int x = ib.x1; x <= ib.x2; ++x) {
                    const bool edge = x == w.icon_x || y == w.icon_y || x == w.icon_x + Metrics::icon - 1 ||
                                      y == w.icon_y + Metrics::icon - 1;
                    // The icon's bar is placed relative to the icon's corner, while x and y run
                    // over the canvas, so a partly redrawn icon still gets its bar in the right
                    // place.
                    const int iy = y - w.icon_y, ix = x - w.icon_x;
                    const bool bar = iy >= icon_bar_top && iy < icon_bar_bottom && ix >= icon_bar_left &&
                                     ix < icon_bar_right;
                    bits[std::ptrdiff_t(y) * stride + x] = edge  ? icon_edge
                                                           : bar ? caption_active
                                                                 : icon_face;
                }
            continue;
        }
        const Box ob = intersect(w.outer, box);
        const Box c = client_box(w);
        const Box cb = intersect(c, box);
        copy_frame(w, ob, cb, bits, stride);
        // Client rows are indexed from the unclipped client corner, so a box that starts in the
        // middle of the window reads from the matching place in the buffer.
        for (int y = cb.y1; y <= cb.y2; ++y)
            std::copy_n(w.client.data() + std::ptrdiff_t(y - c.y1) * w.cw + (cb.x1 - c.x1), cb.width(),
                        bits + std::ptrdiff_t(y) * stride + cb.x1);
    }
}

// ---- widgets --------------------------------------------------------------------------------

struct KeyMapping {
    int qt_key;
    KeyCode code;
};

// Keys of the numeric keypad; its digits are mapped by range.
constexpr KeyMapping keypad_keys[] = {
    {Qt::Key_Asterisk, KeyCode::pad_multiply},
    {Qt::Key_Plus, KeyCode::pad_add},
    {Qt::Key_Minus, KeyCode::pad_subtract},
    {Qt::Key_Period, KeyCode::pad_decimal},
    {Qt::Key_Comma, KeyCode::pad_decimal},
    {Qt::Key_Slash, KeyCode::pad_divide},
    {Qt::Key_Insert, KeyCode::pad_0},
    {Qt::Key_End, KeyCode::pad_1},
    {Qt::Key_Down, KeyCode::pad_2},
    {Qt::Key_PageDown, KeyCode::pad_3},
    {Qt::Key_Left, KeyCode::pad_4},
    {Qt::Key_Clear, KeyCode::pad_5},
    {Qt::Key_Right, KeyCode::pad_6},
    {Qt::Key_Home, KeyCode::pad_7},
    {Qt::Key_Up, KeyCode::pad_8},
    {Qt::Key_PageUp, KeyCode::pad_9},
    {Qt::Key_Delete, KeyCode::pad_decimal},
};

// Keys off the keypad (and keypad keys the table above does not name).
constexpr KeyMapping plain_keys[] = {
    {Qt::Key_Escape, KeyCode::escape},
    {Qt::Key_PageUp, KeyCode::page_up},
    {Qt::Key_PageDown, KeyCode::page_down},
    {Qt::Key_End, KeyCode::end},
    {Qt::Key_Home, KeyCode::home},
    {Qt::Key_Left, KeyCode::left},
    {Qt::Key_Up, KeyCode::up},
    {Qt::Key_Right, KeyCode::right},
    {Qt::Key_Down, KeyCode::down},
    {Qt::Key_Delete, KeyCode::del},
    {Qt::Key_Backspace, KeyCode::backspace},
    {Qt::Key_Return, KeyCode::enter},
    {Qt::Key_Enter, KeyCode::enter},
    {Qt::Key_Tab, KeyCode::tab},
    {Qt::Key_F1, KeyCode::f1},
};

// Returns the first match in the table, or null. The pointer refers to a constant table and stays
// valid.
const KeyMapping* find_key(std::span<const KeyMapping> table, int key) {
    auto it =
        std::find_if(table.begin(), table.end(), [key](const KeyMapping& m) { return m.qt_key == key; });
    return it == table.end() ? nullptr : &*it;
}

// Translates a toolkit key. The keypad modifier decides first, so the same toolkit key gives pad_7
// from the keypad and home from the cursor block. Keys in neither table become other, and their
// characters travel as text.
std::int32_t key_code(const QKeyEvent& e) {
    const int k = e.key();
    if (e.modifiers() & Qt::KeypadModifier) {
        // Relies on pad_0 to pad_9 having consecutive values: the keypad's 7 gives pad_0 + 7.
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return std::int32_t(KeyCode::pad_0) + (k - Qt::Key_0);
        if (const KeyMapping* m = find_key(keypad_keys, k)) return std::int32_t(m->code);
    }
    const KeyMapping* m = find_key(plain_keys, k);
    return std::int32_t(m ? m->code : KeyCode::other);
}

std::uint32_t modifiers_of(Qt::KeyboardModifiers m) {
    std::uint32_t out = 0;
    if (m & Qt::ShiftModifier) out |= mod_shift;
    if (m & Qt::ControlModifier) out |= mod_control;
    if (m & Qt::AltModifier) out |= mod_alt;
    if (m & Qt::KeypadModifier) out |= mod_keypad;
    return out;
}

void handle_key(std::int32_t code, bool down, std::uint32_t mods, bool repeat, std::string_view text,
                bool text_to_keyin = false);
bool key_input(std::int32_t code, bool down, std::uint32_t mods, bool repeat, std::string_view text,
               bool from_keyin);
void release_held_keys();
void handle_mouse_move(int x, int y);
void handle_button(int button, bool down, int x, int y, std::uint32_t mods);

// Mouse buttons as the message queue numbers them: 0 left, 1 middle, 2 right; -1 for any other.
int mouse_button_of(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}

// The canvas and the full-screen widget hand their input on alike; the window that the point
// lies in is found by the handlers.
void forward_mouse_move(const QMouseEvent& e) {
    // Real input makes the host's pointer the one that counts again, which pointer_position
    // checks.
    S().pointer_injected = false;
    const QPoint p = e.position().toPoint();
    handle_mouse_move(p.x(), p.y());
}

void forward_button(const QMouseEvent& e, bool down) {
    const int b = mouse_button_of(e.button());
    // Other buttons leave before the state is touched, so they neither clear the injected mark nor
    // end a drag.
    if (b < 0) return;
    S().pointer_injected = false;
    const QPoint p = e.position().toPoint();
    handle_button(b, down, p.x(), p.y(), modifiers_of(e.modifiers()));
}

void forward_key(const QKeyEvent& e, bool down) {
    // The byte array must stay alive during the call, because the text is passed as a view into
    // it. Latin-1 gives one byte for each character.
    const QByteArray text = e.text().toLatin1();
    key_input(key_code(e), down, modifiers_of(e.modifiers()), e.isAutoRepeat(),
              std::string_view(text.constData(), std::size_t(text.size())), false);
}

// Shows the composite image and feeds input to the handlers. It does not compose: painting only
// copies what present has already built, and a resize replaces the image and marks it all dirty.
class Canvas : public QWidget {
  public:
    Canvas() {
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt would report moves only while a button is held, and windows would
        // miss plain pointer motion.
        setMouseTracking(true);
        // Tells Qt that every paint covers the whole area, so it does not clear the background
        // first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(64, 64);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QRect r = e->rect();
        p.drawImage(r, S().composite, r);
    }
    void resizeEvent(QResizeEvent*) override {
        auto& s = S();
        // The size is at least 1 by 1, since a QImage without width or height is null and has no
        // pixels to compose into.
        QImage fresh(std::max(1, width()), std::max(1, height()), QImage::Format_RGBX8888);
        fresh.fill(Qt::black);
        s.composite = fresh;
        // Boxes queued for the old image are useless now: the whole new canvas is queued instead.
        s.dirty.clear();
        dirty_canvas({0, 0, width() - 1, height() - 1});
        Message m;
        m.kind = MessageKind::frame_resized;
        m.a = width();
        m.b = height();
        // The repeat field carries the maximised state in this message, so the receiver can tell a
        // maximised frame from one sized by hand.
        m.repeat = s.frame_maximised;
        post(m);
    }
    void mouseMoveEvent(QMouseEvent* e) override { forward_mouse_move(*e); }
    void mousePressEvent(QMouseEvent* e) override { forward_button(*e, true); }
    // Qt sends the second press of a double click as this event instead of a press. Passing it on
    // as a press keeps a button_down in front of the second release.
    void mouseDoubleClickEvent(QMouseEvent* e) override { forward_button(*e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { forward_button(*e, false); }
    void keyPressEvent(QKeyEvent* e) override { forward_key(*e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { forward_key(*e, false); }
    // Refusing focus movement makes Qt deliver Tab and Shift+Tab as ordinary key presses.
    bool focusNextPrevChild(bool) override { return false; }
    void focusInEvent(QFocusEvent* e) override {
        QWidget::focusInEvent(e);
        Message m;
        m.kind = MessageKind::focus_in;
        post(m);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QWidget::focusOutEvent(e);
        // A popup takes the keyboard while the frame stays active, so Frame::changeEvent would not
        // see the loss. Other focus changes are left alone, since motion keys are still followed
        // from the key-in box.
        if (e->reason() == Qt::PopupFocusReason) release_held_keys();
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        std::vector<std::string> paths;
        // Addresses that name no local file are skipped, and names are turned into the bytes the
        // file system uses.
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) paths.push_back(QFile::encodeName(u.toLocalFile()).toStdString());
        const QPoint p = e->position().toPoint();
        inject_drop(p.x(), p.y(), std::move(paths));
    }
};

// The top-level window. It leaves closing to the program, follows maximise and restore from the
// desktop, and releases held keys when it loses activation.
class Frame : public QMainWindow {
    /// The frame opened maximised over the whole usable screen, and that box is what the desktop
    /// restores it to the first time: its caption would lie above the screen. It gets the default
    /// box instead, wholly on the screen.
    void give_default_restored_box() {
        // Set first, so a later state change finds a restored box in place and does not replace
        // what the user has chosen since.
        S().frame_restored_box = true;
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // On a usable area of 1920 by 1080 this gives 1440 by 810, placed 240 from the left and
        // 135 from the top.
        const int width = avail.width() * frame_default_share_percent / 100;
        const int height = avail.height() * frame_default_share_percent / 100;
        setGeometry(avail.x() + (avail.width() - width) / 2, avail.y() + (avail.height() - height) / 2, width,
                    height);
    }

  protected:
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps the frame open; the program gets a frame_close message and
        // decides.
        e->ignore();
        inject_frame_close();
    }
    void changeEvent(QEvent* e) override {
        // The desktop maximises and restores the frame as well as the program does: its state
        // follows whichever did it last. A frame of a pretended size keeps the state it was given.
        if (e->type() == QEvent::WindowStateChange && S().pretend_w <= 0) {
            S().frame_maximised = isMaximized();
            if (!isMaximized() && !isMinimized() && !S().frame_restored_box) give_default_restored_box();
        }
        // Once the frame is inactive the key releases go to another program, and without this the
        // held keys would seem to stay down.
        if (e->type() == QEvent::ActivationChange && !isActiveWindow()) release_held_keys();
        QMainWindow::changeEvent(e);
    }
};

// A borderless window that paints one emulated window's client pixels at its top left corner and
// passes input to the same handlers as the canvas.
class FullScreen : public QWidget {
  public:
    FullScreen() {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    // Input reaches the shown window as if on the canvas: it lies at the canvas origin.
    void mouseMoveEvent(QMouseEvent* e) override { forward_mouse_move(*e); }
    void mousePressEvent(QMouseEvent* e) override { button(e, true); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { button(e, true); }
    void mouseReleaseEvent(QMouseEvent* e) override { button(e, false); }
    void keyPressEvent(QKeyEvent* e) override { forward_key(*e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { forward_key(*e, false); }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange && !isActiveWindow()) release_held_keys();
        QWidget::changeEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QWidget::focusOutEvent(e);
        if (e->reason() == Qt::PopupFocusReason) release_held_keys();
    }
    // A press first makes the shown window the active one.
    void button(QMouseEvent* e, bool down) {
        if (mouse_button_of(e->button()) < 0) return;
        // The qualified name is needed because QWidget has a static find of its own that would be
        // chosen inside this class.
        if (Win* w = ::platform::find(S().full_screen_handle)) activate_window(w->handle);
        forward_button(*e, down);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        Win* w = ::platform::find(S().full_screen_handle);
        if (!w) return;
        // The image wraps the client buffer without copying it, so it is valid only while that
        // buffer keeps its size; here it is drawn at once and dropped.
        QImage img(reinterpret_cast<const uchar*>(w->client.data()), w->cw, w->ch, qsizetype(w->cw) * 4,
                   QImage::Format_RGBX8888);
        p.drawImage(QPoint(0, 0), img);
    }
};

// ---- window management on input ---------------------------------------------------------------

bool inside(Box b, int x, int y) {
    return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
}

// Returns the topmost shown window at a canvas point, or 0. A minimised window is hit on its icon,
// not on its outer box.
int hit_window(int x, int y) {
    const auto order = sorted_order();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Win& w = *find(*it);
        if (w.shown && inside(visible_box(w), x, y)) return w.handle;
    }
    return 0;
}

// Names the part of the window under a canvas point. Any point of an icon counts as caption;
// otherwise the tester set from outside, or default_hit_test, gets the point relative to the outer
// corner.
Hit hit_of(Win& w, int x, int y) {
    if (w.minimised) return Hit::caption;
    const int ox = x - w.outer.x1, oy = y - w.outer.y1;
    if (S().tester) return S().tester(w.handle, ox, oy);
    return default_hit_test(w.handle, ox, oy);
}

// For a window the point becomes relative to its client area and may be negative under capture:
// with the client at x 14, a pointer at 10 gives -4. Without a window the tag is 0 and the point
// stays in canvas coordinates.
void post_pointer(const Win* w, MessageKind kind, int x, int y, std::int64_t a, std::int64_t b) {
    Message m;
    m.kind = kind;
    m.a = a;
    m.b = b;
    if (w) {
        const Box c = client_box(*w);
        m.window = w->tag;
        m.x = x - c.x1;
        m.y = y - c.y1;
    } else {
        m.window = 0;
        m.x = x;
        m.y = y;
    }
    post(m);
}

// Applies the pointer's position to the drag under way. handle_mouse_move sends every move here
// while a drag exists, so windows get no mouse_move messages meanwhile.
void drag_update(int x, int y) {
    auto& s = S();
    Drag& d = s.drag;
    Win* w = find(d.handle);
    if (!w) {
        d.kind = DragKind::none;
        return;
    }
    const int dx = x - d.start_x, dy = y - d.start_y;
    // A jitter-free click stays a click. Once the drag has moved, coming back to the start still
    // counts, so the window can return to its first place.
    if (dx == 0 && dy == 0 && !d.moved) return;
    if (d.kind == DragKind::icon) {
        // Both the old and the new place are marked, the old one before the position changes;
        // otherwise a trail of icons would remain.
        dirty_canvas(icon_box(*w));
        w->icon_x = d.start_outer.x1 + dx;
        w->icon_y = d.start_outer.y1 + dy;
        dirty_canvas(icon_box(*w));
        d.moved = true;
        return;
    }
    if (d.kind == DragKind::button) {
        // The button looks pressed while the pointer stays on it.
        const bool inside = hit_window(x, y) == w->handle && hit_of(*w, x, y) == d.hit;
        // Repaints only when the pointer crosses the button's edge, not at each move within or
        // outside it.
        if (inside != d.inside) {
            d.inside = inside;
            paint_decoration(*w);
        }
        return;
    }
    if (d.kind != DragKind::move && d.kind != DragKind::resize) return;
    // Posted at the first real movement, so a plain click on the caption yields neither
    // size_move_begin nor size_move_end.
    if (!d.moved) post_for(*w, MessageKind::size_move_begin);
    d.moved = true;
    Box b = d.start_outer;
    if (d.kind == DragKind::move) {
        b = {b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy};
    } else {
        // Outer extents (last pixel minus first) the edges may take.
        const int across = w->deco.left + w->deco.right, down = w->deco.top + w->deco.bottom;
        // Extents are one less than widths. With borders of 4 and 4 and no limit set, this is 8 +
        // 17 - 1 = 24: the outer box is 25 wide and the client 17.
        const int min_w = across + std::max(drag_client_smallest_w, w->min_cw) - 1;
        const int min_h = down + std::max(drag_client_smallest_h, w->min_ch) - 1;
        // A maximum below the minimum is raised to it, so clamp gets ordered bounds. Half of
        // INT_MAX stands for no limit and leaves room for adding a coordinate.
        const int max_w = w->max_cw > 0 ? std::max(min_w, across + w->max_cw - 1) : INT_MAX / 2;
        const int max_h = w->max_ch > 0 ? std::max(min_h, down + w->max_ch - 1) : INT_MAX / 2;
        const Hit h = d.hit;
        // The dragged edge moves and the opposite one stays; a corner passes one horizontal and
        // one vertical test. With x2 at 200 and a least extent of 24, the left edge stops at 176.
        if (h == Hit::left || h == Hit::top_left || h == Hit::bottom_left)
            b.x1 = std::clamp(b.x1 + dx, b.x2 - max_w, b.x2 - min_w);
        if (h == Hit::right || h == Hit::top_right || h == Hit::bottom_right)
            b.x2 = std::clamp(b.x2 + dx, b.x1 + min_w, b.x1 + max_w);
        if (h == Hit::top || h == Hit::top_left || h == Hit::top_right)
            b.y1 = std::clamp(b.y1 + dy, b.y2 - max_h, b.y2 - min_h);
        if (h == Hit::bottom || h == Hit::bottom_left || h == Hit::bottom_right)
            b.y2 = std::clamp(b.y2 + dy, b.y1 + min_h, b.y1 + max_h);
    }
    // Compared before place_window, which overwrites the outer box this is measured against.
    const bool resized = b.width() != w->outer.width() || b.height() != w->outer.height();
    place_window(w->handle, b);
    w->restored = b;
    post_for(*w, resized ? MessageKind::resized : MessageKind::moved, 1);
}

// Finishes a drag at a canvas point. A button acts only if the pointer is still on it, and an icon
// that did not move is restored.
void drag_end(int x, int y) {
    auto& s = S();
    Drag d = s.drag;
    // Cleared before anything is repainted, since pressed_caption_button reads it: the button is
    // then drawn released, and the messages that follow find no drag in progress.
    s.drag = {};
    Win* w = find(d.handle);
    if (!w) return;
    if (d.kind == DragKind::button) {
        paint_decoration(*w);
        const Hit now = hit_window(x, y) == w->handle ? hit_of(*w, x, y) : Hit::nowhere;
        if (now != d.hit) return;
        if (d.hit == Hit::minimise) {
            user_minimise(*w, true);
        } else if (d.hit == Hit::maximise) {
            // Only the wish is posted: 1 to maximise, 0 to restore. The window does not change
            // here until maximise_window is called, whereas minimising is carried out at once.
            post_for(*w, MessageKind::maximised, w->maximised ? 0 : 1);
        }
        return;
    }
    if (d.kind == DragKind::icon) {
        if (!d.moved) user_minimise(*w, false);
        return;
    }
    if (d.moved) {
        post_for(*w, MessageKind::size_move_end);
        // place_window holds back exposures during a resize drag, so the full repaint is requested
        // here, after the end message.
        post_exposed_all(*w);
    }
}

// Records the pointer, then passes the move to the drag, the capturing window or the window under
// it, in that order of priority.
void handle_mouse_move(int x, int y) {
    auto& s = S();
    s.pointer_x = x;
    s.pointer_y = y;
    if (s.drag.kind != DragKind::none) {
        drag_update(x, y);
        return;
    }
    Win* target = s.capture ? find(s.capture) : find(hit_window(x, y));
    // Without capture, moves over a frame or an icon are not reported. Moves over the bare canvas
    // are, with window tag 0.
    if (target && !s.capture && (target->minimised || !inside(client_box(*target), x, y))) return;
    post_pointer(target, MessageKind::mouse_move, x, y, 0, 0);
}

void handle_button(int button, bool down, int x, int y, std::uint32_t mods) {
    auto& s = S();
    s.pointer_x = x;
    s.pointer_y = y;
    // An ordinary drag ends when the left button comes up. One begun from a menu has no button
    // held, so the next button event of any sort ends it and reaches no window.
    if (s.drag.kind != DragKind::none && (s.drag.by_menu || (!down && button == 0))) {
        drag_end(x, y);
        return;
    }
    // Capture sends the event straight to the capturing window, with no raising, activation or hit
    // test on the way.
    if (s.capture) {
        post_pointer(find(s.capture), down ? MessageKind::button_down : MessageKind::button_up, x, y, button,
                     mods);
        return;
    }
    Win* w = find(hit_window(x, y));
    if (!w) {
        post_pointer(nullptr, down ? MessageKind::button_down : MessageKind::button_up, x, y, button, mods);
        return;
    }
    // A press with any of the buttons raises and activates the window before its part is looked
    // up, so a press on a border does so too.
    if (down) {
        raise_window(w->handle);
        set_active(w->handle);
    }
    const Hit h = hit_of(*w, x, y);
    if (h == Hit::client || h == Hit::nowhere) {
        if (h == Hit::client)
            post_pointer(w, down ? MessageKind::button_down : MessageKind::button_up, x, y, button, mods);
        return;
    }
    // From here on only the left button works the frame; other presses on it have raised the
    // window and end here.
    if (!down || button != 0) return;
    Drag& d = s.drag;
    d = {};
    d.handle = w->handle;
    d.hit = h;
    d.start_x = x;
    d.start_y = y;
    // An icon drag moves the icon's box, so that is what later movements are added to.
    d.start_outer = w->minimised ? icon_box(*w) : w->outer;
    if (w->minimised)
        d.kind = DragKind::icon;
    else if (h == Hit::caption)
        d.kind = w->maximised ? DragKind::none : DragKind::move;
    else if (h == Hit::system_menu) {
        d.kind = DragKind::none;
        post_for(*w, MessageKind::system_menu);
    } else if (h == Hit::minimise || h == Hit::maximise) {
        d.kind = DragKind::button;
        // Set together with kind and handle before the repaint, so a painter that asks
        // pressed_caption_button draws the button pressed right away.
        d.inside = true;
        paint_decoration(*w);
    } else
        d.kind = w->deco.sizable && !w->maximised ? DragKind::resize : DragKind::none;
}

// Posts a key event to the active window, or to tag 0 when none is active. A press is followed by
// one message for each character of the text; a release posts no characters.
void handle_key(std::int32_t code, bool down, std::uint32_t mods, bool repeat, std::string_view text,
                bool text_to_keyin) {
    auto& s = S();
    const int target = s.active;
    const Win* w = find(target);
    // Alt with Space asks for the system menu of the active window and posts neither a key nor a
    // character. Without an active window it is an ordinary key.
    if (down && w && (mods & mod_alt) && text == " ") {
        post_for(*w, MessageKind::system_menu);
        return;
    }
    Message m;
    m.window = w ? w->tag : 0;
    m.kind = down ? MessageKind::key_down : MessageKind::key_up;
    m.a = code;
    m.b = mods;
    m.repeat = repeat;
    post(m);
    if (down)
        for (char c : text) {
            Message ch;
            ch.window = m.window;
            ch.kind = text_to_keyin ? MessageKind::keyin_char : MessageKind::character;
            // Going through an unsigned byte keeps Latin-1 characters positive where char is
            // signed: 0xE9 arrives as 233, not -23.
            ch.a = std::uint8_t(c);
            ch.b = mods;
            post(ch);
        }
}

/// Every key of the canvas, the full-screen window and the key-in box comes here. Motion keys go
/// to the window layer as key down and key up wherever the focus is; their auto-repeated presses are
/// marked as repeats and their auto-repeated releases (X11 sends those too) are dropped, so that a
/// held key is one down and one up. Returns false for a key the key-in box edits itself.
bool key_input(std::int32_t code, bool down, std::uint32_t mods, bool repeat, std::string_view text,
               bool from_keyin) {
    if (!motion_key(KeyCode(code))) {
        if (from_keyin) return false;
        // Auto-repeat may send a release between presses; dropping it leaves one release, when the
        // key really comes up.
        if (!down && repeat) return true;
        handle_key(code, down, mods, repeat, text);
        return true;
    }
    auto& held = S().held_keys;
    auto it = std::find_if(held.begin(), held.end(), [code](const HeldKey& k) { return k.code == code; });
    if (!down) {
        // A release of a key not in the list is dropped. This happens when release_held_keys has
        // already reported it, and it keeps one key_up for each first key_down.
        if (repeat || it == held.end()) return true;
        held.erase(it);
        handle_key(code, false, mods, false, {}, from_keyin);
        return true;
    }
    // A press of a key already in the list counts as a repeat even if the toolkit did not mark it
    // so.
    const bool again = repeat || it != held.end();
    if (it == held.end()) held.push_back({code, mods});
    handle_key(code, true, mods, again, text, from_keyin);
    return true;
}

/// The frame lost the keyboard: the releases of the keys still down will go elsewhere, so they are
/// posted now.
void release_held_keys() {
    auto& held = S().held_keys;
    // The list is taken out and emptied before posting, so a real release that arrives later finds
    // nothing and is not reported twice. The modifiers are those of the first press.
    const std::vector<HeldKey> keys = std::move(held);
    held.clear();
    for (const HeldKey& k : keys)
        handle_key(k.code, false, k.mods, false, {});
}

/// Where a key the tests type lies on the keyboard: with Num Lock off the keypad's digits are the
/// cursor block's keys, as the toolkit reports them.
struct QtKey {
    int key = Qt::Key_unknown;
    bool keypad = false;
    QString text;
};

// The reverse of key_code: gives the toolkit key, keypad flag and text for a key code, so an event
// built from it translates back to the same code for the keys of the two tables.
QtKey qt_key_of(KeyCode code, bool num_lock) {
    // Indexed by digit. With Num Lock off, pad_7 becomes Home with the keypad flag, which key_code
    // turns back into pad_7.
    static constexpr int pad_without_num_lock[] = {
        Qt::Key_Insert, Qt::Key_End,   Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left,
        Qt::Key_Clear,  Qt::Key_Right, Qt::Key_Home, Qt::Key_Up,       Qt::Key_PageUp};
    QtKey k;
    const auto n = std::int32_t(code);
    if (n >= std::int32_t(KeyCode::pad_0) && n <= std::int32_t(KeyCode::pad_9)) {
        const int digit = n - std::int32_t(KeyCode::pad_0);
        k.keypad = true;
        if (num_lock) {
            k.key = Qt::Key_0 + digit;
            k.text = QString(QChar('0' + digit));
        } else {
            k.key = pad_without_num_lock[digit];
        }
        return k;
    }
    switch (code) {
    case KeyCode::pad_multiply:
        return {Qt::Key_Asterisk, true, QStringLiteral("*")};
    case KeyCode::pad_add:
        return {Qt::Key_Plus, true, QStringLiteral("+")};
    case KeyCode::pad_subtract:
        return {Qt::Key_Minus, true, QStringLiteral("-")};
    case KeyCode::pad_divide:
        return {Qt::Key_Slash, true, QStringLiteral("/")};
    case KeyCode::pad_decimal:
        return num_lock ? QtKey{Qt::Key_Period, true, QStringLiteral(".")} : QtKey{Qt::Key_Delete, true, {}};
    case KeyCode::escape:
        return {Qt::Key_Escape, false, QString(QChar(27))};
    case KeyCode::enter:
        return {Qt::Key_Return, false, QStringLiteral("\r")};
    case KeyCode::backspace:
        return {Qt::Key_Backspace, false, QString(QChar(8))};
    case KeyCode::tab:
        return {Qt::Key_Tab, false, QStringLiteral("\t")};
    default:
        break;
    }
    // Covers the keys that carry no text here, such as the cursor keys. A code not in the table
    // keeps Key_unknown.
    for (const KeyMapping& m : plain_keys)
        if (m.code == code) k.key = m.qt_key;
    return k;
}

} // namespace

// ---- display and frame ------------------------------------------------------------------------

QWidget* host_frame_widget() {
    return S().frame;
}
QWidget* host_canvas_widget() {
    return S().canvas;
}

// Entry for keys pressed in the key-in box. False tells the caller that the key was not taken and
// the box must edit with it; motion keys return true and go to the active window.
bool host_keyin_key(const QKeyEvent& e, bool down) {
    const QByteArray text = e.text().toLatin1();
    return key_input(key_code(e), down, modifiers_of(e.modifiers()), e.isAutoRepeat(),
                     std::string_view(text.constData(), std::size_t(text.size())), true);
}

void host_canvas_key(const QKeyEvent& e, bool down) {
    forward_key(e, down);
}

// Builds an event that the caller owns and has to deliver itself. The text does not depend on the
// modifiers given.
std::unique_ptr<QKeyEvent> host_key_event(KeyCode code, bool down, bool num_lock, std::uint32_t modifiers,
                                          bool repeat) {
    const QtKey k = qt_key_of(code, num_lock);
    Qt::KeyboardModifiers mods;
    if (k.keypad) mods |= Qt::KeypadModifier;
    if (modifiers & mod_shift) mods |= Qt::ShiftModifier;
    if (modifiers & mod_control) mods |= Qt::ControlModifier;
    if (modifiers & mod_alt) mods |= Qt::AltModifier;
    return std::make_unique<QKeyEvent>(down ? QEvent::KeyPress : QEvent::KeyRelease, k.key, mods, k.text,
                                       repeat);
}

// Decides which keys bypass the key-in box and are tracked as held. The whole keypad section
// belongs to them, but the separate cursor keys, Home and End do not.
bool motion_key(KeyCode code) {
    const auto n = std::int32_t(code);
    if (n >= std::int32_t(KeyCode::pad_0) && n <= std::int32_t(KeyCode::pad_9)) return true;
    switch (code) {
    case KeyCode::pad_multiply:
    case KeyCode::pad_add:
    case KeyCode::pad_subtract:
    case KeyCode::pad_decimal:
    case KeyCode::pad_divide:
    case KeyCode::escape:
    case KeyCode::page_up:
    case KeyCode::page_down:
        return true;
    default:
        return false;
    }
}

bool open_display() {
    auto& s = S();
    // The first attempt settles the outcome: later calls return the same answer and do not try
    // again, even if the environment has changed.
    if (s.tried) return s.ok;
    s.tried = true;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = qpa && std::string_view(qpa).starts_with("offscreen");
    // Checked beforehand because Qt aborts the process when it cannot reach a display, leaving no
    // chance to return false. The offscreen platform needs no display.
    if (!offscreen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Panoscope: no display (set DISPLAY or WAYLAND_DISPLAY)\n");
        return false;
    }
    // Static, because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "panoscope";
    static char* argv[] = {name, nullptr};
    s.app = std::make_unique<QApplication>(argc, argv);
    if (QGuiApplication::primaryScreen() == nullptr) {
        std::fprintf(stderr, "Panoscope: the display has no screen\n");
        s.app.reset();
        return false;
    }
    // By default Qt ends its event loop when the last window closes; here the program alone
    // decides when to end.
    QApplication::setQuitOnLastWindowClosed(false);
    // The session manager asks before the desktop session ends: the program agrees only while its
    // main loop waits, and then saves as it does at a confirmed exit.
    QObject::connect(s.app.get(), &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (session_end_request()) return;
        // A refusal can be given only if the session manager permits interaction; release then
        // hands the interaction back so that other programs can go on.
        if (manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
    s.ok = true;
    return true;
}

// Reports an earlier success of open_display and does not try to open anything.
bool display_open() {
    return S().ok;
}

namespace {

/// Posts a scroll message of bar `vertical` (0 horizontal, 1 vertical).
void post_scroll(int vertical, ScrollCode code, int position) {
    Message m;
    m.kind = MessageKind::scroll;
    m.a = vertical;
    // The scroll code takes the upper 32 bits and the position the lower 32. The unsigned cast
    // keeps a negative position from spreading its sign into the code.
    m.b = (std::int64_t(code) << 32) | std::uint32_t(position);
    post(m);
}

/// A frame scroll bar, hidden at first, that posts each action followed by an end of scrolling.
QScrollBar* make_scroll_bar(int vertical, QObject* context) {
    auto* bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal);
    bar->hide();
    bar->setFocusPolicy(Qt::NoFocus);
    // actionTriggered reports what the user does with the bar. Tying it to the context object ends
    // the connection when that object is destroyed.
    QObject::connect(bar, &QScrollBar::actionTriggered, context, [vertical, bar](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            post_scroll(vertical, ScrollCode::line_down, 0);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            post_scroll(vertical, ScrollCode::line_up, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            post_scroll(vertical, ScrollCode::page_down, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            post_scroll(vertical, ScrollCode::page_up, 0);
            break;
        case QAbstractSlider::SliderMove:
            // At this signal Qt has moved the slider but not yet updated value(), so the new place
            // is read from sliderPosition().
            post_scroll(vertical, ScrollCode::thumb, bar->sliderPosition());
            break;
        default:
            // Actions without a code here post nothing, not even the closing end message.
            return;
        }
        post_scroll(vertical, ScrollCode::end, 0);
    });
    return bar;
}

/// Shows the frame at the pretended screen size, or maximised over the screen's usable area.
void show_frame(ScreenState& s) {
    if (s.pretend_w > 0 && s.pretend_h > 0) {
        // The pretended height covers the menu bar too, so the canvas gets the rest: 600 with a
        // menu bar of 22 leaves 578.
        s.canvas->setFixedSize(s.pretend_w, s.pretend_h - s.frame->menuBar()->sizeHint().height());
        s.frame->show();
        s.frame->adjustSize();
    } else {
        // Set the maximised geometry ourselves: maximising is asynchronous and there may be no
        // window manager to do it.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        s.frame->setGeometry(avail);
        s.frame->showMaximized();
    }
    s.frame_maximised = true;
}

} // namespace

// Opens the display if needed, then builds and shows the frame. A second call with the frame open
// returns true and ignores its options.
bool open_frame(const FrameOptions& options) {
    auto& s = S();
    if (!open_display()) return false;
    if (s.frame) return true;
    s.frame = new Frame;
    s.frame_restored_box = false;
    s.frame->setWindowTitle(QString::fromLatin1(options.title.data(), qsizetype(options.title.size())));
    auto* centre = new QWidget;
    auto* grid = new QGridLayout(centre);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    s.canvas = new Canvas;
    // The setting may have been made before there was a canvas, so it is applied here.
    s.canvas->setAcceptDrops(s.drops_accepted);
    s.bars[0] = make_scroll_bar(0, s.canvas);
    s.bars[1] = make_scroll_bar(1, s.canvas);
    grid->addWidget(s.canvas, 0, 0);
    grid->addWidget(s.bars[1], 0, 1);
    grid->addWidget(s.bars[0], 1, 0);
    // The frame takes ownership of this widget and, through its layout, of the canvas and bars, so
    // deleting the frame deletes them too.
    s.frame->setCentralWidget(centre);
    s.frame->menuBar(); // a real menu bar, filled by build_menu_bar
    // Both are set before show_frame, which chooses between a fixed size and the maximised one by
    // them.
    s.pretend_w = options.screen_width;
    s.pretend_h = options.screen_height;
    show_frame(s);
    if (s.frame->layout()) s.frame->layout()->activate();
    s.canvas->setFocus();
    // Handles the pending show and resize events now, so the canvas has its size and composite
    // image when the caller goes on to create windows.
    QCoreApplication::processEvents();
    return true;
}

bool frame_exists() {
    return S().frame != nullptr;
}

void close_frame() {
    auto& s = S();
    // The full-screen window has no parent, so it does not go with the frame and is deleted by
    // itself.
    delete s.full_screen;
    s.full_screen = nullptr;
    delete s.frame;
    s.frame = nullptr;
    s.canvas = nullptr;
    // The windows are dropped without any message to their owners, and their pixel buffers go with
    // them.
    s.windows.clear();
    s.order.clear();
    s.active = s.capture = 0;
    s.dirty.clear();
    s.drag = {};
}

void set_frame_title(std::string_view title) {
    if (S().frame) S().frame->setWindowTitle(QString::fromLatin1(title.data(), qsizetype(title.size())));
}

// The pretended width if there is one, otherwise that of the whole primary screen, panels
// included; 0 before the display is open.
int screen_width() {
    if (S().pretend_w > 0) return S().pretend_w;
    return S().ok ? QGuiApplication::primaryScreen()->geometry().width() : 0;
}
int screen_height() {
    if (S().pretend_h > 0) return S().pretend_h;
    return S().ok ? QGuiApplication::primaryScreen()->geometry().height() : 0;
}
int canvas_width() {
    return S().canvas ? S().canvas->width() : 0;
}
int canvas_height() {
    return S().canvas ? S().canvas->height() : 0;
}

void set_canvas_size(int width, int height) {
    auto& s = S();
    if (!s.canvas) return;
    // Cleared before the canvas changes size, because the frame_resized message sent from that
    // resize reports it.
    s.frame_maximised = false;
    // Fixing the canvas makes the frame fit itself around it, rather than the canvas filling
    // whatever the frame leaves.
    s.canvas->setFixedSize(width, height);
    s.frame->adjustSize();
    if (s.frame->layout()) s.frame->layout()->activate();
    QCoreApplication::processEvents();
}

void maximised_canvas_size(int& width, int& height) {
    auto& s = S();
    width = height = 0;
    if (!s.canvas) return;
    if (s.pretend_w > 0) {
        width = s.canvas->width();
        height = s.canvas->height();
        return;
    }
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // What the frame adds around the canvas, desktop decorations included. A frame of 810 by 660
    // around a canvas of 800 by 600 adds 10 and 60, so a usable area of 1920 by 1040 leaves 1910
    // by 980.
    const int chrome_w = s.frame->frameGeometry().width() - s.canvas->width();
    const int chrome_h = s.frame->frameGeometry().height() - s.canvas->height();
    width = avail.width() - chrome_w;
    height = avail.height() - chrome_h;
    // A maximised frame's canvas is that size, or smaller while the desktop has yet to add its
    // decorations; without a desktop, a frame still counted maximised may have been given any size.
    if (s.frame_maximised) {
        width = std::min(width, s.canvas->width());
        height = std::min(height, s.canvas->height());
    }
}

bool frame_minimised() {
    return S().frame && S().frame->isMinimized();
}

FramePlacement frame_placement() {
    FramePlacement p;
    auto& s = S();
    if (!s.frame) return p;
    // The toolkit's own state comes first; the recorded flag counts only for a pretended frame,
    // which is shown at normal size but treated as maximised.
    p.show = s.frame->isMinimized()                 ? FrameShow::minimised
             : s.frame->isMaximized()               ? FrameShow::maximised
             : s.frame_maximised && s.pretend_w > 0 ? FrameShow::maximised
                                                    : FrameShow::normal;
    // The normal geometry is the box the frame returns to, so a maximised or minimised frame still
    // reports a useful size. The present geometry is the fallback.
    const QRect normal =
        s.frame->normalGeometry().isValid() ? s.frame->normalGeometry() : s.frame->geometry();
    p.x = normal.x();
    p.y = normal.y();
    p.width = normal.width();
    p.height = normal.height();
    return p;
}

// Shrinks and shifts a kept placement until the frame with its margins lies within the available
// box. It reads no shared state. Maximised or sizeless placements come back as they were, as do
// those whose margins leave no room.
FramePlacement fit_frame_placement(const FramePlacement& kept, const Box& available,
                                   const FrameMargins& margins) {
    if (kept.show == FrameShow::maximised || kept.width <= 0 || kept.height <= 0 || available.empty())
        return kept;
    FramePlacement fit = kept;
    const int across = margins.left + margins.right, down = margins.top + margins.bottom;
    fit.width = std::min(kept.width, available.width() - across);
    fit.height = std::min(kept.height, available.height() - down);
    if (fit.width <= 0 || fit.height <= 0) return kept;
    // The frame's own corner lies inside its margins. With an available x range of 0 to 1919,
    // margins of 4 and a width of 800, x stays within 4 to 1116, so a kept 1500 becomes 1116.
    fit.x = std::clamp(kept.x, available.x1 + margins.left, available.x2 + 1 - margins.right - fit.width);
    fit.y = std::clamp(kept.y, available.y1 + margins.top, available.y2 + 1 - margins.bottom - fit.height);
    // A normal frame that would fill the available box in both directions is turned into a
    // maximised one; filling one direction is not enough.
    if (kept.show == FrameShow::normal && fit.width + across >= available.width() &&
        fit.height + down >= available.height())
        fit.show = FrameShow::maximised;
    return fit;
}

void set_frame_placement(const FramePlacement& placement) {
    auto& s = S();
    // A pretended frame keeps its size and place, so placements do not apply to it.
    if (!s.frame || s.pretend_w > 0) return;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's right and bottom are the last pixels inside, which matches the inclusive corners of
    // Box.
    const Box available{avail.left(), avail.top(), avail.right(), avail.bottom()};
    switch (placement.show) {
    case FrameShow::maximised:
        // open_frame has already shown the frame maximised, so nothing is left to do.
        return;
    case FrameShow::minimised:
        s.frame->showMinimized();
        break;
    case FrameShow::normal: {
        s.frame_maximised = false;
        // Set before showNormal, since the state change it causes would otherwise make Frame apply
        // its default box over the kept one.
        s.frame_restored_box = true;
        s.frame->showNormal();
        // Lets the desktop put its decorations on the restored frame, so that the margins measured
        // next are real where it answers in time.
        QCoreApplication::processEvents();
        // The desktop's caption and borders around the frame, as it draws them now.
        const QRect outer = s.frame->frameGeometry(), inner = s.frame->geometry();
        const FrameMargins margins{inner.left() - outer.left(), inner.top() - outer.top(),
                                   outer.right() - inner.right(), outer.bottom() - inner.bottom()};
        const FramePlacement fit = fit_frame_placement(placement, available, margins);
        // The fitted box holds even where the window manager cannot maximise.
        s.frame->setGeometry(fit.x, fit.y, fit.width, fit.height);
        if (fit.show == FrameShow::maximised) {
            s.frame->showMaximized();
            s.frame_maximised = true;
        }
        break;
    }
    }
    QCoreApplication::processEvents();
}

void set_scroll_bar(int vertical, int max, int position) {
    QScrollBar* bar = S().bars[vertical ? 1 : 0];
    if (!bar) return;
    // Signals are blocked so that the program's own update of the bar announces nothing, and only
    // the user's actions reach the queue.
    bar->blockSignals(true);
    bar->setRange(0, std::max(0, max));
    bar->setValue(position);
    bar->setPageStep(vertical ? canvas_height() : canvas_width());
    bar->blockSignals(false);
    // A bar with nothing to scroll is hidden, which gives its strip back to the canvas through the
    // layout.
    bar->setVisible(max > 0);
}

// ---- windows ----------------------------------------------------------------------------------

int create_window(const NewWindow& plan) {
    auto& s = S();
    // Returns 0, which is no valid handle, when there is no canvas or the box is empty.
    if (!s.canvas || plan.outer.empty()) return 0;
    const int handle = s.next_handle++;
    Win& w = s.windows[handle];
    w.handle = handle;
    w.tag = plan.tag;
    w.outer = plan.outer;
    w.restored = plan.outer;
    w.deco = plan.decoration;
    w.layer = plan.layer;
    w.see_through = plan.see_through;
    w.title = plan.title;
    // Must come before paint_decoration, which does nothing while the frame buffer is empty.
    resize_buffers(w);
    // The new window is the topmost of its layer but still hidden: nothing of it is composited
    // until show_window.
    s.order.push_back(handle);
    paint_decoration(w);
    return handle;
}

void destroy_window(int handle) {
    auto& s = S();
    Win* w = find(handle);
    if (!w) return;
    // Marked while the window's boxes can still be read, so that what lay beneath is redrawn.
    if (w->shown) dirty_canvas(visible_box(*w));
    // Capture, drag, full screen and activity must let go of the handle, or input would go on
    // being routed to a window that is no longer there. None of this posts a message.
    if (s.capture == handle) s.capture = 0;
    if (s.drag.handle == handle) s.drag = {};
    if (s.full_screen_handle == handle) show_full_screen(0);
    s.order.erase(std::remove(s.order.begin(), s.order.end(), handle), s.order.end());
    s.windows.erase(handle);
    if (s.active == handle) s.active = 0;
}

bool window_exists(int handle) {
    return find(handle) != nullptr;
}
// Changes visibility only: the window is neither raised nor activated, and its owner gets no
// message.
void show_window(int handle, bool shown) {
    Win* w = find(handle);
    if (!w || w->shown == shown) return;
    w->shown = shown;
    dirty_canvas(visible_box(*w));
}

bool window_shown(int handle) {
    return find(handle) && find(handle)->shown;
}

// The common way to move or resize a window, for the program as well as for drags and maximising.
// An empty box or unknown handle changes nothing; moving alone posts nothing.
void place_window(int handle, Box outer) {
    Win* w = find(handle);
    if (!w || outer.empty()) return;
    // The old box is marked before the change and the new one after it, so the uncovered area is
    // redrawn as well. An icon does not move with the outer box, so it needs neither.
    if (w->shown && !w->minimised) dirty_canvas(w->outer);
    const bool resized = outer.width() != w->outer.width() || outer.height() != w->outer.height();
    w->outer = outer;
    // A maximised box must not overwrite the one to return to.
    if (!w->maximised) w->restored = outer;
    resize_buffers(*w);
    if (resized) paint_decoration(*w);
    if (w->shown && !w->minimised) dirty_canvas(w->outer);
    // A window given a new size by the program needs its whole picture again, even where it shrank
    // and nothing new came into view; a user's drag gets it once the drag ends.
    const bool dragged = S().drag.handle == handle && S().drag.kind == DragKind::resize;
    if (resized && w->shown && !w->minimised && !dragged) post_exposed_all(*w);
}

Box window_outer(int handle) {
    return find(handle) ? find(handle)->outer : Box{};
}
Box window_client(int handle) {
    return find(handle) ? client_box(*find(handle)) : Box{};
}
Box window_restored_outer(int handle) {
    return find(handle) ? find(handle)->restored : Box{};
}

void set_window_title(int handle, std::string_view title) {
    Win* w = find(handle);
    if (!w) return;
    w->title = title;
    paint_decoration(*w);
}

Decoration window_decoration(int handle) {
    return find(handle) ? find(handle)->deco : Decoration{};
}

std::string window_title(int handle) {
    return find(handle) ? find(handle)->title : std::string();
}

// Puts the window on top of its own layer; windows of higher layers stay above it, since
// sorted_order groups by layer.
void raise_window(int handle) {
    auto& s = S();
    Win* w = find(handle);
    if (!w) return;
    // Nothing lies above the last entry except by layer, and raising would not change that, so no
    // redraw is needed.
    if (!s.order.empty() && s.order.back() == handle) return;
    s.order.erase(std::remove(s.order.begin(), s.order.end(), handle), s.order.end());
    s.order.push_back(handle);
    if (w->shown) dirty_canvas(visible_box(*w));
}

void set_window_layer(int handle, Layer layer) {
    Win* w = find(handle);
    if (!w || w->layer == layer) return;
    w->layer = layer;
    auto& order = S().order;
    // The window moves to the end of the order, which makes it the topmost of its new layer.
    order.erase(std::remove(order.begin(), order.end(), handle), order.end());
    order.push_back(handle);
    if (w->shown) dirty_canvas(visible_box(*w));
}

// Limits are client sizes, and 0 or less means none. They bind border drags only: place_window and
// maximising do not consult them.
void set_window_size_limits(int handle, int min_width, int min_height, int max_width, int max_height) {
    Win* w = find(handle);
    if (!w) return;
    w->min_cw = std::max(0, min_width);
    w->min_ch = std::max(0, min_height);
    w->max_cw = std::max(0, max_width);
    w->max_ch = std::max(0, max_height);
}

Layer window_layer(int handle) {
    return find(handle) ? find(handle)->layer : Layer::normal;
}

// Puts the window at the bottom of its layer, still above all windows of lower layers.
void lower_window(int handle) {
    auto& s = S();
    Win* w = find(handle);
    if (!w) return;
    s.order.erase(std::remove(s.order.begin(), s.order.end(), handle), s.order.end());
    s.order.insert(s.order.begin(), handle);
    if (w->shown) dirty_canvas(visible_box(*w));
}

std::vector<int> stacking_order() {
    return sorted_order();
}

// The program's way to minimise or restore. It posts no minimised message, unlike user_minimise,
// because the caller already knows.
void minimise_window(int handle, bool minimised) {
    Win* w = find(handle);
    if (!w || w->minimised == minimised) return;
    set_minimised(*w, minimised);
}

namespace {

void set_minimised(Win& win, bool minimised) {
    Win* w = &win;
    // visible_box depends on the minimised state, so it is marked here for the old state and again
    // below for the new one.
    if (w->shown) dirty_canvas(visible_box(*w));
    if (minimised && !w->icon_placed) {
        // Icons line up along the bottom of the canvas, left to right.
        int n = 0;
        for (auto& [h, other] : S().windows)
            if (other.minimised) ++n;
        // Counts the windows minimised already, this one not being marked yet. With two icons
        // present, the third starts at 4 plus twice the icon size plus 8.
        w->icon_x = 4 + n * (Metrics::icon + 8);
        // Stays above the reserved rows, and at the top edge if the canvas is too low to hold an
        // icon there.
        w->icon_y = std::max(0, canvas_height() - S().bottom_reserve - Metrics::icon - 4);
        w->icon_placed = true;
    }
    w->minimised = minimised;
    if (w->shown) dirty_canvas(visible_box(*w));
    if (!minimised && w->shown) post_exposed_all(*w);
}

/// The user minimised or restored a window: the layer is told.
void user_minimise(Win& w, bool minimised) {
    // Without a change of state there is no message, so the owner hears of each change by the user
    // once.
    if (w.minimised == minimised) return;
    set_minimised(w, minimised);
    post_for(w, MessageKind::minimised, minimised ? 1 : 0);
}

} // namespace

bool window_minimised(int handle) {
    return find(handle) && find(handle)->minimised;
}

// Maximises a window or restores it. No maximised message is posted, and either way a minimised
// window comes out of its icon. Calling it again while maximised refits the window to the current
// canvas.
void maximise_window(int handle, bool maximised, int bottom_reserve) {
    Win* w = find(handle);
    if (!w) return;
    if (maximised) {
        // When the window is maximised already, outer is the large box, so the earlier restored
        // box is kept instead.
        const Box saved = w->maximised ? w->restored : w->outer;
        w->maximised = true;
        // The borders lie outside the canvas; the caption stays in view at its top, and the bottom
        // stops above the reserve.
        const int top_border = w->deco.top - w->deco.caption_height;
        // With borders of 4, a caption of 20, a canvas of 800 by 600 and 30 reserved rows, the box
        // is -4, -4 to 803, 573. The client then spans 0 to 799 and 20 to 569, leaving rows 570 to
        // 599 free.
        Box b{-w->deco.left, -top_border, canvas_width() - 1 + w->deco.right,
              canvas_height() - 1 - bottom_reserve + w->deco.bottom};
        place_window(handle, b);
        w->restored = saved;
    } else if (w->maximised) {
        // Cleared first, so that place_window treats the restored box as an ordinary placement.
        w->maximised = false;
        place_window(handle, w->restored);
    }
    if (w->minimised) set_minimised(*w, false);
    if (w->shown) post_exposed_all(*w);
}

bool window_maximised(int handle) {
    return find(handle) && find(handle)->maximised;
}

void set_bottom_reserve(int rows) {
    S().bottom_reserve = std::max(0, rows);
}

void set_icon_position(int handle, int x, int y) {
    Win* w = find(handle);
    if (!w) return;
    if (w->minimised && w->shown) dirty_canvas(icon_box(*w));
    w->icon_x = x;
    w->icon_y = y;
    // Marks the position as chosen, so minimising the window later does not line the icon up at
    // the bottom.
    w->icon_placed = true;
    if (w->minimised && w->shown) dirty_canvas(icon_box(*w));
}

void icon_position(int handle, int& x, int& y) {
    Win* w = find(handle);
    x = w ? w->icon_x : 0;
    y = w ? w->icon_y : 0;
}

// An unknown handle or 0 leaves no window active. Activation does not raise the window;
// handle_button does both.
void activate_window(int handle) {
    set_active(find(handle) ? handle : 0);
}
int active_window() {
    return S().active;
}
// While a handle is set, mouse input goes to that window wherever the pointer is, except during a
// drag. An unknown handle or 0 ends the capture.
void capture_mouse(int handle) {
    S().capture = find(handle) ? handle : 0;
}
int mouse_capture() {
    return S().capture;
}
int window_at(int x, int y) {
    return hit_window(x, y);
}

// Gives direct access to the live client buffer. The span ends with the next change of the client
// size or the window's destruction, and drawing into it reaches the screen only after mark_dirty
// and present.
std::span<std::uint32_t> client_pixels(int handle, int& width, int& height) {
    Win* w = find(handle);
    if (!w) {
        width = height = 0;
        return {};
    }
    width = w->cw;
    height = w->ch;
    return w->client;
}

// The buffer covers the whole outer box, client area included, and is as short-lived as the
// client's. Sizes are 0 and the span is empty for an unknown handle.
std::span<std::uint32_t> decoration_pixels(int handle, int& width, int& height) {
    Win* w = find(handle);
    if (!w) {
        width = height = 0;
        return {};
    }
    width = w->ow;
    height = w->oh;
    return w->nc;
}

void mark_dirty(int handle, int x1, int y1, int x2, int y2) {
    Win* w = find(handle);
    if (!w || !w->shown || w->minimised) return;
    const Box c = client_box(*w);
    // Takes client coordinates with the right and bottom ends excluded. With the client at 14, 20,
    // the box 0, 0, 10, 10 marks canvas pixels 14 to 23 and 20 to 29. Anything outside the client
    // is cut off.
    dirty_canvas(intersect({c.x1 + x1, c.y1 + y1, c.x1 + x2 - 1, c.y1 + y2 - 1}, c));
}

void present() {
    auto& s = S();
    if (!s.canvas) return;
    // GL output newer than a window's pixels is read back first and so becomes dirty: drawing that
    // changed nothing but GL pixels (a highlight over a kept picture) must reach the screen too.
    for (int h : s.order)
        sync_for_present(h);
    if (s.dirty.empty()) return;
    std::vector<Box> boxes;
    // Takes the list away before composing, so a box marked from here on waits for the next
    // present instead of disturbing this loop.
    boxes.swap(s.dirty);
    for (const Box& b : boxes) {
        composite_box(b);
        // Only schedules the repaint; the pixels appear when Qt next handles events and calls
        // Canvas::paintEvent.
        s.canvas->update(QRect(b.x1, b.y1, b.width(), b.height()));
    }
    if (s.full_screen) s.full_screen->update();
    s.last_present = now_ms();
}

// For calls in the middle of long work: shows progress at most every 50 ms. After a present at
// 1000, a call at 1030 returns at once and one at 1050 presents.
void present_soon() {
    const std::uint64_t now = now_ms();
    if (now - S().last_present < present_interval_ms) return;
    present();
    // Lets the scheduled repaint happen while user input stays queued, so no click or key is
    // handled in the middle of the caller's work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Returns the composed pixels of a box, always in the size asked for. Parts outside the canvas
// have the desktop colour. The dirty list stays as it is, so the next present still updates the
// screen.
std::vector<std::uint32_t> read_canvas(Box box) {
    auto& s = S();
    std::vector<std::uint32_t> out;
    if (box.empty()) return out;
    for (int h : s.order)
        sync_for_present(h);
    // The composite of the box as it stands now, dirty or not.
    const Box all = intersect(box, {0, 0, s.composite.width() - 1, s.composite.height() - 1});
    if (!all.empty()) composite_box(all);
    out.assign(std::size_t(box.width()) * std::size_t(box.height()), desktop_colour);
    const auto* bits = reinterpret_cast<const std::uint32_t*>(s.composite.constBits());
    const int stride = int(s.composite.bytesPerLine() / 4);
    for (int y = all.y1; y <= all.y2 && !all.empty(); ++y)
        std::copy_n(bits + std::ptrdiff_t(y) * stride + all.x1, all.width(),
                    out.begin() + std::ptrdiff_t(y - box.y1) * box.width() + (all.x1 - box.x1));
    return out;
}

// Returns what the canvas widget paints, whereas read_canvas composes afresh: changes not yet
// presented are missing here.
std::vector<std::uint32_t> read_presented(Box box) {
    auto& s = S();
    std::vector<std::uint32_t> out;
    if (!s.canvas || box.empty()) return out;
    // Tiny grabs come back unpainted here: take the whole canvas and cut the box out.
    const QImage whole = s.canvas->grab().toImage().convertToFormat(QImage::Format_RGBX8888);
    const QImage shot = whole.copy(box.x1, box.y1, box.width(), box.height());
    out.resize(std::size_t(box.width()) * std::size_t(box.height()));
    for (int y = 0; y < box.height() && y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(shot.constScanLine(y));
        for (int x = 0; x < std::min(box.width(), shot.width()); ++x)
            out[std::size_t(y) * std::size_t(box.width()) + std::size_t(x)] = row[x] & 0x00FFFFFFu;
    }
    return out;
}

void set_decoration_painter(DecorationPainter painter) {
    S().painter = std::move(painter);
}

// Draws one line of Latin-1 text into a pixel buffer, clipped to a box. The result is the full
// width of the text in pixels, even where the box cuts it off, or 0 if nothing could be drawn.
int draw_caption_text(std::span<std::uint32_t> pixels, int buffer_width, int buffer_height, Box clip,
                      std::string_view latin1, std::uint32_t colour, int pixel_height, bool bold,
                      bool centred) {
    // Fonts need the running application, so without a display no text is drawn.
    if (pixels.empty() || latin1.empty() || !S().ok) return 0;
    clip = intersect(clip, {0, 0, buffer_width - 1, buffer_height - 1});
    if (clip.empty()) return 0;
    // The toolkit blends text only over opaque pixels: paint on an opaque copy of the box.
    QImage img(clip.width(), clip.height(), QImage::Format_RGBX8888);
    for (int y = 0; y < clip.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
        const std::uint32_t* src = pixels.data() + std::ptrdiff_t(clip.y1 + y) * buffer_width + clip.x1;
        for (int x = 0; x < clip.width(); ++x)
            row[x] = src[x] | 0xFF000000u;
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(6, pixel_height));
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Small captions stay crisp only without smoothing.
    if (pixel_height < 12) font.setStyleStrategy(QFont::NoAntialias);
    const QString text = QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(text);
    {
        // The painter's scope ends before the image is read back, so that all its drawing is
        // finished by then.
        QPainter p(&img);
        p.setFont(font);
        const base::Rgb8 pen = base::unpack_rgb(colour);
        p.setPen(QColor(pen.red, pen.green, pen.blue));
        // Text wider than the box starts at the left edge even when centred, so its beginning
        // stays readable.
        const int x = centred ? std::max(0, (clip.width() - width) / 2) : 0;
        // Gives the baseline that centres the line: a height of 20 with ascent 12 and descent 4
        // gives 14, so the text spans 2 to 18.
        const int y = (clip.height() + fm.ascent() - fm.descent()) / 2;
        p.drawText(x, y, text);
    }
    for (int y = 0; y < clip.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
        // The pixels go back with the top byte cleared, undoing the opaque marking made for the
        // painter.
        std::uint32_t* dst = pixels.data() + std::ptrdiff_t(clip.y1 + y) * buffer_width + clip.x1;
        for (int x = 0; x < clip.width(); ++x)
            dst[x] = row[x] & 0x00FFFFFFu;
    }
    return width;
}

void set_hit_tester(HitTester tester) {
    S().tester = std::move(tester);
}

// Lets a decoration painter find out which button to draw pressed. It answers nowhere once the
// pointer has left the button, though the drag goes on.
Hit pressed_caption_button(int handle) {
    const Drag& d = S().drag;
    return d.kind == DragKind::button && d.handle == handle && d.inside ? d.hit : Hit::nowhere;
}

// Classifies a point given relative to the outer corner, by the window's decoration alone. Points
// outside the window are nowhere.
Hit default_hit_test(int handle, int ox, int oy) {
    Win* w = find(handle);
    if (!w) return Hit::nowhere;
    const Decoration& d = w->deco;
    if (ox < 0 || oy < 0 || ox >= w->ow || oy >= w->oh) return Hit::nowhere;
    // The top border ends where the caption begins: with a top of 24 and a caption of 20, only
    // rows 0 to 3 count as border.
    const bool l = ox < d.left, r = ox >= w->ow - d.right, t = oy < d.top - d.caption_height,
               b = oy >= w->oh - d.bottom;
    if (d.sizable) {
        // Corners come before edges, since a corner point satisfies both edge tests and would
        // otherwise resize in one direction only.
        if (t && l) return Hit::top_left;
        if (t && r) return Hit::top_right;
        if (b && l) return Hit::bottom_left;
        if (b && r) return Hit::bottom_right;
        if (l) return Hit::left;
        if (r) return Hit::right;
        if (t) return Hit::top;
        if (b) return Hit::bottom;
    } else if (l || r || t || b) {
        // The border of a window of fixed size is dead: handle_button ignores presses there after
        // raising the window.
        return Hit::nowhere;
    }
    if (d.has_caption && oy < d.top) {
        const int size = d.caption_height;
        const int far = w->ow - d.right;
        // Buttons are squares as wide as the caption is high, counted from the right. With a width
        // of 200, a right border of 4 and a caption of 20, maximise starts at 176 and minimise at
        // 156. Maximise is tested first because its points pass the minimise test too.
        if (d.maximise_box && ox >= far - size) return Hit::maximise;
        if (d.minimise_box && ox >= far - (d.maximise_box ? 2 : 1) * size) return Hit::minimise;
        if (d.system_menu && ox < d.left + size) return Hit::system_menu;
        return Hit::caption;
    }
    return Hit::client;
}

// Shows a menu at a canvas point and waits in an event loop of its own until it closes. Returns
// the chosen id, or 0 if it was dismissed; an item with id 0 becomes a separator, so 0 is never a
// choice.
int popup_menu(std::span<const PopupItem> items, int x, int y) {
    auto& s = S();
    if (!s.canvas) return 0;
    QMenu menu(s.canvas);
    for (const PopupItem& it : items) {
        if (it.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromLatin1(it.text.data(), qsizetype(it.text.size())));
        a->setData(it.id);
        a->setEnabled(it.enabled);
    }
    QAction* chosen = menu.exec(s.canvas->mapToGlobal(QPoint(x, y)));
    return chosen ? chosen->data().toInt() : 0;
}

// Starts a move or resize without a pressed button, from the last recorded pointer position. Icons
// and maximised windows cannot be dragged this way.
void begin_pointer_drag(int handle, bool resize) {
    auto& s = S();
    Win* w = find(handle);
    if (!w || w->minimised || w->maximised) return;
    s.drag = {};
    s.drag.kind = resize ? DragKind::resize : DragKind::move;
    // A resize takes hold of the bottom right corner, so the top left corner stays put.
    s.drag.hit = resize ? Hit::bottom_right : Hit::caption;
    s.drag.handle = handle;
    s.drag.start_x = s.pointer_x;
    s.drag.start_y = s.pointer_y;
    s.drag.start_outer = w->outer;
    s.drag.by_menu = true;
}

void show_full_screen(int handle) {
    auto& s = S();
    // An unknown handle counts as 0, which hides the widget but keeps it for the next use. Only
    // one window can be shown this way at a time.
    s.full_screen_handle = find(handle) ? handle : 0;
    if (!s.full_screen_handle) {
        if (s.full_screen) s.full_screen->hide();
        return;
    }
    if (!s.full_screen) {
        s.full_screen = new FullScreen;
        s.full_screen->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
    s.full_screen->setGeometry(QGuiApplication::primaryScreen()->geometry());
    s.full_screen->show();
    s.full_screen->update();
}

int full_screen_window() {
    return S().full_screen_handle;
}

// ---- pointer ----------------------------------------------------------------------------------

void beep() {
    if (S().ok) QApplication::beep();
}

void set_cursor(Cursor cursor) {
    // The shape is set on the canvas alone, so nothing happens before the frame is open.
    if (!S().canvas) return;
    switch (cursor) {
    case Cursor::arrow:
        S().canvas->setCursor(Qt::ArrowCursor);
        break;
    case Cursor::wait:
        S().canvas->setCursor(Qt::WaitCursor);
        break;
    case Cursor::none:
        S().canvas->setCursor(Qt::BlankCursor);
        break;
    }
}

void pointer_position(int& x, int& y) {
    auto& s = S();
    // The host knows where its pointer is even when no event told us, as outside the frame with no
    // button held; injected input stands in for the pointer until real input comes again.
    if (s.canvas && !s.pointer_injected && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPoint p = s.canvas->mapFromGlobal(QCursor::pos());
        s.pointer_x = p.x();
        s.pointer_y = p.y();
    }
    x = s.pointer_x;
    y = s.pointer_y;
}

// The recorded position changes on every platform, but the host's pointer is moved only on X11.
void warp_pointer(int x, int y) {
    auto& s = S();
    s.pointer_x = x;
    s.pointer_y = y;
    if (s.canvas && QGuiApplication::platformName() == QLatin1String("xcb"))
        QCursor::setPos(s.canvas->mapToGlobal(QPoint(x, y)));
}

// ---- injection --------------------------------------------------------------------------------

void inject_mouse_move(int x, int y) {
    S().pointer_injected = true;
    handle_mouse_move(x, y);
}
void inject_button(int button, bool down, int x, int y, std::uint32_t modifiers) {
    S().pointer_injected = true;
    // Takes the same path as a real button, so it can raise windows and start or end drags.
    handle_button(button, down, x, y, modifiers);
}
void inject_focus_loss() {
    release_held_keys();
}
void inject_key(KeyCode key, bool down, std::uint32_t modifiers, bool repeat) {
    // The characters that these keys type, as the toolkit reports them.
    char typed = 0;
    switch (key) {
    case KeyCode::escape:
        typed = 27;
        break;
    case KeyCode::enter:
        typed = 13;
        break;
    case KeyCode::backspace:
        typed = 8;
        break;
    case KeyCode::tab:
        typed = 9;
        break;
    default:
        break;
    }
    // Other keys are injected without text, so they post key_down and key_up but no character
    // message.
    const std::string text = typed ? std::string(1, typed) : std::string();
    key_input(std::int32_t(key), down, modifiers, repeat, text, false);
}
// Types each byte as a press and release of an unnamed key, so the active window gets key_down,
// character and key_up. It goes past key_input, so nothing enters the held list.
void inject_text(std::string_view latin1) {
    for (char c : latin1) {
        const std::string one(1, c);
        handle_key(std::int32_t(KeyCode::other), true, 0, false, one);
        handle_key(std::int32_t(KeyCode::other), false, 0, false, {});
    }
}

void inject_drop(int x, int y, std::vector<std::string> paths) {
    Win* w = find(hit_window(x, y));
    const int tag = w ? w->tag : 0;
    auto& list = S().drops[tag];
    // The paths are stored before the message is posted, so the receiver can collect them at once.
    // Drops not yet collected for the same tag are joined by the new ones.
    list.insert(list.end(), paths.begin(), paths.end());
    Message m;
    m.window = tag;
    m.kind = MessageKind::files_dropped;
    // The point stays in canvas coordinates, unlike that of pointer messages, which is relative to
    // the client area.
    m.x = x;
    m.y = y;
    post(m);
}

namespace {
std::atomic<bool> session_end_allowed{false};
} // namespace

void set_session_end_allowed(bool allowed) {
    session_end_allowed.store(allowed);
}

bool session_end_request() {
    // Outside the times the program allows, nothing is posted, and the false result makes the
    // session handler try to cancel the logout.
    if (!session_end_allowed.load()) return false;
    Message m;
    m.kind = MessageKind::session_end;
    post(m);
    return true;
}

void inject_frame_show(FrameShow show) {
    auto& s = S();
    if (!s.frame) return;
    switch (show) {
    case FrameShow::normal:
        // Setting the window state passes through Frame::changeEvent, so the recorded state
        // follows as it does when the desktop makes the change.
        s.frame->setWindowState(Qt::WindowNoState);
        break;
    case FrameShow::minimised:
        s.frame->setWindowState(Qt::WindowMinimized);
        break;
    case FrameShow::maximised:
        s.frame->setWindowState(Qt::WindowMaximized);
        break;
    }
    QCoreApplication::processEvents();
}

void inject_frame_close() {
    Message m;
    m.kind = MessageKind::frame_close;
    post(m);
}

void set_drops_accepted(bool accepted) {
    auto& s = S();
    // Remembered even without a canvas, since open_frame applies it to the canvas it creates.
    s.drops_accepted = accepted;
    if (s.canvas) s.canvas->setAcceptDrops(accepted);
}

bool drops_accepted() {
    return S().drops_accepted;
}

std::vector<std::string> take_dropped_files(std::int32_t tag) {
    std::vector<std::string> out;
    // Hands over the stored paths and leaves an empty list, so a second call returns nothing until
    // another drop arrives.
    out.swap(S().drops[tag]);
    return out;
}

} // namespace platform

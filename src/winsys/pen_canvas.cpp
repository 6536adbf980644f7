/*
 * Opens a window's pixels for one drawing call, works out the rectangle that drawing may touch,
 * and reports the changed box to the host when the canvas is destroyed. The clip limits are cached
 * at construction, so plot and span do not see a clip box that changes while the canvas is open.
 */
#include "winsys/pen_canvas.hpp"

namespace winsys {
std::uint32_t mix_copy(std::uint32_t, std::uint32_t pen) {
    return pen;
}

std::optional<PenCanvas> PenCanvas::open(int window) {
    window &= 63;
    std::optional<SurfaceView> view = host_hooks().surface(window);
    if (!view) return std::nullopt;
    if (view->pixels.size() < static_cast<std::size_t>(view->width) * static_cast<std::size_t>(view->height))
        return std::nullopt;
    return PenCanvas(window, *view, &pen_of(window));
}

PenCanvas::PenCanvas(int window, SurfaceView view, PenState* pen) : window_(window), view_(view), pen_(pen) {
    limits(cx1_, cy1_, cx2_, cy2_);
}

PenCanvas::PenCanvas(PenCanvas&& o) noexcept
    : window_(o.window_), view_(o.view_), pen_(o.pen_), mix_(o.mix_), cx1_(o.cx1_), cy1_(o.cy1_),
      cx2_(o.cx2_), cy2_(o.cy2_), dx1_(o.dx1_), dy1_(o.dy1_), dx2_(o.dx2_), dy2_(o.dy2_) {
    o.moved_ = true;
}

PenCanvas::~PenCanvas() {
    // The changed box starts inverted, so a canvas that drew nothing reports nothing.
    if (moved_ || dx2_ <= dx1_ || dy2_ <= dy1_) return;
    host_hooks().surface_changed(window_, dx1_, dy1_, dx2_, dy2_);
}

void PenCanvas::limits(int& x1, int& y1, int& x2, int& y2) const {
    x1 = 0;
    y1 = 0;
    x2 = view_.width;
    y2 = view_.height;
    if (pen_->clip_active) {
        x1 = std::max(x1, int(pen_->clip_x1));
        y1 = std::max(y1, int(pen_->clip_y1));
        // Clip corners are inclusive: clip_x2 = 99 gives 100, or 80 in a window 80 pixels wide.
        x2 = std::min(x2, int(pen_->clip_x2) + 1);
        y2 = std::min(y2, int(pen_->clip_y2) + 1);
    }
}

} // namespace winsys

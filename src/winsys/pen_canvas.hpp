// The pen's view of one window while a call draws: the client pixels, the clip rectangle in force
// and the box of what changed, reported to the host when the call ends. Internal to the pen, the
// image calls and the fonts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "winsys/host_hooks.hpp"
#include "winsys/pen.hpp"

namespace winsys {

/// How a drawn pixel combines with the one in the window.
using PixelMix = std::uint32_t (*)(std::uint32_t screen, std::uint32_t pen);

std::uint32_t mix_copy(std::uint32_t screen, std::uint32_t pen);

class PenCanvas {
  public:
    /// The canvas of a window; nullopt for an empty entry. `drawable` is false for a window that is
    /// hidden or iconic.
    static std::optional<PenCanvas> open(int window);
    PenCanvas(PenCanvas&& other) noexcept;
    PenCanvas(const PenCanvas&) = delete;
    ~PenCanvas();

    bool drawable() const { return view_.displayed && !view_.iconic; }
    int width() const { return view_.width; }
    int height() const { return view_.height; }
    PenState& pen() { return *pen_; }

    /// The clip rectangle in force (x2, y2 exclusive): the client area, narrowed by an active clip box.
    void limits(int& x1, int& y1, int& x2, int& y2) const;
    bool inside(int x, int y) const { return x >= cx1_ && x < cx2_ && y >= cy1_ && y < cy2_; }

    void plot(int x, int y, std::uint32_t rgb) {
        if (!inside(x, y)) return;
        std::uint32_t& p = view_.pixels[static_cast<std::size_t>(y) * view_.width + x];
        p = (mix_ == mix_copy ? rgb : mix_(p, rgb)) & 0xFFFFFF;
        note(x, y, x + 1, y + 1);
    }
    /// Pixels x1..x2 - 1 of row y, clipped.
    void span(int x1, int x2, int y, std::uint32_t rgb) {
        if (y < cy1_ || y >= cy2_) return;
        x1 = std::max(x1, cx1_);
        x2 = std::min(x2, cx2_);
        if (x2 <= x1) return;
        std::uint32_t* row = view_.pixels.data() + static_cast<std::size_t>(y) * view_.width;
        if (mix_ == mix_copy) {
            std::fill(row + x1, row + x2, rgb & 0xFFFFFF);
        } else {
            for (int x = x1; x < x2; ++x)
                row[x] = mix_(row[x], rgb) & 0xFFFFFF;
        }
        note(x1, y, x2, y + 1);
    }
    std::uint32_t read(int x, int y) const {
        if (x < 0 || y < 0 || x >= view_.width || y >= view_.height) return 0;
        return view_.pixels[static_cast<std::size_t>(y) * view_.width + x];
    }
    void set_mix(PixelMix mix) { mix_ = mix; }
    void note(int x1, int y1, int x2, int y2) {
        dx1_ = std::min(dx1_, x1);
        dy1_ = std::min(dy1_, y1);
        dx2_ = std::max(dx2_, x2);
        dy2_ = std::max(dy2_, y2);
    }
    int window() const { return window_; }

  private:
    PenCanvas(int window, SurfaceView view, PenState* pen);
    int window_;
    SurfaceView view_;
    PenState* pen_;
    PixelMix mix_ = mix_copy;
    int cx1_ = 0, cy1_ = 0, cx2_ = 0, cy2_ = 0;
    int dx1_ = 1 << 30, dy1_ = 1 << 30, dx2_ = -(1 << 30), dy2_ = -(1 << 30);
    bool moved_ = false;
};

/// The pen state of a window number (masked), created on first use.
PenState& pen_of(int window);

} // namespace winsys

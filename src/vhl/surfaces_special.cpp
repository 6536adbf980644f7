// Records that carry no usable pole grid: swept surfaces (one pole along v) and surfaces spanned
// by their boundary curves (one pole along u).
#include "vhl/bspline_surface.hpp"

namespace vhl {

void ViewSwept(VIEWCONTEXT* ctx, const GBspSurface& surface) {
    (void)ctx;
    if (surface.sweptType < 1 || surface.sweptType > 3) {
        ViewWarning("ViewSwept, unknown surface type");
        return;
    }
}

void ViewBoundarySurface(VIEWCONTEXT* ctx, const GBspSurface& surface) {
    (void)ctx;
    (void)surface;
}

} // namespace vhl

// Surfaces spanned by their boundary curves: records with one pole along u, defined by their 3-D
// boundary loops alone.
#include "vhl/bspline_surface.hpp"

namespace vhl {

void ViewBoundarySurface(VIEWCONTEXT* ctx, const GBspSurface& surface) {
    (void)ctx;
    (void)surface;
}

} // namespace vhl

// The drawing entry points of the tessellation library that the methods call.
#pragma once

#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"
#include "vhl/view_drawing.hpp"

#if __has_include("vhl/bspline_surface.hpp")
#include "vhl/bspline_surface.hpp"
#define PN_HAVE_BSPLINE_SURFACES 1
#else
#define PN_HAVE_BSPLINE_SURFACES 0
#endif

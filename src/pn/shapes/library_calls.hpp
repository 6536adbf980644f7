// The drawing entry points of the tessellation library that the methods call.
#pragma once

#include "vhl/bspline_surface.hpp"
#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"
#include "vhl/view_drawing.hpp"

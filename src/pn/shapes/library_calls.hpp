// The drawing entry points of the tessellation library that the methods call.
#pragma once

#include "vhl/geometry_records.hpp"
#include "vhl/view_context.hpp"

void viewGEllipse(VIEWCONTEXT* ctx, const GEllipse* ellipse);
void viewGPlane(VIEWCONTEXT* ctx, const GPlane* plane);
void viewGRuled(VIEWCONTEXT* ctx, const GRuled* ruled);
void viewGRevolution(VIEWCONTEXT* ctx, const GRevolution* revolution);
void viewGBspSurface(VIEWCONTEXT* ctx, const GBspSurface* surface);

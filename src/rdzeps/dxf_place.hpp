// Placing DXF entities: the element reader of loader types 29, 135 and 136.
//
// An entity becomes calls of the placement slots (shape, complex shape, projected arc, facet,
// B-spline surface, text, line string), so that DXF geometry turns into display objects through the
// same callbacks as design-file geometry. Texts that carry motion commands and lights become motion
// parameters and lights of the file.
//
// Level and colour come from the entity's layer: a frozen layer places nothing; an entity of colour
// 0 takes the colour of the insert whose block is being read; one of colour 0 or without a colour
// of its own takes its layer's.
#pragma once

#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

/// Places the entity of an element of loader type 29, 135 or 136 read from the file.
void dxf_place_element(zeps_element& e, zeps_file& file);

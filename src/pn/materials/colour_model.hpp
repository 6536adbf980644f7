// The colour model of the material forms: hue, whiteness and value beside red, green and blue.
//
// Hue runs round the colour circle from red (0) through green (1/3) and blue (2/3) back to red;
// whiteness is how much of the colour is grey (0 a pure hue, 1 grey or white) and value its
// brightness. Every component of either model lies in 0 .. 1. The two conversions are each
// other's inverse for every colour whose value is not 0.
#pragma once

namespace pn {

struct rgb_colour {
    double red = 0, green = 0, blue = 0;
};

struct hwv_colour {
    double hue = 0, whiteness = 0, value = 0;
};

/// Hue, whiteness and value of a colour; black gives 0, 0, 0.
hwv_colour color_rgb_to_hwv(double red, double green, double blue);
/// The colour of a hue, whiteness and value.
rgb_colour color_hwv_to_rgb(double hue, double whiteness, double value);

} // namespace pn

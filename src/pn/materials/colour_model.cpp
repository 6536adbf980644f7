#include "pn/materials/colour_model.hpp"

#include <algorithm>

namespace pn {

hwv_colour color_rgb_to_hwv(double red, double green, double blue) {
    const double mx = std::max({red, green, blue});
    const double mn = std::min({red, green, blue});
    if (mx == 0) return {};
    double r = red - mn, g = green - mn, b = blue - mn;
    if (const double sum = r + g + b; sum != 0) {
        r /= sum;
        g /= sum;
        b /= sum;
    }
    // The hue in thirds: between red and green while blue is absent, between green and blue
    // while red is, else between blue and red.
    double thirds = 0;
    if (b == 0)
        thirds = g;
    else if (r == 0)
        thirds = 1 + b;
    else
        thirds = 2 + r;
    return {thirds / 3, mn / mx, mx};
}

rgb_colour color_hwv_to_rgb(double hue, double whiteness, double value) {
    const double t = 3 * hue;
    rgb_colour mix;
    if (t > 2)
        mix = {t - 2, 0, 3 - t};
    else if (t > 1)
        mix = {0, 2 - t, t - 1};
    else
        mix = {1 - t, t, 0};
    const double m = std::max({mix.red, mix.green, mix.blue});
    if (m == 0) return {};
    const double grey = whiteness * value;
    const double share = (1 - whiteness) * value / m;
    return {grey + mix.red * share, grey + mix.green * share, grey + mix.blue * share};
}

} // namespace pn

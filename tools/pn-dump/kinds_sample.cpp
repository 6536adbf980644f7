// Writes a design file holding one element of each kind, for the check of pn-dump's counts.
#include <numbers>

#include "../../tests/rdzeps/dgn_encoder.hpp"

using namespace dgnenc;

// Takes exactly one argument, the path to write, and returns 1 before building anything on any
// other count. Elements gather in f, and the write call comes last.
int main(int argc, char** argv) {
    if (argc != 2) return 1;
    using std::numbers::pi;
    // Five points, the last repeating the first so that the outline closes: square(1000, 50)
    // starts and ends at (1000, 0, 50).
    auto square = [](double x, double z) {
        return std::vector<P>{{x, 0, z}, {x + 100, 0, z}, {x + 100, 100, z}, {x, 100, z}, {x, 0, z}};
    };
    HeaderView view{true, 0xFFFFFFFFu, 0xFFFFFFFFu, {-10000, -10000, -10000}, {20000, 20000, 20000}};
    File f(header({view}));
    f.add(shape(square(0, 0)));
    // The arc begins where the line string ends, at (100, 50, 0), but stops at (0, 50, 0), short
    // of the start; the next chain returns to (0, 0, 0).
    f.add(complex(14, 2,
                  {line_string({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}), arc({50, 50, 0}, 50, 50, 0, 180)}));
    f.add(
        complex(14, 2, {line_string({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}), line({100, 50, 0}, {0, 0, 0})}));
    f.add(ellipse({500, 0, 0}, 30, 20));
    f.add(text({0, 500, 0}, "P-101", 1000, 2000));
    f.add(text({0, 600, 0}, "$rlwscale lid 1 0 2 (5)", 1000, 2000));
    // Equal radii here, then a taper from 5 to 3 over a height of 100, then the same taper over 1.
    f.add(cone({0, 0, 1000}, 5, {0, 0, 1100}, 5));
    f.add(cone({100, 0, 1000}, 5, {100, 0, 1100}, 3));
    f.add(cone({200, 0, 1000}, 5, {200, 0, 1001}, 3));
    // A quarter turn about x stands the circles upright, across the rule arc, which leaves (100,
    // 0, 0) along y.
    auto upright = quat({1, 0, 0}, pi / 2);
    Element rule = arc({0, 0, 0}, 100, 100, 0, 90);
    rule.props(1);
    f.add(complex(18, 4, {ellipse({100, 0, 0}, 10, 10, upright), ellipse({100, 0, 0}, 10, 10, upright), rule},
                  0x0008));
    f.add(complex(19, 5, {shape(square(1000, 0)), shape(square(1000, 50))}));
    Element bspline(24, 1, 30);
    bspline.w[20] = 1;
    bspline.w[21] = 3;
    bspline.w[25] = 2;
    auto row = [](double z) {
        Element r(21, 1, 37);
        // Points start at words 19, 25 and 31; six words each end exactly at the element's 37.
        for (int i = 0; i < 3; ++i)
            r.ipoint(19 + 6 * i, {100.0 * i, 0, z});
        return r;
    };
    f.add(bspline).add(row(0).member()).add(row(100).member());
    f.add(complex(2, 1, {shape(square(2000, 0)).props(0x8000), shape(square(2200, 0)).props(0x8000)}, 0,
                  0x8000));
    f.add(shared_cell_definition("VALVE", {shape(square(0, 0))}));
    f.add(shared_cell_instance("VALVE", {3000, 0, 0}, rot_z(pi / 4)));
    // Kinds that make nothing.
    f.add(line({0, 0, 0}, {10, 10, 10}));
    f.add(line_string({{0, 0, 0}, {5, 5, 5}, {9, 0, 0}}));
    f.add(arc({0, 0, 0}, 10, 10, 0, 0));
    Element gone = shape(square(5000, 0));
    // The top bit of the first word marks a design file element as deleted.
    gone.w[0] |= 0x8000;
    f.add(gone);
    f.write(argv[1]);
    return 0;
}

// The placement slots and their defaults.
#include "rdzeps/rdzeps_placement.hpp"

#include <string_view>

#include "base/status.hpp"

namespace {

/// A slot's default: once per run, tells the developer which registration is missing.
struct advice {
    // An empty first_line switches the advice off: show() then returns before printing and leaves
    // the flag unset.
    std::string_view first_line;
    // Both views refer to text they do not own, so an advice must be built from strings that
    // outlive it, as the literals in `slots` do.
    std::string_view registration;
    bool shown = false;

    // Sets the flag before printing and leaves it set. If 500 facets arrive with no facet function
    // registered, the first prints the three-part message and the other 499 return at once.
    void show() {
        if (shown || first_line.empty()) return;
        shown = true;
        base::print_status_text(first_line);
        base::print_status_text("Prior to load geometry need to call:\n");
        base::print_status("   %s(place_function_name);\n", registration);
    }
};

// One callback for each kind of geometry, empty until registered. The kinds with an advice member
// report a missing callback. The mesh, surface4, lstring, arc and proj_lstring slots have none,
// and their dispatchers skip the call silently.
struct slots {
    zeps_place_text_fn text;
    zeps_place_facet_fn facet;
    zeps_place_mesh_fn mesh;
    zeps_place_shape_fn shape;
    zeps_place_rev_arc_fn rev_arc;
    zeps_place_rev_line_fn rev_line;
    zeps_place_proj_arc_fn proj_arc;
    zeps_place_surface4_fn surface4;
    zeps_place_ellipse_fn ellipse;
    zeps_place_cshape_fn cshape;
    zeps_place_bsurf_fn bsurf;
    zeps_place_lstring_fn lstring;
    zeps_place_arc_fn arc;
    zeps_place_proj_lstring_fn proj_lstring;

    // The second string is printed as the function to call, so it must stay equal to the name of
    // the registration function below. Each advice has its own flag, so a missing text slot does
    // not silence the message for a missing facet slot.
    advice text_advice{"rdzeps text placement not enabled.\n", "rdzeps_text"};
    advice facet_advice{"rdzeps facet placement not enabled.\n", "rdzeps_facet"};
    advice shape_advice{"rdzeps shape placement not enabled.\n", "rdzeps_shape"};
    advice rev_arc_advice{"rdzeps revolved arc placement not enabled.\n", "rdzeps_rev_arc"};
    advice rev_line_advice{"rdzeps revolved line placement not enabled.\n", "rdzeps_rev_line"};
    advice proj_arc_advice{"rdzeps projected arc placement not enabled.\n", "rdzeps_proj_arc"};
    advice ellipse_advice{"rdzeps ellipse placement not enabled.\n", "rdzeps_ellipse"};
    advice cshape_advice{"rdzeps complex shape not enabled.\n", "rdzeps_cshape"};
    advice bsurf_advice{"rdzeps bsurf placement not enabled.\n", "rdzeps_bsurf"};
};

// The object is built on the first call, so a registration made during static initialisation of
// another source file still finds it ready. Registration and placement take no lock here, so
// register before any other thread places geometry.
slots& the_slots() {
    static slots s;
    return s;
}

} // namespace

// As with the other registrations, the new function replaces the old one, and passing an empty
// function clears the slot. A mesh slot changes the route: while it returns true, the triangles
// are taken as one mesh.
void rdzeps_mesh(zeps_place_mesh_fn fn) {
    the_slots().mesh = std::move(fn);
}
void rdzeps_text(zeps_place_text_fn fn) {
    the_slots().text = std::move(fn);
}
void rdzeps_facet(zeps_place_facet_fn fn) {
    the_slots().facet = std::move(fn);
}
void rdzeps_shape(zeps_place_shape_fn fn) {
    the_slots().shape = std::move(fn);
}
void rdzeps_rev_arc(zeps_place_rev_arc_fn fn) {
    the_slots().rev_arc = std::move(fn);
}
void rdzeps_rev_line(zeps_place_rev_line_fn fn) {
    the_slots().rev_line = std::move(fn);
}
void rdzeps_proj_arc(zeps_place_proj_arc_fn fn) {
    the_slots().proj_arc = std::move(fn);
}
void rdzeps_surface4(zeps_place_surface4_fn fn) {
    the_slots().surface4 = std::move(fn);
}
void rdzeps_ellipse(zeps_place_ellipse_fn fn) {
    the_slots().ellipse = std::move(fn);
}
void rdzeps_cshape(zeps_place_cshape_fn fn) {
    the_slots().cshape = std::move(fn);
}
void rdzeps_bsurf(zeps_place_bsurf_fn fn) {
    the_slots().bsurf = std::move(fn);
}
void rdzeps_lstring(zeps_place_lstring_fn fn) {
    the_slots().lstring = std::move(fn);
}
void rdzeps_arc(zeps_place_arc_fn fn) {
    the_slots().arc = std::move(fn);
}
void rdzeps_proj_lstring(zeps_place_proj_lstring_fn fn) {
    the_slots().proj_lstring = std::move(fn);
}

// Assigns over the same object, so references from the_slots() stay valid. Don't call it, or
// re-register a slot, from inside that slot's own callback: the assignment destroys the function
// that is still running.
void rdzeps_reset_slots() {
    the_slots() = slots{};
}

namespace zeps_place {

// The pattern for the dispatchers with an advice: test the slot, then forward the arguments
// unchanged or show the advice. The test is needed because calling an empty std::function throws
// std::bad_function_call. The slots are taken by reference so that the advice's flag persists
// between calls.
void text(const zeps_place_head& h, const zeps_text_args& a, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.text)
        s.text(h, a, t);
    else
        s.text_advice.show();
}
void facet(const zeps_place_head& h, const zeps_facet_args& a, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.facet)
        s.facet(h, a, t);
    else
        s.facet_advice.show();
}
bool mesh(const zeps_place_head& h, const zeps_mesh_args& a, std::span<const zeps_mesh_triangle> triangles,
          const zeps_place_tail& t) {
    auto& s = the_slots();
    // The && stops at an empty slot, so false covers both "nothing registered" and "registered but
    // declined". The caller treats the two alike.
    return s.mesh && s.mesh(h, a, triangles, t);
}
void shape(const zeps_place_head& h, std::span<const base::Vec3> v, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.shape)
        s.shape(h, v, t);
    else
        s.shape_advice.show();
}
// Forwards v and k as they come, without comparing their lengths. The caller must supply one kind
// letter for each value.
void cshape(const zeps_place_head& h, std::span<const base::Vec3> v, std::span<const char> k,
            const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.cshape)
        s.cshape(h, v, k, t);
    else
        s.cshape_advice.show();
}
void ellipse(const zeps_place_head& h, const zeps_conic& c, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.ellipse)
        s.ellipse(h, c, t);
    else
        s.ellipse_advice.show();
}
void proj_arc(const zeps_place_head& h, const zeps_conic& a, const zeps_conic& b, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.proj_arc)
        s.proj_arc(h, a, b, t);
    else
        s.proj_arc_advice.show();
}
void rev_line(const zeps_place_head& h, const base::Vec3& a, const base::Vec3& b, const zeps_conic& axis,
              const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.rev_line)
        s.rev_line(h, a, b, axis, t);
    else
        s.rev_line_advice.show();
}
void rev_arc(const zeps_place_head& h, const zeps_conic& p, const zeps_conic& axis,
             const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.rev_arc)
        s.rev_arc(h, p, axis, t);
    else
        s.rev_arc_advice.show();
}
void surface4(const zeps_place_head& h, std::span<const base::Vec3> v1, std::span<const char> k1,
              std::span<const base::Vec3> v2, std::span<const char> k2, const zeps_place_tail& t) {
    // Binds a reference to the slot to avoid copying the std::function on each call. With no
    // function registered the surface is dropped without a message.
    if (auto& f = the_slots().surface4) f(h, v1, k1, v2, k2, t);
}
void bsurf(const zeps_place_head& h, const zeps_bsurf_args& a, const zeps_place_tail& t) {
    auto& s = the_slots();
    if (s.bsurf)
        s.bsurf(h, a, t);
    else
        s.bsurf_advice.show();
}
void lstring(const zeps_place_head& h, std::span<const base::Vec3> v, const zeps_place_tail& t) {
    if (auto& f = the_slots().lstring) f(h, v, t);
}
void arc(const zeps_place_head& h, const zeps_conic& c, const zeps_place_tail& t) {
    if (auto& f = the_slots().arc) f(h, c, t);
}
void proj_lstring(const zeps_place_head& h, std::span<const base::Vec3> a, std::span<const base::Vec3> b,
                  const zeps_place_tail& t) {
    // The two spans are paired by index and their lengths are not compared here, so the caller
    // must pass equal lengths.
    if (auto& f = the_slots().proj_lstring) f(h, a, b, t);
}

} // namespace zeps_place

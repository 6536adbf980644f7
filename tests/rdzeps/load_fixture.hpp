// Test support: records every placement call and loads encoded design files from a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/status.hpp"
#include "dgn_encoder.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_load.hpp"

// One flat record serves every slot: the function registered for a slot fills the fields it needs
// and the rest keep their defaults. What `values`, `second`, `conics` and `knot_values` hold
// therefore depends on `slot`, and a test must know the slot before reading them.
struct placed {
    std::string slot;
    zeps_place_head head;
    int kind_code = 0;
    int reference_number = 0;
    bool has_key = false;
    // Copied from the tail's linkage; it means something only while `has_key` is true.
    zeps_linkage_key key{};
    std::vector<base::Vec3> values;
    std::vector<char> kinds;
    std::vector<base::Vec3> second;
    std::vector<zeps_conic> conics;
    std::string text;
    // This copies the argument struct with its `u_knots` pointer, not the knots behind it; the
    // elements themselves are kept in `values` and `knot_values`.
    zeps_bsurf_args bsurf;
    bool u_knots = false, weights = false;
    std::vector<double> knot_values;
};

struct recorder {
    std::vector<placed> calls;
    std::vector<std::string> messages;

    // Returns the slot's calls in the order they were made. The pointers lead into `calls`, so
    // they dangle once another call is recorded or `calls` is cleared.
    std::vector<const placed*> of(std::string_view slot) const {
        std::vector<const placed*> out;
        for (auto& c : calls)
            if (c.slot == slot) out.push_back(&c);
        return out;
    }
    // A slot that was never called has no entry, but `counts()["bsurf"]` still gives 0, because
    // indexing the returned map adds a zero.
    std::map<std::string, int> counts() const {
        std::map<std::string, int> m;
        for (auto& c : calls)
            ++m[c.slot];
        return m;
    }
};

// Copies the head and tail parts shared by all slots; the caller then adds its own geometry. A
// null linkage leaves `has_key` false and the key zeroed.
inline placed start(std::string slot, const zeps_place_head& h, const zeps_place_tail& t) {
    placed p;
    p.slot = std::move(slot);
    p.head = h;
    p.kind_code = t.kind_code;
    p.reference_number = t.reference_number;
    if (t.linkage) {
        p.has_key = true;
        p.key = *t.linkage;
    }
    return p;
}

/// Registers recording functions in every slot.
inline void record_into(recorder& r) {
    rdzeps_reset_slots();
    // Each function holds `r` by reference, so the recorder must outlive its registration;
    // `TearDown` resets the slots for that reason. A test that replaces one slot can call
    // `record_into` again to get the recording back.
    rdzeps_shape([&r](auto& h, auto v, auto& t) {
        auto p = start("shape", h, t);
        p.values.assign(v.begin(), v.end());
        r.calls.push_back(p);
    });
    rdzeps_cshape([&r](auto& h, auto v, auto k, auto& t) {
        auto p = start("cshape", h, t);
        p.values.assign(v.begin(), v.end());
        p.kinds.assign(k.begin(), k.end());
        r.calls.push_back(p);
    });
    rdzeps_ellipse([&r](auto& h, auto& c, auto& t) {
        auto p = start("ellipse", h, t);
        p.conics = {c};
        r.calls.push_back(p);
    });
    rdzeps_proj_arc([&r](auto& h, auto& a, auto& b, auto& t) {
        auto p = start("proj_arc", h, t);
        p.conics = {a, b};
        r.calls.push_back(p);
    });
    rdzeps_rev_line([&r](auto& h, auto& a, auto& b, auto& axis, auto& t) {
        auto p = start("rev_line", h, t);
        // The line's two ends go to `values`, while the axis is the only conic; for `rev_arc` the
        // profile is `conics[0]` and the axis `conics[1]`.
        p.values = {a, b};
        p.conics = {axis};
        r.calls.push_back(p);
    });
    rdzeps_rev_arc([&r](auto& h, auto& prof, auto& axis, auto& t) {
        auto p = start("rev_arc", h, t);
        p.conics = {prof, axis};
        r.calls.push_back(p);
    });
    rdzeps_text([&r](auto& h, auto& a, auto& t) {
        auto p = start("text", h, t);
        // The size travels as a fourth vector: `values[3].x` is the width and `values[3].y` the
        // height.
        p.values = {a.origin, a.x_axis, a.y_axis, {a.width, a.height, 0}};
        p.text = std::string(a.characters);
        r.calls.push_back(p);
    });
    rdzeps_facet([&r](auto& h, auto& a, auto& t) {
        auto p = start("facet", h, t);
        p.values.assign(a.vertices.begin(), a.vertices.end());
        p.second.assign(a.normals.begin(), a.normals.end());
        // Indices 0 to 2 hold s and 3 to 5 hold t, one pair per corner: corner 1 has
        // `knot_values[1]` and `knot_values[4]`.
        p.knot_values = {a.s[0], a.s[1], a.s[2], a.t[0], a.t[1], a.t[2]};
        r.calls.push_back(p);
    });
    rdzeps_bsurf([&r](auto& h, auto& a, auto& t) {
        auto p = start("bsurf", h, t);
        p.bsurf = a;
        p.values.assign(a.poles.begin(), a.poles.end());
        p.u_knots = a.u_knots != nullptr;
        // A null `u_knots` leaves `knot_values` empty, and `u_knots` tells the test which case it
        // was.
        if (a.u_knots) p.knot_values.assign(a.u_knots, a.u_knots + a.u_knot_count);
        p.weights = a.weights != nullptr;
        r.calls.push_back(p);
    });
    rdzeps_lstring([&r](auto& h, auto v, auto& t) {
        auto p = start("lstring", h, t);
        p.values.assign(v.begin(), v.end());
        r.calls.push_back(p);
    });
    rdzeps_arc([&r](auto& h, auto& c, auto& t) {
        auto p = start("arc", h, t);
        p.conics = {c};
        r.calls.push_back(p);
    });
    rdzeps_proj_lstring([&r](auto& h, auto a, auto b, auto& t) {
        auto p = start("proj_lstring", h, t);
        p.values.assign(a.begin(), a.end());
        p.second.assign(b.begin(), b.end());
        r.calls.push_back(p);
    });
    // Only the head and tail are kept here, so a `surface4` record has empty `values` and
    // `conics`.
    rdzeps_surface4(
        [&r](auto& h, auto, auto, auto, auto, auto& t) { r.calls.push_back(start("surface4", h, t)); });
}

/// A scratch folder per test, a recorder, and loading of encoded files.
class LoaderTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    recorder rec;
    base::StatusSink old_sink;

    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() /
              ("rdzeps_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        // A run that ended without `TearDown` may have left a folder of this name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        zeps_reset_loader();
        zeps_load_hooks hooks;
        hooks.view_from_header = [](zeps_file&, const zeps_element& h) { zeps_header_view(h); };
        zeps_set_hooks(hooks);
        record_into(rec);
        // The sink receives a view, so the text is copied into `messages`. It captures `this` and
        // must be replaced before the fixture is destroyed.
        old_sink = base::set_status_sink([this](std::string_view t) { rec.messages.emplace_back(t); });
    }
    void TearDown() override {
        base::set_status_sink(old_sink);
        rdzeps_reset_slots();
        zeps_reset_loader();
        zeps_set_hooks({});
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const dgnenc::File& f) {
        std::string p = (dir / name).string();
        f.write(p);
        return p;
    }
    std::string write_bytes(const std::string& name, const std::vector<std::uint8_t>& b) {
        std::string p = (dir / name).string();
        // Writing a name again replaces the whole file, and the stream closes on return, so the
        // caller can open the path at once.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p;
    }
    /// Opens the master and runs both passes; null when it does not open.
    zeps_file* load(const std::string& path) {
        zeps_file* m = zeps_open(path);
        if (!m) return nullptr;
        // The result of the first pass is dropped, so a non-null return says only that the file
        // opened. Tests that care about `ok` call the passes themselves.
        zeps_pass1(*m);
        zeps_pass2(*m);
        return m;
    }
    // The name is fixed: a second load in one test overwrites the first master.
    zeps_file* load(const dgnenc::File& f) { return load(write("master.dgn", f)); }
    bool said(std::string_view text) const { return times_said(text) > 0; }
    /// How many messages hold the text.
    long times_said(std::string_view text) const {
        return std::count_if(rec.messages.begin(), rec.messages.end(),
                             [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};

// The tolerance is absolute and applies to each component, so coordinates scaled to large values
// may need a wider one than the default.
inline void expect_near(const base::Vec3& a, const base::Vec3& b, double tol = 1e-6) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

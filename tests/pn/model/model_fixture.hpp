// A fresh model for each test, and helpers to place elements.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/placement.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_hooks.hpp"
#include "rdzeps/zeps_load.hpp"

/// Undoes what a whole load leaves behind: the model, its labels and file table, the loader, its
/// placement slots and every hook the load set.
inline void reset_whole_load() {
    model_reset();
    labels_reset();
    symbology_set_hooks({});
    file_table_reset();
    zeps_reset_loader();
    rdzeps_reset_slots();
    zeps_set_hooks({});
    file_table_set_hooks({});
    octree_set_hooks({});
}

class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_reset();
        symbology_set_hooks({});
        octree_set_hooks({});
        objects_init();
        rtree_init({-100, -100, -100}, {100, 100, 100});
        symbology_begin_master();
        previous_sink_ = base::set_status_sink([this](std::string_view t) { messages.emplace_back(t); });
    }
    void TearDown() override {
        base::set_status_sink(previous_sink_);
        model_reset();
    }

    /// Every object placed, in placement order.
    std::vector<display_object*> objects() const {
        std::vector<display_object*> all;
        objects_for_each([&](display_object& o) {
            all.push_back(&o);
            return 0;
        });
        return all;
    }
    display_object* last() const {
        auto all = objects();
        return all.empty() ? nullptr : all.back();
    }
    /// Starts a new element for the next placements.
    void next_element() { zeps_set_element_number(++element_); }

    zeps_place_head head{3, 7, 0x808080, 0x0066E5};
    zeps_place_tail tail{};
    std::vector<std::string> messages;

  private:
    std::int64_t element_ = 0;
    base::StatusSink previous_sink_;
};

/// A full circle of the given radius at the centre, in the plane normal to z.
inline zeps_conic circle(base::Vec3 centre, double radius, double sweep = 6.283185307179586) {
    zeps_conic c;
    c.origin = centre;
    c.x_axis = {1, 0, 0};
    c.y_axis = {0, 1, 0};
    c.primary_radius = c.secondary_radius = radius;
    c.sweep = sweep;
    return c;
}

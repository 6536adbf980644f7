// A fresh model and display-set state for each test, with square shapes placed on chosen levels and
// colours, and sets defined from text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/model_fixture.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/placement.hpp"
#include "pn/model/symbology.hpp"

class DsetTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        dset_init_records();
        dset_membership_alloc(0);
        dset_manip_reset();
        dset_manip_set_hooks({});
    }

    /// A square of side 2 centred at (x, y, z) on the level and colour, as an element of its own.
    display_object* square(int level, int colour, float x = 0, float y = 0, float z = 0) {
        next_element();
        head.level = std::uint8_t(level);
        head.colour_index = std::uint8_t(colour);
        const std::vector<base::Vec3> v{
            {x - 1, y - 1, z}, {x + 1, y - 1, z}, {x + 1, y + 1, z}, {x - 1, y + 1, z}};
        place_shape(head, v, tail);
        return last();
    }

    /// Defines set id with the lines of the text (one per line) and evaluates it over every object.
    void define(int id, const std::string& name, const std::string& text) {
        dset_record& r = dset_use_slot(id);
        r.name = name;
        dset_parse_lines(dset_text_lines(text), r.lines, name);
        dset_resolve_display_lines(r.lines);
        dset_evaluate_new(id);
    }

    bool in_set(const display_object* o, int id) const {
        return o->membership && dset_ids_has(o->membership->ids, id);
    }
    /// Every record's use count equals the objects pointing at it.
    void expect_use_counts() {
        std::vector<int> counted(std::size_t(dset_membership_count()), 0);
        for (display_object* o : objects())
            if (o->membership)
                for (int i = 0; i < dset_membership_count(); ++i)
                    if (&dset_membership_at(i) == o->membership) ++counted[std::size_t(i)];
        for (int i = 0; i < dset_membership_count(); ++i)
            EXPECT_EQ(dset_membership_at(i).use_count, counted[std::size_t(i)]) << "record " << i;
    }
};

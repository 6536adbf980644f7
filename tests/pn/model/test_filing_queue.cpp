#include <random>
#include <stdexcept>
#include <tuple>

#include "model_fixture.hpp"
#include "pn/model/filing_queue.hpp"

namespace {

using base::Vec3f;

// What the filing thread saw, read only after a settle.
std::vector<const display_object*> filed;
const display_object* refused = nullptr;

void record(display_object& o) {
    if (&o == refused) throw std::runtime_error("refused");
    filed.push_back(&o);
}

class FilingQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        filed.clear();
        refused = nullptr;
        objects.resize(5000);
    }
    std::vector<display_object> objects;
};

// Objects come out in the order handed, across many laps of the ring and with settles in between,
// and a settle leaves nothing unfiled.
TEST_F(FilingQueue, FilesInOrderAndSettles) {
    filing_queue queue(record);
    std::vector<const display_object*> expected;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ASSERT_TRUE(queue.hand(objects[i]));
        expected.push_back(&objects[i]);
        if (i % 1777 == 0) {
            queue.settle();
            ASSERT_EQ(filed, expected) << "after " << i;
        }
    }
    queue.settle();
    EXPECT_EQ(filed, expected);
    queue.settle(); // nothing pending: returns at once
}

// A filing that throws hands its failure back once; the objects queued behind it while it stands
// are passed over, and filing goes on after it was handed back.
TEST_F(FilingQueue, FailureComesBackOnce) {
    filing_queue queue(record);
    refused = &objects[10];
    for (std::size_t i = 0; i < 20; ++i)
        queue.hand(objects[i]);
    EXPECT_THROW(queue.settle(), std::runtime_error);
    EXPECT_NO_THROW(queue.settle());
    ASSERT_GE(filed.size(), 10u);
    EXPECT_EQ(filed[9], &objects[9]);
    EXPECT_EQ(std::find(filed.begin(), filed.end(), &objects[10]), filed.end());
    const std::size_t before = filed.size();
    queue.hand(objects[30]);
    queue.settle();
    ASSERT_EQ(filed.size(), before + 1);
    EXPECT_EQ(filed.back(), &objects[30]);
}

class LoadedFiling : public ModelTest {
  protected:
    /// Every node's box and octant, and its objects by placement number, in walk order.
    using node_row = std::tuple<Vec3f, Vec3f, int, std::vector<int>, std::vector<int>>;
    std::vector<node_row> tree_rows(const std::vector<display_object*>& all) {
        std::vector<node_row> rows;
        auto number = [&](const display_object* o) {
            return int(std::find(all.begin(), all.end(), o) - all.begin());
        };
        rtree_for_each_node([&](const rtree_node& n) {
            std::vector<int> large, small;
            for (const display_object* o = n.large(); o; o = o->next_in_node)
                large.push_back(number(o));
            for (const display_object* o = n.small(); o; o = o->next_in_node)
                small.push_back(number(o));
            rows.emplace_back(n.low, n.high, n.octant, large, small);
        });
        return rows;
    }
    /// Boxes clustered as a file's objects are, with a few far away that grow the root.
    std::vector<std::pair<Vec3f, Vec3f>> boxes() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> near(-90, 90), size(0, 4), far(-3000, 3000);
        std::vector<std::pair<Vec3f, Vec3f>> b;
        Vec3f walk{0, 0, 0};
        for (int i = 0; i < 4000; ++i) {
            if (i % 500 == 499) {
                Vec3f p{far(rng), far(rng), far(rng)};
                b.emplace_back(p, p + Vec3f{size(rng), size(rng), size(rng)});
                continue;
            }
            if (i % 50 == 0) walk = {near(rng), near(rng), near(rng)};
            Vec3f p = walk + Vec3f{size(rng), size(rng), size(rng)};
            b.emplace_back(p, p + Vec3f{size(rng), size(rng), size(rng)});
        }
        return b;
    }
    std::vector<display_object*> place(bool loaded) {
        std::vector<display_object*> all;
        for (const auto& [low, high] : boxes()) {
            auto* o = model_new<display_object>();
            o->type = obj_graphic;
            o->low = low;
            o->high = high;
            next_element();
            element_link_object(*o, nullptr, 0);
            if (loaded)
                rtree_insert_loaded(*o);
            else
                rtree_insert(rtree_root(), *o, low, high, false);
            all.push_back(o);
        }
        return all;
    }
};

// Objects filed by the filing thread make the same tree, node for node and list for list, as the
// same objects inserted one by one on the calling thread; every reader of the tree sees them all.
TEST_F(LoadedFiling, SameTreeAsInsertedOnTheSpot) {
    std::vector<display_object*> loaded = place(true);
    const auto rows_loaded = tree_rows(loaded);
    for (const display_object* o : loaded)
        ASSERT_NE(o->node(), nullptr);
    model_reset();
    objects_init();
    rtree_init({-100, -100, -100}, {100, 100, 100});
    std::vector<display_object*> inserted = place(false);
    const auto rows_inserted = tree_rows(inserted);
    EXPECT_GT(rows_inserted.size(), 100u);
    EXPECT_EQ(rows_loaded, rows_inserted);
}

} // namespace

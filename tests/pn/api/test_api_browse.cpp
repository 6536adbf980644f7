// Requests served while the user steps through the found list in the position form: the list the
// browse walks, and the tags it shows, stay as they are.
#include <gtest/gtest.h>

#include "forms/library.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_tags.hpp"
#include "pn/display_sets/browse.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/tags/tags.hpp"
#include "pn/ui/settings.hpp"
#include "pn/views/levels.hpp"
#include "resources/embedded.hpp"

namespace {

// Sets up three tags that all read "pump", with 1 and 3 in the found list and 2 outside it. A
// request that searches for the text could therefore match all three, while a delete can be tried
// on a tag of either kind. Replies go to a sink that accepts them and drops them.
class ApiDuringBrowse : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        posform_reset_state();
        posform_create(pn::window_settings{});
        ASSERT_NE(position_form(), nullptr);
        handles_reset_for_tests();
        octree_reset();
        rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
        levels_reset();
        tags_reset();
        tag_hooks hooks;
        // Installed before any tag exists, so a deleted object also loses its handle and no handle
        // is left pointing at it.
        hooks.object_deleted = [](display_object& o) { handles_forget(&o); };
        tags_set_hooks(std::move(hooks));
        pntag_init_symbology();
        for (int n = 1; n <= 3; ++n) {
            tag_new_fields f;
            f.number = n;
            f.text = "pump";
            pntag_record* t = pntag_new_record(std::move(f));
            if (n != 2) found_list_add(t);
        }
        api_set_started_for_tests(true);
        api_fill_function_table();
        api_set_reply_sink([](std::span<const std::uint8_t>) { return 0u; });
    }
    void TearDown() override {
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        // The found list holds plain pointers to the tags, so it is emptied before tags_reset.
        found_list_clear();
        // The hooks set by the test refer to its local variables and must not outlive it.
        found_browse_set_hooks({});
        tags_reset();
        tags_set_hooks({});
        octree_reset();
        handles_reset_for_tests();
        posform_reset_state();
        MotionTest::TearDown();
    }
    static std::uint32_t call(std::uint32_t function, std::vector<std::uint8_t> block) {
        return api_dispatch(function, block);
    }
    // Only the low byte of the number is filled in, so n must lie within 0 to 255.
    static std::vector<std::uint8_t> number_block(int n) {
        return {std::uint8_t(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
};

TEST_F(ApiDuringBrowse, TheFoundListAndItsTagsOutliveRequests) {
    // A copy of the pointers, so the later comparison also notices a changed order or a list that
    // was rebuilt.
    const std::vector<void*> before = found_list().entries();
    std::vector<std::uint32_t> statuses;
    found_browse_hooks h;
    h.position_form = position_form;
    int rounds = 0;
    // The browse calls this whenever it waits for input. The first call sends the requests and
    // then steps forward; the second returns false, which ends the browse.
    h.wait = [&](std::uint32_t, std::uint32_t& kind) {
        kind = 0;
        if (rounds++ > 0) return false;
        // What a client asks while the browse waits for the user.
        std::vector<std::uint8_t> find(8, 0);
        for (char c : std::string("pump"))
            find.push_back(std::uint8_t(c));
        find.push_back(0);
        statuses.push_back(call(23, find));
        std::vector<std::uint8_t> search(264, 0);
        // Asks for one criterion line and leaves its 256 bytes blank, which gives 8 + 256 = 264
        // bytes.
        search[4] = 1;
        statuses.push_back(call(33, search));
        statuses.push_back(call(53, number_block(3)));
        statuses.push_back(call(53, number_block(2)));
        // Stands in for the user pressing next, which moves the browse from tag 1 to tag 3.
        found_browse_notify(0, browse_gadget::next, 0, position_form());
        return true;
    };
    found_browse_set_hooks(h);
    std::vector<void*> shown;
    found_list_browse([&](void* e) { shown.push_back(e); }, false);

    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[0], 0u);
    EXPECT_EQ(statuses[2], api_status::tag_not_found) << "a tag the browse may show stays";
    EXPECT_EQ(statuses[3], 0u) << "a tag outside the found list goes";
    EXPECT_EQ(found_list().entries(), before);
    ASSERT_EQ(shown.size(), 1u);
    // The entry shown after the step is the tag whose deletion was refused a moment before, so its
    // pointer must still be good.
    EXPECT_EQ(shown[0], before[1]);
    EXPECT_TRUE(pntag_find(3));
    EXPECT_FALSE(pntag_find(2));
    // Once the browse has ended the tag may go.
    EXPECT_EQ(call(53, number_block(3)), 0u);
}

} // namespace

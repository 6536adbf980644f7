#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pn/api/annotations.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_protocol.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/model_store.hpp"
#include "pn/render/view_table.hpp"
#include "pn/views/locating.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

void put(bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

std::uint32_t word(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

struct text_record {
    std::string text;
    std::int32_t anchor[3] = {0, 0, 0};
    std::int32_t target[3] = {0, 0, 0};
    std::uint32_t flags = 0, background = 0x112233, leader = 0x445566, colour = 0x778899;
};

/// A block of function 67 as a client at `base` builds it: records, then the texts (the first
/// record's first), then the group name.
bytes text_block(const std::string& group, const std::vector<text_record>& records, std::uint32_t base) {
    bytes b;
    const std::size_t after = 8 + 44 * records.size();
    b.resize(after, 0);
    put(b, 0, std::uint32_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = 8 + 44 * i;
        put(b, at, base + std::uint32_t(b.size()));
        b.insert(b.end(), records[i].text.begin(), records[i].text.end());
        b.push_back(0);
        for (int k = 0; k < 3; ++k) {
            put(b, at + 4 + 4 * std::size_t(k), std::uint32_t(records[i].anchor[k]));
            put(b, at + 16 + 4 * std::size_t(k), std::uint32_t(records[i].target[k]));
        }
        put(b, at + 28, records[i].flags);
        put(b, at + 32, records[i].background);
        put(b, at + 36, records[i].leader);
        put(b, at + 40, records[i].colour);
    }
    put(b, 4, base + std::uint32_t(b.size()));
    b.insert(b.end(), group.begin(), group.end());
    b.push_back(0);
    return b;
}

/// A block of function 68 with one image of w x h pixels, each pixel (i, i, i, 255).
bytes image_block(const std::string& group, const std::string& text, int w, int h, std::uint32_t base) {
    bytes b(8 + 52, 0);
    put(b, 0, 1);
    put(b, 8 + 12, base + std::uint32_t(b.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    put(b, 8 + 0, base + std::uint32_t(b.size()));
    for (int i = 0; i < w * h; ++i)
        for (std::uint8_t v : {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), std::uint8_t(255)})
            b.push_back(v);
    put(b, 8 + 4, std::uint32_t(w));
    put(b, 8 + 8, std::uint32_t(h));
    put(b, 8 + 40, 0);
    put(b, 4, base + std::uint32_t(b.size()));
    b.insert(b.end(), group.begin(), group.end());
    b.push_back(0);
    return b;
}

bytes delete_block(std::uint32_t handle, std::uint32_t flags, std::uint32_t whole, const std::string& group) {
    bytes b(12, 0);
    put(b, 0, handle);
    put(b, 4, flags);
    put(b, 8, whole);
    b.insert(b.end(), group.begin(), group.end());
    b.push_back(0);
    return b;
}

/// The dispatcher without a transport and without a main view window; texts are "rendered" as
/// one ink pixel column per character, 10 pixels high.
struct Annotations : ::testing::Test {
    bytes reply;
    int replies = 0;
    void SetUp() override {
        handles_reset_for_tests();
        model_reset();
        view_table_reset();
        annotation_reset();
        annotation_globals().render_text = [](const std::string& text, int& w, int& h,
                                              std::vector<std::uint8_t>& ink) {
            w = int(text.size());
            h = 10;
            ink.assign(std::size_t(w * h), 1);
            return true;
        };
        api_set_started_for_tests(true);
        api_fill_function_table();
        api_set_reply_sink([this](std::span<const std::uint8_t> b) {
            reply.assign(b.begin(), b.end());
            ++replies;
            return 0u;
        });
    }
    void TearDown() override {
        api_set_reply_sink({});
        api_set_started_for_tests(false);
        annotation_reset();
        annotation_globals().render_text = nullptr;
        model_reset();
        handles_reset_for_tests();
    }
    std::uint32_t call(std::uint32_t function, const bytes& block) {
        reply.clear();
        replies = 0;
        return api_dispatch(function, block);
    }
    std::vector<std::uint32_t> place(const std::string& group, const std::vector<text_record>& records,
                                     std::uint32_t base = 0x00400000) {
        EXPECT_EQ(call(67, text_block(group, records, base)), 0u);
        std::vector<std::uint32_t> handles;
        if (reply.size() < 4) return handles;
        EXPECT_EQ(word(reply, 0), records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            handles.push_back(word(reply, 4 + 4 * i));
        return handles;
    }
};

TEST_F(Annotations, PlacedTextsJoinTheirGroupNewestFirst) {
    text_record a{"alpha", {100, 200, 300}, {1, 2, 3}, 0};
    text_record b{"be", {0, 0, 0}, {50, 60, 70}, annotation_flag::leader};
    const auto first = place("pipes", {a, b});
    ASSERT_EQ(first.size(), 2u);
    const auto second = place("pipes", {text_record{"gamma"}});
    ASSERT_EQ(annotation_globals().groups.size(), 1u);
    const auto& items = annotation_globals().groups[0]->items;
    ASSERT_EQ(items.size(), 3u);
    // Each placement puts its annotations at the head, the last of a request first.
    std::vector<std::uint32_t> order;
    for (const auto& item : items)
        order.push_back(handle_of(item.get()));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{second[0], first[1], first[0]}));

    annotation* alpha = annotation_of_handle(first[0]);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->type, obj_annotation);
    EXPECT_EQ(alpha->text, "alpha");
    EXPECT_EQ(alpha->width, 5 + 2 * annotation_text_margin);
    EXPECT_EQ(alpha->height, 10);
    EXPECT_FLOAT_EQ(alpha->anchor.z, 300);
    // Without a leader the target is the anchor.
    EXPECT_EQ(alpha->target, alpha->anchor);
    EXPECT_EQ(alpha->text_colour, 0x778899u);
    annotation* be = annotation_of_handle(first[1]);
    ASSERT_NE(be, nullptr);
    EXPECT_FLOAT_EQ(be->target.y, 60);
    EXPECT_EQ(annotation_name(*be), "pipes");
}

TEST_F(Annotations, DefaultColoursReplaceTheClientsOnes) {
    text_record r{"x"};
    r.flags = annotation_flag::default_colours | 0xFFFF0000u;
    const auto h = place("g", {r});
    const annotation* a = annotation_of_handle(h.at(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->background, annotation_default_background);
    EXPECT_EQ(a->leader_colour, annotation_default_background);
    EXPECT_EQ(a->text_colour, 0u);
    // Only the client's sixteen bits are kept.
    EXPECT_EQ(a->flags, annotation_flag::default_colours);
}

TEST_F(Annotations, ClientAddressesAreRelocatedModuloTwoToTheThirtyTwo) {
    // The buffer straddles the top of the address space: its addresses wrap.
    const auto h = place("wrapped", {text_record{"one"}, text_record{"two"}}, 0xFFFFFFE0u);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(annotation_of_handle(h[1])->text, "two");
    EXPECT_NE(annotation_find_group("wrapped", false), nullptr);
}

TEST_F(Annotations, BlocksThatDoNotHoldWhatTheyClaimChangeNothing) {
    struct bad_case {
        const char* what;
        std::function<void(bytes&)> spoil;
    };
    const std::vector<bad_case> cases = {
        {"count past the block", [](bytes& b) { put(b, 0, 1000); }},
        {"count that overflows", [](bytes& b) { put(b, 0, 0xFFFFFFFFu); }},
        {"second text outside", [](bytes& b) { put(b, 8 + 44, 0x00400000u + 5000); }},
        {"second text before the block", [](bytes& b) { put(b, 8 + 44, 0x003FFFFFu); }},
        {"group name outside", [](bytes& b) { put(b, 4, 0x00400000u + std::uint32_t(b.size())); }},
        {"group name without its zero", [](bytes& b) { b.pop_back(); }},
    };
    for (const auto& c : cases) {
        bytes b = text_block("g", {text_record{"first"}, text_record{"second"}}, 0x00400000u);
        c.spoil(b);
        EXPECT_EQ(call(67, b), api_status::short_block) << c.what;
        EXPECT_EQ(replies, 0) << c.what;
        EXPECT_TRUE(annotation_globals().groups.empty()) << c.what;
    }
    EXPECT_EQ(handles_live_count(), 0u);
}

TEST_F(Annotations, ImagesKeepTheirPixelsAndAreCheckedAgainstTheBlock) {
    ASSERT_EQ(call(68, image_block("img", "pic", 3, 2, 0x1000)), 0u);
    annotation* a = annotation_of_handle(word(reply, 4));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->flags & annotation_flag::image, 0u);
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(a->height, 2);
    ASSERT_EQ(a->pixels.size(), 24u);
    EXPECT_EQ(a->pixels[4 * 5], 5);
    EXPECT_EQ(a->text, "pic");

    // More pixels than the block holds: malformed, nothing placed.
    bytes big = image_block("img", "pic", 3, 2, 0x1000);
    put(big, 8 + 8, 2000);
    EXPECT_EQ(call(68, big), api_status::short_block);
    EXPECT_EQ(annotation_find_group("img", false)->items.size(), 1u);
    // An image of no size cannot be made: handle 0, the request still succeeds.
    bytes empty = image_block("img", "pic", 3, 2, 0x1000);
    put(empty, 8 + 4, 0);
    ASSERT_EQ(call(68, empty), 0u);
    EXPECT_EQ(word(reply, 0), 1u);
    EXPECT_EQ(word(reply, 4), 0u);
}

TEST_F(Annotations, ARequestMakesNoMoreImageBytesThanItsLimitAndNoTextWiderThanAnImage) {
    // Forty records share one image of 4 MB: the copies stop at the request's limit.
    constexpr int side = 1024;
    constexpr std::uint32_t records = 40;
    const bytes one = image_block("big", "pic", side, side, 0x1000);
    bytes b(8 + 52 * records, 0);
    put(b, 0, records);
    const std::uint32_t shift = 52 * (records - 1); // everything after the records moves down
    for (std::uint32_t i = 0; i < records; ++i)
        for (std::size_t k = 0; k < 52; ++k)
            b[8 + 52 * i + k] = one[8 + k];
    for (std::uint32_t i = 0; i < records; ++i)
        for (const std::size_t field : {std::size_t(0), std::size_t(12)})
            put(b, 8 + 52 * i + field, word(one, 8 + field) + shift);
    put(b, 4, word(one, 4) + shift);
    b.insert(b.end(), one.begin() + 60, one.end());
    ASSERT_EQ(call(68, b), 0u);
    ASSERT_EQ(word(reply, 0), records);
    const std::size_t fit = annotation_request_bytes_max / (std::size_t(side) * side * 4);
    for (std::uint32_t i = 0; i < records; ++i)
        EXPECT_EQ(word(reply, 4 + 4 * i) != 0, i < fit) << i;

    text_record wide;
    wide.text.assign(std::size_t(annotation_image_max), 'w');
    text_record fits;
    fits.text = "short";
    const auto handles = place("texts", {wide, fits});
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], 0u);
    EXPECT_NE(handles[1], 0u);
}

TEST_F(Annotations, DeletingChecksGroupAndHandle) {
    const auto pipes = place("pipes", {text_record{"a"}, text_record{"b"}});
    const auto valves = place("valves", {text_record{"c"}});
    ASSERT_EQ(pipes.size(), 2u);
    // No such group; a handle of another group; a forged handle.
    EXPECT_EQ(call(70, delete_block(pipes[0], 1, 0, "nothing")), 48u);
    EXPECT_EQ(call(70, delete_block(valves[0], 1, 0, "pipes")), api_status::bad_handle);
    EXPECT_EQ(call(70, delete_block(pipes[0] + 8 * 1000, 1, 0, "pipes")), api_status::bad_handle);
    EXPECT_EQ(call(70, delete_block(pipes[0] + 3, 1, 0, "pipes")), api_status::bad_handle);

    EXPECT_EQ(call(70, delete_block(pipes[0], 1, 0, "pipes")), 0u);
    EXPECT_EQ(object_of_handle(pipes[0]), nullptr);
    EXPECT_EQ(call(70, delete_block(pipes[0], 1, 0, "pipes")), api_status::bad_handle);
    // The last one leaves the group, empty.
    EXPECT_EQ(call(70, delete_block(pipes[1], 1, 0, "pipes")), 0u);
    ASSERT_NE(annotation_find_group("pipes", false), nullptr);
    EXPECT_TRUE(annotation_find_group("pipes", false)->items.empty());

    // A whole group goes from the table, and its handles with it.
    EXPECT_EQ(call(70, delete_block(0, 1, 1, "valves")), 0u);
    EXPECT_EQ(annotation_find_group("valves", false), nullptr);
    EXPECT_EQ(object_of_handle(valves[0]), nullptr);
    EXPECT_EQ(call(70, delete_block(0, 1, 1, "valves")), 48u);
    EXPECT_EQ(annotation_globals().groups.size(), 1u);
}

TEST_F(Annotations, LocatingInAnUnknownGroupAnswersAtOnce) {
    bytes b(8, 0);
    for (char c : std::string("none"))
        b.push_back(std::uint8_t(c));
    b.push_back(0);
    EXPECT_EQ(call(69, b), 48u);
    EXPECT_EQ(replies, 0);
    // A group name without its zero.
    b.pop_back();
    EXPECT_EQ(call(69, b), api_status::short_block);
}

/// A main view at the origin looking along +y, up +z, 1000 pixels from eye to screen.
void perspective_main_view() {
    view_record& v = view_at(view_main);
    v.eye = {0, 0, 0};
    v.target = {0, 10, 0};
    v.up = {0, 0, 1};
    v.perspective = 1;
    v.screen_dist = 1000;
    v.cull_count = 0;
}

TEST_F(Annotations, TheBoxKeepsItsSizeInPixelsAtEveryDepth) {
    perspective_main_view();
    annotation_spec spec;
    spec.text = "abcdef"; // 6 + 4 pixels wide, 10 high
    for (double depth : {10.0, 1000.0}) {
        spec.anchor = {0, depth, 0};
        annotation* a = annotation_place("depth", {spec}).at(0);
        ASSERT_NE(a, nullptr);
        const annotation_box box = annotation_project(*a, false);
        ASSERT_TRUE(box.visible);
        EXPECT_DOUBLE_EQ(box.depth, depth);
        const double unit = depth / 1000;
        // Corner 0 top left, 2 bottom right.
        EXPECT_NEAR(box.corners[0].x, -5 * unit, 1e-9 * depth);
        EXPECT_NEAR(box.corners[0].z, 5 * unit, 1e-9 * depth);
        EXPECT_NEAR(box.corners[2].x, 5 * unit, 1e-9 * depth);
        EXPECT_NEAR(box.corners[2].z, -5 * unit, 1e-9 * depth);
        EXPECT_NEAR(a->high.x - a->low.x, 10 * unit, 1e-6 * depth);
    }
    // Behind the eye nothing is visible.
    spec.anchor = {0, -5, 0};
    EXPECT_FALSE(annotation_project(*annotation_place("depth", {spec}).at(0), false).visible);
}

TEST_F(Annotations, TheHitTestFindsBoxesOfTheFilteredGroupOnly) {
    perspective_main_view();
    annotation_spec spec;
    spec.text = "abcdef";
    spec.anchor = {0, 100, 0};
    annotation* near = annotation_place("near", {spec}).at(0);
    spec.anchor = {0, 200, 0};
    annotation* far = annotation_place("far", {spec}).at(0);
    std::array<display_object*, 8> objects{};
    std::array<double, 8> distances{};
    auto hits_of = [&](const pick_ray& ray) {
        hit_list hits{objects, distances, 0};
        annotation_hit_test(ray, hits, view_at(view_main));
        return std::vector<display_object*>(objects.begin(), objects.begin() + hits.count);
    };
    const pick_ray centre{{0, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(hits_of(centre), (std::vector<display_object*>{near, far}));
    // Ten pixels right of the centre lies outside both boxes (five pixels half-width).
    EXPECT_TRUE(hits_of(pick_ray{{0, 0, 0}, base::normalized(base::Vec3{0.01, 1, 0})}).empty());
    annotation_globals().filter = "far";
    EXPECT_EQ(hits_of(centre), (std::vector<display_object*>{far}));
    annotation_globals().filter.reset();
    annotation_globals().display = 0;
    EXPECT_TRUE(hits_of(centre).empty());
}

TEST(AnnotationColours, LocatedHighlightBrightensEachByte) {
    EXPECT_EQ(annotation_brightened(0x00), 0x80);
    EXPECT_EQ(annotation_brightened(0x7F), 0xFF);
    EXPECT_EQ(annotation_brightened(0x80), 0xFF);
    EXPECT_EQ(annotation_brightened(0x12), 0x92);
}

} // namespace

namespace {

std::size_t annotation_count() {
    std::size_t n = 0;
    for (const auto& g : annotation_globals().groups)
        n += g->items.size();
    return n;
}

TEST_F(Annotations, DamagedBlocksAreRefusedWholeOrServedWhole) {
    std::mt19937 random(2024);
    const std::vector<bytes> seeds = {
        text_block("g", {text_record{"first"}, text_record{"second", {}, {}, 0x3}}, 0x00400000u),
        image_block("g", "pic", 4, 3, 0x2000),
        delete_block(8, 1, 0, "g"),
    };
    const std::uint32_t functions[] = {67, 68, 70};
    int served = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::size_t which = random() % seeds.size();
        bytes b = seeds[which];
        switch (random() % 3) {
        case 0: // a few bytes changed
            for (int k = 0; k < 3; ++k)
                b[random() % b.size()] = std::uint8_t(random());
            break;
        case 1: // cut short
            b.resize(random() % b.size());
            break;
        default: // grown with noise
            for (std::size_t k = random() % 300; k > 0; --k)
                b.push_back(std::uint8_t(random()));
        }
        const std::size_t before = annotation_count();
        const std::uint64_t handles_before = handles_live_count();
        const std::uint32_t status = call(functions[which], b);
        if (which < 2) {
            if (status == 0) {
                ASSERT_GE(reply.size(), 4u);
                const std::uint32_t n = word(reply, 0);
                ASSERT_EQ(reply.size(), 4 + 4 * std::size_t(n));
                std::size_t made = 0;
                for (std::uint32_t i = 0; i < n; ++i)
                    made += annotation_of_handle(word(reply, 4 + 4 * i)) != nullptr;
                EXPECT_EQ(annotation_count(), before + made);
                ++served;
            } else {
                EXPECT_EQ(status, api_status::short_block);
                EXPECT_EQ(annotation_count(), before);
                EXPECT_EQ(handles_live_count(), handles_before);
                ++refused;
            }
        } else {
            EXPECT_TRUE(status == 0 || status == 48 || status == api_status::bad_handle ||
                        status == api_status::short_block)
                << status;
        }
        if (annotation_count() > 2000) annotation_reset();
    }
    // Both outcomes were met often, so both were checked.
    EXPECT_GT(served, 200);
    EXPECT_GT(refused, 200);
}

} // namespace

namespace {

TEST_F(Annotations, ADeletedAnnotationLeavesNoLocateCandidateBehind) {
    const auto h = place("group", {text_record{"a"}, text_record{"b"}});
    ASSERT_EQ(h.size(), 2u);
    display_object other;
    locate_state& s = locate_globals();
    s.candidates[0] = annotation_of_handle(h[0]);
    s.candidates[1] = &other;
    s.candidates[2] = annotation_of_handle(h[1]);
    s.distances[0] = 1, s.distances[1] = 2, s.distances[2] = 3;
    s.candidate_count = 3;
    s.depth = 1;
    EXPECT_EQ(call(70, delete_block(h[0], 1, 0, "group")), 0u);
    ASSERT_EQ(s.candidate_count, 2);
    EXPECT_EQ(s.candidates[0], &other);
    EXPECT_EQ(s.distances[0], 2);
    EXPECT_EQ(s.depth, 0) << "the candidate shown is still the same object";
    EXPECT_EQ(call(70, delete_block(0, 1, 1, "group")), 0u);
    ASSERT_EQ(s.candidate_count, 1);
    EXPECT_EQ(s.candidates[0], &other);
    locate_reset();
}

} // namespace

namespace {

bytes option_block(double value, std::int32_t option) {
    bytes b(16, 0);
    std::memcpy(b.data(), &value, 8);
    put(b, 8, std::uint32_t(option));
    return b;
}

TEST_F(Annotations, DisplayOptionEightReadsAndSetsTheDisplayFlag) {
    constexpr std::int32_t option_annotations = 8;
    auto shown = [&] {
        EXPECT_EQ(call(50, option_block(0, option_annotations)), 0u);
        double v = -1;
        if (reply.size() >= 8) std::memcpy(&v, reply.data(), 8);
        return v;
    };
    EXPECT_EQ(shown(), 1.0);
    EXPECT_EQ(call(51, option_block(0, option_annotations)), 0u);
    EXPECT_EQ(annotation_globals().display, 0);
    EXPECT_EQ(shown(), 0.0);
    EXPECT_EQ(call(51, option_block(1, option_annotations)), 0u);
    EXPECT_EQ(annotation_globals().display, 1);
}

} // namespace

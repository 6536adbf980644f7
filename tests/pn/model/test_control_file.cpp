// Control files: the block syntax, the record, and the master they generate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "base/status.hpp"
#include "pn/model/control_file.hpp"
#include "project_files.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/wzeps_master.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

/// Collects status messages and keeps the environment changes of a test to itself.
class ControlFileTest : public ::testing::Test {
  protected:
    // Holds status lines and notes in order of arrival; notes carry the prefix "NOTE " so that a
    // test can tell them apart.
    std::vector<std::string> messages;
    // Takes the place of the process environment and starts empty for each test.
    std::map<std::string, std::string> env;
    base::StatusSink old_sink;

    void SetUp() override {
        old_sink = base::set_status_sink([this](std::string_view t) { messages.emplace_back(t); });
        ctl_hooks h;
        h.note = [this](const std::string& t) { messages.push_back("NOTE " + t); };
        h.get_environment = [this](const std::string& n) -> std::optional<std::string> {
            // Looking up with find keeps an unset variable distinct from an empty one and adds no
            // entry to the map.
            auto it = env.find(n);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        h.set_environment = [this](const std::string& n, const std::string& v) { env[n] = v; };
        ctl_set_hooks(h);
    }
    void TearDown() override {
        // The hooks and the sink capture this fixture, so both have to be replaced before it is
        // destroyed.
        ctl_set_hooks({});
        base::set_status_sink(old_sink);
    }
};

// Other tests cut or edit this text by searching for exact pieces of it, so a change of spelling
// or spacing here affects them too.
const char* example = "Panoscope_Control {\n"
                      "dgn { name {piping.dgn} label {piping.lbl} cat {12 text {Process piping}} }\n"
                      "dgn { name {steel.dgn} }\n"
                      "transform {1 0 0 0 1 0 0 0 1} old_origin {0 0 0} new_origin {1000 2000 0}\n"
                      "background {0 0 64} dgn_search_path {c:/project/dgn;c:/project/ref}\n"
                      "}\n";

TEST_F(ControlFileTest, ExampleFileGivesTheRecord) {
    auto r = ctl_read_text(example);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->dgn_entries.size(), 2u);
    // Newest first: the last dgn block of the file heads the list.
    EXPECT_EQ(r->dgn_entries[0].name, "steel.dgn");
    // The steel block has no label, and that stays distinct from an empty label.
    EXPECT_FALSE(r->dgn_entries[0].label);
    EXPECT_EQ(r->dgn_entries[1].name, "piping.dgn");
    EXPECT_EQ(r->dgn_entries[1].label, "piping.lbl");
    ASSERT_EQ(r->dgn_entries[1].level_texts.size(), 1u);
    EXPECT_EQ(r->dgn_entries[1].level_texts[0].level, 12);
    EXPECT_EQ(r->dgn_entries[1].level_texts[0].text, "Process piping");
    EXPECT_EQ(r->new_origin, (base::Vec3{1000, 2000, 0}));
    EXPECT_EQ(r->transform, base::Mat3::identity());
    EXPECT_DOUBLE_EQ(r->background[2], 64.0 / 255.0);
    // The path gains a closing semicolon even though there was no earlier value to join it to.
    EXPECT_EQ(env["DW_RFDIR"], "c:/project/dgn;c:/project/ref;");
    // The example sets neither axis names nor a master unit, so these are defaults.
    EXPECT_EQ(r->x_axis, "East");
    EXPECT_EQ(r->master_unit, "'");
    EXPECT_TRUE(messages.empty());
    wzeps_master_plan plan = ctl_master_plan(*r);
    // The plan keeps the order of the record, so the last file named is attached first.
    EXPECT_EQ(plan.design_files, (std::vector<std::string>{"steel.dgn", "piping.dgn"}));

    // Written with CR LF line ends, the file reads the same.
    std::string crlf;
    // Only the line ends change, so any difference in the result would come from the carriage
    // returns.
    for (char c : std::string(example))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto same = ctl_read_text(crlf);
    ASSERT_EQ(same->dgn_entries.size(), 2u);
    EXPECT_EQ(same->dgn_entries[1].name, "piping.dgn");
    EXPECT_EQ(same->dgn_entries[1].level_texts[0].text, "Process piping");
}

TEST_F(ControlFileTest, ValuesAndTheirFailures) {
    struct value_case {
        const char* block;
        std::function<void(const ctl_record&)> check;
        // Null means that the block must be read without any message.
        const char* message;
    };
    // Short input is handled differently by keyword: two background numbers silently leave black,
    // while a short transform, origin or area is reported. Text is cut to a length fixed for each
    // keyword: master_unit keeps 3 characters and system 15, so "Plant grid north" ends at "nort".
    // An empty x_axis keeps its default.
    const value_case cases[] = {
        {"background {-10 300 128}",
         [](const ctl_record& r) {
             // The sign of -10 is dropped, giving 10/255, and 300 is capped at 255, giving 1.0.
             EXPECT_DOUBLE_EQ(r.background[0], 10.0 / 255);
             EXPECT_DOUBLE_EQ(r.background[1], 1.0);
             EXPECT_DOUBLE_EQ(r.background[2], 128.0 / 255);
         },
         nullptr},
        {"background {1 2}", [](const ctl_record& r) { EXPECT_EQ(r.background, (std::array<double, 3>{})); },
         nullptr},
        {"transform {1 2 3 4 5 6}",
         [](const ctl_record& r) { EXPECT_EQ(r.transform, base::Mat3::identity()); },
         "bad transform entry\n"},
        {"transform {0 -1 0 1 0 0 0 0 1 trailing {x}}",
         [](const ctl_record& r) { EXPECT_EQ(r.transform.m[0][1], -1); }, nullptr},
        {"old_origin {1 2}", [](const ctl_record& r) { EXPECT_EQ(r.old_origin, base::Vec3{}); },
         "bad old_origin entry\n"},
        {"new_origin {x}", [](const ctl_record&) {}, "bad new_origin entry\n"},
        {"area {1 2 3 4 5}", [](const ctl_record& r) { EXPECT_EQ(r.area[0], 0); }, "bad area entry\n"},
        {"area {6 5 4 -3 -2 -1e3}", [](const ctl_record& r) { EXPECT_EQ(r.area[5], -1000); }, nullptr},
        {"master_unit {feet}", [](const ctl_record& r) { EXPECT_EQ(r.master_unit, "fee"); }, nullptr},
        {"x_axis {}", [](const ctl_record& r) { EXPECT_EQ(r.x_axis, "East"); }, nullptr},
        {"y_axis {a b\ncd}", [](const ctl_record& r) { EXPECT_EQ(r.y_axis, "a b\ncd"); }, nullptr},
        {"system {Plant grid north of the river}",
         [](const ctl_record& r) { EXPECT_EQ(r.system, "Plant grid nort"); }, nullptr},
        // Identifiers keep 39 characters: a long one that starts with a keyword is that keyword.
        {"z_axisxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx {x}",
         [](const ctl_record& r) { EXPECT_EQ(r.z_axis, "Elev."); }, nullptr},
        {"unknown {nested {deep} text} z_axis {Up}", [](const ctl_record& r) { EXPECT_EQ(r.z_axis, "Up"); },
         nullptr},
        {"{anonymous {block}} z_axis {Up}", [](const ctl_record& r) { EXPECT_EQ(r.z_axis, "Up"); }, nullptr},
        {"dgn { name { blank} label {l.lbl x} }",
         [](const ctl_record& r) {
             ASSERT_EQ(r.dgn_entries.size(), 1u);
             // A value ends at its first blank: the leading one leaves the name empty, and "l.lbl
             // x" keeps only l.lbl.
             EXPECT_EQ(r.dgn_entries[0].name, "");
             EXPECT_EQ(r.dgn_entries[0].label, "l.lbl");
         },
         nullptr},
        {"dgn { name {a.dgn} cat {7} cat {300 text {Three hundred}} cat {5 text {old} text {new}} }",
         [](const ctl_record& r) {
             ASSERT_EQ(r.dgn_entries.size(), 1u);
             // Three cat blocks give two entries, because cat {7} has no text. Unlike dgn entries,
             // these stay in file order.
             ASSERT_EQ(r.dgn_entries[0].level_texts.size(), 2u);
             // The level is kept in eight bits: 300 - 256 = 44.
             EXPECT_EQ(r.dgn_entries[0].level_texts[0].level, 44);
             // A second text in the same cat replaces the first.
             EXPECT_EQ(r.dgn_entries[0].level_texts[1].text, "new");
         },
         nullptr},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.block);
        // The list is shared by all the cases, so it is emptied to keep one case's message from
        // counting against the next.
        messages.clear();
        auto r = ctl_read_text(std::string("Panoscope_Control { ") + c.block + " }");
        ASSERT_TRUE(r);
        // A failed ASSERT inside a check leaves only that lambda; the message checks and the
        // remaining cases still run.
        c.check(*r);
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST_F(ControlFileTest, SyntaxThatCannotBeReadEndsOnlyItsLevel) {
    // A digit where a keyword is expected ends the control block; the file level reads on after it,
    // where the other keywords are unknown, and a stray "}" ends the file.
    auto r = ctl_read_text(
        "Panoscope_Control { x_axis {A} 5 y_axis {B} z_axis {C} Panoscope_Control { y_axis {D} }"
        "} Panoscope_Control { x_axis {E} }");
    ASSERT_TRUE(r);
    // B and C are skipped at file level, D comes from the second control block, and E lies beyond
    // the stray brace, so x_axis stays A and z_axis keeps its default.
    EXPECT_EQ(r->x_axis, "A");
    EXPECT_EQ(r->y_axis, "D");
    EXPECT_EQ(r->z_axis, "Elev.");
    // Several control blocks fill one record; their dgn entries accumulate.
    r = ctl_read_text(
        "Panoscope_Control { dgn {name {a}} } Panoscope_Control { dgn {name {b}} dgn {name {c}} }");
    ASSERT_EQ(r->dgn_entries.size(), 3u);
    // Newest first holds across blocks as well: a, b, c in the file become c, b, a.
    EXPECT_EQ(r->dgn_entries[0].name, "c");
    EXPECT_EQ(r->dgn_entries[2].name, "a");
    // An empty file, or one without a control block, gives the defaults.
    for (const char* text : {"", "Other { dgn {name {a}} }", "}", "{{{{"}) {
        r = ctl_read_text(text);
        // Text without usable content still gives a record; having no record is the result for a
        // file that cannot be opened.
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->dgn_entries.empty());
        EXPECT_EQ(r->y_axis, "North");
    }
}

TEST_F(ControlFileTest, SearchPathGoesInFrontOfTheOldOne) {
    env["DW_RFDIR"] = "d:/ref";
    ctl_read_text("Panoscope_Control { dgn_search_path {  c:/a;c:/b \t } }");
    // Blanks around the value are trimmed, the one before the closing brace included, and a
    // semicolon joins it to the old path.
    EXPECT_EQ(env["DW_RFDIR"], "c:/a;c:/b;d:/ref");
    ctl_read_text("Panoscope_Control { dgn_search_path {e:/x;} }");
    // The new value already ends in a semicolon, so no second one is added. The old part is what
    // the previous read left in env.
    EXPECT_EQ(env["DW_RFDIR"], "e:/x;c:/a;c:/b;d:/ref");
    env.clear();
    ctl_read_text("Panoscope_Control { dgn_search_path {c:/a;c:/b} dgn_search_path {} }");
    // The empty second entry changes nothing: it neither clears the path nor adds another
    // semicolon.
    EXPECT_EQ(env["DW_RFDIR"], "c:/a;c:/b;");
}

TEST_F(ControlFileTest, CutAndDamagedFilesStillGiveARecord) {
    std::string text = example;
    // The bound is inclusive, so the cuts run from the empty text to the whole example.
    for (std::size_t n = 0; n <= text.size(); ++n)
        ASSERT_TRUE(ctl_read_text(text.substr(0, n))) << n;
    // Cut after the first dgn block: what was read is kept.
    auto r = ctl_read_text(text.substr(0, text.find("dgn { name {steel")));
    ASSERT_EQ(r->dgn_entries.size(), 1u);
    // A fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        // Each round damages a fresh copy, so there are never more than four flipped bits in a
        // text.
        std::string damaged = text;
        for (int k = 0; k < 4; ++k) {
            // Unsigned arithmetic wraps at 32 bits by definition; the first step gives 3554416254.
            seed = seed * 1103515245u + 12345u;
            // The higher bits of the seed choose the byte and bits 4 to 6 choose the bit within
            // it. For 3554416254 those three bits are all set, so bit 7 is flipped.
            damaged[(seed >> 8) % damaged.size()] ^= char(1u << ((seed >> 4) % 8));
        }
        ASSERT_TRUE(ctl_read_text(damaged));
    }
    // Deep nesting is skipped without recursion.
    ASSERT_TRUE(ctl_read_text("Panoscope_Control { x " + std::string(200000, '{')));
}

TEST_F(ControlFileTest, MissingFileGivesANote) {
    // Here the result is empty, and the reason arrives through the note hook, whose prefix the
    // fixture adds.
    EXPECT_FALSE(ctl_read_file("/nonexistent/plant.pni"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "NOTE failed to open /nonexistent/plant.pni\n");
}

// ---- The generated master, loaded -----------------------------------------------------------------

TEST_F(ControlFileTest, ExampleMakesAShiftedMasterWithSteelFirst) {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    auto dir = std::filesystem::temp_directory_path() / ("ctl_master_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string seed = (dir / "seed.dgn").string();
    write_seed_file(seed);
    // Two project files with one triangle each, named on disk in lower case.
    ASSERT_TRUE(write_triangle_file(dir / "piping.dgn", seed, 0));
    // The triangles start at x = 0 and x = 500, so a loaded shape shows which file it came from.
    ASSERT_TRUE(write_triangle_file(dir / "steel.dgn", seed, 500));
    // The control file names them in capitals and puts their directory on the search path.
    std::string text = example;
    // The capitals no longer match the names on disk, so the load succeeds only if the lookup
    // copes with the difference in case.
    text.replace(text.find("piping.dgn"), 10, "PIPING.DGN");
    text.replace(text.find("steel.dgn"), 9, "STEEL.DGN");
    text.replace(text.find("c:/project/dgn;c:/project/ref"), 29, dir.string());
    auto record = ctl_read_text(text);
    ASSERT_TRUE(record);
    std::string master = (dir / "plant.pn").string();
    // Reading the control file changed only the fixture's map. The path is copied into the real
    // environment for generating and loading the master, and removed after the second pass.
    std::string rfdir = env["DW_RFDIR"];
    ::setenv("DW_RFDIR", rfdir.c_str(), 1);
    ASSERT_EQ(wzeps_generate_master(master, seed, ctl_master_plan(*record)), wzeps_master_status::written);

    std::vector<std::pair<int, base::Vec3>> shapes;
    // The slots are cleared before the shape handler is registered; doing it afterwards would
    // remove the handler.
    rdzeps_reset_slots();
    // The reference number and the first vertex are enough to identify each triangle and its
    // shift.
    rdzeps_shape([&](auto&, auto v, auto& t) { shapes.emplace_back(t.reference_number, v[0]); });
    zeps_reset_loader();
    zeps_file* m = zeps_open(master);
    ASSERT_TRUE(m);
    zeps_pass1(*m);
    zeps_pass2(*m);
    ::unsetenv("DW_RFDIR");
    // Reference 1 is steel, attached first; both are moved by the new origin.
    ASSERT_EQ(shapes.size(), 2u);
    // Steel starts at (500, 0, 0), and the new origin adds (1000, 2000, 0), giving (1500, 2000,
    // 0); piping starts at zero and lands on the origin itself.
    EXPECT_EQ(shapes[0], (std::pair<int, base::Vec3>{1, {1500, 2000, 0}}));
    EXPECT_EQ(shapes[1], (std::pair<int, base::Vec3>{2, {1000, 2000, 0}}));
    EXPECT_TRUE(m->has_colour_table);
    EXPECT_EQ(zeps_colour_rgb(*m, 0), zeps_colour_rgb(*m, 255));
    // Without this check, two entries that were both zero would satisfy the comparison above.
    EXPECT_NE(zeps_colour_rgb(*m, 0), 0u);
    // The registered handler refers to the local list of shapes, so it has to be gone before that
    // list is.
    rdzeps_reset_slots();
    zeps_reset_loader();
    std::filesystem::remove_all(dir);
}

} // namespace

// File contexts and passes: format detection, references, clip planes, view info, cut and damaged
// files, motion parameters and lights.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "base/paths.hpp"
#include "load_fixture.hpp"
#include "rdzeps/zeps_dxf_slot.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_motion.hpp"

using namespace dgnenc;
using std::numbers::pi;

namespace {

// A closed right triangle with legs of 10: the last point repeats the first. Its first corner lies
// at {x, 0, z}, so the tests tell shapes apart by values[0].x.
std::vector<P> tri(double x, double z = 0) {
    return {{x, 0, z}, {x + 10, 0, z}, {x, 10, z}, {x, 0, z}};
}

// One model with many element kinds, shared by two tests: the motion and light test reads the two
// texts at the end, and the cut and damage test works on the bytes. A further motion or light text
// here would break the counts of exactly one that the first of them expects.
File one_of_each() {
    File f;
    f.add(shape(tri(0)));
    f.add(complex(14, 2,
                  {line_string({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}), arc({50, 50, 0}, 50, 50, 0, 180)}));
    f.add(ellipse({500, 0, 0}, 30, 20));
    f.add(text({0, 500, 0}, "P-101", 1000, 2000));
    f.add(cone({0, 0, 1000}, 5, {0, 0, 1100}, 3));
    f.add(complex(19, 5, {shape(tri(0)), shape(tri(0, 50))}));
    f.add(shared_cell_definition("CELL", {shape(tri(0)), ellipse({0, 0, 0}, 3, 3)}));
    f.add(shared_cell_instance("CELL", {50, 50, 0}, rot_z(0.3, 2)));
    // Both members carry properties bit 15, because a second member without it would end the
    // unnamed cell and be placed on its own.
    f.add(complex(2, 1, {shape(tri(0)).props(0x8000), shape(tri(50)).props(0x8000)}, 0, 0x8000));
    Element h(24, 1, 30);
    h.w[20] = 0;
    h.w[21] = 2;
    h.w[25] = 2;
    h.w[22] = 1;
    Element knots(26, 1, 24);
    knots.i32(20, 1 << 30), knots.i32(22, 1 << 30);
    Element row(21, 1, 31);
    row.ipoint(19, {0, 0, 0}), row.ipoint(25, {10, 0, 0});
    // The header goes in first, and the knots and rows follow it marked as members. The same row
    // is added twice, so the two rows coincide.
    f.add(h).add(knots.member()).add(row.member()).add(row.member());
    f.add(text({0, 0, 0}, "$rlwrotate door 0,0,90 (3 12 0)", 100, 100));
    f.add(text({0, 0, 0}, "$rlwlight lamp1 spot(45 10) color(1 0.5 0.5) intensity(2) levels(3 4)", 100, 100));
    return f;
}

} // namespace

TEST_F(LoaderTest, FormatDetection) {
    // An empty File still writes a header and the two-byte end mark, which is enough for the
    // loader to take it as a design file.
    auto bytes = File().bytes();
    write_bytes("plain.DXF", bytes); // the extension test is case-sensitive: a design file
    EXPECT_NE(zeps_open((dir / "plain.DXF").string()), nullptr);
    zeps_reset_loader();
    EXPECT_EQ(zeps_open(write_bytes("junk.dgn", {1, 2, 3, 4})), nullptr);
    EXPECT_TRUE(said("is not design file format"));
    EXPECT_EQ(zeps_open((dir / "missing.dgn").string()), nullptr);
    EXPECT_TRUE(said("failed to open <"));
    EXPECT_EQ(zeps_open(write_bytes("x.dxf", {'0', '\n'})), nullptr); // no DXF reader installed
    EXPECT_TRUE(said("is not dxf file format"));
}

// Opening a FIFO for reading normally blocks until something opens its write end, and nothing here
// does. A loader that opened it in the ordinary way would hang the test instead of failing an
// expectation.
TEST_F(LoaderTest, AFifoIsRefusedWithItsReasonAndNotWaitedOn) {
    // As the master, and as a reference of a master that is read (the program works in the
    // master's directory).
    const std::string fifo = (dir / "fifo.dgn").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(zeps_open(fifo), nullptr);
    EXPECT_TRUE(said("cannot read <" + fifo + ">: not a regular file\n"));
    EXPECT_TRUE(said("failed to open <" + fifo + "> for read\n"));
    EXPECT_EQ(zeps_master_problem(), "cannot read <" + fifo + ">: not a regular file");

    zeps_reset_loader();
    // The messages of the first half are dropped, so said() searches those of the second load
    // alone.
    rec.messages.clear();
    File master;
    master.add(attachment("fifo.dgn", "", {}, {}, rot_z(0), 1.0));
    master.add(shape(tri(0)));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ASSERT_NE(load(master), nullptr);
    std::filesystem::current_path(before);
    EXPECT_TRUE(said("Reference file fifo.dgn failed to open for read: not a regular file\n"));
    // The one shape is the master's own: a refused reference is reported and the rest of the
    // master is still read.
    EXPECT_EQ(rec.of("shape").size(), 1u);
}

// The text window names a refused design file as the characters its host name holds; the problem
// kept for the start's own note keeps the host's bytes.
TEST_F(LoaderTest, ARefusedFileIsShownAsItsCharactersAndKeptAsTheHostNamesIt) {
    // The literal is split because a hex escape swallows each hex digit that follows it: joined,
    // \x9F and the e would be read as the single escape \x9Fe.
    const std::string fifo = (dir / "Gr\xC3\xB6\xC3\x9F"
                                    "e.dgn")
                                 .string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(zeps_open(fifo), nullptr);
    // In UTF-8 the two letters take two bytes each, C3 B6 and C3 9F. As shown characters they are
    // the single codes F6 and DF.
    const std::string shown = dir.string() + "/Gr\xF6\xDF"
                                             "e.dgn";
    EXPECT_TRUE(said("cannot read <" + shown + ">: not a regular file\n"));
    EXPECT_TRUE(said("failed to open <" + shown + "> for read\n"));
    EXPECT_EQ(zeps_master_problem(), "cannot read <" + fifo + ">: not a regular file");
}

TEST_F(LoaderTest, ReferencesAreFoundWhateverTheirCaseAndKeepTheStoredSpelling) {
    File ref;
    ref.add(shape(tri(0)));
    // The name on disk is in capitals while three of the attachments ask for it in small letters,
    // so on a case-sensitive file system an exact match would not find it.
    write("PIPE.DGN", ref);
    File master;
    master.add(attachment("DISK:[PROJ.A]PIPE.DGN;3", "", {}, {}, rot_z(0), 1.0));
    master.add(attachment("pipe.dgn", "second", {}, {1000, 0, 0}, rot_z(0), 1.0));
    master.add(attachment("pipe.dgn", "second", {}, {}, rot_z(0), 1.0)); // duplicate logical name
    master.add(attachment("pipe.dgn", "hidden", {}, {}, rot_z(0), 1.0, false));
    master.add(attachment("nowhere.dgn", "", {}, {}, rot_z(0), 1.0));
    std::vector<std::string> begun;
    // This is a copy of the hooks in force, so those already set stay in place beside the added
    // one.
    zeps_load_hooks hooks = zeps_hooks();
    hooks.begin_reference = [&](const std::string& path, zeps_file&, const zeps_element&) {
        begun.push_back(path);
    };
    zeps_set_hooks(hooks);
    load(master);
    // Of the five attachments two begin. The duplicate logical name, the hidden one and the
    // missing file are passed over, and none of them stops the load.
    ASSERT_EQ(begun.size(), 2u);
    EXPECT_EQ(std::string(base::path_base_name(begun[0])), "pipe.dgn");
    auto& chain = zeps_file_chain();
    ASSERT_EQ(chain.size(), 3u);
    // The attachment read first stands last in the chain, behind the one named second. Its stored
    // name comes down to pipe.dgn: device, directory and version are dropped and the capitals
    // lowered. As it was given no logical name, the file name serves as one.
    EXPECT_EQ(chain[2]->file_name, "pipe.dgn");
    EXPECT_EQ(chain[2]->logical_name, "pipe.dgn");
    EXPECT_EQ(chain[1]->logical_name, "second");
    EXPECT_TRUE(said("Error, duplicate logical name on reference file (second)"));
    EXPECT_TRUE(said("Reference file nowhere.dgn failed to open for read"));
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 2u);
    // The triangle's first corner at 0 is moved by the second attachment's origin of 1000.
    EXPECT_EQ(s[1]->values[0].x, 1000);
}

TEST_F(LoaderTest, ClipPlanesCullReferencesInTheMastersFrame) {
    File ref;
    ref.add(shape(tri(0)));
    ref.add(shape(tri(5000)));
    write("ref.dgn", ref);
    File master;
    master.add(shape(tri(0)));
    master.add(shape(tri(5000)));
    // The reference lands 10000 further along x.
    master.add(attachment("ref.dgn", "", {}, {10000, 0, 0}, rot_z(0), 1.0));
    zeps_file* m = zeps_open(write("master.dgn", master));
    ASSERT_NE(m, nullptr);
    // The passes are run singly because the planes must be in place before the second pass places
    // the shapes.
    zeps_pass1(*m);
    // Keep x <= 12000 only.
    std::vector<base::Vec3> pts{{12000, 0, 0}}, normals{{-1, 0, 0}};
    // A plane is a point and a normal that points to the kept side. For the reference's shapes
    // (10000 - 12000) * -1 = 2000 is kept and (15000 - 12000) * -1 = -3000 is culled. Tested in
    // the reference's own frame, the shape at 5000 would pass and four shapes would come out.
    zeps_set_clip_planes(*m, pts, normals);
    zeps_pass2(*m);
    auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 3u); // master 0 and 5000, reference 0 (at 10000); reference 5000 (at 15000) culled
    EXPECT_EQ(s[2]->values[0].x, 10000);
}

TEST_F(LoaderTest, MissingViewInfoIsAFailure) {
    zeps_file* m = zeps_open(write("master.dgn", File()));
    ASSERT_NE(m, nullptr);
    zeps_load_hooks hooks = zeps_hooks();
    // The hook finds no first view, so the result of pass 1 turns on whether the file has a named
    // view list.
    hooks.first_view = [](zeps_file&) { return std::optional<zeps_first_view>{}; };
    zeps_set_hooks(hooks);
    m->named_views = std::shared_ptr<zeps_named_view_list>(nullptr, [](zeps_named_view_list*) {});
    EXPECT_TRUE(zeps_pass1(*m).ok); // a null list is no named views
    // The file's own address serves as a list that is merely not null; the hook above answers
    // without looking into it. The empty deleter keeps the shared pointer from freeing what it
    // does not own.
    struct zeps_named_view_list* fake = reinterpret_cast<zeps_named_view_list*>(m);
    m->named_views = std::shared_ptr<zeps_named_view_list>(fake, [](zeps_named_view_list*) {});
    EXPECT_FALSE(zeps_pass1(*m).ok);
    EXPECT_TRUE(said("failed to locate view info"));
}

TEST_F(LoaderTest, HeaderViewSetsOriginAndRanges) {
    HeaderView v{true, 0xFFFFFFFFu, 0xFFFFFFFFu, {1000, 2000, 0}, {2000, 2000, 100}};
    File f(header({v}));
    f.add(shape(tri(3000)));
    f.add(line({0, 0, 0}, {100000, 0, 0})); // lines widen the range though they place nothing
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    // The origin is the middle of the view, its corner plus half its extent: 1000 + 2000 / 2 =
    // 2000 in x and 2000 + 2000 / 2 = 3000 in y.
    EXPECT_EQ(zeps_origin().x, 2000);
    EXPECT_EQ(zeps_origin().y, 3000);
    EXPECT_EQ(rec.of("shape")[0]->values[0].x, 1000); // relative to the origin
    base::Vec3 lo, hi;
    zeps_get_range(*m, lo, hi);
    // The range is relative to the origin too, and in x it comes from the line: 0 - 2000 and
    // 100000 - 2000. The triangle by itself would give 1000 to 1010.
    EXPECT_EQ(lo.x, -2000);
    EXPECT_EQ(hi.x, 98000);
}

TEST_F(LoaderTest, MotionParametersAndLightTexts) {
    zeps_file* m = load(one_of_each());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->parameters.size(), 1u);
    const zeps_parameter& p = *m->parameters[0];
    EXPECT_EQ(p.name, "door");
    EXPECT_EQ(p.kind, 'r');
    EXPECT_EQ(p.maximum, 90);
    // Level n is bit n - 1, so levels 3 and 12 give 0x004 + 0x800 = 0x804.
    EXPECT_EQ(p.levels_1_32, 0x804u);
    EXPECT_EQ(p.levels_33_64, 0u); // level 0 never moves
    ASSERT_EQ(m->lights.size(), 1u);
    const zeps_light& l = *m->lights[0];
    EXPECT_EQ(l.name, "lamp1");
    EXPECT_EQ(l.type, 16);
    EXPECT_NEAR(l.angle, pi / 4, 1e-12);
    EXPECT_EQ(l.exponent, 10);
    // The intensity multiplies the colour, 2 * (1, 0.5, 0.5) = (2, 1, 1), so a stored component
    // can exceed 1.
    EXPECT_EQ(l.colour.x, 2);
    EXPECT_EQ(l.colour.y, 1);
    EXPECT_EQ(l.level_map_low, 0xCu);
    EXPECT_EQ(l.level_map_high, 0u);
}

TEST_F(LoaderTest, MotionTextsReadTheirNumbersAcrossLineBreaksAndInHexMasks) {
    File f;
    // The level masks as two hexadecimal words (levels 33-64, then 1-32), the numbers split by
    // line breaks as a multi-line text stores them.
    f.add(text({0, 0, 0}, "$rlwtranslate slide 0\n-2.5e1\n40 0x0 1F", 100, 100));
    // Too few numbers: reported, and no parameter.
    f.add(text({0, 0, 0}, "$rlwscale grow 1 2", 100, 100));
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->parameters.size(), 1u);
    const zeps_parameter& p = *m->parameters[0];
    EXPECT_EQ(p.name, "slide");
    EXPECT_EQ(p.kind, 't');
    // The numbers come in the order value, minimum, maximum: 0 is the value, -2.5e1 the minimum
    // and 40 the maximum, each on its own side of a line break.
    EXPECT_EQ(p.minimum, -25);
    EXPECT_EQ(p.maximum, 40);
    // The mask is read as hexadecimal without a 0x prefix as well, and 1F stands for levels 1 to
    // 5.
    EXPECT_EQ(p.levels_1_32, 0x1Fu);
    EXPECT_EQ(p.levels_33_64, 0u);
    EXPECT_TRUE(said("rlwcmd=<$rlwscale grow 1 2>"));
}

TEST_F(LoaderTest, MotionTableMovesItsLevels) {
    File f;
    f.add(shape({{100, 0, 0}, {200, 0, 0}, {100, 100, 0}, {100, 0, 0}}, 3));
    zeps_file* m = load(f);
    ASSERT_NE(m, nullptr);
    // A rotation about the z axis through the origin, turning x towards y.
    zeps_add_parameter(*m, 3, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, "$rlwrotate", "turn", 0, 0, 180, 1u << 2, 0,
                       0);
    // The value goes in before the table is built, so that the table holds the new angle when the
    // point is moved.
    zeps_param_set_by_name(*m, "turn", 120);
    zeps_build_motion_table(*m);
    std::array<base::Vec3, 1> v = {base::Vec3{100, 0, 0}};
    ASSERT_TRUE(zeps_motion_apply(0, 3, v, {}));
    // The parameter is in degrees: 120 is 2 * pi / 3, which takes (100, 0, 0) to about (-50, 86.6,
    // 0).
    expect_near(v[0], {100 * std::cos(2 * pi / 3), 100 * std::sin(2 * pi / 3), 0}, 1e-9);
    EXPECT_TRUE(zeps_motion_level_active(0, 3));
    // The mask 1u << 2 names level 3 alone, so level 4 stands still.
    EXPECT_FALSE(zeps_motion_level_active(0, 4));
}

// The program frees the parameters the first pass read before the second reads them again; the
// second pass still reads the elements with the motion they give: a scale of 2 doubles its level.
TEST_F(LoaderTest, ParametersFreedBetweenThePassesStillMoveWhatTheSecondReads) {
    File f;
    f.add(text({0, 0, 0}, "$rlwscale grow 2 0 10 (3)", 100, 100));
    f.add(shape({{100, 0, 0}, {200, 0, 0}, {100, 100, 0}, {100, 0, 0}}, 3));
    zeps_file* m = zeps_open(write("master.dgn", f));
    ASSERT_NE(m, nullptr);
    zeps_pass1(*m);
    ASSERT_EQ(m->parameters.size(), 1u);
    // After this both the file's list and the motion itself are gone, so the doubled corners below
    // cannot come from what pass 1 left behind. Pass 2 has to read the text again, and must end
    // with one parameter, not two.
    zeps_free_parameters();
    EXPECT_TRUE(m->parameters.empty());
    EXPECT_FALSE(zeps_motion_in_force());
    zeps_pass2(*m);
    EXPECT_EQ(m->parameters.size(), 1u) << "read again";
    const auto s = rec.of("shape");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->values[0].x, 200);
    EXPECT_EQ(s[0]->values[1].x, 400);
}

TEST_F(LoaderTest, EachFileKeepsItsOwnReaderKind) {
    // A stand-in DXF reader: one shape-like entity per file, handed to the shape slot.
    int dxf_entities = 0;
    zeps_dxf_reader_ops ops;
    // The pointer is tested before the byte is read, so a source that gives no first byte counts
    // as not DXF.
    ops.open = [](zeps_file& f) {
        const std::uint8_t* first = f.source.at(0, 1);
        return first && first[0] == '0';
    };
    ops.rewind = [](zeps_file& f) { f.position = 0; };
    // The position serves as a flag: at 0 the reader gives its one entity and moves to 1, where it
    // gives the end. Without that step the file would never end. Rewinding sets it back to 0, so a
    // further pass finds the entity again.
    ops.next_element = [](zeps_file& f, zeps_element& e) {
        e.type = f.position == 0 ? zeps_type_dxf_entity : zeps_type_end;
        e.stored_words = 2;
        e.words[0] = std::uint16_t(zeps_type_dxf_entity << 8 | 1);
        f.position = 1;
    };
    ops.place_entity = [&](zeps_element&, zeps_file&) { ++dxf_entities; };
    zeps_register_dxf_reader(ops);
    write_bytes("plan.dxf", {'0', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N', '\n'});
    File ref;
    ref.add(shape(tri(0)));
    write("ref.dgn", ref);
    File master;
    // With the DXF file attached first, a reader kind kept for the whole program instead of for
    // each file would misread ref.dgn and the master's own shape after it.
    master.add(attachment("plan.dxf", "", {}, {}, rot_z(0), 1.0));
    master.add(attachment("ref.dgn", "", {}, {}, rot_z(0), 1.0));
    master.add(shape(tri(0)));
    load(master);
    EXPECT_EQ(dxf_entities, 1);
    EXPECT_EQ(rec.of("shape").size(), 2u); // the design reference and the master after the DXF one
    // Empty operations take the reader out again: FormatDetection expects none to be installed,
    // and place_entity refers to the counter local to this test.
    zeps_register_dxf_reader({});
}

TEST_F(LoaderTest, CutAndDamagedFilesNeverCrashOrHang) {
    auto bytes = one_of_each().bytes();
    load(write_bytes("whole.dgn", bytes));
    const std::size_t whole = rec.calls.size();
    // This gives the limit below its meaning: if the whole file recorded next to nothing, the
    // comparison with the cut files would show little.
    ASSERT_GT(whole, 10u);
    std::size_t step = 1;
    // The cuts begin with no bytes at all and go on in odd steps, so they fall inside 16-bit words
    // as well as between them. The step is 7 bytes up to 2000 and 31 beyond, which bounds the
    // number of loads.
    for (std::size_t n = 0; n < bytes.size(); n += step) {
        zeps_reset_loader();
        rec.calls.clear();
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        load(write_bytes("cut.dgn", cut));
        // A cut file gives a part of the model, never more.
        EXPECT_LE(rec.calls.size(), whole) << n;
        step = n < 2000 ? 7 : 31;
    }
    // The seed is fixed, so a trial that fails comes up again with the same damage on the next
    // run.
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 300; ++trial) {
        zeps_reset_loader();
        rec.calls.clear();
        auto damaged = bytes;
        // Up to eight bits are flipped, as one picked twice returns to its old state. The calls
        // are not compared with the whole file's here, as they are for a cut.
        for (int k = 0; k < 8; ++k) {
            std::size_t at = rng() % damaged.size();
            damaged[at] ^= std::uint8_t(1u << (rng() % 8));
        }
        load(write_bytes("flipped.dgn", damaged)); // a crash or hang here fails the test
    }
}

TEST_F(LoaderTest, CutFilesSayWhereTheyBreakOffAndKeepTheWholeElements) {
    File f;
    f.add(shape(tri(0))).add(shape(tri(100)));
    const auto bytes = f.bytes();
    // The sizes are counted in 16-bit words, hence the factor of 2 for bytes.
    const std::size_t header_end = 2 * header().w.size();
    const std::size_t first_end = header_end + 2 * shape(tri(0)).w.size();
    const std::size_t end_mark = bytes.size() - 2;
    struct cut_case {
        const char* what;
        std::size_t length;
        std::size_t shapes;
        bool opens;    // the file counts as a design file
        bool first_ok; // pass 1 finds something to review
        bool cut_said;
    };
    // A file that stops exactly between two elements is not reported as cut, even without its end
    // mark, while a single byte of the next record is enough to make it so. The header alone gets
    // through pass 1 although it places nothing; a cut inside the first element does not.
    const cut_case cases[] = {
        {"empty", 0, 0, false, false, false},
        {"one byte", 1, 0, false, false, false},
        {"inside the header's leading words", 3, 0, false, false, false},
        {"inside the header", 700, 0, false, false, false},
        {"one byte short of the header", header_end - 1, 0, false, false, false},
        {"the header alone, no end mark", header_end, 0, true, true, false},
        {"inside the first element's leading words", header_end + 3, 0, true, false, true},
        {"inside the first element", header_end + 20, 0, true, false, true},
        {"the first element whole", first_end, 1, true, true, false},
        {"inside the second element", first_end + 20, 1, true, true, true},
        {"without the end mark", end_mark, 2, true, true, false},
        {"half the end mark", end_mark + 1, 2, true, true, true},
        {"whole", bytes.size(), 2, true, true, false},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        zeps_reset_loader();
        rec.calls.clear();
        rec.messages.clear();
        const std::string path = write_bytes(
            "cut.dgn", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.length)));
        zeps_file* m = zeps_open(path);
        ASSERT_EQ(m != nullptr, c.opens);
        if (!m) {
            EXPECT_TRUE(said("file <" + path + "> is not design file format\n"));
            EXPECT_TRUE(said("failed to open <" + path + "> for read\n"));
            // Start-up's note names the first, more telling reason.
            EXPECT_EQ(zeps_master_problem(), "file <" + path + "> is not design file format");
            continue;
        }
        // No pass has run yet: the cut is already known from opening the file.
        EXPECT_EQ(said("is cut short"), c.cut_said);
        if (c.cut_said) {
            EXPECT_TRUE(said("file <" + path + "> is cut short at byte "));
            // Searching backwards from position 0 can match only at the start, so this checks how
            // the problem begins and leaves the byte number open.
            EXPECT_EQ(zeps_master_problem().rfind("file <" + path + "> is cut short at byte ", 0), 0u);
        } else {
            EXPECT_EQ(zeps_master_problem(), "");
        }
        const zeps_pass1_result first = zeps_pass1(*m);
        EXPECT_EQ(first.ok, c.first_ok);
        if (!first.ok) continue;
        zeps_pass2(*m);
        EXPECT_EQ(rec.of("shape").size(), c.shapes);
        // The cut is told once, however often the file is read.
        EXPECT_LE(times_said("cut short"), 1);
    }
}

TEST_F(LoaderTest, AMasterWhoseOnlyReferenceIsCutBeforeItsElementsHasNothingToReview) {
    File ref;
    ref.add(shape(tri(0))).add(shape(tri(100)));
    const auto bytes = ref.bytes();
    const std::size_t header_end = 2 * header().w.size();
    const std::size_t first_end = header_end + 2 * shape(tri(0)).w.size();
    File master;
    master.add(attachment("ref.dgn", "", {}, {}, rot_z(0), 1.0));
    // The first length ends inside the reference's first element and leaves no shape. The second
    // ends inside the second element and leaves one whole shape, enough for pass 1 to succeed.
    for (const auto& [length, ok] : {std::pair{header_end + 20, false}, std::pair{first_end + 20, true}}) {
        zeps_reset_loader();
        rec.messages.clear();
        write_bytes("ref.dgn",
                    std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)));
        zeps_file* m = zeps_open(write("master.dgn", master));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(zeps_pass1(*m).ok, ok) << length;
        EXPECT_TRUE(said("ref.dgn> is cut short at byte")) << length;
        // Start-up's note names the reference when it leaves nothing to review.
        EXPECT_EQ(zeps_master_problem().find("ref.dgn> is cut short at byte") != std::string::npos, !ok);
    }
}

TEST_F(LoaderTest, FindCutNamesTheFirstBrokenRecordAndTheWholeElementsBeforeIt) {
    // Walks the bytes directly, without opening them as a master. The result is empty when no
    // record is broken.
    const auto cut_of = [&](const std::vector<std::uint8_t>& bytes) {
        zeps_byte_source source;
        EXPECT_TRUE(source.open(write_bytes("walk.dgn", bytes), 16));
        return zeps_find_cut(source);
    };
    File f;
    Element gone = shape(tri(0));
    gone.w[0] |= 0x8000; // deleted: whole, but not counted
    f.add(shape(tri(0))).add(gone).add(shape(tri(5)));
    auto bytes = f.bytes();
    EXPECT_FALSE(cut_of(bytes));
    // The start of the third element, found from the back: the 2 bytes of the end mark and the
    // element's own bytes come off the total. Keeping 10 bytes beyond it leaves that element
    // broken.
    const std::size_t last = bytes.size() - 2 - 2 * shape(tri(5)).w.size();
    bytes.resize(last + 10);
    const auto cut = cut_of(bytes);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->offset, last);
    EXPECT_EQ(cut->elements_before, 1);
    // Words after the end-of-design mark are not the file's.
    auto marked = File().bytes();
    marked.insert(marked.end(), {0x01, 0x02, 0x03});
    EXPECT_FALSE(cut_of(marked));
}

TEST_F(LoaderTest, ReferenceSearchThroughTheMasterDirectoryAndTheSearchPath) {
    std::filesystem::create_directories(dir / "lib" / "more");
    write("lib/more/valve.dgn", File());
    write("near.dgn", File());
    // The master is opened first because the search below falls back on its directory.
    zeps_file* m = zeps_open(write("master.dgn", File()));
    ASSERT_NE(m, nullptr);
    // A name with a directory part whose file lies only in the master's directory.
    EXPECT_EQ(zeps_find_reference_file("/elsewhere/near.dgn"), (dir / "near.dgn").string());
    // The path is a list split at semicolons. The search must get past a directory that does not
    // exist and an empty entry, and join the last one without doubling its slash.
    std::string rf = "/nonexistent;;" + (dir / "lib" / "more").string() + "/";
    ::setenv("DW_RFDIR", rf.c_str(), 1);
    EXPECT_EQ(zeps_find_reference_file("valve.dgn"), (dir / "lib" / "more" / "valve.dgn").string());
    ::unsetenv("DW_RFDIR");
    // The same name is no longer found, so the variable is read anew and not kept from the call
    // before.
    EXPECT_EQ(zeps_find_reference_file("valve.dgn"), std::nullopt);
    EXPECT_EQ(zeps_find_reference_file(""), std::nullopt);
}

TEST_F(LoaderTest, LevelSymbologyAndAttachmentLevels) {
    File ref;
    ref.add(shape(tri(0), 3).colour(1));
    ref.add(shape(tri(20), 4));
    write("ref.dgn", ref);
    // View 2 is the first displayed one: its masks become view 0's and attachments use their view-2
    // bitmaps. Level symbology is on in that view.
    std::array<HeaderView, 8> views{};
    views[2] = HeaderView{true, 0xFFFFFFFFu, 0xFFFFFFFFu, {}, {}};
    Element h = header(views);
    // The index steps 59 words a view, so 23 + 59 * 2 = 141 lies in the part for view 2.
    h.w[23 + 59 * 2] |= 0x0400;
    File master(h);
    Element att = attachment("ref.dgn", "", {}, {}, rot_z(0), 1.0);
    // Here the index steps four words a view, and the 2 is again the view. Bit 2 of the mask
    // stands for level 3.
    att.w[62 + 4 * 2] = 0x0004; // view 2 shows level 3 only
    att.w[63 + 4 * 2] = 0;
    att.w[180] = 0x0004;     // colour from the table
    // This index goes by level, not by view: the 2 is level 3 less 1. The colour sits in the high
    // byte.
    att.w[181 + 2] = 9 << 8; // level 3: colour 9
    master.add(att);
    load(master);
    auto s = rec.of("shape");
    // The shape on level 4 is dropped by the attachment's bitmap, although the header's view shows
    // all levels. The one left has its own colour 1 replaced by the table's 9.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->head.level, 3);
    EXPECT_EQ(s[0]->head.colour_index, 9);
}

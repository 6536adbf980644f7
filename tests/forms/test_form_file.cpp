// Reading form files: the program's own forms, versions 3 to 5, and damaged files.
#include "base/bytes.hpp"
#include "forms/field.hpp"
#include "forms/form_file.hpp"
#include "forms_fixture.hpp"

using namespace forms;
using forms_test::FormsTest;

namespace {

using FormFile = FormsTest;

// Counts the occupied slots of the library's form table. Slots can be null, so the size of the
// table would not do.
int forms_in_table() {
    int n = 0;
    for (auto& f : fi_lib().form_table)
        n += f != nullptr;
    return n;
}

/// A small form image: a header, a button and a group holding a slider.
std::vector<std::uint8_t> small_form(int version) {
    // Fields are written in file order, low byte first. The comma expressions below rely on the
    // comma operator evaluating left to right, so swapping operands changes the image.
    base::ByteWriter w;
    // A string is a 16-bit length followed by its bytes, with no terminator. An empty string still
    // takes two bytes.
    auto str = [&](std::string_view s) {
        w.u16le(std::uint16_t(s.size()));
        for (char c : s)
            w.u8(std::uint8_t(c));
    };
    // Labels are 32 bits wide from version 5 on and 16 bits before, so each label moves what
    // follows it.
    auto label = [&](int l) {
        if (version >= 5)
            w.u32le(std::uint32_t(l));
        else
            w.u16le(std::uint16_t(l));
    };
    // Going through the signed type keeps negative numbers as two's complement: -1 is stored as
    // the bytes FF FF.
    auto i16 = [&](int v) { w.u16le(std::uint16_t(std::int16_t(v))); };
    // With its length, the magic string fills bytes 0 to 7, so the version starts at byte 8. The
    // header test patches these offsets directly.
    str("FIform");
    i16(version);
    str("tests");
    w.u32le(0), w.u32le(0), w.u32le(0);
    for (int v : {100, 100, 400, 300, 300, 200, 1024, 768, 0, 0})
        i16(v);
    w.u8(FI_LT_GREY), w.u8(0);
    str("");
    w.u8(1);
    i16(1);
    str("one line of description");
    // The start gadget is stored differently in each version. The version 3 image carries the
    // no-label mark here and reads back as -1; the other two carry 12.
    if (version == 3) {
        for (int i = 0; i < 5; ++i)
            w.f64le(0);
        i16(file_no_label);
    } else if (version == 4) {
        i16(0), i16(12);
    } else {
        w.u32le(12);
    }
    i16(2); // top-level records
    // Writes the part shared by the button and slider records. Version 3 begins it with 20 bytes
    // where later versions have five, so the branches must stay in step with the reader.
    auto common = [&](int x1, int y1, int x2, int y2, std::uint32_t attr, const char* text) {
        if (version == 3)
            w.f64le(0), w.f64le(0), w.u32le(0);
        else {
            i16(9), w.u8(FI_CENTER);
            i16(0);
        }
        label(file_no_label); // no linked gadget
        label(0);
        i16(0);
        // Width and height are stored beside the corners: the button from (10, 10) to (110, 40)
        // also carries 100 and 30.
        for (int v : {x1, y1, x2, y2, x2 - x1, y2 - y1})
            i16(v);
        w.u32le(attr);
        w.f64le(0);
        i16(15), i16(1), i16(1);
        str(text), str(""), str(""), str("dutch801");
        w.u8(0), w.u8(0);
        // The red here is the on colour. Its difference from black lets the version test see
        // whether the reader kept it or replaced it.
        w.u8(FI_BLACK), w.u8(FI_RED), w.u8(0), w.u8(0);
        w.u8(0);
    };
    i16(FI_KIND_BUTTON), i16(5), label(12);
    common(10, 10, 110, 40, FI_ATTR_TEXT, "Accept");
    w.u8(1); // auto-release
    // The group announces one member, and the slider record that follows is that member. It is not
    // counted among the two top-level records.
    i16(FI_KIND_GROUP), i16(5), label(20);
    i16(1), w.u8(0), w.u8(1);
    if (version == 3)
        w.f64le(0);
    else
        i16(0);
    // The slider has its own record version, which drops to 4 in the older images. That number
    // decides how its on colour is read.
    i16(FI_KIND_SLIDER), i16(version >= 5 ? 5 : 4), label(21);
    common(10, 60, 290, 100, 0, "");
    w.u8(1), w.f64le(0), w.f64le(10), w.u8(FI_SHOW_VALUE), w.u8(0), w.u8(1);
    i16(-1);
    return w.take();
}

TEST_F(FormFile, EveryEmbeddedFormParsesToItsLastByte) {
    int seen = 0;
    for (const base::Resource& r : base::all_resources()) {
        if (!r.name.ends_with(".FRM")) continue;
        ++seen;
        // A form needs its root before reading, since the reader hangs the gadgets below it. A new
        // form for each resource keeps one result from affecting the next.
        FI_form f;
        fi_make_root(&f);
        std::size_t consumed = 0;
        EXPECT_EQ(fi_read_form_image(r.data, f, &consumed), FI_ST_OK) << r.name;
        // Success alone is not enough: a field read with the wrong width could still end without
        // an error, but it would leave a different byte count.
        EXPECT_EQ(consumed, r.data.size()) << r.name;
    }
    // Without this, a build with no matching resources would pass with the loop body never
    // reached.
    EXPECT_GT(seen, 0);
    FI_form* yesno = nullptr;
    ASSERT_EQ(FIf_new(3, "/nowhere/yesno.frm", nullptr, yesno), FI_ST_OK); // the resource wins
    EXPECT_EQ(yesno->file_name, "yesno.frm");
    EXPECT_TRUE(yesno->loaded);
}

/// Calls `visit` for every field of the group and the groups within it.
void for_each_field(FI_gadget& group, const std::function<void(FI_gadget&)>& visit) {
    // Groups are entered and not reported themselves, so a field is found at whatever depth it is
    // nested.
    fi_for_each_member_all(group, [&](FI_gadget& g) {
        if (g.type == FI_KIND_GROUP)
            for_each_field(g, visit);
        else if (g.type == FI_KIND_FIELD)
            visit(g);
    });
}

// A field of one row that scrolls must hold one row: without a limit, Return opens a second row and
// the entry waits for more instead of ending.
TEST_F(FormFile, EveryOneRowTypedFieldEndsItsEntryAtReturn) {
    for (const base::Resource& r : base::all_resources()) {
        if (!r.name.ends_with(".FRM")) continue;
        FI_form f;
        fi_make_root(&f);
        ASSERT_EQ(fi_read_form_image(r.data, f, nullptr), FI_ST_OK) << r.name;
        for_each_field(*f.root, [&](FI_gadget& g) {
            const FI_field_part& field = fi_field(g);
            const bool typed = field.select_mode == FI_INSERT || field.select_mode == FI_APPEND;
            // Leaves this field and goes on with the next. Fields that take no typing, show more
            // than one row or do not scroll vertically fall outside the rule.
            if (!typed || field.visible_rows != 1 || !(field.mode & FM_VERTICAL)) return;
            if (field.mode & FM_ROLL_THROUGH) return;
            EXPECT_EQ(field.max_rows, 1) << r.name << " field " << g.label;
        });
    }
}

TEST_F(FormFile, VersionsThreeToFiveReadTheirLabelsAndStart) {
    struct Case {
        int version, start;
    } cases[] = {{3, -1}, {4, 12}, {5, 12}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> image = small_form(c.version);
        FI_form f;
        fi_make_root(&f);
        std::size_t consumed = 0;
        ASSERT_EQ(fi_read_form_image(image, f, &consumed), FI_ST_OK) << c.version;
        EXPECT_EQ(consumed, image.size());
        EXPECT_EQ(f.start_gadget, c.start) << c.version;
        EXPECT_EQ(f.description.size(), 1u);
        FI_gadget* b = fi_find_gadget(&f, 12);
        ASSERT_NE(b, nullptr) << c.version;
        EXPECT_EQ(b->text, "Accept");
        EXPECT_EQ(b->button.auto_release, 1);
        // The no-label mark must become -1 whether it was stored in 16 or 32 bits.
        EXPECT_EQ(b->linked_label, -1);
        FI_gadget* s = fi_find_gadget(&f, 21);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->group, fi_find_gadget(&f, 20));
        EXPECT_EQ(s->slider.high, 10.0);
        // Below record version 5 a slider's on colour is black whatever the file says.
        EXPECT_EQ(s->on_colour, c.version >= 5 ? FI_RED : FI_BLACK);
        EXPECT_EQ(fi_find_gadget(&f, 20)->members.single_select, 1);
    }
}

TEST_F(FormFile, BadHeadersGiveTheirStatus) {
    std::vector<std::uint8_t> image = small_form(5);
    struct Case {
        std::size_t at;
        std::uint8_t byte;
        FI_status status;
    } cases[] = {{2, 'X', FI_ST_BAD_MAGIC}, {8, 2, FI_ST_OLD_VERSION}, {8, 6, FI_ST_NEW_VERSION}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = image;
        bad[c.at] = c.byte;
        FI_form f;
        fi_make_root(&f);
        EXPECT_EQ(fi_read_form_image(bad, f), c.status) << c.at;
    }
    std::vector<std::uint8_t> bad = image;
    // The image ends in FF FF. Changing the low byte to 40 gives 28 FF, which is -216 as a signed
    // number and so no longer the end mark of -1.
    bad[bad.size() - 2] = 40; // the end mark becomes a record type that cannot exist
    FI_form f;
    fi_make_root(&f);
    EXPECT_EQ(fi_read_form_image(bad, f), FI_ST_FORM_FILE_DAMAGED);
}

TEST_F(FormFile, ACutFileGivesDamagedAndLeavesNoForm) {
    const std::vector<std::uint8_t> image = small_form(5);
    const std::string path = ::testing::TempDir() + "cut_form.frm";
    const int before = forms_in_table();
    // The first ten bytes hold the magic string and the version. Starting at 11 keeps both whole,
    // so each cut falls in the data behind them and gives the same status.
    for (std::size_t n = 11; n < image.size(); ++n) {
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr);
            std::fwrite(image.data(), 1, n, out);
            std::fclose(out);
        }
        // An impossible non-null pointer, never followed. It shows that a failed load stores null
        // itself and does not just leave the caller's variable alone.
        FI_form* f = reinterpret_cast<FI_form*>(1);
        EXPECT_EQ(FIf_new(1, path, nullptr, f), FI_ST_FORM_FILE_DAMAGED) << n;
        EXPECT_EQ(f, nullptr);
        // The slot has to be given back after each failure, or the forms from repeated cuts would
        // pile up in the table.
        EXPECT_EQ(forms_in_table(), before);
    }
    FI_form* f = nullptr;
    EXPECT_EQ(FIf_new(1, "/no/such/dir/none.frm", nullptr, f), FI_ST_NO_FORM_FILE);
    std::remove(path.c_str());
}

} // namespace

namespace {

/// Every scroll bar under the gadget, depth first.
void scroll_bars(FI_gadget& g, std::vector<FI_gadget*>& out) {
    // The gadget itself comes before its members, and empty member slots are skipped.
    if (g.scroll) out.push_back(&g);
    if (FI_member_list* list = g.member_list())
        for (auto& m : list->slots)
            if (m) scroll_bars(*m, out);
}

} // namespace

// A scroll bar whose range and value are not numbers still gets a puck inside its track.
TEST_F(FormFile, ScrollBarWithNonNumbersKeepsItsPuckInTheTrack) {
    const std::vector<std::uint8_t> image =
        base::read_file(std::string(PN_TEST_DATA) + "/scroll_nan_value.frm");
    FI_form f;
    fi_make_root(&f);
    fi_read_form_image(image, f);
    std::vector<FI_gadget*> bars;
    scroll_bars(*f.root, bars);
    ASSERT_FALSE(bars.empty());
    for (FI_gadget* g : bars) {
        const FI_scroll_part& s = *g->scroll;
        // A non-zero orientation is a horizontal bar, so its track and puck are compared along x
        // and otherwise along y.
        const bool across = s.orientation != 0;
        const float lo = float(across ? s.track_x1 : s.track_y1),
                    hi = float(across ? s.track_x2 : s.track_y2);
        const float top = across ? s.puck->x1 : s.puck->y1, bottom = across ? s.puck->x2 : s.puck->y2;
        if (hi <= lo) continue; // too short for a track
        // A puck longer than its track may start before it: with a track from 10 to 30 and a puck
        // of 25, the start may be 5. A puck position that is not a number fails too, since
        // comparisons with it are false.
        EXPECT_GE(top, std::min(lo, hi - float(bottom - top)));
        EXPECT_LE(bottom, hi);
    }
}

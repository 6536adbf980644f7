// The loading passes, range summaries, the abort flag and the colour tables.
#include "rdzeps/zeps_load.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/status.hpp"
#include "rdzeps/zeps_attach.hpp"
#include "rdzeps/zeps_lights.hpp"
#include "rdzeps/zeps_motion.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

// Packed as 0xRRGGBB, in the entry order that zeps_read_colour_table writes: entry 255 is the one
// zeps_pass1 hands on as the background of a design file. A change of order here must be matched
// there.
constexpr std::uint32_t design_default_colours[256] = {
    0xf8f8f8, 0x000095, 0x009500, 0x950000, 0x959500, 0x380238, 0x950500, 0x050e1b, 0x071212, 0x123712,
    0x121237, 0x761212, 0x127612, 0x121276, 0xd21212, 0x12d212, 0xd4d4d4, 0xd2d212, 0x12d2d2, 0xd212d2,
    0x333737, 0x767676, 0x763712, 0x127637, 0x371276, 0x761237, 0x023737, 0xff0276, 0xff4776, 0x02d276,
    0xffffff, 0x000000, 0xbdbdbd, 0x0000bd, 0x00bd00, 0xbd0000, 0xbdbd00, 0xbd00bd, 0xbd2700, 0x00bdbd,
    0xbdbdbd, 0x0000bd, 0x00bd00, 0xbd0000, 0xbdbd00, 0xbd00bd, 0xbd2700, 0x00a0a0, 0xa0a0a0, 0x0000a0,
    0x00a000, 0xa00000, 0xa0a000, 0xa000a0, 0xa02300, 0x00a0a0, 0xa0a0a0, 0x0000a0, 0x00a000, 0xa00000,
    0xa0a000, 0xa000a0, 0xa02300, 0x008686, 0x868686, 0x000086, 0x008600, 0x860000, 0x868600, 0x860086,
    0x862000, 0x008686, 0x868686, 0x000086, 0x008600, 0x860000, 0x868600, 0x860086, 0x862000, 0x006f6f,
    0x6f6f6f, 0x00006f, 0x006f00, 0x6f0000, 0x6f6f00, 0x6f006f, 0x6f1c00, 0x006f6f, 0x6f6f6f, 0x00006f,
    0x006f00, 0x6f0000, 0x6f6f00, 0x6f006f, 0x6f1c00, 0x005a5a, 0x5a5a5a, 0x00005a, 0x005a00, 0x5a0000,
    0x5a5a00, 0x5a005a, 0x5a1900, 0x005a5a, 0x5a5a5a, 0x00005a, 0x005a00, 0x5a0000, 0x5a5a00, 0x5a005a,
    0x5a1900, 0x004747, 0x474747, 0x000047, 0x004700, 0x470000, 0x474700, 0x470047, 0x471600, 0x004747,
    0x474747, 0x000047, 0x004700, 0x470000, 0x474700, 0x470047, 0x471600, 0x003737, 0x373737, 0x000037,
    0x003700, 0x370000, 0x373700, 0x370037, 0x371300, 0x003737, 0x373737, 0x000037, 0x003700, 0x370000,
    0x373700, 0x370037, 0x371300, 0x002a2a, 0x2a2a2a, 0x00002a, 0x002a00, 0x2a0000, 0x2a2a00, 0x2a002a,
    0x2a1100, 0x002a2a, 0x2a2a2a, 0x00002a, 0x002a00, 0x2a0000, 0x2a2a00, 0x2a002a, 0x2a1100, 0x001e1e,
    0x1e1e1e, 0x00001e, 0x001e00, 0x1e0000, 0x1e1e00, 0x1e001e, 0x1e0e00, 0x001e1e, 0x1e1e1e, 0x00001e,
    0x001e00, 0x1e0000, 0x1e1e00, 0x1e001e, 0x1e0e00, 0x001515, 0x151515, 0x000015, 0x001500, 0x150000,
    0x151500, 0x150015, 0x150c00, 0x001515, 0x151515, 0x000015, 0x001500, 0x150000, 0x151500, 0x150015,
    0x150c00, 0x000e0e, 0x0e0e0e, 0x00000e, 0x000e00, 0x0e0000, 0x0e0e00, 0x0e000e, 0x0e0a00, 0x000e0e,
    0x0e0e0e, 0x00000e, 0x000e00, 0x0e0000, 0x0e0e00, 0x0e000e, 0x0e0a00, 0x000808, 0x080808, 0x000008,
    0x000800, 0x080000, 0x080800, 0x080008, 0x080900, 0x000808, 0x080808, 0x000008, 0x000800, 0x080000,
    0x080800, 0x080008, 0x080900, 0x000404, 0x040404, 0x000004, 0x000400, 0x040000, 0x040400, 0x040004,
    0x040700, 0x000404, 0x040404, 0x000004, 0x000400, 0x040000, 0x040400, 0x040004, 0x040700, 0x000101,
    0x010101, 0x000001, 0x000100, 0x010000, 0x010100, 0x010001, 0x010600, 0x000101, 0x010101, 0x000001,
    0x000100, 0x010000, 0x010100, 0x010001, 0x818181, 0x000000};

// Full-strength hues for indices 10 to 249, ten indices to a hue: dxf_default_colours picks
// element n / 10 - 1, so 10-19 use the first and 240-249 the last.
constexpr std::uint32_t dxf_hues[24] = {0xff0000, 0xff4000, 0xff8000, 0xffc000, 0xffff00, 0xc0ff00,
                                        0x80ff00, 0x40ff00, 0x00ff00, 0x00ff40, 0x00ff80, 0x00ffc0,
                                        0x00ffff, 0x00c0ff, 0x0080ff, 0x0040ff, 0x0000ff, 0x4000ff,
                                        0x8000ff, 0xc000ff, 0xff00ff, 0xff00c0, 0xff0080, 0xff0040};
constexpr std::uint32_t dxf_first_colours[10] = {0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff,
                                                 0x0000ff, 0xff00ff, 0xffffff, 0x404040, 0x808080};

// Index of the 16-bit word of a colour-table element where the first triplet starts.
constexpr int colour_table_data = 19;
constexpr auto progress_interval = std::chrono::milliseconds(250);
// The clock is looked at once per this many elements.
constexpr int progress_check_every = 512;

// Indices 0-9 are fixed and 250-255 are greys; between them the tens choose a hue and the last
// digit a variant. An odd digit first halves each channel and adds 127, which pales the hue, and
// each pair of digits then takes the next factor, in tenths. For n = 13 the hue is 0xff0000: 255
// becomes 254 and 0 becomes 127, then factor 8 gives 203 and 101, so the entry is 0xcb6565.
std::array<std::uint32_t, 256> dxf_default_colours() {
    std::array<std::uint32_t, 256> t{};
    for (int n = 0; n < 10; ++n)
        t[std::size_t(n)] = dxf_first_colours[n];
    static constexpr int factors[5] = {10, 8, 6, 4, 2};
    for (int n = 10; n < 250; ++n) {
        std::uint32_t hue = dxf_hues[n / 10 - 1];
        std::uint32_t out = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            int c = int((hue >> shift) & 0xFF);
            if (n % 2) c = c / 2 + 127;
            c = std::min(255, c * factors[(n % 10) / 2] / 10);
            out |= std::uint32_t(c) << shift;
        }
        t[std::size_t(n)] = out;
    }
    // Six even steps of grey that end in full white: 250 gives 255 / 6 = 42, and 255 gives 255.
    for (int n = 250; n < 256; ++n) {
        std::uint32_t g = std::uint32_t((n - 249) * 255 / 6);
        t[std::size_t(n)] = (g << 16) | (g << 8) | g;
    }
    return t;
}

// One way to step through either kind of file, so the pass loops need not know the format. With no
// DXF reader registered the first call already yields the end type, and a DXF file then reads as
// empty instead of looping for ever.
void next_of_file(zeps_file& f, zeps_element& e) {
    if (f.reader == zeps_reader_kind::dxf) {
        const auto& dxf = zeps_state().dxf;
        if (dxf.next_element)
            dxf.next_element(f, e);
        else
            e.type = zeps_type_end;
        e.reference_number = f.reference_number;
    } else {
        zeps_next_element(f, e);
    }
}

/// Asks the DXF reader to keep what the reading that follows makes of the master for its second
/// pass, which then does not read and parse the same bytes again; or, with false, to drop it.
void keep_reading(zeps_file& f, bool keep) {
    // Design files have nothing to keep, and a DXF reader may leave this operation out; both cases
    // pass silently.
    if (f.reader != zeps_reader_kind::dxf) return;
    if (const auto& dxf = zeps_state().dxf; dxf.keep_reading) dxf.keep_reading(f, keep);
}

void run_reader(zeps_element& e, zeps_file& f) {
    zeps_reader_for(e.type)(e, f);
}

// Drops what an earlier read left in the file, since the scan adds lights and motion parameters
// again and would otherwise double them. The default colours go in first so that a file without a
// colour-table element still has a table.
void prepare_full_read(zeps_file& f) {
    zeps_reset_range(f);
    zeps_free_lights(f);
    zeps_free_parameter_list(f);
    zeps_default_colour_table(f);
}

// Pass 1 over the master: every element, acting on header, colour table, lights, motion texts and
// attachments, merging the range of the rest.
void scan_master(zeps_file& m, zeps_element& e, int& view_index) {
    auto& s = zeps_state();
    prepare_full_read(m);
    zeps_rewind(m);
    keep_reading(m, true);
    for (;;) {
        next_of_file(m, e);
        if (e.type == zeps_type_end) break;
        switch (e.type) {
        case zeps_type_header:
            // The view chosen here is carried in view_index to the attachments that follow, so a
            // header has to come before them in the file to affect them. The earlier choice is
            // passed in as well, for a file with more than one header.
            view_index = zeps_choose_header_view(e, m, view_index);
            zeps_read_header(e, m);
            // Views are taken from the header or a DXF viewport only when the file has no named
            // views; with named views zeps_pass1 asks the first_view hook instead.
            if (!m.named_views && s.hooks.view_from_header) s.hooks.view_from_header(m, e);
            break;
        case zeps_type_dxf_viewport:
            if (!m.named_views && s.hooks.view_from_dxf_viewport) s.hooks.view_from_dxf_viewport(m, e);
            break;
        case zeps_type_colour_table:
            zeps_read_colour_table(e, m.colour_table);
            m.has_colour_table = true;
            break;
        case zeps_type_light_cell:
            zeps_read_light_cell(e, m);
            break;
        case zeps_type_motion_text:
        case zeps_type_light_text:
        case zeps_type_dxf_motion_text:
        case zeps_type_dxf_light_text:
            run_reader(e, m);
            break;
        case zeps_type_attachment:
            zeps_read_attachment_pass1(e, view_index);
            break;
        default:
            // Counts towards the test in zeps_pass1 that decides whether a damaged file still
            // holds any model. Elements without a range do not count, though they too go to
            // zeps_element_range.
            if (zeps_type_has_range(e.type)) ++s.pass1_model_elements;
            zeps_element_range(e, m);
            break;
        }
    }
    zeps_end_cell_expansion();
    // From here on file_summary accepts the range tables; before this flag is set it refuses them
    // as incomplete.
    m.flags |= zeps_file_flag::ranges_final;
}

/// The first file of the chain that was found cut short, or null.
const zeps_file* first_cut_file() {
    const auto& chain = zeps_file_chain();
    auto it = std::find_if(chain.begin(), chain.end(), [](const zeps_file* f) { return f->cut.has_value(); });
    return it == chain.end() ? nullptr : *it;
}

// Indexes the chain by reference number. The table is emptied first so that no pointer to a file
// of an earlier load stays behind. Numbers outside the table are passed over, and if two files
// share a number the later one in the chain takes the slot. references_opened becomes the highest
// number, not a count: files 0, 2 and 7 give 7.
void rebuild_reference_table() {
    auto& s = zeps_state();
    s.reference_table.fill(nullptr);
    int highest = 0;
    for (zeps_file* f : s.chain) {
        if (f->reference_number < 0 || f->reference_number >= zeps_max_references) continue;
        s.reference_table[std::size_t(f->reference_number)] = f;
        highest = std::max(highest, f->reference_number);
    }
    s.references_opened = highest;
}

// The comparison is case-sensitive: "site.dtm" matches, "SITE.DTM" does not.
bool ends_with_dtm(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".dtm") == 0;
}

// Grows lo..hi to take in l..h. An empty box has its low corner at +zeps_empty_range and its high
// corner at the negative of that, so merging into one yields the other box, and merging one in
// changes nothing.
void merge_box(base::Vec3& lo, base::Vec3& hi, const base::Vec3& l, const base::Vec3& h) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], l[k]);
        hi[k] = std::max(hi[k], h[k]);
    }
}

// The on-levels summary of a file from its tables (no master merging).
bool file_summary(zeps_file& f, base::Vec3& low, base::Vec3& high, bool report) {
    // Low above high marks an empty box. Both outputs are set to it before any test, so a caller
    // that gets false, or a file with nothing on its visible levels, still has a box that
    // merge_box can take.
    const base::Vec3 empty_lo{zeps_empty_range, zeps_empty_range, zeps_empty_range};
    low = empty_lo;
    high = -empty_lo;
    if (f.flags == 0) {
        if (report) base::print_status("zeps_get_range invalid before pass1\n");
        return false;
    }
    // The stored answer is returned without looking at the level masks, so whoever changes the
    // masks of view 0 must clear summaries_valid to get a new box.
    if (f.flags & zeps_file_flag::summaries_valid) {
        low = f.on_low;
        high = f.on_high;
        return true;
    }
    // With every level on, the box over the visible levels is the box over all levels, so the
    // whole summary can answer even when the range tables are not there.
    if ((f.flags & zeps_file_flag::whole_summary_valid) && f.view0_levels_1_32() == 0xFFFFFFFFu &&
        f.view0_levels_33_64() == 0xFFFFFFFFu) {
        low = f.whole_low;
        high = f.whole_high;
        return true;
    }
    if (!(f.flags & zeps_file_flag::ranges_final)) {
        base::print_status("zeps_get_range table not valid\n");
        return false;
    }
    base::Vec3 wl = empty_lo, wh = -empty_lo;
    for (int c = 0; c < zeps_level_classes; ++c) {
        const auto& l = f.range_low[std::size_t(c)];
        const auto& h = f.range_high[std::size_t(c)];
        // A level class that no element was merged into still has its low above its high.
        if (l.x > h.x) continue;
        merge_box(wl, wh, l, h);
        // The first 32 classes test the first mask and the rest the second: class 40 tests bit 8
        // of view0_levels_33_64.
        bool on = c < 32 ? (f.view0_levels_1_32() >> c) & 1u : (f.view0_levels_33_64() >> (c - 32)) & 1u;
        if (on) merge_box(low, high, l, h);
    }
    // The boxes are stored but not flagged valid here. zeps_get_range does that, after it has
    // merged the references into the master's; flagging them here would make the master's box
    // final without its references.
    f.whole_low = wl;
    f.whole_high = wh;
    f.on_low = low;
    f.on_high = high;
    return true;
}

} // namespace

void zeps_reset_loader() {
    // The reader and the files are reset while the old state still exists, and only then is the
    // state replaced. What has to outlive the reset is moved out first and put back afterwards; a
    // new field of the state that must survive needs the same treatment.
    auto& s = zeps_state();
    zeps_reset_element_reader();
    zeps_reset_files();
    zeps_load_hooks hooks = std::move(s.hooks);
    zeps_dxf_reader_ops dxf = std::move(s.dxf);
    bool initialised = s.initialised;
    s = zeps_loader_state{};
    s.hooks = std::move(hooks);
    s.dxf = std::move(dxf);
    s.initialised = initialised;
}

void zeps_set_hooks(zeps_load_hooks hooks) {
    zeps_state().hooks = std::move(hooks);
}
const zeps_load_hooks& zeps_hooks() {
    return zeps_state().hooks;
}
void zeps_register_dxf_reader(zeps_dxf_reader_ops ops) {
    zeps_state().dxf = std::move(ops);
}
const zeps_dxf_reader_ops& zeps_dxf_reader() {
    return zeps_state().dxf;
}

zeps_pass1_result zeps_pass1(zeps_file& m) {
    auto& s = zeps_state();
    zeps_pass1_result result;
    if (!m.open && !zeps_reopen_file(m)) {
        base::print_status("failed to open <%s> for read\n", base::text_of_host_name(m.path));
        result.ok = false;
        return result;
    }
    // A master cut short before its first element holds no model to review.
    if (m.reader == zeps_reader_kind::design && m.cut && m.cut->elements_before == 0) {
        result.ok = false;
        return result;
    }
    zeps_clear_attached();
    // No view chosen yet; scan_master replaces this when it meets a header.
    int view_index = -1;
    zeps_element e;
    zeps_rewind(m);
    // After the rewind, which reads a file changed since its open afresh: the version the load reads.
    m.load_stamp = m.source.read_stamp();
    m.reading = zeps_reading::whole;
    // A master whose ranges and named views came with its view data is not scanned again.
    const bool from_view_data = m.flags != 0 && m.named_views;
    // The header is read ahead of the scan, and also when no scan follows because the ranges came
    // with the view data. In that second case its level symbology is taken here too, as no later
    // step of this pass would see it. The reader is then reset and the file rewound so that the
    // scan starts again at the first element.
    if (m.reader == zeps_reader_kind::design) {
        zeps_next_element(m, e);
        if (e.type == zeps_type_header) {
            zeps_read_header(e, m);
            if (from_view_data) zeps_header_level_symbology(e);
        }
        zeps_reset_element_reader();
        zeps_rewind(m);
    }
    if (!from_view_data) {
        // Cleared before the scan because scan_master and zeps_scan_file add to the same counter:
        // a master that only attaches references still counts as holding a model if one of them
        // does.
        s.pass1_model_elements = 0;
        scan_master(m, e, view_index);
        // Damage that leaves the master and its references without a single model element leaves
        // nothing to review (a DXF file's cut shows only while it is read).
        if (const zeps_file* cut = first_cut_file(); s.pass1_model_elements == 0 && cut) {
            // No second pass follows this failure, so what the DXF reader kept for it is released
            // now.
            keep_reading(m, false);
            zeps_set_master_problem(zeps_cut_text(*cut));
            result.ok = false;
            return result;
        }
    }
    // An unset first_view hook is treated like a file whose first view is not found: both end with
    // ok false.
    if (m.named_views) {
        std::optional<zeps_first_view> view;
        if (s.hooks.first_view) view = s.hooks.first_view(m);
        if (!view) {
            base::print_status("failed to locate view info\n");
            result.ok = false;
        } else {
            result.view = view;
            // A DXF master, or a design master without a table, gets background 0.
            result.background =
                m.has_colour_table && m.reader == zeps_reader_kind::design ? m.colour_table[255] : 0;
        }
    }
    // This runs even if no view was found, but not after the early returns above, which leave the
    // reference table as it was.
    rebuild_reference_table();
    return result;
}

void zeps_scan_file(zeps_file& r) {
    // The file must already be open: unlike zeps_pass1, this does not reopen it. Headers and
    // viewports are passed over, as the views come from the master alone. An attachment has no
    // case of its own and takes the default path, so references of a reference are not followed.
    zeps_element e;
    // A reference's second pass comes after the rest of the master's first: what it kept would be
    // held beside every other reference's until then, so a reference is read again.
    zeps_rewind(r);
    prepare_full_read(r);
    for (;;) {
        next_of_file(r, e);
        if (e.type == zeps_type_end) break;
        switch (e.type) {
        case zeps_type_header:
        case zeps_type_dxf_viewport:
            break;
        case zeps_type_colour_table:
            zeps_read_colour_table(e, r.colour_table);
            r.has_colour_table = true;
            break;
        case zeps_type_light_cell:
            zeps_read_light_cell(e, r);
            break;
        case zeps_type_motion_text:
        case zeps_type_light_text:
        case zeps_type_dxf_motion_text:
        case zeps_type_dxf_light_text:
            run_reader(e, r);
            break;
        default:
            // The master's counter, so that zeps_pass1 sees the model elements of all scanned
            // files together.
            if (zeps_type_has_range(e.type)) ++zeps_state().pass1_model_elements;
            zeps_element_range(e, r);
            break;
        }
    }
    zeps_end_cell_expansion();
    r.flags |= zeps_file_flag::ranges_final;
}

namespace {

/// Pass 2's handling of one element of a file: the file's own records are read, everything else
/// that passes the level filter and the clip planes goes to its element reader.
void pass2_element(zeps_element& e, zeps_file& f, std::array<std::uint32_t, 256>& working, bool master) {
    auto& s = zeps_state();
    switch (e.type) {
    case zeps_type_passed_over:
    case zeps_type_dxf_viewport:
        break;
    case zeps_type_header:
        zeps_read_header(e, f);
        break;
    case zeps_type_light_cell:
        zeps_read_light_cell(e, f);
        break;
    case zeps_type_motion_text:
    case zeps_type_light_text:
    case zeps_type_dxf_motion_text:
    case zeps_type_dxf_light_text:
        run_reader(e, f);
        break;
    case zeps_type_colour_table:
        // Goes to the working copy. Until the pass ends, zeps_colour_rgb answers from the table
        // the file had when the pass began.
        zeps_read_colour_table(e, working);
        break;
    case zeps_type_level_symbology:
        if (master) zeps_read_level_symbology(e, s.master_symbology);
        break;
    case zeps_type_attachment:
        // The reference's level symbology has to be in place before the reader runs, because the
        // reader runs pass 2 over the reference at once and its elements are filtered with
        // s.reference_symbology. Attachments met inside a reference are ignored.
        if (master) {
            zeps_reference_level_symbology(e, s.reference_symbology);
            run_reader(e, f);
        }
        break;
    default: {
        // Merged before the filters, so that the range tables also cover elements on levels that
        // are off.
        if (!(f.flags & zeps_file_flag::ranges_final)) zeps_element_range(e, f);
        bool pass = zeps_level_filter(e, f.view0_levels_1_32(), f.view0_levels_33_64(),
                                      master ? s.master_symbology : s.reference_symbology);
        // The clip planes are left out while a cell transform is active; the level filter still
        // applies.
        if (pass && !zeps_cell_transform_active()) pass = zeps_clip_keep(e, f);
        if (pass) run_reader(e, f);
        break;
    }
    }
}

/// How the load read the file, before its pass 2 closes it: changed when the bytes read since its
/// first pass began are not all of the version that was there then (a read found it written or
/// cut, it was read afresh at a rewind, or it has another stamp now), cut when that one version
/// ends inside an element.
zeps_reading reading_of(const zeps_file& f) {
    // A file without a load stamp can only be reported as cut or whole. With one, a change is
    // tested first and outranks a cut, since a cut seen in mixed versions says nothing about
    // either of them.
    if (f.load_stamp) {
        const zeps_byte_source& source = f.source;
        if (source.changed() || source.shrunk() || source.read_stamp() != f.load_stamp ||
            source.stamp() != f.load_stamp)
            return zeps_reading::changed;
    }
    return f.cut ? zeps_reading::cut : zeps_reading::whole;
}

/// Calls the progress hook a few times a second: the clock is read only every few elements.
struct progress_pacer {
    // Two gates: a countdown of elements, then the time since the last call. If 100 ms have gone
    // by at element 512, nothing is called and the clock is next read at element 1024. A time gate
    // that is not yet due leaves `last` alone, so the waits add up.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    int until_check = progress_check_every;
    void element_done() {
        if (--until_check > 0) return;
        until_check = progress_check_every;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < progress_interval) return;
        last = now;
        if (auto& progress = zeps_state().hooks.progress) progress();
    }
};

} // namespace

// Runs nested: an attachment met in the master's loop starts this function again for the reference
// before the loop goes on. Anything kept in the shared state must therefore be saved and restored,
// or touched by the master's run only.
void zeps_pass2(zeps_file& f) {
    auto& s = zeps_state();
    if (!f.open && !zeps_reopen_file(f)) {
        base::print_status("failed to open <%s> for read\n", base::text_of_host_name(f.path));
        return;
    }
    // Nonzero only while a ".dtm" file is being read. A plain reference inside a ".dtm" master
    // sets it to 0, so it does not build facets, and the master's 1 is put back afterwards; a
    // ".dtm" reference there would get 2.
    int saved_depth = s.facet_depth;
    s.facet_depth = 0;
    if (ends_with_dtm(f.file_name)) {
        s.facet_depth = saved_depth + 1;
        zeps_facets_prepare();
    }
    zeps_reset_range(f);
    // The motion table is built from the parameters that pass 1 gathered, so this must come before
    // the list is freed. Both lists are emptied because this pass reads the same texts and lights
    // again.
    if (!f.parameters.empty() && f.motion_table.empty()) zeps_build_motion_table(f);
    zeps_free_parameter_list(f);
    zeps_free_lights(f);
    std::array<std::uint32_t, 256> working = f.colour_table;
    bool master = f.reference_number == 0;
    zeps_rewind(f);
    // A reference must not do this: it would wipe the master's counters halfway through. As abort
    // is cleared here alone, an abort during a reference ends the reference's loop and then the
    // master's.
    if (master) {
        zeps_clear_attached();
        zeps_reset_element_counters();
        s.abort = false;
    }
    zeps_clear_linkage();
    zeps_element e;
    progress_pacer pacer;
    while (!s.abort) {
        next_of_file(f, e);
        zeps_set_element_number(s.record_count);
        if (e.type == zeps_type_end) break;
        pass2_element(e, f, working, master);
        pacer.element_done();
    }
    // What the first pass kept has been gone through, or the file was read instead.
    keep_reading(f, false);
    zeps_end_cell_expansion();
    // Done after an abort too, so that the facets gathered so far are built and the depth is
    // restored.
    if (s.facet_depth != 0) zeps_facets_build();
    s.facet_depth = saved_depth;
    // An aborted pass may not have met the colour table, so the file keeps the one it had.
    if (!s.abort) {
        f.colour_table = working;
        f.has_colour_table = true;
    }
    // An assignment, not an added bit: it drops the valid marks of the old summaries, so the call
    // below computes them afresh. For the master the references' passes are over by now and their
    // ranges are included. The returned box is not needed, only what the call stores in the file.
    f.flags = zeps_file_flag::ranges_final;
    base::Vec3 lo, hi;
    zeps_get_range(f, lo, hi);
    // Must come before the close, because it asks the open source for its stamps.
    f.reading = reading_of(f);
    // The model holds everything now; the master's bytes are read again only by another pass.
    if (master) zeps_close_file(f);
    if (!f.parameters.empty()) {
        if (f.motion_table.empty()) zeps_build_motion_table(f);
        if (!s.params_recaptured && f.named_views && s.hooks.recapture_params) {
            // Set before the call, so that a hook that leads back here is not called a second
            // time. The flag belongs to the whole loader, so one file at most triggers the hook
            // until zeps_reset_loader.
            s.params_recaptured = true;
            s.hooks.recapture_params(f);
        }
    }
}

std::string zeps_reading_text(const zeps_file& f) {
    switch (f.reading) {
    case zeps_reading::whole:
        return {};
    case zeps_reading::cut:
        return base::format("file <%s> could not be read whole: it is cut short at byte %zu",
                            base::text_of_host_name(f.path), f.cut ? f.cut->offset : std::size_t(0));
    case zeps_reading::changed:
        break;
    }
    return zeps_changed_text(f.path);
}

std::string zeps_changed_text(const std::string& path) {
    return base::format("file <%s> could not be read whole: it changed while it was read",
                        base::text_of_host_name(path));
}

void zeps_get_range(zeps_file& f, base::Vec3& low, base::Vec3& high) {
    bool master = f.reference_number == 0;
    bool had_summary = f.flags & zeps_file_flag::summaries_valid;
    // On failure low and high are left as an empty box and nothing is stored.
    if (!file_summary(f, low, high, master)) return;
    // A summary that was valid on entry already holds the references.
    if (had_summary) return;
    // References without a usable summary are left out without failing the call. Both the visible
    // box and the whole box grow, as either may answer a later call.
    if (master) {
        for (zeps_file* r : zeps_state().chain) {
            if (r == &f) continue;
            base::Vec3 l, h;
            if (file_summary(*r, l, h, false)) {
                merge_box(low, high, l, h);
                merge_box(f.whole_low, f.whole_high, l, h);
            }
        }
    }
    f.on_low = low;
    f.on_high = high;
    f.flags |=
        zeps_file_flag::summaries_valid | zeps_file_flag::ranges_final | zeps_file_flag::whole_summary_valid;
}

void zeps_abort_load() {
    zeps_state().abort = true;
}

// This marks the table as present, so the white that zeps_colour_rgb falls back on is seen only
// for a file that has not been given any table.
void zeps_default_colour_table(zeps_file& f) {
    if (f.reader == zeps_reader_kind::dxf)
        f.colour_table = dxf_default_colours();
    else
        std::copy(std::begin(design_default_colours), std::end(design_default_colours),
                  f.colour_table.begin());
    f.has_colour_table = true;
}

void zeps_read_colour_table(const zeps_element& e, std::array<std::uint32_t, 256>& table) {
    // Raises each channel to the power 2.4 on a 0..1 scale and rounds to the nearest integer. The
    // ends stay put and the middle darkens: 0 gives 0, 128 gives 49 and 255 gives 255.
    std::array<std::uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) {
        double v = 255.0 * std::pow(c / 255.0, 2.4) + 0.5;
        map[std::size_t(c)] = static_cast<std::uint8_t>(std::min(255.0, std::floor(v)));
    }
    // Two bytes to a word, low byte first: byte 0 is the low half of word 19, byte 1 its high
    // half, byte 2 the low half of word 20. The 768 bytes end in word 402.
    auto byte_at = [&](int b) -> std::uint8_t {
        int w = colour_table_data + b / 2;
        std::uint16_t word = e.word(w);
        return static_cast<std::uint8_t>(b % 2 ? word >> 8 : word & 0xFF);
    };
    for (int i = 0; i < 256; ++i) {
        std::uint32_t r = map[byte_at(3 * i)], g = map[byte_at(3 * i + 1)], b = map[byte_at(3 * i + 2)];
        // The stored order is turned by one: triplet 0 goes to entry 255, triplet 1 to entry 0 and
        // triplet 255 to entry 254. The background lookup in zeps_pass1 relies on this.
        std::size_t entry = i == 0 ? 255 : std::size_t(i - 1);
        table[entry] = (r << 16) | (g << 8) | b;
    }
}

std::uint32_t zeps_colour_rgb(const zeps_file& f, int colour_index) {
    if (!f.has_colour_table) return 0xFFFFFF;
    return f.colour_table[std::size_t(std::clamp(colour_index, 0, 255))];
}

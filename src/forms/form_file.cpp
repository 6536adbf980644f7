// Reading form files.
#include "forms/form_file.hpp"

#include "base/bytes.hpp"
#include "base/paths.hpp"
#include "base/resources.hpp"
#include "forms/draw.hpp"

namespace forms {
namespace {

// Turns the bytes of a form file, taken from an embedded resource or from disk, into a form with
// its gadgets. The header fills the form's own fields; after it come gadget records, each made by
// fi_create_gadget and then filled from a common part and a part for its type. Groups, field lists
// and columns read their inner records by recursion. Each read must take exactly the bytes that
// its version holds, or all that follows is misread. Failures travel as exceptions up to
// fi_read_form_image, which turns them into status codes, and fi_load_form registers a form after
// a complete read.
constexpr int record_end = -1;
constexpr int slider_record_version_with_colours = 5;
constexpr std::uint32_t field_mode_list_hidden = 0x800;
constexpr std::uint32_t field_mode_is_list = 0x100;

/// A damaged file: thrown inside the reader, caught by fi_read_form_image.
struct Damaged {};

// The version decides how wide a label is, so read_header must set it before the first record is
// read.
struct Reader {
    base::ByteReader in;
    int version = 5;

    std::uint8_t u8() { return in.u8(); }
    std::int8_t i8() { return std::int8_t(in.u8()); }
    std::int16_t i16() { return in.i16le(); }
    std::int32_t i32() { return in.i32le(); }
    double f64() { return in.f64le(); }
    // Version 5 labels take four bytes, those of versions 3 and 4 take two.
    int label() { return version >= 5 ? in.i32le() : in.i16le(); }
    std::string string() {
        const int n = in.i16le();
        // A negative length would become a huge size in the cast below; zero is valid and gives an
        // empty string.
        if (n < 0) throw Damaged{};
        auto bytes = in.bytes(std::size_t(n));
        return std::string(bytes.begin(), bytes.end());
    }
};

// Maps the file's mark 14648 to -1, which fi_update_linked_gadget takes as no link; other labels
// pass unchanged.
int none_or(int label) {
    return label == file_no_label ? -1 : label;
}

// Reads pairs of tag and value until a tag of 0. An unknown tag is stepped over by the size its
// last digit tells: 28 takes one byte, 16 takes two, 13 takes four and 20 takes eight.
void read_tagged(Reader& r, FI_gadget& g) {
    for (;;) {
        const int tag = r.i16();
        if (tag == 0) return;
        switch (tag) {
        case 1: {
            // The eight bytes are taken whatever the gadget's type, to keep the position right; a
            // slider or a dial stores them, other types drop them.
            const float inc = float(r.f64());
            if (g.type == FI_KIND_SLIDER) g.slider.increment = inc;
            if (g.type == FI_KIND_DIAL) g.dial.increment = inc;
            break;
        }
        case 8:
            if (g.type == FI_KIND_SLIDER) g.slider.display |= FI_REVERSED;
            if (g.type == FI_KIND_DIAL) g.dial.display |= FI_REVERSED;
            break;
        case 9:
            g.justification = r.u8();
            break;
        case 18:
            g.background = r.i8();
            break;
        default:
            switch (tag % 10) {
            case 8:
            case 9:
                r.u8();
                break;
            case 6:
            case 7:
                r.i16();
                break;
            case 3:
            case 4:
            case 5:
                r.i32();
                break;
            default:
                r.f64();
                break;
            }
        }
    }
}

// Reads the part that all gadgets except groups share. Version 3 has 20 fixed bytes where later
// versions have the tagged list. The returned number tells the button case of read_type_part
// whether one more string follows.
int read_common(Reader& r, FI_gadget& g) {
    if (r.version == 3) {
        r.f64(), r.f64(), r.i32();
    } else {
        read_tagged(r, g);
    }
    g.linked_label = none_or(r.label());
    g.next_label = r.label();
    const int second_symbol = r.i16();
    // The commas run these reads from left to right, which the file order depends on; as arguments
    // of one call they would have no fixed order.
    g.x1 = r.i16(), g.y1 = r.i16(), g.x2 = r.i16(), g.y2 = r.i16();
    g.base_width = r.i16(), g.base_height = r.i16();
    // The defaults get the same attributes, and below the same value, so that fi_reset_gadget
    // returns to the state saved in the file.
    g.attributes = g.default_attributes = std::uint32_t(r.i32());
    g.value = g.default_value = r.f64();
    g.body_size = r.i16(), g.symbol_scale_x = r.i16(), g.symbol_scale_y = r.i16();
    g.text = r.string();
    g.has_text = true;
    g.command = r.string();
    g.second_command = r.string();
    g.font_name = r.string();
    g.glyphs[0].character = r.u8();
    g.glyphs[2].character = r.u8();
    g.colour = r.i8(), g.on_colour = r.i8(), g.second_off_colour = r.i8(), g.second_on_colour = r.i8();
    g.effect = r.u8();
    g.text_length = fi_lib().routines.count_chars(g.text, g.char_set);
    return second_symbol;
}

// Declared ahead because the readers are mutually recursive: a record body may be a group, which
// reads records again.
FI_gadget* read_record_body(Reader& r, FI_form& form, FI_gadget& parent, int type, int record_version,
                            int label);

void read_type_part(Reader& r, FI_form& form, FI_gadget& g, int record_version, int second_symbol);

/// Reads the record whose header comes next; false at the end mark.
bool read_record(Reader& r, FI_form& form, FI_gadget& parent, FI_gadget** out = nullptr) {
    const int type = r.i16();
    if (type == record_end) return false;
    if (type < 0 || type >= gadget_type_count) throw Damaged{};
    const int record_version = r.i16();
    const int label = r.label();
    FI_gadget* g = read_record_body(r, form, parent, type, record_version, label);
    // A group gives null here, and read_columns_part then passes over it. At the end mark the
    // caller's pointer is left as it was.
    if (out) *out = g;
    return true;
}

// The group is created and put under its parent before its members are read, since they are moved
// into it by its label. The member count is binding: an end mark that comes early means a damaged
// file.
void read_group(Reader& r, FI_form& form, FI_gadget& parent, int label) {
    const int members = r.i16();
    FI_gadget* group = nullptr;
    if (fi_create_gadget(&form, FI_KIND_GROUP, label, group) != FI_ST_OK) throw Damaged{};
    group->members.input_blocked = r.u8();
    group->members.single_select = r.u8();
    if (r.version == 3)
        r.f64();
    else
        r.i16();
    // A group directly under the root needs no move, as fi_create_gadget has already put a gadget
    // with a label of 0 or more there.
    if (&parent != form.root.get()) fi_move_to_group(group, parent.label, true);
    for (int i = 0; i < members; ++i)
        if (!read_record(r, form, *group)) throw Damaged{};
}

FI_gadget* read_record_body(Reader& r, FI_form& form, FI_gadget& parent, int type, int record_version,
                            int label) {
    if (type == FI_KIND_GROUP) {
        read_group(r, form, parent, label);
        return nullptr;
    }
    FI_gadget* g = nullptr;
    if (fi_create_gadget(&form, type, label, g) != FI_ST_OK) throw Damaged{};
    const int second_symbol = read_common(r, *g);
    read_type_part(r, form, *g, record_version, second_symbol);
    // Gadgets with negative labels stay among the form's loose parts until their owner takes them,
    // so they are not moved into a group.
    if (label >= 0 && &parent != form.root.get()) fi_move_to_group(g, parent.label, true);
    return g;
}

// Collects the field's data in a local part and hands it to the registered loader. It is read in
// full even without a loader, because the next record starts right behind it.
void read_field_part(Reader& r, FI_form& form, FI_gadget& g) {
    FI_field_file_part p;
    p.data_type = r.i16(), p.select_mode = r.i16(), p.max_rows = r.i16(), p.visible_rows = r.i16();
    p.max_chars = r.i16(), p.visible_chars = r.i16();
    const int rows = r.i16();
    if (rows < 0) throw Damaged{};
    p.low = r.f64(), p.high = r.f64();
    p.justification = r.u8();
    p.format = r.string();
    for (int i = 0; i < rows; ++i) {
        FI_field_file_part::Row row;
        row.text = r.string();
        row.flags = r.i16();
        p.rows.push_back(std::move(row));
    }
    p.mode = std::uint32_t(r.i32());
    // Two marks can say that there is no list: this byte being zero, or a list type of -1 after
    // it.
    if (r.u8() != 0) {
        const int list_type = r.i16();
        if (list_type != record_end) {
            // A group is refused because read_record_body returns null for one, and the list is
            // dereferenced below.
            if (list_type < 0 || list_type >= gadget_type_count || list_type == FI_KIND_GROUP)
                throw Damaged{};
            const int record_version = r.i16();
            const int label = r.label();
            // Passing the root as parent keeps the list from being moved into the group that holds
            // the field.
            FI_gadget* list = read_record_body(r, form, *form.root, list_type, record_version, label);
            list->owner = &g;
            if (!(p.mode & field_mode_list_hidden)) list->attributes &= ~FI_ATTR_HIDDEN;
            p.list = list;
            (void)field_mode_is_list; // the field module sets the list's own mode bit
        }
    }
    // The part lives on this stack frame, so the loader must copy or move out the rows and texts
    // it wants to keep.
    if (const auto& take = fi_field_loader().field) take(g, p);
}

// Reads up to the given number of columns and then a tail of counts and mode. If the end mark
// comes first, the tail is not read and tail_read stays false, which tells the loader that those
// numbers are still zero.
void read_columns_part(Reader& r, FI_form& form, FI_gadget& g) {
    FI_columns_file_part p;
    p.input_blocked = r.u8();
    p.single_select = r.u8();
    const int count = r.i32();
    if (count < 0) throw Damaged{};
    bool ended_early = false;
    for (int i = 0; i < count; ++i) {
        FI_gadget* column = nullptr;
        if (!read_record(r, form, *form.root, &column)) {
            ended_early = true;
            break;
        }
        if (column) {
            column->owner = &g;
            // The first column lends its second colours to the whole gadget; the comma joins both
            // assignments into the one statement under the if.
            if (p.columns.empty())
                g.second_off_colour = column->second_off_colour,
                g.second_on_colour = column->second_on_colour;
            p.columns.push_back(column);
        }
    }
    if (!ended_early) {
        p.column_count = r.i16(), p.visible_columns = r.i16(), p.first_visible = r.i16();
        // Replaces the scale that read_common stored in this member with the first visible column.
        g.symbol_scale_x = float(p.first_visible);
        p.mode = r.i32();
        p.tail_read = true;
    }
    if (const auto& take = fi_field_loader().columns) take(g, p);
}

// Reads the bytes that follow the common part for each type; a type not named here has none. Some
// lengths depend on what read_common has already stored, so it must run first.
void read_type_part(Reader& r, FI_form& form, FI_gadget& g, int record_version, int second_symbol) {
    switch (g.type) {
    case FI_KIND_SLIDER:
        g.slider.orientation = r.u8();
        g.slider.low = r.f64(), g.slider.high = r.f64();
        // The bits are added rather than assigned, so that a reversed flag set by read_tagged
        // survives.
        g.slider.display = std::uint8_t(g.slider.display | r.u8());
        g.slider.value_width = r.u8(), g.slider.decimals = r.u8();
        // The on colour from the common part is dropped for slider records of version 4 or lower.
        // This is the record's own version, not the file's.
        if (record_version < slider_record_version_with_colours) g.on_colour = FI_BLACK;
        break;
    case FI_KIND_TOGGLE:
        // The second text is in the file only when the text attribute is set.
        if (g.has(FI_ATTR_TEXT)) g.toggle.second_text = r.string();
        break;
    case FI_KIND_FIELD:
        read_field_part(r, form, g);
        break;
    case FI_KIND_DIAL:
        g.dial.borderless = r.u8();
        g.dial.start_angle = float(r.f64());
        g.dial.value_per_radian = float(r.f64());
        g.dial.ticks = r.i16();
        g.dial.unused = r.i16();
        g.dial.display = std::uint8_t(g.dial.display | r.u8());
        // Reduces the byte to a sign: -3 gives -1, while 0 and 7 give 1.
        g.dial.direction = r.i8() < 0 ? -1 : 1;
        g.dial.value_width = r.u8(), g.dial.decimals = r.u8();
        break;
    case FI_KIND_TEXT:
        r.i16();
        g.text_part.file_a = r.i16(), g.text_part.file_b = r.i16();
        g.justification = r.u8();
        break;
    case FI_KIND_BUTTON:
        g.button.auto_release = r.u8();
        if (second_symbol) {
            g.button.second_symbol = 1;
            g.button.extra = r.string();
        }
        break;
    case FI_KIND_LINE:
        g.line.weight = r.u8(), g.line.style = r.i16(), g.line.extra = r.u8();
        break;
    case FI_KIND_GAUGE:
        g.gauge.orientation = r.u8();
        g.gauge.segments = float(r.f64());
        g.gauge.high = r.f64();
        break;
    case FI_KIND_RECTANGLE:
        g.line.weight = r.u8(), g.line.style = r.i16();
        break;
    case FI_KIND_SCROLLBAR:
        g.scroll->orientation = r.u8();
        g.scroll->view = r.f64();
        // The high end comes before the low one here, the reverse of the slider's order.
        g.scroll->high = r.f64();
        g.scroll->low = r.f64();
        break;
    case FI_KIND_COLUMNS:
        read_columns_part(r, form, g);
        break;
    default:
        break;
    }
}

void read_header(Reader& r, FI_form& f, int& top_level) {
    // The magic is stored as a counted string, so the first number must be 6, the length of
    // "FIform". It is checked before the version, so a foreign file is reported as such.
    if (r.in.i16le() != int(form_magic.size())) throw FI_ST_BAD_MAGIC;
    auto magic = r.in.bytes(form_magic.size());
    if (std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) != form_magic)
        throw FI_ST_BAD_MAGIC;
    r.version = r.i16();
    if (r.version < oldest_form_version) throw FI_ST_OLD_VERSION;
    if (r.version > newest_form_version) throw FI_ST_NEW_VERSION;
    f.creator = r.string();
    f.time_stamp = r.i32();
    f.attributes = std::uint32_t(r.i32());
    f.window_kind = r.i32();
    f.x1 = r.i16(), f.y1 = r.i16(), f.x2 = r.i16(), f.y2 = r.i16();
    f.base_x = f.x1, f.base_y = f.y1;
    f.base_width = r.i16(), f.base_height = r.i16();
    f.design_width = r.i16(), f.design_height = r.i16();
    f.collapse_x = r.i16(), f.collapse_y = r.i16();
    f.collapse_pending = true;
    f.background = r.u8();
    f.collapse_symbol = r.u8();
    f.collapse_symbol_file = r.string();
    f.screen_class = r.i8();
    const int lines = r.i16();
    if (lines < 0) throw Damaged{};
    for (int i = 0; i < lines; ++i)
        f.description.push_back(r.string());
    // Ahead of the start gadget, version 3 has 40 bytes to skip and version 4 has two; version 5
    // has none, but its label is four bytes wide.
    if (r.version == 3) {
        for (int i = 0; i < 5; ++i)
            r.f64();
        f.start_gadget = none_or(r.i16());
    } else if (r.version == 4) {
        r.i16();
        f.start_gadget = r.i16();
    } else {
        f.start_gadget = r.i32();
    }
    // Serves only as a test for whether records follow; the end mark, not this number, ends them.
    top_level = r.i16();
}

} // namespace

// The loader is built on the first call, so a module may register from a static initialiser
// whatever the order of initialisation.
FI_field_loader& fi_field_loader() {
    static FI_field_loader loader;
    return loader;
}

// The form must already have its root. On failure it may be partly filled and has to be discarded,
// and consumed is left untouched.
FI_status fi_read_form_image(std::span<const std::uint8_t> image, FI_form& form, std::size_t* consumed) {
    Reader r{base::ByteReader(image)};
    try {
        int top_level = 0;
        read_header(r, form, top_level);
        if (top_level > 0) {
            while (read_record(r, form, *form.root)) {
            }
            // The root is fitted once, after all records are in.
            fi_fit_gadget(*form.root);
        }
    } catch (FI_status st) {
        return st;
    } catch (const Damaged&) {
        return FI_ST_FORM_FILE_DAMAGED;
    } catch (const base::FormatError&) {
        return FI_ST_FORM_FILE_DAMAGED;
    }
    form.loaded = true;
    if (consumed) *consumed = r.in.position();
    return FI_ST_OK;
}

FI_status fi_load_form(int label, std::string_view name, FI_notify_routine notify, FI_form*& out) {
    out = nullptr;
    std::string base_name(base::path_base_name(name));
    if (const std::size_t slash = base_name.rfind('\\'); slash != std::string::npos)
        base_name.erase(0, slash + 1);
    // The image is just a view, so the vector behind it must stay alive and unchanged until the
    // reader is done.
    std::vector<std::uint8_t> file;
    std::span<const std::uint8_t> image;
    std::string stored_name = base_name;
    // A resource wins even when the name carries a directory, because the search uses the base
    // name.
    if (auto resource = base::find_resource(base_name)) {
        image = *resource;
    } else {
        std::string path;
        // A name with a separator is resolved as a path; a bare one goes to the replaceable search
        // routine, where a result other than 0 means not found.
        if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
            auto found = base::resolve_path(name);
            if (!found) return FI_ST_NO_FORM_FILE;
            path = *found;
        } else {
            if (fi_lib().routines.find_form_file(path, name) != 0) return FI_ST_NO_FORM_FILE;
            stored_name = std::string(name);
        }
        try {
            file = base::read_file(path);
        } catch (const std::exception&) {
            return FI_ST_NO_FORM_FILE;
        }
        if (file.size() > form_file_limit) return FI_ST_FORM_FILE_DAMAGED;
        image = file;
    }
    auto f = std::make_unique<FI_form>();
    f->label = label;
    f->notify = std::move(notify);
    f->max_width = std::int16_t(fi_lib().current_screen_width);
    f->max_height = std::int16_t(fi_lib().current_screen_height);
    f->file_name = stored_name;
    // Needed before reading: without a root, fi_create_gadget would put labelled gadgets among the
    // loose parts.
    fi_make_root(f.get());
    const FI_status st = fi_read_form_image(image, *f);
    if (st != FI_ST_OK) return st; // the partly built form dies here with all its gadgets
    out = fi_register_form(std::move(f));
    return FI_ST_OK;
}

} // namespace forms

// Fields and multi-column fields read from form files: the reader hands over each part as the
// file carries it, and the field module makes its records from them.
#include <algorithm>

#include "forms/field.hpp"
#include "forms/form_file.hpp"

namespace forms {
namespace {

void take_field(FI_gadget& g, FI_field_file_part& p) {
    FI_field_part& f = fi_field(g);
    f.data_type = std::clamp(p.data_type, int(FI_ALPHA), int(FI_DOUBLE));
    f.select_mode = std::clamp(p.select_mode, int(FI_INSERT), int(FI_APPEND));
    f.max_rows = std::max(p.max_rows, 0);
    f.visible_rows = std::max(p.visible_rows, 1);
    f.max_chars = std::clamp(p.max_chars, 0, field_char_limit);
    f.visible_chars = std::max(p.visible_chars, 1);
    f.low = p.low;
    f.high = p.high;
    g.justification = p.justification;
    // A format that does not fit the data type is kept but never used: numbers then take the
    // default format (fi_field_number_text).
    f.format = p.format;
    f.mode = p.mode;
    f.last_selected = -1;
    f.stored.clear();
    for (auto& row : p.rows)
        f.stored.push_back({std::move(row.text), row.flags});
    fi_field_reset_rows(g);
    if (p.list && g.form) {
        std::unique_ptr<FI_gadget> list = fi_take_part(g.form, p.list);
        if (list && list->type == FI_KIND_FIELD) {
            list->owner = &g;
            list->user = &g;
            fi_field(*list).mode |= FM_IS_LIST;
            if (f.mode & FM_LIST_ON_DEMAND) {
                list->attributes |= FI_ATTR_HIDDEN;
                list->default_attributes |= FI_ATTR_HIDDEN;
            }
            f.list = std::move(list);
        }
    }
}

void take_columns(FI_gadget& g, FI_columns_file_part& p) {
    FI_mcol_part& m = fi_mcol(g);
    m.columns.input_blocked = p.input_blocked;
    m.columns.single_select = p.single_select;
    m.columns.slots.clear();
    m.count = 0;
    for (FI_gadget* c : p.columns) {
        std::unique_ptr<FI_gadget> column = g.form ? fi_take_part(g.form, c) : nullptr;
        if (!column || column->type != FI_KIND_FIELD) continue;
        column->group = &g;
        column->owner = &g;
        fi_field(*column).mode |= FM_IS_COLUMN;
        m.columns.slots.push_back(std::move(column));
        ++m.count;
    }
    if (p.tail_read) {
        m.visible = std::clamp(p.visible_columns, 0, m.count);
        m.first_visible = std::clamp(p.first_visible, 0, std::max(0, m.count - 1));
        m.mode = std::uint32_t(p.mode) & ~std::uint32_t(MC_ROW_SELECTING);
    }
    // The linked table's label lives in the second colours; the reader copied the first column's.
    if (m.mode & MC_ROW_BAR) fi_mcol_each_column(g, [](FI_gadget& c) { fi_field(c).mode |= FM_VERTICAL; });
}

} // namespace

void fi_register_field_loader() {
    FI_field_loader& loader = fi_field_loader();
    loader.field = take_field;
    loader.columns = take_columns;
}

} // namespace forms

// The form file reader: forms saved as binary ".frm" files (versions 3 to 5), looked up as an
// embedded resource of their upper-cased base name first, then through the form search path.
//
// Little-endian, unaligned, no record lengths: a damaged or cut file is caught by the checked
// reader and gives FI_ST_FORM_FILE_DAMAGED, and the partly built form is discarded whole.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "forms/form.hpp"

namespace forms {

inline constexpr std::string_view form_magic = "FIform";
inline constexpr int oldest_form_version = 3;
inline constexpr int newest_form_version = 5;
/// A label of this value in a file means "none".
inline constexpr int file_no_label = 14648;
/// Largest form file the reader takes.
inline constexpr std::size_t form_file_limit = 16u << 20;

/// A field's part as the file carries it, for the field module to take (FI_field_loader).
struct FI_field_file_part {
    int data_type = 0, select_mode = 0, max_rows = 0, visible_rows = 0, max_chars = 0, visible_chars = 0;
    double low = 0, high = 0;
    std::uint8_t justification = 0;
    std::string format;
    struct Row {
        std::string text;
        int flags = 0;
    };
    std::vector<Row> rows;
    std::uint32_t mode = 0;
    /// The pop-up list gadget, already read (a field in every form); null when there is none.
    FI_gadget* list = nullptr;
};

/// A multi-column field's part as the file carries it; its columns are already read.
struct FI_columns_file_part {
    std::uint8_t input_blocked = 0, single_select = 0;
    std::vector<FI_gadget*> columns;
    int column_count = 0, visible_columns = 0, first_visible = 0;
    std::int32_t mode = 0;
    bool tail_read = false;
};

/// What the field and multi-column modules register to receive their parts. Until they do, a
/// field keeps only its common part and a multi-column field's columns are dropped.
struct FI_field_loader {
    std::function<void(FI_gadget& field, FI_field_file_part& part)> field;
    std::function<void(FI_gadget& columns, FI_columns_file_part& part)> columns;
};
FI_field_loader& fi_field_loader();

/// Reads a form from the bytes of a form file; the form is entered in the form table on success
/// only. 0, 2, 10, 15, 16 or 27; consumed, when given, receives the bytes read.
FI_status fi_read_form_image(std::span<const std::uint8_t> image, FI_form& form,
                             std::size_t* consumed = nullptr);
/// The loader behind FIf_new for a named form: resource, then rt_find_form_file.
FI_status fi_load_form(int label, std::string_view name, FI_notify_routine notify, FI_form*& form);

} // namespace forms

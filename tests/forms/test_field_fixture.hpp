// Fields on a shown form: a fixture that registers the field types and builds fields in code.
#pragma once

#include "forms/field.hpp"
#include "forms_fixture.hpp"

namespace field_test {

class FieldTest : public forms_test::FormsTest {
  protected:
    void SetUp() override {
        forms_test::FormsTest::SetUp();
        forms::fi_register_field_types();
        forms::fi_field_state_reset();
        form = make_form(7, 50, 50, 650, 550);
    }

    /// A field of the program's 9 x 18 mono font: chars wide, rows high, at (x, y).
    forms::FI_gadget* field(int label, int x, int y, int chars, int rows, int select_mode,
                            std::uint32_t mode_word) {
        forms::FI_gadget_def d;
        d.x1 = std::uint16_t(x), d.y1 = std::uint16_t(y);
        d.x2 = std::uint16_t(x + chars * 9), d.y2 = std::uint16_t(y + rows * 18);
        d.font_name = "mono821";
        d.body_size = 15;
        d.colour = forms::FI_BLACK;
        d.on_colour = forms::FI_BLACK;
        EXPECT_EQ(forms::FIgad_new(form, forms::FI_KIND_FIELD, label), forms::FI_ST_OK);
        EXPECT_EQ(forms::FIgad_define(form, label, d), forms::FI_ST_OK);
        forms::FI_gadget* g = forms::fi_find_gadget(form, label);
        forms::FI_field_part& f = forms::fi_field(*g);
        f.select_mode = select_mode;
        f.mode = mode_word;
        EXPECT_EQ(forms::FIgad_prepare(form, label), forms::FI_ST_OK);
        return g;
    }

    void show() {
        ASSERT_EQ(forms::FIf_show(form), forms::FI_ST_OK);
        ASSERT_GE(form->window, 0);
    }

    /// Handles queued presses until none is left.
    void run_presses() {
        while (forms::FIlib_process_event(winsys::EV_BUTTON)) {
        }
    }

    static void keys(std::string_view text) {
        for (char c : text)
            key(std::uint8_t(c));
    }

    std::string text(int label, int row, int column = 0) {
        std::string t;
        int select = 0, position = 0;
        forms::FIfield_get_text(form, label, row, column, 200, t, select, position);
        return t;
    }

    int rows(int label) {
        int n = -1;
        forms::FIfield_get_row_count(form, label, n);
        return n;
    }

    /// Window coordinates of a field's character cell.
    static int cell_x(const forms::FI_gadget& g, int c) { return int(g.x1) + c * 9 + 4; }
    static int cell_y(const forms::FI_gadget& g, int r) { return int(g.y1) + r * 18 + 9; }

    forms::FI_form* form = nullptr;
};

inline constexpr std::uint8_t k_left = 0x80, k_right = 0x84, k_down = 0x83, k_up = 0x85;
inline constexpr std::uint8_t k_rubout = 127, k_cr = 13, k_tab = 9;

} // namespace field_test

// Appending rows to a shown list field, as a status list or a directory listing does one row at a
// time: the cost per row must not grow with the rows already there (compare 10,000 and 100,000).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/resources.hpp"
#include "forms/field.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/events.hpp"
#include "winsys/frame.hpp"
#include "winsys/pump.hpp"
#include "winsys/windows.hpp"

namespace {

// Times adding rows one by one to a list field on an off-screen form, with building and destroying
// the form kept out of the measurement. This function opens the frame the forms need; its work
// sits in the initializer of a static, so it runs once per process and a failure is remembered.
// Every iteration then gets a new form from list_form, so it starts with an empty list.
bool open_frame_once() {
    static const bool ok = [] {
        // The last argument 0 keeps a platform already set in the environment. It must come before
        // the frame is opened.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto& f = winsys::frame_state();
        f.screen_width = 1024;
        f.screen_height = 768;
        winsys::connect_host_hooks();
        if (winsys::Open_frame_window() != 0) return false;
        winsys::Close_billboard();
        resources::install_embedded_resources();
        winsys::Enable_event_kinds(0xFFFFFFFFu);
        return true;
    }();
    return ok;
}

/// A shown form with one review list of 20 rows by 40 characters that scrolls.
forms::FI_form* list_form() {
    forms::FIlib_reset();
    if (forms::FIlib_init() != forms::FI_ST_OK) return nullptr;
    forms::fi_register_field_types();
    forms::FI_form* form = nullptr;
    if (forms::FIf_new(
            1, "", [](int, int, double, forms::FI_form*) {}, form) != forms::FI_ST_OK)
        return nullptr;
    form->x1 = 50, form->y1 = 50, form->x2 = 500, form->y2 = 450;
    forms::FI_gadget_def d;
    // Sized in character cells of 9 by 18: 40 columns and 20 rows both give 360.
    d.x1 = 10, d.y1 = 10, d.x2 = 10 + 40 * 9, d.y2 = 10 + 20 * 18;
    d.font_name = "mono821";
    d.body_size = 15;
    d.colour = forms::FI_BLACK;
    d.on_colour = forms::FI_BLACK;
    forms::FIgad_new(form, forms::FI_KIND_FIELD, 11);
    forms::FIgad_define(form, 11, d);
    forms::FI_gadget* g = forms::fi_find_gadget(form, 11);
    // The modes are set before the gadget is prepared and the form shown, so both steps already
    // work on a scrolling review list.
    forms::fi_field(*g).select_mode = forms::FI_REVIEW;
    forms::fi_field(*g).mode = forms::FM_VERTICAL | forms::FM_SHOW_BAR;
    forms::FIgad_prepare(form, 11);
    if (forms::FIf_show(form) != forms::FI_ST_OK) return nullptr;
    return form;
}

void BM_AppendRows(benchmark::State& state) {
    if (!open_frame_once()) {
        state.SkipWithError("no frame");
        return;
    }
    const int n = int(state.range(0));
    const std::string line = "plant/area-12/piping-0042.dgn   1536 bytes";
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        forms::FI_form* form = list_form();
        if (!form) {
            state.SkipWithError("no form");
            return;
        }
        state.ResumeTiming();
        // Row r is one past the rows already there, so each call appends. Its result isn't looked
        // at; the row count below shows whether any were lost.
        for (int r = 0; r < n; ++r)
            forms::FIfield_set_text(form, 11, r, 0, line, 0);
        state.PauseTiming();
        int rows = 0;
        forms::FIfield_get_row_count(form, 11, rows);
        if (rows != n) state.SkipWithError("rows lost");
        forms::FIf_destroy(form);
        // The next pass opens with PauseTiming, which needs a running timer.
        state.ResumeTiming();
    }
    // Counts rows, so a constant cost per row shows as the same item rate at both sizes.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Connects the assign, parameters and colour-table forms and the element picker to the editor's
 * table of operations. It has to run before the first mat_editor_init, which calls the create
 * entries once and records which forms exist.
 */
#include "pn/materials/editor_subforms.hpp"

#include <span>
#include <string>
#include <vector>

#include "pn/materials/assign_form.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/params_form.hpp"
#include "pn/materials/picked_element.hpp"
#include "pn/materials/vlt_form.hpp"

namespace {

// The span only refers to the caller's strings, so the names are copied into a vector for the
// forms' setters.
std::vector<std::string> names_of(std::span<const std::string> names) {
    return {names.begin(), names.end()};
}

} // namespace

void mat_register_editor_subforms() {
    pn::mat_editor_subforms& table = pn::mat_editor_subform_table();
    table.assign = {mat_assign_form_create, [] { mat_assign_form_run(); }, mat_assign_form_destroy,
                    [](std::span<const std::string> names) { mat_assign_form_set_files(names_of(names)); }};
    table.parameters = {
        mat_params_form_create, [] { mat_params_form_run(); }, mat_params_form_destroy,
        [](std::span<const std::string> names) { mat_params_form_set_files(names_of(names)); }};
    table.colour_table = {
        mat_vlt_form_create, [] { mat_vlt_form_run(); }, mat_vlt_form_destroy,
        [](std::span<const std::string> names) { mat_vlt_form_set_files(names_of(names)); }};
    // Passes on just the values of the picked element; no pick becomes nullopt.
    table.pick_material = []() -> std::optional<mat_values> {
        if (auto picked = mat_show_picked()) return picked->values;
        return std::nullopt;
    };
}

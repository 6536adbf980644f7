// Steps: what reading a run of entities gave, written in a few bytes each, so that it can be gone
// through again in place of reading and parsing the same bytes (private to the rdzeps folder).
//
// A step is an element (its loader type and the entity it stands for) or an INSERT (its groups).
// An element step holds the entity's head, its vertices, and only those of its other parts that
// differ from what a fresh entity has; a box that is the box of its vertices is made again. Layer
// names are numbers in a table of names beside the steps. Reading a step back gives the entity bit
// for bit as it was written. The drawing's kept ENTITIES section and the records of its blocks are
// both made of steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rdzeps/dxf_stream.hpp"

/// An element or an insert made ready to be written as a step.
struct dxf_step_plan {
    std::size_t size = 0; ///< bytes of the step; 0 when it cannot be written as one
    std::uint8_t bits = 0, more = 0;
};

/// The plan of an element's step; size 0 for an element that is not an entity or whose counts do
/// not fit a step. With words, the step also holds the element's words and the entity's box, which a
/// step read back then takes as they are rather than make again.
dxf_step_plan dxf_plan_element_step(const zeps_element& e, bool with_words = false);
/// Writes the element's step at `at`, the plan's size of bytes, naming its layer by `layer`.
void dxf_write_element_step(std::byte* at, const dxf_step_plan& plan, const zeps_element& e,
                            std::uint32_t layer);

dxf_step_plan dxf_plan_insert_step(const dxf_insert_groups& g);
void dxf_write_insert_step(std::byte* at, const dxf_step_plan& plan, const dxf_insert_groups& g,
                           std::uint32_t layer);

/// Whether the step at `at` is an insert.
bool dxf_step_is_insert(const std::byte* at);
/// Reads the element step at `at` into the stream's entity and fills the element's words, as
/// reading the entity from the file would; returns where the next step begins.
const std::byte* dxf_read_element_step(zeps_dxf_stream& s, zeps_element& e, const std::byte* at,
                                       const std::vector<std::string>& names);
/// Reads the insert step at `at` into `g`; returns where the next step begins.
const std::byte* dxf_read_insert_step(const std::byte* at, const std::vector<std::string>& names,
                                      dxf_insert_groups& g);

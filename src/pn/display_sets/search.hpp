// The object search and the saving of a definition, as the programming interface and the forms use
// them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/material.hpp"
#include "pn/model/found_list.hpp"

/// Parses the criteria from the line source and fills the found list with the matching objects: the
/// first object of each matching element, or with `whole_elements` every object of it that is not
/// bad. Bad objects, objects that are not their element's first and tags are not tested. False (the
/// found list untouched) when a criterion is bad.
bool object_search(bool whole_elements, const std::function<bool(std::string&)>& line_source);
/// The same into a chain of the caller's, the found list left alone.
bool object_search(bool whole_elements, const std::function<bool(std::string&)>& line_source,
                   found_chain& into);

/// Empties the found list and fills it with the objects the lines match, as object_search does;
/// the count of matching elements.
int dset_search_objects(const dset_lines& lines, bool whole_elements);
/// The same into a chain of the caller's.
int dset_search_objects(const dset_lines& lines, bool whole_elements, found_chain& into);

/// A definition to store under an id.
struct dset_definition {
    int id = 0;
    std::string name;
    std::string description;
    std::optional<dset_material> material;
    dset_lines lines;
};

/// Replaces or creates the set: the set of that id and a set of the same name are deleted (their
/// elements leave them), the first of them handing its manipulation flags and move values to the
/// new one; the definition is stored, every name resolved, and the set evaluated over every object
/// with its manipulations applied. Returns the views mask; nothing happens (and -1 is returned) for
/// an id outside 1..dset_id_max, an empty name, no lines or a description with a line that begins
/// like a block or section of the display-set file.
int dset_define(dset_definition definition);
/// The same without asking for lines: a set without lines is stored, evaluated for nothing, and keeps
/// its manipulations (the programming interface defines such sets).
int dset_store_definition(dset_definition definition);

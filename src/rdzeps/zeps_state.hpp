// The loader's state: one record for the whole loader, private to the rdzeps folder.
//
// Loading belongs to one thread; nothing here locks. zeps_reset_loader returns everything to the
// state of a fresh run, which tests use between cases.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rdzeps/zeps_dxf_slot.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_hooks.hpp"

/// Words of an instance element kept for its expansion (element words 0 to 89).
inline constexpr int zeps_instance_words = 90;

struct zeps_shared_cell_def {
    std::size_t first_component = 0; ///< byte offset
    int level = 0;                   ///< lowest level of the definition's level bitmap, 0 when none
};

struct zeps_shared_cell_instance {
    int definition_level = 0;
    bool nested = false;
    zeps_transform enclosing;
    std::uint16_t override_flags = 0;
    std::array<std::uint16_t, zeps_instance_words> words{};
    /// Names of the definitions whose expansion this instance was read in, outermost first:
    /// an instance of one of them would expand for ever and is dropped.
    std::vector<std::string> ancestry;
};

/// Shared-cell bookkeeping of one list (0 the master, 1 the references).
struct zeps_shared_cells {
    std::unordered_map<std::string, zeps_shared_cell_def> definitions;
    std::vector<zeps_shared_cell_instance> queue; ///< last in, first out
    /// Words read through expansions of this file so far: cells nested many times over can
    /// multiply without end, so they are bounded by a multiple of the file's size.
    std::uint64_t expanded_words = 0;
};

struct zeps_expansion {
    bool active = false;
    zeps_shared_cell_instance instance;
    std::string name;
    zeps_transform transform;
    zeps_origin_t saved_origin;
};

struct zeps_loader_state {
    // Element reading.
    zeps_origin_t origin;
    bool linkage_found = false;
    zeps_linkage_key linkage{};
    std::int64_t record_count = 0;
    std::int64_t element_number = 0;
    std::array<zeps_shared_cells, 2> cells;
    zeps_expansion expansion;
    const zeps_transform* insert_transform = nullptr; ///< DXF block insert
    zeps_transform insert_copy;
    zeps_origin_t insert_saved_origin;

    // Level symbology: the master's and the references'.
    bool level_symbology_enabled = false;
    zeps_level_symbology master_symbology;
    zeps_level_symbology reference_symbology;

    // Files.
    std::vector<std::unique_ptr<zeps_file>> owned;
    std::vector<zeps_file*> chain;
    std::array<zeps_file*, zeps_max_references> reference_table{};
    std::array<bool, zeps_max_references> attached{};
    int masters_opened = 0;
    int references_opened = 0;
    bool limit_reported = false;
    std::string master_directory;
    /// The first thing reported against the master while it was opened, without its line end.
    std::string master_problem;
    bool initialised = false;
    std::size_t read_window = zeps_read_window_bytes;

    // Passes.
    bool abort = false;
    /// Model elements (those that carry a range) that the current pass 1 met in the master and its
    /// references.
    std::int64_t pass1_model_elements = 0;
    int facet_depth = 0;
    bool params_recaptured = false;
    bool motion_in_force = false;

    zeps_load_hooks hooks;
    zeps_dxf_reader_ops dxf;
};

/// The loader's state. Inline, since the readers ask for it a few times an element.
inline zeps_loader_state& zeps_state() {
    static zeps_loader_state state;
    return state;
}

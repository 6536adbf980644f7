// The two loading passes and the colour tables.
//
// Pass 1, before any view exists, reads the master's header, colour table, lights, motion commands
// and attachments and every element's range, scanning each attached reference the same way, so
// that the design range, level masks, background colour and first view are known. Pass 2 reads
// every element again and hands each one that passes the filters to the element reader of its
// loader type, which calls the placement slots; an attachment met in the master runs pass 2 over
// the reference there and then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/vec.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_hooks.hpp"

/// What pass 1 gives start-up.
struct zeps_pass1_result {
    /// False when the master has named views but no "$viewfinder" among them (reported as
    /// "failed to locate view info"), or when it is cut short before its first element (reported
    /// when it was opened); start-up must then end with a failure.
    bool ok = true;
    /// The first view, when the master has named views.
    std::optional<zeps_first_view> view;
    std::uint32_t background = 0; ///< 0xRRGGBB
};

zeps_pass1_result zeps_pass1(zeps_file& master);
/// Pass 1 over one reference.
void zeps_scan_file(zeps_file& reference);
/// Pass 2 over one file (the master from start-up, a reference from its attachment). Sets the
/// file's `reading`: for the master, whether every element came from the one version of the file
/// that its pass 1 began to read. A DXF file found written or cut while it is read hands out no
/// element from then on; what was placed before stays, and only a load begun again gives the file
/// whole.
void zeps_pass2(zeps_file& file);
/// The line that says why the file's last pass 2 did not read it whole, without its line end; ""
/// when it did.
std::string zeps_reading_text(const zeps_file& file);
/// The line that says a file changed while it was read, as zeps_reading_text says it.
std::string zeps_changed_text(const std::string& path);

/// The range summary of a file over the levels on in view 0; for the master, with all references.
void zeps_get_range(zeps_file& file, base::Vec3& low, base::Vec3& high);

/// Ends every running pass 2 after its current element; cleared when the master's pass 2 starts.
void zeps_abort_load();

void zeps_default_colour_table(zeps_file& file);
/// Reads a colour-table element's 256 triplets through the gamma map.
void zeps_read_colour_table(const zeps_element& e, std::array<std::uint32_t, 256>& table);
/// The colour of an index (limited to 0..255): the table entry, or 0xFFFFFF without a table.
std::uint32_t zeps_colour_rgb(const zeps_file& file, int colour_index);
inline constexpr std::uint32_t zeps_second_colour = 0x0066E5;

/// Returns the whole loader to the state of a fresh run: files, shared cells, counters, flags.
/// Hooks, the DXF reader and the placement slots are kept.
void zeps_reset_loader();

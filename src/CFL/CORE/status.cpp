/*
 * Turns a status code into an explanatory text and keeps two pieces of state: the last status,
 * held per thread, and the debug word, shared by all threads. report_text looks a code up among
 * the codec board's codes first, then among the raster statuses, and falls back on a generic text;
 * fill then puts context, unit and line into it in the order the row asks for. cfl_report_error
 * cuts and prints the result but touches neither piece of state, so its caller tests cfl_debug and
 * stores the status itself.
 */
#include "CFL/CORE/status.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cfl {
namespace {

// The order in which a report text wants its three arguments.
enum class Order { context_unit_line, line_unit_context, context_line_unit };

// One table row. The order must agree with the placeholders of the text, because fill inserts
// strings by place and does not check whether a placeholder is %s or %d; a wrong order would print
// the line number where the unit belongs.
struct ReportText {
    cfl_status code;
    Order order;
    const char* text;
};

// The placeholders run context, unit, line, so each row using this text must carry
// Order::context_unit_line. The same holds for the three shared texts below.
constexpr const char* unsupported_feature_text =
    "This file contains features unsupported for the current format: %s - source code file %s, line %d\n";
constexpr const char* jpeg_text =
    "A Hardware JPEG error has occurred. \nThis platform may not support JPEG hardware: %s - source code "
    "file %s, line %d\n";
constexpr const char* no_buffer_text =
    "There is no output buffer for the requested function\n%s source file %s, line %d\n";
constexpr const char* standard_text =
    "This file does not follow the %s standard- error found at source code file %s, line %d\n";

// report_text searches this from end to end, so the sequence of rows has no meaning as long as a
// code stands here once. A code without a row, such as field_absent, gets the generic text.
constexpr ReportText report_texts[] = {
    {status::run_buffer_small, Order::context_unit_line,
     "The buffer passed in for the RLE line function was too small to hold the data: %s source file %s, line "
     "%d\n"},
    {status::modify_compressed, Order::line_unit_context,
     "An attempt was made to modify a compressed file at some position other than the end of the file.\n "
     "line %d "
     "of source code file %s: %s\n"},
    {status::jpeg_tile, Order::context_unit_line, jpeg_text},
    {status::cannot_open, Order::context_line_unit,
     "The raster file %s could not be opened. \nCheck permissions and filename. \nFailure occured at line %d "
     "of "
     "source code file %s:\n"},
    {status::read_failed, Order::line_unit_context,
     "Reading of raster file failed when executing line %d of source code file %s: %s\n"},
    {status::write_failed, Order::line_unit_context,
     "Writing of raster file failed when executing line %d of source code file %s: %s\n"},
    {status::header_full, Order::context_unit_line,
     "The packets or vlt added to this file are too large to fit in the existing header. \n%s - error found "
     "at "
     "source code file %s, line %d\n"},
    {status::bad_handle, Order::context_unit_line,
     "The CFILE pointer that was passed in is corrupt: %s\nThe problem was found at : source code file %s, "
     "line "
     "%d\n"},
    {status::lines_out_of_order, Order::line_unit_context,
     "An attempt was made to write *lines* out of order\nto a tiled file. This happened on line %d of source "
     "code "
     "\nfile %s: %s\n"},
    {status::bad_image_size, Order::context_unit_line,
     "The image size requested for this file is invalid.\n%s - error found at source code file %s, line "
     "%d\n"},
    {status::bad_field, Order::context_unit_line,
     "This field id passed in to cfl_get/set_hdr_data is not valid.\n%s - error found at source code file "
     "%s, "
     "line %d\n"},
    {status::bad_field_value, Order::context_unit_line,
     "This field value passed in to cfl_set_hdr_data is not in the range of valid values.\n%s - error found "
     "at "
     "source code file %s, line %d\n"},
    {status::bad_data, Order::context_unit_line, standard_text},
    {status::bad_header, Order::context_unit_line, standard_text},
    {status::no_such_image, Order::context_unit_line,
     "The requested multi-image image does not exist : %s- error found at source code file %s, line %d\n"},
    {status::no_such_overview, Order::context_unit_line,
     "The requested overview does not exist : %s- error found at source code file %s, line %d\n"},
    {status::tile_size_needed, Order::context_unit_line,
     "An operation that requires a certain tile size was requested for this file.\n%s - error found at "
     "source "
     "code file %s, line %d\n"},
    {status::jpeg_codec, Order::context_unit_line, jpeg_text},
    {status::no_memory, Order::line_unit_context, "Malloc failed at line %d of source code file %s: %s\n"},
    {status::jpeg_tables, Order::context_unit_line, jpeg_text},
    {status::no_buffer, Order::context_unit_line, no_buffer_text},
    {status::no_overviews, Order::context_unit_line,
     "There are no overviews for the requested function\n%s source file %s, line %d\n"},
    {status::no_packets, Order::context_unit_line,
     "There are no packets for the requested function\n%s source file %s, line %d\n"},
    {status::needs_read, Order::line_unit_context,
     "An operation that requires read permission was \nrequested on a file open for write only.\n line %d of "
     "source code file %s: %s\n"},
    {status::no_such_tag, Order::context_unit_line,
     "The requested tag does not exist.\n%s source file %s, line %d\n"},
    {status::no_colour_table, Order::line_unit_context,
     "A VLT or colortable was requested, but none was \nfound in the file. This occurred on line %d of "
     "\nsource "
     "code file %s: %s\n"},
    {status::needs_write, Order::line_unit_context,
     "An operation that requires write permission was \nrequested on a file open for read only.\n line %d of "
     "source code file %s: %s\n"},
    {status::no_buffer2, Order::context_unit_line, no_buffer_text},
    {status::catalogue_names, Order::context_unit_line,
     "There are %s file.\n- error found at source code file %s, line %d\n"},
    {status::past_end, Order::line_unit_context,
     "An attempt was made to seek, read or write past the \nend of the file. This happened on line %d of "
     "source "
     "code \nfile %s: %s\n"},
    {status::tiled_file, Order::context_unit_line,
     "An operation that only makes sense on an untiled file was requested for this tiled file: %s \n- error "
     "found "
     "at source code file %s, line %d\n"},
    {status::unsupported, Order::context_unit_line,
     "This function is unsupported for the current format:\n %s - source code file %s, line %d\n"},
    {status::untiled_file, Order::context_unit_line,
     "An operation that only makes sense on a tiled file was requested for this untiled file: %s \n- error "
     "found "
     "at source code file %s, line %d\n"},
    {status::feature_runlength, Order::context_unit_line, unsupported_feature_text},
    {status::feature_bmp, Order::context_unit_line, unsupported_feature_text},
    {status::feature_cals, Order::context_unit_line, unsupported_feature_text},
    {status::feature_ico, Order::context_unit_line, unsupported_feature_text},
    {status::feature_qrnt, Order::context_unit_line, unsupported_feature_text},
    {status::feature_jfif, Order::context_unit_line, unsupported_feature_text},
    {status::feature_nitf, Order::context_unit_line, unsupported_feature_text},
    {status::feature_pcx, Order::context_unit_line, unsupported_feature_text},
    {status::feature_qrnt_header, Order::context_unit_line, unsupported_feature_text},
    {status::feature_reserved, Order::context_unit_line, unsupported_feature_text},
    {status::feature_tga, Order::context_unit_line, unsupported_feature_text},
    {status::feature_tiff, Order::context_unit_line, unsupported_feature_text},
};

// Kept outside the table and used when the search finds nothing, so its code of 0 is never
// compared.
constexpr ReportText generic_text = {0, Order::line_unit_context,
                                     "Generic error at line %d of file %s: %s\n"};

struct CodecText {
    int code;
    const char* text;
};
// Codes left out here, such as message_failed (217), get an empty view from codec_board_text and
// the generic text from report_text.
constexpr CodecText codec_texts[] = {
    {codec_code::not_owner, "Your process dosen't own the Kodec board\n"},
    {codec_code::invalid, "Kodec board invalid\n"},
    {codec_code::in_use, "Kodec board in use\n"},
    {codec_code::timed_out, "Kodec board timed out with no response\n"},
    {codec_code::busy, "Kodec board is busy. Try later\n"},
};

constexpr std::size_t report_limit = 2047;

// Process-wide state. The word is atomic because one thread may store it while another tests it.
struct LibraryState {
    std::atomic<int> debug{0};
};
LibraryState library;
// Starts at 0 in each thread; a failure in one thread does not replace the status another will
// read.
thread_local cfl_status thread_last_status = 0;

// Fills %s and %d placeholders in turn from the given texts.
std::string fill(const char* text, const std::string (&args)[3]) {
    // Only the template is scanned. A percent sign inside an argument, as in a file named
    // 50%d.tif, is copied as it stands and uses up no argument.
    std::string out;
    int next = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '%' && (p[1] == 's' || p[1] == 'd')) {
            // With three arguments, a fourth placeholder would vanish from the output. A percent
            // sign before any other character is kept as ordinary text.
            if (next < 3) out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

// An empty view can stand for "not found" because no text in the table is empty.
std::string_view codec_board_text(int code) {
    for (const CodecText& c : codec_texts)
        if (c.code == code) return c.text;
    return {};
}

std::string report_text(cfl_status code, std::string_view unit, int line, std::string_view context) {
    // Board codes are small numbers such as 218, while failure statuses start at 0x0C2A800E, so
    // testing the board first hides no raster status. Board texts have no placeholders, so unit,
    // line and context are dropped.
    if (const std::string_view board = codec_board_text(static_cast<int>(code)); !board.empty())
        return std::string(board);
    const ReportText* entry = &generic_text;
    for (const ReportText& r : report_texts)
        if (r.code == code) entry = &r;
    std::string c(context), u(unit), l = std::to_string(line);
    switch (entry->order) {
    case Order::context_unit_line:
        return fill(entry->text, {c, u, l});
    case Order::line_unit_context:
        return fill(entry->text, {l, u, c});
    case Order::context_line_unit:
        return fill(entry->text, {c, l, u});
    }
    // Reached only with an Order outside the three enumerators.
    return {};
}

int cfl_report_error(cfl_status code, std::string_view unit, int line, std::string_view context) {
    std::string text = report_text(code, unit, line, context);
    // The limit counts bytes, and a cut takes the closing newline away with the rest.
    if (text.size() > report_limit) text.resize(report_limit);
    std::fputs(text.c_str(), stderr);
    return static_cast<int>(text.size());
}

cfl_status cfl_last_status() {
    return thread_last_status;
}
void set_last_status(cfl_status code) {
    thread_last_status = code;
}
int cfl_debug() {
    // Relaxed order is enough, as no other data is published through this word.
    return library.debug.load(std::memory_order_relaxed);
}
void set_cfl_debug(int value) {
    library.debug.store(value, std::memory_order_relaxed);
}

// Reads leading decimal digits and ignores what follows them: "16" and "16x" both give 16, but
// "0x10" gives 0 because base 10 stops at the x. A result of 0 therefore does not tell a real zero
// from an unset, unreadable or out-of-range value.
int environment_integer(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // When end has not moved, strtol found no digits. Values that do not fit 32 bits are turned
    // into 0, not cut down to the nearest limit.
    if (end == v || n > INT32_MAX || n < INT32_MIN) return 0;
    return static_cast<int>(n);
}

// An unset variable leaves the word as an earlier open read it.
void read_debug_environment() {
    // A variable that is set but holds no number stores 0, which switches the reports off.
    if (std::getenv("CFL_DEBUG")) set_cfl_debug(environment_integer("CFL_DEBUG"));
}

// Stores the status before any printing, so cfl_last_status gives no_memory whether or not the
// text is shown. Only bit 0x10 counts for the printing: CFL_DEBUG=16 or 17 prints, CFL_DEBUG=1
// does not.
int cfl_check_alloc(bool ok, std::string_view text) {
    if (ok) return 0;
    set_last_status(status::no_memory);
    if (cfl_debug() & 0x10) {
        // A string_view need not end in a null, which fputs requires, hence the copy.
        std::string t(text);
        std::fputs(t.c_str(), stderr);
    }
    return 1;
}

} // namespace cfl

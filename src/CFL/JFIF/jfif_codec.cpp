/*
 * Connects libjpeg to a handle's stream through callback structures whose manager is the first
 * member, so that a codec pointer can be cast back to the whole. Reading takes two calls:
 * start_decoding parses the header and returns a live decoder, and finish_decoding continues from
 * the same stream position into a pixel buffer. Encoding is a single call that creates, runs and
 * destroys its codec object. Fatal codec errors jump to the function that last armed the trap,
 * while stream trouble is noted in a flag and becomes a false result at the end.
 */
#include "CFL/JFIF/jfif_codec.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "CFL/CORE/open.hpp"
#include "CFL/CORE/status.hpp"

namespace cfl::jfif {
namespace {

constexpr std::size_t io_chunk = std::int64_t{64} * 1024;
constexpr std::string_view codec_unit = "JFIF code";

// The codec's errors return by longjmp: the frames that set the jump hold nothing with a destructor.
struct ErrorTrap {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void report_message(j_common_ptr info) {
    if (cfl_debug() == 0) return;
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    cfl_report_error(0, codec_unit, 0, text);
}

[[noreturn]] void error_exit(j_common_ptr info) {
    report_message(info);
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Warnings are counted and reported while debugging; trace messages are dropped.
void emit_message(j_common_ptr info, int level) {
    if (level > 0) return;
    if (level < 0) ++info->err->num_warnings;
    report_message(info);
}

void trap_errors(ErrorTrap& trap) {
    // Fills in the whole manager, so it has to run before the two replacements; the library's own
    // error_exit would end the process.
    jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = error_exit;
    trap.mgr.emit_message = emit_message;
}

// Source manager over the handle's stream.
struct Source {
    jpeg_source_mgr mgr;
    CFILE* h;
    bool cut;
    JOCTET buffer[io_chunk];
};

// Nothing to prepare: the zeroed Source starts with no bytes in its buffer, so the codec's first
// read calls fill_input.
void init_source(j_decompress_ptr) {}

const JOCTET end_of_image[2] = {0xFF, JPEG_EOI};

boolean fill_input(j_decompress_ptr info) {
    Source* s = reinterpret_cast<Source*>(info->src);
    const std::size_t got = s->h->io_handle->io_read(s->buffer, 1, sizeof s->buffer);
    if (got == 0) {
        // A cut stream: hand the codec an end marker so that it stops, and fail the decode after.
        s->cut = true;
        s->mgr.next_input_byte = end_of_image;
        s->mgr.bytes_in_buffer = 2;
        return TRUE;
    }
    s->mgr.next_input_byte = s->buffer;
    s->mgr.bytes_in_buffer = got;
    return TRUE;
}

void skip_input(j_decompress_ptr info, long count) {
    Source* s = reinterpret_cast<Source*>(info->src);
    // A skip may span several refills: with an empty buffer and full reads, 70000 bytes go as
    // 65536 and then 4464. On a cut stream each refill gives two bytes, so the loop still ends.
    while (count > 0) {
        if (s->mgr.bytes_in_buffer == 0) fill_input(info);
        const std::size_t take =
            std::min<std::size_t>(static_cast<std::size_t>(count), s->mgr.bytes_in_buffer);
        s->mgr.next_input_byte += take;
        s->mgr.bytes_in_buffer -= take;
        count -= static_cast<long>(take);
    }
}

void term_source(j_decompress_ptr) {}

// Destination manager over the handle's stream.
struct Destination {
    jpeg_destination_mgr mgr;
    CFILE* h;
    bool failed;
    JOCTET buffer[io_chunk];
};

void init_destination(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
}

void flush_destination(Destination* d, std::size_t n) {
    // A short write is only remembered; the codec carries on into the emptied buffer and encode
    // returns false at the end.
    if (n > 0 && d->h->io_handle->io_write(d->buffer, 1, n) != n) d->failed = true;
    d->mgr.next_output_byte = d->buffer;
    d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean empty_output(j_compress_ptr info) {
    // The codec calls this when the buffer is full but may not have updated its counters, so the
    // full size is written instead of one worked out from free_in_buffer.
    flush_destination(reinterpret_cast<Destination*>(info->dest), io_chunk);
    return TRUE;
}

void term_destination(j_compress_ptr info) {
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    flush_destination(d, sizeof d->buffer - d->mgr.free_in_buffer);
}

int space_code(J_COLOR_SPACE s) {
    switch (s) {
    case JCS_GRAYSCALE:
        return space_grey;
    case JCS_RGB:
        return space_rgb;
    case JCS_YCbCr:
        return space_ycbcr;
    case JCS_CMYK:
    case JCS_YCCK:
        return space_cmyk;
    default:
        return space_none;
    }
}

bool read_header(jpeg_decompress_struct& info, ErrorTrap& trap) {
    // Armed anew in each function that runs the codec, because a jump may only land in a frame
    // that has not returned yet.
    if (setjmp(trap.jump)) return false;
    jpeg_read_header(&info, TRUE);
    const int code = space_code(info.jpeg_color_space);
    // Set after jpeg_read_header, which fills in defaults. Four-band data stays as stored, CMYK or
    // YCCK; everything else but grey comes out as RGB.
    info.out_color_space = code == space_grey   ? JCS_GRAYSCALE
                           : code == space_cmyk ? info.jpeg_color_space
                                                : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.quantize_colors = FALSE;
    info.output_gamma = 1.0;
    info.do_block_smoothing = FALSE;
    info.do_fancy_upsampling = TRUE;
    return true;
}

bool decode_rows(jpeg_decompress_struct& info, ErrorTrap& trap, std::uint8_t* pixels, std::size_t row_bytes) {
    if (setjmp(trap.jump)) return false;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + row_bytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Reads on to the end marker, so a stream without one is marked cut even though its rows are
    // complete.
    jpeg_finish_decompress(&info);
    return true;
}

bool encode_rows(jpeg_compress_struct& info, ErrorTrap& trap, const std::uint8_t* pixels, int quality) {
    if (setjmp(trap.jump)) return false;
    // Derives its settings from in_color_space, so run_encoder fills that in first; the quality
    // must follow, since this call resets it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t row_bytes = std::size_t(info.image_width) * std::size_t(info.input_components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(pixels) + row_bytes * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

struct Decoder {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    Source source;
    bool created = false;
};

void DecoderDeleter::operator()(Decoder* d) const {
    if (d->created) jpeg_destroy_decompress(&d->info);
    delete d;
}

DecoderHandle start_decoding(CFILE& h, StreamHeader& header) {
    DecoderHandle d(new Decoder{});
    trap_errors(d->trap);
    d->info.err = &d->trap.mgr;
    if (setjmp(d->trap.jump)) return nullptr;
    // Clears info but for its error manager and client data, so err is set before it and src after
    // it.
    jpeg_create_decompress(&d->info);
    d->created = true;
    d->source.h = &h;
    d->source.mgr.init_source = init_source;
    d->source.mgr.fill_input_buffer = fill_input;
    d->source.mgr.skip_input_data = skip_input;
    d->source.mgr.resync_to_restart = jpeg_resync_to_restart;
    d->source.mgr.term_source = term_source;
    d->info.src = &d->source.mgr;
    if (!read_header(d->info, d->trap) || d->source.cut) return nullptr;
    header.width = static_cast<int>(d->info.image_width);
    header.height = static_cast<int>(d->info.image_height);
    header.colour_space = space_code(d->info.jpeg_color_space);
    header.components = header.colour_space == space_grey ? 1 : header.colour_space == space_cmyk ? 4 : 3;
    return d;
}

bool finish_decoding(Decoder& d, std::vector<std::uint8_t>& pixels) {
    // Must agree with the row width the codec writes: 640 x 480 in RGB gives rows of 1920 bytes
    // and 921600 in all.
    const std::size_t row =
        std::size_t(d.info.image_width) * std::size_t(d.info.out_color_space == JCS_GRAYSCALE ? 1
                                                      : d.info.out_color_space == JCS_RGB     ? 3
                                                                                              : 4);
    pixels.assign(row * d.info.image_height, 0);
    return decode_rows(d.info, d.trap, pixels.data(), row) && !d.source.cut;
}

namespace {
struct Encoder {
    jpeg_compress_struct info;
    ErrorTrap trap;
    Destination dest;
};
bool run_encoder(Encoder& e, CFILE& h, const std::uint8_t* pixels, int width, int height, int components,
                 int quality) {
    trap_errors(e.trap);
    e.info.err = &e.trap.mgr;
    if (setjmp(e.trap.jump)) return false;
    jpeg_create_compress(&e.info);
    e.dest.h = &h;
    e.dest.mgr.init_destination = init_destination;
    e.dest.mgr.empty_output_buffer = empty_output;
    e.dest.mgr.term_destination = term_destination;
    e.info.dest = &e.dest.mgr;
    e.info.image_width = static_cast<JDIMENSION>(width);
    e.info.image_height = static_cast<JDIMENSION>(height);
    e.info.input_components = components;
    e.info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    return encode_rows(e.info, e.trap, pixels, quality);
}
} // namespace

// The encoder is owned by this frame, outside the one that errors jump to, so the codec is
// destroyed on success and failure alike. The zeroed info makes that valid even if creation failed
// early.
bool encode(CFILE& h, const std::uint8_t* pixels, int width, int height, int components, int quality) {
    std::unique_ptr<Encoder> e(new Encoder{});
    const bool ok = run_encoder(*e, h, pixels, width, height, components, quality);
    jpeg_destroy_compress(&e->info);
    return ok && !e->dest.failed;
}

} // namespace cfl::jfif

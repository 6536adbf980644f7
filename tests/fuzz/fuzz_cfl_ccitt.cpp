// Feeds arbitrary bytes to the CCITT decoders: the first two bytes give the line width, the third
// the lines expected and the decoder; the rest is coded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CFL/CCITT/ccitt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    cfl::cit_decoder_input in;
    in.width = 1 + (data[0] | data[1] << 8) % 5000;
    in.lines = 1 + data[2] % 64;
    in.k = (data[2] & 0x40) ? 2 : -1;
    in.data = std::span<const std::uint8_t>(data + 3, size - 3);
    cfl::cit_run_sink sink;
    sink.width = in.width;
    sink.lines = in.lines;
    switch (data[2] >> 7 | (data[1] & 0x80) >> 6) {
    case 0:
        cfl::cit_g4_decode(in, sink, cfl::cfl_run_buffer_append);
        break;
    case 1:
        cfl::cit_g3_decode(in, sink, cfl::cfl_run_buffer_append);
        break;
    default:
        cfl::cit_g3_decode_2d(in, sink, cfl::cfl_run_buffer_append);
        break;
    }
    return 0;
}

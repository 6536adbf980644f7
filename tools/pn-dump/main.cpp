// pn-dump [--memory] FILE: loads a design file with no display and prints the display objects it made.
//
// Output: "objects N", then "TYPE N" for each object type present, then "range" and the six
// numbers of the objects' box (low x y z, high x y z). With --memory, lines beginning "memory" follow
// with the bytes the model's records take, by object type, and the bytes an object. Exit status 0 when
// the file loaded, else 1 after the loader's message.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/memory_report.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/symbology.hpp"

namespace {

struct summary {
    std::array<long long, object_type_count> per_type{};
    long long total = 0;
    base::Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
};

summary summarise() {
    summary s;
    objects_for_each([&](display_object& o) {
        ++s.total;
        if (o.type >= 0 && o.type < object_type_count) ++s.per_type[std::size_t(o.type)];
        for (int k = 0; k < 3; ++k) {
            s.low[k] = std::min(s.low[k], double(o.low[k]));
            s.high[k] = std::max(s.high[k], double(o.high[k]));
        }
        return 0;
    });
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const bool memory = argc == 3 && std::string_view(argv[1]) == "--memory";
    if (argc != 2 && !memory) {
        std::fputs("usage: pn-dump [--memory] FILE\n", stderr);
        return 1;
    }
    const std::string path = argv[argc - 1];
    const model_load_result loaded = model_load_file(path);
    if (!loaded.ok) return 1;

    summary s = summarise();
    std::fputs(base::format("objects %lld\n", s.total).c_str(), stdout);
    for (int t = 0; t < object_type_count; ++t)
        if (s.per_type[std::size_t(t)] > 0)
            std::fputs(base::format("%s %lld\n", object_type_name(t), s.per_type[std::size_t(t)]).c_str(),
                       stdout);
    if (s.total == 0) {
        s.low = loaded.low;
        s.high = loaded.high;
    }
    std::fputs(base::format("range %.9g %.9g %.9g %.9g %.9g %.9g\n", s.low.x, s.low.y, s.low.z, s.high.x,
                            s.high.y, s.high.z)
                   .c_str(),
               stdout);
    if (memory) std::fputs(model_memory_text(model_memory_measure()).c_str(), stdout);
    return 0;
}

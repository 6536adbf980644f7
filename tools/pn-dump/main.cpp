// pn-dump [--memory | --elements] FILE: loads a design file with no display and prints the display
// objects it made.
//
// Output: "objects N", then "TYPE N" for each object type present, then "range" and the six
// numbers of the objects' box (low x y z, high x y z). With --memory, lines beginning "memory" follow
// with the bytes the model's records take, by object type, and the bytes an object. With --elements,
// every element follows in each file's order: "element FILE ORDINAL LEVEL COLOUR HEAD" (the ordinal
// counts the file's elements from 0, as the display-set file does; level and colour are those of the
// head of the element's objects, and HEAD names that head: elements that share a label share it),
// then one "attribute NAME=VALUE" line for each attribute of its label. --help prints the usage
// and the modes. Exit status 0 when the file was read whole (as one version, to its end), else 1
// after the loader's message.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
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

void print_elements() {
    for (int n = 0; n < file_count(); ++n) {
        const file_entry* file = file_table_entry(n);
        if (!file) continue;
        long long ordinal = -1;
        for (const display_object* o = object_chain(n); o; o = o->next_in_file) {
            if (!(o->flags & object_flag::first_of_element)) continue;
            ++ordinal;
            // Display sets test an element by the head of its group's list.
            const display_object* head = o->group && o->group->objects ? o->group->objects : o;
            const symbology_record* s = head->symbology;
            std::fputs(base::format("element %s %lld %d %d %llx\n", file->name, ordinal,
                                    s ? int(s->level) : -1, s ? int(s->colour_index) : -1,
                                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(head)))
                           .c_str(),
                       stdout);
            const label_entry* e = label_entry_of(o->group);
            if (!e) continue;
            for (std::size_t k = 0; k < e->names.size(); ++k)
                if (e->names[k] != 0)
                    std::fputs(base::format("attribute %s=%s\n", label_name(e->names[k]),
                                            e->values[k] ? *e->values[k] : std::string())
                                   .c_str(),
                               stdout);
        }
    }
}

constexpr const char* usage = "usage: pn-dump [--memory | --elements] FILE\n";
constexpr const char* modes =
    "Loads a design or DXF file with no display and prints its objects by type and their range.\n"
    "  --memory    also the bytes the model's records take, by object type, and the bytes an object\n"
    "  --elements  also every element of each file, with its level, colour and label attributes\n"
    "  --help      this text\n"
    "Exit status 0 when the file was read whole, else 1 after the loader's message.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        std::fputs(modes, stdout);
        return 0;
    }
    const bool memory = argc == 3 && std::string_view(argv[1]) == "--memory";
    const bool elements = argc == 3 && std::string_view(argv[1]) == "--elements";
    if (argc != 2 && !memory && !elements) {
        std::fputs(usage, stderr);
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
    if (elements) print_elements();
    return 0;
}

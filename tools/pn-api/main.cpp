// pn-api: the command-line client of the viewer's programming interface.
//
//   pn-api list                          running viewers: record, process id, design file (exit 1
//                                        when none is running)
//   pn-api [-r RECORD] call N [BLOCK]    sends function N with the bytes of file BLOCK ('-': standard
//                                        input); the reply block goes to standard output and
//                                        "status S" is the last line of standard error
//   pn-api [-r RECORD] version           the viewer's version text
//   pn-api [-r RECORD] snapshot FILE [W H]  writes the main view to FILE (at W x H when given), a
//                                        bitmap file when FILE ends in ".bmp"; a relative FILE is
//                                        taken from the directory pn-api runs in
//   pn-api [-r RECORD] get-view N        view N's settings, one "name value" line each in design
//                                        units, then the design's working units ("units") and the
//                                        coordinates again in them ("working target ...")
//   pn-api [-r RECORD] fit N             fits view N to the whole design
//   pn-api [-r RECORD] wait-idle [MS]    waits until the viewer's main loop waits for input
//   pn-api --polled ...                  the same commands over the polled protocol (polled.cpp)
//   pn-api [-r RECORD] subscribe TYPE [COUNT]  subscribes to events of TYPE (1 dropped files,
//                                        2 picked annotations) and prints each as it comes, one
//                                        line, until COUNT have come (else until ended) or the
//                                        viewer ends (exit 1); a line "subscribed" says when the
//                                        subscription is in force
//   pn-api [-r RECORD] elements ID       the handles of display set ID's elements, one a line
//   pn-api [-r RECORD] find CRITERION... the handles of the elements the criteria find (each
//                                        argument one line, as "FIND Level 10"), one a line
//
// Exit status: 0 when the request was done (status 0); 3 when the viewer answered another status,
// whose meaning is then the line before "status S"; 1 when no viewer answered; 2 for a usage error.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "pn/api/client/api_client.hpp"
#include "pn/api/client/api_notifications.hpp"
#include "pn/api/client/api_texts.hpp"
#include "polled.hpp"
#include <unistd.h>

namespace {

constexpr int exit_answered = 0, exit_no_answer = 1, exit_usage = 2, exit_refused = 3;
/// Functions the conveniences use.
/// Flags of the snapshot block.
constexpr std::uint32_t snapshot_overwrite = 0x1, snapshot_bitmap = 0x10;
constexpr std::uint32_t fn_version = 3, fn_get_range = 8, fn_get_view = 1, fn_fit = 14, fn_snapshot = 19,
                        fn_get_units = 7;
constexpr std::uint32_t status_done = 0;
/// Each frame of the viewer's answer is awaited at most this long, as on the polled protocol.
constexpr int frame_wait_ms = 120000;

int usage() {
    std::cerr
        << "usage: pn-api list\n"
           "       pn-api [-r RECORD] call N [BLOCKFILE|-]\n"
           "       pn-api [-r RECORD] version | snapshot FILE [W H] | get-view N | fit N | wait-idle [MS]\n"
           "       pn-api [-r RECORD] subscribe TYPE [COUNT]\n"
           "       pn-api [-r RECORD] elements ID | find CRITERION...\n"
           "       pn-api --polled [-V VERSION] call N [BLOCKFILE|-] | version | get-view N | fit N | "
           "snapshot ...\n";
    return exit_usage;
}

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<std::uint8_t>> read_block(const std::string& name) {
    if (name == "-") {
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)),
                                        std::istreambuf_iterator<char>());
        return bytes;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<pn_client::connection> connect(std::optional<std::uint32_t> record) {
    std::string error;
    auto c = record ? pn_client::connection::open(*record, &error) : pn_client::connection::open_only(&error);
    if (!c) std::cerr << "pn-api: " << error << "\n";
    return c;
}

/// The viewer a command speaks to, connected only once the command's arguments have been read, so
/// that a usage error is reported as one whether a viewer runs or not.
class viewer {
  public:
    explicit viewer(std::optional<std::uint32_t> record) : record_(record) {}
    /// The connection; null when no viewer answered (the reason is printed once).
    pn_client::connection* get() {
        if (!tried_) connection_ = connect(record_);
        tried_ = true;
        return connection_ ? &*connection_ : nullptr;
    }

  private:
    std::optional<std::uint32_t> record_;
    bool tried_ = false;
    std::optional<pn_client::connection> connection_;
};

/// Sends one request; reports a broken connection.
std::optional<pn_client::call_result> send(pn_client::connection& c, std::uint32_t function,
                                           const std::vector<std::uint8_t>& block) {
    auto r = c.call(function, block, frame_wait_ms);
    if (!r) std::cerr << "pn-api: the viewer did not answer\n";
    return r;
}

/// Lists the running viewers; with none listed there is no viewer to answer, so a script can wait
/// for one with `until pn-api list`.
int list() {
    const auto instances = pn_client::find_instances();
    for (const auto& i : instances)
        std::cout << i.record << ' ' << i.pid << ' ' << i.design_dir
                  << (i.design_dir.empty() || i.design_dir.back() == '/' ? "" : "/") << i.design_name << '\n';
    return instances.empty() ? exit_no_answer : exit_answered;
}

/// A request's result: on standard error what a failure status means, then "status S" last; the
/// exit status by whether it was answered and done.
int finish(const std::optional<pn_client::call_result>& r) {
    if (!r) return exit_no_answer;
    if (r->status != status_done) {
        const std::string_view meaning = pn_client::status_meaning(r->status);
        std::cerr << "pn-api: the viewer answered " << r->status << ": "
                  << (meaning.empty() ? std::string_view("a status of the function's own") : meaning) << "\n";
    }
    std::cerr << "status " << r->status << "\n";
    return r->status == status_done ? exit_answered : exit_refused;
}

int call(viewer& v, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    const auto function = number(args[0]);
    if (!function) return usage();
    std::vector<std::uint8_t> block;
    if (args.size() == 2) {
        auto bytes = read_block(args[1]);
        if (!bytes) {
            std::cerr << "pn-api: cannot read " << args[1] << "\n";
            return exit_usage;
        }
        block = std::move(*bytes);
    }
    if (block.size() > pn_client::request_block_limit) {
        std::cerr << "pn-api: " << (args[1] == "-" ? "standard input" : args[1]) << " holds " << block.size()
                  << " bytes, more than the " << pn_client::request_block_limit << " a request may carry\n";
        return exit_usage;
    }
    auto* c = v.get();
    if (!c) return exit_no_answer;
    const auto r = send(*c, *function, block);
    if (!r) return exit_no_answer;
    if (!r->reply.empty()) std::fwrite(r->reply.data(), 1, r->reply.size(), stdout);
    std::fflush(stdout);
    return finish(r);
}

int version(viewer& v) {
    auto* c = v.get();
    if (!c) return exit_no_answer;
    const auto r = send(*c, fn_version, {});
    if (r && r->status == status_done) {
        const auto* text = reinterpret_cast<const char*>(r->reply.data());
        std::cout << std::string(text, strnlen(text, std::min<std::size_t>(r->reply.size(), 40))) << "\n";
    }
    return finish(r);
}

int snapshot(viewer& v, const std::vector<std::string>& args) {
    if (args.size() != 1 && args.size() != 3) return usage();
    std::vector<std::uint8_t> block(288, 0);
    // Overwrite; a name ending in ".bmp" asks for a bitmap file, any other for the library's standard.
    const std::string name = snapshot_path(args[0]);
    const bool bitmap = name.size() > 4 && strncasecmp(name.c_str() + name.size() - 4, ".bmp", 4) == 0;
    pn_client::put_u32(block, 0, bitmap ? snapshot_overwrite | snapshot_bitmap : snapshot_overwrite);
    pn_client::put_name(block, 4, name);
    if (args.size() == 3) {
        const auto w = number(args[1]), h = number(args[2]);
        if (!w || !h) return usage();
        pn_client::put_u32(block, 260, 1);
        pn_client::put_u32(block, 268, *w);
        pn_client::put_u32(block, 272, *h);
        pn_client::put_u32(block, 276, 1);
    }
    auto* c = v.get();
    return c ? finish(send(*c, fn_snapshot, block)) : exit_no_answer;
}

/// The coordinates of a get-view reply again in the design's working units, after the units.
void print_working(pn_client::connection& c, const std::vector<std::uint8_t>& b, std::uint32_t view) {
    const auto units = send(c, fn_get_units, {});
    if (!units || units->status != status_done || units->reply.size() < 8) return;
    const pn_client::working_units wu{std::int32_t(pn_client::get_u32(units->reply, 0)),
                                      std::int32_t(pn_client::get_u32(units->reply, 4))};
    auto w = [&](std::size_t at) {
        return pn_client::working_text(std::int32_t(pn_client::get_u32(b, at)), wu);
    };
    std::cout << "units " << wu.per_sub << ' ' << wu.subs_per_master << "\n";
    std::cout << "working target " << w(8) << ' ' << w(12) << ' ' << w(16) << "\n";
    if (view != 0) {
        const double width = pn_client::get_f64(b, 24);
        if (width >= 0 && width < 2147483648.0)
            std::cout << "working width " << pn_client::working_text(std::int32_t(width), wu) << "\n";
        return;
    }
    std::cout << "working eye " << w(32) << ' ' << w(36) << ' ' << w(40) << "\n"
              << "working clip " << w(44) << ' ' << w(48) << "\n";
}

int get_view(viewer& v, const std::vector<std::string>& args) {
    const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!n) return usage();
    auto* c = v.get();
    if (!c) return exit_no_answer;
    std::vector<std::uint8_t> block(4, 0);
    pn_client::put_u32(block, 0, *n);
    const auto r = send(*c, fn_get_view, block);
    if (r && r->status == status_done && r->reply.size() >= 136) {
        const auto& b = r->reply;
        auto i = [&](std::size_t at) { return std::int32_t(pn_client::get_u32(b, at)); };
        auto f = [&](std::size_t at) { return pn_client::get_f64(b, at); };
        std::cout << "target " << i(8) << ' ' << i(12) << ' ' << i(16) << "\n";
        if (*n != 0) {
            std::cout << "width " << f(24) << "\n";
        } else {
            std::cout << "eye " << i(32) << ' ' << i(36) << ' ' << i(40) << "\n"
                      << "clip " << i(44) << ' ' << i(48) << "\n"
                      << "stereo " << i(52) << ' ' << i(56) << "\n"
                      << "shaded " << i(60) << "\nquality " << i(64) << "\ntags " << i(68) << ' ' << i(72)
                      << "\n"
                      << "background " << pn_client::get_u32(b, 76) << "\naspect " << f(80) << "\ncone "
                      << f(88) << "\nsun " << f(96) << ' ' << f(104) << "\nambient " << f(112)
                      << "\nbrightness " << f(120) << "\n";
        }
        print_working(*c, b, *n);
    }
    return finish(r);
}

int fit(viewer& v, const std::vector<std::string>& args) {
    const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!n) return usage();
    auto* c = v.get();
    if (!c) return exit_no_answer;
    const auto range = send(*c, fn_get_range, {});
    if (!range) return exit_no_answer;
    if (range->status != status_done) return finish(range);
    std::vector<std::uint8_t> block(32, 0);
    pn_client::put_u32(block, 0, *n);
    for (std::size_t i = 0; i < 6; ++i)
        pn_client::put_u32(block, 8 + 4 * i, pn_client::get_u32(range->reply, 4 * i));
    return finish(send(*c, fn_fit, block));
}

constexpr std::uint32_t fn_dset_elements = 12, fn_find_elements = 33;
constexpr std::size_t name_field_bytes = 256, dset_address_bytes = 260, find_lines_at = 8,
                      find_block_min = 264;

/// Prints the handles of a reply of functions 12 and 33, one a line.
int print_handles(const std::optional<pn_client::call_result>& r) {
    if (r && r->status == status_done && r->reply.size() >= 4) {
        const std::uint32_t n = pn_client::get_u32(r->reply, 0);
        for (std::size_t i = 0; i < n && 4 + 4 * i + 4 <= r->reply.size(); ++i)
            std::cout << pn_client::get_u32(r->reply, 4 + 4 * i) << "\n";
    }
    return finish(r);
}

/// elements ID: the handles of the display set's elements.
int elements(viewer& v, const std::vector<std::string>& args) {
    const auto id = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!id || *id > 0xFFFF) return usage();
    auto* c = v.get();
    if (!c) return exit_no_answer;
    std::vector<std::uint8_t> block(dset_address_bytes, 0);
    pn_client::put_u32(block, 0, *id);
    return print_handles(send(*c, fn_dset_elements, block));
}

/// find LINE...: the handles of the elements the criteria find, one criterion a line.
int find(viewer& v, const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    // A line cut to fit its field would find other elements than the one asked for.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].size() >= name_field_bytes) {
            std::cerr << "pn-api: criterion " << i + 1 << " holds " << args[i].size()
                      << " bytes, more than the " << name_field_bytes - 1 << " a line may hold\n";
            return exit_usage;
        }
    auto* c = v.get();
    if (!c) return exit_no_answer;
    std::vector<std::uint8_t> block(find_lines_at + name_field_bytes * args.size(), 0);
    pn_client::put_u32(block, 4, std::uint32_t(args.size()));
    for (std::size_t i = 0; i < args.size(); ++i)
        std::copy(args[i].begin(), args[i].end(),
                  block.begin() + std::ptrdiff_t(find_lines_at + name_field_bytes * i));
    block.resize(std::max(block.size(), find_block_min), 0);
    return print_handles(send(*c, fn_find_elements, block));
}

constexpr std::uint32_t fn_subscribe = 72;
constexpr std::uint32_t subscribe_remove = 0, subscribe_add = 1;
/// How often a subscriber waiting for events looks whether its viewer still runs.
constexpr int viewer_check_ms = 500;

std::vector<std::uint8_t> subscription(std::uint32_t op, std::uint32_t type, std::uint32_t window) {
    std::vector<std::uint8_t> block(12, 0);
    pn_client::put_u32(block, 0, op);
    pn_client::put_u32(block, 4, type);
    pn_client::put_u32(block, 8, window);
    return block;
}

void print(const pn_client::notification& n) {
    if (!n.well_formed) {
        std::cout << "malformed " << n.type << "\n";
    } else if (n.type == 1) {
        std::cout << "dropped " << n.files.size();
        for (const auto& f : n.files)
            std::cout << ' ' << f;
        std::cout << "\n";
    } else {
        std::cout << "annotation " << n.annotation << ' ' << n.group << "\n";
    }
    std::cout.flush();
}

int subscribe(viewer& v, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    const auto type = number(args[0]);
    const auto count = args.size() == 2 ? number(args[1]) : std::optional<std::uint32_t>(0);
    if (!type || !count) return usage();
    auto* viewer_connection = v.get();
    if (!viewer_connection) return exit_no_answer;
    auto& c = *viewer_connection;
    // The process id is this client's window number: unique among the clients running.
    const std::uint32_t window = std::uint32_t(getpid());
    std::string error;
    auto listener = pn_client::notification_listener::open(window, &error);
    if (!listener) {
        std::cerr << "pn-api: " << error << "\n";
        return exit_no_answer;
    }
    const auto r = send(c, fn_subscribe, subscription(subscribe_add, *type, window));
    if (!r || r->status != status_done) return finish(r);
    std::cout << "subscribed" << std::endl;
    for (std::uint32_t seen = 0; *count == 0 || seen < *count;) {
        if (auto n = listener->next(viewer_check_ms)) {
            print(*n);
            ++seen;
        } else if (!c.viewer_alive()) {
            // No event will come from a viewer that has ended.
            std::cerr << "pn-api: the viewer has ended\n";
            return exit_no_answer;
        }
    }
    return finish(send(c, fn_subscribe, subscription(subscribe_remove, *type, window)));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--polled") return polled_main({args.begin() + 1, args.end()});
    std::optional<std::uint32_t> record;
    if (args.size() >= 2 && args[0] == "-r") {
        record = number(args[1]);
        if (!record) return usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "list") return args.empty() ? list() : usage();
    viewer v(record);
    if (command == "call") return call(v, args);
    if (command == "version") return args.empty() ? version(v) : usage();
    if (command == "snapshot") return snapshot(v, args);
    if (command == "get-view") return get_view(v, args);
    if (command == "fit") return fit(v, args);
    if (command == "subscribe") return subscribe(v, args);
    if (command == "elements") return elements(v, args);
    if (command == "find") return find(v, args);
    if (command == "wait-idle") {
        const auto ms = args.empty() ? std::optional<std::uint32_t>(10000) : number(args[0]);
        if (!ms || args.size() > 1) return usage();
        auto* c = v.get();
        if (!c) return exit_no_answer;
        // A wait longer than an int of milliseconds is the longest the library waits, not a time
        // wrapped round to a negative one.
        const bool idle = c->wait_idle(int(std::min<std::uint32_t>(*ms, std::numeric_limits<int>::max())));
        std::cerr << (idle ? "idle\n" : "busy\n");
        return idle ? exit_answered : exit_no_answer;
    }
    return usage();
}

// pn-api --polled [-V VERSION] call N [BLOCKFILE]
//     writes the first 4080 bytes of BLOCKFILE ('-': standard input) into the record's data part
//     (from +16) and sends function N; each further 4080 bytes of the file answer one request for
//     input (0xFFFF). Every batch of results (0xFFFE) goes to standard output as it comes, 4080
//     bytes, with a line "batch" on standard error; then the final data part and "status S".
// pn-api --polled version | get-view N | fit N | snapshot FILE [W H]
//
// VERSION is the client's protocol version word (default 3). Each request claims the record first and
// waits its turn behind another client's for up to 2 s; it is answered 50 (busy) without being sent
// when its turn does not come, or at once while the request in hand waits for the user or a
// snapshot or print is made.
#include "polled.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <strings.h>

#include "pn/api/client/api_polled_client.hpp"
#include "pn/api/client/api_texts.hpp"

namespace {

constexpr int exit_answered = 0, exit_no_answer = 1, exit_usage = 2, exit_refused = 3;
constexpr std::uint16_t default_version = 3;
/// Each status is awaited at most this long (the viewer waits 20 s for each batch of ours).
constexpr int status_wait_ms = 120000;
constexpr std::uint16_t fn_get_view = 1, fn_version = 3, fn_get_units = 7, fn_get_range = 8, fn_fit = 14,
                        fn_snapshot = 19;
constexpr std::uint32_t snapshot_overwrite = 0x1, snapshot_bitmap = 0x10;

int usage() {
    std::cerr << "usage: pn-api --polled [-V VERSION] call N [BLOCKFILE|-]\n"
                 "       pn-api --polled [-V VERSION] version | get-view N | fit N | snapshot FILE [W H]\n";
    return exit_usage;
}

std::optional<std::uint32_t> number(const std::string& text) {
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& name) {
    if (name == "-")
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(std::cin)),
                                         std::istreambuf_iterator<char>());
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A data part under construction, written at record offsets.
struct data_part {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(pn_client::polled_data_bytes, 0);
    void u32(std::size_t record_offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[record_offset - pn_client::polled_data_offset + std::size_t(i)] =
                std::uint8_t(v >> (8 * i));
    }
    void name(std::size_t record_offset, const std::string& text) {
        const std::size_t n = std::min<std::size_t>(text.size(), 255);
        std::memcpy(bytes.data() + record_offset - pn_client::polled_data_offset, text.data(), n);
    }
};

/// A value of the final data part, at a record offset.
std::int32_t i32_at(const std::vector<std::uint8_t>& d, std::size_t record_offset) {
    const std::size_t at = record_offset - pn_client::polled_data_offset;
    if (at + 4 > d.size()) return 0;
    return std::int32_t(std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 |
                        std::uint32_t(d[at + 2]) << 16 | std::uint32_t(d[at + 3]) << 24);
}
double f64_at(const std::vector<std::uint8_t>& d, std::size_t record_offset) {
    const std::size_t at = record_offset - pn_client::polled_data_offset;
    if (at + 8 > d.size()) return 0;
    double v = 0;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}

/// The record a command speaks through, opened only once the command's arguments have been read,
/// so that a usage error is reported as one whether a viewer runs or not.
struct session {
    explicit session(std::uint16_t version_word) : version(version_word) {}
    std::uint16_t version;

    std::optional<pn_client::polled_result> send(std::uint16_t function,
                                                 const std::vector<std::uint8_t>& data,
                                                 const pn_client::polled_connection::output_handler& out = {},
                                                 const pn_client::polled_connection::input_handler& in = {}) {
        auto* c = get();
        if (!c) return std::nullopt;
        auto r = c->call(function, data, version, status_wait_ms, out, in);
        if (!r) std::cerr << "pn-api: " << c->failure() << "\n";
        return r;
    }

  private:
    /// The record; null when no viewer serves it (the reason is printed once).
    pn_client::polled_connection* get() {
        if (tried_) return connection_ ? &*connection_ : nullptr;
        tried_ = true;
        std::string error;
        connection_ = pn_client::polled_connection::open(&error);
        if (!connection_) {
            std::cerr << "pn-api: " << error << "\n";
        } else if (!connection_->alive()) {
            std::cerr << "pn-api: no viewer serves the polled protocol\n";
            connection_.reset();
        }
        return connection_ ? &*connection_ : nullptr;
    }
    bool tried_ = false;
    std::optional<pn_client::polled_connection> connection_;
};

/// As the message protocol's: what a failure status means, then "status S" last.
int finish(const std::optional<pn_client::polled_result>& r) {
    if (!r) return exit_no_answer;
    if (r->not_sent) {
        std::cerr << "pn-api: not sent: " << pn_client::status_meaning(r->status, true) << "\n";
    } else if (r->status != 0) {
        const std::string_view meaning = pn_client::status_meaning(r->status, true);
        std::cerr << "pn-api: the viewer answered " << r->status << ": "
                  << (meaning.empty() ? std::string_view("a status of the function's own") : meaning) << "\n";
    }
    std::cerr << "status " << r->status << "\n";
    return r->status == 0 ? exit_answered : exit_refused;
}

int call(session& s, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage();
    const auto function = number(args[0]);
    if (!function || *function > 0xFFFF) return usage();
    std::vector<std::uint8_t> file;
    if (args.size() == 2) {
        auto bytes = read_file(args[1]);
        if (!bytes) {
            std::cerr << "pn-api: cannot read " << args[1] << "\n";
            return exit_usage;
        }
        file = std::move(*bytes);
    }
    const std::size_t chunk = pn_client::polled_data_bytes;
    auto piece = [&](std::size_t k) {
        const std::size_t from = std::min(file.size(), k * chunk), to = std::min(file.size(), from + chunk);
        return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(from),
                                         file.begin() + std::ptrdiff_t(to));
    };
    std::size_t next_input = 1;
    const auto r = s.send(
        std::uint16_t(*function), piece(0),
        [](std::span<const std::uint8_t> data) {
            std::fwrite(data.data(), 1, data.size(), stdout);
            std::fflush(stdout);
            std::cerr << "batch\n";
            return true;
        },
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            std::cerr << "input\n";
            return piece(next_input++);
        });
    if (!r) return exit_no_answer;
    std::fwrite(r->data.data(), 1, r->data.size(), stdout);
    std::fflush(stdout);
    return finish(r);
}

int version(session& s) {
    const auto r = s.send(fn_version, {});
    if (r && r->status == 0) {
        const auto* text = reinterpret_cast<const char*>(r->data.data());
        std::cout << std::string(text, strnlen(text, 40)) << "\n";
    }
    return finish(r);
}

/// The points of a get-view answer again in the design's working units, after the units.
void print_working(session& s, const std::vector<std::uint8_t>& b, std::uint32_t view) {
    const auto units = s.send(fn_get_units, {});
    if (!units || units->status != 0) return;
    const pn_client::working_units wu{i32_at(units->data, 16), i32_at(units->data, 20)};
    auto w = [&](std::size_t at) { return pn_client::working_text(i32_at(b, at), wu); };
    std::cout << "units " << wu.per_sub << ' ' << wu.subs_per_master << "\n"
              << "working target " << w(24) << ' ' << w(28) << ' ' << w(32) << "\n";
    if (view == 0)
        std::cout << "working eye " << w(48) << ' ' << w(52) << ' ' << w(56) << "\n"
                  << "working clip " << w(60) << ' ' << w(64) << "\n";
}

int get_view(session& s, const std::vector<std::string>& args) {
    const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!n) return usage();
    data_part d;
    d.u32(16, *n);
    const auto r = s.send(fn_get_view, d.bytes);
    if (r && r->status == 0) {
        const auto& b = r->data;
        std::cout << "target " << i32_at(b, 24) << ' ' << i32_at(b, 28) << ' ' << i32_at(b, 32) << "\n";
        if (*n != 0) {
            std::cout << "distance " << f64_at(b, 40) << "\n";
        } else {
            std::cout << "eye " << i32_at(b, 48) << ' ' << i32_at(b, 52) << ' ' << i32_at(b, 56) << "\n"
                      << "clip " << i32_at(b, 60) << ' ' << i32_at(b, 64) << "\nshaded " << i32_at(b, 68)
                      << "\ndouble-buffer " << i32_at(b, 72) << "\ntags " << i32_at(b, 76) << "\ncone "
                      << f64_at(b, 80) << "\nsun " << f64_at(b, 88) << ' ' << f64_at(b, 96) << "\nambient "
                      << f64_at(b, 104) << "\nbrightness " << f64_at(b, 112) << "\n";
        }
        print_working(s, b, *n);
    }
    return finish(r);
}

int fit(session& s, const std::vector<std::string>& args) {
    const auto n = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!n) return usage();
    const auto range = s.send(fn_get_range, {});
    if (!range) return exit_no_answer;
    if (range->status != 0) return finish(range);
    data_part d;
    for (std::size_t i = 0; i < 6; ++i)
        d.u32(16 + 4 * i, std::uint32_t(i32_at(range->data, 16 + 4 * i)));
    d.u32(44, *n);
    return finish(s.send(fn_fit, d.bytes));
}

int snapshot(session& s, const std::vector<std::string>& args) {
    if (args.size() != 1 && args.size() != 3) return usage();
    const std::string name = snapshot_path(args[0]);
    const bool bitmap = name.size() > 4 && strncasecmp(name.c_str() + name.size() - 4, ".bmp", 4) == 0;
    data_part d;
    d.u32(16, bitmap ? snapshot_overwrite | snapshot_bitmap : snapshot_overwrite);
    d.name(20, name);
    if (args.size() == 3) {
        const auto w = number(args[1]), h = number(args[2]);
        if (!w || !h) return usage();
        d.u32(276, 1);
        d.u32(284, *w);
        d.u32(288, *h);
        d.u32(292, 1);
    }
    return finish(s.send(fn_snapshot, d.bytes));
}

} // namespace

std::string snapshot_path(const std::string& name) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(name, error);
    return error ? name : absolute.string();
}

int polled_main(std::vector<std::string> args) {
    std::uint16_t version_word = default_version;
    if (args.size() >= 2 && args[0] == "-V") {
        const auto v = number(args[1]);
        if (!v || *v > 0xFFFF) return usage();
        version_word = std::uint16_t(*v);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    const std::string command = args[0];
    args.erase(args.begin());
    session s(version_word);
    if (command == "call") return call(s, args);
    if (command == "version") return args.empty() ? version(s) : usage();
    if (command == "get-view") return get_view(s, args);
    if (command == "fit") return fit(s, args);
    if (command == "snapshot") return snapshot(s, args);
    return usage();
}

#include "pn/motion/disk_space.hpp"

#include <filesystem>
#include <system_error>

#include "base/text_lines.hpp"

namespace {

constexpr std::uint64_t block_bytes = 512;
/// The system's table of mounted file systems: device, mount point, type, options, two numbers.
constexpr const char* mount_table = "/proc/self/mounts";
/// Longest line of the table looked at.
constexpr std::size_t mount_line_max = 4096;

/// A mount point as the table writes it: blanks, tabs, newlines and backslashes as octal escapes.
std::string unescape_mount(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

/// Whether mount point m holds path p (both absolute and without a trailing '/', "/" aside).
bool holds(const std::string& m, const std::string& p) {
    if (m == "/") return true;
    return p.size() >= m.size() && p.compare(0, m.size(), m) == 0 &&
           (p.size() == m.size() || p[m.size()] == '/');
}

std::string mount_point_of(const std::string& path) {
    std::string best = "/";
    auto reader = base::TextReader::open(mount_table);
    if (!reader) return best;
    while (auto line = reader->read_line(mount_line_max)) {
        const auto first = line->find(' ');
        if (first == std::string::npos) continue;
        const auto second = line->find(' ', first + 1);
        if (second == std::string::npos) continue;
        const std::string m = unescape_mount(line->substr(first + 1, second - first - 1));
        if (!m.empty() && m[0] == '/' && holds(m, path) && m.size() > best.size()) best = m;
    }
    return best;
}

} // namespace

int disk_free_space(const std::string& path, disk_space& out) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
    if (ec) return 1;
    while (!std::filesystem::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
        p = p.parent_path();
    const std::filesystem::space_info info = std::filesystem::space(p, ec);
    if (ec) return 1;
    out.free_bytes = info.available;
    out.free_blocks = info.available / block_bytes;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    out.mount_point = mount_point_of(ec ? p.string() : canonical.string());
    return 0;
}

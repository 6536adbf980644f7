#include "pn/output/staged_file.hpp"

#include <filesystem>
#include <random>
#include <system_error>

#include "base/format.hpp"

namespace fs = std::filesystem;

namespace {

/// The file a path finally names: a symbolic link is followed so that the rename replaces its
/// target, not the link.
fs::path resolved_target(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
        fs::path target = fs::weakly_canonical(p, ec);
        if (!ec) return target;
    }
    return p;
}

std::string temporary_name(const fs::path& target) {
    static std::mt19937_64 generator{std::random_device{}()};
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string base = target.filename().string();
    std::error_code ec;
    for (;;) {
        const fs::path candidate = dir / base::format(".%s.%016llx.part", base.c_str(),
                                                      static_cast<unsigned long long>(generator()));
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
    }
}

} // namespace

staged_file::staged_file(const std::string& final_path) {
    const fs::path target = resolved_target(final_path);
    final_ = target.string();
    temporary_ = temporary_name(target);
}

staged_file::~staged_file() {
    discard();
}

bool staged_file::commit() {
    if (done_) return false;
    std::error_code ec;
    fs::rename(temporary_, final_, ec);
    if (ec) {
        discard();
        return false;
    }
    done_ = true;
    return true;
}

void staged_file::discard() {
    if (done_) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
    done_ = true;
}

bool output_name_writable(const std::string& path) {
    std::error_code ec;
    const fs::file_status s = fs::status(path, ec);
    if (!fs::exists(s)) return !path.empty();
    if (!fs::is_regular_file(s)) return false;
    const fs::perms p = s.permissions();
    return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
           fs::perms::none;
}

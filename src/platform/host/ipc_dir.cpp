#include "platform/host/ipc_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string ipc_dir_path() {
    if (const char* own = std::getenv(ipc_dir_variable); own && *own) return own;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/panoscope";
    return "/tmp/panoscope-" + std::to_string(geteuid());
}

std::optional<std::string> ipc_dir_open(std::string* error) {
    const std::string dir = ipc_dir_path();
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = "directory '" + dir + "' " + why;
        return std::nullopt;
    };
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("is not a directory");
    if (st.st_uid != geteuid()) return fail("belongs to another user");
    if ((st.st_mode & 077) != 0) return fail("is open to other users");
    return dir;
}

bool ipc_dir_clear_foreign(const std::string& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return true;
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return true;
    if (!S_ISDIR(st.st_mode) && unlink(path.c_str()) == 0) return true;
    if (error) *error = "'" + path + "' " + (S_ISDIR(st.st_mode) ? "is a directory" : std::strerror(errno));
    return false;
}

} // namespace platform

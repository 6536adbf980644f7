// Free space on the file system that holds a path, for writers of large files (snapshots).
#pragma once

#include <cstdint>
#include <string>

struct disk_space {
    std::uint64_t free_blocks = 0; ///< free space in 512-byte blocks available to the program
    std::uint64_t free_bytes = 0;
    std::string mount_point; ///< where the file system holding the path is mounted ("/" when unknown)
};

/// The free space of the file system of `path` (a file or directory; an existing parent of a path
/// that does not exist yet is used). Result 1 when the space cannot be asked, else 0.
int disk_free_space(const std::string& path, disk_space& out);

// The registry of running instances: one mapped file that every instance and every client maps.
//
// The file "Panoscope_API_shmem_PN" in the private directory (ipc_dir.hpp) holds 26 records of 316
// bytes, all numbers little-endian 32-bit words read and written by offset. Record 0 is the header
// (the record count at +8); records 1 to 25 describe instances: +0 in use, +4 the request target
// (the record's own number: its socket is named by it),
// +8 the process id, +12 the interface version, +16 a 300-byte text area holding the design file's
// name and zero, then its directory and zero (the directory cut so that byte 315 stays zero).
//
// An instance claims a record by taking the lock on the record's own lock file, which it keeps for
// as long as it runs; each writer writes back only the records it changed. The registry file's own
// lock is taken when it is free, but nobody waits long for it: another program may hold it. A record whose
// lock nobody holds has no live instance, whatever its in-use word says (the instance was killed), and is
// taken over by the next instance that starts. The count in the header is never trusted beyond 26.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* registry_file_name = "Panoscope_API_shmem_PN";
inline constexpr std::size_t registry_record_bytes = 316;
inline constexpr std::uint32_t registry_record_count = 26;
inline constexpr std::size_t registry_bytes = 8216; // 26 records of 316 bytes
inline constexpr std::size_t registry_text_bytes = 300;
inline constexpr std::uint32_t registry_version = 4;

/// What a record says.
struct RegistryRecord {
    std::uint32_t number = 0;
    bool in_use = false;
    std::uint32_t target = 0;
    std::uint32_t pid = 0;
    std::uint32_t version = 0;
    std::string name;      ///< the design file's name
    std::string directory; ///< its directory, as stored (maybe cut)
};

/// Packs name and directory into the 300-byte text area as the record keeps them.
std::vector<std::uint8_t> registry_pack_text(const std::string& name, const std::string& directory);

/// The path of record n's lock file, its idle event and its socket, in dir.
std::string registry_lock_path(const std::string& dir, std::uint32_t record);
std::string registry_event_path(const std::string& dir, std::uint32_t record);
std::string registry_socket_path(const std::string& dir, std::uint32_t record);

/// An instance's claim on one record; dropping it releases the record's lock (its in-use word stays,
/// and the next instance takes the record over).
class RegistryClaim {
  public:
    RegistryClaim() = default;
    RegistryClaim(RegistryClaim&& other) noexcept;
    RegistryClaim& operator=(RegistryClaim&& other) noexcept;
    RegistryClaim(const RegistryClaim&) = delete;
    RegistryClaim& operator=(const RegistryClaim&) = delete;
    ~RegistryClaim();

    std::uint32_t record() const { return record_; }
    /// Sets the record's in-use word back to 0 (a start that failed after the claim).
    void mark_free();
    /// Enters the instance in its record again when the registry no longer holds it as it was
    /// filled (another program cut the file short, replaced or removed it, or wrote over the
    /// record); whether the record holds it now. Any thread may call it while the claim lives.
    bool renew() const;

  private:
    friend std::optional<RegistryClaim> registry_claim(const std::string&, std::uint32_t, const std::string&,
                                                       const std::string&, std::string*);
    std::string dir_;
    std::uint32_t record_ = 0;
    int lock_fd_ = -1;
    std::uint32_t pid_ = 0;
    std::vector<std::uint8_t> text_; ///< the record's text area as it was filled
};

/// Claims the first record in dir that is free or whose instance is gone, and fills it. nullopt with
/// *error set when the registry cannot be made or mapped, or every record is held by a live instance.
std::optional<RegistryClaim> registry_claim(const std::string& dir, std::uint32_t pid,
                                            const std::string& name, const std::string& directory,
                                            std::string* error);

/// The records in use whose instance is alive, in record order; empty when there is no registry.
std::vector<RegistryRecord> registry_live_records(const std::string& dir);

} // namespace platform

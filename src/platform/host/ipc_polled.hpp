// The shared record of the polled protocol: one 4096-byte file that the running instance and
// a client program read and write by offset, and the two events that pace them.
//
// The record "Panoscope_API_shmem" and the events "Panoscope_API_func_lock" (a status is ready) and
// "Panoscope_API_cont_lock" (the client took or supplied a batch) lie in the private directory of
// the registry (ipc_dir.hpp). Each file must be a regular file owned by the user with no access for
// group or others; anything else is refused. The record's word at +4 names the instance that serves
// it (its process id); a client wakes that instance by setting its wake event,
// "Panoscope_API_wake_<id>", which the instance's waker thread turns into a call of its own.
//
// Any program of the user may cut the record short or put another file in its place. Its bytes are
// therefore read and written through the file, never through a mapping: a cut record gives short
// reads, which the caller sees as failures, and no access can fault.
//
// The record is one client's from the moment it writes a request until it has read the final
// status. A client claims it first: it takes an exclusive lock on the file's byte
// polled_claim_lock_at (an open-file lock, which the system drops when the client's process ends,
// however it ends), and writes its process id and a token of its own into the claim area, 16 bytes
// after the record's 4096 (the record's own layout is unchanged). The instance notes with each
// request it takes whose claim it came under, and looks at the claim to know whether the client is
// still there; it publishes in the area what the request in hand is doing, so that a client
// waiting for its turn can be told at once that the viewer is busy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/host/ipc_event.hpp"

namespace platform {

inline constexpr const char* polled_record_name = "Panoscope_API_shmem";
inline constexpr const char* polled_func_event_name = "Panoscope_API_func_lock";
inline constexpr const char* polled_cont_event_name = "Panoscope_API_cont_lock";
inline constexpr std::size_t polled_record_bytes = 4096;
/// The longest the instance waits for its client to take or supply one batch.
inline constexpr int polled_batch_wait_ms = 20000;
/// How often the instance's waker looks whether its record is still in place.
inline constexpr int polled_check_ms = 1500;

/// The claim area, after the record in the same file; little-endian 32-bit words.
inline constexpr std::size_t polled_claim_at = polled_record_bytes;
inline constexpr std::size_t polled_claim_bytes = 16;
/// The byte of the file whose lock is the claim (the area's first).
inline constexpr std::size_t polled_claim_lock_at = polled_claim_at;
namespace polled_claim_field {
/// Written by the client that holds the claim: its process id and its token (never 0).
inline constexpr std::size_t claimer = 0, token = 4;
/// Written by the instance: the token of the claim under which the request now in the record was
/// taken (0 for a request that no claim covered), kept with its final status; and its state.
inline constexpr std::size_t answered = 8, state = 12;
} // namespace polled_claim_field
/// What the instance does with the record, in the area's state word.
enum class PolledState : std::uint32_t {
    idle = 0,      ///< no request in hand: the claimer may write one
    serving = 1,   ///< a request is in hand until its final status
    user_wait = 2, ///< the request in hand waits for the user
    output = 3,    ///< a snapshot or print is being made
};

/// Which file a record is: its device and inode.
struct PolledFileId {
    std::uint64_t device = 0, inode = 0;
};
/// Whether the file at the record's path in dir is the one of that id, at its full size.
bool polled_record_in_place(const std::string& dir, PolledFileId id);

/// The path of the wake event of the instance whose id the record names.
std::string polled_wake_path(const std::string& dir, std::uint32_t target);

/// The mapped record and its two events.
class PolledRecord {
  public:
    /// Makes (create) or opens the record and both events in dir; nullopt with *error set when a
    /// file cannot be made, mapped or trusted. A new record is zeroed; an event that exists keeps
    /// its state.
    static std::optional<PolledRecord> open(const std::string& dir, bool create, std::string* error);

    PolledRecord(PolledRecord&& other) noexcept;
    PolledRecord& operator=(PolledRecord&& other) noexcept;
    PolledRecord(const PolledRecord&) = delete;
    PolledRecord& operator=(const PolledRecord&) = delete;
    ~PolledRecord();

    IpcEvent& func_event() { return *func_; }
    IpcEvent& cont_event() { return *cont_; }

    /// Reads out.size() bytes from offset; false when the record no longer holds them.
    bool read(std::size_t offset, std::span<std::uint8_t> out) const;
    /// Writes the bytes at offset, within the record's 4096 bytes; false when that failed.
    bool write(std::size_t offset, std::span<const std::uint8_t> bytes);
    /// Whether the file at the record's path is still this record, at its full size.
    bool intact() const;
    /// Which file this record is.
    PolledFileId id() const;

    /// Takes the claim without waiting: whether this open record now holds it (it may hold it
    /// already). Another open record, in this process or another, holding it is a refusal.
    bool take_claim();
    /// Gives the claim up, when this open record holds it.
    void release_claim();
    /// Whether another open record, of any process, holds the claim now.
    bool claim_held() const;
    /// A word of the claim area (polled_claim_field); nullopt when the file does not hold it.
    std::optional<std::uint32_t> claim_word(std::size_t field) const;
    void put_claim_word(std::size_t field, std::uint32_t v);

    /// Values by offset: 0 when the record does not hold them, and writes past it are not made.
    std::uint32_t u32(std::size_t offset) const;
    std::uint16_t u16(std::size_t offset) const;
    std::uint8_t byte(std::size_t offset) const;
    void put_u32(std::size_t offset, std::uint32_t v);
    void put_u16(std::size_t offset, std::uint16_t v);
    void put_byte(std::size_t offset, std::uint8_t v);

  private:
    PolledRecord() = default;
    std::string path_;
    int fd_ = -1;
    std::optional<IpcEvent> func_, cont_;
};

/// How a wait for the client ended.
enum class ClientWait { answered, timed_out, client_gone, stopped };

/// Waits until the event is set, the process pid ends, timeout_ms passes or *stop (when given) turns
/// true, whichever comes first; *stop is looked at every few tens of milliseconds. A process that
/// no longer exists when the wait begins counts as ended. The id is the client's word and is
/// trusted only as far as it can be checked: a process of another user cannot be the client (the
/// protocol's files are the user's own), and neither it nor one that cannot be watched for another
/// reason is watched: the wait is then on the event alone.
/// With gone, the wait also ends (client_gone) when it says so; it is asked between the slices.
ClientWait wait_for_client(const IpcEvent& event, std::uint32_t pid, int timeout_ms,
                           const std::atomic<bool>* stop = nullptr, const std::function<bool()>& gone = {});

/// Whether a process of that id exists.
bool process_alive(std::uint32_t pid);

/// The instance's wake event and the thread that waits on it: each time a client sets it, the
/// thread resets it and calls wake (from the thread: wake must be safe to call from there). Every
/// polled_check_ms meanwhile it calls lost, when given, and wakes the instance when that says the
/// record is no longer in place, so that the instance sets it up again without a client's wake.
class PolledWaker {
  public:
    /// Makes the wake event for target in dir and starts the thread; null with *error set.
    static std::unique_ptr<PolledWaker> start(const std::string& dir, std::uint32_t target,
                                              std::function<void()> wake, std::string* error,
                                              std::function<bool()> lost = {});
    ~PolledWaker();
    PolledWaker(const PolledWaker&) = delete;
    PolledWaker& operator=(const PolledWaker&) = delete;

  private:
    PolledWaker() = default;
    void run();
    std::string path_;
    std::optional<IpcEvent> event_;
    std::function<void()> wake_;
    std::function<bool()> lost_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace platform

// An idle event shared between processes: one 32-bit word in a small mapped file.
//
// The instance sets the word to 1 while its main loop waits for input and to 0 while it works;
// a client can read it or sleep until it turns 1 (futex wait on the shared word, woken by the
// instance's set), so neither side polls.
//
// Any program of the user may cut the file short. The word is therefore read and written through
// the file, never through the mapping, which serves only as the futex's address: a cut file reads
// as not signalled, and the next write or wait gives it back its word, so no access can fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class IpcEvent {
  public:
    /// Makes (or opens) the event's file at path, not signalled when made; nullopt with *error set.
    static std::optional<IpcEvent> create(const std::string& path, std::string* error);
    /// Opens an existing event; nullopt when there is none. With restore, an event whose file was
    /// cut short is given back its word (not signalled) instead of refused.
    static std::optional<IpcEvent> open(const std::string& path, bool restore = false);

    IpcEvent(IpcEvent&& other) noexcept;
    IpcEvent& operator=(IpcEvent&& other) noexcept;
    IpcEvent(const IpcEvent&) = delete;
    IpcEvent& operator=(const IpcEvent&) = delete;
    ~IpcEvent();

    /// Signals the event and wakes every waiter.
    void set();
    /// Clears it.
    void reset();
    bool is_set() const;
    /// Sleeps until the event is set or timeout_ms passes; whether it is set.
    bool wait(int timeout_ms) const;

  private:
    IpcEvent() = default;
    std::optional<std::uint32_t> read_word() const;
    void write_word(std::uint32_t v) const;
    int fd_ = -1;
    std::uint32_t* word_ = nullptr;
};

} // namespace platform

#include "CFL/CORE/file_view.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfl {
namespace {

// One live view as the handler sees it. Its owner changes it between two steps of `version`, odd
// while the change is under way, so the handler takes only a start and length that belong together.
struct GuardedPlace {
    std::atomic<std::uint64_t> version{0};
    std::atomic<std::uintptr_t> start{0}; ///< 0: the place is free
    std::atomic<std::size_t> length{0};   ///< the mapped length, whole pages
    std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct Guard {
    std::mutex lock; ///< held while places are taken or given back and while the handler is installed
    std::array<GuardedPlace, file_view_places> places;
    struct sigaction earlier {};
    bool installed = false;
};

Guard& guard() {
    static Guard g;
    return g;
}

std::size_t page_bytes() {
    static const std::size_t bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return bytes;
}

// The live view holding the address, or null. A place under change is passed over: the view being
// read when the fault came belongs to the faulting thread, which changes nothing while it waits here.
GuardedPlace* place_holding(std::uintptr_t address) {
    for (GuardedPlace& p : guard().places) {
        const std::uint64_t before = p.version.load(std::memory_order_acquire);
        if (before % 2 != 0) continue;
        const std::uintptr_t start = p.start.load(std::memory_order_acquire);
        const std::size_t length = p.length.load(std::memory_order_acquire);
        if (p.version.load(std::memory_order_acquire) != before || start == 0) continue;
        if (address >= start && address - start < length) return &p;
    }
    return nullptr;
}

// Hands a fault that is not a view's to the handler there was before, or ends the process as that
// handler's absence would: the default action once the faulting instruction runs again.
void pass_on(int signal, siginfo_t* info, void* context) {
    const struct sigaction& earlier = guard().earlier;
    if (earlier.sa_flags & SA_SIGINFO) {
        if (earlier.sa_sigaction) earlier.sa_sigaction(signal, info, context);
        return;
    }
    if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
        earlier.sa_handler(signal);
        return;
    }
    const bool sent = info == nullptr || info->si_code <= 0; // by kill or raise, not by a fault
    if (earlier.sa_handler == SIG_IGN && sent) return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    if (sent) ::raise(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    GuardedPlace* p =
        info && info->si_code > 0 ? place_holding(reinterpret_cast<std::uintptr_t>(info->si_addr)) : nullptr;
    if (p) {
        const std::uintptr_t start = p->start.load(std::memory_order_relaxed);
        const std::uintptr_t end = start + p->length.load(std::memory_order_relaxed);
        const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page_bytes() - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            p->cut.store(true, std::memory_order_relaxed);
            errno = saved;
            return;
        }
    }
    pass_on(signal, info, context);
    errno = saved;
}

// Installs the handler once; false when it cannot be, or when another has taken its place since.
bool guard_in_place(Guard& g) {
    struct sigaction now {};
    if (g.installed) {
        if (::sigaction(SIGBUS, nullptr, &now) != 0) return false;
        return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_bus_error;
    }
    struct sigaction ours {};
    ours.sa_sigaction = on_bus_error;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    if (::sigaction(SIGBUS, &ours, &g.earlier) != 0) return false;
    g.installed = true;
    return true;
}

} // namespace

std::unique_ptr<FileView> FileView::map(int fd, std::size_t size) {
    if (fd < 0 || size == 0) return nullptr;
    Guard& g = guard();
    std::lock_guard hold(g.lock);
    if (!guard_in_place(g)) return nullptr;
    GuardedPlace* free = nullptr;
    for (GuardedPlace& p : g.places)
        if (p.start.load(std::memory_order_relaxed) == 0) {
            free = &p;
            break;
        }
    if (!free) return nullptr;
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return nullptr;
    const std::size_t pages = (size + page_bytes() - 1) / page_bytes() * page_bytes();
    free->version.fetch_add(1, std::memory_order_acq_rel);
    free->cut.store(false, std::memory_order_relaxed);
    free->length.store(pages, std::memory_order_release);
    free->start.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
    free->version.fetch_add(1, std::memory_order_acq_rel);
    const auto place = static_cast<std::size_t>(free - g.places.data());
    return std::unique_ptr<FileView>(new FileView(fd, static_cast<const std::uint8_t*>(data), size, place));
}

FileView::~FileView() {
    Guard& g = guard();
    {
        // The place is given back before the pages go, so that the handler never takes an address
        // the system may already have given to another mapping for this view's.
        std::lock_guard hold(g.lock);
        GuardedPlace& p = g.places[place_];
        p.version.fetch_add(1, std::memory_order_acq_rel);
        p.start.store(0, std::memory_order_release);
        p.length.store(0, std::memory_order_release);
        p.version.fetch_add(1, std::memory_order_acq_rel);
    }
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

bool FileView::holds(std::uint64_t end) const {
    if (guard().places[place_].cut.load(std::memory_order_relaxed)) return false;
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && st.st_size >= 0 && std::uint64_t(st.st_size) >= end;
}

} // namespace cfl

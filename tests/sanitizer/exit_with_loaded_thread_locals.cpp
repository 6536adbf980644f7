// Ends while threads still hold memory only through the thread-local storage of a library loaded at
// run time, as the viewer's threads do through the OpenGL driver's. The leak check at exit must scan
// every such block and find nothing lost; a leak found, or a fault of the check itself, ends the
// program with a non-zero status.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

/// Enough threads that some thread's block starts at any place of a page the allocator hands out.
constexpr int holding_threads = 64;
std::atomic<int> threads_holding{0};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto hold = reinterpret_cast<void (*)()>(dlsym(module, "hold_thread_block"));
    if (!hold) {
        std::fprintf(stderr, "%s: no hold_thread_block\n", argv[1]);
        return 2;
    }
    hold();
    for (int i = 0; i < holding_threads; ++i)
        std::thread([hold] {
            hold();
            ++threads_holding;
            std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    while (threads_holding < holding_threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

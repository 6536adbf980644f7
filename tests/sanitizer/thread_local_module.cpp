// A library with a thread-local variable, loaded at run time by the program beside it. What each
// thread allocates here is reachable only through that thread's block of the library's
// thread-local storage, as a driver's per-thread cache is.
namespace {
thread_local int* block = nullptr;
}

extern "C" __attribute__((visibility("default"))) void hold_thread_block() {
    if (!block) block = new int[4]{1, 2, 3, 4};
}

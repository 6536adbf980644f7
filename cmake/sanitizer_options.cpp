// The address sanitizer's run-time options that every program of a sanitizer build starts with.
// ASAN_OPTIONS is read after them and can still change each one.
//
// intercept_tls_get_addr=0: the leak check at exit scans the thread-local blocks of libraries
// loaded at run time (the software OpenGL driver's code generator has one) as the runtime recorded
// them at each call of __tls_get_addr. glibc allocates such a block with malloc, and this
// toolchain's runtime tells it apart from a block of older glibc versions only by where it starts:
// when it happens to start 16 bytes into a page, the runtime takes the allocator's own chunk header
// in front of it for glibc's, records a range that is not memory, and its tracer faults on it
// ("LeakSanitizer has encountered a fatal error") after the program has ended well. Where a block
// lands depends on everything allocated before, so a change anywhere could move a test onto it or
// off it. Without the recording nothing is missed: every allocation of the dynamic loader, these
// blocks among them, is still taken as reachable and scanned for pointers.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

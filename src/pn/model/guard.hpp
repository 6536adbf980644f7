// Guarded operation mode: catching memory faults inside display-object operations.
//
// While a group is guarded, its tables hold wrappers that run the real operation under a thread-local
// guard; a memory fault (SIGSEGV or SIGBUS) inside it marks the object bad, prints a line about it and
// returns as if the operation had finished. Bad objects are skipped by every traversal from then on.
// Faults outside a guard go on to the process's own fatal handler. Validation at placement is the
// real defence; this only keeps a damaged object from ending the program.
#pragma once

#include <functional>
#include <type_traits>

#include "pn/model/display_object.hpp"

void guard_draw_install();
void guard_draw_uninstall();
void guard_locate_range_install();
void guard_locate_range_uninstall();
void guard_locate_install();
void guard_locate_uninstall();

/// Runs call(context) under a guard on this thread: true when it finished, false when a memory fault
/// was caught. The first call installs the fault handlers, which pass every fault outside a guard on
/// to the handlers installed before them: the program's fatal handler must be in place by then.
bool run_guarded_call(void (*call)(void* context), void* context);

/// Runs fn under a guard on this thread, as run_guarded_call; fn is called in place, not copied.
template <typename Fn> bool run_guarded(Fn&& fn) {
    using Callable = std::remove_reference_t<Fn>;
    return run_guarded_call([](void* f) { (*static_cast<Callable*>(f))(); },
                            const_cast<void*>(static_cast<const void*>(&fn)));
}

/// The line about one bad object (preceded once per guarded pass by the restart notice).
void bad_object_print(const display_object& object);
/// The closing report of a guarded pass, when some object was marked bad in it.
void bad_objects_report();

/// Shows the closing report's message box; unset: the report goes to the status output only.
void guard_set_report_box(std::function<void(const char* text, const char* caption)> box);

void guard_reset();

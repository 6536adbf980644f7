/*
 * Lets drawing and locating go on when an object's method hits a memory fault. Installing a group
 * replaces the entries of a method table with a wrapper that runs the saved method under a guard.
 * A fault makes the signal handler jump back to the guard, and the wrapper then marks the object
 * bad and prints it. Installs nest by count, and the outermost uninstall puts the saved methods
 * back. The signal handlers, once in place, stay for the life of the process.
 */
#include "pn/model/guard.hpp"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

#include "base/host_names.hpp"
#include "base/status.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/locate.hpp"
#include "pn/model/symbology.hpp"

namespace {

/// One group of guarded tables: its nesting count and the routines it replaced.
struct guard_group {
    int depth = 0;
    std::array<draw_method, object_type_count> saved_wire{};
    std::array<draw_method, object_type_count> saved_shaded{};
    std::array<locate_method, object_type_count> saved_locate{};
};

struct guard_state {
    guard_group draw, locate_range, locate;
    // True until the first bad object is printed; the outermost install of any group sets it
    // again.
    bool first_bad_pending = true;
    std::function<void(const char*, const char*)> report_box;
    std::once_flag handlers_installed;
    struct sigaction previous_segv {};
    struct sigaction previous_bus {};
};

guard_state& state() {
    static guard_state s;
    return s;
}

/// The guard of the calling thread: where a caught fault resumes.
struct thread_guard {
    sigjmp_buf resume;
    bool armed = false;
};
// Signal handlers are shared by the whole process, so the jump target is kept per thread: a fault
// on a thread without an armed guard goes to the earlier handlers.
thread_local thread_guard current_guard;

void chain_to_previous(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
    // The flag tells which of the two handler fields is in use. An ignored signal also ends in the
    // default action, since returning to the faulting instruction would only raise the fault
    // again.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
        previous.sa_handler(sig);
        return;
    }
    // No handler of its own: the default action ends the process.
    signal(sig, SIG_DFL);
    raise(sig);
}

void fault_handler(int sig, siginfo_t* info, void* context) {
    if (current_guard.armed) {
        // Disarmed before the jump, so a fault that comes before the guard is set up again goes to
        // the earlier handler instead of jumping back here in a loop.
        current_guard.armed = false;
        siglongjmp(current_guard.resume, 1);
    }
    // install_handlers() has already built the state, so nothing is initialised inside the signal
    // handler.
    const guard_state& s = state();
    chain_to_previous(sig == SIGBUS ? s.previous_bus : s.previous_segv, sig, info, context);
}

void install_handlers() {
    auto& s = state();
    std::call_once(s.handlers_installed, [&s] {
        struct sigaction action {};
        action.sa_sigaction = fault_handler;
        // Without SA_NODEFER the signal would stay blocked after the jump, and the next fault on
        // this thread would end the process instead of being caught.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &s.previous_segv);
        sigaction(SIGBUS, &action, &s.previous_bus);
    });
}

void mark_bad(display_object& object) {
    object.flags |= object_flag::bad;
    bad_object_print(object);
}

// A damaged object can hold any type value, so it is checked before it serves as an index. Objects
// that fail are passed over without being marked.
bool typed(const display_object& o) {
    return o.type >= 0 && o.type < object_type_count;
}

void guarded_draw_wire(display_object& o, const view_record& view) {
    if (!typed(o)) return;
    // The method comes from the saved copy, since the live table now holds this wrapper.
    draw_method m = state().draw.saved_wire[std::size_t(o.type)];
    if (!run_guarded([&] { m(o, view); })) mark_bad(o);
}
void guarded_draw_shaded(display_object& o, const view_record& view) {
    if (!typed(o)) return;
    draw_method m = state().draw.saved_shaded[std::size_t(o.type)];
    if (!run_guarded([&] { m(o, view); })) mark_bad(o);
}
void guarded_locate_range(display_object& o, const pick_ray& ray, hit_list& hits, const view_record& view,
                          bool one) {
    if (!typed(o)) return;
    locate_method m = state().locate_range.saved_locate[std::size_t(o.type)];
    if (!run_guarded([&] { m(o, ray, hits, view, one); })) {
        // The jump cut the locate method short at an arbitrary point, so locate_recover() runs
        // before anything else is done with the object.
        locate_recover();
        mark_bad(o);
    }
}
void guarded_locate(display_object& o, const pick_ray& ray, hit_list& hits, const view_record& view,
                    bool one) {
    if (!typed(o)) return;
    locate_method m = state().locate.saved_locate[std::size_t(o.type)];
    if (!run_guarded([&] { m(o, ray, hits, view, one); })) {
        locate_recover();
        mark_bad(o);
    }
}

// Runs only as a group's depth goes from 0 to 1. A second run would save the wrapper as the
// original, and the wrapper would then call itself without end.
template <typename Table, typename Saved, typename Wrapper>
void swap_in(Table& table, Saved& saved, Wrapper wrapper) {
    for (int i = 0; i < object_type_count; ++i) {
        saved[std::size_t(i)] = table[std::size_t(i)];
        table[std::size_t(i)] = wrapper;
    }
}
template <typename Table, typename Saved> void swap_back(Table& table, const Saved& saved) {
    for (int i = 0; i < object_type_count; ++i)
        table[std::size_t(i)] = saved[std::size_t(i)];
}

} // namespace

bool run_guarded_call(void (*call)(void*), void* context) {
    install_handlers();
    // The outer guard is kept here and put back at the end, so guarded calls can nest: after an
    // inner fault the outer guard is armed with its own target again. The copy isn't changed after
    // sigsetjmp, so it still holds its value after the jump.
    thread_guard saved = current_guard;
    bool finished = true;
    // No signal mask is saved: the handler runs with SA_NODEFER and an empty mask of its own, so a
    // caught fault leaves the thread's mask as it was, and saving it would cost a system call.
    if (sigsetjmp(current_guard.resume, 0) == 0) {
        current_guard.armed = true;
        call(context);
    } else {
        finished = false;
    }
    current_guard = saved;
    return finished;
}

void guard_draw_install() {
    auto& s = state();
    // Two installs followed by one uninstall leave the depth at 1 and the wrappers in place; the
    // second uninstall restores the tables.
    if (s.draw.depth++ == 0) {
        s.first_bad_pending = true;
        auto& t = object_methods();
        swap_in(t.draw_wire, s.draw.saved_wire, guarded_draw_wire);
        swap_in(t.draw_shaded, s.draw.saved_shaded, guarded_draw_shaded);
    }
}
void guard_draw_uninstall() {
    auto& s = state();
    // An uninstall without a matching install is ignored, so the depth can't go below 0.
    if (s.draw.depth > 0 && --s.draw.depth == 0) {
        auto& t = object_methods();
        swap_back(t.draw_wire, s.draw.saved_wire);
        swap_back(t.draw_shaded, s.draw.saved_shaded);
    }
}
void guard_locate_range_install() {
    auto& s = state();
    // This group has its own depth and saved methods, so it can be installed and removed
    // independently of the draw and locate groups.
    if (s.locate_range.depth++ == 0) {
        s.first_bad_pending = true;
        swap_in(object_methods().locate_range, s.locate_range.saved_locate, guarded_locate_range);
    }
}
void guard_locate_range_uninstall() {
    auto& s = state();
    if (s.locate_range.depth > 0 && --s.locate_range.depth == 0)
        swap_back(object_methods().locate_range, s.locate_range.saved_locate);
}
void guard_locate_install() {
    auto& s = state();
    if (s.locate.depth++ == 0) {
        s.first_bad_pending = true;
        swap_in(object_methods().locate, s.locate.saved_locate, guarded_locate);
    }
}
void guard_locate_uninstall() {
    auto& s = state();
    if (s.locate.depth > 0 && --s.locate.depth == 0)
        swap_back(object_methods().locate, s.locate.saved_locate);
}

void bad_object_print(const display_object& object) {
    auto& s = state();
    if (s.first_bad_pending) {
        base::print_status("Restarted with error handlers, marking bad objects");
        s.first_bad_pending = false;
    }
    // An object without symbology is printed with level 0, colour 0 and an empty file name; a file
    // number outside the table also leaves the name empty.
    int level = object.symbology ? object.symbology->level : 0;
    int colour = object.symbology ? object.symbology->colour_index : 0;
    std::string file;
    if (object.symbology)
        if (const file_entry* e = file_table_entry(object.symbology->file_number)) file = e->name;
    base::print_status("Bad object id = 0x%lx, Type = %s, Level = %2d, Color = %2d, File = %s",
                       static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&object)),
                       object_type_name(object.type), level, colour, base::text_of_host_name(file));
}

void bad_objects_report() {
    auto& s = state();
    // The flag is still set when no object was marked since the last outermost install, so a run
    // without faults ends silently.
    if (s.first_bad_pending) return;
    base::print_status("Error handlers uninstalled, bad objects will not display");
    if (s.report_box)
        s.report_box("Bad Object(s) found and disabled\nSee Text Window for Details\nPanoscope will attempt "
                     "to continue",
                     "Panoscope");
}

void guard_set_report_box(std::function<void(const char*, const char*)> box) {
    state().report_box = std::move(box);
}

// The report box and the signal handlers are kept.
void guard_reset() {
    auto& s = state();
    s.draw.depth = s.locate.depth = s.locate_range.depth = 0;
    s.first_bad_pending = true;
}

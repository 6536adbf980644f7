#include "platform/stop_request.hpp"

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

namespace platform {

namespace {

/// The request and the pipe that wakes the screen: plain lock-free words, so that a signal handler
/// may touch them.
volatile std::sig_atomic_t requested_signal = 0;
std::atomic<int> wake_write_end{-1};
std::atomic<bool> held{false};
/// The thread that handles stop signals, once named.
pthread_t stop_thread{};
std::atomic<bool> stop_thread_named{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

/// Ends an open pop-up menu and the modal dialog on top as cancelled; their callers then meet the
/// request in their next wait.
void end_modal_dialog() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void handle_stops_on_this_thread() noexcept {
    stop_thread = pthread_self();
    stop_thread_named.store(true);
}

bool pass_stop_to_its_thread(int signal) noexcept {
    if (!stop_thread_named.load() || pthread_equal(pthread_self(), stop_thread)) return false;
    pthread_kill(stop_thread, signal);
    return true;
}

void request_stop(int signal) noexcept {
    if (held.load()) return;
    if (requested_signal == 0) requested_signal = signal;
    const int fd = wake_write_end.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up; nothing to do when the write fails.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
}

int pending_stop() noexcept {
    // A request that slipped in while the hold was being set is not handed to the waits either.
    return held.load() ? 0 : int(requested_signal);
}

int take_stop() noexcept {
    const int signal = held.load() ? 0 : int(requested_signal);
    requested_signal = 0;
    return signal;
}

void watch_stop_requests() {
    if (wake_write_end.load() >= 0 || !QCoreApplication::instance()) return;
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    const int read_end = ends[0];
    QObject::connect(notifier, &QSocketNotifier::activated, [read_end] {
        drain(read_end);
        if (pending_stop() != 0) end_modal_dialog();
    });
    wake_write_end.store(ends[1]);
    // A request that came before the pipe existed still ends an open dialog.
    if (pending_stop() != 0) request_stop(requested_signal);
}

void hold_stop_requests() noexcept {
    held.store(true);
    requested_signal = 0;
}

void reset_stop_requests() noexcept {
    held.store(false);
    requested_signal = 0;
}

} // namespace platform

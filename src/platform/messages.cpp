// The queue itself, and the waits that look at the screen's events while they block.
#include "platform/messages.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/clock.hpp"
#include "platform/stop_request.hpp"

namespace platform {

// Messages from any thread go into one mutex-guarded queue and leave it oldest first. A waiting
// thread blocks in one of two ways: the GUI thread sleeps in Qt's event dispatcher so that screen
// events still run, while other threads sleep on the condition variable. Posting therefore has to
// reach both kinds of sleeper. Each wait looks at the queue again after waking, since a wake-up
// alone does not mean that a message is there.
void present();

namespace {

struct QueueState {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<Message> messages;
};

QueueState& queue() {
    static QueueState state;
    return state;
}

bool on_gui_thread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Notifying the condition variable does not reach a GUI thread blocked in the dispatcher, so that
// one is woken here. Without an application or dispatcher this does nothing.
void wake_gui() {
    if (auto* app = QCoreApplication::instance()) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance(app->thread())) dispatcher->wakeUp();
    }
}

void process_screen_events() {
    if (on_gui_thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool has_messages() {
    std::lock_guard guard(queue().lock);
    return !queue().messages.empty();
}

bool is_mouse(MessageKind kind) {
    return kind == MessageKind::mouse_move || kind == MessageKind::button_down ||
           kind == MessageKind::button_up;
}

} // namespace

void post(Message message) {
    message.time = now_ms();
    {
        // The lock's scope ends before the notification, so a woken thread need not wait for the
        // poster to release it.
        std::lock_guard guard(queue().lock);
        queue().messages.push_back(message);
    }
    queue().posted.notify_all();
    if (!on_gui_thread()) wake_gui();
}

void post_user(std::int32_t code, std::int64_t value) {
    Message m;
    m.kind = MessageKind::user;
    m.a = code;
    m.b = value;
    post(m);
}

std::optional<Message> take() {
    process_screen_events();
    return take_queued();
}

std::optional<Message> take_queued() {
    std::lock_guard guard(queue().lock);
    if (queue().messages.empty()) return std::nullopt;
    Message m = queue().messages.front();
    queue().messages.pop_front();
    return m;
}

bool peek_mouse() {
    std::lock_guard guard(queue().lock);
    for (const auto& m : queue().messages)
        if (is_mouse(m.kind)) return true;
    return false;
}

bool wait(std::uint64_t deadline_ms) {
    present();
    process_screen_events();
    // Checked before the deadline: wait(0) acts as a poll and still returns true when a message is
    // queued.
    if (has_messages()) return true;
    if (!on_gui_thread()) {
        std::unique_lock guard(queue().lock);
        while (queue().messages.empty()) {
            const std::uint64_t now = now_ms();
            // Returning here also keeps the unsigned subtraction below from wrapping, as it would
            // with deadline 1000 and now 1005.
            if (now >= deadline_ms) return false;
            queue().posted.wait_for(guard, std::chrono::milliseconds(deadline_ms - now));
        }
        return true;
    }
    // On the screen's thread: block in the event dispatcher, which a post from another thread,
    // the deadline's timer or a stop request wakes.
    watch_stop_requests();
    while (!has_messages()) {
        if (pending_stop() != 0) return false;
        const std::uint64_t now = now_ms();
        if (now >= deadline_ms) return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        // The cap, about 12.4 days in milliseconds, keeps the value within int; a longer wait goes
        // round the loop again with a new timer.
        timer.start(int(std::min<std::uint64_t>(deadline_ms - now, 1u << 30)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        present();
    }
    return true;
}

void wait_forever() {
    present();
    process_screen_events();
    while (!has_messages()) {
        if (!on_gui_thread()) {
            std::unique_lock guard(queue().lock);
            // The predicate runs with the lock held, so it reads the queue directly;
            // has_messages() would lock the same non-recursive mutex again.
            queue().posted.wait(guard, [] { return !queue().messages.empty(); });
            return;
        }
        watch_stop_requests();
        if (pending_stop() != 0) return;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        present();
    }
}

void wake() {
    queue().posted.notify_all();
    wake_gui();
}

void clear_messages() {
    std::lock_guard guard(queue().lock);
    queue().messages.clear();
}

} // namespace platform

/*
 * Jobs run on threads that sleep between them. A posted job only joins a queue; start releases the
 * first, and each thread releases the next before running its own, so one wake sets the whole
 * queue going. One mutex guards the queue, the worker flags and the running count, which wait_all
 * watches until it reaches zero.
 */
#include "pn/render/worker_pool.hpp"

worker_pool::~worker_pool() {
    wait_all();
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (auto& w : workers_)
            w->job_event.notify_one();
    }
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

std::error_code worker_pool::post(std::function<void()> job, bool ahead) {
    std::lock_guard guard(lock_);
    worker* idle = nullptr;
    for (auto& w : workers_)
        if (!w->busy) {
            idle = w.get();
            break;
        }
    if (!idle) {
        // Room is made before the thread exists: were push_back to throw afterwards, the worker
        // would be destroyed with its thread still joinable, which ends the program.
        workers_.reserve(workers_.size() + 1);
        auto w = std::make_unique<worker>();
        worker& started = *w;
        try {
            started.thread = std::thread([this, &started] { serve(started); });
        } catch (const std::system_error& e) {
            return e.code();
        }
        workers_.push_back(std::move(w));
        idle = &started;
    }
    idle->job = std::move(job);
    idle->busy = true;
    idle->released = false;
    if (ahead)
        waiting_.push_front(idle);
    else
        waiting_.push_back(idle);
    ++running_;
    return {};
}

worker_pool::worker* worker_pool::release_next() {
    if (waiting_.empty()) return nullptr;
    worker* next = waiting_.front();
    waiting_.pop_front();
    next->released = true;
    return next;
}

void worker_pool::start() {
    worker* first = nullptr;
    {
        std::lock_guard guard(lock_);
        first = release_next();
    }
    if (first) first->job_event.notify_one();
}

void worker_pool::wait_all() {
    start();
    std::unique_lock guard(lock_);
    done_event_.wait(guard, [&] { return running_ == 0; });
}

std::size_t worker_pool::size() const {
    std::lock_guard guard(lock_);
    return workers_.size();
}

void worker_pool::serve(worker& w) {
    std::unique_lock guard(lock_);
    for (;;) {
        // The flags are tested again on every wake, so a spurious one runs nothing.
        w.job_event.wait(guard, [&] { return (w.busy && w.released) || stopping_; });
        if (!(w.busy && w.released)) return;
        std::function<void()> job = std::move(w.job);
        w.job = nullptr;
        worker* next = release_next();
        guard.unlock();
        if (next) next->job_event.notify_one();
        job();
        // The job's captures are destroyed outside the lock and before the job counts as returned.
        job = nullptr;
        guard.lock();
        w.busy = false;
        w.released = false;
        --running_;
        done_event_.notify_all();
    }
}

// Threads kept from one update to the next, each running the jobs it is handed.
//
// Starting fourteen threads took the GUI thread over a millisecond before the walk of every update
// could begin, and each new thread grew its scratch buffers again from nothing. The pool starts a
// thread only when more jobs run at once than ever before, and keeps it asleep until the next job.
// Waking a sleeping thread is itself a system call that the waker pays for, so the caller wakes only
// the first of the jobs it handed out, and each thread wakes the next as it starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

class worker_pool {
  public:
    worker_pool() = default;
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    /// Runs the jobs still waiting, waits for them, then ends every thread.
    ~worker_pool();

    /// Hands `job` to an idle thread, starting a thread when none is idle; it runs once start is
    /// called, after the jobs handed out before it, or before them when `ahead`. An empty code when
    /// the job will run; else the reason no thread could be started, and the job is not run. What a
    /// job leaves in its thread's thread-local storage stays for the next job on that thread.
    std::error_code post(std::function<void()> job, bool ahead = false);
    /// Lets the jobs handed out so far run, in their order.
    void start();
    /// Starts the jobs handed out and waits until every one has returned.
    void wait_all();
    /// Threads started so far.
    std::size_t size() const;

  private:
    struct worker {
        std::thread thread;
        std::condition_variable job_event; ///< its job may run, or the pool ends
        std::function<void()> job;
        bool busy = false;     ///< a job is handed to it and has not returned
        bool released = false; ///< its job may run
    };
    void serve(worker& w);
    /// The next handed-out job that may run, marked so; null when none waits.
    worker* release_next();

    mutable std::mutex lock_;
    std::condition_variable done_event_; ///< a job returned
    std::vector<std::unique_ptr<worker>> workers_;
    std::deque<worker*> waiting_; ///< handed a job that may not run yet, in handing order
    std::size_t running_ = 0;     ///< jobs handed out and not returned
    bool stopping_ = false;
};

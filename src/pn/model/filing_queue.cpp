#include "pn/model/filing_queue.hpp"

#include <system_error>

namespace {

/// Looks at the other side this many times, pausing between looks, before sleeping: objects come
/// about a microsecond apart while a file loads, far sooner than a sleep and a wake-up would take.
constexpr int spin_looks = 1 << 14;
/// The consumer makes its progress known at least this often within a long run of objects.
constexpr std::uint64_t publish_every = 64;

/// The queue whose consumer runs on this thread, and the one this thread hands objects to, if any.
thread_local const filing_queue* consumer_here = nullptr;
thread_local const filing_queue* producer_here = nullptr;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

filing_queue::~filing_queue() {
    // At exit the objects still queued may already be freed with the rest of the model, and a tree
    // that nobody reads any more needs them no more.
    discarding_.store(true, std::memory_order_release);
    stop();
}

void filing_queue::stop() {
    if (!thread_.joinable()) return;
    // A null entry ends the consumer after everything queued before it.
    if (handed_ - known_tail_ >= capacity) {
        publish_head();
        known_tail_ = wait_for_tail(handed_ - capacity + 1);
    }
    ring_[handed_ % capacity] = nullptr;
    ++handed_;
    publish_head();
    head_.notify_one();
    thread_.join();
}

bool filing_queue::hand(display_object& object) {
    rethrow_failure();
    if (unavailable_) return false;
    if (!started_) {
        started_ = true;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            unavailable_ = true;
            return false;
        }
    }
    producer_here = this;
    if (handed_ - known_tail_ >= capacity) {
        known_tail_ = tail_.load(std::memory_order_acquire);
        if (handed_ - known_tail_ >= capacity) {
            publish_head();
            known_tail_ = wait_for_tail(handed_ - capacity + 1);
        }
    }
    ring_[handed_ % capacity] = &object;
    ++handed_;
    if (handed_ - head_.load(std::memory_order_relaxed) >= publish_batch) publish_head();
    return true;
}

void filing_queue::publish_head() {
    head_.store(handed_, std::memory_order_seq_cst);
    if (consumer_sleeping_.load(std::memory_order_seq_cst)) head_.notify_one();
}

void filing_queue::settle() {
    if (consumer_here == this) return;
    if (producer_here == this && head_.load(std::memory_order_relaxed) != handed_) publish_head();
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    if (tail_.load(std::memory_order_acquire) != head) wait_for_tail(head);
    rethrow_failure();
}

std::uint64_t filing_queue::wait_for_tail(std::uint64_t count) {
    for (int i = 0; i < spin_looks; ++i) {
        const std::uint64_t tail = tail_.load(std::memory_order_acquire);
        if (tail >= count) return tail;
        cpu_relax();
    }
    for (;;) {
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        std::uint64_t tail = tail_.load(std::memory_order_seq_cst);
        if (tail < count) tail_.wait(tail, std::memory_order_seq_cst);
        waiters_.fetch_sub(1, std::memory_order_relaxed);
        tail = tail_.load(std::memory_order_acquire);
        if (tail >= count) return tail;
    }
}

std::uint64_t filing_queue::wait_for_head(std::uint64_t tail) {
    for (int i = 0; i < spin_looks; ++i) {
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        if (head != tail) return head;
        cpu_relax();
    }
    for (;;) {
        consumer_sleeping_.store(true, std::memory_order_seq_cst);
        std::uint64_t head = head_.load(std::memory_order_seq_cst);
        if (head == tail) head_.wait(tail, std::memory_order_seq_cst);
        consumer_sleeping_.store(false, std::memory_order_relaxed);
        head = head_.load(std::memory_order_acquire);
        if (head != tail) return head;
    }
}

void filing_queue::publish(std::uint64_t tail) {
    tail_.store(tail, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) != 0) tail_.notify_all();
}

void filing_queue::run() {
    consumer_here = this;
    std::uint64_t tail = 0;
    for (;;) {
        std::uint64_t head = head_.load(std::memory_order_acquire);
        if (head == tail) head = wait_for_head(tail);
        for (; tail != head; ++tail) {
            display_object* object = ring_[tail % capacity];
            if (!object) {
                publish(tail + 1);
                return;
            }
            if (!failed_.load(std::memory_order_acquire) && !discarding_.load(std::memory_order_acquire)) {
                try {
                    file_(*object);
                } catch (...) {
                    failure_ = std::current_exception();
                    failed_.store(true, std::memory_order_release);
                }
            }
            if ((tail + 1) % publish_every == 0) publish(tail + 1);
        }
        publish(tail);
    }
}

void filing_queue::rethrow_failure() {
    if (!failed_.load(std::memory_order_acquire)) return;
    std::exception_ptr failure = std::move(failure_);
    failure_ = nullptr;
    failed_.store(false, std::memory_order_release);
    std::rethrow_exception(failure);
}

// Hands display objects, in the order they come, to a thread of its own that files each of them.
//
// The loading thread makes an object every microsecond or so; filing it in the octree is mostly
// waiting on nodes that are no longer in the cache, and nothing the loading thread does next depends
// on where an object was filed. So the loading thread hands the object on and goes on with the next
// element, while the filing thread files the objects one after the other, in the order handed, so
// that the tree and its lists come out exactly as if the loading thread had filed them itself.
//
// The queue has one producer and one consumer. Whoever reads or changes what the filing thread
// writes calls settle() first; it returns once every object handed on has been filed.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>

struct display_object;

class filing_queue {
  public:
    /// Files one object; may throw (the failure is handed back to the producer).
    using file_function = void (*)(display_object&);

    explicit filing_queue(file_function file) : file_(file) {}
    filing_queue(const filing_queue&) = delete;
    filing_queue& operator=(const filing_queue&) = delete;
    /// Stops the thread, passing over what is still queued.
    ~filing_queue();

    /// Queues the object for filing, starting the thread on first use. False when no thread could be
    /// had: the caller then files the object itself. Throws the failure of an earlier filing, after
    /// which nothing further is filed here.
    bool hand(display_object& object);
    /// Returns once every object handed on is filed, or at once on the filing thread itself or when
    /// nothing is pending; throws the failure of a filing (once). Another thread than the producer
    /// may settle only while the producer waits for it (the producer settles before it waits), or
    /// it would not see the objects handed on last.
    void settle();

  private:
    /// Objects queued at most; the producer waits for room beyond.
    static constexpr std::size_t capacity = 1024;
    /// The producer makes what it handed on known this many objects at a time (and whenever it
    /// settles): made known one by one, every object would pull the count's cache line across.
    static constexpr std::uint64_t publish_batch = 32;

    void run();
    /// Waits until the consumer's count reaches `count`; returns the count seen.
    std::uint64_t wait_for_tail(std::uint64_t count);
    /// Waits on the consumer's side until the producer's count passes `tail`; returns it.
    std::uint64_t wait_for_head(std::uint64_t tail);
    /// Makes the consumer's count known and wakes whoever waits on it.
    void publish(std::uint64_t tail);
    /// Makes the objects handed on known to the consumer, waking it if it sleeps.
    void publish_head();
    void rethrow_failure();
    void stop();

    /// Cache lines apart, so that what one side writes does not take the other side's line away.
    static constexpr std::size_t line = 64;

    file_function file_;
    std::array<display_object*, capacity> ring_{};
    // Written by the producer.
    alignas(line) std::atomic<std::uint64_t> head_{0}; ///< objects handed on and made known
    std::uint64_t handed_ = 0;                         ///< objects handed on, some perhaps not yet made known
    std::uint64_t known_tail_ = 0;                     ///< the producer's last look at tail_
    bool started_ = false;
    bool unavailable_ = false;
    std::thread thread_;
    // Written by the consumer.
    alignas(line) std::atomic<std::uint64_t> tail_{0}; ///< objects filed or passed over
    std::atomic<bool> consumer_sleeping_{false};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;          ///< written by the consumer before failed_ is set
    std::atomic<bool> discarding_{false}; ///< set as the queue ends: what is left is passed over
    // Written by whoever waits.
    alignas(line) std::atomic<int> waiters_{0}; ///< threads waiting on tail_
};

#include "pn/model/model_store.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "pn/model/file_table.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "vhl/geometry_records.hpp"

namespace {

// Every record here holds floats, 32-bit words, doubles and pointers: 8 bytes is all they need, and
// rounding to more would cost a few bytes on most of them.
constexpr std::size_t record_alignment = 8;

/// Writing one byte every this many bytes touches every page of a block (the smallest page size of
/// the hosts the program runs on; a larger page is only touched more than once).
constexpr std::size_t page_stride = 4096;

/// The thread that makes blocks ready and what it hands over.
class block_supplier {
  public:
    block_supplier() = default;
    block_supplier(const block_supplier&) = delete;
    block_supplier& operator=(const block_supplier&) = delete;
    ~block_supplier() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

    std::unique_ptr<std::byte[]> take() {
        std::unique_ptr<std::byte[]> block;
        {
            const std::lock_guard lock(mutex_);
            if (!ready_.empty()) {
                block = std::move(ready_.back());
                ready_.pop_back();
            }
            start_locked();
        }
        wake_.notify_one();
        return block;
    }

    std::size_t ready_count() {
        const std::lock_guard lock(mutex_);
        return ready_.size();
    }

  private:
    void start_locked() {
        if (started_) return;
        started_ = true;
        try {
            worker_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the arena makes its own blocks, as it does when none is ready.
        }
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock,
                       [this] { return stopping_ || ready_.size() < model_block_supply::blocks_ahead; });
            if (stopping_) return;
            lock.unlock();
            std::unique_ptr<std::byte[]> block = make_ready();
            lock.lock();
            if (!block) {
                // Out of memory here is not out of memory for the loader, which tries again itself.
                wake_.wait(lock, [this] { return stopping_ || ready_.empty(); });
                if (stopping_) return;
                continue;
            }
            ready_.push_back(std::move(block));
        }
    }

    static std::unique_ptr<std::byte[]> make_ready() {
        std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[model_arena::block_bytes]);
        if (!block) return block;
        volatile std::byte* bytes = block.get();
        for (std::size_t i = 0; i < model_arena::block_bytes; i += page_stride)
            bytes[i] = std::byte{0};
        return block;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::unique_ptr<std::byte[]>> ready_;
    bool started_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

block_supplier& supplier() {
    static block_supplier s;
    return s;
}

struct model_store_state {
    model_arena arena;
    model_arena surface_storage; ///< the surfaces' records and arrays, apart from the arena's count
    std::size_t surfaces = 0;
};

model_store_state& store() {
    static model_store_state s;
    return s;
}

} // namespace

std::size_t model_arena::rounded(std::size_t n) {
    return (n + record_alignment - 1) & ~(record_alignment - 1);
}

void* model_arena::allocate(std::size_t n) {
    n = rounded(n);
    if (n > left) {
        std::size_t size = std::max(block_bytes, n + record_alignment);
        // Left unfilled: every record is value-initialised where it is made, so clearing the block
        // first would only write each byte twice.
        std::unique_ptr<std::byte[]> block;
        if (size == block_bytes) block = model_block_supply::take();
        if (!block) block = std::make_unique_for_overwrite<std::byte[]>(size);
        blocks.push_back(std::move(block));
        bytes_reserved += size;
        std::byte* start = blocks.back().get();
        std::size_t misalign = reinterpret_cast<std::uintptr_t>(start) % record_alignment;
        std::size_t skip = misalign ? record_alignment - misalign : 0;
        cursor = start + skip;
        left = size - skip;
        bytes_used += skip;
    }
    void* p = cursor;
    cursor += n;
    left -= n;
    bytes_used += n;
    return p;
}

std::unique_ptr<std::byte[]> model_block_supply::take() {
    return supplier().take();
}

std::size_t model_block_supply::ready_count() {
    return supplier().ready_count();
}

std::size_t model_surface_count() {
    return store().surfaces;
}

model_arena& model_memory() {
    return store().arena;
}

void* model_surface_storage(std::size_t bytes) {
    try {
        return store().surface_storage.allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void model_keep_surface(GBspSurface* surface) {
    if (surface) ++store().surfaces;
}

void model_reset() {
    handles_clear();
    octree_reset();
    symbology_reset();
    file_table_reset();
    guard_reset();
    store().surfaces = 0;
    store().surface_storage = model_arena{};
    store().arena = model_arena{};
}

// Four-byte references to the records that many display objects share.
//
// A million objects point at a few thousand symbology and display-set membership records. An object
// names such a record by its place in a table of every record of that type referenced so far, which
// takes half the bytes of a pointer in each object. The table only grows: a record keeps its place
// for the whole run (the places of records freed with a model are simply not met again), and its
// entries never move, so that draw threads read them while the loading thread adds more.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

/// The table of the records of type T that objects have referenced; place 0 is null.
template <typename T> class shared_ref_table {
  public:
    static constexpr unsigned block_shift = 12;
    static constexpr std::uint32_t block_size = std::uint32_t(1) << block_shift;
    static constexpr std::uint32_t block_count = 4096;

    static T* at(std::uint32_t place) {
        return place ? data().blocks[place >> block_shift][place & (block_size - 1)] : nullptr;
    }

    /// The record's place, given it on its first use (throws std::length_error past 16.7 million
    /// records).
    static std::uint32_t place_of(T* record) {
        if (!record) return 0;
        thread_local T* last_record = nullptr;
        thread_local std::uint32_t last_place = 0;
        if (record == last_record) return last_place;
        table& t = data();
        std::lock_guard guard(t.lock);
        auto [found, added] = t.places.try_emplace(record, t.used);
        if (added) {
            const std::uint32_t place = t.used;
            if (place >> block_shift >= block_count) {
                t.places.erase(found);
                throw std::length_error("too many shared records for four-byte references");
            }
            auto& block = t.blocks[place >> block_shift];
            if (!block) block = std::make_unique<T*[]>(block_size);
            block[place & (block_size - 1)] = record;
            ++t.used;
        }
        last_record = record;
        last_place = found->second;
        return found->second;
    }

  private:
    struct table {
        std::array<std::unique_ptr<T*[]>, block_count> blocks;
        std::unordered_map<const T*, std::uint32_t> places;
        std::uint32_t used = 1;
        std::mutex lock;
    };
    static table& data() {
        static table t;
        return t;
    }
};

/// A reference to a shared record of type T, used like a pointer to it.
template <typename T> class shared_ref {
  public:
    shared_ref() = default;
    shared_ref(T* record) : place_(shared_ref_table<T>::place_of(record)) {}
    shared_ref& operator=(T* record) {
        place_ = shared_ref_table<T>::place_of(record);
        return *this;
    }

    T* get() const { return shared_ref_table<T>::at(place_); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

  private:
    std::uint32_t place_ = 0;
};

#include "rdzeps/zeps_byte_source.hpp"

#include <algorithm>
#include <span>

bool zeps_byte_source::open(const std::string& path, std::size_t window_bytes) {
    close();
    file_ = base::RegularFile::open(path);
    failure_ = file_.failure();
    if (!file_.is_open()) return false;
    size_ = static_cast<std::size_t>(file_.size());
    wanted_ = std::max<std::size_t>(window_bytes, 1);
    return true;
}

void zeps_byte_source::close() {
    file_.close();
    window_.reset();
    capacity_ = 0;
    size_ = 0;
    shrunk_ = false;
    start_ = 0;
    length_ = 0;
}

const std::uint8_t* zeps_byte_source::refill(std::size_t offset, std::size_t count) {
    if (count > size_ || offset > size_ - count) return nullptr;
    // No larger than the file needs, and never smaller than what is asked for at once.
    const std::size_t capacity = std::max(std::min(wanted_, size_), count);
    if (capacity > capacity_) {
        // Every byte handed out is read from the file first, so the window is not cleared.
        window_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        capacity_ = capacity;
    }
    const std::size_t asked = std::min(capacity_, size_ - offset);
    const std::size_t got = file_.read_at(offset, std::span(window_.get(), asked));
    start_ = offset;
    length_ = got;
    if (got < asked) {
        size_ = offset + got;
        shrunk_ = true;
    }
    return got >= count ? window_.get() : nullptr;
}

void zeps_byte_source::recheck_size() {
    if (!file_.is_open()) return;
    const std::uint64_t now = file_.current_size();
    if (now >= size_) return;
    size_ = static_cast<std::size_t>(now);
    shrunk_ = true;
    // Bytes the window read before the file shrank are not handed out beyond its end.
    length_ = start_ >= size_ ? 0 : std::min(length_, size_ - start_);
}

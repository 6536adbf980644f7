#include "rdzeps/zeps_byte_source.hpp"

#include <algorithm>
#include <span>

bool zeps_byte_source::open(const std::string& path, std::size_t window_bytes) {
    close();
    file_ = base::RegularFile::open(path);
    failure_ = file_.failure();
    if (!file_.is_open()) return false;
    // Before the first byte is read: a file written from now on differs from it.
    read_stamp_ = file_.stamp();
    size_ = static_cast<std::size_t>(read_stamp_ ? read_stamp_->size : file_.size());
    wanted_ = std::max<std::size_t>(window_bytes, 1);
    return true;
}

void zeps_byte_source::close() {
    file_.close();
    main_ = window{};
    aside_ = window{};
    size_ = 0;
    shrunk_ = false;
    read_stamp_.reset();
    watch_ = false;
    changed_ = false;
    reached_ = 0;
}

void zeps_byte_source::afresh() {
    if (!file_.is_open()) return;
    read_stamp_ = file_.stamp();
    size_ = static_cast<std::size_t>(read_stamp_ ? read_stamp_->size : file_.current_size());
    shrunk_ = false;
    changed_ = false;
    reached_ = 0;
    main_.length = main_.start = 0;
    aside_.length = aside_.start = 0;
}

bool zeps_byte_source::read_is_sound(window& w, std::size_t offset) {
    if (!watch_) return true;
    const std::optional<base::FileStamp> now = file_.stamp();
    if (now == read_stamp_) return true;
    // A file only cut shorter keeps what it holds: the short reads find where it now ends.
    if (now && read_stamp_ && now->size < read_stamp_->size && now->device == read_stamp_->device &&
        now->inode == read_stamp_->inode)
        return true;
    w.length = 0;
    changed_ = true;
    size_ = std::min(size_, offset);
    return false;
}

const std::uint8_t* zeps_byte_source::refill(window& w, std::size_t offset, std::size_t count,
                                             std::size_t wanted) {
    if (changed_ || count > size_ || offset > size_ - count) return nullptr;
    // No larger than the file needs, and never smaller than what is asked for at once.
    const std::size_t capacity = std::max(std::min(wanted, size_), count);
    if (capacity > w.capacity) {
        // Every byte handed out is read from the file first, so the window is not cleared.
        w.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        w.capacity = capacity;
    }
    const std::size_t asked = std::min(capacity, size_ - offset);
    const std::size_t got = file_.read_at(offset, std::span(w.bytes.get(), asked));
    w.start = offset;
    w.length = got;
    if (!read_is_sound(w, offset)) return nullptr;
    reached_ = std::max(reached_, offset + got);
    if (got < asked) {
        // Where the file ends now, which may lie before this read's offset when it was cut back
        // past bytes read earlier.
        size_ = std::min(offset + got, static_cast<std::size_t>(file_.current_size()));
        shrunk_ = true;
        w.length = offset >= size_ ? 0 : std::min(got, size_ - offset);
    }
    return w.length >= count ? w.bytes.get() : nullptr;
}

std::span<const std::uint8_t> zeps_byte_source::from_aside(std::size_t offset, std::size_t count,
                                                           std::size_t end) {
    const std::uint8_t* p = nullptr;
    if (aside_.holds(offset, count))
        p = aside_.bytes.get() + (offset - aside_.start);
    else if (main_.holds(offset, count))
        return from(offset, count);
    else {
        const std::size_t range = end > offset ? end - offset : wanted_;
        p = refill(aside_, offset, count, std::max(std::min(range, wanted_), count));
    }
    if (!p) return {};
    return {p, aside_.length - (offset - aside_.start)};
}

bool zeps_byte_source::hold_aside(std::size_t offset, std::size_t count) {
    if (count == 0 || aside_.holds(offset, count)) return count > 0;
    return refill(aside_, offset, count, count) != nullptr;
}

void zeps_byte_source::recheck_size() {
    if (!file_.is_open()) return;
    const std::uint64_t now = file_.current_size();
    if (now >= size_) return;
    size_ = static_cast<std::size_t>(now);
    shrunk_ = true;
    // Bytes the windows read before the file shrank are not handed out beyond its end.
    for (window* w : {&main_, &aside_})
        w->length = w->start >= size_ ? 0 : std::min(w->length, size_ - w->start);
}

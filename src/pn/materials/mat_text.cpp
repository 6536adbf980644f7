#include "pn/materials/mat_text.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <sys/stat.h>

#include "base/number_text.hpp"

std::string_view mat_trim(std::string_view text) {
    while (!text.empty() && mat_is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && mat_is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

mat_text_reader::mat_text_reader(std::string text) : text_(std::move(text)) {
    std::replace(text_.begin(), text_.end(), '\0', ' ');
}

void mat_text_reader::skip_space() {
    while (pos_ < text_.size() && mat_is_space(text_[pos_]))
        ++pos_;
}

bool mat_text_reader::at_end() {
    skip_space();
    return pos_ >= text_.size();
}

std::optional<std::string> mat_text_reader::word() {
    if (at_end()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !mat_is_space(text_[pos_]))
        ++pos_;
    return text_.substr(start, pos_ - start);
}

std::optional<std::string> mat_text_reader::peek_word() {
    const std::size_t keep = pos_;
    auto w = word();
    pos_ = keep;
    return w;
}

std::string mat_text_reader::rest_of_line() {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    std::string rest(mat_trim(std::string_view(text_).substr(pos_, end - pos_)));
    pos_ = end < text_.size() ? end + 1 : end;
    return rest;
}

std::optional<std::string> mat_text_reader::line() {
    if (pos_ >= text_.size()) return std::nullopt;
    return rest_of_line();
}

std::optional<double> mat_text_reader::number() {
    skip_space();
    std::size_t used = 0;
    auto v = base::parse_double_prefix(std::string_view(text_).substr(pos_), &used);
    if (!v) return std::nullopt;
    pos_ += used;
    return v;
}

std::optional<std::int64_t> mat_text_reader::whole_number() {
    skip_space();
    std::size_t used = 0;
    auto v = base::parse_int_prefix(std::string_view(text_).substr(pos_), &used);
    if (!v) return std::nullopt;
    pos_ += used;
    return v;
}

std::optional<std::string> mat_text_reader::quoted() {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    const std::size_t start = pos_ + 1;
    std::size_t end = text_.find('"', start);
    if (end == std::string::npos) end = text_.size();
    pos_ = end < text_.size() ? end + 1 : end;
    return text_.substr(start, end - start);
}

std::optional<std::string> mat_read_file(const std::string& path, bool* exists) {
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0;
    if (exists) *exists = there;
    if (!there || S_ISDIR(st.st_mode) || st.st_size > mat_file_size_max) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return text;
}

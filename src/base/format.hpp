// printf-style formatting into std::string, type-checked and locale-free.
//
// Supports the conversions that the program's message and file texts use: %d %i %u %ld %lu %x %X %o
// %c %s %f %F %e %E %g %G and %%, with flags "-+ 0#", width and precision, '*' for either, and the
// length modifiers h, l, ll and z (which are accepted and ignored, since the argument's own type is
// known: %u, %x and %o show a negative value as the C library would for that type). %p prints a
// pointer as the C library does. Output matches the C library in the "C" locale. An argument that
// does not fit its conversion is converted sensibly (an integer for %f is widened, a floating value
// for %d is truncated, a number for %s prints as %d or %g, a text for a numeric conversion prints
// as %s); a missing argument prints nothing, an extra one is ignored, and an unknown conversion is
// copied as it stands, so a bad format never crashes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

/// Integer types other than bool and char, which have constructors of their own.
template <typename T>
concept FormatSignedInt =
    std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>;
template <typename T>
concept FormatUnsignedInt = std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>;
template <typename T>
concept FormatEnum = std::is_enum_v<T>;

/// One formatting argument, holding its value by copy (texts by view: they must outlive the call).
struct FormatArg {
    enum class Kind { signed_int, unsigned_int, floating, text, pointer } kind;
    std::uint8_t size = 8; ///< the argument's own size in bytes
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const void* p;
    };
    std::string_view s;

    FormatArg(bool v) : kind(Kind::signed_int), size(1), i(v) {}
    FormatArg(char v) : kind(Kind::signed_int), size(1), i(static_cast<unsigned char>(v)) {}
    template <FormatSignedInt T> FormatArg(T v) : kind(Kind::signed_int), size(sizeof(T)), i(v) {}
    template <FormatUnsignedInt T> FormatArg(T v) : kind(Kind::unsigned_int), size(sizeof(T)), u(v) {}
    template <FormatEnum T>
    FormatArg(T v) : kind(Kind::signed_int), size(sizeof(T)), i(static_cast<std::int64_t>(v)) {}
    FormatArg(double v) : kind(Kind::floating), d(v) {}
    FormatArg(float v) : kind(Kind::floating), d(v) {}
    FormatArg(long double v) : kind(Kind::floating), d(static_cast<double>(v)) {}
    FormatArg(std::string_view v) : kind(Kind::text), u(0), s(v) {}
    FormatArg(const std::string& v) : kind(Kind::text), u(0), s(v) {}
    FormatArg(const char* v) : kind(Kind::text), u(0), s(v ? std::string_view(v) : std::string_view()) {}
    FormatArg(const void* v) : kind(Kind::pointer), p(v) {}
};

/// Formats args by the printf-style fmt.
std::string vformat(std::string_view fmt, const std::vector<FormatArg>& args);

template <typename... Args> std::string format(std::string_view fmt, const Args&... args) {
    return vformat(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

} // namespace base

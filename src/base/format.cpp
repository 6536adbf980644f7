/*
 * Formats text in the manner of printf from a list of arguments that carry their own kind. vformat
 * copies literal text and hands each percent sequence to parse_spec, then emit_conversion converts
 * the next argument to what the letter asks for, so a mismatched kind is converted or printed as
 * text instead of being misread. One cursor serves the whole format: '*' width, '*' precision and
 * value are taken in that order. The output of a conversion ends in emit_padded, which applies the
 * width.
 */
#include "base/format.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace base {

namespace {

/// Widths and precisions beyond this are clipped, so a stray '*' argument cannot ask for gigabytes.
constexpr int max_field_width = 1 << 16;

// One parsed conversion. The letter stays 0 when the format ends too soon, and vformat then copies
// the sequence out as plain text.
struct Spec {
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool zero = false;      // '0'
    bool alternate = false; // '#'
    int width = 0;
    int precision = -1; // -1: none given
    char conversion = 0;
};

/// Hands out the arguments in order; past the end there is none.
class ArgCursor {
  public:
    // Keeps a reference, so the argument list must outlive the cursor.
    explicit ArgCursor(const std::vector<FormatArg>& args) : args_(args) {}
    const FormatArg* next() { return index_ < args_.size() ? &args_[index_++] : nullptr; }

  private:
    const std::vector<FormatArg>& args_;
    std::size_t index_ = 0;
};

// Values outside the signed 64-bit range are clamped to its ends, not wrapped.
std::int64_t as_signed(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::signed_int:
        return a.i;
    case FormatArg::Kind::unsigned_int:
        return a.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(a.u);
    case FormatArg::Kind::floating:
        // These tests must come before the cast, which is undefined for NaN and for values that do
        // not fit. The constant is 2^63 as a double.
        if (std::isnan(a.d)) return 0;
        if (a.d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (a.d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(a.d);
    case FormatArg::Kind::pointer:
        return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(a.p));
    // Text arrives here only as a '*' width or precision, and counts as 0.
    case FormatArg::Kind::text:
        break;
    }
    return 0;
}

/// The value as the C library sees it for an unsigned conversion: negative values wrap at the
/// argument's own width.
std::uint64_t as_unsigned(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::unsigned_int:
        return a.u;
    case FormatArg::Kind::signed_int: {
        auto v = static_cast<std::uint64_t>(a.i);
        // A 4-byte -1 becomes 0xFFFFFFFF instead of 64 one bits. Size 8 is left out because a
        // shift by 64 is undefined.
        if (a.i < 0 && a.size < 8) v &= (std::uint64_t{1} << (8 * a.size)) - 1;
        return v;
    }
    case FormatArg::Kind::pointer:
        return reinterpret_cast<std::uintptr_t>(a.p);
    case FormatArg::Kind::floating:
    case FormatArg::Kind::text:
        break;
    }
    // Floating values go through the signed form, so -1.0 printed with %u gives
    // 18446744073709551615.
    return static_cast<std::uint64_t>(as_signed(a));
}

double as_double(const FormatArg& a) {
    switch (a.kind) {
    case FormatArg::Kind::floating:
        return a.d;
    case FormatArg::Kind::signed_int:
        return static_cast<double>(a.i);
    case FormatArg::Kind::unsigned_int:
        return static_cast<double>(a.u);
    case FormatArg::Kind::pointer:
        return static_cast<double>(reinterpret_cast<std::uintptr_t>(a.p));
    case FormatArg::Kind::text:
        break;
    }
    return 0.0;
}

/// Appends sign, prefix and digits padded to the conversion's width. Zero padding goes between the prefix
/// and the digits.
void emit_padded(std::string& out, const Spec& spec, std::string_view sign, std::string_view digits,
                 bool zero_pad_allowed) {
    std::size_t len = sign.size() + digits.size();
    std::size_t width = static_cast<std::size_t>(spec.width);
    // The comparison keeps the unsigned subtraction from wrapping when the text is wider than the
    // field.
    std::size_t pad = width > len ? width - len : 0;
    // Left alignment wins over the zero flag. For -42 in width 6 the three branches give "-42   ",
    // "-00042" and "   -42".
    if (spec.left) {
        out += sign;
        out += digits;
        out.append(pad, ' ');
    } else if (spec.zero && zero_pad_allowed) {
        out += sign;
        out.append(pad, '0');
        out += digits;
    } else {
        out.append(pad, ' ');
        out += sign;
        out += digits;
    }
}

// For text the precision is an upper limit, counted in bytes; the zero flag has no effect.
void emit_text(std::string& out, const Spec& spec, std::string_view text) {
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
        text = text.substr(0, static_cast<std::size_t>(spec.precision));
    Spec plain = spec;
    plain.zero = false;
    emit_padded(out, plain, {}, text, false);
}

std::string digits_of(std::uint64_t v, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // The body runs at least once, so 0 gives "0". Remainders come lowest digit first, hence the
    // insertion at the front.
    do {
        digits.insert(digits.begin(), set[v % base]);
        v /= base;
    } while (v != 0);
    return digits;
}

void emit_integer(std::string& out, const Spec& spec, bool negative, std::uint64_t magnitude, unsigned base) {
    bool upper = spec.conversion == 'X';
    std::string digits =
        (magnitude == 0 && spec.precision == 0) ? std::string() : digits_of(magnitude, base, upper);
    // For integers the precision is a minimum digit count: 7 with %.3d gives "007". Zero with
    // precision 0 has no digits at all, as in C.
    if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision))
        digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    std::string prefix;
    bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
    if (negative)
        prefix = "-";
    else if (is_signed && spec.plus)
        prefix = "+";
    else if (is_signed && spec.space)
        prefix = " ";
    // This comes after the precision zeros, so octal gains a 0 only if none leads already: 8 gives
    // "010", while %#.3o gives "010" without a further zero. Hexadecimal zero takes no prefix.
    if (spec.alternate) {
        if (base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
        if (base == 16 && magnitude != 0) prefix = upper ? "0X" : "0x";
    }
    // A stated precision switches zero padding off, as in C: 7 with %05.3d gives "  007".
    emit_padded(out, spec, prefix, digits, spec.precision < 0);
}

/// The C library's form of a finite non-negative value in fixed or scientific notation.
std::string to_chars_text(double v, std::chars_format style, int precision) {
    // Fixed notation of the largest double has 309 digits before the point.
    std::string text(static_cast<std::size_t>(precision) + 400, '\0');
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), v, style, precision);
    // On a conversion error the text becomes empty.
    text.resize(ec == std::errc() ? static_cast<std::size_t>(end - text.data()) : 0);
    return text;
}

/// Ensures a decimal point, before the exponent when there is one ('#' with precision 0).
void force_point(std::string& body) {
    if (body.find('.') != std::string::npos) return;
    std::size_t e = body.find('e');
    // "1e+10" becomes "1.e+10"; without an exponent the point goes at the end.
    body.insert(e == std::string::npos ? body.size() : e, ".");
}

/// Drops trailing zeros of the fraction, and a point left alone, keeping any exponent.
void strip_fraction_zeros(std::string& body) {
    std::size_t point = body.find('.');
    if (point == std::string::npos) return;
    std::size_t e = body.find('e');
    std::size_t end = e == std::string::npos ? body.size() : e;
    std::size_t cut = end;
    // "1.500e+10" is cut to "1.5e+10". In "2.000" the cut reaches the point, which then goes too,
    // leaving "2".
    while (cut > point + 1 && body[cut - 1] == '0')
        --cut;
    if (cut == point + 1) cut = point;
    body.erase(cut, end - cut);
}

std::string general_body(double v, int precision, bool alternate) {
    // As in C, %g counts significant digits, and a precision of 0 means 1.
    int p = precision == 0 ? 1 : precision;
    int exponent = 0;
    if (v != 0.0) {
        // The exponent is read from the rounded form because rounding can raise it: 999999.7 at
        // precision 6 rounds to 1.00000e+06, so the exponent is 6 and the result is "1e+06", not
        // "1000000".
        std::string sci = to_chars_text(v, std::chars_format::scientific, p - 1);
        std::size_t e = sci.find('e');
        // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
        if (e != std::string::npos)
            std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
    }
    std::string body;
    // Fixed notation serves exponents from -4 to p - 1. 0.0001 at precision 6 has exponent -4, is
    // written with 9 decimals as "0.000100000", and is then stripped to "0.0001".
    if (p > exponent && exponent >= -4)
        body = to_chars_text(v, std::chars_format::fixed, p - 1 - exponent);
    else
        body = to_chars_text(v, std::chars_format::scientific, p - 1);
    if (alternate)
        force_point(body);
    else
        strip_fraction_zeros(body);
    return body;
}

void emit_floating(std::string& out, const Spec& spec, double v) {
    char conv = spec.conversion;
    bool upper = conv == 'E' || conv == 'F' || conv == 'G';
    char lower_conv = static_cast<char>(upper ? conv - 'A' + 'a' : conv);
    std::string sign;
    // Tests the sign bit, not v < 0, so that -0.0 keeps its minus. The digits are then made from
    // the absolute value.
    if (std::signbit(v))
        sign = "-";
    else if (spec.plus)
        sign = "+";
    else if (spec.space)
        sign = " ";
    double magnitude = std::fabs(v);
    std::string body;
    bool finite = std::isfinite(v);
    if (!finite) {
        body = std::isnan(v) ? "nan" : "inf";
    } else {
        int precision = spec.precision < 0 ? 6 : spec.precision;
        if (lower_conv == 'f') {
            body = to_chars_text(magnitude, std::chars_format::fixed, precision);
            if (spec.alternate) force_point(body);
        } else if (lower_conv == 'e') {
            body = to_chars_text(magnitude, std::chars_format::scientific, precision);
            if (spec.alternate) force_point(body);
        } else {
            body = general_body(magnitude, precision, spec.alternate);
        }
    }
    // The helpers above look for a lower-case 'e', so capitals are made only at the end; this also
    // turns "inf" into "INF".
    if (upper)
        for (char& c : body)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Infinity and NaN are padded with spaces even under the zero flag.
    emit_padded(out, spec, sign, body, finite);
}

// Serves %s with a number: the value is written in its usual form, a floating one as by %g, and
// the precision then cuts that text, so 12345 with %.3s gives "123".
void emit_number_as_text(std::string& out, const Spec& spec, const FormatArg& a) {
    std::string text;
    if (a.kind == FormatArg::Kind::floating) {
        Spec g;
        g.conversion = 'g';
        emit_floating(text, g, a.d);
    } else if (a.kind == FormatArg::Kind::unsigned_int) {
        text = digits_of(a.u, 10, false);
    } else if (a.kind == FormatArg::Kind::pointer) {
        text = a.p ? "0x" + digits_of(as_unsigned(a), 16, false) : "(nil)";
    } else {
        text = a.i < 0 ? "-" + digits_of(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(a.i), 10,
                                         false)
                       : digits_of(static_cast<std::uint64_t>(a.i), 10, false);
    }
    emit_text(out, spec, text);
}

void emit_conversion(std::string& out, const Spec& spec, const FormatArg& a) {
    const bool is_text = a.kind == FormatArg::Kind::text;
    switch (spec.conversion) {
    case 'd':
    case 'i': {
        if (is_text) return emit_text(out, spec, a.s);
        std::int64_t v = as_signed(a);
        // Subtracting as unsigned gives the right magnitude, 2^63, even for the lowest value,
        // whose signed negation would overflow.
        std::uint64_t magnitude =
            v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        return emit_integer(out, spec, v < 0, magnitude, 10);
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (is_text) return emit_text(out, spec, a.s);
        unsigned base = spec.conversion == 'u' ? 10 : spec.conversion == 'o' ? 8 : 16;
        return emit_integer(out, spec, false, as_unsigned(a), base);
    }
    case 'c': {
        Spec plain = spec;
        // A precision of 0 would otherwise cut the character away.
        plain.precision = -1;
        if (is_text) return emit_text(out, plain, a.s.substr(0, 1));
        // Only the low byte counts: 321 prints as 'A' (65).
        char c = static_cast<char>(as_unsigned(a) & 0xFF);
        return emit_text(out, plain, std::string_view(&c, 1));
    }
    case 's':
        if (is_text) return emit_text(out, spec, a.s);
        return emit_number_as_text(out, spec, a);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        if (is_text) return emit_text(out, spec, a.s);
        return emit_floating(out, spec, as_double(a));
    case 'p': {
        Spec plain = spec;
        plain.precision = -1;
        if (is_text) return emit_text(out, plain, a.s);
        std::uint64_t address = as_unsigned(a);
        if (address == 0) return emit_text(out, plain, "(nil)");
        std::string sign = spec.plus ? "+" : spec.space ? " " : "";
        // Passing "0x" as part of the sign puts padding zeros after it: address 0xff with %010p
        // gives "0x000000ff".
        return emit_padded(out, plain, sign + "0x", digits_of(address, 16, false), true);
    }
    default:
        return;
    }
}

bool is_conversion(char c) {
    constexpr std::string_view conversions = "diuxXocsfFeEgGp";
    return c != '\0' && conversions.find(c) != std::string_view::npos;
}

// These are skipped without effect, since an argument carries its own size: %lld and %d act alike.
bool is_length_modifier(char c) {
    return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'z' || c == 'j' || c == 't';
}

// Only the upper end is clipped; callers pass values that are not negative.
int clip_field(std::int64_t v) {
    return v > max_field_width ? max_field_width : static_cast<int>(v);
}

/// Reads a run of decimal digits at fmt[i], clipped to max_field_width.
int read_count(std::string_view fmt, std::size_t& i) {
    std::int64_t v = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Once past the limit the value stops growing, so it cannot overflow, but the remaining
        // digits are still consumed and not mistaken for the conversion letter.
        if (v <= max_field_width) v = v * 10 + (fmt[i] - '0');
        ++i;
    }
    return clip_field(v);
}

/// Parses the conversion that starts after the '%' at fmt[i], taking '*' values from args. On return
/// i is past the conversion character (or at the end of fmt when it is cut short).
Spec parse_spec(std::string_view fmt, std::size_t& i, ArgCursor& args) {
    Spec spec;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" means the zero
    // flag and width 5.
    for (; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '-')
            spec.left = true;
        else if (c == '+')
            spec.plus = true;
        else if (c == ' ')
            spec.space = true;
        else if (c == '0')
            spec.zero = true;
        else if (c == '#')
            spec.alternate = true;
        else
            break;
    }
    if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const FormatArg* a = args.next();
        std::int64_t w = a ? as_signed(*a) : 0;
        // A negative '*' width means left alignment: -8 acts like "-8" in the format. The lowest
        // 64-bit value cannot be negated and becomes the maximum width.
        if (w < 0) {
            spec.left = true;
            w = w == std::numeric_limits<std::int64_t>::min() ? max_field_width : -w;
        }
        spec.width = clip_field(w);
    } else {
        spec.width = read_count(fmt, i);
    }
    if (i < fmt.size() && fmt[i] == '.') {
        ++i;
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            const FormatArg* a = args.next();
            std::int64_t p = a ? as_signed(*a) : -1;
            // A negative '*' precision, or a missing argument, counts as none given. A bare '.'
            // reads no digits and gives 0.
            spec.precision = p < 0 ? -1 : clip_field(p);
        } else {
            spec.precision = read_count(fmt, i);
        }
    }
    while (i < fmt.size() && is_length_modifier(fmt[i]))
        ++i;
    // Takes whatever character stands here, known or not; vformat decides what to do with it.
    if (i < fmt.size()) spec.conversion = fmt[i++];
    return spec;
}

} // namespace

std::string vformat(std::string_view fmt, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    ArgCursor cursor(args);
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t percent = fmt.find('%', i);
        if (percent == std::string_view::npos) {
            out += fmt.substr(i);
            break;
        }
        out += fmt.substr(i, percent - i);
        i = percent + 1;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        Spec spec = parse_spec(fmt, i, cursor);
        // Reached by forms such as "%5%": the width is ignored, though a '*' in it has used up an
        // argument.
        if (spec.conversion == '%') {
            out += '%';
        } else if (!is_conversion(spec.conversion)) {
            // An unknown or cut-short sequence is copied out as written, from its percent sign on,
            // and takes no value argument.
            out += fmt.substr(percent, i - percent);
        } else if (const FormatArg* a = cursor.next()) {
            // When the arguments have run out, the conversion prints nothing and the text after it
            // still follows.
            emit_conversion(out, spec, *a);
        }
    }
    return out;
}

} // namespace base

// The message catalogue: English texts and their translations.
//
// Every prompt, status line and message the program shows passes through translate first. The
// catalogue is read once at start-up from "messages.dat" (the file in the program directory, else
// the embedded copy) and never changes afterwards. A translation is also used as a printf-style
// format by many callers, so one whose conversions differ from its English text's is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pn {

/// The longest text the catalogue keeps; longer texts are cut, so an English text beyond it never
/// matches.
inline constexpr std::size_t catalogue_text_limit = 79;

/// The hash that orders the catalogue: the 32-bit sum of each character as a signed byte, shifted
/// left by 0, 8, 16, 0, 8, 16 ... bits in turn.
std::uint32_t message_hash(std::string_view text);

/// True when both texts hold the same printf conversions in the same order (types and '*'
/// arguments; flags, widths and precisions may differ). "%%" is no conversion.
bool same_conversions(std::string_view english, std::string_view translation);

/// Replaces the catalogue with the pairs read from catalogue text: quoted English text, '>', quoted
/// translation, repeated; anything outside the quotes is ignored. The first pair of an English text
/// wins; pairs whose conversions differ are dropped. Returns the number of pairs kept.
std::size_t load_message_catalogue_text(std::string_view text);

/// The largest catalogue file that is read.
inline constexpr std::uint64_t catalogue_file_max = std::uint64_t(16) << 20;

/// Reads "messages.dat" from program_dir, else the embedded resource of that name. Only a regular
/// file of at most catalogue_file_max bytes is read: a FIFO or a device is refused without waiting.
/// When neither can be had, a file there that cannot be read is said ("failed to open file <path>"
/// through print_status) and the catalogue stays empty.
void load_message_catalogue(std::string_view program_dir);

/// The translation of text, or text itself when the catalogue has none. A translation stays valid
/// until the catalogue is loaded again (once, at start-up); text itself as long as the caller's.
std::string_view translate(std::string_view text);

/// Empties the catalogue (tests).
void reset_message_catalogue();

} // namespace pn

// The system clipboard: text and images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// Puts Latin-1 text; false when the clipboard cannot be reached.
bool put_clipboard_text(std::string_view latin1);
/// The clipboard's text in Latin-1 (characters outside it become '?'), or nothing when it has none.
std::optional<std::string> clipboard_text();
bool clipboard_has_text();
/// Puts an image of 0x00BBGGRR words, row by row.
bool put_clipboard_image(std::span<const std::uint32_t> pixels, int width, int height);
bool clipboard_has_image();

} // namespace platform

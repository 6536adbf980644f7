// Splitting lines into words and keeping lists of lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Passes blanks, tabs, CR and LF at the cursor, then returns the word up to the next such character
/// or the end of the text, and moves the cursor past that one separator. At the end of the text the
/// word is empty and the cursor is left empty.
std::string_view next_word(std::string_view& cursor);

/// Whether two texts are equal when ASCII letters are compared without case; every other byte
/// (Latin-1 letters included) must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b);

/// An ordered list of kept text lines (lines a reader did not recognise and writes back).
using TextList = std::vector<std::string>;

/// Appends a copy of text to the end of the list.
void text_list_append(TextList& list, std::string_view text);

} // namespace base

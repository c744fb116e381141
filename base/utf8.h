// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing
// above U+10FFFF. What the JSON outputs check before they write a text as
// it is, and what the tag reader checks of an encoding-3 frame.
//
// utf8SequenceLength: the length (1 to 4) of the well-formed sequence at
// the start of `bytes`, or 0 when none starts there (or `bytes` is empty).
// isValidUtf8: whether all of `bytes` is well-formed. appendUtf8: the
// encoding of the code point `c` (at most U+10FFFF, not a surrogate).
// Pure functions, linear in their input, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace id3sift::base {

std::size_t utf8SequenceLength(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
void appendUtf8(char32_t c, std::string& out);

}  // namespace id3sift::base

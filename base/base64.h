// Standard base64 (RFC 4648, "+/" alphabet, "=" padding), as the JSON
// outputs and the index write bytes that are not plain UTF-8 text.
//
// appendBase64 appends the encoding of `bytes` to `out`; base64 returns it.
// decodeBase64 appends the bytes that padded base64 `text` stands for to
// `out` and returns true, or returns false (with `out` left with whatever
// it was given plus some bytes) for text that is not padded base64.
// Pure functions, linear in their input, any thread.
#pragma once

#include <string>
#include <string_view>

namespace id3sift::base {

void appendBase64(std::string_view bytes, std::string& out);
std::string base64(std::string_view bytes);
bool decodeBase64(std::string_view text, std::string& out);

}  // namespace id3sift::base

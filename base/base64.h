// Standard base64 (RFC 4648, "+/" alphabet, "=" padding), as the JSON
// outputs and the index write bytes that are not plain UTF-8 text.
//
// appendBase64 appends the encoding of `bytes` to `out`; base64 returns it;
// encodeBase64 writes it at `to`, which has room for base64Size(bytes)
// chars, and returns its end (so a text encoded 3 bytes' multiple at a
// time, the last part excepted, gives the same chars as at once).
// decodeBase64 appends the bytes that padded base64 `text` stands for to
// `out` and returns true, or returns false (with `out` left with whatever
// it was given plus some bytes) for text that is not padded base64.
// Pure functions, linear in their input, any thread.
#pragma once

#include <string>
#include <string_view>

namespace id3sift::base {

constexpr std::size_t base64Size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
char* encodeBase64(std::string_view bytes, char* to);
void appendBase64(std::string_view bytes, std::string& out);
std::string base64(std::string_view bytes);
bool decodeBase64(std::string_view text, std::string& out);

}  // namespace id3sift::base

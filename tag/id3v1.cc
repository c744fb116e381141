/*
 * Cuts the fixed-width fields out of a 128-byte ID3v1 block, each text going through one helper
 * that trims it and converts Latin-1 to UTF-8.
 */
#include "tag/id3v1.h"

#include "tag/text_decode.h"

namespace id3sift::tag {
namespace {

std::string field(std::string_view bytes) {
  // With no NUL, find gives npos and substr keeps the whole field.
  bytes = bytes.substr(0, bytes.find('\0'));
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return latin1ToUtf8(bytes);
}

}  // namespace

std::optional<Id3v1> readId3v1(std::string_view last128) {
  if (last128.size() != 128 || !last128.starts_with("TAG")) return std::nullopt;
  Id3v1 tag;
  tag.title = field(last128.substr(3, 30));
  tag.artist = field(last128.substr(33, 30));
  tag.album = field(last128.substr(63, 30));
  tag.year = field(last128.substr(93, 4));
  std::string_view comment = last128.substr(97, 30);
  if (comment[28] == 0 && comment[29] != 0) {
    // The cast keeps a byte above 127 from turning negative where char is signed.
    tag.track = static_cast<std::uint8_t>(comment[29]);
    comment = comment.substr(0, 28);
  }
  tag.comment = field(comment);
  tag.genre = static_cast<std::uint8_t>(last128[127]);
  return tag;
}

}  // namespace id3sift::tag

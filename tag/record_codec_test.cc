/*
 * Encodes records, decodes them again and compares the two field by field. The inputs are a file
 * built to hold many kinds of frame and damage, plain audio, audio properties set by hand, empty
 * input and a default record. For each, the encoding is also cut at every length and given one
 * extra byte, and both must be refused.
 */
#include "tag/record_codec.h"

#include <gtest/gtest.h>

#include "tag/tag_reader.h"
#include "tag/test_tags.h"

namespace id3sift::tag {
namespace {

using namespace testing;

// A field added to the record has to be added here too, or its loss in the codec goes unnoticed.
bool sameRecord(const TagRecord& a, const TagRecord& b) {
  if (a.hasV2 != b.hasV2 || a.major != b.major || a.revision != b.revision ||
      a.frames.size() != b.frames.size() || a.v1.has_value() != b.v1.has_value())
    return false;
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    const Frame &f = a.frames[i], &g = b.frames[i];
    if (f.key != g.key || f.kind != g.kind || f.values != g.values || !(f.url == g.url) ||
        f.mime != g.mime || f.pictureType != g.pictureType || !(f.description == g.description) ||
        f.size != g.size || f.unread != g.unread)
      return false;
  }
  if (a.damage != b.damage || a.audio != b.audio) return false;
  // Both sides have a v1 or neither does, as checked at the top, so reading b.v1 below is fine.
  if (!a.v1) return true;
  const Id3v1 &v = *a.v1, &w = *b.v1;
  return v.title == w.title && v.artist == w.artist && v.album == w.album && v.year == w.year &&
         v.comment == w.comment && v.track == w.track && v.genre == w.genre;
}

TEST(RecordCodec, RoundTripsEveryKindOfFrame) {
  // 3 + 124 + 1 = 128 bytes, the last being the genre, 5.
  std::string v1 = "TAG" + std::string(124, '\0') + "\x05";
  v1[3] = 'T';
  // The comment's last byte; the one before it stays 0, so this reads as track 9.
  v1[97 + 29] = 9;
  const std::string file =
      tag(4, frame24("TIT2", "\x03" "a\0b"s) + frame24("TALB", "\x03\xFF\0"s) +
                 frame24("WXXX", "\0d\0http://x"s) +
                 frame24("APIC", "\0image/png\0\x03" "d\0"s + std::string(200, '\x89')) +
                 frame24("AENC", "abc"s, 0x04) + frame24("PRIV", std::string(300, 'p')) +
                 frame24("TIT2", "\0b"s) + "TPE1"s + syncsafe(5000) + "\0\0\0"s + std::string(200, 'a')) +
      audio() + v1;
  ASSERT_EQ(readTagBytes(file).damage.size(), 3u);  // undecodable, merged, past the tag
  ASSERT_TRUE(readTagBytes(file).audio);
  // Audio with every field a LAME tag gives.
  TagRecord lame = readTagBytes(audio());
  audio::AudioProperties& a = *lame.audio;
  a.version = audio::MpegVersion::Mpeg25;
  a.mode = audio::ChannelMode::Mono;
  a.channels = 1;
  a.bitrateMode = audio::BitrateMode::Abr;
  a.length = 1.0 / 3;
  a.encoderInfo = "LAME 3.100.0+";
  a.encoderSettings = "--abr 160";
  a.trackGain = -6.5;
  a.trackPeak = 0.98765432;
  // Zero but present, like the padding below: it must not come back as absent.
  a.albumGain = 0.0;
  a.encoderDelay = 576;
  a.encoderPadding = 0;
  // Above INT32_MAX but within 32 bits, so a signed 32-bit step would show.
  a.frames = 4000000000u;
  a.header = audio::HeaderKind::Xing;
  for (const TagRecord& record : {readTagBytes(file), readTagBytes(audio()), lame,
                                  readTagBytes(""), TagRecord{}}) {
    const std::string bytes = encodeRecord(record);
    TagRecord back;
    back.frames.resize(3);  // storage from an earlier record goes
    ASSERT_TRUE(decodeRecord(bytes, back));
    EXPECT_TRUE(sameRecord(record, back));
    // Cut anywhere, or with bytes after it, it is no record.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(decodeRecord(bytes.substr(0, n), back)) << n;
    EXPECT_FALSE(decodeRecord(bytes + "x", back));
  }
  EXPECT_FALSE(decodeRecord("\x04", *std::make_unique<TagRecord>()));  // another format
  std::string older = encodeRecord(readTagBytes(file));
  for (const char format : {'\x01', '\x02'}) {  // no damage or no audio: read the file again
    // Only the format byte changes, so it alone must cause the refusal.
    older[0] = format;
    EXPECT_FALSE(decodeRecord(older, *std::make_unique<TagRecord>()));
  }
}

}  // namespace
}  // namespace id3sift::tag

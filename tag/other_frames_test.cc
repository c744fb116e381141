/*
 * Feeds hand-built frame bodies to readOtherBody and compares the keys that come out, then checks
 * which IDs readsOtherBody accepts. A helper turns each body into its key, or into "-" when the
 * frame is unreadable, so whole bodies and ones cut a byte short sit side by side in one table.
 * The table runs as major version 4; LINK is tried once more as version 2, where the linked ID has
 * three characters.
 */
#include "tag/other_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace id3sift::tag {
namespace {

using namespace std::string_literals;

// The key of a 2.4 body, or "-" when it is unreadable.
std::string keyOf(std::string_view id, std::string_view body, std::uint8_t major = 4) {
  Frame frame;
  readOtherBody(major, id, body, frame);
  EXPECT_EQ(frame.kind, FrameKind::Other);
  EXPECT_EQ(frame.size, body.size());
  if (frame.unread == Unread::Unreadable) {
    // A body that lacks a needed field is keyed by its bare ID. One that fails only on a text
    // outside the key keeps its full key, so it would fail here instead of giving "-".
    EXPECT_EQ(frame.key, id);
    return "-";
  }
  EXPECT_EQ(frame.unread, Unread::No);
  return frame.key;
}

TEST(ReadOtherBody, KeysAsTheReferenceKeys) {
  struct Case {
    const char* id;
    // Strings with a length, since the bodies hold NULs that would end a C string.
    std::string body, key;
  };
  // Some literals are split to end an escape: in "db\0" "123" the joined form would read \012 as
  // one octal character. Sizes to check rows by: RVA2 with 0x10 peak bits needs (16 + 7) / 8 = 2
  // peak bytes, and ASPI with 2 points of 8 bits needs 2 bytes.
  const Case cases[] = {
      // Binary data, one byte a code point: NUL, 0xFF and ':' stay apart.
      {"PRIV", "owner\0\x01\x80\xFF:z"s, "PRIV:owner:\x01\xC2\x80\xC3\xBF:z"s},
      {"PRIV", "o"s, "PRIV:o:"},
      {"PRIV", "\0"s, "PRIV::"},
      {"UFID", "db\0" "123"s, "UFID:db"},
      {"POPM", "a@b\0\x05"s, "POPM:a@b"},
      {"POPM", "a@b\0"s, "-"},  // no rating
      {"GEOB", "\0x/y\0f\0d\0zz"s, "GEOB:d"},
      {"GEOB", "\x01\xFF\xFEx\0\0\0\xFF\xFE" "d\0\0\0"s, "GEOB:d"},
      {"GEOB", "\0x/y\0f\0"s, "-"},  // no description
      {"GEOB", "\x05x\0f\0d\0"s, "-"},  // an unknown encoding
      {"GEOB", "\x03x\0f\0\xE9\0"s, "GEOB:base64:6Q=="},
      {"RVA2", "tr\0\x01\0\0\0"s, "RVA2:tr"},
      {"RVA2", "tr\0\x01\0\0\x10\0\0"s, "RVA2:tr"},
      {"RVA2", "tr\0"s, "-"},                 // no channel
      {"RVA2", "tr\0\x01\0\0\x10\0"s, "-"},   // a peak cut short
      {"CHAP", "c1\0"s + std::string(13, '\0'), "CHAP:c1"},
      {"CHAP", "c1\0"s + std::string(12, '\0'), "-"},
      {"CTOC", "toc\0\x03\x01"s, "CTOC:toc"},
      {"CTOC", "toc\0\x03"s, "-"},
      {"SYLT", "\0eng\x02\x01" "d\0a\0\0\0\0\x0A"s, "SYLT:d:eng"},
      {"SYLT", "\0eng\x02\x01" "d\0"s, "-"},                        // no text
      {"SYLT", "\0eng\x02\x01" "d\0a\0\0\0\0\x0A" "b\0\0"s, "-"},  // a time cut short
      {"SYLT", "\0\xE9ng\x02\x01" "d\0a\0\0\0\0\x0A"s, "-"},        // not ASCII
      {"USER", "\0engterms"s, "USER:eng"},
      {"USER", "\0eng"s, "-"},
      {"OWNE", "\0USD1\0" "20200101s"s, "OWNE"},
      {"OWNE", "\0USD1\0" "20200101"s, "-"},
      {"COMR", "\0USD1\0" "20200101c\0\0s\0d\0"s, "COMR:\0USD1\0" "20200101c\0\0s\0d\0"s},
      {"COMR", "\0USD1\0" "20200101c\0\0s\0"s, "-"},
      {"ENCR", "o\0\x80"s, "ENCR:o"},
      {"ENCR", "o\0"s, "-"},
      {"GRID", "o\0\x80x"s, "GRID:128"},
      {"AENC", "o\0\0\0\0"s, "AENC:o"},
      {"AENC", "o\0\0\0"s, "-"},
      {"SIGN", "\x80sig"s, "SIGN:128:sig"},
      {"LINK", "TIT2http://u\0x"s, "LINK:TIT2:http://u:x"},
      {"LINK", "TIT2"s, "-"},
      {"EQU2", "\0eq\0\0"s, "EQU2:eq"},
      {"EQU2", "\0eq\0"s, "-"},
      {"RVAD", "\x03\x10\0\0\0\0"s, "RVAD"},
      {"RVAD", "\x03\x10\0\0\0"s, "-"},
      {"ASPI", std::string(8, '\0') + "\0\x02\x08\x01\x02"s, "ASPI"},
      {"ASPI", std::string(8, '\0') + "\0\x02\x08\x01"s, "-"},
      {"ASPI", std::string(8, '\0') + "\0\x01\x10\x01\x02"s, "ASPI"},
      {"ASPI", std::string(8, '\0') + "\0\x01\x09\x01\x02"s, "-"},  // bits neither 8 nor 16
      {"MCDI", "x"s, "MCDI"},
      {"MCDI", ""s, "MCDI"},  // left by a data length indicator or compression
      {"RVRB", std::string(12, '\0'), "RVRB"},
      {"RVRB", std::string(11, '\0'), "-"},
      {"MLLT", std::string(9, '\0'), "-"},
  };
  // The size tells apart rows that share an ID.
  for (const Case& c : cases) EXPECT_EQ(keyOf(c.id, c.body), c.key) << c.id << " " << c.body.size();
  // A 2.2 link names a 2.2 frame, by its later ID.
  EXPECT_EQ(keyOf("LINK", "TT2http://u\0"s, 2), "LINK:TIT2:http://u:");
}

TEST(ReadsOtherBody, KindsTheReferenceKnows) {
  for (const char* id : {"PRIV", "UFID", "COMR", "SYLT", "PCNT", "ETCO", "SEEK"})
    EXPECT_TRUE(readsOtherBody(id)) << id;
  // CRM has three characters, so it packs to 0, which inPackedFrameIds rejects before it searches.
  for (const char* id : {"TIT2", "APIC", "COMM", "EQUA", "CRM", "XYZW"})
    EXPECT_FALSE(readsOtherBody(id)) << id;
}

}  // namespace
}  // namespace id3sift::tag

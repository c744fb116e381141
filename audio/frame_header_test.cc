/*
 * Tests header decoding with four-byte inputs, mostly built by header() from raw bit fields, so
 * that a case shows the bits next to the values expected. Tables cover chosen valid and reserved
 * combinations, and a sweep over the second and third bytes ties the longest decoded frame to
 * kMaxFrameLength. The tests share no state and can run in any order.
 */
#include "audio/frame_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/test_frames.h"

namespace id3sift::audio {
namespace {

using testing::Bytes;
using testing::header;

struct HeaderCase {
  const char* name;
  Bytes bytes;
  MpegVersion version;
  int layer;
  std::uint32_t bitrate, sampleRate, frameLength, samples;
};

TEST(FrameHeader, DecodesEachVersionAndLayer) {
  const HeaderCase cases[] = {
      {"MPEG-1 III 128k 44.1", header(3, 1, 9, 0), MpegVersion::Mpeg1, 3, 128000, 44100, 417, 1152},
      {"MPEG-1 III padded", header(3, 1, 9, 0, true), MpegVersion::Mpeg1, 3, 128000, 44100, 418, 1152},
      {"MPEG-1 III 320k 32", header(3, 1, 14, 2), MpegVersion::Mpeg1, 3, 320000, 32000, 1440, 1152},
      {"MPEG-1 II 384k 32 padded", header(3, 2, 14, 2, true), MpegVersion::Mpeg1, 2, 384000, 32000, 1729, 1152},
      {"MPEG-1 I 448k 32", header(3, 3, 14, 2), MpegVersion::Mpeg1, 1, 448000, 32000, 672, 384},
      {"MPEG-1 I 128k 44.1 padded", header(3, 3, 4, 0, true), MpegVersion::Mpeg1, 1, 128000, 44100, 140, 384},
      {"MPEG-2 III 64k 22.05", header(2, 1, 8, 0), MpegVersion::Mpeg2, 3, 64000, 22050, 208, 576},
      {"MPEG-2 II 160k 16", header(2, 2, 14, 2), MpegVersion::Mpeg2, 2, 160000, 16000, 1440, 1152},
      {"MPEG-2 I 256k 24", header(2, 3, 14, 1), MpegVersion::Mpeg2, 1, 256000, 24000, 512, 384},
      {"MPEG-2.5 III 8k 8", header(0, 1, 1, 2), MpegVersion::Mpeg25, 3, 8000, 8000, 72, 576},
      {"MPEG-2.5 III 160k 8", header(0, 1, 14, 2), MpegVersion::Mpeg25, 3, 160000, 8000, 1440, 576},
      {"MPEG-2.5 III 32k 11.025", header(0, 1, 4, 0), MpegVersion::Mpeg25, 3, 32000, 11025, 208, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto h = decodeFrameHeader(c.bytes);
    // An empty result ends the whole test here, before h is dereferenced.
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, c.version);
    EXPECT_EQ(h->layer, c.layer);
    EXPECT_EQ(h->bitrate, c.bitrate);
    EXPECT_EQ(h->sampleRate, c.sampleRate);
    EXPECT_EQ(h->frameLength, c.frameLength);
    EXPECT_EQ(h->samplesPerFrame, c.samples);
  }
}

TEST(FrameHeader, ChannelModesCrcAndEmphasis) {
  const char* const names[] = {"stereo", "joint", "dual", "mono"};
  for (unsigned mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(names[mode]);
    const auto h = decodeFrameHeader(header(3, 1, 9, 0, false, mode));
    ASSERT_TRUE(h);
    // The cast ties the order of ChannelMode to the 2-bit field, so reordering the enum breaks
    // this.
    EXPECT_EQ(h->mode, static_cast<ChannelMode>(mode));
    EXPECT_EQ(h->channels(), mode == 3 ? 1 : 2);
  }
  Bytes crc = header();
  // The bit is inverted: clearing it turns 0xFB into 0xFA, which announces a CRC. The CRC lies
  // inside the frame, so the length stays 417.
  crc[1] &= 0xFE;
  crc[3] |= 2;  // reserved emphasis: readers accept it
  const auto h = decodeFrameHeader(crc);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->protectedByCrc);
  EXPECT_EQ(h->frameLength, 417u);
}

TEST(FrameHeader, RejectsReservedAndFreeFormatFields) {
  // Apart from the short inputs, a case spoils one field of an otherwise valid header, so that
  // field alone causes the refusal.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"no sync", {0xFF, 0xDB, 0x90, 0x40}},
      {"no sync in the first byte", {0xFE, 0xFB, 0x90, 0x40}},
      {"reserved version", header(1, 1)},
      {"reserved layer", header(3, 0)},
      {"free format", header(3, 1, 0)},
      {"bad bitrate", header(3, 1, 15)},
      {"reserved sample rate", header(3, 1, 9, 3)},
      {"three bytes", {0xFF, 0xFB, 0x90}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeFrameHeader(c.bytes));
  }
}

// Every valid header: the frame holds at least its header, and none is
// longer than kMaxFrameLength, which the search's read size rests on.
TEST(FrameHeader, NoValidFrameIsLongerThanTheMaximum) {
  std::uint32_t longest = 0;
  // From 0xE0 up the second byte's three sync bits are set, so the loops try 32 * 256 = 8192
  // headers; reserved ones decode to nothing and are skipped.
  for (unsigned b1 = 0xE0; b1 <= 0xFF; ++b1) {
    for (unsigned b2 = 0; b2 <= 0xFF; ++b2) {
      const Bytes bytes{0xFF, static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(b2), 0};
      if (const auto h = decodeFrameHeader(bytes)) {
        EXPECT_GE(h->frameLength, 4u);
        longest = std::max(longest, h->frameLength);
      }
    }
  }
  // Equality also catches a constant that is too large: 144 * 160000 / 8000 + 1 = 2881.
  EXPECT_EQ(longest, kMaxFrameLength);
}

// The results are dereferenced unchecked, so the headers must be valid. Mode 1, joint stereo,
// counts as two channels.
TEST(FrameHeader, SideInformationSizes) {
  EXPECT_EQ(sideInfoSize(*decodeFrameHeader(header(3, 1, 9, 0, false, 1))), 32u);
  EXPECT_EQ(sideInfoSize(*decodeFrameHeader(header(3, 1, 9, 0, false, 3))), 17u);
  EXPECT_EQ(sideInfoSize(*decodeFrameHeader(header(2, 1, 8, 0, false, 0))), 17u);
  EXPECT_EQ(sideInfoSize(*decodeFrameHeader(header(0, 1, 8, 0, false, 3))), 9u);
  EXPECT_EQ(versionNumber(MpegVersion::Mpeg25), 2.5);
}

}  // namespace
}  // namespace id3sift::audio

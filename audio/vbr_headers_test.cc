/*
 * Tests the parsing of Xing, Info, VBRI and LAME data and the settings text made from it. Frames
 * come from the builders in test_frames.h: a test changes a field of Xing, Lame or Vbri, builds
 * the frame and parses it, mostly through parse(). Tests about missing bytes call parseVbrHeader
 * directly, since there the span or the file size is what varies. No state is shared between the
 * tests.
 */
#include "audio/vbr_headers.h"

#include <gtest/gtest.h>

#include "audio/test_frames.h"

namespace id3sift::audio {
namespace {

using namespace testing;

// Treats the frame as the whole file. The header is dereferenced unchecked, so the first 4 bytes
// must form a valid one.
std::optional<VbrHeader> parse(const Bytes& frame) {
  return parseVbrHeader(frame, *decodeFrameHeader(frame), frame.size());
}

TEST(VbrHeaders, XingWithTheLameTag) {
  Xing x;
  // 2^23 is full scale, so the peak reads as exactly 1.0.
  x.lame.peak = 1 << 23;
  x.lame.radio = (1 << 13) | (3 << 10) | (1 << 9) | 112;  // track, automatic, -11.2 dB
  x.lame.audiophile = (2 << 13) | (3 << 10) | 34;         // album, +3.4 dB
  const auto h = parse(xingFrame(x));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, VbrKind::Xing);
  EXPECT_EQ(h->frames, 78u);
  EXPECT_EQ(h->bytes, 27176u);
  EXPECT_EQ(h->quality, 80u);
  ASSERT_TRUE(h->lame);
  const LameTag& t = *h->lame;
  EXPECT_TRUE(t.complete);
  EXPECT_EQ(t.encoderInfo, "LAME 3.100.0+");
  EXPECT_EQ(t.method, 4);
  EXPECT_EQ(t.delay, 576);
  EXPECT_EQ(t.padding, 1080);
  EXPECT_EQ(t.preset, 480);
  EXPECT_EQ(t.trackPeak, 1.0);
  // Exact comparison works because 112 / 10.0 rounds to the same double as the literal 11.2.
  EXPECT_EQ(t.trackGain, -11.2);
  EXPECT_EQ(t.albumGain, 3.4);
  // (100 - 80) / 10 = 2.
  EXPECT_EQ(lameSettings(t, *h->quality), "-V 2");

  // An album gain keeps its sign (the reference reader drops it).
  x.lame.audiophile |= 1 << 9;
  EXPECT_EQ(parse(xingFrame(x))->lame->albumGain, -3.4);
  // Gains whose name field is not theirs, and a zero peak, are absent.
  x.lame.radio = (2 << 13) | 55;
  // The names are swapped here: 2 in the radio field and 1 in the audiophile field.
  x.lame.audiophile = (1 << 13) | 55;
  x.lame.peak = 0;
  const auto other = parse(xingFrame(x));
  EXPECT_FALSE(other->lame->trackGain);
  EXPECT_FALSE(other->lame->albumGain);
  EXPECT_FALSE(other->lame->trackPeak);
}

TEST(VbrHeaders, XingFieldsFollowTheirFlags) {
  Xing x;
  x.magic = "Info";
  // Without the byte count and table, the frame count is at 44, the quality at 48 and the tag at
  // 52. The delay check below fails if the parser steps over an absent field.
  x.flags = 1 | 8;  // frames and quality; the LAME tag right after them
  x.frames = 1234;
  x.quality = 57;
  const auto h = parse(xingFrame(x));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, VbrKind::Info);
  EXPECT_EQ(h->frames, 1234u);
  EXPECT_FALSE(h->bytes);
  EXPECT_EQ(h->quality, 57u);
  ASSERT_TRUE(h->lame);
  EXPECT_EQ(h->lame->delay, 576);

  // Mono MPEG-1 and MPEG-2 frames hold it after less side information.
  EXPECT_TRUE(parse(xingFrame(Xing{}, 21, header(3, 1, 9, 0, false, 3))));
  // The offset is 4 plus the side information: 4 + 17 = 21 for MPEG-1 mono and MPEG-2 stereo, 4 +
  // 9 = 13 for MPEG-2 mono. The length of 208 is that of the MPEG-2 frame.
  EXPECT_TRUE(parse(xingFrame(Xing{}, 21, header(2, 1, 8, 0), 208)));
  EXPECT_TRUE(parse(xingFrame(Xing{}, 13, header(2, 1, 8, 0, false, 3), 208)));
  // One byte off the fixed place is not found, as the parser does not search.
  EXPECT_FALSE(parse(xingFrame(Xing{}, 37)));
  // Only layer III frames hold one.
  EXPECT_FALSE(parse(xingFrame(Xing{}, 36, header(3, 2, 8))));
}

TEST(VbrHeaders, TruncatedHeadersAndTags) {
  const Bytes full = xingFrame(Xing{});
  // Cuts both the bytes and the file size to n. The limits follow from the layout: the fields end
  // at 36 + 120 = 156, the version needs 20 more (176) and the full tag 36 (192).
  const auto cut = [&full](std::size_t n) {
    const Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    return parseVbrHeader(bytes, *decodeFrameHeader(bytes), bytes.size());
  };
  EXPECT_FALSE(cut(155));  // the quality announced is not all there
  ASSERT_TRUE(cut(156));
  EXPECT_FALSE(cut(156)->lame);
  ASSERT_TRUE(cut(176)->lame);  // the version alone
  EXPECT_FALSE(cut(176)->lame->complete);
  // The version alone names no settings, even though a quality is present.
  EXPECT_EQ(lameSettings(*cut(176)->lame, 80), "");
  EXPECT_TRUE(cut(192)->lame->complete);
}

TEST(VbrHeaders, LameVersions) {
  const struct {
    const char* version;
    const char* info;  // nullptr: no LAME tag
  } cases[] = {
      {"LAME3.100", "LAME 3.100.0+"}, {"LAME3.99r", "LAME 3.99.1+"}, {"LAME3.99 ", "LAME 3.99.0"},
      {"LAME3.97 ", "LAME 3.97.0"},   {"LAME3.96 ", "LAME 3.96.0+"}, {"LAME3.90.", "LAME 3.90.0+"},
      {"LAME3.98b", "LAME 3.98 (beta)"}, {"LAME3.97a", "LAME 3.97 (alpha)"},
      {"LAME3.99z", "LAME 3.99 (?)"}, {"LAME4.00 ", "LAME 4.0.0"}, {"L3.99r   ", "LAME 3.99 (?)"},
      {"LAME3.89 ", nullptr},  // the old plain version string: no tag
      {"LAME 3.99", nullptr},     {"Lavc59.37", nullptr}, {"L3.98    ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Xing x;
    x.lame.version = c.version;
    const auto h = parse(xingFrame(x));
    ASSERT_TRUE(h);
    // A refused version drops the tag but not the Xing header, which is why h is asserted before
    // this.
    if (!c.info) {
      EXPECT_FALSE(h->lame);
      continue;
    }
    ASSERT_TRUE(h->lame);
    EXPECT_EQ(h->lame->encoderInfo, c.info);
  }
}

// The rows pair up around the version limits: preset 1001 is named at 3.97 but not at 3.92 or
// 3.98, and --vbr-new ends with 3.97. Quality 0 gives -V 10 and 101 gives -V -1, the rounding
// below zero. Methods 0, 6 and 8 give an empty text.
TEST(VbrHeaders, EncoderSettingsAsTheReferenceNamesThem) {
  const struct {
    const char* version;
    std::uint8_t method, abr;
    std::uint16_t preset;
    std::uint32_t quality;
    const char* settings;
  } cases[] = {
      {"LAME3.100", 1, 128, 0, 57, "-b 128"},
      {"LAME3.100", 1, 255, 0, 57, "-b 255+"},
      {"LAME3.100", 1, 128, 320, 57, "-b 320"},
      {"LAME3.100", 1, 128, 1003, 57, "--preset insane"},
      {"LAME3.100", 2, 160, 0, 57, "--abr 160"},
      {"LAME3.100", 2, 160, 160, 57, "--preset 160"},
      {"LAME3.92 ", 2, 160, 160, 57, "--alt-preset 160"},
      {"LAME3.100", 4, 32, 480, 80, "-V 2"},
      {"LAME3.100", 5, 32, 0, 0, "-V 10"},
      {"LAME3.100", 3, 32, 0, 78, "-V 2 --vbr-old"},
      {"LAME3.100", 4, 32, 0, 101, "-V -1"},
      {"LAME3.97 ", 4, 32, 480, 80, "-V 2 --vbr-new"},
      {"LAME3.97 ", 3, 32, 1001, 80, "--preset standard"},
      {"LAME3.93 ", 4, 32, 1007, 80, "--preset fast medium"},
      {"LAME3.92 ", 4, 32, 1001, 80, "-V 2 --vbr-new"},
      {"LAME3.98 ", 4, 32, 1001, 80, "-V 2"},
      {"LAME3.100", 6, 32, 480, 80, ""},
      {"LAME3.100", 8, 128, 0, 57, ""},
      {"LAME3.100", 0, 128, 0, 57, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " method " + std::to_string(c.method));
    Xing x;
    x.quality = c.quality;
    x.lame.version = c.version;
    x.lame.method = c.method;
    x.lame.abr = c.abr;
    // Sets the five bits above the 11-bit preset, so a parser that fails to mask them would miss
    // the expected names and numbers.
    x.lame.preset = static_cast<std::uint16_t>(c.preset | 0xF800);  // the unused bits are ignored
    const auto h = parse(xingFrame(x));
    // Both must hold before the two dereferences below.
    ASSERT_TRUE(h && h->lame);
    EXPECT_EQ(lameSettings(*h->lame, *h->quality), c.settings);
  }
}

TEST(VbrHeaders, Vbri) {
  // For this stereo frame Xing and VBRI share offset 36, so parseXing looks at the same bytes
  // first and must refuse the "VBRI" magic.
  const auto h = parse(vbriFrame(Vbri{}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->kind, VbrKind::Vbri);
  EXPECT_EQ(h->frames, 100u);
  EXPECT_EQ(h->bytes, 40000u);
  EXPECT_EQ(h->vbriDelay, 576);
  EXPECT_FALSE(h->lame);

  Vbri v;
  v.version = 2;
  EXPECT_FALSE(parse(vbriFrame(v)));
  // Entry sizes other than 2 and 4 are refused, 0 included, although it would make the table
  // empty.
  for (const std::uint16_t size : {0, 1, 3, 8}) {
    v = Vbri{};
    v.entrySize = size;
    EXPECT_FALSE(parse(vbriFrame(v))) << size;
  }
  // The seek table must be in the file, though it is not read.
  v = Vbri{};
  // 100 entries of 4 bytes make a 400-byte table after the fixed fields, which end at 36 + 26 =
  // 62. One byte less in the file is refused, while a span of just 62 bytes is enough when the
  // file size covers the table.
  v.entries = 100;
  v.entrySize = 4;
  const Bytes f = vbriFrame(v);
  const auto head = *decodeFrameHeader(f);
  EXPECT_FALSE(parseVbrHeader(f, head, 36 + 26 + 399));
  EXPECT_TRUE(parseVbrHeader(std::span(f).first(62), head, 36 + 26 + 400));
  // Here the table fits the file, but the last fixed byte is not in the span.
  EXPECT_FALSE(parseVbrHeader(std::span(f).first(61), head, 36 + 26 + 400));
}

}  // namespace
}  // namespace id3sift::audio

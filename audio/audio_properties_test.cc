/*
 * Checks the properties of whole files built in memory from synthetic frames and tags. Most tests
 * join such pieces into a file and pass it to read(), which makes the same calls in the same order
 * as a real caller: id3v2End, audioRead, tailRead, readAudioProperties. The expected figures
 * follow from frame sizes and sample counts, so changing a helper's defaults changes them too. The
 * last two tests call the range functions directly and cut the views short.
 */
#include "audio/audio_properties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/first_frame.h"
#include "audio/test_frames.h"

namespace id3sift::audio {
namespace {

using namespace testing;

// A whole file in memory, read as the caller reads it.
std::optional<AudioProperties> read(const Bytes& file) {
  AudioInput in;
  in.fileSize = file.size();
  in.audioOffset = id3v2End(file);
  const ReadRange a = audioRead(in.audioOffset, file.size());
  const ReadRange t = tailRead(file.size());
  // A tag may claim to end past the file, and subspan is undefined for an offset beyond the size.
  // The offset is clamped for that case, where a.size is 0 already.
  in.audio = std::span(file).subspan(a.offset < file.size() ? a.offset : file.size(), a.size);
  in.tail = std::span(file).subspan(t.offset, t.size);
  return readAudioProperties(in);
}

// A version 2.4 tag with `size` zero bytes as its body. The size is written seven bits to a byte,
// so 1000 becomes 0, 0, 7, 104.
Bytes id3(std::uint32_t size, bool footer = false) {
  Bytes tag(10 + size + (footer ? 10 : 0), 0);
  const std::uint8_t head[10] = {'I', 'D', '3', 4, 0, static_cast<std::uint8_t>(footer ? 0x10 : 0),
                                 static_cast<std::uint8_t>((size >> 21) & 0x7F),
                                 static_cast<std::uint8_t>((size >> 14) & 0x7F),
                                 static_cast<std::uint8_t>((size >> 7) & 0x7F),
                                 static_cast<std::uint8_t>(size & 0x7F)};
  std::copy(head, head + 10, tag.begin());
  if (footer) {
    // The footer repeats the header with its identifier reversed.
    std::copy(head, head + 10, tag.end() - 10);
    std::memcpy(tag.data() + tag.size() - 10, "3DI", 3);
  }
  return tag;
}

Bytes id3v1() {
  Bytes tag(128, ' ');
  std::memcpy(tag.data(), "TAG", 3);
  tag[4] = 0xFF;  // a stray byte in the title is no audio either
  return tag;
}

Bytes ape(bool withHeader) {
  // The value's length (5) and the item's flags, four bytes each, then the key with its zero byte
  // and the value: 19 bytes.
  const Bytes item{5, 0, 0, 0, 0, 0, 0, 0, 'T', 'i', 't', 'l', 'e', 0, 'h', 'e', 'l', 'l', 'o'};
  const auto block = [&item](std::uint32_t flags) {
    Bytes b(32, 0);
    std::memcpy(b.data(), "APETAGEX", 8);
    // Version, size, item count and flags, written little-endian from byte 8. The size is 51, item
    // and footer, with or without a header.
    const std::uint32_t fields[] = {2000, static_cast<std::uint32_t>(item.size() + 32), 1, flags};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) b[8 + 4 * i + k] = static_cast<std::uint8_t>(fields[i] >> (8 * k));
    return b;
  };
  // The top bit says the tag has a header, and bit 29 marks this block as that header. The footer
  // below carries only the top bit.
  Bytes out = withHeader ? block(0xA0000000u) : Bytes{};
  append(out, item);
  append(out, block(withHeader ? 0x80000000u : 0));
  return out;
}

TEST(AudioProperties, HeaderlessCbrLengthFromTheAudioBytes) {
  const Bytes audio = frames(40);  // 16680 bytes of 128 kbit/s
  const double seconds = 16680 * 8 / 128000.0;
  // Tags may move the first frame but must not change the length. In the case with both end tags
  // they take 83 + 128 = 211 bytes, more than the 160 of the tail, so the size has to come from
  // the APEv2 footer.
  const struct {
    const char* name;
    Bytes before, after;
  } cases[] = {
      {"bare", {}, {}},
      {"ID3v2 in front", id3(1000), {}},
      {"a 2.4 tag with its footer", id3(300, true), {}},
      {"ID3v1 at the end", {}, id3v1()},
      {"APEv2 with its header and ID3v1", {}, [] { Bytes b = ape(true); append(b, id3v1()); return b; }()},
      {"APEv2 without a header", {}, ape(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.before;
    append(file, audio);
    append(file, c.after);
    const auto p = read(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->frameOffset, c.before.size());
    EXPECT_DOUBLE_EQ(p->length, seconds);
    EXPECT_EQ(p->bitrate, 128000u);
    // Nothing compares the frames' bitrates, so without a VBR header the mode stays unknown even
    // for equal frames.
    EXPECT_EQ(p->bitrateMode, BitrateMode::Unknown);
    EXPECT_EQ(p->header, HeaderKind::None);
    EXPECT_FALSE(p->sketchy);
    EXPECT_FALSE(p->frames);
    EXPECT_EQ(p->mode, ChannelMode::JointStereo);
    EXPECT_EQ(p->channels, 2);
    EXPECT_EQ(p->sampleRate, 44100u);
  }
}

TEST(AudioProperties, XingLengthLessDelayAndPadding) {
  Xing x;  // lame -V 2 of two seconds: 78 frames, 576 + 1080 samples trimmed
  Bytes file = xingFrame(x);
  append(file, frames(20));
  const auto p = read(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header, HeaderKind::Xing);
  EXPECT_DOUBLE_EQ(p->length, 2.0);
  // The stream's bytes less the header's frame, over all 78 frames' time.
  EXPECT_EQ(p->bitrate, 105063u);
  EXPECT_EQ(p->bitrateMode, BitrateMode::Vbr);
  EXPECT_EQ(p->encoderInfo, "LAME 3.100.0+");
  EXPECT_EQ(p->encoderSettings, "-V 2");
  EXPECT_EQ(p->encoderDelay, 576u);
  EXPECT_EQ(p->encoderPadding, 1080u);
  EXPECT_EQ(p->frames, 78u);
  EXPECT_FALSE(p->sketchy);

  // Fewer samples than delay and padding: no time; no frames: no bitrate
  // of its own; fewer bytes than the header's frame: none.
  x.frames = 1;
  // One frame has 1152 samples, fewer than the 1656 to trim.
  EXPECT_EQ(read(xingFrame(x))->length, 0.0);
  x.frames = 0;
  // A count of zero skips the calculation, which leaves the bitrate of the frame's own header.
  EXPECT_EQ(read(xingFrame(x))->bitrate, 128000u);
  x.frames = 78;
  x.bytes = 100;
  // 100 bytes are fewer than the 417 of the header's frame, so none are left for the audio.
  EXPECT_EQ(read(xingFrame(x))->bitrate, 0u);
}

TEST(AudioProperties, BitrateModeFromTheLameMethodElseTheHeader) {
  // Flag 8 announces the quality field. With 15 a Xing header without a telling method is VBR,
  // with 7 it stays unknown, while Info is CBR even with no flags.
  const struct {
    const char* magic;
    std::uint32_t flags;
    bool lame;
    std::uint8_t method;
    BitrateMode mode;
  } cases[] = {
      {"Info", 15, true, 1, BitrateMode::Cbr},   {"Info", 15, true, 3, BitrateMode::Vbr},
      {"Xing", 15, true, 2, BitrateMode::Abr},   {"Xing", 15, true, 9, BitrateMode::Abr},
      {"Xing", 15, true, 8, BitrateMode::Cbr},   {"Xing", 15, true, 0, BitrateMode::Vbr},
      {"Info", 15, false, 0, BitrateMode::Cbr},  {"Xing", 15, false, 0, BitrateMode::Vbr},
      {"Xing", 7, false, 0, BitrateMode::Unknown}, {"Info", 0, false, 0, BitrateMode::Cbr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.magic) + " method " + std::to_string(c.method));
    Xing x;
    x.magic = c.magic;
    x.flags = c.flags;
    x.withLame = c.lame;
    x.lame.method = c.method;
    Bytes file = xingFrame(x);
    append(file, frames(10));
    const auto p = read(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bitrateMode, c.mode);
  }
  // Without a frame count, the length comes from the bytes.
  Xing x;
  x.flags = 0;
  x.withLame = false;
  Bytes file = xingFrame(x);
  append(file, frames(10));
  const auto p = read(file);
  // The Xing frame itself counts here: 11 frames of 417 bytes are 4587, or about 0.287 seconds.
  EXPECT_DOUBLE_EQ(p->length, 11 * 417 * 8 / 128000.0);
  EXPECT_EQ(p->encoderInfo, "");
  EXPECT_FALSE(p->encoderDelay);
}

TEST(AudioProperties, HandMadeVbriFile) {
  Bytes file = id3(500);
  // The tag ends at 510 and the zeros add 30, hence the frame offset of 540.
  append(file, junk(30, 0));
  // 64 kbit/s at 22.05 kHz gives 72 * 64000 / 22050, cut to 208 bytes.
  append(file, vbriFrame(Vbri{}, header(2, 1, 8, 0), 208));  // MPEG-2, 22.05 kHz
  // These frames are MPEG-1, unlike the first. That does no harm, because the VBRI header vouches
  // for its frame and no chain is needed.
  append(file, frames(3));
  append(file, id3v1());
  const auto p = read(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header, HeaderKind::Vbri);
  EXPECT_EQ(p->version, MpegVersion::Mpeg2);
  EXPECT_EQ(p->frameOffset, 540u);
  EXPECT_DOUBLE_EQ(p->length, 100 * 576 / 22050.0);
  EXPECT_EQ(p->bitrate, 122500u);  // all its bytes over its frames' time
  EXPECT_EQ(p->bitrateMode, BitrateMode::Vbr);
  EXPECT_EQ(p->encoderInfo, "FhG");
  EXPECT_EQ(p->encoderDelay, 576u);
  EXPECT_FALSE(p->encoderPadding);
  EXPECT_EQ(p->frames, 100u);
}

TEST(AudioProperties, SketchyWhenOnlyOneSuccessorVouches) {
  Bytes file = frames(2);
  const auto p = read(file);
  ASSERT_TRUE(p);
  // Two frames make a chain of two headers, short of the four that clear the mark.
  EXPECT_TRUE(p->sketchy);
  EXPECT_DOUBLE_EQ(p->length, 834 * 8 / 128000.0);
}

TEST(AudioProperties, NoAudio) {
  EXPECT_FALSE(read({}));
  // The audio would start exactly at the file's end.
  EXPECT_FALSE(read(id3(2000)));
  EXPECT_FALSE(read(junk(50000, 0)));
  Bytes tagsOnly = id3(100);
  append(tagsOnly, frame());  // one frame, then tags: no successor
  append(tagsOnly, ape(true));
  append(tagsOnly, id3v1());
  EXPECT_FALSE(read(tagsOnly));
  // A tag that says it is longer than the file.
  Bytes cut = id3(5000);
  cut.resize(100);
  append(cut, frames(10));
  EXPECT_FALSE(read(cut));
}

TEST(AudioProperties, ReadsTheCallerMakes) {
  EXPECT_EQ(id3v2End(id3(1000)), 1010u);
  EXPECT_EQ(id3v2End(id3(1000, true)), 1020u);
  Bytes v3 = id3(64, true);
  v3[3] = 3;  // a footer flag means nothing before 2.4
  // 10 + 64; counting the footer would give 84.
  EXPECT_EQ(id3v2End(v3), 74u);
  Bytes bad = id3(10);
  bad[8] = 0x80;  // not syncsafe
  EXPECT_EQ(id3v2End(bad), 0u);
  EXPECT_EQ(id3v2End(frames(1)), 0u);

  const ReadRange a = audioRead(1010, 1000000);
  EXPECT_EQ(a.offset, 1010u);
  EXPECT_EQ(a.size, kAudioReadSize);
  EXPECT_EQ(audioRead(1010, 3000).size, 1990u);
  // The offset lies past the end, where an unchecked subtraction would wrap.
  EXPECT_EQ(audioRead(5000, 3000).size, 0u);
  EXPECT_EQ(tailRead(1000000).offset, 1000000 - kAudioTailSize);
  EXPECT_EQ(tailRead(100).size, 100u);
}

// A read shorter than asked (the caller's read was cut) and a tail that
// overlaps the audio are used as they are, never read past.
TEST(AudioProperties, ShortViews) {
  Bytes file = xingFrame(Xing{});
  append(file, frames(30));
  for (std::size_t n = 0; n <= 600; ++n) {
    AudioInput in;
    // The size stays that of the whole file while the view shrinks, as after a read that was cut.
    in.fileSize = file.size();
    in.audio = std::span(file).first(n);
    in.tail = std::span(file).last(std::min(n, kAudioTailSize));
    const auto p = readAudioProperties(in);
    // The frame's 4 bytes, 32 of side information and 120 of Xing fields make 156. A plain chain
    // could not succeed this early, as the next header starts at 417.
    EXPECT_EQ(p.has_value(), n >= 156) << n;  // the Xing fields vouch for the frame
  }
}

}  // namespace
}  // namespace id3sift::audio

// Test-only: MPEG audio frames, Xing/Info and VBRI headers and LAME tags
// made by hand, for the audio room's unit tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace id3sift::audio::testing {

using Bytes = std::vector<std::uint8_t>;

// Header bits: version 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5; layer bits
// 1 = III, 2 = II, 3 = I; no CRC.
inline Bytes header(unsigned versionBits = 3, unsigned layerBits = 1, unsigned bitrateIndex = 9,
                    unsigned rateIndex = 0, bool padding = false, unsigned mode = 1) {
  // The defaults give FF FB 90 40. Arguments are not masked, so a value too wide for its field
  // spills into the neighbouring bits.
  return {0xFF, static_cast<std::uint8_t>(0xE0 | (versionBits << 3) | (layerBits << 1) | 1),
          static_cast<std::uint8_t>((bitrateIndex << 4) | (rateIndex << 2) | (padding ? 2 : 0)),
          static_cast<std::uint8_t>(mode << 6)};
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417 bytes a frame.
inline Bytes frame(std::size_t length = 417, std::uint8_t fill = 0x01, const Bytes& head = header()) {
  // At least 4 bytes are made, so the header copy stays in bounds. The length is not compared with
  // the one `head` describes, which lets a test build frames that are cut short or too long.
  Bytes out(std::max<std::size_t>(length, 4), fill);
  for (std::size_t i = 0; i < 4; ++i) out[i] = head[i];
  return out;
}

// The frames use the default header, so they follow each other without a gap only at the length of
// 417 it describes.
inline Bytes frames(int count, std::size_t length = 417, std::uint8_t fill = 0x01) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const Bytes one = frame(length, fill);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
// The default byte cannot start a sync, which needs 0xFF.
inline Bytes junk(std::size_t n, std::uint8_t byte = 0x01) { return Bytes(n, byte); }

// Writes in place, highest byte first; the buffer must already reach at + 4.
inline void putBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void putBe16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// Field values for lameTag; the defaults describe a method 4 tag without peak or gains.
struct Lame {
  std::string version = "LAME3.100";
  std::uint8_t method = 4;
  std::uint32_t peak = 0;
  std::uint16_t radio = 0, audiophile = 0;
  std::uint8_t abr = 32;
  std::uint16_t delay = 576, padding = 1080;
  std::uint16_t preset = 480;
};

// The 36-byte LAME tag.
inline Bytes lameTag(const Lame& l) {
  Bytes t(36, 0);
  // A version shorter than 9 characters leaves zero bytes behind it, and a longer one is cut
  // before the method byte.
  std::memcpy(t.data(), l.version.data(), std::min<std::size_t>(9, l.version.size()));
  t[9] = l.method;
  t[10] = 0xB9;  // lowpass
  putBe32(t, 11, l.peak);
  putBe16(t, 15, l.radio);
  putBe16(t, 17, l.audiophile);
  t[20] = l.abr;
  // Two 12-bit values share three bytes: delay 576 (0x240) and padding 1080 (0x438) become 24 04
  // 38. Both must stay below 4096, or bits are lost or mixed.
  t[21] = static_cast<std::uint8_t>(l.delay >> 4);
  t[22] = static_cast<std::uint8_t>(((l.delay & 0x0F) << 4) | (l.padding >> 8));
  t[23] = static_cast<std::uint8_t>(l.padding);
  putBe16(t, 26, l.preset);
  return t;
}

struct Xing {
  const char* magic = "Xing";
  // All four optional fields are present.
  std::uint32_t flags = 15;
  std::uint32_t frames = 78, bytes = 27176, quality = 80;
  bool withLame = true;
  Lame lame;
};

// A frame (MPEG-1 stereo unless `head` says otherwise) holding a Xing or
// Info header at `at` (36 for MPEG-1 stereo).
inline Bytes xingFrame(const Xing& x, std::size_t at = 36, const Bytes& head = header(),
                       std::size_t length = 417) {
  // The zero fill stands in for whatever is not written below, such as the seek table.
  Bytes f = frame(length, 0x00, head);
  std::memcpy(f.data() + at, x.magic, 4);
  putBe32(f, at + 4, x.flags);
  // q moves past the announced fields only, so the LAME tag lands right after the last one. With
  // all flags and `at` 36 it starts at 156 and ends at 192; the caller must give a length that
  // holds it.
  std::size_t q = at + 8;
  if (x.flags & 1) putBe32(f, q, x.frames), q += 4;
  if (x.flags & 2) putBe32(f, q, x.bytes), q += 4;
  if (x.flags & 4) q += 100;
  if (x.flags & 8) putBe32(f, q, x.quality), q += 4;
  if (x.withLame) {
    const Bytes tag = lameTag(x.lame);
    std::copy(tag.begin(), tag.end(), f.begin() + static_cast<std::ptrdiff_t>(q));
  }
  return f;
}

struct Vbri {
  std::uint16_t version = 1, delay = 576, quality = 75;
  std::uint32_t bytes = 40000, frames = 100;
  std::uint16_t entries = 10, entrySize = 2;
};

// The place is 36 whatever the channel mode. Raising `entries` or `entrySize` does not lengthen
// the frame; the table is just the zero bytes that follow.
inline Bytes vbriFrame(const Vbri& v, const Bytes& head = header(), std::size_t length = 417) {
  Bytes f = frame(length, 0x00, head);
  Bytes b(26, 0);
  std::memcpy(b.data(), "VBRI", 4);
  putBe16(b, 4, v.version);
  putBe16(b, 6, v.delay);
  putBe16(b, 8, v.quality);
  putBe32(b, 10, v.bytes);
  putBe32(b, 14, v.frames);
  putBe16(b, 18, v.entries);
  // The values at 20 and 24 fill their places in the layout; parseVbri does not read them.
  putBe16(b, 20, 1);
  putBe16(b, 22, v.entrySize);
  putBe16(b, 24, 10);
  std::memcpy(f.data() + 36, b.data(), b.size());
  return f;
}

}  // namespace id3sift::audio::testing

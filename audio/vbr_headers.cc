/*
 * Finds the Xing, Info or VBRI header in a layer III frame and turns a LAME tag into encoder
 * settings text. parseVbrHeader tries parseXing first and parseVbri when that finds nothing;
 * parseXing walks the announced fields and hands the bytes after them to the LAME helpers.
 * lameSettings is a separate later step on the parsed tag. The pointer-based helpers check no
 * bounds, so their callers compare sizes first.
 */
#include "audio/vbr_headers.h"

#include <cstring>
#include <string_view>

namespace id3sift::audio {
namespace {

// Widening before the shift matters: a byte of 0x80 or more moved up 24 bits does not fit a signed
// int.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The version and encoder_info from the tag's first 9 bytes; nothing when
// they are not a LAME version of 3.90 or later.
std::optional<LameTag> parseLameVersion(const std::uint8_t* v) {
  LameTag tag;
  if (std::memcmp(v, "L3.99", 5) == 0) {
    tag.major = 3;
    tag.minor = 99;
    tag.encoderInfo = "LAME 3.99 (?)";
    return tag;
  }
  if (std::memcmp(v, "LAME", 4) != 0 || !isDigit(v[4]) || v[5] != '.' || !isDigit(v[6]))
    return std::nullopt;
  tag.major = v[4] - '0';
  // Byte 6 is the first minor digit. "LAME3.100" uses up all 9 bytes and leaves end at 9, while
  // "LAME3.99r" stops at 8 with the release mark in v[8].
  std::size_t end = 6;
  while (end < 9 && isDigit(v[end])) tag.minor = tag.minor * 10 + (v[end++] - '0');
  if (tag.major < 3 || (tag.major == 3 && tag.minor < 90)) return std::nullopt;

  // Stays for a one-digit minor or an unknown mark.
  std::string suffix = " (?)";
  if (end == 9) {
    suffix = ".0+";  // "3.100": no room for a release mark
  } else if (end == 8) {
    switch (v[8]) {
      case 'a': suffix = " (alpha)"; break;
      case 'b': suffix = " (beta)"; break;
      case 'r': suffix = ".1+"; break;  // a point release, 3.99.1 or later
      case '.':
      case '\0': suffix = ".0+"; break;
      case ' ':
        // A space means the exact release from 3.97 on; before that it leaves the point release
        // open.
        suffix = (tag.major > 3 || tag.minor >= 97) ? ".0" : ".0+";
        break;
      default: break;
    }
  }
  tag.encoderInfo = "LAME " + std::to_string(tag.major) + "." + std::to_string(tag.minor) + suffix;
  return tag;
}

// The top 3 bits name the gain, bit 9 is the sign and the low 9 bits are tenths of a dB; bits 10
// to 12 are ignored. 0x2E70 has name 1, the sign set and 112, so it gives -11.2.
std::optional<double> gainField(std::uint16_t field, unsigned name, bool signedValue) {
  if ((field >> 13) != name) return std::nullopt;
  const double value = (field & 0x1FF) / 10.0;
  return signedValue && (field & 0x200) ? -value : value;
}

// Needs 36 readable bytes. Sets `complete`, without which lameSettings gives nothing.
void parseLameFields(const std::uint8_t* t, LameTag& tag) {
  tag.complete = true;
  tag.method = t[9] & 0x0F;
  const std::uint32_t peak = be32(t + 11);
  if (peak != 0) tag.trackPeak = peak / 8388608.0;  // 2^23 is full scale
  tag.trackGain = gainField(be16(t + 15), 1, true);
  tag.albumGain = gainField(be16(t + 17), 2, true);
  tag.abrBitrate = t[20];
  // Bytes 24 04 38 give delay 0x240 = 576 and padding 0x438 = 1080.
  tag.delay = static_cast<std::uint16_t>((t[21] << 4) | (t[22] >> 4));
  tag.padding = static_cast<std::uint16_t>(((t[22] & 0x0F) << 8) | t[23]);
  tag.preset = be16(t + 26) & 0x7FF;
}

std::optional<VbrHeader> parseXing(std::span<const std::uint8_t> frame, std::size_t at) {
  if (frame.size() < at + 8) return std::nullopt;
  const std::uint8_t* p = frame.data() + at;
  VbrHeader h;
  if (std::memcmp(p, "Xing", 4) == 0)
    h.kind = VbrKind::Xing;
  else if (std::memcmp(p, "Info", 4) == 0)
    h.kind = VbrKind::Info;
  else
    return std::nullopt;
  const std::uint32_t flags = be32(p + 4);
  // With all four flags this is 8 + 4 + 4 + 100 + 4 = 120. Checking the sum once lets the reads
  // below go unchecked.
  std::size_t need = 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) +
                     (flags & 8 ? 4 : 0);
  if (frame.size() < at + need) return std::nullopt;
  // The fields have a fixed order and absent ones take no room, so the unread seek table must
  // still be stepped over to reach the quality and the tag.
  std::size_t q = at + 8;
  if (flags & 1) h.frames = be32(frame.data() + q), q += 4;
  if (flags & 2) h.bytes = be32(frame.data() + q), q += 4;
  if (flags & 4) q += 100;
  if (flags & 8) h.quality = be32(frame.data() + q), q += 4;

  // Too few bytes for the tag still leave a valid header, just without `lame` or with an
  // incomplete one.
  if (frame.size() >= q + 20) {
    h.lame = parseLameVersion(frame.data() + q);
    if (h.lame && frame.size() >= q + 36) parseLameFields(frame.data() + q, *h.lame);
  }
  return h;
}

std::optional<VbrHeader> parseVbri(std::span<const std::uint8_t> frame, std::uint64_t bytesToEnd) {
  constexpr std::size_t at = 36, fixed = 26;
  if (frame.size() < at + fixed) return std::nullopt;
  const std::uint8_t* p = frame.data() + at;
  if (std::memcmp(p, "VBRI", 4) != 0 || be16(p + 4) != 1) return std::nullopt;
  const std::uint16_t entries = be16(p + 18), entrySize = be16(p + 22);
  if (entrySize != 2 && entrySize != 4) return std::nullopt;
  // The table is measured against the file, not `frame`, so a caller may pass just the first 62
  // bytes.
  if (bytesToEnd < at + fixed + std::uint64_t{entries} * entrySize) return std::nullopt;
  VbrHeader h;
  h.kind = VbrKind::Vbri;
  h.vbriDelay = be16(p + 6);
  h.quality = be16(p + 8);
  h.bytes = be32(p + 10);
  h.frames = be32(p + 14);
  return h;
}

// 255 is the most the byte can hold, so it is shown as "255+".
std::string withPlus(unsigned value) {
  return std::to_string(value) + (value == 255 ? "+" : "");
}

std::string_view presetName(unsigned preset) {
  switch (preset) {
    case 1001: return "standard";
    case 1002: return "extreme";
    case 1004: return "fast standard";
    case 1005: return "fast extreme";
    case 1006: return "medium";
    case 1007: return "fast medium";
    default: return {};
  }
}

}  // namespace

std::optional<VbrHeader> parseVbrHeader(std::span<const std::uint8_t> frame,
                                        const FrameHeader& header, std::uint64_t bytesToEnd) {
  if (header.layer != 3) return std::nullopt;
  // Xing moves with the side information (offset 36 for MPEG-1 stereo, 21 for mono), while VBRI
  // stays at 36.
  if (auto xing = parseXing(frame, 4 + sideInfoSize(header))) return xing;
  return parseVbri(frame, bytesToEnd);
}

std::string lameSettings(const LameTag& tag, std::uint32_t quality) {
  if (!tag.complete) return {};
  // parseLameVersion refuses versions below 3.90, so for a parsed tag this means 3.90 to 3.92.
  const bool before393 = tag.major == 3 && tag.minor < 93;
  const bool before398 = tag.major == 3 && tag.minor < 98;
  switch (tag.method) {
    case 1:
      // Must come before the general test, which would give "-b 1003".
      if (tag.preset == 1003) return "--preset insane";
      if (tag.preset != 0) return "-b " + std::to_string(tag.preset);
      return "-b " + withPlus(tag.abrBitrate);
    case 2:
      if (before393) return "--alt-preset " + withPlus(tag.abrBitrate);
      if (tag.preset != 0) return "--preset " + std::to_string(tag.preset);
      return "--abr " + withPlus(tag.abrBitrate);
    case 3:
    case 4:
    case 5: {
      // Names are used for 3.93 to 3.97 only; a preset without a name falls through to -V.
      if (!before393 && before398) {
        if (const auto name = presetName(tag.preset); !name.empty())
          return "--preset " + std::string(name);
      }
      // -V from the quality, rounded down as the reference does (also for
      // qualities above 100, which give negative numbers).
      const long long steps = 100 - static_cast<long long>(quality);
      // Division truncates toward zero, so negative steps are rounded by hand: quality 78 gives 22
      // / 10 = 2, and 101 gives -((1 + 9) / 10) = -1.
      const long long v = steps >= 0 ? steps / 10 : -((-steps + 9) / 10);
      std::string out = "-V " + std::to_string(v);
      // The suffix marks the method that is not the version's default: 3 from 3.98 on, 4 and 5
      // before it.
      if (tag.method == 3 && !before398) out += " --vbr-old";
      if (tag.method != 3 && before398) out += " --vbr-new";
      return out;
    }
    default:
      return {};
  }
}

}  // namespace id3sift::audio

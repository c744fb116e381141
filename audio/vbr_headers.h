// The headers an encoder writes into the first frame of a stream: Xing
// (VBR) or Info (CBR) with the LAME tag after its fields, and VBRI.
//
// parseVbrHeader looks at the fixed places of a layer III frame: "Xing" or
// "Info" right after the side information, "VBRI" 32 bytes after the frame
// header. Xing/Info holds a frame count, a byte count, a seek table and a
// quality, each when its flag says so; all that the flags announce must be
// in the bytes given. VBRI (version 1) holds a delay, a quality, a byte
// count, a frame count and a seek table of 2- or 4-byte entries; its fixed
// fields must be in the bytes given and the seek table in the file
// (`bytesToEnd`), but the table is not read. The LAME tag's 9-byte version
// ("LAME3.100", or "L3.99") is read when 20 bytes follow the Xing fields,
// the rest of it (method, ReplayGain, ABR bitrate, delay, padding, preset)
// when its 36 bytes are there. A version older than 3.90 is no LAME tag:
// those encoders wrote a plain string there.
//
// In: the bytes from the frame's first byte (possibly fewer than the
// frame), its decoded header, and how many bytes the file holds from the
// frame's start. Cost: constant (under 200 bytes are looked at). Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/frame_header.h"

namespace id3sift::audio {

enum class VbrKind : std::uint8_t { Xing, Info, Vbri };

struct LameTag {
  int major = 0, minor = 0;         // 3, 100
  std::string encoderInfo;          // "LAME 3.100.0+", as the reference formats it
  bool complete = false;            // the 36 bytes were there: the fields below hold
  std::uint8_t method = 0;          // VBR method: 1 CBR, 2 ABR, 3-6 VBR, 8 CBR and 9 ABR (2 pass)
  std::uint8_t abrBitrate = 0;      // kbit/s (the minimal bitrate for VBR); 255 means 255 or more
  std::optional<double> trackPeak;  // 1.0 is full scale; absent when stored as 0
  std::optional<double> trackGain;  // dB, when the radio field is named a track gain
  std::optional<double> albumGain;  // dB, when the audiophile field is named an album gain
  std::uint16_t delay = 0, padding = 0;  // samples
  std::uint16_t preset = 0;              // 11 bits: 8-320 ABR, 410-500 -V, 1000-1007 names

  bool operator==(const LameTag&) const = default;
};

struct VbrHeader {
  VbrKind kind = VbrKind::Xing;
  std::optional<std::uint32_t> frames;   // audio frames (the header's own frame excluded)
  std::optional<std::uint32_t> bytes;    // stream bytes (the header's frame included)
  std::optional<std::uint32_t> quality;  // Xing: 0..100; VBRI: its quality field
  std::uint16_t vbriDelay = 0;           // VBRI only: encoder delay in samples
  std::optional<LameTag> lame;

  bool operator==(const VbrHeader&) const = default;
};

std::optional<VbrHeader> parseVbrHeader(std::span<const std::uint8_t> frame,
                                        const FrameHeader& header, std::uint64_t bytesToEnd);

// The encoder settings the reference derives from a LAME tag, e.g. "-V 2",
// "-b 128", "--abr 160", "--preset standard"; empty when it names none.
// `quality` is the Xing quality (0 when absent).
std::string lameSettings(const LameTag& tag, std::uint32_t quality);

}  // namespace id3sift::audio

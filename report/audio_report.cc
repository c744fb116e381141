/*
 * Writes one set of audio properties to an Output in two forms: a JSON object on a single line,
 * and a report for people of two to four lines. Both take their fields straight from the struct
 * and share the helpers for numbers and version names. Absent optional values are left out of
 * either form, and the report drops its encoder and replaygain lines when they would be empty.
 */
#include "report/audio_report.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "report/json_report.h"

namespace id3sift::report {

using audio::AudioProperties;
using io::Output;

namespace {

void writeNumber(std::uint64_t n, Output& out) { out.write(std::to_string(n)); }

// Starts with a comma, so another member must already stand in the object. The name is written
// unescaped and must need no escaping.
void member(const char* name, Output& out) {
  out.write(",\"");
  out.write(name);
  out.write("\":");
}

const char* layerName(int layer) {
  switch (layer) {
    case 1: return "I";
    case 2: return "II";
    default: return "III";
  }
}

// The result also goes into JSON without quotes, so each text must be a valid number. The last
// return serves a value outside the enumerators.
const char* versionText(audio::MpegVersion version) {
  switch (version) {
    case audio::MpegVersion::Mpeg1: return "1";
    case audio::MpegVersion::Mpeg2: return "2";
    case audio::MpegVersion::Mpeg25: return "2.5";
  }
  return "1";
}

}  // namespace

// Gives the shortest digits that read back as the same double, whatever the locale. JSON has no
// infinity or NaN, hence null, which the report's gains print too.
void writeShortestNumber(double value, Output& out) {
  if (!std::isfinite(value)) {
    out.write("null");
    return;
  }
  // The longest shortest form of a double takes 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room. It adds no terminator; the length comes from
  // result.ptr.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.write(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

// The member order matches audioRecord in python/records.cc, so a member added or moved here
// belongs there too. No line end is written after the closing brace.
void writeAudioJson(const AudioProperties& a, Output& out) {
  out.write("{\"version\":");
  out.write(versionText(a.version));
  member("layer", out);
  writeNumber(static_cast<std::uint64_t>(a.layer), out);
  member("mode", out);
  writeJsonString(audio::modeName(a.mode), out);
  member("channels", out);
  writeNumber(static_cast<std::uint64_t>(a.channels), out);
  member("sample_rate", out);
  writeNumber(a.sampleRate, out);
  member("bitrate", out);
  writeNumber(a.bitrate, out);
  member("bitrate_mode", out);
  writeJsonString(audio::bitrateModeName(a.bitrateMode), out);
  member("length", out);
  writeShortestNumber(a.length, out);
  member("encoder_info", out);
  writeJsonString(a.encoderInfo, out);
  member("encoder_settings", out);
  writeJsonString(a.encoderSettings, out);
  // Pointers to the optionals avoid copies: *value is the optional, **value its number. A present
  // 0 is written.
  const std::pair<const char*, const std::optional<double>*> gains[] = {
      {"track_gain", &a.trackGain}, {"track_peak", &a.trackPeak}, {"album_gain", &a.albumGain}};
  for (const auto& [name, value] : gains) {
    if (!*value) continue;
    member(name, out);
    writeShortestNumber(**value, out);
  }
  member("sketchy", out);
  out.write(a.sketchy ? "true" : "false");
  const std::pair<const char*, const std::optional<std::uint32_t>*> counts[] = {
      {"encoder_delay", &a.encoderDelay}, {"encoder_padding", &a.encoderPadding},
      {"frames", &a.frames}};
  for (const auto& [name, value] : counts) {
    if (!*value) continue;
    member(name, out);
    writeNumber(**value, out);
  }
  member("header", out);
  writeJsonString(audio::headerName(a.header), out);
  out.write("}");
}

void writeAudioReport(const AudioProperties& a, Output& out) {
  out.write("audio = MPEG-");
  out.write(versionText(a.version));
  out.write(" layer ");
  out.write(layerName(a.layer));
  out.write(", ");
  writeNumber(a.sampleRate, out);
  out.write(" Hz, ");
  out.write(audio::modeName(a.mode));
  out.write(", ");
  writeNumber(a.bitrate, out);
  out.write(" bps");
  if (a.bitrateMode != audio::BitrateMode::Unknown) {
    out.write(" ");
    out.write(audio::bitrateModeName(a.bitrateMode));
  }
  // To the millisecond, rounded.
  const double ms = std::round(a.length * 1000);
  // Converting NaN, a negative or a too large double to an integer is undefined, so those lengths
  // become 0 and print as "0.000 s".
  const std::uint64_t millis = std::isfinite(ms) && ms > 0 && ms < 1e18 ? static_cast<std::uint64_t>(ms) : 0;
  // Adding 1000 keeps the leading zeros. A length of 61.0426 gives 61043 ms, so 61 whole seconds
  // and "1043", whose first digit is dropped below: "61.043 s".
  const std::string fraction = std::to_string(1000 + millis % 1000);  // "1xyz"
  out.write(", ");
  writeNumber(millis / 1000, out);
  out.write(".");
  out.write(std::string_view(fraction).substr(1));
  out.write(" s");
  out.endLine();

  out.write("audio header = ");
  out.write(audio::headerName(a.header));
  if (a.frames) {
    out.write(", ");
    writeNumber(*a.frames, out);
    out.write(*a.frames == 1 ? " frame" : " frames");
  }
  if (a.sketchy) out.write(", sketchy");
  out.endLine();

  bool first = true;
  // The first call opens the line, later ones add a comma. With only a delay of 576 and a padding
  // of 1200 the line is "encoder = delay 576, padding 1200".
  const auto part = [&](const char* label) {
    out.write(first ? "encoder = " : ", ");
    first = false;
    if (*label != '\0') {
      out.write(label);
      out.write(" ");
    }
  };
  if (!a.encoderInfo.empty()) {
    part("");
    out.writeValue(a.encoderInfo);
  }
  if (!a.encoderSettings.empty()) {
    part("");
    out.writeValue(a.encoderSettings);
  }
  if (a.encoderDelay) {
    part("delay");
    writeNumber(*a.encoderDelay, out);
  }
  if (a.encoderPadding) {
    part("padding");
    writeNumber(*a.encoderPadding, out);
  }
  // Still true when no part was written; then no line was begun and none may be ended.
  if (!first) out.endLine();

  first = true;
  const std::pair<const char*, const std::optional<double>*> gains[] = {
      {"track", &a.trackGain}, {"peak", &a.trackPeak}, {"album", &a.albumGain}};
  for (const auto& [label, value] : gains) {
    if (!*value) continue;
    out.write(first ? "replaygain = " : ", ");
    first = false;
    out.write(label);
    out.write(" ");
    writeShortestNumber(**value, out);
    // The address tells the peak from the two gains, as it alone has no unit: "replaygain = track
    // -7.5 dB, peak 0.98".
    if (value != &a.trackPeak) out.write(" dB");
  }
  if (!first) out.endLine();
}

}  // namespace id3sift::report

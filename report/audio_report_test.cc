/*
 * Compares the JSON members and the report lines of three hand-built AudioProperties with their
 * whole expected texts, then checks the number format by itself. A builder function makes each
 * record, a table pairs it with both outputs, and one loop writes and compares them. No audio is
 * decoded here, so the values are plain inputs. Since whole texts are compared, member order,
 * commas, optional parts and line ends are pinned as well.
 */
#include "report/audio_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace id3sift::report {
namespace {

using audio::AudioProperties;
using io::StringOutput;

// Version, layer, channels and sketchy keep their defaults, which the expected JSON shows as 1, 3,
// 2 and false.
AudioProperties lameVbr() {
  AudioProperties a;
  a.sampleRate = 44100;
  a.mode = audio::ChannelMode::JointStereo;
  a.bitrate = 190735;
  a.bitrateMode = audio::BitrateMode::Vbr;
  a.length = 2.011428571428571;
  a.encoderInfo = "LAME 3.100.0+";
  a.encoderSettings = "-V 2";
  a.trackGain = -6.5;
  a.trackPeak = 0.98765432;
  // Zero, but set: it must appear as 0 in both outputs, while a gain that was not set is left out.
  a.albumGain = 0.0;
  a.encoderDelay = 576;
  a.encoderPadding = 1260;
  a.frames = 78;
  a.header = audio::HeaderKind::Xing;
  return a;
}

// The bitrate mode stays unset, so JSON says "unknown" and the report puts nothing after "bps".
// With no encoder data or gains, the report has no encoder or replaygain line.
AudioProperties headerlessMono() {
  AudioProperties a;
  a.version = audio::MpegVersion::Mpeg25;
  a.layer = 2;
  a.mode = audio::ChannelMode::Mono;
  a.channels = 1;
  a.sampleRate = 8000;
  a.bitrate = 16000;
  a.length = 0.5;
  a.sketchy = true;
  return a;
}

AudioProperties vbri() {
  AudioProperties a;
  a.version = audio::MpegVersion::Mpeg2;
  a.layer = 1;
  a.mode = audio::ChannelMode::DualChannel;
  a.sampleRate = 22050;
  a.bitrate = 64000;
  a.bitrateMode = audio::BitrateMode::Vbr;
  // A whole number of seconds: JSON shortens it to 1, the report keeps three decimals, 1.000.
  a.length = 1;
  a.encoderInfo = "FhG";
  // A delay without a padding, so the encoder line must end after the delay.
  a.encoderDelay = 1105;
  // One frame, to get the singular "1 frame".
  a.frames = 1;
  a.header = audio::HeaderKind::Vbri;
  return a;
}

TEST(AudioReport, JsonAndReportLines) {
  struct Case {
    AudioProperties audio;
    const char* json;
    const char* report;
  };
  const Case cases[] = {
      {lameVbr(),
       R"({"version":1,"layer":3,"mode":"joint stereo","channels":2,"sample_rate":44100,)"
       R"("bitrate":190735,"bitrate_mode":"VBR","length":2.011428571428571,)"
       R"("encoder_info":"LAME 3.100.0+","encoder_settings":"-V 2","track_gain":-6.5,)"
       R"("track_peak":0.98765432,"album_gain":0,"sketchy":false,"encoder_delay":576,)"
       R"("encoder_padding":1260,"frames":78,"header":"Xing"})",
       "audio = MPEG-1 layer III, 44100 Hz, joint stereo, 190735 bps VBR, 2.011 s\n"
       "audio header = Xing, 78 frames\n"
       "encoder = LAME 3.100.0+, -V 2, delay 576, padding 1260\n"
       "replaygain = track -6.5 dB, peak 0.98765432, album 0 dB\n"},
      {headerlessMono(),
       R"({"version":2.5,"layer":2,"mode":"mono","channels":1,"sample_rate":8000,)"
       R"("bitrate":16000,"bitrate_mode":"unknown","length":0.5,"encoder_info":"",)"
       R"("encoder_settings":"","sketchy":true,"header":"none"})",
       "audio = MPEG-2.5 layer II, 8000 Hz, mono, 16000 bps, 0.500 s\n"
       "audio header = none, sketchy\n"},
      {vbri(),
       R"({"version":2,"layer":1,"mode":"dual channel","channels":2,"sample_rate":22050,)"
       R"("bitrate":64000,"bitrate_mode":"VBR","length":1,"encoder_info":"FhG",)"
       R"("encoder_settings":"","sketchy":false,"encoder_delay":1105,"frames":1,"header":"VBRI"})",
       "audio = MPEG-2 layer I, 22050 Hz, dual channel, 64000 bps VBR, 1.000 s\n"
       "audio header = VBRI, 1 frame\n"
       "encoder = FhG, delay 1105\n"},
  };
  for (const Case& c : cases) {
    // New outputs for each case, because text() holds whatever has been written so far.
    StringOutput json, report;
    writeAudioJson(c.audio, json);
    writeAudioReport(c.audio, report);
    EXPECT_EQ(json.text(), c.json);
    EXPECT_EQ(report.text(), c.report);
  }
}

TEST(AudioReport, ShortestNumbers) {
  // The sum 0.1 + 0.2 needs 17 digits to read back as the same double; 1e-7 shows that the
  // exponent has at least two digits.
  const std::pair<double, const char*> cases[] = {
      {1, "1"},
      {2.5, "2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-07"},
      {-3.25, "-3.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    StringOutput out;
    writeShortestNumber(value, out);
    EXPECT_EQ(out.text(), text) << value;
  }
}

}  // namespace
}  // namespace id3sift::report

// The audio properties (audio/audio_properties.h) in the two outputs of
// --parse.
//
// writeAudioJson writes the members of the record's "audio" object, in
// this order, under python3-mutagen's attribute names where it has them:
//
//   {"version":1,"layer":3,"mode":"joint stereo","channels":2,
//    "sample_rate":44100,"bitrate":128000,"bitrate_mode":"CBR",
//    "length":3.918367346938776,"encoder_info":"LAME 3.100.0+",
//    "encoder_settings":"-b 128","track_gain":-6.5,"track_peak":0.98,
//    "album_gain":-7.1,"sketchy":false,"encoder_delay":576,
//    "encoder_padding":1260,"frames":150,"header":"Info"}
//
// "version" is 1, 2 or 2.5; numbers that are not whole are written in the
// shortest form that reads back as the same double. track_gain,
// track_peak and album_gain appear only when the LAME tag holds them;
// encoder_delay and encoder_padding only when a LAME tag (or, the delay
// alone, a VBRI header) gives them; frames only when a header does.
//
// writeAudioReport writes the report's lines:
//
//   audio = MPEG-1 layer III, 44100 Hz, joint stereo, 128000 bps CBR, 3.918 s
//   audio header = Info, 150 frames     ("none", and ", sketchy" when so)
//   encoder = LAME 3.100.0+, -b 128, delay 576, padding 1260
//   replaygain = track -6.5 dB, peak 0.98, album -7.1 dB
//
// the length to the millisecond, the bitrate mode left out when unknown,
// the encoder line only when it has a part, the replaygain line only when
// a value is there. Cost: constant. Any thread.
#pragma once

#include "audio/audio_properties.h"
#include "io/output.h"

namespace id3sift::report {

void writeAudioJson(const audio::AudioProperties& audio, io::Output& out);

void writeAudioReport(const audio::AudioProperties& audio, io::Output& out);

// A double in the shortest form that reads back as itself ("1", "2.5",
// "3.918367346938776"); "null" for a value JSON cannot hold (NaN, inf).
void writeShortestNumber(double value, io::Output& out);

}  // namespace id3sift::report

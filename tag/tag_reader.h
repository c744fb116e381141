// The tag reader: an input's first ID3v2 tag, read by its structure, and
// its ID3v1 tag.
//
// readTag reads the 10-byte tag header at the start of `input` (2.2, 2.3
// and 2.4; anything else is no tag), then frame after frame: it reads the
// data of text, URL and comment frames, the fields before a picture's bytes,
// and only the headers of all other frames, skipping their data by size.
// Tag-wide (2.2, 2.3) and per-frame (2.4) unsynchronisation, extended
// headers, zlib compression (in 2.4 also where the data length flag is
// missing but its 4 bytes are there), 2.4 data length indicators and
// grouping bytes are undone; encrypted frames are reported as such; a zero
// ID where a frame header would start is padding. Where a 2.4 frame size
// reads otherwise as a plain integer, the tag's sizes are read plain from
// there when a walk of the headers that way does better, as the reference
// weighs it (frameSize24; some writers store plain sizes). An extended header
// flagged where a frame header stands is taken as absent. A frame whose
// size runs past the tag keeps the bytes inside it and ends the frame
// list; a frame with a malformed ID is skipped by its size. Keys and
// merges are the reference reader's (tag_record.h); what is not
// well-formed goes into record.damage (tag/damage.h). Only the first tag
// at the start counts. ID3v1 (and 1.1) is read from the input's last 128
// bytes (not looked for in an input of unknown size).
//
// The audio after the tag (record.audio, audio/audio_properties.h) is read
// in the same pass: from kAudioReadSize bytes at the end of the ID3v2 tag
// and the input's last kAudioTailSize bytes (ID3v1, an APEv2 footer); an
// input of known size without an MPEG audio frame there gets the no-audio
// damage. An input of unknown size (a stream) has no audio: its length
// cannot be known without reading it to its end.
//
// Bounds, by what the record writes, not by what is read: a frame is read
// into memory only up to kMaxFrameData bytes, before and after
// decompression (a bigger one is marked Unreadable, limit-frame-size);
// frames are kept while their output cost (tag/output_cost.h) stays within
// kMaxRecordOutput, and the list ends at the first that would pass it
// (limit-text); after kMaxFrames frames the list ends (limit-frames).
// Memory is about one frame's data and its decoding beside the record.
// Reads: the first kFirstRead bytes, further windows only where frames
// are read, the kAudioReadSize bytes from the audio's start that the first
// read does not hold (one read, none when it holds them all) and the last
// kAudioTailSize bytes (none when a read before holds them). No frame
// walk: the cost of the audio is bounded whatever the file.
//
// Returns false on a read error (the record is then incomplete). Any thread;
// `record` is reset first and reuses its storage.
#pragma once

#include <cstddef>
#include <string_view>

#include "tag/tag_input.h"
#include "tag/tag_record.h"

namespace id3sift::tag {

inline constexpr std::size_t kMaxFrameData = 16u << 20;
inline constexpr std::size_t kMaxRecordOutput = 8u << 20;
inline constexpr std::size_t kMaxFrames = 65536;
inline constexpr std::size_t kFirstRead = 8192;

bool readTag(TagInput& input, TagRecord& record);

// Reads a byte view (tests, fuzzing).
TagRecord readTagBytes(std::string_view bytes);

}  // namespace id3sift::tag

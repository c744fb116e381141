// The tag reader: an input's first ID3v2 tag, read by its structure, and
// its ID3v1 tag.
//
// readTag reads the 10-byte tag header at the start of `input` (2.2, 2.3
// and 2.4; anything else is no tag), then frame after frame: it reads the
// data of text, URL and comment frames, the fields before a picture's bytes,
// and only the headers of all other frames, skipping their data by size.
// Tag-wide (2.2, 2.3) and per-frame (2.4) unsynchronisation, extended
// headers, 2.3 zlib compression, 2.4 data length indicators and grouping
// bytes are undone; encrypted frames are reported as such; a zero byte
// where a frame ID would start is padding. A 2.4 frame whose size reads
// differently as syncsafe and as plain takes the reading that lands on a
// frame header, padding or the tag's end (some writers store plain sizes).
// A frame whose size runs past the tag or the input ends the frame list; a
// frame with a malformed ID is skipped by its size. Only the first tag at
// the start counts. ID3v1 (and 1.1) is read from the input's last 128
// bytes (not looked for in an input of unknown size).
//
// Bounds: memory and work are linear in the bytes read, which are at most
// the tag and 128 more; a frame is read into memory only up to
// kMaxFrameData bytes, before and after decompression (a bigger one is
// marked Unreadable); once the record holds kMaxRecordText bytes of text,
// further text frames are marked Unreadable too; after kMaxFrames frames
// the frame list ends. Reads: the first kFirstRead bytes, further windows
// only where frames are read, and the last 128 bytes.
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

// libid3sift: the main ID3v2 frames of MP3 files, found by a byte scan of
// each file's first 16384 bytes, exactly as the id3sift program reports
// them (scan.h); the tag read by its structure, as `id3sift-batch --parse`
// reads it (tag.h), with its audio's properties (audio.h); whole trees on
// all CPUs, as id3sift-batch walks them (tree.h); what is thrown (error.h)
// and the version (version.h).
//
// This header includes them all. They need C++17 or later.
//
// The ABI grows without a new SONAME: functions are added, enumerations
// gain values at their end, and the types that may learn more (Error, Tag,
// AudioProperties, TreeOptions, TreeEntry) keep their contents behind a
// pointer, read and set through accessors. A program built against an
// older 2.x header runs with a newer libid3sift.so.2.
#ifndef ID3SIFT_ID3SIFT_H_
#define ID3SIFT_ID3SIFT_H_

#include "id3sift/audio.h"
#include "id3sift/error.h"
#include "id3sift/export.h"
#include "id3sift/scan.h"
#include "id3sift/tag.h"
#include "id3sift/tree.h"
#include "id3sift/version.h"

#endif  // ID3SIFT_ID3SIFT_H_

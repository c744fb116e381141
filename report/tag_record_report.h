// The two outputs of a tag read by its structure (tag/tag_reader.h).
//
// printTagRecordJson writes one JSON Lines record, RFC 8259:
//
//   {"path":P,"version":"2.4.0","frames":{KEY:VALUE,...},
//    "damage":[{"at":OFFSET,"what":CODE},...],"audio":{...},"v1":{...}}
//
// in that order, always.
//
// A text frame (TXXX, COMM and USLT too) gives an array of strings, one per
// value; a URL frame a string; a picture {"mime","type","description",
// "size"} (size: its picture bytes); any other frame {"size": n}, with
// "encrypted":true or "unreadable":true when its contents could not be
// read. "version" is absent and "frames" empty without an ID3v2 tag; "v1"
// ({"title","artist","album","year","comment","track","genre"}, "track"
// only for ID3v1.1) appears only with an ID3v1 tag; "damage" only when
// the record has some (CODE: tag::damageName); "audio" (its members in
// report/audio_report.h) only when the record has audio properties. A
// value that did not decode is "base64:" and its raw bytes; every other
// string follows writeJsonString (report/json_report.h).
//
// printTagRecordReport writes the listing for people:
//
//   Tags of P: ID3v2.4.0, ID3v1.1        ("none" without either)
//   KEY = value                         one line per value, in tag order
//   APIC:desc = image/jpeg, type 3, 51200 bytes
//   PRIV:owner:abc = 9 bytes            (", encrypted" / ", unreadable")
//   base64:UFJJVjpvOgE= = 3 bytes       a key with a control byte
//   damage at OFFSET: CODE              each damage entry, in the order met
//   audio = MPEG-1 layer III, ...       the audio's lines (report/audio_report.h)
//   ID3v1 title = ...                   each ID3v1 field that is not empty
//   <empty line>
//
// The path, keys and values go through Output::writeValue (caret notation
// on a terminal). Cost: linear in the record. Any thread.
#pragma once

#include <string_view>

#include "io/output.h"
#include "tag/tag_record.h"

namespace id3sift::report {

void printTagRecordJson(std::string_view path, const tag::TagRecord& record, io::Output& out);

void printTagRecordReport(std::string_view path, const tag::TagRecord& record, io::Output& out);

}  // namespace id3sift::report

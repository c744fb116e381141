// The user texts of an index row as one JSON object, slot to text:
//
//   {"1":"Comment = hi","3":"base64:AP/+d2lkZQ=="}
//
// so that SQL can take them apart (json_each gives key = slot, value =
// text). A text that is well-formed UTF-8 with no control character (below
// 0x20, or DEL) and that does not begin with "base64:" is written as it is,
// '"' and '\' escaped; any other is written as "base64:" and the standard
// base64 of its bytes, as the JSON Lines output does for bytes that are
// not text. So every byte comes back, and a text of raw bytes costs 4/3 of
// its size to store and a table lookup per byte to read, where escapes
// would cost six bytes for each NUL.
// Cost: linear in the texts. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/report_lines.h"

namespace id3sift::index {

// Appends `text` as a JSON string by the rule above (quotes included).
void appendJsonText(std::string_view text, std::string& json);

// Appends the object for `lines` to `json`.
void encodeUserTexts(const std::vector<report::UserTextLine>& lines, std::string& json);

// The same object, made beside `record`, the JSON Lines record printed
// from the same lines (report/json_report.h): a text that the record
// writes as this rule would (in base64, or as it is with no control byte
// escaped) is copied from it, so a long text is not encoded twice. Any
// text the record does not give as expected is encoded anew.
void encodeUserTexts(const std::vector<report::UserTextLine>& lines, std::string_view record,
                     std::string& json);

// Whether `record`, the JSON Lines record printed from the same lines,
// writes every one of their texts as the rule above would: then the
// object need not be kept beside it, as the texts are taken from the
// record (by SQL too: index/library_index.cc's views).
bool recordWritesTextsAlike(const std::vector<report::UserTextLine>& lines, std::string_view record);

// The texts of lines (their slots as they are) from the "TXXX" strings of
// `record` when it writes them alike; false on anything else.
bool decodeRecordTexts(std::string_view record, std::vector<report::UserTextLine>& lines);

// Receives each decoded text: its slot and where its bytes are in the
// buffer given to decodeUserTexts. Returns false to give up.
class UserTextBytes {
 public:
  virtual ~UserTextBytes() = default;
  virtual bool text(int slot, std::size_t begin, std::size_t size) = 0;
};

// Decodes what encodeUserTexts wrote, appending the texts' bytes to
// `bytes`. False on anything it did not write (the row is then not used).
bool decodeUserTexts(std::string_view json, std::string& bytes, UserTextBytes& into);

}  // namespace id3sift::index

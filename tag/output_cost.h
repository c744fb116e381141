// Output cost: an upper bound on the bytes a frame or a damage entry takes
// in either output of a record (report/tag_record_report.h), so the reader
// can bound a record by what it writes, not by what it reads.
//
// A byte counts as JSON writes it at worst (6 for a control byte, 2 for a
// quote or a backslash, 1 otherwise; the report's caret notation is never
// longer), a raw value as "base64:" and its base64, and the report's key
// once per value line (as "base64:" and its base64 when it holds a control
// byte, hasControlByte). Pure, linear in the frame, any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "tag/tag_record.h"

namespace id3sift::tag {

std::size_t outputCost(const Frame& frame);
std::size_t outputCost(const Value& value);

// A byte below 0x20 or DEL: a key holding one is written as base64 in the
// report.
bool hasControlByte(std::string_view text);

// A damage entry: {"at":N,"what":"code"} and its report line.
inline constexpr std::size_t kDamageCost = 96;

}  // namespace id3sift::tag

// Output cost: an upper bound on the bytes a frame or a damage entry takes
// in either output of a record (report/tag_record_report.h), so the reader
// can bound a record by what it writes, not by what it reads.
//
// A byte counts as JSON writes it at worst (6 for a control byte, 2 for a
// quote or a backslash, 1 otherwise; the report's caret notation is never
// longer), a raw value as "base64:" and its base64, and the report's key
// once per value line. Pure, linear in the frame, any thread.
#pragma once

#include <cstddef>

#include "tag/tag_record.h"

namespace id3sift::tag {

std::size_t outputCost(const Frame& frame);
std::size_t outputCost(const Value& value);

// A damage entry: {"at":N,"what":"code"} and its report line.
inline constexpr std::size_t kDamageCost = 96;

}  // namespace id3sift::tag

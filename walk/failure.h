// Failure: what went wrong with one path of the walk, as the "error" of a
// JSON error record.
#pragma once

#include <string_view>

namespace id3sift::walk {

enum class Failure { None, OpenFile, ReadFile, ReadDirectory, Loop, DanglingLink };

std::string_view failureText(Failure failure);

}  // namespace id3sift::walk

// The usage text and the version line, both written to standard error.
#pragma once

#include <string_view>

#include "io/output.h"

namespace id3sift::cli {

// Eight lines; `program` is argv[0] exactly as received (empty when absent).
void printUsage(std::string_view program, io::Output& err);

// "Version: <project version>" and a newline.
void printVersion(io::Output& err);

}  // namespace id3sift::cli

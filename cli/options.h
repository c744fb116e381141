// The option test: only element 1 of the argument vector decides the run.
//
// No element 1, "-h" or "--help": Usage. "-v" or "--version": Version.
// Anything else, an empty string included, is the path of the file to scan.
// Comparison is exact and case-sensitive; elements 2 and beyond are ignored.
#pragma once

#include <string_view>

namespace id3sift::cli {

enum class Command { Usage, Version, Scan };

Command parseCommand(int argc, const char* const* argv);

}  // namespace id3sift::cli

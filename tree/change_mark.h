// The marks of --changes on a file's output, as bytes: pure functions.
//
// In: the bytes of one file's output as printed (its text report, or its
// JSON Lines record, which begins {"path":"..."), where they begin in
// `output`. Out: the same bytes marked. The report gets a line before it,
// "added: PATH" (the path as the report prints it); the record gets the
// member "change":"added" right after its path. Cost: one move of the
// file's bytes; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tree/run_options.h"

namespace id3sift::tree {

enum class ChangeKind { Added, Changed, Removed };

// "added", "changed" or "removed".
std::string_view changeName(ChangeKind kind);

// Marks the file's output in output[at, end). `printedPath` is the path as
// the report prints it (for the report's line). False, and `output` as it
// was, for a record that does not begin with its path.
bool markChange(std::string& output, std::size_t at, ChangeKind kind, Format format,
                std::string_view printedPath);

}  // namespace id3sift::tree

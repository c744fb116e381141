/*
 * Chooses the run by comparing argument 1 with four literals.
 */
#include "cli/options.h"

namespace id3sift::cli {

Command parseCommand(int argc, const char* const* argv) {
  // Also covers argc 0, and keeps a null argv[1] out of the string_view.
  if (argc < 2) return Command::Usage;
  const std::string_view arg = argv[1];
  if (arg == "-h" || arg == "--help") return Command::Usage;
  if (arg == "-v" || arg == "--version") return Command::Version;
  return Command::Scan;
}

}  // namespace id3sift::cli

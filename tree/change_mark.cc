/*
 * Splices a change word into output that is already printed: a line in front of a report, or a
 * member inside a JSON record once its opening bytes have been checked.
 */
#include "tree/change_mark.h"

namespace id3sift::tree {

std::string_view changeName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return "added";
    case ChangeKind::Changed: return "changed";
    case ChangeKind::Removed: return "removed";
  }
  return "changed";
}

bool markChange(std::string& output, std::size_t at, ChangeKind kind, Format format,
                std::string_view printedPath) {
  const std::string_view name = changeName(kind);
  if (format == Format::Report) {
    std::string line;
    line.reserve(name.size() + 3 + printedPath.size());
    line.append(name).append(": ").append(printedPath).append("\n");
    output.insert(at, line);
    return true;
  }
  // The path's string ends at the first quote that no backslash escapes.
  constexpr std::string_view head = "{\"path\":\"";
  if (at > output.size() || std::string_view(output).substr(at, head.size()) != head) return false;
  // For {"path":"a.mp3"} at 0, k starts at 9, stops at the closing quote at 14, and the member
  // goes in at 15.
  std::size_t k = at + head.size();
  while (k < output.size() && output[k] != '"') k += output[k] == '\\' ? 2 : 1;
  if (k >= output.size()) return false;
  std::string member = ",\"change\":\"";
  member.append(name).append("\"");
  output.insert(k + 1, member);
  return true;
}

}  // namespace id3sift::tree

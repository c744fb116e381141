#include "walk/absolute_path.h"

namespace id3sift::walk {

std::string indexPath(std::string_view path, std::string_view cwd) {
  std::string absolute;
  absolute.reserve(cwd.size() + 1 + path.size());
  if (!path.starts_with('/')) {
    absolute = cwd;
    absolute += '/';
  }
  absolute += path;
  std::size_t kept = 0;
  for (const char c : absolute) {
    if (c == '/' && kept > 0 && absolute[kept - 1] == '/') continue;
    absolute[kept++] = c;
  }
  if (kept > 1 && absolute[kept - 1] == '/') --kept;
  absolute.resize(kept);
  return absolute;
}

}  // namespace id3sift::walk

// Absolute paths as the walk builds them: the working directory put before
// a relative path, nothing resolved (no realpath per file).
#pragma once

#include <string>
#include <string_view>

namespace id3sift::batch {

// `path` made absolute against `cwd` (itself absolute).
inline std::string absolutePathOf(std::string_view path, std::string_view cwd) {
  if (path.starts_with('/')) return std::string(path);
  std::string absolute(cwd);
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += path;
  return absolute;
}

// A directory's path as the index names it: no trailing "/" but for "/".
inline std::string directoryName(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// `name` inside the directory `directory` (as directoryName gives it).
inline std::string pathInDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// Whether `path` is `directory` or lies below it.
inline bool isWithin(std::string_view path, std::string_view directory) {
  if (!path.starts_with(directory)) return false;
  return path.size() == directory.size() || directory.ends_with('/') ||
         path[directory.size()] == '/';
}

}  // namespace id3sift::batch

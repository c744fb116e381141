// Absolute paths as the walk builds them for the index: the working
// directory put before a relative path, nothing resolved (no realpath per
// file). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace id3sift::walk {

// `path` made absolute against `cwd` (itself absolute).
inline std::string absolutePathOf(std::string_view path, std::string_view cwd) {
  if (path.starts_with('/')) return std::string(path);
  std::string absolute(cwd);
  if (!absolute.ends_with('/')) absolute += '/';
  absolute += path;
  return absolute;
}

// The path by which the index names a file or directory met at `path`
// (as printed, relative to `cwd` or absolute): absolute, each run of "/"
// made one, no trailing "/" but for "/" itself. However a PATH is spelled
// ("lib", "lib/", "lib//") and whoever reads a directory, a file gets one
// index path; nothing else is resolved ("." and links stay as given).
std::string indexPath(std::string_view path, std::string_view cwd);

// The index path of `name` in the directory whose index path is
// `directory`: indexPath of the two joined.
inline std::string pathInDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  path += '/';
  path += name;
  return indexPath(path, {});
}

// Whether `path` is `directory` or lies below it.
inline bool isWithin(std::string_view path, std::string_view directory) {
  if (!path.starts_with(directory)) return false;
  return path.size() == directory.size() || directory.ends_with('/') ||
         path[directory.size()] == '/';
}

}  // namespace id3sift::walk

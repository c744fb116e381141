#include "walk/name_filter.h"

#include <fnmatch.h>

#include <algorithm>

namespace id3sift::walk {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// An odd run of "\" at the end escapes nothing: fnmatch would match
// nothing with it.
bool endsInEscape(std::string_view glob) {
  std::size_t run = 0;
  while (run < glob.size() && glob[glob.size() - 1 - run] == '\\') ++run;
  return run % 2 == 1;
}

// Whether components[p...] match names[n...]; "**" takes any number.
bool matchFrom(const std::vector<std::string>& components, std::size_t p,
               const std::vector<const char*>& names, std::size_t n) {
  for (; p < components.size(); ++p, ++n) {
    if (components[p] == "**") {
      for (std::size_t k = n; k <= names.size(); ++k) {
        if (matchFrom(components, p + 1, names, k)) return true;
      }
      return false;
    }
    if (n == names.size() || ::fnmatch(components[p].c_str(), names[n], 0) != 0) return false;
  }
  return n == names.size();
}

}  // namespace

bool NameFilter::addExclude(std::string_view glob) {
  Exclude exclude;
  while (!glob.empty() && glob.back() == '/') {
    exclude.directoryOnly = true;
    glob.remove_suffix(1);
  }
  exclude.anchored = glob.find('/') != std::string_view::npos;
  if (!exclude.anchored) {
    if (glob.empty() || glob == "." || glob == ".." || endsInEscape(glob)) return false;
    exclude.components.emplace_back(glob);
  } else {
    while (!glob.empty()) {
      const std::size_t slash = std::min(glob.find('/'), glob.size());
      const std::string_view component = glob.substr(0, slash);
      glob.remove_prefix(std::min(slash + 1, glob.size()));
      if (component.empty() || component == ".") continue;
      if (component == ".." || endsInEscape(component)) return false;
      exclude.components.emplace_back(component);
    }
    if (exclude.components.empty()) return false;
  }
  looksAtPaths_ = looksAtPaths_ || exclude.anchored;
  excludes_.push_back(std::move(exclude));
  return true;
}

bool NameFilter::addExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || extension.find('/') != std::string_view::npos) return false;
  if (defaultExtensions_) {
    extensions_.clear();
    defaultExtensions_ = false;
  }
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
  extensions_.push_back(std::move(lower));
  return true;
}

bool NameFilter::hasExtension(std::string_view name) const {
  for (const std::string& extension : extensions_) {
    if (name.size() <= extension.size()) continue;
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != '.') continue;
    bool same = true;
    for (std::size_t k = 0; same && k < extension.size(); ++k)
      same = lowerAscii(name[dot + 1 + k]) == extension[k];
    if (same) return true;
  }
  return false;
}

bool NameFilter::excludes(std::string_view below, const char* name, bool directory) const {
  // The path below the root as NUL-separated components, made once and only
  // when a glob needs it.
  std::string path;
  std::vector<const char*> names;
  for (const Exclude& exclude : excludes_) {
    if (exclude.directoryOnly && !directory) continue;
    if (!exclude.anchored) {
      if (::fnmatch(exclude.components.front().c_str(), name, 0) == 0) return true;
      continue;
    }
    if (names.empty()) {
      path.reserve(below.size() + std::char_traits<char>::length(name) + 1);
      path.assign(below);
      path += name;
      std::replace(path.begin(), path.end(), '/', '\0');
      names.push_back(path.c_str());
      for (std::size_t at = 0; at < path.size(); ++at) {
        if (path[at] == '\0') names.push_back(path.c_str() + at + 1);
      }
    }
    if (matchFrom(exclude.components, 0, names, 0)) return true;
  }
  return false;
}

}  // namespace id3sift::walk

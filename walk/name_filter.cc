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

}  // namespace

bool matchComponents(const std::vector<std::string>& globs, const std::vector<const char*>& names,
                     std::size_t* calls) {
  // The match as a set of places in the globs, moved one name at a time:
  // place p is in the set when globs[0, p) can match the names taken so
  // far. A "**" at p keeps p (it takes the name) and brings in p + 1 (it
  // takes no more), so the set holds every way the "**" can split the
  // path, and no name is ever tried against a glob twice.
  const std::size_t count = globs.size();
  std::vector<char> places(2 * (count + 1), 0);
  char* now = places.data();
  char* next = now + count + 1;
  auto addSkips = [&](char* set) {
    for (std::size_t p = 0; p < count; ++p) {
      if (set[p] != 0 && globs[p] == "**") set[p + 1] = 1;
    }
  };
  now[0] = 1;
  addSkips(now);
  for (const char* name : names) {
    std::fill(next, next + count + 1, 0);
    bool any = false;
    for (std::size_t p = 0; p < count; ++p) {
      if (now[p] == 0) continue;
      if (globs[p] == "**") {
        next[p] = 1;
        any = true;
        continue;
      }
      if (calls != nullptr) ++*calls;
      if (::fnmatch(globs[p].c_str(), name, 0) == 0) {
        next[p + 1] = 1;
        any = true;
      }
    }
    if (!any) return false;
    addSkips(next);
    std::swap(now, next);
  }
  return now[count] != 0;
}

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
    if (matchComponents(exclude.components, names)) return true;
  }
  return false;
}

}  // namespace id3sift::walk

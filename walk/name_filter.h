// NameFilter: which names a walk takes and which it leaves out, by the
// file name extensions it takes (mp3 unless others are given) and the
// --exclude globs.
//
// A glob without "/" is matched against an entry's name, at any depth. A
// glob with a "/" before its end is matched against the entry's path below
// the walk's root ("a/b.mp3"), component by component: "*", "?" and
// "[...]" never match a "/", and a component "**" matches any number of
// directories, none included; a leading "/" and "." components change
// nothing. A glob that ends in "/" matches directories only.
//
// Matching is fnmatch(3), byte for byte (the program stays in the C
// locale), with no flags: FNM_PATHNAME is not needed, as globs are split at
// "/"; without FNM_PERIOD "*" matches a leading "." (hidden names are the
// --hidden option's to skip); without FNM_CASEFOLD case counts; without
// FNM_NOESCAPE "\" makes the next character plain. "?" matches one byte.
// Extensions are matched in any ASCII case.
//
// Built on one thread before the walk; then read-only, safe to share. The
// cost is one fnmatch per glob and entry; for globs with a "/", one copy
// of the path and at most one fnmatch per glob component and path
// component, however many "**" the glob holds (no backtracking).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace id3sift::walk {

// Whether `globs`, one per component, match the path `names`, one name per
// component: fnmatch for each, a "**" for any number of names, none
// included. Each glob is tried on each name at most once, so the calls are
// at most globs x names. `calls`, when not null, counts them (for tests).
bool matchComponents(const std::vector<std::string>& globs, const std::vector<const char*>& names,
                     std::size_t* calls = nullptr);

class NameFilter {
 public:
  // Adds a glob to leave out; false (nothing added) for one that can match
  // nothing: empty, only "/" and ".", with a ".." (no entry has that
  // name), or ending in an unfinished "\".
  bool addExclude(std::string_view glob);
  // Adds an extension to take ("flac" or ".flac", in any case; the first
  // one replaces the default mp3); false for an empty one or one that
  // holds a "/".
  bool addExtension(std::string_view extension);

  // Whether `name` ends in "." and one of the extensions, in any case.
  bool hasExtension(std::string_view name) const;

  // Whether the entry `name` is left out. `below` is the path from the
  // walk's root to the directory that holds it: "" for the root's own
  // entries, else ending in "/" ("a/b/"); "" will do when no glob
  // looksAtPaths(). `directory`: whether the walk would enter it.
  bool excludes(std::string_view below, const char* name, bool directory) const;

  bool excludesNothing() const { return excludes_.empty(); }
  bool looksAtPaths() const { return looksAtPaths_; }

 private:
  struct Exclude {
    // One glob per component; a glob without "/" has a single one, and
    // matches the name alone.
    std::vector<std::string> components;
    bool anchored = false;       // matched against the path below the root
    bool directoryOnly = false;  // ended in "/"
  };

  std::vector<Exclude> excludes_;
  bool looksAtPaths_ = false;
  std::vector<std::string> extensions_{"mp3"};  // in lower case, without "."
  bool defaultExtensions_ = true;
};

}  // namespace id3sift::walk

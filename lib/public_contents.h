// What the public value types (include/id3sift/) hold behind their
// pointers, and the library's way to make and read them: lib::TagContents,
// lib::TreeOptionsSettings and lib::TreeEntryFields are defined here, where only
// the library's code sees them, so that they can grow without changing the
// public types' layout.
//
// TagAccess::make and TreeEntryAccess::make take their contents by value
// and share them, immutable, between copies. Any thread; no cost beyond
// one allocation each.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "id3sift/id3sift.h"

namespace id3sift::lib {

struct TagContents {
  std::string version;
  std::vector<Tag::Frame> frames;
  std::optional<Tag::Id3v1> v1;
  std::vector<Tag::Damage> damage;
};

struct TreeOptionsSettings {
  unsigned jobs = 0;
  bool allFiles = false;
  bool hidden = false;
  bool follow = false;
  bool oneFileSystem = false;
  int maxDepth = -1;
  std::vector<std::string> extensions;
  std::vector<std::string> excludes;
  bool parse = false;
  std::string index;
};

struct TreeEntryFields {
  std::string path;
  std::optional<Tags> tags;
  std::optional<Tag> tag;
  Failure failure = Failure::None;
  std::string error;
  std::string reason;
  int errorNumber = 0;
};

struct TagAccess {
  static Tag make(TagContents contents) {
    return Tag(std::make_shared<const TagContents>(std::move(contents)));
  }
  // The contents of `tag`; an empty Tag's are empty.
  static const TagContents& of(const Tag& tag);
};

struct TreeEntryAccess {
  static TreeEntry make(TreeEntryFields fields) {
    TreeEntry entry;
    entry.fields_ = std::make_shared<const TreeEntryFields>(std::move(fields));
    return entry;
  }
};

struct TreeOptionsAccess {
  static const TreeOptionsSettings& of(const TreeOptions& options) { return options.read(); }
};

}  // namespace id3sift::lib

// What the public value types (include/id3sift/) hold behind their
// pointers, and the library's way to make and read them: lib::TagContents,
// lib::AudioContents, lib::TreeOptionsSettings and lib::TreeEntryFields
// are defined here, where only the library's code sees them, so that they
// can grow without changing the public types' layout.
//
// TagAccess::make, AudioAccess::make and TreeEntryAccess::make take their
// contents by value and share them, immutable, between copies. Any thread; no cost beyond
// one allocation each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "id3sift/id3sift.h"
#include "tree/run_options.h"

namespace id3sift::lib {

struct AudioContents {
  double version = 1;
  int layer = 3;
  AudioProperties::Mode mode = AudioProperties::Mode::Stereo;
  int channels = 2;
  int sampleRate = 0;
  int bitrate = 0;
  AudioProperties::BitrateMode bitrateMode = AudioProperties::BitrateMode::Unknown;
  double length = 0;
  std::string encoderInfo, encoderSettings;
  std::optional<double> trackGain, trackPeak, albumGain;
  bool sketchy = false;
  std::optional<int> encoderDelay, encoderPadding;
  std::optional<std::uint64_t> frames;
  AudioProperties::Header header = AudioProperties::Header::None;
  std::uint64_t frameOffset = 0;  // not public: kept so that a record converts back whole

  bool operator==(const AudioContents&) const = default;
};

struct TagContents {
  std::string version;
  std::vector<Tag::Frame> frames;
  std::optional<Tag::Id3v1> v1;
  std::vector<Tag::Damage> damage;
  std::optional<AudioProperties> audio;
};

// The engine's options as TreeOptions sets them; `jobs` as given (0 for
// all CPUs), turned into run.jobs when the walk starts.
struct TreeOptionsSettings {
  unsigned jobs = 0;
  tree::RunOptions run;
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

struct AudioAccess {
  static AudioProperties make(AudioContents contents) {
    return AudioProperties(std::make_shared<const AudioContents>(std::move(contents)));
  }
  // The contents of `audio`; an empty one's are the defaults.
  static const AudioContents& of(const AudioProperties& audio);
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

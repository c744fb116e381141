// Tag: an immutable value whose contents (lib/public_contents.h) copies
// share. A default-constructed or moved-from Tag holds no contents and
// reads as the empty tag.
#include "lib/public_contents.h"

namespace id3sift {
namespace {

// Accessors, frame() and operator== all reach the contents through here, so a null pointer is
// handled in one place. The reference points into the shared contents, which live while some Tag
// holds them, or to the static empty value.
const lib::TagContents& contentsOf(const std::shared_ptr<const lib::TagContents>& contents) {
  static const lib::TagContents empty;  // allocates nothing
  return contents ? *contents : empty;
}

}  // namespace

const lib::TagContents& lib::TagAccess::of(const Tag& tag) { return contentsOf(tag.contents_); }

Tag::Tag() = default;
Tag::Tag(std::shared_ptr<const lib::TagContents> contents) noexcept : contents_(std::move(contents)) {}
Tag::Tag(const Tag&) noexcept = default;
Tag::Tag(Tag&&) noexcept = default;
Tag& Tag::operator=(const Tag&) noexcept = default;
Tag& Tag::operator=(Tag&&) noexcept = default;
Tag::~Tag() = default;

const std::string& Tag::version() const noexcept { return contentsOf(contents_).version; }
const std::vector<Tag::Frame>& Tag::frames() const noexcept { return contentsOf(contents_).frames; }
const std::optional<Tag::Id3v1>& Tag::v1() const noexcept { return contentsOf(contents_).v1; }
const std::vector<Tag::Damage>& Tag::damage() const noexcept { return contentsOf(contents_).damage; }
const std::optional<AudioProperties>& Tag::audio() const noexcept {
  return contentsOf(contents_).audio;
}

// Linear search that returns the first frame with exactly this key, or null. The pointer refers
// into the shared contents and must not outlive the last Tag holding them.
const Tag::Frame* Tag::frame(std::string_view key) const noexcept {
  for (const Frame& frame : frames()) {
    if (frame.key == key) return &frame;
  }
  return nullptr;
}

bool operator==(const Tag& a, const Tag& b) noexcept {
  const lib::TagContents& x = lib::TagAccess::of(a);
  const lib::TagContents& y = lib::TagAccess::of(b);
  // Copies share one address, and two Tags without contents both get the static empty value, so
  // these pairs are equal without comparing fields.
  return &x == &y || (x.version == y.version && x.frames == y.frames && x.v1 == y.v1 &&
                      x.damage == y.damage && x.audio == y.audio);
}

}  // namespace id3sift

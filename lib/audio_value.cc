// AudioProperties: an immutable value whose contents (lib/public_contents.h)
// copies share. A default-constructed or moved-from one holds no contents
// and reads as the defaults.
#include "lib/public_contents.h"

namespace id3sift {
namespace {

// Each accessor reads through here, directly or by way of another, so none needs its own null
// check. The reference lasts while some copy holds the contents, or for the whole run when it is
// the default.
const lib::AudioContents& contentsOf(const std::shared_ptr<const lib::AudioContents>& contents) {
  // Its strings and optionals start empty, so building it on first use cannot throw inside the
  // noexcept accessors.
  static const lib::AudioContents empty;  // allocates nothing
  return contents ? *contents : empty;
}

}  // namespace

const lib::AudioContents& lib::AudioAccess::of(const AudioProperties& audio) {
  return contentsOf(audio.contents_);
}

AudioProperties::AudioProperties() = default;
// A null pointer is accepted and reads as the defaults.
AudioProperties::AudioProperties(std::shared_ptr<const lib::AudioContents> contents) noexcept
    : contents_(std::move(contents)) {}
// Copying shares the contents and only raises the reference count, so it cannot throw.
AudioProperties::AudioProperties(const AudioProperties&) noexcept = default;
AudioProperties::AudioProperties(AudioProperties&&) noexcept = default;
AudioProperties& AudioProperties::operator=(const AudioProperties&) noexcept = default;
AudioProperties& AudioProperties::operator=(AudioProperties&&) noexcept = default;
AudioProperties::~AudioProperties() = default;

// Without contents this gives 1, layer() 3 and channels() 2, while sampleRate(), bitrate() and
// length() give 0.
double AudioProperties::version() const noexcept { return contentsOf(contents_).version; }
int AudioProperties::layer() const noexcept { return contentsOf(contents_).layer; }
AudioProperties::Mode AudioProperties::mode() const noexcept { return contentsOf(contents_).mode; }
int AudioProperties::channels() const noexcept { return contentsOf(contents_).channels; }
int AudioProperties::sampleRate() const noexcept { return contentsOf(contents_).sampleRate; }
int AudioProperties::bitrate() const noexcept { return contentsOf(contents_).bitrate; }
AudioProperties::BitrateMode AudioProperties::bitrateMode() const noexcept {
  return contentsOf(contents_).bitrateMode;
}
double AudioProperties::length() const noexcept { return contentsOf(contents_).length; }
// A reference into the shared contents: copy the text if it must outlive the last AudioProperties
// that holds them.
const std::string& AudioProperties::encoderInfo() const noexcept {
  return contentsOf(contents_).encoderInfo;
}
const std::string& AudioProperties::encoderSettings() const noexcept {
  return contentsOf(contents_).encoderSettings;
}
// An empty optional means that no gain is held, which differs from a gain of 0.0.
std::optional<double> AudioProperties::trackGain() const noexcept {
  return contentsOf(contents_).trackGain;
}
std::optional<double> AudioProperties::trackPeak() const noexcept {
  return contentsOf(contents_).trackPeak;
}
std::optional<double> AudioProperties::albumGain() const noexcept {
  return contentsOf(contents_).albumGain;
}
bool AudioProperties::sketchy() const noexcept { return contentsOf(contents_).sketchy; }
std::optional<int> AudioProperties::encoderDelay() const noexcept {
  return contentsOf(contents_).encoderDelay;
}
std::optional<int> AudioProperties::encoderPadding() const noexcept {
  return contentsOf(contents_).encoderPadding;
}
std::optional<std::uint64_t> AudioProperties::frames() const noexcept {
  return contentsOf(contents_).frames;
}
AudioProperties::Header AudioProperties::header() const noexcept {
  return contentsOf(contents_).header;
}

// With no default label, a compiler can warn about a mode added without a name. The result views a
// literal, so it outlives the object.
std::string_view AudioProperties::modeName() const noexcept {
  switch (mode()) {
    case Mode::JointStereo: return "joint stereo";
    case Mode::DualChannel: return "dual channel";
    case Mode::Mono: return "mono";
    case Mode::Stereo: break;
  }
  return "stereo";
}

std::string_view AudioProperties::bitrateModeName() const noexcept {
  switch (bitrateMode()) {
    case BitrateMode::Cbr: return "CBR";
    case BitrateMode::Vbr: return "VBR";
    case BitrateMode::Abr: return "ABR";
    case BitrateMode::Unknown: break;
  }
  return "unknown";
}

std::string_view AudioProperties::headerName() const noexcept {
  switch (header()) {
    case Header::Xing: return "Xing";
    case Header::Info: return "Info";
    case Header::Vbri: return "VBRI";
    case Header::None: break;
  }
  return "none";
}

// Compares values, not pointers: separately made objects with equal fields match, and an empty one
// equals one made from a default AudioContents. frameOffset counts too, so two can differ though
// their accessors agree. A NaN in a field makes even a copy unequal.
bool operator==(const AudioProperties& a, const AudioProperties& b) noexcept {
  return lib::AudioAccess::of(a) == lib::AudioAccess::of(b);
}

}  // namespace id3sift

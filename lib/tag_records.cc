/*
 * Converts the tag reader's record to the public Tag and back, field by field. tagOf uses up its
 * record: it moves the strings into a TagContents, which TagAccess::make turns into a Tag.
 * tagRecordOf only reads the Tag's contents and copies them. The small helpers come in pairs, one
 * for each direction. The way back has more to guard, since public fields can hold values that the
 * record has no place for; there numbers are clamped and unknown choices fall to a default.
 */
#include "lib/tag_records.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "lib/public_contents.h"

namespace id3sift::lib {
namespace {

Tag::Value valueOf(tag::Value&& value) { return {std::move(value.text), value.raw}; }
tag::Value valueOf(const Tag::Value& value) { return {value.text, value.raw}; }

// Other leaves the switch and shares the final return, so a value outside the enumerators also
// becomes Other.
Tag::Frame::Kind kindOf(tag::FrameKind kind) {
  switch (kind) {
    case tag::FrameKind::Text: return Tag::Frame::Kind::Text;
    case tag::FrameKind::Url: return Tag::Frame::Kind::Url;
    case tag::FrameKind::Picture: return Tag::Frame::Kind::Picture;
    case tag::FrameKind::Other: break;
  }
  return Tag::Frame::Kind::Other;
}

tag::FrameKind kindOf(Tag::Frame::Kind kind) {
  switch (kind) {
    case Tag::Frame::Kind::Text: return tag::FrameKind::Text;
    case Tag::Frame::Kind::Url: return tag::FrameKind::Url;
    case Tag::Frame::Kind::Picture: return tag::FrameKind::Picture;
    case Tag::Frame::Kind::Other: break;
  }
  return tag::FrameKind::Other;
}

// "2.<major>.<revision>" and back; anything else reads as no ID3v2 tag.
bool parseVersion(const std::string& version, std::uint8_t& major, std::uint8_t& revision) {
  unsigned a = 0, b = 0;
  char tail = 0;
  // The result must be exactly 2. The trailing %c catches leftover text: "2.3.0" fills two fields
  // and passes, "2.3.0x" fills three and "2.3" only one, so both fail. Numbers above 255 are
  // refused because the casts below would wrap them, 256 to 0. On failure the outputs stay
  // untouched.
  if (std::sscanf(version.c_str(), "2.%u.%u%c", &a, &b, &tail) != 2 || a > 255 || b > 255)
    return false;
  major = static_cast<std::uint8_t>(a);
  revision = static_cast<std::uint8_t>(b);
  return true;
}

// Fills a plain AudioContents first and hands it over complete to AudioAccess::make, moving the
// encoder strings out of the argument.
AudioProperties audioOf(audio::AudioProperties&& a) {
  AudioContents c;
  c.version = audio::versionNumber(a.version);
  c.layer = a.layer;
  switch (a.mode) {
    case audio::ChannelMode::JointStereo: c.mode = AudioProperties::Mode::JointStereo; break;
    case audio::ChannelMode::DualChannel: c.mode = AudioProperties::Mode::DualChannel; break;
    case audio::ChannelMode::Mono: c.mode = AudioProperties::Mode::Mono; break;
    case audio::ChannelMode::Stereo: c.mode = AudioProperties::Mode::Stereo; break;
  }
  c.channels = a.channels;
  c.sampleRate = static_cast<int>(a.sampleRate);
  // The record's bitrate is unsigned and may exceed what an int holds; the cap keeps the public
  // value from turning negative.
  c.bitrate = static_cast<int>(std::min<std::uint32_t>(a.bitrate, INT_MAX));
  c.bitrateMode = a.bitrateMode == audio::BitrateMode::Cbr   ? AudioProperties::BitrateMode::Cbr
                  : a.bitrateMode == audio::BitrateMode::Vbr ? AudioProperties::BitrateMode::Vbr
                  : a.bitrateMode == audio::BitrateMode::Abr ? AudioProperties::BitrateMode::Abr
                                                             : AudioProperties::BitrateMode::Unknown;
  c.length = a.length;
  c.encoderInfo = std::move(a.encoderInfo);
  c.encoderSettings = std::move(a.encoderSettings);
  c.trackGain = a.trackGain;
  c.trackPeak = a.trackPeak;
  c.albumGain = a.albumGain;
  c.sketchy = a.sketchy;
  // Assigned only when present, so an absent delay stays distinct from a delay of 0.
  if (a.encoderDelay) c.encoderDelay = static_cast<int>(*a.encoderDelay);
  if (a.encoderPadding) c.encoderPadding = static_cast<int>(*a.encoderPadding);
  c.frames = a.frames;
  c.header = a.header == audio::HeaderKind::Xing   ? AudioProperties::Header::Xing
             : a.header == audio::HeaderKind::Info ? AudioProperties::Header::Info
             : a.header == audio::HeaderKind::Vbri ? AudioProperties::Header::Vbri
                                                   : AudioProperties::Header::None;
  c.frameOffset = a.frameOffset;
  return AudioAccess::make(std::move(c));
}

audio::AudioProperties audioOf(const AudioProperties& from) {
  const AudioContents& c = AudioAccess::of(from);
  audio::AudioProperties a;
  // Comparing doubles with == is exact here, since 2.5 and 2 have exact binary forms. Every other
  // number becomes Mpeg1.
  a.version = c.version == 2.5 ? audio::MpegVersion::Mpeg25
              : c.version == 2 ? audio::MpegVersion::Mpeg2
                               : audio::MpegVersion::Mpeg1;
  a.layer = c.layer;
  switch (c.mode) {
    case AudioProperties::Mode::JointStereo: a.mode = audio::ChannelMode::JointStereo; break;
    case AudioProperties::Mode::DualChannel: a.mode = audio::ChannelMode::DualChannel; break;
    case AudioProperties::Mode::Mono: a.mode = audio::ChannelMode::Mono; break;
    // Takes Stereo itself and also any value outside the enumerators, so a.mode is set on every
    // path.
    default: a.mode = audio::ChannelMode::Stereo; break;
  }
  a.channels = c.channels;
  // A negative int cast to unsigned would become huge, -1 giving 4294967295, so negatives are
  // raised to 0 first. The bitrate, delay and padding below follow the same rule.
  a.sampleRate = static_cast<std::uint32_t>(std::max(c.sampleRate, 0));
  a.bitrate = static_cast<std::uint32_t>(std::max(c.bitrate, 0));
  switch (c.bitrateMode) {
    case AudioProperties::BitrateMode::Cbr: a.bitrateMode = audio::BitrateMode::Cbr; break;
    case AudioProperties::BitrateMode::Vbr: a.bitrateMode = audio::BitrateMode::Vbr; break;
    case AudioProperties::BitrateMode::Abr: a.bitrateMode = audio::BitrateMode::Abr; break;
    default: a.bitrateMode = audio::BitrateMode::Unknown; break;
  }
  a.length = c.length;
  a.encoderInfo = c.encoderInfo;
  a.encoderSettings = c.encoderSettings;
  a.trackGain = c.trackGain;
  a.trackPeak = c.trackPeak;
  a.albumGain = c.albumGain;
  a.sketchy = c.sketchy;
  if (c.encoderDelay) a.encoderDelay = static_cast<std::uint32_t>(std::max(*c.encoderDelay, 0));
  if (c.encoderPadding)
    a.encoderPadding = static_cast<std::uint32_t>(std::max(*c.encoderPadding, 0));
  // The minimum is taken in 64 bits before narrowing: a count of 4294967296 is stored as
  // 4294967295, where a bare cast would give 0.
  if (c.frames) a.frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(*c.frames, UINT32_MAX));
  switch (c.header) {
    case AudioProperties::Header::Xing: a.header = audio::HeaderKind::Xing; break;
    case AudioProperties::Header::Info: a.header = audio::HeaderKind::Info; break;
    case AudioProperties::Header::Vbri: a.header = audio::HeaderKind::Vbri; break;
    default: a.header = audio::HeaderKind::None; break;
  }
  a.frameOffset = c.frameOffset;
  return a;
}

}  // namespace

// The record's strings are moved from, so the caller should not read them afterwards. Frames and
// damage keep their order.
Tag tagOf(tag::TagRecord&& record) {
  lib::TagContents result;
  // Major 3 and revision 0 give "2.3.0". Without an ID3v2 tag the version stays empty, which
  // parseVersion turns back into hasV2 false.
  if (record.hasV2)
    result.version = "2." + std::to_string(record.major) + "." + std::to_string(record.revision);
  result.frames.reserve(record.frames.size());
  for (tag::Frame& frame : record.frames) {
    Tag::Frame& out = result.frames.emplace_back();
    out.key = std::move(frame.key);
    out.kind = kindOf(frame.kind);
    out.values.reserve(frame.values.size());
    for (tag::Value& value : frame.values) out.values.push_back(valueOf(std::move(value)));
    out.url = valueOf(std::move(frame.url));
    out.mime = std::move(frame.mime);
    out.pictureType = frame.pictureType;
    out.description = valueOf(std::move(frame.description));
    out.size = frame.size;
    // One enum becomes two flags, of which at most one is true; a frame that was read has both
    // false.
    out.encrypted = frame.unread == tag::Unread::Encrypted;
    out.unreadable = frame.unread == tag::Unread::Unreadable;
  }
  if (record.v1) {
    tag::Id3v1& v1 = *record.v1;
    // The members are filled by position, so this order must match the declaration of Tag::Id3v1;
    // two swapped texts would still compile.
    result.v1 = Tag::Id3v1{std::move(v1.title), std::move(v1.artist), std::move(v1.album),
                           std::move(v1.year),  std::move(v1.comment), v1.track,
                           v1.genre};
  }
  result.damage.reserve(record.damage.size());
  for (const tag::Damage& damage : record.damage)
    result.damage.push_back({damage.at, std::string(tag::damageName(damage.what))});
  if (record.audio) result.audio = audioOf(std::move(*record.audio));
  return TagAccess::make(std::move(result));
}

tag::TagRecord tagRecordOf(const Tag& from) {
  const lib::TagContents& tag = TagAccess::of(from);
  tag::TagRecord record;
  // hasV2 is derived from the version text alone: if it does not parse, major and revision keep
  // the values a new record has.
  record.hasV2 = parseVersion(tag.version, record.major, record.revision);
  record.frames.reserve(tag.frames.size());
  for (const Tag::Frame& frame : tag.frames) {
    tag::Frame& out = record.frames.emplace_back();
    out.key = frame.key;
    out.kind = kindOf(frame.kind);
    for (const Tag::Value& value : frame.values) out.values.push_back(valueOf(value));
    out.url = valueOf(frame.url);
    out.mime = frame.mime;
    // Types from 0 to 255 pass unchanged through this narrowing; the genre below is narrowed the
    // same way.
    out.pictureType = static_cast<std::uint8_t>(frame.pictureType);
    out.description = valueOf(frame.description);
    out.size = frame.size;
    // Encrypted is tested first, so it wins if a frame has both flags set.
    out.unread = frame.encrypted    ? tag::Unread::Encrypted
                 : frame.unreadable ? tag::Unread::Unreadable
                                    : tag::Unread::No;
  }
  if (tag.v1) {
    const Tag::Id3v1& v1 = *tag.v1;
    record.v1 = tag::Id3v1{v1.title, v1.artist, v1.album, v1.year, v1.comment, v1.track,
                           static_cast<std::uint8_t>(v1.genre)};
  }
  // A code this version does not know cannot come from its reader; it is
  // left out rather than written as another.
  for (const Tag::Damage& damage : tag.damage) {
    if (const std::optional<tag::DamageCode> code = tag::damageNamed(damage.what))
      record.damage.push_back({damage.at, *code});
  }
  if (tag.audio) record.audio = audioOf(*tag.audio);
  return record;
}

}  // namespace id3sift::lib

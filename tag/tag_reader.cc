#include "tag/tag_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "audio/audio_properties.h"
#include "audio/first_frame.h"  // kAudioReadSize
#include "tag/frame_body.h"
#include "tag/frame_ids.h"
#include "tag/id3v1.h"
#include "tag/other_frames.h"
#include "tag/output_cost.h"
#include "tag/tag_stream.h"

namespace id3sift::tag {
namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kV1Size = 128;
// A picture's fields are looked for in its first bytes; only a description
// longer than this makes the reader go further.
constexpr std::size_t kPictureHead = 2048;
// A frame buffer bigger than this is given back after its frame.
constexpr std::size_t kKeptBuffer = 1u << 20;

std::uint32_t plain32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool syncsafeBytes(const std::uint8_t* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }

std::uint32_t syncsafe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 21 | std::uint32_t{p[1]} << 14 | std::uint32_t{p[2]} << 7 | p[3];
}

std::string withoutUnsync(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (static_cast<std::uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
  }
  return out;
}

enum class Inflated { Ok, Broken, TooBig };

// zlib data to at most kMaxFrameData bytes.
Inflated inflated(std::string_view compressed, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return Inflated::Broken;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  out.clear();
  char chunk[16384];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return Inflated::Broken;
    const std::size_t got = sizeof chunk - z.avail_out;
    if (out.size() + got > kMaxFrameData) return Inflated::TooBig;
    out.append(chunk, got);
    if (status == Z_STREAM_END) return Inflated::Ok;
    if (got == 0 && z.avail_in == 0) return Inflated::Broken;  // cut short
  }
}

class Reader {
 public:
  Reader(TagStream& stream, std::uint8_t major, bool tagUnsync, TagRecord& record)
      : stream_(stream), major_(major), tagUnsync_(tagUnsync), record_(record) {}

  void readFrames() {
    while (!stopped_ && readFrame()) {
    }
  }

 private:
  bool readFrame() {
    const std::uint64_t at = stream_.offset();
    const std::size_t headerSize = major_ == 2 ? 6 : 10;
    std::uint8_t header[10];
    if (stream_.left() < headerSize || !stream_.read(header, headerSize)) return false;
    const std::size_t idSize = major_ == 2 ? 3 : 4;
    const std::string_view id(reinterpret_cast<const char*>(header), idSize);
    if (id.find_first_not_of('\0') == std::string_view::npos) return false;  // padding
    if (read_ == kMaxFrames) {
      damage(at, DamageCode::LimitFrames);
      return false;
    }
    ++read_;
    const bool valid = major_ == 2 ? validFrameId(id) : validHeaderId(id);
    std::uint64_t size;
    if (major_ == 2) {
      size = std::uint32_t{header[3]} << 16 | std::uint32_t{header[4]} << 8 | header[5];
    } else if (major_ == 3) {
      size = plain32(header + 4);
    } else {
      size = frameSize24(header + 4, at, id);
    }
    // A frame that runs past the tag keeps what lies inside it, and is the
    // last; a malformed header is skipped by its size.
    bool last = false;
    // In a tag unsynchronised as a whole left() is a bound (at most twice
    // the bytes there): they are counted where a frame may reach the end.
    if (tagUnsync_ && major_ < 4 && size > stream_.left() / 2 &&
        std::min<std::uint64_t>(size, stream_.left()) <= kMaxFrameData)
      stream_.has(std::min<std::uint64_t>(size, stream_.left()));
    if (size > stream_.left()) {
      if (!valid) {
        damage(at, DamageCode::BadFrameHeader);
        return false;
      }
      damage(at, DamageCode::FramePastTag);
      size = stream_.left();
      last = true;
    } else if (!valid) {
      damage(at, DamageCode::BadFrameHeader);
      return stream_.skip(size);
    }
    if (size == 0) return !last;
    // A 2.2 ID and a zero byte in a later tag (a writer fault) is read under
    // its later name, as the reference reads it.
    const bool id22 = major_ == 2 || (id[3] == 0 && validFrameId(id.substr(0, 3)));
    return readFrameData(at, id22 ? upgradedFrameId(id.substr(0, 3)) : std::string(id),
                         major_ == 2 ? 0 : header[9], size) &&
           !last;
  }

  bool readFrameData(std::uint64_t at, const std::string& key, std::uint8_t flags,
                     std::uint64_t size) {
    bool compressed = false, encrypted = false, unsync = false;
    std::size_t extra = 0, lengthAt = SIZE_MAX;
    if (major_ == 3) {
      compressed = flags & 0x80;
      encrypted = flags & 0x40;
      if (compressed) lengthAt = 0, extra += 4;
      if (encrypted) ++extra;
      if (flags & 0x20) ++extra;  // group
    } else if (major_ == 4) {
      compressed = flags & 0x08;
      encrypted = flags & 0x04;
      unsync = (flags & 0x02) || tagUnsync_;
      if (flags & 0x40) ++extra;  // group
      if (encrypted) ++extra;
      if (flags & 0x01) lengthAt = extra, extra += 4;
    }
    if (extra > size) {
      // Flagged bytes before the data cut short: no data is left, as the
      // reference reads it (an empty CD identifier stays one).
      if (!stream_.skip(size)) return false;
      size = extra = 0;
      lengthAt = SIZE_MAX;
    }
    std::uint8_t extras[6];
    if (!stream_.read(extras, extra)) return false;
    const std::uint64_t dataSize = size - extra;
    // The size of the data as the frame means it (decompressed, without
    // unsynchronisation), when the frame says so.
    std::uint64_t length = dataSize;
    if (lengthAt != SIZE_MAX) {
      length = major_ == 3 ? plain32(extras + lengthAt) : syncsafe32(extras + lengthAt);
    }
    Frame frame;
    if (encrypted) {
      otherFrame(key, dataSize, Unread::Encrypted, frame);
      keep(std::move(frame), at);
      return stream_.skip(dataSize);
    }
    const BodyNeed need = bodyNeed(key);
    const bool transformed = compressed || unsync;
    if (need == BodyNeed::None) {
      otherFrame(key, lengthAt != SIZE_MAX ? length : dataSize, Unread::No, frame);
      keep(std::move(frame), at);
      return stream_.skip(dataSize);
    }
    if (need == BodyNeed::Head && !transformed) return readPicture(at, key, dataSize);
    // A declared decompressed size is not trusted (the reference ignores
    // it): inflating stops at kMaxFrameData whatever it says.
    if (dataSize > kMaxFrameData) {
      damage(at, DamageCode::LimitFrameSize);
      otherFrame(key, dataSize, Unread::Unreadable, frame);
      keep(std::move(frame), at);
      return stream_.skip(dataSize);
    }
    if (!stream_.read(body_, static_cast<std::size_t>(dataSize))) return false;
    if (unsync) body_ = withoutUnsync(body_);
    if (compressed) {
      Inflated result = inflated(body_, decompressed_);
      // A 2.4 frame flagged compressed without its data length indicator
      // often holds one all the same (a writer that forgot the flag): the
      // zlib data then starts 4 bytes in, as the reference reads it.
      if (result == Inflated::Broken && major_ == 4 && lengthAt == SIZE_MAX && body_.size() > 4)
        result = inflated(std::string_view(body_).substr(4), decompressed_);
      if (result != Inflated::Ok) {
        damage(at, result == Inflated::TooBig ? DamageCode::LimitFrameSize
                                              : DamageCode::BadCompression);
        otherFrame(key, dataSize, Unread::Unreadable, frame);
        keep(std::move(frame), at);
        return true;
      }
      body_.swap(decompressed_);
      decompressed_.clear();
      decompressed_.shrink_to_fit();
    }
    bool limited = false;
    if (need == BodyNeed::Head) {
      const std::size_t head = readPictureHead(major_, body_, body_.size(), frame);
      if (frame.kind == FrameKind::Picture && major_ < 4 &&
          std::string_view(body_).find_first_not_of('\0', head) == std::string_view::npos)
        frame.size = 0;
    } else if (readsOtherBody(key)) {
      readOtherBody(major_, key, body_, frame);
    } else if (!readTextBody(major_, key, body_, frame, &limited)) {
      return true;
    }
    if (limited) damage(at, DamageCode::LimitValues);
    if (undecodable(frame)) damage(at, DamageCode::Undecodable);
    // A large body is not kept for the next frame.
    if (body_.capacity() > kKeptBuffer) std::string().swap(body_);
    keep(std::move(frame), at);
    return true;
  }

  // A picture: its fields from its first bytes, its picture bytes skipped.
  // In 2.2 and 2.3 picture bytes that are all zero count as none, as the
  // reference counts them; they are read on only while they are zero, so a
  // real picture (which starts with its format's signature) costs nothing.
  bool readPicture(std::uint64_t at, const std::string& key, std::uint64_t dataSize) {
    Frame frame;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataSize, kPictureHead));
    if (!stream_.read(body_, want)) return false;
    std::size_t head = readPictureHead(major_, body_, dataSize, frame);
    if (head == 0) {
      // A description longer than the first bytes: read on, within bounds.
      if (dataSize > kMaxFrameData) {
        damage(at, DamageCode::LimitFrameSize);
        otherFrame(key, dataSize, Unread::Unreadable, frame);
      } else {
        std::string rest;
        if (!stream_.read(rest, static_cast<std::size_t>(dataSize) - want)) return false;
        body_ += rest;
        want = body_.size();
        head = readPictureHead(major_, body_, dataSize, frame);
      }
    }
    if (frame.kind == FrameKind::Picture && major_ < 4 &&
        std::string_view(body_).find_first_not_of('\0', head) == std::string_view::npos) {
      // Picture bytes that are all zero, as far as read: look on to the end.
      std::uint64_t left = dataSize - want;
      bool zeros = true;
      while (zeros && left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 16));
        if (!stream_.read(body_, n)) return false;
        zeros = body_.find_first_not_of('\0') == std::string::npos;
        left -= n;
        want += n;
      }
      if (zeros) frame.size = 0;
    }
    if (frame.unread != Unread::Unreadable ? undecodable(frame) : frame.size <= kMaxFrameData)
      damage(at, DamageCode::Undecodable);
    keep(std::move(frame), at);
    return stream_.skip(dataSize - want);
  }

  // A 2.4 frame size. The tag's sizes are read one way throughout, as the
  // reference reads them: syncsafe (the high bit of each byte dropped)
  // until a size reads otherwise as a plain integer; there the frame
  // headers from this frame on are walked both ways (walk), and the plain
  // reading is taken when it meets more frames of IDs the reference knows,
  // or as many where the syncsafe walk runs past the tag's end and the
  // plain one ends inside it (or at most one byte past). Earlier frames
  // read alike both ways, so they count alike.
  std::uint64_t frameSize24(const std::uint8_t* p, std::uint64_t at, std::string_view id) {
    if (sizes_ == Sizes::Plain) return plain32(p);
    const std::uint32_t safe = masked32(p);
    if (sizes_ == Sizes::Undecided && safe != plain32(p)) {
      sizes_ = Sizes::Syncsafe;
      const bool known = knownFrameId(id);
      const Walk bySafe = walk(safe, false, known), byPlain = walk(plain32(p), true, known);
      if (byPlain.frames > bySafe.frames ||
          (byPlain.frames == bySafe.frames && bySafe.past >= 1 && byPlain.past <= 1)) {
        sizes_ = Sizes::Plain;
        damage(at, DamageCode::PlainSizes);
        return plain32(p);
      }
    }
    return safe;
  }

  static std::uint32_t masked32(const std::uint8_t* p) {
    return std::uint32_t{p[0] & 0x7Fu} << 21 | std::uint32_t{p[1] & 0x7Fu} << 14 |
           std::uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
  }

  static bool validHeaderId(std::string_view id) {
    return validFrameId(id) || (id.size() == 4 && id[3] == 0 && validFrameId(id.substr(0, 3)));
  }

  struct Walk {
    std::size_t frames = 0;  // of IDs the reference knows
    std::uint64_t past = 0;  // bytes past the tag's end where it ended, if any
  };

  // The frames met from the current one on (`known` when the reference
  // knows its ID), when its data is `size` bytes and every later size is
  // read the same way. A header is read while more than its 10 bytes are
  // left; 10 zero bytes end the walk inside the tag; any other header,
  // whatever its ID, is stepped over by its size. Peeks only.
  Walk walk(std::uint64_t size, bool plain, bool known) {
    Walk w;
    w.frames = known;
    const std::uint64_t left = stream_.left();
    std::uint64_t pos = size;
    for (std::size_t headers = 1; pos < left && left - pos > 10 && headers < kMaxFrames;
         ++headers) {
      std::uint8_t next[10];
      if (!stream_.peek(pos, next, sizeof next)) break;
      if (std::all_of(std::begin(next), std::end(next), [](std::uint8_t b) { return b == 0; }))
        return w;
      w.frames += knownFrameId(std::string_view(reinterpret_cast<const char*>(next), 4));
      pos += sizeof next + (plain ? plain32(next + 4) : masked32(next + 4));
    }
    if (pos > left) w.past = pos - left;
    return w;
  }

  void damage(std::uint64_t at, DamageCode what) {
    used_ += kDamageCost;
    record_.damage.push_back({at, what});
  }

  static bool undecodable(const Frame& frame) {
    if (frame.unread == Unread::Unreadable || frame.url.raw || frame.description.raw) return true;
    return std::any_of(frame.values.begin(), frame.values.end(),
                       [](const Value& value) { return value.raw; });
  }

  // Adds a frame to the record, merged with an earlier one of its key as
  // tag_record.h says, within the output budget.
  void keep(Frame&& frame, std::uint64_t at) {
    if (frame.kind == FrameKind::Picture) newPictureKey(frame.key);
    // Counted with its key as it is written (spaces included).
    const std::size_t cost = outputCost(frame);
    if (used_ + cost > kMaxRecordOutput) {
      damage(at, DamageCode::LimitText);
      stopped_ = true;
      return;
    }
    used_ += cost;
    const auto [it, inserted] = index_.try_emplace(frame.key, record_.frames.size());
    if (inserted) {
      record_.frames.push_back(std::move(frame));
      return;
    }
    Frame& earlier = record_.frames[it->second];
    const bool wasRead = earlier.unread == Unread::No;
    if (wasRead && frame.unread != Unread::No) return;
    if (!wasRead) {
      earlier = std::move(frame);
      return;
    }
    damage(at, DamageCode::MergedDuplicates);
    if (earlier.kind != FrameKind::Text || frame.kind != FrameKind::Text ||
        frame.key.starts_with("USLT") || pairedValues(frame.key)) {
      // A later frame replaces an earlier one, unless it does not decode
      // where the earlier does (the reference drops it, so keeps that).
      if (!undecodable(frame) || undecodable(earlier)) earlier = std::move(frame);
      return;
    }
    // New values are appended, each once.
    auto [seen, fresh] = merged_.try_emplace(it->second);
    if (fresh)
      for (const Value& value : earlier.values) seen->second.insert(flat(value));
    for (Value& value : frame.values)
      if (seen->second.insert(flat(value)).second) earlier.values.push_back(std::move(value));
  }

  // A picture whose key is taken gets a space more, until it is new. The
  // keys of a picture are its stem (the key without its trailing spaces)
  // and a count of spaces; the counts taken are kept per stem, so that a
  // search compares numbers, not keys as long as the count, and starts
  // past the counts all taken: n pictures of one description cost O(n),
  // not O(n^3).
  void newPictureKey(std::string& key) {
    std::size_t count = 0;
    while (count < key.size() && key[key.size() - 1 - count] == ' ') ++count;
    key.resize(key.size() - count);
    TakenCounts& taken = pictureCounts_[key];
    count = std::max(count, taken.allBelow);
    for (;; ++count) {
      if (taken.counts.contains(count)) continue;
      // Taken by a frame of another kind (a key no picture made).
      if (!index_.contains(key + std::string(count, ' '))) break;
      taken.counts.insert(count);
    }
    taken.counts.insert(count);
    while (taken.counts.contains(taken.allBelow)) ++taken.allBelow;
    key.append(count, ' ');
  }

  static std::string flat(const Value& value) { return (value.raw ? "1" : "0") + value.text; }

  TagStream& stream_;
  std::uint8_t major_;
  bool tagUnsync_;
  TagRecord& record_;
  std::unordered_map<std::string, std::size_t> index_;
  struct TakenCounts {
    std::unordered_set<std::size_t> counts;
    std::size_t allBelow = 0;  // every count below it is taken
  };
  std::unordered_map<std::string, TakenCounts> pictureCounts_;
  // The values of each frame that others merged into, by its place.
  std::unordered_map<std::size_t, std::unordered_set<std::string>> merged_;
  std::string body_, decompressed_;
  std::size_t read_ = 0;  // frame headers read
  std::size_t used_ = 0;  // output bytes the record may take
  // How the 2.4 frame sizes of this tag are read (frameSize24).
  enum class Sizes { Undecided, Syncsafe, Plain };
  Sizes sizes_ = Sizes::Undecided;
  bool stopped_ = false;
};

// Reads up to `size` bytes at `offset` into `into`, fewer where the input
// ends; their count, or -1 on a read error.
std::ptrdiff_t readFully(TagInput& input, std::uint64_t offset, std::uint8_t* into, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const std::ptrdiff_t n = input.readAt(offset + have, into + have, size - have);
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(have);
}

}  // namespace

bool readTag(TagInput& input, TagRecord& record) {
  record.hasV2 = false;
  record.major = record.revision = 0;
  record.frames.clear();
  record.v1.reset();
  record.damage.clear();
  record.audio.reset();

  // One block for the reads of fixed size, not cleared (only what a read
  // stored is looked at): the first bytes, then room for the audio (which
  // continues the first bytes when it starts inside them), then the tail.
  // The kernel copies file pages, which start at a page boundary, into it:
  // a destination just past a page boundary makes that copy stall on 4 KiB
  // aliasing of its loads and stores (a third more system time in a
  // --parse run), so the reads land half a page past one.
  constexpr std::size_t kPage = 4096;
  const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(
      kPage + kFirstRead + audio::kAudioReadSize + audio::kAudioTailSize);
  const auto address = reinterpret_cast<std::uintptr_t>(block.get());
  std::uint8_t* const firstData = block.get() + (kPage + kPage / 2 - address % kPage) % kPage;
  std::uint8_t* const tailData = firstData + kFirstRead + audio::kAudioReadSize;
  const std::uint64_t known = input.size();
  const std::ptrdiff_t firstGot =
      readFully(input, 0, firstData, static_cast<std::size_t>(std::min<std::uint64_t>(kFirstRead, known)));
  if (firstGot < 0) return false;
  const auto got = static_cast<std::size_t>(firstGot);
  const std::string_view first(reinterpret_cast<const char*>(firstData), got);
  const std::uint64_t inputSize = std::max<std::uint64_t>(input.size(), got);

  const std::uint8_t* const h = firstData;
  if (got >= kHeaderSize && first.starts_with("ID3") && h[3] >= 2 && h[3] <= 4 && h[4] != 0xFF &&
      syncsafeBytes(h + 6)) {
    record.hasV2 = true;
    record.major = h[3];
    record.revision = h[4];
    const std::uint8_t flags = h[5];
    const std::uint64_t tagSize = syncsafe32(h + 6);
    const bool tagUnsync = flags & 0x80;
    if (known != kUnknownSize && kHeaderSize + tagSize > known)
      record.damage.push_back({0, DamageCode::TagPastEnd});
    if (record.major == 2 && (flags & 0x40)) {
      // A compressed 2.2 tag was never given a compression method.
      record.damage.push_back({0, DamageCode::CompressedTag});
    } else {
      TagStream stream(input, kHeaderSize, tagSize, tagUnsync && record.major < 4,
                       first.substr(kHeaderSize));
      bool ok = true;
      // An extended header flagged where a frame header stands is absent (a
      // known writer fault): the frames start right after the tag header.
      if (record.major >= 3 && (flags & 0x40)) {
        if (got >= kHeaderSize + 4 && validFrameId(first.substr(kHeaderSize, 4))) {
          record.damage.push_back({kHeaderSize, DamageCode::MissingExtHeader});
        } else {
          std::uint8_t size[4];
          ok = stream.read(size, 4);
          if (ok && record.major == 3) {
            ok = plain32(size) <= stream.left() && stream.skip(plain32(size));
          } else if (ok) {
            const std::uint32_t total = syncsafe32(size);
            ok = syncsafeBytes(size) && total >= 6 && total - 4 <= stream.left() &&
                 stream.skip(total - 4);
          }
          if (!ok && !stream.failed())
            record.damage.push_back({kHeaderSize, DamageCode::BadExtHeader});
        }
      }
      if (ok) Reader(stream, record.major, tagUnsync, record).readFrames();
      if (stream.failed()) return false;
    }
  }

  if (known == kUnknownSize) return true;

  // The audio: one read of what the first read does not hold of it; the
  // tail (ID3v1 and an APEv2 footer) from whichever read holds it, else
  // its own read.
  const std::span<const std::uint8_t> firstBytes(firstData, got);
  const std::uint64_t audioAt = audio::id3v2End(firstBytes);
  const audio::ReadRange audioRange = audio::audioRead(audioAt, inputSize);
  std::span<const std::uint8_t> audioView;
  if (audioRange.offset + audioRange.size <= got) {
    audioView = firstBytes.subspan(static_cast<std::size_t>(audioRange.offset), audioRange.size);
  } else if (audioRange.offset < got) {
    // The rest after the first bytes, in the block right after them.
    const std::size_t have = got - static_cast<std::size_t>(audioRange.offset);
    const std::ptrdiff_t n = readFully(input, got, firstData + got, audioRange.size - have);
    if (n < 0) return false;
    audioView = {firstData + audioRange.offset, have + static_cast<std::size_t>(n)};
  } else {
    std::uint8_t* const audioData = firstData + kFirstRead;
    const std::ptrdiff_t n = readFully(input, audioRange.offset, audioData, audioRange.size);
    if (n < 0) return false;
    audioView = {audioData, static_cast<std::size_t>(n)};
  }
  const audio::ReadRange tailRange = audio::tailRead(inputSize);
  std::span<const std::uint8_t> tailView;
  if (tailRange.offset + tailRange.size <= got) {
    tailView = firstBytes.subspan(static_cast<std::size_t>(tailRange.offset), tailRange.size);
  } else if (tailRange.offset >= audioRange.offset &&
             tailRange.offset + tailRange.size <= audioRange.offset + audioView.size()) {
    tailView = audioView.subspan(static_cast<std::size_t>(tailRange.offset - audioRange.offset),
                                 tailRange.size);
  } else {
    const std::ptrdiff_t n = readFully(input, tailRange.offset, tailData, tailRange.size);
    if (n < 0) return false;
    tailView = {tailData, static_cast<std::size_t>(n)};
  }

  record.audio = audio::readAudioProperties({audioView, audioAt, inputSize, tailView});
  if (!record.audio) record.damage.push_back({audioAt, DamageCode::NoAudio});
  if (tailView.size() == tailRange.size && tailView.size() >= kV1Size) {
    const auto* last = reinterpret_cast<const char*>(tailView.data() + tailView.size() - kV1Size);
    record.v1 = readId3v1(std::string_view(last, kV1Size));
  }
  return true;
}

TagRecord readTagBytes(std::string_view bytes) {
  MemoryTagInput input(bytes);
  TagRecord record;
  readTag(input, record);
  return record;
}

}  // namespace id3sift::tag

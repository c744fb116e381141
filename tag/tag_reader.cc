#include "tag/tag_reader.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "tag/frame_body.h"
#include "tag/frame_ids.h"
#include "tag/id3v1.h"
#include "tag/tag_stream.h"

namespace id3sift::tag {
namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kV1Size = 128;
// A picture's fields are looked for in its first bytes; only a description
// longer than this makes the reader go further.
constexpr std::size_t kPictureHead = 2048;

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

// zlib data to at most kMaxFrameData bytes; false when broken or bigger.
bool inflated(std::string_view compressed, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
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
    if (status != Z_OK && status != Z_STREAM_END) return false;
    const std::size_t got = sizeof chunk - z.avail_out;
    if (out.size() + got > kMaxFrameData) return false;
    out.append(chunk, got);
    if (status == Z_STREAM_END) return true;
    if (got == 0 && z.avail_in == 0) return false;  // cut short
  }
}

class Reader {
 public:
  Reader(TagStream& stream, std::uint8_t major, bool tagUnsync, TagRecord& record)
      : stream_(stream), major_(major), tagUnsync_(tagUnsync), record_(record) {}

  void readFrames() {
    while (readFrame()) {
    }
    // Keep only the frames that count, in order.
    std::erase_if(record_.frames, [](const Frame& frame) { return frame.key.empty(); });
  }

 private:
  bool readFrame() {
    if (kept_ >= kMaxFrames) return false;
    const std::size_t headerSize = major_ == 2 ? 6 : 10;
    std::uint8_t header[10];
    if (stream_.left() < headerSize || !stream_.read(header, headerSize)) return false;
    if (header[0] == 0) return false;  // padding
    const std::size_t idSize = major_ == 2 ? 3 : 4;
    const std::string_view id(reinterpret_cast<const char*>(header), idSize);
    std::uint64_t size;
    if (major_ == 2) {
      size = std::uint32_t{header[3]} << 16 | std::uint32_t{header[4]} << 8 | header[5];
    } else if (major_ == 3) {
      size = plain32(header + 4);
    } else {
      size = frameSize24(header + 4);
    }
    if (size > stream_.left()) return false;
    if (!validFrameId(id)) return stream_.skip(size);
    if (size == 0) return true;
    const std::string key = major_ == 2 ? upgradedFrameId(id) : std::string(id);
    const std::uint8_t flags = major_ == 2 ? 0 : header[9];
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
    if (extra > size) return stream_.skip(size);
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
      keep(std::move(frame));
      return stream_.skip(dataSize);
    }
    const BodyNeed need = bodyNeed(key);
    const bool transformed = compressed || unsync;
    if (need == BodyNeed::None) {
      otherFrame(key, lengthAt != SIZE_MAX ? length : dataSize, Unread::No, frame);
      keep(std::move(frame));
      return stream_.skip(dataSize);
    }
    if (need == BodyNeed::Head && !transformed) return readPicture(key, dataSize);
    if (dataSize > kMaxFrameData || (compressed && length > kMaxFrameData) ||
        text_ + dataSize > kMaxRecordText) {
      otherFrame(key, dataSize, Unread::Unreadable, frame);
      keep(std::move(frame));
      return stream_.skip(dataSize);
    }
    if (!stream_.read(body_, static_cast<std::size_t>(dataSize))) return false;
    if (unsync) body_ = withoutUnsync(body_);
    if (compressed) {
      if (!inflated(body_, decompressed_)) {
        otherFrame(key, dataSize, Unread::Unreadable, frame);
        keep(std::move(frame));
        return true;
      }
      body_.swap(decompressed_);
    }
    if (need == BodyNeed::Head) {
      readPictureHead(major_, body_, body_.size(), frame);
      keep(std::move(frame));
    } else if (readTextBody(major_, key, body_, frame)) {
      keep(std::move(frame));
    }
    return true;
  }

  // A picture: its fields from its first bytes, its picture bytes skipped.
  bool readPicture(const std::string& key, std::uint64_t dataSize) {
    Frame frame;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataSize, kPictureHead));
    if (!stream_.read(body_, want)) return false;
    if (readPictureHead(major_, body_, dataSize, frame) == 0) {
      // A description longer than the first bytes: read on, within bounds.
      if (dataSize > kMaxFrameData) {
        otherFrame(key, dataSize, Unread::Unreadable, frame);
      } else {
        std::string rest;
        if (!stream_.read(rest, static_cast<std::size_t>(dataSize) - want)) return false;
        body_ += rest;
        want = body_.size();
        readPictureHead(major_, body_, dataSize, frame);
      }
    }
    keep(std::move(frame));
    return stream_.skip(dataSize - want);
  }

  // A 2.4 frame size. Syncsafe unless that reading leads nowhere and the
  // plain one lands where a frame may follow.
  std::uint64_t frameSize24(const std::uint8_t* p) {
    const std::uint32_t plain = plain32(p);
    if (!syncsafeBytes(p)) return plain;
    const std::uint32_t safe = syncsafe32(p);
    if (safe == plain || landsWell(safe) || !landsWell(plain)) return safe;
    return plain;
  }

  // Whether `size` bytes of data after the current frame header end where
  // the tag ends, in padding, or at a well-formed frame header.
  bool landsWell(std::uint64_t size) {
    if (size > stream_.left()) return false;
    const std::uint64_t after = stream_.left() - size;
    if (after == 0) return true;
    std::uint8_t next[4];
    if (after < sizeof next) return stream_.peek(size, next, 1) && next[0] == 0;
    if (!stream_.peek(size, next, sizeof next)) return false;
    return next[0] == 0 || validFrameId(std::string_view(reinterpret_cast<const char*>(next), 4));
  }

  void keep(Frame&& frame) {
    ++kept_;
    text_ += frame.key.size() + frame.mime.size() + frame.url.text.size() +
             frame.description.text.size();
    for (const Value& value : frame.values) text_ += value.text.size();
    auto [it, inserted] = index_.try_emplace(frame.key, record_.frames.size());
    if (!inserted) {
      record_.frames[it->second].key.clear();  // the later frame counts
      it->second = record_.frames.size();
    }
    record_.frames.push_back(std::move(frame));
  }

  TagStream& stream_;
  std::uint8_t major_;
  bool tagUnsync_;
  TagRecord& record_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string body_, decompressed_;
  std::size_t kept_ = 0;  // frames kept, replaced ones too
  std::size_t text_ = 0;  // bytes of text they hold
};

}  // namespace

bool readTag(TagInput& input, TagRecord& record) {
  record.hasV2 = false;
  record.major = record.revision = 0;
  record.frames.clear();
  record.v1.reset();

  std::string first(kFirstRead, '\0');
  std::size_t got = 0;
  const std::uint64_t known = input.size();
  while (got < first.size() && got < known) {
    const std::ptrdiff_t n =
        input.readAt(got, reinterpret_cast<std::uint8_t*>(first.data() + got), first.size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  first.resize(got);
  const std::uint64_t inputSize = std::max<std::uint64_t>(input.size(), got);

  const auto* h = reinterpret_cast<const std::uint8_t*>(first.data());
  if (got >= kHeaderSize && first.starts_with("ID3") && h[3] >= 2 && h[3] <= 4 && h[4] != 0xFF &&
      syncsafeBytes(h + 6)) {
    record.hasV2 = true;
    record.major = h[3];
    record.revision = h[4];
    const std::uint8_t flags = h[5];
    const std::uint64_t tagSize = syncsafe32(h + 6);
    const bool tagUnsync = flags & 0x80;
    // A compressed 2.2 tag was never given a compression method.
    if (!(record.major == 2 && (flags & 0x40))) {
      TagStream stream(input, kHeaderSize, tagSize, tagUnsync && record.major < 4,
                       std::string_view(first).substr(kHeaderSize));
      bool ok = true;
      if (record.major >= 3 && (flags & 0x40)) {
        std::uint8_t size[4];
        ok = stream.read(size, 4);
        if (ok && record.major == 3) {
          ok = stream.skip(plain32(size));
        } else if (ok) {
          const std::uint32_t total = syncsafe32(size);
          ok = syncsafeBytes(size) && total >= 6 && stream.skip(total - 4);
        }
      }
      if (ok) Reader(stream, record.major, tagUnsync, record).readFrames();
      if (stream.failed()) return false;
    }
  }

  if (known != kUnknownSize && inputSize >= kV1Size) {
    std::string last(kV1Size, '\0');
    const std::uint64_t at = inputSize - kV1Size;
    if (at + kV1Size <= got) {
      last.assign(first, static_cast<std::size_t>(at), kV1Size);
    } else {
      std::size_t have = 0;
      while (have < kV1Size) {
        const std::ptrdiff_t n = input.readAt(
            at + have, reinterpret_cast<std::uint8_t*>(last.data() + have), kV1Size - have);
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
      }
      last.resize(have);
    }
    if (last.size() == kV1Size) record.v1 = readId3v1(last);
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

#include "tag/record_codec.h"

#include <cstdint>

namespace id3sift::tag {
namespace {

// 2: keys as the reference reader gives them, and the damage list. A row
// of format 1 is no encoding, so the file is read again.
constexpr std::uint8_t kFormat = 2;

void putNumber(std::uint64_t n, std::string& out) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

void putString(std::string_view s, std::string& out) {
  putNumber(s.size(), out);
  out.append(s);
}

void putValue(const Value& v, std::string& out) {
  out.push_back(v.raw ? 1 : 0);
  putString(v.text, out);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool number(std::uint64_t& n) {
    n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return false;
      const auto b = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      n |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool byte(std::uint8_t& b) {
    if (rest_.empty()) return false;
    b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return true;
  }
  bool string(std::string& s) {
    std::uint64_t n;
    if (!number(n) || n > rest_.size()) return false;
    s.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }
  bool value(Value& v) {
    std::uint8_t raw;
    if (!byte(raw) || raw > 1) return false;
    v.raw = raw == 1;
    return string(v.text);
  }
  bool done() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string encodeRecord(const TagRecord& record) {
  std::string out;
  out.push_back(static_cast<char>(kFormat));
  out.push_back(record.hasV2 ? 1 : 0);
  out.push_back(static_cast<char>(record.major));
  out.push_back(static_cast<char>(record.revision));
  putNumber(record.frames.size(), out);
  for (const Frame& f : record.frames) {
    putString(f.key, out);
    out.push_back(static_cast<char>(f.kind));
    out.push_back(static_cast<char>(f.unread));
    putNumber(f.size, out);
    out.push_back(static_cast<char>(f.pictureType));
    putString(f.mime, out);
    putValue(f.description, out);
    putValue(f.url, out);
    putNumber(f.values.size(), out);
    for (const Value& v : f.values) putValue(v, out);
  }
  out.push_back(record.v1 ? 1 : 0);
  if (record.v1) {
    const Id3v1& v1 = *record.v1;
    for (const std::string* s : {&v1.title, &v1.artist, &v1.album, &v1.year, &v1.comment})
      putString(*s, out);
    putNumber(static_cast<std::uint64_t>(v1.track), out);
    out.push_back(static_cast<char>(v1.genre));
  }
  putNumber(record.damage.size(), out);
  for (const Damage& d : record.damage) {
    putNumber(d.at, out);
    out.push_back(static_cast<char>(d.what));
  }
  return out;
}

bool decodeRecord(std::string_view bytes, TagRecord& record) {
  Reader in(bytes);
  std::uint8_t format, hasV2, flag;
  std::uint64_t count;
  if (!in.byte(format) || format != kFormat || !in.byte(hasV2) || hasV2 > 1 ||
      !in.byte(record.major) || !in.byte(record.revision) || !in.number(count) ||
      count > in.left())
    return false;
  record.hasV2 = hasV2 == 1;
  record.frames.assign(static_cast<std::size_t>(count), Frame{});
  for (Frame& f : record.frames) {
    std::uint8_t kind, unread;
    std::uint64_t values;
    if (!in.string(f.key) || !in.byte(kind) || kind > 3 || !in.byte(unread) || unread > 2 ||
        !in.number(f.size) || !in.byte(f.pictureType) || !in.string(f.mime) ||
        !in.value(f.description) || !in.value(f.url) || !in.number(values) || values > in.left())
      return false;
    f.kind = static_cast<FrameKind>(kind);
    f.unread = static_cast<Unread>(unread);
    f.values.resize(static_cast<std::size_t>(values));
    for (Value& v : f.values)
      if (!in.value(v)) return false;
  }
  if (!in.byte(flag) || flag > 1) return false;
  record.v1.reset();
  if (flag == 1) {
    Id3v1& v1 = record.v1.emplace();
    std::uint64_t track;
    for (std::string* s : {&v1.title, &v1.artist, &v1.album, &v1.year, &v1.comment})
      if (!in.string(*s)) return false;
    if (!in.number(track) || track > 255 || !in.byte(v1.genre)) return false;
    v1.track = static_cast<int>(track);
  }
  std::uint64_t damages;
  if (!in.number(damages) || damages > in.left()) return false;
  record.damage.assign(static_cast<std::size_t>(damages), Damage{});
  for (Damage& d : record.damage) {
    std::uint8_t what;
    if (!in.number(d.at) || !in.byte(what) || what >= kDamageCodes) return false;
    d.what = static_cast<DamageCode>(what);
  }
  return in.done();
}

}  // namespace id3sift::tag

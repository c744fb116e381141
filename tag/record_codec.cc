/*
 * Turns a TagRecord into a flat byte string and back. Fields are appended in a fixed order and
 * nothing in the bytes names them, so decodeRecord has to read in the same order, and a layout
 * change needs both sides edited and a new kFormat. Reader eats its view from the front, and each
 * read returns false on missing or out-of-range bytes, which stops the chain of reads at the first
 * bad field. The caller's record is filled along the way, so a failure leaves it partly written.
 */
#include "tag/record_codec.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace id3sift::tag {
namespace {

// 2: keys as the reference reader gives them, and the damage list.
// 3: the audio properties. 4: frames of other kinds keyed by their fields,
// as the reference reader keys them. A row of an earlier format is no encoding, so
// the file is read again.
constexpr std::uint8_t kFormat = 4;

// Seven bits a byte, lowest first, the top bit set on all but the last byte: 300 becomes 0xAC
// 0x02, and anything below 128 is one byte.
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

// A double as its 8 bytes, little-endian: exact, NaN and infinities too.
void putDouble(double d, std::string& out) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  // Shifting the integer, not copying memory, gives the same bytes on any host byte order.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

// A presence byte, then the value if there is one, so an absent value and a present zero stay
// apart.
template <typename T>
void putOptional(const std::optional<T>& v, std::string& out) {
  out.push_back(v ? 1 : 0);
  if (!v) return;
  if constexpr (std::is_floating_point_v<T>)
    putDouble(*v, out);
  else
    putNumber(*v, out);
}

// The order and widths here mirror Reader::audio; a field moved in one must move in the other.
void putAudio(const audio::AudioProperties& a, std::string& out) {
  out.push_back(static_cast<char>(a.version));
  out.push_back(static_cast<char>(a.layer));
  out.push_back(static_cast<char>(a.mode));
  out.push_back(static_cast<char>(a.channels));
  putNumber(a.sampleRate, out);
  putNumber(a.bitrate, out);
  out.push_back(static_cast<char>(a.bitrateMode));
  putDouble(a.length, out);
  putString(a.encoderInfo, out);
  putString(a.encoderSettings, out);
  putOptional(a.trackGain, out);
  putOptional(a.trackPeak, out);
  putOptional(a.albumGain, out);
  out.push_back(a.sketchy ? 1 : 0);
  putOptional(a.encoderDelay, out);
  putOptional(a.encoderPadding, out);
  putOptional(a.frames, out);
  out.push_back(static_cast<char>(a.header));
  putNumber(a.frameOffset, out);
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
    // Shifts 0 to 63 allow ten bytes, enough for 64 bits; if the tenth still has its top bit set,
    // the number is refused. 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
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
    // Checked against what is left before anything is copied, so a corrupt length cannot ask for a
    // huge string.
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
  // A byte of at most `max`.
  template <typename T>
  bool small(T& v, std::uint8_t max) {
    std::uint8_t b;
    // The range check comes before the cast, so an enum field takes no value above its bound.
    if (!byte(b) || b > max) return false;
    v = static_cast<T>(b);
    return true;
  }
  bool number32(std::uint32_t& v) {
    std::uint64_t n;
    if (!number(n) || n > UINT32_MAX) return false;
    v = static_cast<std::uint32_t>(n);
    return true;
  }
  bool real(double& d) {
    if (rest_.size() < 8) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits |= std::uint64_t{static_cast<std::uint8_t>(rest_[static_cast<std::size_t>(i)])} << (8 * i);
    rest_.remove_prefix(8);
    d = std::bit_cast<double>(bits);
    return true;
  }
  template <typename T>
  bool optional(std::optional<T>& v) {
    std::uint8_t present;
    if (!byte(present) || present > 1) return false;
    v.reset();
    if (present == 0) return true;
    if constexpr (std::is_floating_point_v<T>) {
      return real(v.emplace());
    } else {
      // Integers are written as 64-bit numbers but read back through number32, so one above
      // UINT32_MAX would encode and then fail to decode.
      return number32(v.emplace());
    }
  }
  bool audio(audio::AudioProperties& a) {
    // The extra comparisons add lower bounds: layer is 1 to 3, channels 1 or 2. An enum that gains
    // a value needs its limit raised here, or records holding it encode but do not decode.
    return small(a.version, 2) && small(a.layer, 3) && a.layer >= 1 && small(a.mode, 3) &&
           small(a.channels, 2) && a.channels >= 1 && number32(a.sampleRate) &&
           number32(a.bitrate) && small(a.bitrateMode, 3) && real(a.length) &&
           string(a.encoderInfo) && string(a.encoderSettings) && optional(a.trackGain) &&
           optional(a.trackPeak) && optional(a.albumGain) && small(a.sketchy, 1) &&
           optional(a.encoderDelay) && optional(a.encoderPadding) && optional(a.frames) &&
           small(a.header, 3) && number(a.frameOffset);
  }
  bool done() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

 private:
  // A view, not a copy: the encoded bytes must outlive the Reader.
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
  out.push_back(record.audio ? 1 : 0);
  if (record.audio) putAudio(*record.audio, out);
  return out;
}

bool decodeRecord(std::string_view bytes, TagRecord& record) {
  Reader in(bytes);
  std::uint8_t format, hasV2, flag;
  std::uint64_t count;
  // Each frame takes at least 11 bytes, so a count above the bytes left cannot be real. Refusing
  // it here keeps the allocation below in proportion to the input.
  if (!in.byte(format) || format != kFormat || !in.byte(hasV2) || hasV2 > 1 ||
      !in.byte(record.major) || !in.byte(record.revision) || !in.number(count) ||
      count > in.left())
    return false;
  record.hasV2 = hasV2 == 1;
  // Replaces old frames with default ones, so nothing from an earlier use of the record survives.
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
    // The count was held to the bytes left, as for frames; a value takes at least two bytes, its
    // raw flag and its length.
    f.values.resize(static_cast<std::size_t>(values));
    for (Value& v : f.values)
      if (!in.value(v)) return false;
  }
  if (!in.byte(flag) || flag > 1) return false;
  // Reset first, so a record reused from an earlier decode does not keep its old ID3v1 tag when
  // the flag is 0.
  record.v1.reset();
  if (flag == 1) {
    Id3v1& v1 = record.v1.emplace();
    std::uint64_t track;
    for (std::string* s : {&v1.title, &v1.artist, &v1.album, &v1.year, &v1.comment})
      if (!in.string(*s)) return false;
    // The track is stored as a number but must fit the single byte that readId3v1 takes it from.
    if (!in.number(track) || track > 255 || !in.byte(v1.genre)) return false;
    v1.track = static_cast<int>(track);
  }
  std::uint64_t damages;
  if (!in.number(damages) || damages > in.left()) return false;
  record.damage.assign(static_cast<std::size_t>(damages), Damage{});
  for (Damage& d : record.damage) {
    std::uint8_t what;
    // A code outside the known range is refused before it is cast to DamageCode.
    if (!in.number(d.at) || !in.byte(what) || what >= kDamageCodes) return false;
    d.what = static_cast<DamageCode>(what);
  }
  if (!in.byte(flag) || flag > 1) return false;
  record.audio.reset();
  if (flag == 1 && !in.audio(record.audio.emplace())) return false;
  // Bytes left over mean this is no encoding, even though each field was read.
  return in.done();
}

}  // namespace id3sift::tag

#include "tag/other_frames.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "tag/frame_body.h"
#include "tag/frame_ids.h"
#include "tag/text_decode.h"

namespace id3sift::tag {
namespace {

// Sorted. Kinds keyed by fields, and kinds keyed by their ID that need a
// few bytes (their least, as the reference reads them).
constexpr std::array<std::string_view, 19> kByFields{
    "AENC", "ASPI", "CHAP", "COMR", "CTOC", "ENCR", "EQU2", "GEOB", "GRID", "LINK",
    "OWNE", "POPM", "PRIV", "RVA2", "RVAD", "SIGN", "SYLT", "UFID", "USER"};
constexpr std::array<std::pair<std::string_view, std::size_t>, 10> kById{{
    {"ETCO", 2}, {"MCDI", 0}, {"MLLT", 10}, {"PCNT", 1}, {"PCST", 1}, {"POSS", 2},
    {"RBUF", 1}, {"RVRB", 12}, {"SEEK", 1}, {"SYTC", 1}}};
constexpr auto kByFieldsPacked = packedFrameIds(kByFields);
constexpr auto kByIdPacked = [] {
  std::array<std::string_view, kById.size()> ids{};
  for (std::size_t k = 0; k < kById.size(); ++k) ids[k] = kById[k].first;
  return packedFrameIds(ids);
}();
static_assert(std::is_sorted(kByFieldsPacked.begin(), kByFieldsPacked.end()) &&
              std::is_sorted(kByIdPacked.begin(), kByIdPacked.end()));

// The fields of a body, front to back; each read fails once one is missing.
class Fields {
 public:
  explicit Fields(std::string_view body) : rest_(body) {}

  // A string up to its terminator or the end: at least one byte.
  bool text(std::uint8_t encoding, Value& out) {
    if (rest_.empty()) return false;
    out = decodeString(encoding, takeTerminated(encoding, rest_));
    return true;
  }
  // A string that is not part of the key: one that does not decode makes
  // the frame unreadable (the reference drops it), its key kept.
  bool text(std::uint8_t encoding) {
    Value v;
    if (!text(encoding, v)) return false;
    undecodable_ = undecodable_ || v.raw;
    return true;
  }
  bool undecodable() const { return undecodable_; }
  bool latin1(std::string& out) {
    if (rest_.empty()) return false;
    out = latin1ToUtf8(takeTerminated(0, rest_));
    return true;
  }
  bool byte(std::uint8_t& out) {
    if (rest_.empty()) return false;
    out = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return true;
  }
  bool encoding(std::uint8_t& out) { return byte(out) && knownEncoding(out); }
  bool bytes(std::size_t n, std::string_view& out) {
    if (rest_.size() < n) return false;
    out = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  bool skip(std::size_t n) {
    std::string_view ignored;
    return bytes(n, ignored);
  }
  // A language: three bytes, ASCII (the reference reads no other).
  bool language(std::string& out) {
    std::string_view lang;
    if (!bytes(3, lang) ||
        std::any_of(lang.begin(), lang.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
      return false;
    out = std::string(lang);
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  bool undecodable_ = false;
};

// The parts of a key, joined with ':'.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (const std::string_view part : parts) {
    if (!key.empty()) key += ':';
    key.append(part);
  }
  return key;
}

// The key of a body of kind `id` read from `in`, or false when a field it
// needs is missing.
bool keyFields(std::uint8_t major, std::string_view id, Fields& in, std::string_view body,
               std::string& key) {
  std::string s;
  Value v;
  std::uint8_t enc = 0, b = 0;
  if (id == "PRIV" || id == "UFID") {
    if (!in.latin1(s)) return false;
    key = id == "PRIV" ? joined({id, s, latin1ToUtf8(in.rest())}) : joined({id, s});
    return true;
  }
  if (id == "POPM" || id == "ENCR" || id == "AENC") {
    if (!in.latin1(s) || !in.skip(id == "AENC" ? 3 : 1)) return false;
    key = joined({id, s});
    return true;
  }
  if (id == "GRID") {
    if (!in.latin1(s) || !in.byte(b)) return false;
    key = joined({id, std::to_string(b)});
    return true;
  }
  if (id == "SIGN") {
    if (!in.byte(b)) return false;
    key = joined({id, std::to_string(b), latin1ToUtf8(in.rest())});
    return true;
  }
  if (id == "GEOB") {
    if (!in.encoding(enc) || !in.latin1(s) || !in.text(enc) || !in.text(enc, v)) return false;
    key = joined({id, keyText(v)});
    return true;
  }
  if (id == "RVA2" || id == "EQU2") {
    if (id == "EQU2" && !in.byte(b)) return false;
    if (!in.latin1(s) || in.rest().empty()) return false;
    if (id == "RVA2") {
      // Channels of a type, an adjustment, peak bits and a peak of those
      // bits: the first whole (what follows it is not looked at).
      std::string_view head;
      if (!in.bytes(4, head) || !in.skip((static_cast<std::uint8_t>(head[3]) + 7u) / 8)) return false;
    }
    key = joined({id, s});
    return true;
  }
  if (id == "CHAP") {
    // Start and end times and offsets: the last may be cut to a byte.
    if (!in.latin1(s) || !in.skip(13)) return false;
    key = joined({id, s});
    return true;
  }
  if (id == "CTOC") {
    if (!in.latin1(s) || !in.skip(2)) return false;  // flags, child count
    key = joined({id, s});
    return true;
  }
  if (id == "SYLT" || id == "USER") {
    std::string lang;
    if (!in.encoding(enc) || !in.language(lang)) return false;
    if (id == "USER") {
      if (!in.text(enc)) return false;
      key = joined({id, lang});
      return true;
    }
    // Format, content type, description, then one synchronised text at
    // least, each a string and a 4-byte time.
    if (!in.skip(2) || !in.text(enc, v)) return false;
    do {
      if (!in.text(enc) || !in.skip(4)) return false;
    } while (!in.rest().empty());
    key = joined({id, keyText(v), lang});
    return true;
  }
  if (id == "LINK") {
    std::string_view linked;
    // The linked frame's ID: ASCII, as the reference reads it.
    if (!in.bytes(major == 2 ? 3 : 4, linked) || !in.latin1(s) ||
        std::any_of(linked.begin(), linked.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
      return false;
    key = joined({id, major == 2 ? upgradedFrameId(linked) : latin1ToUtf8(linked), s,
                  latin1ToUtf8(in.rest())});
    return true;
  }
  if (id == "OWNE" || id == "COMR") {
    // Price, a date, then (COMR) contact and format; seller and (COMR) a
    // description.
    if (!in.encoding(enc)) return false;
    // The date: eight ASCII bytes.
    std::string_view date;
    if (!in.latin1(s) || !in.bytes(8, date) ||
        std::any_of(date.begin(), date.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
      return false;
    if (id == "COMR" && (!in.latin1(s) || !in.byte(b))) return false;
    if (!in.text(enc) || (id == "COMR" && !in.text(enc))) return false;
    // The reference keys an offer by all its bytes.
    key = id == "COMR" ? joined({id, latin1ToUtf8(body)}) : std::string(id);
    return true;
  }
  if (id == "RVAD") {
    // Increments, bits, then right and left adjustments at least.
    if (!in.byte(b) || !in.byte(b) || b == 0 || !in.skip(2 * ((b + 7u) / 8))) return false;
    key = std::string(id);
    return true;
  }
  if (id == "ASPI") {
    // Start, length, points and bits (8 or 16: any other count leaves the
    // points' size unknown), then the points.
    std::string_view head;
    if (!in.bytes(11, head)) return false;
    const std::size_t points = static_cast<std::uint8_t>(head[8]) << 8 | static_cast<std::uint8_t>(head[9]);
    const auto bits = static_cast<std::uint8_t>(head[10]);
    if ((bits != 8 && bits != 16) || !in.skip(points * (bits / 8))) return false;
    key = std::string(id);
    return true;
  }
  const auto it = std::find_if(kById.begin(), kById.end(), [&](const auto& e) { return e.first == id; });
  if (it == kById.end() || body.size() < it->second) return false;
  key = std::string(id);
  return true;
}


// The key of a body, or false when a field it needs is missing;
// `undecodable` when a text outside the key does not decode.
bool keyOf(std::uint8_t major, std::string_view id, std::string_view body, std::string& key,
           bool& undecodable) {
  Fields in(body);
  const bool ok = keyFields(major, id, in, body, key);
  undecodable = in.undecodable();
  return ok;
}

}  // namespace

bool readsOtherBody(std::string_view id) {
  // Asked of every frame: integer compares on the packed ID.
  return inPackedFrameIds(kByFieldsPacked, id) || inPackedFrameIds(kByIdPacked, id);
}

void readOtherBody(std::uint8_t major, std::string_view id, std::string_view body, Frame& frame) {
  std::string key;
  bool undecodable = false;
  if (!keyOf(major, id, body, key, undecodable)) {
    otherFrame(id, body.size(), Unread::Unreadable, frame);
    return;
  }
  otherFrame(key, body.size(), undecodable ? Unread::Unreadable : Unread::No, frame);
}

}  // namespace id3sift::tag

/*
 * Turns per-file index entries into stored row bytes and back, with a checksum over the result. An
 * entry's JSON element is built by beginElement, appendRecord and endElement, in that order, since
 * each appends to the same string. addEntry then gathers entries into a RowBytes, and sealRow
 * closes it, after which nothing more may be added. Reading goes the other way: decodeRow checks
 * the checksum and yields views into the row's two values, and decodeEntryLines rebuilds one
 * entry's report lines from its binary data and its element.
 */
#include "index/index_row.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "index/user_text_json.h"

namespace id3sift::index {

using report::kFrameLineCount;
using report::ReportLines;

namespace {

// Writes the low byte first whatever the host's byte order, as Reader::number expects: 258 becomes
// the bytes 2, 1, 0, 0.
void put32(std::string& out, std::uint32_t value) {
  char bytes[4];
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>(value >> (8 * k));
  out.append(bytes, 4);
}

void put64(std::string& out, std::uint64_t value) {
  char bytes[8];
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(value >> (8 * k));
  out.append(bytes, 8);
}

void putBytes(std::string& out, std::string_view bytes) {
  put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Reads what put32, put64 and putBytes wrote; fails once past the end.
struct Reader {
  std::string_view in;
  std::size_t at = 0;
  bool ok = true;

  std::uint64_t number(int bytes) {
    // `at` never passes the end, so the subtraction cannot wrap. Once `ok` is false every later
    // read gives 0 or an empty view, which lets callers read several fields and check `ok` once
    // afterwards.
    if (!ok || in.size() - at < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int k = 0; k < bytes; ++k)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + k])) << (8 * k);
    at += static_cast<std::size_t>(bytes);
    return value;
  }
  std::string_view bytes() {
    const std::uint64_t size = number(4);
    if (!ok || in.size() - at < size) {
      ok = false;
      return {};
    }
    const std::string_view value = in.substr(at, size);
    at += size;
    return value;
  }
};

// A 64-bit hash of the parts, each with its length, so no two ways of
// cutting the same bytes agree: each 8-byte word mixed in by a multiply
// and a fold, a part's words taken in turn by two lanes (16 bytes a
// step) that are folded together at its end. Each step is one to one in
// its lane's state, so a change to one word always changes the hash.
struct Hasher {
  std::uint64_t h = 0x243F6A8885A308D3ull;
  static std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    // The multiplier is odd, so multiplying modulo 2^64 can be undone, as can the xor with the
    // shifted value; no two states merge for the same word.
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  }
  void word(std::uint64_t w) { h = mix(h, w); }
  void part(std::string_view bytes) {
    word(bytes.size());
    // The second lane starts from the state that already holds the earlier parts and this part's
    // length, so it too depends on everything before it.
    std::uint64_t other = h ^ 0x13198A2E03707344ull;
    std::size_t at = 0;
    for (; at + 16 <= bytes.size(); at += 16) {
      std::uint64_t w[2];
      std::memcpy(w, bytes.data() + at, 16);
      h = mix(h, w[0]);
      other = mix(other, w[1]);
    }
    if (at + 8 <= bytes.size()) {
      std::uint64_t w;
      std::memcpy(&w, bytes.data() + at, 8);
      h = mix(h, w);
      at += 8;
    }
    // The 0 to 7 bytes left over are padded with zeros; the length mixed in first tells a short
    // tail from one that really ends in zeros. A 29-byte part takes one 16-byte step, one 8-byte
    // word and a 5-byte tail.
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    word(tail);
    word(other);
  }
};

}  // namespace

void beginElement(NewEntry& entry) {
  std::string& json = entry.element;
  // Clearing here lets a NewEntry be used again; the later steps only append.
  json.clear();
  json += "{\"name\":";
  appendJsonText(entry.name, json);
  // An untrusted change time is -1 for SQL, whatever time it stands for.
  const walk::FileTime ctime = walk::isUntrusted(entry.key.ctime) ? walk::kUntrustedTime : entry.key.ctime;
  const std::pair<std::string_view, std::int64_t> key[] = {
      {",\"dev\":", entry.key.device},          {",\"ino\":", entry.key.inode},
      {",\"size\":", entry.key.size},           {",\"mtime_s\":", entry.key.mtime.seconds},
      {",\"mtime_nsec\":", entry.key.mtime.nanoseconds}, {",\"ctime_s\":", ctime.seconds},
      {",\"ctime_nsec\":", ctime.nanoseconds}};
  for (const auto& [name, value] : key) {
    json += name;
    // The longest 64-bit value, with its sign, takes 20 characters, so to_chars always has room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    json.append(digits, end);
  }
  json += ",\"record\":";
}

void appendRecord(NewEntry& entry, std::string_view line) {
  std::string& json = entry.element;
  constexpr std::string_view kEmptyPath = "{\"path\":\"\"";
  // Kept as an offset rather than a view, because later appends may move the string's bytes.
  entry.recordAt = json.size();
  if (line.starts_with(kEmptyPath)) {
    // {"path":"","a":1} becomes {"a":1}; {"path":""} becomes {}.
    std::string_view rest = line.substr(kEmptyPath.size());
    while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    if (rest.starts_with(",")) rest.remove_prefix(1);
    json += '{';
    json += rest;
  }
  entry.recordSize = json.size() - entry.recordAt;
}

void endElement(NewEntry& entry, const std::vector<report::UserTextLine>& userTexts) {
  std::string& json = entry.element;
  if (!userTexts.empty()) {
    if (recordWritesTextsAlike(userTexts, entry.record())) {
      json += ",\"slots\":[";
      for (std::size_t k = 0; k < userTexts.size(); ++k) {
        if (k > 0) json += ',';
        // Writes one digit per slot, which suffices for the slots 1 to 9 that decodeLines accepts.
        json += static_cast<char>('0' + userTexts[k].slot % 10);
      }
      json += ']';
    } else {
      // Made in a string of its own: it reads the record, in `json`.
      std::string texts;
      encodeUserTexts(userTexts, entry.record(), texts);
      json += ",\"TXXX\":";
      json += texts;
    }
  }
  json += '}';
}

// Finds the texts by position, right after the record, so a "TXXX" inside the record cannot be
// mistaken for them. From `,"TXXX":{"1":"a"}}` it drops the label and the element's own closing
// brace, leaving `{"1":"a"}`. An element with "slots", or with nothing after the record, gives an
// empty view.
std::string_view FileEntry::userTexts() const {
  constexpr std::string_view kTexts = ",\"TXXX\":";
  const std::string_view after = element.substr(std::min(element.size(), recordAt + recordSize));
  if (!after.starts_with(kTexts) || !after.ends_with('}')) return {};
  return after.substr(kTexts.size(), after.size() - kTexts.size() - 1);
}

void encodeLines(const ReportLines& lines, std::string& data) {
  unsigned present = 0;
  for (std::size_t k = 0; k < kFrameLineCount; ++k) present |= lines.frames[k] ? 1u << k : 0u;
  put32(data, present);
  for (const auto& frame : lines.frames) {
    if (frame) putBytes(data, *frame);
  }
  put32(data, static_cast<std::uint32_t>(lines.userTextCount));
  put32(data, static_cast<std::uint32_t>(lines.userTexts.size()));
  for (const report::UserTextLine& line : lines.userTexts) put32(data, static_cast<std::uint32_t>(line.slot));
}

// Fills `lines` in place, reusing strings it already holds; when it returns false, `lines` may be
// partly overwritten.
bool decodeLines(std::string_view data, ReportLines& lines) {
  Reader in{data};
  const auto present = static_cast<unsigned>(in.number(4));
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    if ((present >> k & 1u) == 0) {
      lines.frames[k].reset();
    } else if (lines.frames[k]) {
      lines.frames[k]->assign(in.bytes());
    } else {
      lines.frames[k].emplace(in.bytes());
    }
  }
  lines.userTextCount = static_cast<int>(in.number(4));
  const std::uint64_t texts = in.number(4);
  // Checked before the resize, so that a damaged count cannot ask for a huge allocation.
  if (!in.ok || texts > 9) return false;
  lines.userTexts.resize(texts);
  for (report::UserTextLine& line : lines.userTexts) {
    line.slot = static_cast<int>(in.number(4));
    line.text.clear();
    // A read past the end gives 0, which is refused here as well.
    if (line.slot < 1 || line.slot > 9) return false;
  }
  // Leftover bytes, or mask bits beyond the known frame lines, mean that encodeLines did not write
  // this data.
  return in.ok && in.at == data.size() && present < (1u << kFrameLineCount);
}

namespace {

// The texts of an element's "TXXX" object, into lines already given
// their slots by `data`.
class TextsBySlot final : public UserTextBytes {
 public:
  TextsBySlot(std::string& bytes, std::vector<report::UserTextLine>& lines) : bytes_(bytes), lines_(lines) {}
  // Accepts texts only in the order in which `data` lists their slots; an extra or misplaced one
  // stops here, while a missing last one is caught by whole().
  bool text(int slot, std::size_t begin, std::size_t size) override {
    if (next_ >= lines_.size() || lines_[next_].slot != slot) return false;
    lines_[next_++].text.assign(bytes_, begin, size);
    return true;
  }
  bool whole() const { return next_ == lines_.size(); }

 private:
  std::string& bytes_;
  std::vector<report::UserTextLine>& lines_;
  std::size_t next_ = 0;
};

}  // namespace

// The slots must come from `data` first, as both ways of reading the texts fill the lines that
// decodeLines made. The texts are taken from the element's own object if it has one, otherwise
// from the record.
bool decodeEntryLines(const FileEntry& entry, ReportLines& lines) {
  if (!decodeLines(entry.data, lines)) return false;
  if (lines.userTexts.empty()) return true;
  const std::string_view texts = entry.userTexts();
  if (texts.empty()) return decodeRecordTexts(entry.record(), lines.userTexts);
  std::string bytes;
  TextsBySlot into(bytes, lines.userTexts);
  return decodeUserTexts(texts, bytes, into) && into.whole();
}

void addEntry(RowBytes& row, const FileEntry& entry) {
  if (row.count == 0) {
    row.first.assign(entry.name);
    // Room for a whole row at once: a row is closed past kRowBytes, so
    // most never grow (and are not copied again to shrink them).
    row.entries.clear();
    row.entries.reserve(kRowBytes / 2);
    put32(row.entries, 0);  // the count, set by sealRow
    row.files.clear();
    row.files.reserve(kRowBytes + 1024);
    row.files += '[';
  } else {
    row.files += ',';
  }
  putBytes(row.entries, entry.name);
  // The key goes in as it is, including a change time that beginElement would replace in the JSON;
  // decodeRow reads the seven values back in this order.
  const std::int64_t key[] = {entry.key.device,        entry.key.inode,
                              entry.key.size,          entry.key.mtime.seconds,
                              entry.key.mtime.nanoseconds, entry.key.ctime.seconds,
                              entry.key.ctime.nanoseconds};
  for (std::int64_t value : key) put64(row.entries, static_cast<std::uint64_t>(value));
  putBytes(row.entries, entry.data);
  // Taken after the bracket or comma and before the element is appended, so it is the element's
  // offset in `files`. A first element of 200 bytes starts at 1, and the next at 202.
  put32(row.entries, static_cast<std::uint32_t>(row.files.size()));
  put32(row.entries, static_cast<std::uint32_t>(entry.element.size()));
  put32(row.entries, static_cast<std::uint32_t>(entry.recordAt));
  put32(row.entries, static_cast<std::uint32_t>(entry.recordSize));
  row.files += entry.element;
  ++row.count;
}

// Leaves an empty row untouched. The checksum comes last because it covers the closing bracket and
// the count written just before it.
void sealRow(RowBytes& row, IndexMode mode, std::string_view directory) {
  if (row.count == 0) return;
  row.files += ']';
  const auto count = static_cast<std::uint32_t>(row.count);
  for (int k = 0; k < 4; ++k) row.entries[static_cast<std::size_t>(k)] = static_cast<char>(count >> (8 * k));
  row.sum = rowSum(mode, directory, row.first, row.entries, row.files);
}

std::uint64_t rowSum(IndexMode mode, std::string_view directory, std::string_view first,
                     std::string_view entries, std::string_view files) {
  Hasher hasher;
  // Mixing in the mode makes the same bytes fail the check when read as a row of the other mode.
  hasher.word(mode == IndexMode::Report ? 0x52 : 0x50);
  hasher.part(directory);
  hasher.part(first);
  hasher.part(entries);
  hasher.part(files);
  return hasher.h;
}

// On false, `out` may still hold the entries decoded before the damage was met, so callers must go
// by the result. Names must strictly increase, which also refuses duplicates.
bool decodeRow(IndexMode mode, std::string_view directory, std::string_view first,
               std::string_view entries, std::string_view files, std::uint64_t sum,
               std::vector<FileEntry>& out) {
  out.clear();
  if (rowSum(mode, directory, first, entries, files) != sum) return false;
  Reader in{entries};
  const std::uint64_t count = in.number(4);
  // Each entry takes far more than one byte, so a larger count is surely wrong; this also bounds
  // the reserve below.
  if (count == 0 || count > entries.size()) return false;
  out.reserve(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    FileEntry entry;
    entry.name = in.bytes();
    std::int64_t key[7];
    for (std::int64_t& value : key) value = static_cast<std::int64_t>(in.number(8));
    entry.key = {key[0], key[1], key[2], {key[3], key[4]}, {key[5], key[6]}};
    entry.data = in.bytes();
    const std::uint64_t begin = in.number(4), size = in.number(4);
    entry.recordAt = in.number(4);
    entry.recordSize = in.number(4);
    // Each size is compared with what remains after its offset, so no sum can overflow: with 100
    // bytes of `files`, begin 90 and size 20 fail because only 10 remain.
    if (!in.ok || begin > files.size() || size > files.size() - begin ||
        entry.recordAt > size || entry.recordSize > size - entry.recordAt)
      return false;
    entry.element = files.substr(begin, size);
    // In order, and the first is the row's key.
    if (k == 0 ? entry.name != first : entry.name <= out.back().name) return false;
    out.push_back(entry);
  }
  return in.ok && in.at == entries.size();
}

}  // namespace id3sift::index

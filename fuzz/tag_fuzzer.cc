// libFuzzer target: arbitrary bytes through the tag reader.
//
// Every input is read as a file would be, and the run aborts with a
// description on stderr when one of these fails:
//
//   bounds   every read asks for bytes inside the input (the input lives in
//            a buffer of its own size, so AddressSanitizer sees any byte
//            past it), and the bytes read are at most a few times the input
//            and the audio's two reads;
//   audio    the input has audio properties or the no-audio code, never
//            both: a first frame inside the input with a valid header there,
//            a finite length that is not negative and a sample rate (a
//            header's byte count may make the bitrate 0); the audio costs no
//            more than its bounded reads;
//   memory   the record holds no more than a bounded multiple of the input,
//            besides the decompressed frames, each at most kMaxFrameData;
//   utf8     every key, every value not marked raw, every MIME type and
//            every ID3v1 text is well-formed UTF-8;
//   reads    short reads change nothing;
//   output   the jsonl record is one line of well-formed UTF-8 with no raw
//            control byte, no longer than kMaxRecordOutput and a little
//            more, and the report in caret notation holds no byte a
//            terminal acts on but its line ends and tabs.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "audio/first_frame.h"
#include "audio/frame_header.h"
#include "base/utf8.h"
#include "io/output.h"
#include "report/json_report.h"
#include "report/tag_record_report.h"
#include "tag/tag_reader.h"

namespace id3sift::tag {
namespace {

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "\n*** id3sift tag property violated: %s\n%s\n", property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The input in a heap block of exactly its size; every read is checked.
class CheckedInput final : public TagInput {
 public:
  CheckedInput(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : bytes_(std::make_unique<std::uint8_t[]>(size)), size_(size), chunk_(chunk) {
    if (size > 0) std::memcpy(bytes_.get(), data, size);
  }
  std::ptrdiff_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t capacity) override {
    if (offset > size_)
      fail("bounds", "a read at " + std::to_string(offset) + " of " + std::to_string(size_));
    std::size_t n = std::min<std::size_t>(capacity, size_ - static_cast<std::size_t>(offset));
    n = std::min(n, chunk_);
    // Byte by byte, so a wrong offset shows as an overflow of the block.
    for (std::size_t i = 0; i < n; ++i) into[i] = bytes_[static_cast<std::size_t>(offset) + i];
    read_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::uint64_t size() const override { return size_; }
  std::uint64_t bytesRead() const { return read_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
  std::size_t chunk_;
  std::uint64_t read_ = 0;
};

void requireUtf8(std::string_view text, const char* what) {
  if (!base::isValidUtf8(text)) fail("utf8", std::string(what) + " is not UTF-8");
}

std::string summary(const TagRecord& record, std::uint64_t& bytes) {
  std::string out = std::to_string(record.hasV2) + std::to_string(record.major) + "." +
                    std::to_string(record.revision);
  const auto add = [&](const std::string& text) {
    bytes += text.size();
    out += '\x1F';
    out += text;
  };
  for (const Frame& frame : record.frames) {
    requireUtf8(frame.key, "a key");
    add(frame.key);
    add(std::to_string(static_cast<int>(frame.kind)) + std::to_string(frame.size) +
        std::to_string(static_cast<int>(frame.unread)) + std::to_string(frame.pictureType));
    for (const Value& value : frame.values) {
      if (!value.raw) requireUtf8(value.text, "a value");
      add(value.text);
    }
    if (!frame.url.raw) requireUtf8(frame.url.text, "a URL");
    if (!frame.description.raw) requireUtf8(frame.description.text, "a description");
    requireUtf8(frame.mime, "a MIME type");
    add(frame.url.text);
    add(frame.description.text);
    add(frame.mime);
  }
  for (const Damage& damage : record.damage)
    add(std::string(damageName(damage.what)) + "@" + std::to_string(damage.at));
  if (record.audio) {
    const audio::AudioProperties& a = *record.audio;
    add(std::to_string(a.frameOffset) + "/" + std::to_string(a.sampleRate) + "/" +
        std::to_string(a.bitrate) + "/" + std::to_string(a.length) + "/" + a.encoderInfo + "/" +
        a.encoderSettings + "/" + audio::headerName(a.header) + "/" +
        std::to_string(a.frames.value_or(0)) + "/" + std::to_string(a.sketchy));
  }
  if (record.v1) {
    for (const std::string* text : {&record.v1->title, &record.v1->artist, &record.v1->album,
                                    &record.v1->year, &record.v1->comment}) {
      requireUtf8(*text, "an ID3v1 text");
      add(*text);
    }
  }
  return out;
}

}  // namespace
}  // namespace id3sift::tag

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace id3sift::tag;
  CheckedInput whole(data, size, SIZE_MAX);
  TagRecord record;
  if (!readTag(whole, record)) fail("bounds", "a read error from memory");
  std::uint64_t held = 0;
  const std::string expected = summary(record, held);

  // A tag-wide unsynchronised tag is read once; a peek re-reads at most a
  // window per frame header, which is 6 bytes or more of input; the audio
  // read and the tail come on top.
  if (whole.bytesRead() > 3 * size + kFirstRead + id3sift::audio::kAudioReadSize +
                              id3sift::audio::kAudioTailSize)
    fail("bounds", std::to_string(whole.bytesRead()) + " bytes read of " + std::to_string(size));
  // Text decodes to at most twice its bytes (ISO-8859-1), base64 keys to
  // 4/3; a decompressed frame may stand for any input up to the limit.
  if (held > 6 * size + 4 * kMaxFrameData)
    fail("memory", std::to_string(held) + " bytes held for an input of " + std::to_string(size));

  const bool noAudio = std::any_of(record.damage.begin(), record.damage.end(), [](const Damage& d) {
    return d.what == DamageCode::NoAudio;
  });
  if (record.audio.has_value() == noAudio) fail("audio", "audio properties and no-audio disagree");
  if (record.audio) {
    const id3sift::audio::AudioProperties& a = *record.audio;
    if (a.frameOffset >= size) fail("audio", "a first frame at " + std::to_string(a.frameOffset));
    const auto at = static_cast<std::size_t>(a.frameOffset);
    if (!id3sift::audio::decodeFrameHeader(std::span(data + at, size - at)))
      fail("audio", "no valid header at the first frame");
    if (!std::isfinite(a.length) || a.length < 0 || a.sampleRate == 0)
      fail("audio", "the length or the sample rate");
  }

  id3sift::io::StringOutput json;
  id3sift::report::printTagRecordJson("fuzz/caf\xC3\xA9.mp3", record, json);
  const std::string& line = json.text();
  if (!id3sift::base::isValidUtf8(line)) fail("output", "the jsonl record is not UTF-8");
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if ((b < 0x20 || b == 0x7F) && !(b == '\n' && i + 1 == line.size()))
      fail("output", "a raw control byte in the jsonl record at " + std::to_string(i));
  }
  if (line.empty() || line.back() != '\n') fail("output", "the jsonl record is not a line");
  if (line.size() > kMaxRecordOutput + (64u << 10))
    fail("output", std::to_string(line.size()) + " bytes of jsonl");
  id3sift::io::StringOutput report(true);
  id3sift::report::printTagRecordReport("fuzz/caf\xC3\xA9.mp3", record, report);
  if (report.text().size() > kMaxRecordOutput + (64u << 10))
    fail("output", std::to_string(report.text().size()) + " bytes of report");
  for (const char c : report.text()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n' && b != '\t' && b != 0) || b == 0x7F)
      fail("output", "a raw control byte in the report");
  }

  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
    CheckedInput pieces(data, size, chunk);
    TagRecord again;
    if (!readTag(pieces, again)) fail("reads", "a read error from memory");
    std::uint64_t ignored = 0;
    if (summary(again, ignored) != expected)
      fail("reads", "reads of " + std::to_string(chunk) + " bytes change the record");
  }
  return 0;
}

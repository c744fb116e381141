// Output: a small buffered writer for the report.
//
// write() appends bytes as they are (labels, line ends). writeValue() appends
// bytes that come from the file or the command line; with showControls set
// (stdout is a terminal) the bytes a terminal acts on are shown in caret
// notation instead, as `cat -v` shows them: 0x01..0x08 and 0x0A..0x1F as
// ^A..^H and ^J..^_, DEL as ^?. TAB, NUL and bytes from 0x80 up pass as they
// are, so UTF-8 text still reads.
//
// Everything is kept until flush(), which hands it to deliver() at once, so a
// report (at most a few hundred KiB) leaves in one write and reports of
// parallel runs do not interleave more than the destination forces. After a
// failed delivery nothing more is delivered and failed() is true.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace id3sift::io {

class Output {
 public:
  explicit Output(bool showControls = false) : showControls_(showControls) {}
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes) { buffer_.append(bytes); }
  void writeValue(std::string_view bytes);
  // Decimal, no sign, no padding.
  void writeNumber(unsigned number);
  void endLine() { write("\n"); }
  // Makes room for `bytes` more, so a long report grows its buffer once.
  void reserve(std::size_t bytes) { buffer_.reserve(buffer_.size() + bytes); }

  // Bytes written since the last flush.
  std::size_t buffered() const { return buffer_.size(); }

  // Delivers what is buffered; returns false once any delivery has failed.
  bool flush();
  bool failed() const { return failed_; }

 protected:
  // Writes all of `bytes` to the destination; false on failure.
  virtual bool deliver(std::string_view bytes) = 0;

 private:
  std::string buffer_;
  bool showControls_;
  bool failed_ = false;
};

// Collects everything in a string (tests, fuzzing, benchmarks).
class StringOutput final : public Output {
 public:
  explicit StringOutput(bool showControls = false) : Output(showControls) {}
  // Everything written so far, flushed.
  const std::string& text() {
    flush();
    return text_;
  }
  // Hands over everything written so far and starts empty again.
  std::string release() {
    flush();
    return std::exchange(text_, {});
  }

 protected:
  bool deliver(std::string_view bytes) override {
    text_.append(bytes);
    return true;
  }

 private:
  std::string text_;
};

}  // namespace id3sift::io

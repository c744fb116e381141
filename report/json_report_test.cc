#include "report/json_report.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "scan/test_bytes.h"

namespace id3sift::report {

using io::StringOutput;
using scanner::kWindowSize;

namespace {

using testing::bytes;
using testing::scanned;

std::string jsonString(std::string_view text) {
  StringOutput out;
  writeJsonString(text, out);
  return out.text();
}

TEST(WriteJsonString, EscapesOrEncodesEveryByte) {
  struct Case {
    std::string in;
    std::string_view json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Best Of", R"("Best Of")"},
      {"a\"b\\c/", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {bytes("00 01 1B 1F 7F 20"), R"("\u0000\u0001\u001b\u001f\u007f ")"},
      {bytes("'caf' C3 A9"), "\"caf\xC3\xA9\""},                   // UTF-8 passes
      {bytes("F0 9F 8E B5"), "\"\xF0\x9F\x8E\xB5\""},              // four bytes, U+1F3B5
      {bytes("EF BF BF"), "\"\xEF\xBF\xBF\""},                     // U+FFFF
      {bytes("C3"), R"("base64:ww==")"},                           // cut short
      {bytes("'ab' E9"), R"("base64:YWLp")"},                      // ISO-8859-1
      {bytes("C0 80"), R"("base64:wIA=")"},                        // overlong NUL
      {bytes("E0 80 80"), R"("base64:4ICA")"},                     // overlong
      {bytes("ED A0 80"), R"("base64:7aCA")"},                     // a surrogate
      {bytes("F4 90 80 80"), R"("base64:9JCAgA==")"},              // above U+10FFFF
      {bytes("F5 80 80 80"), R"("base64:9YCAgA==")"},
      {bytes("80"), R"("base64:gA==")"},                           // a lone continuation
      {"base64:", R"("base64:YmFzZTY0Og==")"},                     // looks encoded already
      {"base64:abc", R"("base64:YmFzZTY0OmFiYw==")"},
      {"xbase64:", R"("xbase64:")"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.json) << c.json;
  // Bytes that are not text, longer than the part encoded at a time.
  for (const std::size_t size : {3071, 3072, 3073, 3 * 3072 + 2, 16384}) {
    std::string raw(size, '\xff');
    for (std::size_t k = 0; k < size; k += 7) raw[k] = static_cast<char>(k);
    EXPECT_EQ(jsonString(raw), "\"base64:" + base::base64(raw) + "\"") << size;
  }
}

std::string jsonLineOf(std::string_view file, std::string_view path = "a/b.mp3") {
  StringOutput out;
  printJsonLine(path, collectReportLines(scanned(file)), out);
  return out.text();
}

TEST(PrintJsonLine, ATypicalTag) {
  // A third user text of 8 bytes prints nothing but counts.
  const std::string file = bytes(testing::kTypicalTag) + bytes("'TXXX' 'TPE1' 'Lavc'");
  EXPECT_EQ(jsonLineOf(file),
            R"({"path":"a/b.mp3","TDRC":"2019","TYER":"noDate","TALB":"Best Of",)"
            R"("TIT2":"My Song","TPE1":"noArtist","TSSE":"Lavf58.29.100","APIC":"noAPIC",)"
            R"("TXXX":["Software = Lavf58.29.100","Comment = hello world"],"TXXXCount":3})"
            "\n");
}

TEST(PrintJsonLine, KeysFollowThePrintedLines) {
  // No content byte: only the path. Only 0xFF: the placeholders, no user text.
  EXPECT_EQ(jsonLineOf(std::string(kWindowSize, '\0')), "{\"path\":\"a/b.mp3\"}\n");
  EXPECT_EQ(jsonLineOf(""),
            R"({"path":"a/b.mp3","TYER":"noDate","TALB":"noAlbum","TIT2":"noTitle",)"
            R"("TPE1":"noArtist","TSSE":"noTSSE","APIC":"noAPIC"})"
            "\n");
  // A user text too short to print leaves an empty array, but the count.
  const std::string shortText = bytes("'TXXX' 'TALB' 'ab' 'TIT2' 00") + std::string(kWindowSize, '\0');
  EXPECT_EQ(jsonLineOf(shortText, "x"),
            R"({"path":"x","TYER":"noDate","TALB":"ab","TIT2":"noTitle","TPE1":"noArtist",)"
            R"("TSSE":"noTSSE","APIC":"noAPIC","TXXX":[],"TXXXCount":1})"
            "\n");
}

TEST(PrintJsonLine, BinaryValuesAndPathsRoundTripThroughBase64) {
  const std::string file = bytes("'TALB' 'Caf' E9 'TIT2' 'x'") + std::string(kWindowSize, '\0');
  const std::string line = jsonLineOf(file, bytes("'d/' FF '.mp3'"));
  EXPECT_NE(line.find(R"("path":"base64:ZC//Lm1wMw==")"), std::string::npos) << line;
  // "Caf" E9 stops the text frame at E9, which is not a character it takes.
  EXPECT_NE(line.find(R"("TALB":"Caf")"), std::string::npos) << line;
}

TEST(PrintJsonError, NamesPathErrorAndReason) {
  StringOutput out;
  printJsonError("m/\x1b]0;x\a.mp3", "Unable to open file", "Permission denied", out);
  EXPECT_EQ(out.text(),
            R"({"path":"m/\u001b]0;x\u0007.mp3","error":"Unable to open file",)"
            R"("reason":"Permission denied"})"
            "\n");
}

}  // namespace
}  // namespace id3sift::report

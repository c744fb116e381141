// formatReport and formatJsonLine against the programs: over every
// fixture, the report is the fixture's expected output of id3sift and the
// JSON line is what id3sift-batch -f jsonl prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/process_runner.h"
#include "id3sift/id3sift.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixture paths relative to the source root, as the .expected files name
// them.
std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(ID3SIFT_SOURCE_DIR) / "tests/fixtures"))
    if (entry.path().extension() == ".mp3")
      names.push_back("tests/fixtures/" + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

id3sift::testing::RunResult runInSource(const std::string& program,
                                        const std::vector<std::string>& argv) {
  id3sift::testing::RunOptions options;
  options.workingDirectory = ID3SIFT_SOURCE_DIR;
  return id3sift::testing::runProcess(program, argv, options);
}

TEST(Format, ReportsAreIdByteForByte) {
  const auto names = fixtureNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const id3sift::Tags tags = id3sift::scanFile(fs::path(ID3SIFT_SOURCE_DIR) / name);
    const fs::path expected = fs::path(ID3SIFT_SOURCE_DIR) / name;
    EXPECT_EQ(id3sift::formatReport(name, tags),
              readFile(fs::path(expected).replace_extension(".expected")));
  }
}

TEST(Format, JsonLinesAreIdByteForByte) {
  const auto names = fixtureNames();
  std::vector<std::string> argv = {"id3sift-batch", "-j1", "-f", "jsonl"};
  std::string lines;
  for (const std::string& name : names) {
    argv.push_back(name);
    lines += id3sift::formatJsonLine(name, id3sift::scanFile(fs::path(ID3SIFT_SOURCE_DIR) / name));
  }
  const auto batch = runInSource(ID3SIFT_BATCH_BINARY, argv);
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(lines, batch.out);
}

TEST(Format, PathsAndTextsPassAsBytes) {
  // A path with a newline, a control byte and bytes that are not UTF-8;
  // texts with NULs and control bytes. The report writes them as they are,
  // the JSON line escapes them or falls back to base64.
  id3sift::Tags tags;
  tags.TPE1 = std::string("A\0B\x01\xff", 5);
  tags.userTexts = {{2, "x\ny"}};
  tags.userTextCount = 3;
  const std::string path = "odd\n\x1b\xfe.mp3";
  EXPECT_EQ(id3sift::formatReport(path, tags),
            "ID3v2 (2.4) tag info for " + path + "\n(Artist) TPE1 = " +
                std::string("A\0B\x01\xff", 5) + "\n(TXXX)2/3TXXX = x\ny\n\n");
  EXPECT_EQ(id3sift::formatJsonLine(path, tags),
            "{\"path\":\"base64:b2RkChv+Lm1wMw==\",\"TPE1\":\"base64:QQBCAf8=\","
            "\"TXXX\":[\"x\\ny\"],\"TXXXCount\":3}\n");
  EXPECT_EQ(id3sift::formatJsonLine("a.mp3", id3sift::Tags{}), "{\"path\":\"a.mp3\"}\n");
}

}  // namespace

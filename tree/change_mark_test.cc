/*
 * Checks markChange() on both formats with other output in front, and on records it must refuse.
 */
#include "tree/change_mark.h"

#include <gtest/gtest.h>

namespace id3sift::tree {
namespace {

TEST(ChangeMark, ReportGetsALineBeforeIt) {
  std::string out = "before\nID3v2 (2.4) tag info for a/b.mp3\n(Title) TIT2 = x\n\n";
  // 7 is the length of "before\n", so the mark must land between the earlier output and the
  // report.
  ASSERT_TRUE(markChange(out, 7, ChangeKind::Removed, Format::Report, "a/b.mp3"));
  EXPECT_EQ(out, "before\nremoved: a/b.mp3\nID3v2 (2.4) tag info for a/b.mp3\n(Title) TIT2 = x\n\n");
}

TEST(ChangeMark, RecordGetsTheMemberAfterItsPath) {
  struct Case {
    std::string record, marked;
  };
  const Case cases[] = {
      {R"({"path":"a.mp3","TIT2":"x"})", R"({"path":"a.mp3","change":"added","TIT2":"x"})"},
      {R"({"path":"a.mp3"})", R"({"path":"a.mp3","change":"added"})"},
      // Escaped quotes and backslashes inside the path.
      {R"({"path":"q\"\\","TIT2":"\""})", R"({"path":"q\"\\","change":"added","TIT2":"\""})"},
      {R"({"path":"\\"})", R"({"path":"\\","change":"added"})"},
  };
  for (const Case& c : cases) {
    std::string out = "{\"x\":1}\n" + c.record + "\n";
    // 8 is the length of the first record with its newline; that record has no path, so a search
    // from the start of the output would fail.
    ASSERT_TRUE(markChange(out, 8, ChangeKind::Added, Format::Jsonl, "")) << c.record;
    EXPECT_EQ(out, "{\"x\":1}\n" + c.marked + "\n");
  }
}

TEST(ChangeMark, RecordWithoutItsPathIsLeftAlone) {
  // In turn: another member comes first, the path's string never closes, and the output is shorter
  // than the expected opening.
  for (const std::string record : {R"({"error":"x"})", R"({"path":"unterminated)", ""}) {
    std::string out = record;
    EXPECT_FALSE(markChange(out, 0, ChangeKind::Changed, Format::Jsonl, "p"));
    EXPECT_EQ(out, record);
  }
}

}  // namespace
}  // namespace id3sift::tree

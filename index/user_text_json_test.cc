// The user texts' JSON: every text comes back byte for byte; text stays
// readable to SQL's json_each, bytes that are not text go as base64; what
// this code did not write is refused.
#include "index/user_text_json.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "io/output.h"
#include "report/json_report.h"

namespace id3sift::index {

using report::UserTextLine;

namespace {

class Collect final : public UserTextBytes {
 public:
  explicit Collect(std::string& bytes) : bytes_(bytes) {}
  bool text(int slot, std::size_t begin, std::size_t size) override {
    lines.push_back({slot, bytes_.substr(begin, size)});
    return true;
  }
  std::vector<UserTextLine> lines;

 private:
  std::string& bytes_;
};

// What SQLite's json_each makes of `json`: "key=value;" for each member.
std::string seenBySql(const std::string& json) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, value FROM json_each(?1)", -1, &query, nullptr);
  sqlite3_bind_text(query, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
  std::string seen;
  int step;
  while ((step = sqlite3_step(query)) == SQLITE_ROW) {
    seen += reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    seen += "=" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)),
                              static_cast<std::size_t>(sqlite3_column_bytes(query, 1))) + ";";
  }
  if (step != SQLITE_DONE) seen = std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(query);
  sqlite3_close(db);
  return seen;
}

TEST(UserTextJson, EveryTextComesBackAndTextStaysText) {
  struct Case {
    const char* name;
    std::string text;
    bool plain;  // kept as it is
  };
  const std::vector<Case> cases = {
      {"ascii", "Comment = hi", true},
      {"quotes and backslashes", "say \"x\" \\ y\\", true},
      {"utf-8", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true},
      {"empty", "", true},
      {"a NUL", std::string("a\0b", 3), false},
      {"a control byte", "tab\there", false},
      {"DEL", "x\x7f", false},
      {"a lone byte", "\xff\xfe wide", false},
      {"cut short", "\xe2\x82", false},
      {"overlong", "\xc0\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"looks like base64", "base64:AAAA", false},
      {"one left over", std::string("\0", 1), false},
      {"two left over", std::string("\0\1", 2), false},
      {"three", std::string("\0\1\2", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json;
    encodeUserTexts({{2, c.text}, {7, "after"}}, json);
    std::string bytes;
    Collect collect(bytes);
    ASSERT_TRUE(decodeUserTexts(json, bytes, collect)) << json;
    ASSERT_EQ(collect.lines.size(), 2u);
    EXPECT_EQ(collect.lines[0].slot, 2);
    EXPECT_EQ(collect.lines[0].text, c.text);
    EXPECT_EQ(collect.lines[1].text, "after");
    const std::string seen = seenBySql(json);
    EXPECT_EQ(seen.starts_with("2=" + (c.plain ? c.text : "base64:")), true) << seen;
    EXPECT_TRUE(seen.ends_with(";7=after;")) << seen;
    // Made beside the JSON Lines record of the same lines, whose strings
    // it copies where they agree, the object is the same; so it is beside
    // a record that gives no texts, or a title that looks like them.
    report::ReportLines lines;
    lines.userTexts = {{2, c.text}, {7, "after"}};
    lines.userTextCount = 7;
    for (const std::string title : {"", "\",\"TXXX\":[\"no\"]"}) {
      lines.frames[static_cast<std::size_t>(report::FrameLine::TIT2)] = title;
      io::StringOutput record;
      report::printJsonLine("", lines, record);
      std::string beside;
      encodeUserTexts(lines.userTexts, record.text(), beside);
      EXPECT_EQ(beside, json) << record.text();
    }
    for (const std::string record : {"", "{\"path\":\"\"}\n", "{\"path\":\"\",\"TXXX\":[", "{\"path\":\"\",\"TXXX\":[\"cut\\\"]"}) {
      std::string beside;
      encodeUserTexts(lines.userTexts, record, beside);
      EXPECT_EQ(beside, json) << record;
    }
  }
}

TEST(UserTextJson, WhatItDidNotWriteIsRefused) {
  for (const std::string json :
       {"", "{", "[]", "{\"1\":\"a\"", "{\"0\":\"a\"}", "{\"10\":\"a\"}", "{\"1\":\"a\",}",
        "{\"1\":\"a\\n\"}", "{\"1\":\"base64:AAA\"}", "{\"1\":\"base64:A===\"}",
        "{\"1\":\"base64:A=AA\"}", "{\"1\":\"a\"} ", "{\"1\":a}"}) {
    std::string bytes;
    Collect collect(bytes);
    EXPECT_FALSE(decodeUserTexts(json, bytes, collect)) << json;
  }
  std::string bytes;
  Collect collect(bytes);
  EXPECT_TRUE(decodeUserTexts("{}", bytes, collect));
  EXPECT_TRUE(collect.lines.empty());
}

}  // namespace
}  // namespace id3sift::index

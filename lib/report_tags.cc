/*
 * Converts between the report's line record and the public Tags in both directions. One table of
 * member pointers pairs each frame line's index with its Tags member, so both loops follow the
 * same order and a round trip puts each text back.
 */
#include "lib/report_tags.h"

#include <array>
#include <utility>


namespace id3sift::lib {

using report::ReportLines;
using report::UserTextLine;
using report::kFrameLineCount;

namespace {

// The Tags member of each frame line, in FrameLine order.
constexpr std::array<std::optional<std::string> Tags::*, kFrameLineCount> kMembers = {
    &Tags::TDRC, &Tags::TYER, &Tags::TALB, &Tags::TIT2, &Tags::TPE1, &Tags::TSSE, &Tags::APIC,
};

}  // namespace

Tags tagsOf(ReportLines&& lines) {
  Tags tags;
  for (std::size_t k = 0; k < kFrameLineCount; ++k) tags.*kMembers[k] = std::move(lines.frames[k]);
  tags.userTexts.reserve(lines.userTexts.size());
  for (UserTextLine& line : lines.userTexts)
    tags.userTexts.push_back({line.slot, std::move(line.text)});
  // Carried over as its own fact, not recomputed from the size of userTexts.
  tags.userTextCount = lines.userTextCount;
  return tags;
}

ReportLines reportLinesOf(const Tags& tags) {
  ReportLines lines;
  for (std::size_t k = 0; k < kFrameLineCount; ++k) lines.frames[k] = tags.*kMembers[k];
  lines.userTexts.reserve(tags.userTexts.size());
  for (const Tags::UserText& text : tags.userTexts) lines.userTexts.push_back({text.slot, text.text});
  lines.userTextCount = tags.userTextCount;
  return lines;
}

}  // namespace id3sift::lib

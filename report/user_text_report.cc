#include "report/user_text_report.h"

namespace id3sift {
namespace {

constexpr std::size_t kClosingIdLength = 4;
// "TXXX" and the closing ID: a slot no longer than this holds no text.
constexpr std::size_t kEmptySlotLength = 8;
constexpr int kMaxReportedSlot = 9;

struct KeywordLabel {
  std::string_view keyword;
  std::string_view label;
};

constexpr KeywordLabel kKeywordLabels[] = {
    {"Software", "Software = "},
    {"description", "Description = "},
    {"comment", "Comment = "},
    {"purl", "Purl = "},
};

bool endsWithStopMark(std::string_view text) {
  if (text.size() < 5) return false;
  return text.ends_with("LAME3") || text.ends_with("Lavc");
}

}  // namespace

void stripNuls(std::string_view text, std::string& kept) {
  kept.clear();
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nul = text.find('\0', at);
    if (nul == std::string_view::npos) {
      kept.append(text.substr(at));
      break;
    }
    kept.append(text.substr(at, nul - at));
    // Each NUL goes and the byte after it is kept unexamined, so a run of
    // r NULs keeps r/2 of them; a run of odd length also keeps the byte
    // after it, which is no NUL. Runs are handled whole.
    std::size_t end = nul;
    while (end < text.size() && text[end] == '\0') ++end;
    kept.append((end - nul) / 2, '\0');
    at = end;
    if ((end - nul) % 2 == 1 && at < text.size()) kept.push_back(text[at++]);
  }
}

std::string stripNuls(std::string_view text) {
  std::string kept;
  stripNuls(text, kept);
  return kept;
}

// The labelled text is `label` followed by text.substr(rest). Each keyword is
// looked for in the bytes after the last label only: no label holds a later
// keyword, and no label's tail (it ends with a blank) can begin one, so no
// occurrence can lie in or across a label.
struct LabelledText {
  std::string_view label;
  std::string_view rest;
  std::size_t size() const { return label.size() + rest.size(); }
};

LabelledText labelKeywords(std::string_view text) {
  LabelledText labelled{{}, text};
  for (const KeywordLabel& row : kKeywordLabels) {
    const std::size_t at = labelled.rest.find(row.keyword);
    if (at == std::string_view::npos) continue;
    labelled = {row.label, labelled.rest.substr(at + row.keyword.size())};
  }
  return labelled;
}

std::string applyKeywordLabels(std::string_view text) {
  const LabelledText labelled = labelKeywords(text);
  std::string result(labelled.label);
  result.append(labelled.rest);
  return result;
}

void collectUserTexts(const ScanState& state, std::vector<UserTextLine>& lines) {
  const int count = state.userTextCount;
  std::size_t used = 0;
  for (int i = 1; i <= count && i <= kMaxReportedSlot; ++i) {
    if (used == lines.size()) lines.emplace_back();
    UserTextLine& line = lines[used];
    // The line is made in its own storage, so a window-long slot is copied
    // once: NULs stripped into it, then labelled and cut in place.
    std::string& text = line.text;
    stripNuls(userTextSlot(state, i), text);
    const bool whole = i == count && endsWithStopMark(text);
    if (!whole && text.size() <= kEmptySlotLength) continue;
    const LabelledText labelled = labelKeywords(text);
    // Cutting the closing ID may cut into the label.
    const std::size_t printed = labelled.size() - (whole ? 0 : kClosingIdLength);
    // The rest is a tail of the text: the label takes the place of what
    // stands before it.
    text.replace(0, text.size() - labelled.rest.size(), labelled.label);
    text.resize(printed);
    line.slot = i;
    ++used;
  }
  lines.resize(used);
}

void printUserTextLines(const std::vector<UserTextLine>& lines, int count, Output& out) {
  for (const UserTextLine& line : lines) {
    out.write("(TXXX)");
    out.writeNumber(static_cast<unsigned>(line.slot));
    out.write("/");
    out.writeNumber(static_cast<unsigned>(count));
    // Labels are plain printable text, so the whole text can go through
    // the value path: caret notation changes only the file's own bytes.
    out.write("TXXX = ");
    out.writeValue(line.text);
    out.endLine();
  }
}

void printUserTexts(const ScanState& state, Output& out) {
  std::vector<UserTextLine> lines;
  collectUserTexts(state, lines);
  printUserTextLines(lines, state.userTextCount, out);
}

}  // namespace id3sift

#include "report/user_text_report.h"

#include <array>
#include <optional>

#include "report/text_search.h"

namespace id3sift::report {

using io::Output;
using scanner::ScanState;
using scanner::userTextSlot;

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
  // One pass finds each keyword's first occurrence; only one that lies
  // before the end of an earlier keyword's needs another look.
  static constexpr std::array<std::string_view, 4> kKeywords = {
      kKeywordLabels[0].keyword, kKeywordLabels[1].keyword, kKeywordLabels[2].keyword,
      kKeywordLabels[3].keyword};
  const std::array<std::size_t, 4> firsts = findFirsts(text, kKeywords);
  LabelledText labelled{{}, text};
  std::size_t restAt = 0;
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    std::size_t at = firsts[k];
    if (at != std::string_view::npos && at < restAt) at = findText(text, kKeywords[k], restAt);
    if (at == std::string_view::npos) continue;
    restAt = at + kKeywords[k].size();
    labelled = {kKeywordLabels[k].label, text.substr(restAt)};
  }
  return labelled;
}

std::string applyKeywordLabels(std::string_view text) {
  const LabelledText labelled = labelKeywords(text);
  std::string result(labelled.label);
  result.append(labelled.rest);
  return result;
}

namespace {

// The line of a slot whose NULs are stripped (`text`): its label and rest,
// cut as printed; nothing when the slot prints no line.
std::optional<LabelledText> shownLine(std::string_view text, bool last) {
  const bool whole = last && endsWithStopMark(text);
  if (!whole && text.size() <= kEmptySlotLength) return std::nullopt;
  const LabelledText labelled = labelKeywords(text);
  // Cutting the closing ID may cut into the label.
  const std::size_t printed = labelled.size() - (whole ? 0 : kClosingIdLength);
  const std::string_view label = labelled.label.substr(0, printed);
  return LabelledText{label, labelled.rest.substr(0, printed - label.size())};
}

void printUserTextLine(int slot, int count, const LabelledText& text, Output& out) {
  out.write("(TXXX)");
  out.writeNumber(static_cast<unsigned>(slot));
  out.write("/");
  out.writeNumber(static_cast<unsigned>(count));
  // Labels are plain printable text, so they can go through the value path
  // too: caret notation changes only the file's own bytes.
  out.write("TXXX = ");
  out.writeValue(text.label);
  out.writeValue(text.rest);
  out.endLine();
}

}  // namespace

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
    const std::optional<LabelledText> shown = shownLine(text, i == count);
    if (!shown) continue;
    // The rest lies in the text: the label takes the place of what stands
    // before it.
    const auto restAt = static_cast<std::size_t>(shown->rest.data() - text.data());
    const std::size_t size = shown->size();
    text.replace(0, restAt, shown->label);
    text.resize(size);
    line.slot = i;
    ++used;
  }
  lines.resize(used);
}

void printUserTextLines(const std::vector<UserTextLine>& lines, int count, Output& out) {
  for (const UserTextLine& line : lines) printUserTextLine(line.slot, count, {{}, line.text}, out);
}

void printUserTexts(const ScanState& state, Output& out) {
  const int count = state.userTextCount;
  std::string stripped;  // a slot that holds NULs, without them
  for (int i = 1; i <= count && i <= kMaxReportedSlot; ++i) {
    // A slot without NULs is printed from the window, uncopied.
    std::string_view text = userTextSlot(state, i);
    if (text.find('\0') != std::string_view::npos) {
      stripNuls(text, stripped);
      text = stripped;
    }
    if (const std::optional<LabelledText> shown = shownLine(text, i == count)) {
      printUserTextLine(i, count, *shown, out);
    }
  }
}

}  // namespace id3sift::report

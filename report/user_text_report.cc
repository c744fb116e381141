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

std::string stripNuls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') {
      kept.push_back(text[i]);
    } else if (i + 1 < text.size()) {
      // The NUL goes; the byte after it is kept unexamined.
      kept.push_back(text[++i]);
    }
  }
  return kept;
}

std::string applyKeywordLabels(std::string_view text) {
  std::string labelled(text);
  for (const KeywordLabel& row : kKeywordLabels) {
    const std::size_t at = labelled.find(row.keyword);
    if (at == std::string::npos) continue;
    std::string rest = labelled.substr(at + row.keyword.size());
    labelled.assign(row.label);
    labelled.append(rest);
  }
  return labelled;
}

void printUserTexts(const ScanState& state, Output& out) {
  const int count = state.userTextCount;
  for (int i = 1; i <= count && i <= kMaxReportedSlot; ++i) {
    const std::string slotText = stripNuls(userTextSlot(state, i));
    const std::string lineText = applyKeywordLabels(slotText);
    std::string_view printed;
    if (i == count && endsWithStopMark(slotText)) {
      printed = lineText;
    } else if (slotText.size() > kEmptySlotLength) {
      printed = std::string_view(lineText).substr(0, lineText.size() - kClosingIdLength);
    } else {
      continue;
    }
    out.write("(TXXX)");
    out.writeNumber(static_cast<unsigned>(i));
    out.write("/");
    out.writeNumber(static_cast<unsigned>(count));
    out.write("TXXX = ");
    out.writeValue(printed);
    out.endLine();
  }
}

}  // namespace id3sift

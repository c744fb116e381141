#include "report/report_lines.h"

#include "report/user_text_report.h"

namespace id3sift::report {

using scanner::ScanState;

namespace {

// The four bytes that end every captured text: "????" or the next frame's ID.
constexpr std::size_t kValueTail = 4;

struct FrameSource {
  std::string_view id;
  std::string ScanState::*value;
  std::string_view fallback;  // empty for a date, which prints whole
};

constexpr std::array<FrameSource, kFrameLineCount> kFrameSources = {{
    {"TDRC", &ScanState::valueTDRC, {}},
    {"TYER", &ScanState::valueTYER, {}},
    {"TALB", &ScanState::valueTALB, "noAlbum"},
    {"TIT2", &ScanState::valueTIT2, "noTitle"},
    {"TPE1", &ScanState::valueTPE1, "noArtist"},
    {"TSSE", &ScanState::valueTSSE, "noTSSE"},
    {"APIC", &ScanState::valueAPIC, "noAPIC"},
}};

// What a text line shows for `value`: the fallback word for four bytes or
// fewer, else the value without its last four bytes.
std::string_view shownText(std::string_view value, std::string_view fallback) {
  if (value.size() <= kValueTail) return fallback;
  return value.substr(0, value.size() - kValueTail);
}

}  // namespace

std::string_view frameLineId(FrameLine line) {
  return kFrameSources[static_cast<std::size_t>(line)].id;
}

std::optional<std::string_view> frameLineText(const ScanState& state, FrameLine line) {
  const FrameSource& source = kFrameSources[static_cast<std::size_t>(line)];
  const std::string& value = state.*source.value;
  if (value.empty()) return std::nullopt;
  return source.fallback.empty() ? std::string_view(value) : shownText(value, source.fallback);
}

void collectReportLines(const ScanState& state, ReportLines& lines) {
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    const std::optional<std::string_view> text = frameLineText(state, static_cast<FrameLine>(k));
    std::optional<std::string>& shown = lines.frames[k];
    if (!text) {
      shown.reset();
      continue;
    }
    if (!shown) shown.emplace();
    shown->assign(*text);
  }
  collectUserTexts(state, lines.userTexts);
  lines.userTextCount = state.userTextCount;
}

ReportLines collectReportLines(const ScanState& state) {
  ReportLines lines;
  collectReportLines(state, lines);
  return lines;
}

}  // namespace id3sift::report

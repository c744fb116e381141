#include "report/tag_report.h"

#include "report/user_text_report.h"

namespace id3sift::report {

using io::Output;
using scanner::ScanState;
using scanner::kUserTextSlotCount;
using scanner::userTextSlot;

namespace {

constexpr std::array<std::string_view, kFrameLineCount> kLabels = {
    "(Date)   TDRC = ", "(Date)   TYER = ", "(Album)  TALB = ", "(Title)  TIT2 = ",
    "(Artist) TPE1 = ", "(TSSE)   TSSE = ", "(APIC)   APIC = ",
};

void printLine(Output& out, std::string_view label, std::string_view text) {
  out.write(label);
  out.writeValue(text);
  out.endLine();
}

}  // namespace

void printReportLines(std::string_view path, const ReportLines& lines, Output& out) {
  // Labels and line ends take well under 512 bytes; values at most their
  // own length.
  std::size_t room = 512 + path.size();
  for (const auto& frame : lines.frames) room += frame ? frame->size() : 0;
  for (const UserTextLine& line : lines.userTexts) room += line.text.size();
  out.reserve(room);
  printLine(out, "ID3v2 (2.4) tag info for ", path);
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    if (lines.frames[k]) printLine(out, kLabels[k], *lines.frames[k]);
  }
  printUserTextLines(lines.userTexts, lines.userTextCount, out);
  out.endLine();
}

// The same lines as printReportLines(collectReportLines(state)), printed
// from the scan's own bytes: a window-long user text is copied only into
// the output.
void printReport(std::string_view path, const ScanState& state, Output& out) {
  std::size_t room = 512 + path.size();
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    if (const auto text = frameLineText(state, static_cast<FrameLine>(k))) room += text->size();
  }
  for (int k = 1; k < kUserTextSlotCount; ++k) room += userTextSlot(state, k).size();
  out.reserve(room);
  printLine(out, "ID3v2 (2.4) tag info for ", path);
  for (std::size_t k = 0; k < kFrameLineCount; ++k) {
    if (const auto text = frameLineText(state, static_cast<FrameLine>(k))) {
      printLine(out, kLabels[k], *text);
    }
  }
  printUserTexts(state, out);
  out.endLine();
}

}  // namespace id3sift::report

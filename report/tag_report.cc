#include "report/tag_report.h"

#include "report/user_text_report.h"

namespace id3sift {
namespace {

// The four bytes that end every captured text: "????" or the next frame's ID.
constexpr std::size_t kValueTail = 4;

struct TextLine {
  std::string_view label;
  std::string ScanState::*value;
  std::string_view fallback;
};

constexpr TextLine kTextLines[] = {
    {"(Album)  TALB = ", &ScanState::valueTALB, "noAlbum"},
    {"(Title)  TIT2 = ", &ScanState::valueTIT2, "noTitle"},
    {"(Artist) TPE1 = ", &ScanState::valueTPE1, "noArtist"},
    {"(TSSE)   TSSE = ", &ScanState::valueTSSE, "noTSSE"},
    {"(APIC)   APIC = ", &ScanState::valueAPIC, "noAPIC"},
};

void printLine(Output& out, std::string_view label, std::string_view text) {
  out.write(label);
  out.writeValue(text);
  out.endLine();
}

// What a text line shows for `value`: the fallback word for four bytes or
// fewer, else the value without its last four bytes.
std::string_view shownText(std::string_view value, std::string_view fallback) {
  if (value.size() <= kValueTail) return fallback;
  return value.substr(0, value.size() - kValueTail);
}

}  // namespace

void printReport(std::string_view path, const ScanState& state, Output& out) {
  // Labels and line ends take well under 512 bytes; values and slots at most
  // their own length.
  std::size_t room = 512 + path.size() + state.valueTDRC.size() + state.valueTYER.size();
  for (const TextLine& line : kTextLines) room += (state.*line.value).size();
  for (int k = 1; k < kUserTextSlotCount; ++k) room += userTextSlot(state, k).size();
  out.reserve(room);
  printLine(out, "ID3v2 (2.4) tag info for ", path);
  if (!state.valueTDRC.empty()) printLine(out, "(Date)   TDRC = ", state.valueTDRC);
  if (!state.valueTYER.empty()) printLine(out, "(Date)   TYER = ", state.valueTYER);
  for (const TextLine& line : kTextLines) {
    const std::string& value = state.*line.value;
    if (!value.empty()) printLine(out, line.label, shownText(value, line.fallback));
  }
  printUserTexts(state, out);
  out.endLine();
}

}  // namespace id3sift

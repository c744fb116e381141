/*
 * Carries out the scan one byte at a time in the plainest way and serves as a yardstick for
 * ScanState. literalScan records each byte, gives content bytes to the capture functions and then
 * lets recognize look for a frame ID or stop mark. The open frame is the one whose marker string
 * is not empty, and the captures share pendingText as their buffer. literalReport and
 * compareStates read the finished state, so literalScan has to run before them.
 */
#include "scan/literal_scan.h"

#include <cstdio>
#include <cstdlib>

namespace id3sift::scanner::literal {
namespace {

bool isDigit(std::uint8_t b) { return static_cast<unsigned>(b - 0x30) <= 9; }
bool isPrintable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool isLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

std::unique_ptr<std::int32_t[]> octal() {
  auto table = std::make_unique<std::int32_t[]>(256);
  for (int j = 0; j < 256; ++j) {
    // Entries 128..191 keep the 0 that make_unique gives them; compareStates leaves the same range
    // out.
    if (j >= 128 && j < 192) continue;
    int x = j / 64, y = j / 8 % 8, z = j % 8;
    table[static_cast<std::size_t>(j)] = 100 * x + 10 * y + z;
  }
  return table;
}

// The pointers to members let captureTextFrame serve five frames with one body.
struct TextRow {
  const char* id;
  const char* defaultText;
  std::string LiteralState::*marker;
  std::string LiteralState::*value;
  bool LiteralState::*notSeen;
};

const TextRow kTALB{"TALB", "noAlbum????", &LiteralState::markerTALB, &LiteralState::valueTALB,
                    &LiteralState::notSeenTALB};
const TextRow kTIT2{"TIT2", "noTitle????", &LiteralState::markerTIT2, &LiteralState::valueTIT2,
                    &LiteralState::notSeenTIT2};
const TextRow kTPE1{"TPE1", "noArtist????", &LiteralState::markerTPE1, &LiteralState::valueTPE1,
                    &LiteralState::notSeenTPE1};
const TextRow kTSSE{"TSSE", "noTSSE????", &LiteralState::markerTSSE, &LiteralState::valueTSSE,
                    &LiteralState::notSeenTSSE};
const TextRow kAPIC{"APIC", "noAPIC????", &LiteralState::markerAPIC, &LiteralState::valueAPIC,
                    &LiteralState::notSeenAPIC};

// Called for each content byte, whether the frame is open or not. While the frame is closed and
// has not been seen, the call just stores the default text.
void captureTextFrame(LiteralState& s, const TextRow& row, std::uint8_t b, std::size_t i) {
  std::string& marker = s.*row.marker;
  std::string& value = s.*row.value;
  bool& notSeen = s.*row.notSeen;
  if (marker != row.id) {
    if (notSeen) value = row.defaultText;
    return;
  }
  // A marker is set at the fourth byte of an ID at the earliest, so i is at least 4 here. The byte
  // before may be a blank or control byte, as the window holds them all.
  const std::uint8_t p = s.window[i - 1];
  // 0xC3 begins the two-byte UTF-8 form of U+00C0..U+00FF, so it is kept along with the byte after
  // it: in C3 A9, the first passes as b and the second through p.
  if (isPrintable(b) || b == 0xC3 || p == 0xC3) {
    s.pendingText += static_cast<char>(b);
    value = s.pendingText;
  } else {
    marker.clear();
    value += "????";
  }
  // Drops a non-letter at the start of the text. The buffer is then empty again, so the next byte
  // gets the same test and a whole leading run goes: "1999 Hits" ends as "Hits". The value still
  // shows the dropped byte until the next kept one replaces it.
  if (s.pendingText.size() == 1 && !isLetter(static_cast<std::uint8_t>(s.pendingText[0])) &&
      b != 0xC3 && p != 0xC3) {
    s.pendingText.clear();
  }
  notSeen = false;
}

void captureDate(LiteralState& s, bool tyer, std::uint8_t b) {
  std::string& marker = tyer ? s.markerTYER : s.markerTDRC;
  std::string& value = tyer ? s.valueTYER : s.valueTDRC;
  if (marker != (tyer ? "TYER" : "TDRC")) {
    if (tyer && s.notSeenTYER) value = "noDate";
    return;
  }
  // pendingText holds just this one byte: open empties it when the frame starts, and each call
  // empties it again below. A call for a closed frame returns earlier and leaves another frame's
  // text alone.
  s.pendingText += static_cast<char>(b);
  if (isDigit(b)) {
    value += s.pendingText;
  } else {
    marker.clear();
  }
  if (tyer) s.notSeenTYER = false;
  s.pendingText.clear();
}

// Works the slot out again from the whole raw text at each content byte, so blank and control
// bytes inside the frame are part of it.
void captureUserText(LiteralState& s) {
  if (s.markerTXXX != "TXXX") return;
  std::string candidate;
  s.pendingText = s.rawText;
  const std::size_t length = s.pendingText.size();
  for (std::size_t at = s.pendingText.find("TXXX", 0); at != std::string::npos;
       at = s.pendingText.find("TXXX", at + 1)) {
    // Takes the last "TXXX" that does not stand at the very end. One at the end has just been
    // completed and will open the next slot: in "TXXX 1TXXX" the match at 6 equals 10 - 4 and is
    // passed over, so the slot starts at 0 and keeps the closing ID.
    if (at != length - 4) candidate = s.pendingText.substr(at);
  }
  s.valueTXXX = candidate;
  // The count is at least 1 while a TXXX frame is open, so slots 1..9 are filled and a tenth frame
  // is not stored.
  if (s.userTextCount <= 9) {
    s.userTextSlots[static_cast<std::size_t>(s.userTextCount)] = s.valueTXXX;
  }
}

void open(LiteralState& s, const char* id) {
  std::string* markers[] = {&s.markerTDRC, &s.markerTYER, &s.markerTALB, &s.markerTIT2,
                            &s.markerTPE1, &s.markerTSSE, &s.markerAPIC, &s.markerTXXX};
  // Clearing all markers first keeps at most one frame open; the new frame must also start with an
  // empty buffer.
  for (std::string* marker : markers) marker->clear();
  s.pendingText.clear();
  const std::string_view name = id;
  if (name == "TDRC") {
    s.markerTDRC = id;
    s.valueTDRC.clear();
  }
  if (name == "TYER") {
    s.markerTYER = id;
    s.valueTYER.clear();
  }
  // TALB, TIT2, TPE1 and APIC keep their earlier value on opening, until their capture writes a
  // new one. The date frames, TSSE and TXXX start empty.
  if (name == "TALB") s.markerTALB = id;
  if (name == "TIT2") s.markerTIT2 = id;
  if (name == "TPE1") s.markerTPE1 = id;
  if (name == "TSSE") {
    s.markerTSSE = id;
    s.valueTSSE.clear();
  }
  if (name == "APIC") s.markerAPIC = id;
  if (name == "TXXX") {
    s.markerTXXX = id;
    s.valueTXXX.clear();
    // The count stops at 10, which stands for ten or more frames.
    if (s.userTextCount <= 9) ++s.userTextCount;
  }
}

// Tests whether b completes an ID or stop mark with the bytes just before it in the window.
// Returns true for a stop mark, which ends the scan; a frame ID is opened here and gives false.
bool recognize(LiteralState& s, std::size_t i, std::uint8_t b) {
  // Positions before the start of the window read as -1, which equals no character.
  auto w = [&](std::size_t k) -> int { return i >= k ? s.window[i - k] : -1; };
  if (w(3) == 'T') {
    switch (w(2)) {
      case 'A':
        if (w(1) == 'L' && b == 'B') open(s, "TALB");
        break;
      case 'D':
        if (w(1) == 'R' && b == 'C') open(s, "TDRC");
        break;
      case 'I':
        if (w(1) == 'T' && b == '2') open(s, "TIT2");
        break;
      case 'P':
        if (w(1) == 'E' && b == '1') open(s, "TPE1");
        break;
      case 'Y':
        if (w(1) == 'E' && b == 'R') open(s, "TYER");
        break;
      case 'X':
        if (w(1) == 'X' && b == 'X') open(s, "TXXX");
        break;
      case 'S':
        if (w(1) == 'S' && b == 'E') open(s, "TSSE");
        break;
      default: break;
    }
  } else if (w(3) == 'A') {
    if (w(2) == 'P') {
      if (w(1) == 'I' && b == 'C') open(s, "APIC");
    } else if (w(4) == 'L' && w(2) == 'M' && w(1) == 'E' && b == '3') {
      return true;
    }
  } else if (w(3) == 'L') {
    if (w(2) == 'a' && w(1) == 'v' && b == 'c') return true;
  }
  return false;
}

std::string applyLabels(std::string text) {
  const char* rows[][2] = {{"Software", "Software = "},
                           {"description", "Description = "},
                           {"comment", "Comment = "},
                           {"purl", "Purl = "}};
  // The text found here may already carry a label, but no later keyword matches inside one:
  // "Description = " has a capital D, and the search is case-sensitive.
  for (auto& row : rows) {
    const std::size_t at = text.find(row[0]);
    if (at != std::string::npos) text = row[1] + text.substr(at + std::string(row[0]).size());
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

LiteralClass literalClassify(std::uint8_t b, const std::int32_t* octalTable) {
  if (b == 0x00 || (b >= 0x08 && b <= 0x0D)) return LiteralClass::Blank;
  bool control = false;
  for (int k = 0; k < 32; ++k) {
    char text[16];
    // Prints the entry in decimal and reads that text in base 8: entry 8 holds 10, and "10" in
    // base 8 is 8 again. The first 32 entries thus give 0..31.
    std::snprintf(text, sizeof text, "%d", octalTable[k]);
    const long n = std::strtol(text, nullptr, 8);
    if (!isDigit(b) && static_cast<std::int8_t>(n & 0xFF) == static_cast<int>(b)) control = true;
  }
  return control ? LiteralClass::Control : LiteralClass::Content;
}

// rawText and the captured values are added to and not cleared at the start, so s has to be a new
// state.
void literalScan(std::string_view file, LiteralState& s) {
  s.octalTable = octal();
  s.notSeenTALB = s.notSeenTIT2 = s.notSeenTPE1 = s.notSeenTSSE = s.notSeenAPIC = true;
  s.notSeenTYER = true;
  s.userTextCount = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < kWindowSize; ++i) {
    // Past the end of the file c is -1 and b becomes 0xFF, a content byte, so a short file still
    // fills the window unless a stop mark ends the scan.
    const int c = next < file.size() ? static_cast<std::uint8_t>(file[next++]) : -1;
    const auto b = static_cast<std::uint8_t>(c & 0xFF);
    s.window[i] = b;
    s.rawText += static_cast<char>(b);
    const LiteralClass byteClass = literalClassify(b, s.octalTable.get());
    // A control byte is recorded above, but it is neither captured nor tested for an ID.
    if (byteClass == LiteralClass::Control) continue;
    // Capture comes before recognize, so the last byte of an ID still goes to the frame it closes.
    // The cut of four bytes in the report relies on this.
    if (byteClass == LiteralClass::Content) {
      captureDate(s, false, b);
      captureTextFrame(s, kTALB, b, i);
      captureTextFrame(s, kTIT2, b, i);
      captureTextFrame(s, kTPE1, b, i);
      captureTextFrame(s, kTSSE, b, i);
      captureTextFrame(s, kAPIC, b, i);
      captureUserText(s);
      captureDate(s, true, b);
    }
    if (recognize(s, i, b)) break;
  }
}

std::string literalStripNuls(std::string text) {
  for (std::size_t p = text.find('\0'); p != std::string::npos; p = text.find('\0', p + 1)) {
    text.erase(p, 1);
  }
  return text;
}

std::string literalReport(std::string_view path, const LiteralState& s) {
  std::string out = "ID3v2 (2.4) tag info for " + std::string(path) + "\n";
  if (!s.valueTDRC.empty()) out += "(Date)   TDRC = " + s.valueTDRC + "\n";
  if (!s.valueTYER.empty()) out += "(Date)   TYER = " + s.valueTYER + "\n";
  const std::pair<const char*, const std::string*> texts[] = {{"(Album)  TALB = ", &s.valueTALB},
                                                              {"(Title)  TIT2 = ", &s.valueTIT2},
                                                              {"(Artist) TPE1 = ", &s.valueTPE1},
                                                              {"(TSSE)   TSSE = ", &s.valueTSSE},
                                                              {"(APIC)   APIC = ", &s.valueAPIC}};
  const char* fallbacks[] = {"noAlbum", "noTitle", "noArtist", "noTSSE", "noAPIC"};
  for (int k = 0; k < 5; ++k) {
    const std::string& value = *texts[k].second;
    if (value.empty()) continue;
    out += texts[k].first;
    // Four bytes or fewer leave nothing after the cut, as when a value holds just the closing ID,
    // so the fallback word is printed.
    out += value.size() <= 4 ? std::string(fallbacks[k]) : value.substr(0, value.size() - 4);
    out += "\n";
  }
  const int n = s.userTextCount;
  for (int i = 1; i <= n && i <= 9; ++i) {
    const std::string slotText = literalStripNuls(s.userTextSlots[static_cast<std::size_t>(i)]);
    const std::string lineText = applyLabels(slotText);
    // The mark is looked for in the slot text, before labels are applied.
    const bool stopMark =
        slotText.size() >= 5 && (endsWith(slotText, "LAME3") || endsWith(slotText, "Lavc"));
    std::string printed;
    if (i == n && stopMark) {
      printed = lineText;
    } else if (slotText.size() >= 9) {
      // The subtraction cannot go below zero: an unlabelled line has at least 9 bytes, and the
      // shortest label, "Purl = ", has 7.
      printed = lineText.substr(0, lineText.size() - 4);
    } else {
      continue;
    }
    out += "(TXXX)" + std::to_string(i) + "/" + std::to_string(n) + "TXXX = " + printed + "\n";
  }
  out += "\n";
  return out;
}

// Returns the name of the first member that differs, or an empty string when the two states agree.
std::string compareStates(const ScanState& fast, const LiteralState& literal) {
  auto differ = [](const char* what, std::string_view a, std::string_view b) {
    return a == b ? std::string() : std::string(what);
  };
  std::string found;
  auto check = [&](std::string difference) {
    if (found.empty()) found = std::move(difference);
  };
  check(differ("rawText", rawText(fast), literal.rawText));
  check(differ("valueTDRC", fast.valueTDRC, literal.valueTDRC));
  check(differ("valueTYER", fast.valueTYER, literal.valueTYER));
  check(differ("valueTALB", fast.valueTALB, literal.valueTALB));
  check(differ("valueTIT2", fast.valueTIT2, literal.valueTIT2));
  check(differ("valueTPE1", fast.valueTPE1, literal.valueTPE1));
  check(differ("valueTSSE", fast.valueTSSE, literal.valueTSSE));
  check(differ("valueAPIC", fast.valueAPIC, literal.valueAPIC));
  check(differ("valueTXXX", bytesOf(fast, fast.valueTXXX), literal.valueTXXX));
  for (int k = 0; k < kUserTextSlotCount; ++k) {
    check(differ("userTextSlots", userTextSlot(fast, k),
                 literal.userTextSlots[static_cast<std::size_t>(k)]));
  }
  if (fast.userTextCount != literal.userTextCount) check("userTextCount");
  for (std::size_t j = 0; j < 256; ++j) {
    if ((j < 128 || j >= 192) && fast.octalTable[j] != literal.octalTable[j]) check("octalTable");
  }
  const std::pair<Frame, const std::string*> markers[] = {
      {Frame::TDRC, &literal.markerTDRC}, {Frame::TYER, &literal.markerTYER},
      {Frame::TALB, &literal.markerTALB}, {Frame::TIT2, &literal.markerTIT2},
      {Frame::TPE1, &literal.markerTPE1}, {Frame::TSSE, &literal.markerTSSE},
      {Frame::APIC, &literal.markerAPIC}, {Frame::TXXX, &literal.markerTXXX}};
  for (const auto& [frame, marker] : markers) {
    // The fast state names its open frame in one enum value, so each marker must be non-empty
    // exactly when that value is its frame.
    if ((fast.openFrame == frame) != !marker->empty()) check("markers");
  }
  const bool flags[][2] = {
      {fast.notSeenTALB, literal.notSeenTALB}, {fast.notSeenTIT2, literal.notSeenTIT2},
      {fast.notSeenTPE1, literal.notSeenTPE1}, {fast.notSeenTSSE, literal.notSeenTSSE},
      {fast.notSeenAPIC, literal.notSeenAPIC}, {fast.notSeenTYER, literal.notSeenTYER}};
  for (const auto& pair : flags) {
    if (pair[0] != pair[1]) check("notSeen flags");
  }
  // While TXXX is open, captureUserText leaves a copy of the whole raw text in pendingText, so the
  // buffers are compared for the other frames only.
  if (literal.markerTXXX.empty())
    check(differ("pendingText", fast.pendingText, literal.pendingText));
  return found;
}

}  // namespace id3sift::scanner::literal

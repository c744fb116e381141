// libFuzzer target: arbitrary bytes through the scan and the report.
//
// Every input is scanned and reported (values raw and in caret notation), and
// the run aborts with a description on stderr when one of these fails:
//
//   window     only the first kWindowSize bytes count: bytes appended after
//              them, or cut off past them, leave the report unchanged;
//   padding    a short input reports like itself padded with 0xFF to the
//              window's size;
//   reads      short reads change nothing, and a source that fails gives
//              ReadError exactly when the scan needed a byte past the failure;
//   stop       the scan ends early only right after its first stop mark;
//   reference  the fast scan holds what the step-by-step reference scanner
//              holds, and the report is the reference's report byte for byte;
//   shape      with caret notation on, the report is a heading naming the
//              path, labelled value lines in the fixed order, at most nine
//              well-numbered TXXX lines and one closing empty line; no raw
//              byte a terminal acts on remains;
//   carets     caret notation changes nothing but how those bytes are shown;
//   lines      the report printed from the collected lines (as id3sift-batch
//              prints it) is the report printed from the scan, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/output.h"
#include "report/tag_report.h"
#include "io/byte_source.h"
#include "scan/literal_scan.h"
#include "scan/scan.h"
#include "scan/scan_state.h"

namespace id3sift {

using io::ByteSource;
using io::MemorySource;
using io::StringOutput;
using report::collectReportLines;
using report::printReport;
using report::printReportLines;
using scanner::ScanOutcome;
using scanner::ScanState;
using scanner::kMaxUserTextCount;
using scanner::kWindowSize;
using scanner::rawText;
using scanner::scanBytes;

namespace {

// Blanks and a UTF-8 letter, none of them shown in caret notation.
constexpr std::string_view kPath = "fuzz dir/caf\xC3\xA9.mp3";
constexpr std::string_view kHeading = "ID3v2 (2.4) tag info for ";

[[noreturn]] void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "\n*** id3sift property violated: %s\n%s\n", property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The bytes as C escapes, cut to a readable length.
std::string escaped(std::string_view bytes) {
  constexpr std::size_t kShown = 400;
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  if (bytes.size() > kShown) text += "...";
  return text;
}

void requireSame(const char* property, std::string_view what, std::string_view expected,
                 std::string_view actual) {
  if (expected == actual) return;
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  fail(property, std::string(what) + ": first difference at byte " + std::to_string(at) +
                     "\n  expected: " + escaped(expected.substr(from)) +
                     "\n  actual:   " + escaped(actual.substr(from)));
}

// The detail is built only when the property fails.
#define REQUIRE(holds, property, detail)  \
  do {                                    \
    if (!(holds)) fail(property, detail); \
  } while (false)

std::unique_ptr<ScanState> scanOf(std::string_view bytes) {
  auto state = std::make_unique<ScanState>();
  scanBytes(bytes, *state);
  return state;
}

std::string reportOf(const ScanState& state, bool showControls) {
  StringOutput out(showControls);
  printReport(kPath, state, out);
  return out.text();
}

std::string plainReportOf(std::string_view bytes) { return reportOf(*scanOf(bytes), false); }

// Caret notation as the report's writer applies it to values.
std::string carets(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 0x01 && b <= 0x1F && b != '\t') || b == 0x7F) {
      text += '^';
      text += b == 0x7F ? '?' : static_cast<char>(b + 0x40);
    } else {
      text += c;
    }
  }
  return text;
}

// Gives the first `good` bytes, then fails every read.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string_view bytes, std::size_t good) : rest_(bytes.substr(0, good)) {}
  std::ptrdiff_t read(std::uint8_t* into, std::size_t capacity) override {
    const std::ptrdiff_t got = rest_.read(into, capacity);
    return got > 0 ? got : -1;
  }

 private:
  MemorySource rest_;
};

void checkWindowAndPadding(std::string_view input, const std::string& report) {
  if (input.size() > kWindowSize) {
    requireSame("window", "report of the input vs. of its first 16384 bytes",
                plainReportOf(input.substr(0, kWindowSize)), report);
    return;
  }
  std::string padded(input);
  padded.resize(kWindowSize, '\xFF');
  if (input.size() < kWindowSize) {
    requireSame("padding", "report of the short input vs. padded with 0xFF", report,
                plainReportOf(padded));
  }
  // Bytes past the window: the input itself, then IDs and a stop mark that
  // would change the report if any of them were read.
  std::string longer = padded;
  longer.append(input);
  longer.append("TXXXTALBxyzTDRC12Lavc");
  requireSame("window", "report of the padded input vs. with bytes after the window", report,
              plainReportOf(longer));
}

void checkReads(std::string_view input, const ScanState& whole, const std::string& report) {
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4093}}) {
    MemorySource source(input, chunk);
    ScanState pieces;
    REQUIRE(scanFile(source, pieces) == ScanOutcome::Complete, "reads",
            "a memory source gave ReadError");
    requireSame("reads", "report read " + std::to_string(chunk) + " bytes at a time", report,
                reportOf(pieces, false));
  }

  // The source fails after `good` bytes; the scan needs byte `good` exactly
  // when the whole scan went past it.
  const std::size_t good = input.size() / 2;
  FailingSource source(input, good);
  ScanState cut;
  const bool failed = scanFile(source, cut) == ScanOutcome::ReadError;
  const bool needed = whole.scannedLength > good;
  REQUIRE(failed == needed, "reads",
          "failure after " + std::to_string(good) + " bytes: ReadError " +
              (failed ? "returned" : "not returned") + ", scan of the whole input handled " +
              std::to_string(whole.scannedLength) + " positions");
  if (!failed) {
    requireSame("reads", "report with a failure after the scan's end", report,
                reportOf(cut, false));
  }
}

bool endsWithStopMark(std::string_view text) {
  return text.ends_with("LAME3") || text.ends_with("Lavc");
}

void checkStop(const ScanState& state) {
  const std::size_t n = state.scannedLength;
  REQUIRE(n >= 1 && n <= kWindowSize, "stop", "scannedLength " + std::to_string(n));
  const std::string_view raw = rawText(state);
  const std::string_view before = raw.substr(0, n - 1);
  REQUIRE(before.find("LAME3") == std::string_view::npos &&
              before.find("Lavc") == std::string_view::npos,
          "stop", "the scan went on past a stop mark: " + escaped(raw.substr(0, 200)));
  REQUIRE(n == kWindowSize || endsWithStopMark(raw), "stop",
          "the scan ended at position " + std::to_string(n) + " without a stop mark");
}

void checkReference(std::string_view input, const ScanState& state, const std::string& report) {
  scanner::literal::LiteralState reference;
  scanner::literal::literalScan(input, reference);
  const std::string difference = scanner::literal::compareStates(state, reference);
  REQUIRE(difference.empty(), "reference", "scan states differ in " + difference);
  requireSame("reference", "reference report vs. report", scanner::literal::literalReport(kPath, reference),
              report);
}

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads a decimal number without sign or leading zero from the front of
// `text`; -1 when there is none (or it is absurdly long).
int takeNumber(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && n < 3 && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || (n > 1 && text[0] == '0') ||
      (n < text.size() && text[n] >= '0' && text[n] <= '9')) {
    return -1;
  }
  const int value = std::stoi(std::string(text.substr(0, n)));
  text.remove_prefix(n);
  return value;
}

void checkShape(const std::string& shown) {
  for (const char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    REQUIRE(!((b >= 0x01 && b <= 0x1F && b != '\t' && b != '\n') || b == 0x7F), "shape",
            "raw byte a terminal acts on in the caret report: " + escaped(shown));
  }
  REQUIRE(shown.size() >= 2 && std::string_view(shown).ends_with("\n\n"), "shape",
          "the report does not end with an empty line: " + escaped(shown));

  std::vector<std::string_view> lines;
  std::string_view rest = shown;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  REQUIRE(lines.front() == std::string(kHeading) + std::string(kPath), "shape",
          "heading: " + escaped(lines.front()));

  static constexpr std::string_view kLabels[] = {
      "(Date)   TDRC = ", "(Date)   TYER = ", "(Album)  TALB = ", "(Title)  TIT2 = ",
      "(Artist) TPE1 = ", "(TSSE)   TSSE = ", "(APIC)   APIC = ",
  };
  std::size_t nextLabel = 0;  // labels come in table order, each once
  int lastSlot = 0, slotCount = -1, userLines = 0;
  for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
    std::string_view line = lines[k];
    const auto where = [&] { return "line " + std::to_string(k) + ": " + escaped(lines[k]); };
    if (line.starts_with("(TXXX)")) {
      line.remove_prefix(6);
      const int slot = takeNumber(line);
      REQUIRE(slot >= 1 && line.starts_with("/"), "shape", "TXXX slot number, " + where());
      line.remove_prefix(1);
      const int count = takeNumber(line);
      REQUIRE(count >= slot && count <= kMaxUserTextCount && slot <= 9 && slot > lastSlot, "shape",
              "TXXX numbering, " + where());
      REQUIRE(slotCount == -1 || count == slotCount, "shape", "TXXX counts differ, " + where());
      REQUIRE(line.starts_with("TXXX = ") && line.size() > 7, "shape", "TXXX line, " + where());
      lastSlot = slot;
      slotCount = count;
      nextLabel = std::size(kLabels);
      ++userLines;
      continue;
    }
    std::size_t label = nextLabel;
    while (label < std::size(kLabels) && !line.starts_with(kLabels[label])) ++label;
    REQUIRE(label < std::size(kLabels), "shape", "unlabelled or out-of-order " + where());
    const std::string_view value = line.substr(kLabels[label].size());
    REQUIRE(!value.empty(), "shape", "empty value, " + where());
    if (label == 0) REQUIRE(allDigits(value), "shape", "TDRC not digits, " + where());
    if (label == 1) REQUIRE(value == "noDate" || allDigits(value), "shape", "TYER, " + where());
    nextLabel = label + 1;
  }
  REQUIRE(userLines <= 9, "shape", "more than nine TXXX lines");
  REQUIRE(lines.back().empty(), "shape", "no closing empty line");
}

// The reference scanner costs tens of milliseconds per input (it makes the
// control test through decimal text for every byte), a hundred times all the
// other checks together. So by default it checks one input in 16, picked by a
// hash of the bytes: an input it fails on is picked again when it is rerun.
// ID3SIFT_FUZZ_REFERENCE_EVERY=N picks one in N; 1 checks every input, as a
// replay of a finished corpus should.
std::uint32_t referenceEvery = 16;

bool referenceWanted(std::string_view input) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash % referenceEvery == 0;
}

}  // namespace
}  // namespace id3sift

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* every = std::getenv("ID3SIFT_FUZZ_REFERENCE_EVERY")) {
    const long n = std::strtol(every, nullptr, 10);
    if (n < 1) {
      std::fprintf(stderr, "ID3SIFT_FUZZ_REFERENCE_EVERY must be a number from 1 up\n");
      std::exit(2);
    }
    id3sift::referenceEvery = static_cast<std::uint32_t>(n);
  }
  std::fprintf(stderr, "id3sift fuzzer: reference scanner on one input in %u\n",
               id3sift::referenceEvery);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace id3sift;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::unique_ptr<ScanState> state = scanOf(input);
  const std::string report = reportOf(*state, false);
  const std::string shown = reportOf(*state, true);

  checkStop(*state);
  checkShape(shown);
  requireSame("carets", "caret notation of the raw report vs. of the caret report", carets(report),
              carets(shown));
  StringOutput collected(true);
  printReportLines(kPath, collectReportLines(*state), collected);
  requireSame("lines", "report from the collected lines vs. from the scan", shown,
              collected.text());
  checkWindowAndPadding(input, report);
  checkReads(input, *state, report);
  if (referenceWanted(input)) checkReference(input, *state, report);
  return 0;
}

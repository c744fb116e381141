/*
 * Answers three questions about frame IDs: whether the characters are legal, whether the ID is on
 * the list of known four-character ones, and which ID replaces a three-character 2.2 one. The
 * functions are independent and work on constant tables, so they need no setup or order of calls.
 */
#include "tag/frame_ids.h"

#include <algorithm>
#include <array>
#include <utility>

namespace id3sift::tag {

// Checks characters only, not length: "TT2" and "TIT2" both pass, so a caller that needs three or
// four characters must check that itself. The explicit ranges keep the answer independent of the
// locale. The empty test is needed because all_of is true for an empty range.
bool validFrameId(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

namespace {
// Sorted.
constexpr std::array<std::string_view, 105> kKnown{{
    "AENC", "APIC", "ASPI", "CHAP", "COMM", "COMR", "CTOC", "ENCR", "EQU2", "ETCO", "GEOB",
    "GRID", "GRP1", "IPLS", "LINK", "MCDI", "MLLT", "MVIN", "MVNM", "OWNE", "PCNT", "PCST",
    "POPM", "POSS", "PRIV", "RBUF", "RVA2", "RVAD", "RVRB", "SEEK", "SIGN", "SYLT", "SYTC",
    "TALB", "TBPM", "TCAT", "TCMP", "TCOM", "TCON", "TCOP", "TDAT", "TDEN", "TDES", "TDLY",
    "TDOR", "TDRC", "TDRL", "TDTG", "TENC", "TEXT", "TFLT", "TGID", "TIME", "TIPL", "TIT1",
    "TIT2", "TIT3", "TKEY", "TKWD", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN",
    "TOLY", "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB",
    "TRCK", "TRDA", "TRSN", "TRSO", "TSIZ", "TSO2", "TSOA", "TSOC", "TSOP", "TSOT", "TSRC",
    "TSSE", "TSST", "TXXX", "TYER", "UFID", "USER", "USLT", "WCOM", "WCOP", "WFED", "WOAF",
    "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX",
}};
constexpr auto kKnownPacked = packedFrameIds(kKnown);
// Checked on the packed form, the one knownFrameId looks in, so a table out of order stops the
// build. Adding an ID also means raising the array's length.
static_assert(std::is_sorted(kKnownPacked.begin(), kKnownPacked.end()));
}  // namespace

bool knownFrameId(std::string_view id) { return inPackedFrameIds(kKnownPacked, id); }

std::string upgradedFrameId(std::string_view id22) {
  // Sorted by the 2.2 ID. The last group are iTunes' 2.2 names for its
  // sort-order, compilation and grouping frames.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 74> kNames{{
      {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"EQU", "EQUA"},
      {"ETC", "ETCO"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "IPLS"}, {"LNK", "LINK"},
      {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"PCS", "PCST"},
      {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
      {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
      {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDS", "TDES"}, {"TDY", "TDLY"},
      {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TID", "TGID"}, {"TIM", "TIME"}, {"TKE", "TKEY"},
      {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"},
      {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
      {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"},
      {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
      {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"},
      {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"},
      {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"},
      {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
  }};
  // A binary search, so a new pair must go in at its sorted place or lookups may miss it or its
  // neighbours. "TT2" lands on its own entry and gives "TIT2".
  const auto it = std::lower_bound(kNames.begin(), kNames.end(), id22,
                                   [](const auto& entry, std::string_view id) { return entry.first < id; });
  // lower_bound gives the first entry not below id22, which need not be equal: "TZZ" lands on
  // "UFI" and comes back unchanged, as does "XYZ", which lands past the end. The end test must
  // come first, before the entry is read.
  if (it != kNames.end() && it->first == id22) return std::string(it->second);
  return std::string(id22);
}

}  // namespace id3sift::tag

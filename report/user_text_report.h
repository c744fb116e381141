// The user-text report: one line per captured TXXX slot.
//
// For slot i of n (i = 1 .. min(n, 9)): slotText is the slot with NULs
// stripped (stripNuls), lineText is slotText with its keyword label applied
// (applyKeywordLabels), and the line is
//
//   (TXXX)<i>/<n>TXXX = <lineText less its last four bytes>
//
// which drops the ID that closed the slot. A slotText of 8 bytes or fewer
// gives no line. The last slot (i == n) that ends with a stop mark ("LAME3"
// or "Lavc") is printed whole, whatever its length: the scan stopped inside
// it. With n == 10 no slot is the last.
// Cost: linear in the slots' bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/output.h"
#include "report/report_lines.h"
#include "scan/scan_state.h"

namespace id3sift::report {

// Prints the lines straight from the scan: a slot without NULs is not
// copied.
void printUserTexts(const scanner::ScanState& state, io::Output& out);

// The lines above as data: slot i and the text after "TXXX = ", in order.
// Reuses `lines`' storage.
void collectUserTexts(const scanner::ScanState& state, std::vector<UserTextLine>& lines);

// Writes collected lines; `count` is n of "i/n".
void printUserTextLines(const std::vector<UserTextLine>& lines, int count, io::Output& out);

// Removes NULs by a skip-one search: after each removal the byte that moves
// into its place is not looked at, so a run of r NULs keeps r/2 (rounded
// down) of them. 41 00 00 00 42 -> 41 00 42; 53 00 6F 00 -> 53 6F.
std::string stripNuls(std::string_view text);
// The same into `kept` (its old contents replaced, its storage reused).
void stripNuls(std::string_view text, std::string& kept);

// For "Software", "description", "comment", "purl" in this order: where the
// keyword occurs, the text becomes its label ("Software = ", "Description = ",
// "Comment = ", "Purl = ") followed by what stands after the keyword's first
// occurrence. Each keyword is looked for in the result of the one before.
std::string applyKeywordLabels(std::string_view text);

}  // namespace id3sift::report

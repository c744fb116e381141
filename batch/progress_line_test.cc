/*
 * Checks the wording of statusText() and summaryText() with fixed counts and times, so no clock,
 * terminal or ProgressLine is involved.
 */
#include "batch/progress_line.h"

#include <gtest/gtest.h>

namespace id3sift::batch {
namespace {

// Runs each row through both functions, because the noun follows different counts: with 1 scanned
// of 2 found, the status says "files" but the summary says "1 file".
TEST(ProgressText, CountsTakeTheirNounInTheSingularOnlyForOne) {
  struct Case {
    ProgressCounts counts;
    double seconds;
    const char* status;
    const char* summary;
  };
  // The counts are scanned, found and errors; `damaged` stays 0, so no row shows the "read again"
  // part. Rates follow from scanned over seconds: 11 / 0.01 gives 1100.
  const Case cases[] = {
      {{0, 0, 0}, 0.0, "id3sift-batch: 0 of 0 files scanned, 0 errors, 0 files/s",
       "id3sift-batch: 0 files scanned, 0 errors, 0.00 s, 0 files/s"},
      {{0, 0, 1}, 0.5, "id3sift-batch: 0 of 0 files scanned, 1 error, 0 files/s",
       "id3sift-batch: 0 files scanned, 1 error, 0.50 s, 0 files/s"},
      {{1, 1, 0}, 0.25, "id3sift-batch: 1 of 1 file scanned, 0 errors, 4 files/s",
       "id3sift-batch: 1 file scanned, 0 errors, 0.25 s, 4 files/s"},
      {{0, 1, 2}, 1.0, "id3sift-batch: 0 of 1 file scanned, 2 errors, 0 files/s",
       "id3sift-batch: 0 files scanned, 2 errors, 1.00 s, 0 files/s"},
      {{1, 2, 1}, 4.0, "id3sift-batch: 1 of 2 files scanned, 1 error, 0 files/s",
       "id3sift-batch: 1 file scanned, 1 error, 4.00 s, 0 files/s"},
      {{11, 21, 11}, 0.01, "id3sift-batch: 11 of 21 files scanned, 11 errors, 1100 files/s",
       "id3sift-batch: 11 files scanned, 11 errors, 0.01 s, 1100 files/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusText(c.counts, c.seconds), c.status);
    EXPECT_EQ(summaryText(c.counts, c.seconds), c.summary);
  }
}

}  // namespace
}  // namespace id3sift::batch

#include "walk/fd_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace id3sift::walk {
namespace {

TEST(FdBudget, DirectoryUnitsWaitOnlyForUnitsThatCanComeBack) {
  FdBudget budget(2, 1, 1);
  ASSERT_TRUE(budget.acquireDirectory(0));
  ASSERT_TRUE(budget.acquireDirectory(1));
  // Both held by the walker's own path: nothing can come back.
  EXPECT_FALSE(budget.acquireDirectory(2));
  EXPECT_FALSE(budget.tryAcquireDirectory());
  // One held by a queued file: the walker waits until it is given back.
  std::atomic<bool> acquired{false};
  std::thread walker([&] { acquired = budget.acquireDirectory(1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(acquired);
  budget.releaseDirectory();
  walker.join();
  EXPECT_TRUE(acquired);
}

TEST(FdBudget, FileUnitsBoundTheWorkersAndCancelEndsTheWait) {
  FdBudget budget(4, 1, 2);
  ASSERT_TRUE(budget.acquireFile());
  std::atomic<int> waiting{0};
  std::thread worker([&] { waiting = budget.acquireFile() ? 1 : 2; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(waiting, 0);
  budget.cancel();
  worker.join();
  EXPECT_EQ(waiting, 2);
  // With as many units as workers, nothing ever waits.
  FdBudget roomy(4, 2, 2);
  EXPECT_TRUE(roomy.acquireFile());
  EXPECT_TRUE(roomy.acquireFile());
  EXPECT_TRUE(roomy.acquireFile());
}

}  // namespace
}  // namespace id3sift::walk

#include "batch/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace id3sift::batch {
namespace {

Task numbered(int n) {
  Task task;
  task.kind = TaskKind::NamedFile;
  task.path = std::to_string(n);
  return task;
}

// Workers finish in a scrambled order; the writer must still get every
// result once, in push order, with no more than `capacity` in flight. The
// count of written results here lags by up to one batch handed out (at most
// `capacity` more), and a push adds up to one run.
TEST(WorkQueue, ResultsComeInPushOrderWhateverOrderTheyFinish) {
  constexpr int kTasks = 5000;
  constexpr std::size_t kCapacity = 64;
  WorkQueue queue(kCapacity);
  std::atomic<int> pushedCount{0};
  std::atomic<int> writtenCount{0};
  std::atomic<bool> overfull{false};

  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    workers.emplace_back([&queue, w] {
      std::mt19937 random(static_cast<unsigned>(w));
      std::vector<Task> tasks;
      std::vector<Result> results;
      std::uint64_t first = 0;
      while (queue.take(tasks, first)) {
        for (Task& task : tasks) {
          if (random() % 8 == 0) std::this_thread::yield();
          Result result;
          result.out = task.path;
          results.push_back(std::move(result));
        }
        queue.finish(first, results);
      }
    });
  }
  std::thread walker([&] {
    std::vector<Task> run;
    for (int n = 0; n < kTasks; ++n) {
      run.push_back(numbered(n));
      if (run.size() == static_cast<std::size_t>(1 + n % 17) || n == kTasks - 1) {
        pushedCount += static_cast<int>(run.size());
        ASSERT_TRUE(queue.push(run));
        if (pushedCount - writtenCount > 2 * static_cast<int>(kCapacity) + 17) overfull = true;
      }
    }
    queue.close();
  });

  std::vector<Result> results;
  int expected = 0;
  for (;;) {
    const WorkQueue::Next next = queue.next(results, std::chrono::milliseconds(50));
    if (next == WorkQueue::Next::Done) break;
    for (const Result& result : results) {
      ASSERT_EQ(result.out, std::to_string(expected));
      ++expected;
    }
    writtenCount = expected;
  }
  walker.join();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(expected, kTasks);
  EXPECT_FALSE(overfull);
}

TEST(WorkQueue, PushWaitsForTheWriterAndCancelEndsEveryWait) {
  WorkQueue queue(4);
  std::vector<Task> run;
  for (int n = 0; n < 4; ++n) run.push_back(numbered(n));
  ASSERT_TRUE(queue.push(run));  // full now

  std::atomic<bool> pushReturned{false};
  std::atomic<bool> pushResult{true};
  std::thread walker([&] {
    std::vector<Task> more;
    more.push_back(numbered(4));
    pushResult = queue.push(more);
    pushReturned = true;
  });
  std::thread worker([&] {
    std::vector<Task> tasks;
    std::uint64_t first = 0;
    // Takes the four, never finishes them, then waits for more.
    while (queue.take(tasks, first)) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pushReturned);  // no room until the writer takes results
  std::vector<Result> results;
  EXPECT_EQ(queue.next(results, std::chrono::milliseconds(10)), WorkQueue::Next::Waiting);

  queue.cancel();
  walker.join();
  worker.join();
  EXPECT_FALSE(pushResult);
  EXPECT_EQ(queue.next(results, std::chrono::milliseconds(10)), WorkQueue::Next::Done);
}

}  // namespace
}  // namespace id3sift::batch

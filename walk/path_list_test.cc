/*
 * Feeds lists through a pipe in pieces of various sizes and compares the entries that come out, so
 * that results cannot depend on where a read happens to end. The long-entry cases straddle the
 * length limit and the cut of the shown start. An endless device then checks that the stop flag
 * ends a list that would never end by itself.
 */
#include "walk/path_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace id3sift::walk {
namespace {

// The entries of `input` fed through a pipe `piece` bytes at a time.
std::vector<std::string> entriesOf(const std::string& input, char separator, std::size_t piece) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // A pipe holds only so much, so writing a long input before reading any of it would block for
  // good; hence the second thread.
  std::thread feeder([&] {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::size_t n = std::min(piece, input.size() - at);
      if (::write(fds[1], input.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(fds[1]);
  });
  std::vector<std::string> entries;
  {
    // `list` owns the read end and closes it when this block ends, before the join, so the feeder
    // cannot stay blocked on a full pipe.
    PathList list(fds[0], separator);
    std::string entry;
    for (;;) {
      const PathList::Next next = list.next(entry);
      if (next == PathList::Next::Entry) {
        entries.push_back(entry);
      } else if (next == PathList::Next::TooLong) {
        entries.push_back("too long: " + entry);
      } else {
        break;
      }
    }
  }
  feeder.join();
  return entries;
}

TEST(PathList, SplitsAtTheSeparatorAndSkipsEmptyEntries) {
  using Entries = std::vector<std::string>;
  const std::string longName(PathList::kLongestEntry, 'x');  // the longest taken
  struct Case {
    std::string input;
    char separator;
    Entries entries;
  };
  // Inputs with a NUL inside are built with an explicit length, as a plain literal would stop at
  // the first NUL.
  const Case cases[] = {
      {"", '\n', {}},
      {"\n\n", '\n', {}},
      {"a\nb c\n", '\n', {"a", "b c"}},
      {"a\n\n\nb", '\n', {"a", "b"}},  // the last needs no end
      {std::string("a\nb\0c\0\0", 7), '\0', {"a\nb", "c"}},
      {"a\r\n", '\n', {"a\r"}},  // bytes are kept as they are
      {std::string("a\0b\n\0\n", 6), '\n', {std::string("a\0b", 3), std::string(1, '\0')}},
      {longName + "\n" + longName, '\n', {longName, longName}},
  };
  for (const Case& c : cases) {
    // Single bytes let a separator arrive in a read of its own, apart from the entry it ends.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      EXPECT_EQ(entriesOf(c.input, c.separator, piece), c.entries)
          << c.input.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

TEST(PathList, AnEntryTooLongIsItsStartOnceAndTheListGoesOn) {
  using Entries = std::vector<std::string>;
  const std::size_t most = PathList::kLongestEntry;
  const std::string start(PathList::kShownStart, 's');
  // A two-byte character across the cut is left out whole.
  const std::string cutInside = std::string(PathList::kShownStart - 1, 's') + "\xc3\xa9";
  struct Case {
    std::string input;
    Entries entries;
  };
  // In the second case 256 + 65536 bytes exceed the limit of 65536, so only the start comes out.
  // In the fourth the byte at 256 is a continuation byte, so the cut falls back to 255.
  const Case cases[] = {
      {std::string(most, 'x') + "\nok", {std::string(most, 'x'), "ok"}},
      {start + std::string(most, 'x') + "\nok\n", {"too long: " + start, "ok"}},
      {start + std::string(3 * most, 'x'), {"too long: " + start}},  // with no end
      {cutInside + std::string(most, 'x') + "\n",
       {"too long: " + std::string(PathList::kShownStart - 1, 's')}},
      {"a\n" + std::string(most + 1, '\0') + "\nb\n" + std::string(5 * most, 'y') + "\n\nc",
       {"a", "too long: " + std::string(PathList::kShownStart, '\0'), "b",
        "too long: " + std::string(PathList::kShownStart, 'y'), "c"}},
  };
  for (const Case& c : cases) {
    // The largest piece exceeds all these inputs, so each goes out in a single write.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}, std::size_t{1} << 20}) {
      EXPECT_EQ(entriesOf(c.input, '\n', piece), c.entries)
          << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(PathList, AnEndlessListEndsOnceAskedToStop) {
  // The zero device: one entry without end (or endless empty ones with NUL).
  for (const char separator : {'\n', '\0'}) {
    const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With NUL as separator the device yields only empty entries, which next() skips without
    // returning, so the flag must be set before the call. With "\n" the first call returns TooLong
    // by itself and the flag is set after it.
    std::atomic<bool> stop{separator == '\0'};
    PathList list(fd, separator, &stop);
    std::string entry;
    if (separator == '\n') {
      ASSERT_EQ(list.next(entry), PathList::Next::TooLong);
      EXPECT_EQ(entry, std::string(PathList::kShownStart, '\0'));
      stop = true;
    }
    EXPECT_EQ(list.next(entry), PathList::Next::End);
  }
}

}  // namespace
}  // namespace id3sift::walk

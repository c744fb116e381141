#include "walk/path_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace id3sift::batch {
namespace {

// The entries of `input` fed through a pipe `piece` bytes at a time.
std::vector<std::string> entriesOf(const std::string& input, char separator, std::size_t piece) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::thread feeder([&] {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::size_t n = std::min(piece, input.size() - at);
      if (::write(fds[1], input.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    ::close(fds[1]);
  });
  std::vector<std::string> entries;
  {
    PathList list(fds[0], separator);
    std::string entry;
    while (list.next(entry) == PathList::Next::Entry) entries.push_back(entry);
  }
  feeder.join();
  return entries;
}

TEST(PathList, SplitsAtTheSeparatorAndSkipsEmptyEntries) {
  using Entries = std::vector<std::string>;
  const std::string longName(100000, 'x');  // longer than one read
  struct Case {
    std::string input;
    char separator;
    Entries entries;
  };
  const Case cases[] = {
      {"", '\n', {}},
      {"\n\n", '\n', {}},
      {"a\nb c\n", '\n', {"a", "b c"}},
      {"a\n\n\nb", '\n', {"a", "b"}},  // the last needs no end
      {std::string("a\nb\0c\0\0", 7), '\0', {"a\nb", "c"}},
      {"a\r\n", '\n', {"a\r"}},  // bytes are kept as they are
      {longName + "\n" + longName, '\n', {longName, longName}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      EXPECT_EQ(entriesOf(c.input, c.separator, piece), c.entries)
          << c.input.substr(0, 20) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace id3sift::batch

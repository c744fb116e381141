#include "walk/absolute_path.h"

#include <gtest/gtest.h>

namespace id3sift::walk {
namespace {

TEST(IndexPath, OnePathHoweverThePathIsSpelled) {
  const struct {
    const char* path;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"lib", "/home/u", "/home/u/lib"},
      {"lib/", "/home/u", "/home/u/lib"},
      {"lib//", "/home/u", "/home/u/lib"},
      {"lib//a///x.mp3", "/home/u/", "/home/u/lib/a/x.mp3"},
      {"/music//a/", "/home/u", "/music/a"},
      {"/", "/home/u", "/"},
      {"//", "/home/u", "/"},
      {"./lib/../x", "/", "/./lib/../x"},  // nothing is resolved
  };
  for (const auto& c : cases) EXPECT_EQ(indexPath(c.path, c.cwd), c.expected) << c.path;
  EXPECT_EQ(pathInDirectory("/", "a.mp3"), "/a.mp3");
  EXPECT_EQ(pathInDirectory("/m/a", "b"), "/m/a/b");
  EXPECT_EQ(pathInDirectory(indexPath("lib//", "/u"), "a"), indexPath("lib//a", "/u"));
}

}  // namespace
}  // namespace id3sift::walk

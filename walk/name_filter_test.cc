/*
 * Checks which names a filter takes by extension and which it leaves out by glob, from tables of
 * names and expected answers. matchComponents() is then compared with a slow recursive search on
 * random short inputs, and its work on a 200-component path is bounded by the number of glob tries
 * it reports. The glob table uses a new filter per row, while the test of several globs fills one
 * filter step by step, so there the order of the checks matters.
 */
#include "walk/name_filter.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace id3sift::walk {
namespace {

// A filter given no extension takes ".mp3"; once one is added that default is gone, which is why
// `chosen` refuses "a.mp3".
TEST(NameFilter, ExtensionsInAnyCaseReplaceTheDefault) {
  NameFilter plain;
  for (const char* name : {"a.mp3", "a.MP3", "a.Mp3", ".mp3", "x.y.mp3"})
    EXPECT_TRUE(plain.hasExtension(name)) << name;
  // The dot has to match too: "amp3" ends in the right letters but has no dot before them, and
  // "a.mp3.bak" has them in the wrong place.
  for (const char* name : {"mp3", "a.mp3.bak", "amp3", "a.mp4", ""})
    EXPECT_FALSE(plain.hasExtension(name)) << name;

  NameFilter chosen;
  ASSERT_TRUE(chosen.addExtension("FLAC"));
  ASSERT_TRUE(chosen.addExtension(".ogg"));
  // An extension may itself hold a dot. "c.tar.gz" then matches, while "a.gz" lacks the "tar" and
  // "atar.gz" lacks the dot before it.
  ASSERT_TRUE(chosen.addExtension("tar.GZ"));
  ASSERT_TRUE(chosen.addExtension("\xc3\x89t\xc3\xa9"));  // bytes above 0x7F keep their case
  for (const char* name : {"a.flac", "a.Flac", "b.OGG", "c.tar.gz", "d.\xc3\x89T\xc3\xa9"})
    EXPECT_TRUE(chosen.hasExtension(name)) << name;
  for (const char* name : {"a.mp3", "flac", "a.gz", "atar.gz", "a.ogg.x", "d.\xc3\xa9t\xc3\xa9"})
    EXPECT_FALSE(chosen.hasExtension(name)) << name;

  NameFilter refused;
  // An extension needs something after its dot and may not hold "/", which cannot occur in a
  // single name.
  for (const char* bad : {"", ".", "a/b", "/mp3"}) EXPECT_FALSE(refused.addExtension(bad)) << bad;
  EXPECT_TRUE(refused.hasExtension("still.mp3"));  // nothing was added
}

TEST(NameFilter, GlobsMatchNamesOrPathsBelowTheRoot) {
  // `below` is the path of the entry's directory below the root: empty at the root itself,
  // otherwise ending in "/". `excluded` is the expected answer.
  struct Case {
    const char* glob;
    const char* below;
    const char* name;
    bool directory;
    bool excluded;
  };
  const Case cases[] = {
      // Without "/": the name, at any depth, files and directories.
      {"*.bak", "", "a.bak", false, true},
      {"*.bak", "x/y/", "a.bak", false, true},
      {"*.bak", "", "a.bak.mp3", false, false},
      {"Live", "x/", "Live", true, true},
      {"Live", "", "live", true, false},            // case counts
      {"*", "", ".hidden", false, true},            // "*" takes a leading "."
      {"?.mp3", "", "\xc3\xa9.mp3", false, false},  // "?" is one byte
      {"??.mp3", "", "\xc3\xa9.mp3", false, true},
      {"[!a]*", "", "b", false, true},
      {"\\*", "", "*", false, true},  // "\" makes "*" plain
      {"\\*", "", "x", false, false},
      // Ending in "/": directories only.
      {"tmp/", "", "tmp", true, true},
      {"tmp/", "", "tmp", false, false},
      {"t*//", "a/", "tmp", true, true},
      // With "/": the path below the root, "*" within one component.
      {"sub/*.mp3", "", "sub", true, false},
      {"sub/*.mp3", "sub/", "a.mp3", false, true},
      {"sub/*.mp3", "x/sub/", "a.mp3", false, false},  // anchored at the root
      {"/sub", "", "sub", true, true},
      {"/sub", "x/", "sub", true, false},
      {"./sub/", "", "sub", true, true},
      {"*/a.mp3", "x/y/", "a.mp3", false, false},
      {"*/*/a.mp3", "x/y/", "a.mp3", false, true},
      {"a*b/c", "a/x/b/", "c", false, false},
      // "**": any number of directories, none included.
      {"**/Live", "", "Live", true, true},
      {"**/Live", "a/b/", "Live", true, true},
      {"a/**/c.mp3", "a/", "c.mp3", false, true},
      {"a/**/c.mp3", "a/x/y/", "c.mp3", false, true},
      {"a/**/c.mp3", "b/x/", "c.mp3", false, false},
      {"a/**", "", "a", true, true},
      {"a/**", "a/b/", "c", false, true},
      {"**/x/**/y", "p/x/q/r/", "y", false, true},
      {"**/x/**/y", "p/q/r/", "y", false, false},
  };
  // A new filter for each row, so that an exclusion can come only from that row's glob.
  for (const Case& c : cases) {
    NameFilter filter;
    ASSERT_TRUE(filter.addExclude(c.glob)) << c.glob;
    EXPECT_EQ(filter.excludes(c.below, c.name, c.directory), c.excluded)
        << c.glob << " on " << c.below << c.name << (c.directory ? "/" : "");
  }
}

TEST(NameFilter, SeveralGlobsAndGlobsThatMatchNothing) {
  NameFilter filter;
  EXPECT_TRUE(filter.excludesNothing());
  // Refused are globs that name nothing once "/" and "." are set aside, those with a ".."
  // component, and those where a component ends in a lone "\". Three backslashes fail because the
  // first two pair up and the third has nothing to escape.
  for (const char* bad :
       {"", "/", "//", "./", "/./", ".", "..", "a/../b", "a\\", "a\\/b", "\\\\\\"})
    EXPECT_FALSE(filter.addExclude(bad)) << bad;
  EXPECT_TRUE(filter.excludesNothing());
  ASSERT_TRUE(filter.addExclude("*.bak"));
  // While this is false the walker gives its prefetches an empty path instead of building one, so
  // it has to turn true as soon as a glob such as "x/y" needs the path.
  EXPECT_FALSE(filter.looksAtPaths());
  ASSERT_TRUE(filter.addExclude("Live/"));
  ASSERT_TRUE(filter.addExclude("x/y"));
  ASSERT_TRUE(filter.addExclude("a\\\\"));  // an escaped "\" is whole
  EXPECT_TRUE(filter.looksAtPaths());
  EXPECT_TRUE(filter.excludes("q/", "b.bak", false));
  EXPECT_TRUE(filter.excludes("q/", "Live", true));
  EXPECT_TRUE(filter.excludes("x/", "y", false));
  EXPECT_TRUE(filter.excludes("", "a\\", false));
  // The same name was excluded above as a directory; "Live/" leaves a file alone. In the next
  // check "x/y" is anchored at the root, so it does not reach "q/x/y".
  EXPECT_FALSE(filter.excludes("q/", "Live", false));
  EXPECT_FALSE(filter.excludes("q/x/", "y", false));
  EXPECT_FALSE(filter.excludes("", "song.mp3", false));
}

// The matching as a plain backtracking search, to compare with: every way
// each "**" can split the path, one after another.
bool backtracks(const std::vector<std::string>& globs, std::size_t p,
                const std::vector<const char*>& names, std::size_t n) {
  // `p` and `n` index the first glob and the first name not yet matched. With the globs used up, a
  // name left over means no match.
  if (p == globs.size()) return n == names.size();
  if (globs[p] == "**") {
    for (std::size_t k = n; k <= names.size(); ++k) {
      if (backtracks(globs, p + 1, names, k)) return true;
    }
    return false;
  }
  // Other globs take exactly one name. The bounds test comes first so that names[n] exists, and
  // fnmatch needs no path flag because a name here holds no "/".
  return n < names.size() && ::fnmatch(globs[p].c_str(), names[n], 0) == 0 &&
         backtracks(globs, p + 1, names, n + 1);
}

TEST(NameFilter, ComponentsMatchAsEveryWayOfSplittingThePathWould) {
  // Short globs and paths from a few components, where a search of every
  // split is quick.
  const char* globParts[] = {"**", "**", "a", "b", "*", "?", "[ab]b", "a*"};
  const char* nameParts[] = {"a", "b", "ab", "bb"};
  // The fixed seed gives the same rounds on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    // One to six globs against one to seven names; "**" stands twice among the eight parts, so
    // about a quarter of the globs are "**".
    std::vector<std::string> globs(1 + random() % 6);
    for (std::string& glob : globs) glob = globParts[random() % std::size(globParts)];
    std::vector<const char*> names(1 + random() % 7);
    for (const char*& name : names) name = nameParts[random() % std::size(nameParts)];
    std::string shown;
    for (const std::string& glob : globs) shown += glob + "/";
    shown += " on ";
    for (const char* name : names) shown += std::string(name) + "/";
    ASSERT_EQ(matchComponents(globs, names), backtracks(globs, 0, names, 0)) << shown;
  }
}

TEST(NameFilter, ManyDoubleStarsOnADeepPathTryEachNameOncePerGlob) {
  // Eight "**" on a path of 200 components: a search of every split would
  // try some 10^12 of them; each glob is tried on each name at most once.
  std::string path;
  // These 199 directories and the final name make up the 200 components.
  for (int k = 0; k < 199; ++k) path += "a/";
  const std::vector<std::string> globs = {
      "**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b",  // the "a"s fit everywhere
      "**/**/**/**/**/**/**/**/b",
      "**/**/a/**/**/a/**/**/a/**/**/b",
  };
  for (const std::string& glob : globs) {
    NameFilter filter;
    ASSERT_TRUE(filter.addExclude(glob));
    EXPECT_TRUE(filter.excludes(path, "b", false)) << glob;
    EXPECT_FALSE(filter.excludes(path, "c", false)) << glob;

    std::vector<std::string> components;
    // At the last component find() gives npos, which min() turns into the glob's length; `at` then
    // passes the end and the loop stops.
    for (std::size_t at = 0; at < glob.size();) {
      const std::size_t slash = std::min(glob.find('/', at), glob.size());
      components.push_back(glob.substr(at, slash - at));
      at = slash + 1;
    }
    // The same path as above but ending in "c", which the last glob refuses, so no split succeeds
    // and no early match can keep the count low.
    std::vector<const char*> names(199, "a");
    names.push_back("c");
    std::size_t calls = 0;
    EXPECT_FALSE(matchComponents(components, names, &calls)) << glob;
    // The first glob has 16 components, so at most 16 * 200 = 3200 tries are allowed. The check
    // for more than zero shows that the counter is really kept, since an untouched one would pass
    // this bound.
    EXPECT_LE(calls, components.size() * names.size()) << glob;
    EXPECT_GT(calls, 0u) << glob;
  }
}

}  // namespace
}  // namespace id3sift::walk

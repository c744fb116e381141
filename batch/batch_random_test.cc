// Randomized equivalence of id3sift-batch with id3sift: seeded random
// trees (odd names, hidden entries, links to files, directories, FIFOs,
// nowhere and themselves, FIFOs, empty directories) of generated and
// mutated fixture files, walked with random options and a random -j, must
// print exactly what id3sift prints for each file, in the order worked out
// here from the tree as it was made, with the walk's errors at their place.
//
// Time-bounded: trees are made until ID3SIFT_RANDOM_SECONDS (default 6)
// have passed, and at least a few. ID3SIFT_RANDOM_SEED picks the seed; a
// failure names the seed and the tree so it can be made again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <unordered_map>

#include "batch/batch_test_support.h"

namespace id3sift::batch {
namespace {

using namespace id3sift::testing;

// A tree as the test made it: the model the expected walk is worked out
// from, never read back from the disk.
struct Node {
  // describeTree indexes its array of names with these values, so the order File, Directory, Link,
  // Fifo must stay the same in both places.
  enum class Kind { File, Directory, Link, Fifo } kind = Kind::File;
  std::string name;
  std::string contents;                        // File
  std::vector<std::unique_ptr<Node>> children;  // Directory
  // Points into the same tree and owns nothing. It stays valid as vectors of children grow,
  // because each node is its own heap allocation.
  const Node* target = nullptr;                // Link: null when it leads nowhere
  bool selfLink = false;                       // Link: to itself
};

// One generator drives the names, shapes and contents, and the test draws its options from it too.
// A given tree therefore depends on every draw before it, and an added, removed or reordered draw
// changes what a seed produces.
class TreeMaker {
 public:
  explicit TreeMaker(std::uint32_t seed) : random_(seed) {
    for (const fs::path& fixture : fixtureFiles()) fixtures_.push_back(readFile(fixture));
  }

  // The generator is not reseeded here, so each call carries on from the last one and gives a new
  // tree.
  std::unique_ptr<Node> make() {
    directoryLinks_ = 0;
    auto root = std::make_unique<Node>();
    root->kind = Node::Kind::Directory;
    fill(*root, 0);
    // Links go in last, so that they can point anywhere in the tree.
    std::vector<Node*> directories;
    // Filled before any link exists, so a link's target is never itself a link, and expectWalk can
    // resolve it in one step. The root is in both lists: neither is empty, and a link can lead
    // back to the root.
    std::vector<const Node*> targets;
    collect(*root, directories, targets);
    const int links = pick(0, 6);
    for (int k = 0; k < links; ++k) {
      Node& where = *directories[pick(0, static_cast<int>(directories.size()) - 1)];
      auto link = std::make_unique<Node>();
      link->kind = Node::Kind::Link;
      link->name = freshName(where);
      // Of the ten values, 0 makes a link to itself, 1 leaves it leading nowhere, and 2 to 9 give
      // it a target.
      const int what = pick(0, 9);
      if (what == 0) {
        link->selfLink = true;
      } else if (what > 1) {  // 1: leads nowhere
        // A third link to a directory is not drawn again but loses its target, and so becomes one
        // more link that leads nowhere.
        link->target = targets[pick(0, static_cast<int>(targets.size()) - 1)];
        // Links to directories stay few: each is walked again with -L.
        if (link->target->kind == Node::Kind::Directory && ++directoryLinks_ > 2)
          link->target = nullptr;
      }
      where.children.push_back(std::move(link));
    }
    return root;
  }

  // Both ends are included, and low must not exceed high: picking an index from an empty container
  // would ask for 0 to -1.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int percent) { return pick(0, 99) < percent; }

 private:
  // The root is at depth 0 and subdirectories are made only below depth 3, which bounds the
  // recursion. At depth 3 a draw that would have made a directory, such as 10, falls to the next
  // test and makes a FIFO.
  void fill(Node& directory, int depth) {
    const int entries = pick(0, depth == 0 ? 12 : 7);
    for (int k = 0; k < entries; ++k) {
      auto node = std::make_unique<Node>();
      node->name = freshName(directory);
      const int kind = pick(0, 99);
      if (kind < 22 && depth < 3) {
        node->kind = Node::Kind::Directory;
        fill(*node, depth + 1);
      } else if (kind < 26) {
        node->kind = Node::Kind::Fifo;
      } else {
        node->contents = contents();
      }
      directory.children.push_back(std::move(node));
    }
  }

  void collect(Node& node, std::vector<Node*>& directories, std::vector<const Node*>& targets) {
    if (node.kind == Node::Kind::Directory) directories.push_back(&node);
    targets.push_back(&node);
    for (auto& child : node.children) collect(*child, directories, targets);
  }

  // Draws until the name differs from those already in the directory. No piece holds a slash or a
  // NUL, so a name is always one path component, and at least one piece is added, so it is never
  // empty.
  std::string freshName(const Node& directory) {
    for (;;) {
      std::string name = chance(12) ? "." : "";
      static const char* const pieces[] = {
          "a", "B", "song", "Track 01", "z", "-", "_", "~", "\xc3\xa9", "\xff", "\n", "\x1b[1m",
          "\x07", " ", "0", "9", "mp3", ".", "MP3", "x.mp3",
      };
      for (int n = pick(1, 3); n > 0; --n) name += pieces[pick(0, std::size(pieces) - 1)];
      // Repeated entries are weights: six of the twelve are .mp3 in some mix of case. The others
      // nearly match, though "mp3" after a piece "." still makes a name the walk takes.
      static const char* const endings[] = {".mp3", ".mp3", ".mp3", ".MP3", ".Mp3", ".mP3",
                                            "",     ".txt", ".mp3.bak", "mp3", ".mp4", ".mp"};
      name += endings[pick(0, std::size(endings) - 1)];
      // The piece "." with the empty ending gives these two names, which every directory already
      // has for itself and its parent.
      if (name == "." || name == "..") continue;
      bool taken = false;
      for (const auto& child : directory.children) taken = taken || child->name == name;
      if (!taken) return name;
    }
  }

  // Fixture files as they are, cut, with bytes changed, spliced, or made
  // from frame IDs and text.
  std::string contents() {
    const std::string& base = fixtures_[pick(0, static_cast<int>(fixtures_.size()) - 1)];
    std::string out = base;
    switch (pick(0, 7)) {
      case 0: break;
      case 1: out.resize(pick(0, static_cast<int>(base.size()))); break;
      case 2:
        for (int n = pick(1, 40); n > 0; --n)
          out[pick(0, static_cast<int>(out.size()) - 1)] = static_cast<char>(pick(0, 255));
        break;
      case 3: {
        const std::string& other = fixtures_[pick(0, static_cast<int>(fixtures_.size()) - 1)];
        // The head of one file meets the tail of another at unrelated offsets. Either part may be
        // empty, and both may come from the same fixture.
        out = base.substr(0, pick(0, static_cast<int>(base.size()))) +
              other.substr(pick(0, static_cast<int>(other.size())));
        break;
      }
      case 4: {
        static const char* const ids[] = {"TDRC", "TYER", "TALB", "TIT2", "TPE1",
                                          "TSSE", "APIC", "TXXX", "LAME3", "Lavc"};
        // Just the identifier and major version of an ID3v2 header. The bytes where its flags and
        // size belong are whatever the loop appends, and with no rounds the file ends after these
        // four bytes.
        out = "ID3\x04";
        for (int n = pick(0, 14); n > 0; --n) {
          out += ids[pick(0, std::size(ids) - 1)];
          out += std::string(static_cast<std::size_t>(pick(0, 7)), '\0');
          // Starts at 1 so that the text holds no NUL; zero bytes come only from the run after the
          // ID.
          for (int c = pick(0, 40); c > 0; --c) out += static_cast<char>(pick(1, 255));
        }
        break;
      }
      case 5: out.clear(); break;
      case 6:
        out.assign(static_cast<std::size_t>(pick(0, 20000)), '\0');
        for (char& c : out) c = static_cast<char>(pick(0, 255));
        break;
      case 7: out.insert(pick(0, static_cast<int>(out.size())), "TXXX\0\0\0\x05\0\0\x03comment"); break;
    }
    return out;
  }

  std::mt19937 random_;
  std::vector<std::string> fixtures_;
  int directoryLinks_ = 0;
};

// Makes `node` (a child of the directory `path`) on the disk.
void build(const Node& node, const fs::path& path,
           const std::unordered_map<const Node*, fs::path>& places) {
  // An ASSERT here returns from this call alone and the callers above carry on, so the test must
  // check for a fatal failure once the whole tree is built.
  switch (node.kind) {
    case Node::Kind::File: writeFile(path, node.contents); break;
    case Node::Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; break;
    case Node::Kind::Directory:
      fs::create_directories(path);
      for (const auto& child : node.children) build(*child, path / child->name, places);
      break;
    case Node::Kind::Link:
      if (node.selfLink) {
        // The link holds its own name, relative to its own directory, so resolving it leads back
        // to it until the system gives up.
        fs::create_symlink(node.name, path);
      } else {
        // The target may not be on the disk yet, which is why places must already cover the whole
        // tree. freshName cannot make the other name, so that link stays dangling.
        fs::create_symlink(node.target ? places.at(node.target) : fs::path("nowhere-at-all"), path);
      }
      break;
  }
}

// Records where each node will be, the root included, without touching the disk.
void place(const Node& node, const fs::path& path, std::unordered_map<const Node*, fs::path>& places) {
  places[&node] = path;
  for (const auto& child : node.children) place(*child, path / child->name, places);
}

struct Walk {
  bool hidden = false, allFiles = false, follow = false;
};

// What one run must give: files become the standard output through expectedReports, err is
// compared byte for byte, and failed means exit status 1.
struct Expected {
  std::vector<std::string> files;  // paths as printed, in order
  std::string err;
  bool failed = false;
};

bool takesName(const std::string& name, const Walk& walk) {
  if (walk.allFiles) return true;
  // Also keeps the subtraction below from wrapping around. "mp3" stops here, "x.MP3" passes as
  // ".mp3", and "x.mp3.bak" fails on ".bak".
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // The names hold bytes above 0x7f, which may be negative as char, and tolower is undefined for
  // such values.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".mp3";
}

void error(Expected& expected, const std::string& path, const std::string& reason) {
  expected.err += "id3sift-batch: " + path + ": " + reason + "\n";
  expected.failed = true;
}

// The walk worked out from the model: names in byte order, a directory's
// contents at its place, the filters, links, and loops against the
// directories on the current path.
void expectWalk(const Node& directory, const std::string& prefix, const Walk& walk,
                std::vector<const Node*>& onPath, Expected& expected) {
  std::vector<const Node*> children;
  for (const auto& child : directory.children) children.push_back(child.get());
  // Names are compared, not whole paths: a directory "a" comes before "a.mp3", so "a/x.mp3" is
  // printed first although "." sorts before "/". std::string compares bytes as unsigned, which
  // puts "\xff" last.
  std::sort(children.begin(), children.end(),
            [](const Node* a, const Node* b) { return a->name < b->name; });
  for (const Node* child : children) {
    // Comes before the link checks, so a hidden broken link gives no error either.
    if (child->name[0] == '.' && !walk.hidden) continue;
    const std::string path = prefix + child->name;
    const Node* node = child;
    if (child->kind == Node::Kind::Link) {
      if (child->selfLink || child->target == nullptr) {
        // A broken link counts only where its name would be taken: "x.txt" leading nowhere is
        // passed over in silence unless all files are wanted.
        if (takesName(child->name, walk))
          error(expected, path,
                child->selfLink ? "Too many levels of symbolic links" : "No such file or directory");
        continue;
      }
      // From here node says what the entry is, while child still gives its name and path. A link
      // "a.mp3" to "b.txt" is taken, and a link "b.txt" to "a.mp3" is not.
      node = child->target;
      if (node->kind == Node::Kind::Directory && !walk.follow) continue;
    }
    switch (node->kind) {
      case Node::Kind::File:
        if (takesName(child->name, walk)) expected.files.push_back(path);
        break;
      case Node::Kind::Directory:
        // Compares nodes, not paths, and only with the directories now open, so one reached twice
        // by separate ways is walked twice without error. Real directories need the check too: a
        // link to d/e that holds a link to d meets e again as a plain child of d.
        if (std::find(onPath.begin(), onPath.end(), node) != onPath.end()) {
          error(expected, path, "File system loop detected");
          break;
        }
        onPath.push_back(node);
        expectWalk(*node, path + "/", walk, onPath, expected);
        onPath.pop_back();
        break;
      // A FIFO is left out without an error, even under -a and through a link. The Link case is
      // there for the switch, since links were resolved or skipped above.
      case Node::Kind::Fifo:
      case Node::Kind::Link: break;
    }
  }
}

std::string describeTree(const Node& node, const std::string& indent = "") {
  std::string text;
  for (const auto& child : node.children) {
    std::string shown;
    for (const char c : child->name) {
      shown += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                   ? "\\x" + std::to_string(static_cast<unsigned char>(c))
                   : std::string(1, c);
    }
    const char* kinds[] = {"file", "dir", "link", "fifo"};
    text += indent + kinds[static_cast<int>(child->kind)] + " '" + shown + "'";
    if (child->kind == Node::Kind::File) text += " " + std::to_string(child->contents.size()) + " bytes";
    if (child->kind == Node::Kind::Link)
      text += child->selfLink ? " -> itself" : child->target ? " -> a node" : " -> nowhere";
    // Links have no children of their own, so this does not follow them and ends even when the
    // tree has loops.
    text += "\n" + describeTree(*child, indent + "  ");
  }
  return text;
}

// Where `actual` first differs from `expected`, with some bytes around.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  // Given both ends, mismatch stops at the shorter text, so when one is a prefix of the other the
  // difference is at its length.
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const std::size_t at = static_cast<std::size_t>(a - actual.begin());
  // Never beyond the end of either text, so substr cannot throw. A difference at byte 1000 shows
  // bytes 800 to 1099 of both.
  const std::size_t from = at < 200 ? 0 : at - 200;
  return "first difference at byte " + std::to_string(at) + " of " +
         std::to_string(actual.size()) + " (expected " + std::to_string(expected.size()) +
         ")\nactual:   ..." + actual.substr(from, 300) + "\nexpected: ..." +
         expected.substr(from, 300);
}

TEST(BatchRandom, RandomTreesPrintWhatIdToolPrintsForEachFileInOrder) {
  const char* seedText = std::getenv("ID3SIFT_RANDOM_SEED");
  const char* secondsText = std::getenv("ID3SIFT_RANDOM_SECONDS");
  // Base 0 lets the seed be given in decimal, as the failure message prints it, or in hexadecimal
  // with 0x.
  const std::uint32_t seed = seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 0))
                                      : 0x1d35f7u;
  const double seconds = secondsText ? std::strtod(secondsText, nullptr) : 6.0;
  // Even a bound of 0 seconds makes 8 trees, and a long one stops at 400.
  constexpr int kFewest = 8, kMost = 400;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

  // Shared by all trees, so making tree 57 again means making the 57 before it: the time bound
  // must be long enough to get there.
  TreeMaker maker(seed);
  int trees = 0;
  for (; trees < kMost && (trees < kFewest || std::chrono::steady_clock::now() < until); ++trees) {
    ScratchDir scratch;
    const std::unique_ptr<Node> tree = maker.make();
    std::unordered_map<const Node*, fs::path> places;
    const fs::path root = scratch / "tree";
    // Must come before build, which looks up link targets here.
    place(*tree, root, places);
    build(*tree, root, places);
    if (::testing::Test::HasFatalFailure()) return;

    Walk walk;
    walk.hidden = maker.chance(30);
    walk.allFiles = maker.chance(25);
    walk.follow = maker.chance(40);
    const int jobsChoices[] = {1, 1, 2, 3, 4, 7, 16, 64};
    const int jobs = jobsChoices[maker.pick(0, std::size(jobsChoices) - 1)];
    std::vector<std::string> args;
    if (walk.hidden) args.push_back("--hidden");
    if (walk.allFiles) args.push_back("-a");
    // The spelling is drawn only when links are followed, so the number of draws differs from tree
    // to tree.
    if (walk.follow) args.push_back(maker.chance(50) ? "-L" : "--follow");
    args.push_back("-j" + std::to_string(jobs));
    // The root as an absolute path, with a trailing slash, or relative.
    RunOptions options;
    options.deadline = 30;
    std::string rootArg;
    switch (maker.pick(0, 3)) {
      case 0: rootArg = root.string(); break;
      case 1: rootArg = root.string() + "/"; break;
      case 2: rootArg = "tree"; break;
      case 3: rootArg = "./tree/"; break;
    }
    // Both programs then run in the scratch directory, so a relative path means the same file to
    // each and is printed alike.
    if (!rootArg.starts_with('/')) options.workingDirectory = scratch.path().string();
    args.push_back(rootArg);

    Expected expected;
    // The root counts as open from the start, so a link back to it is already a loop.
    std::vector<const Node*> onPath = {tree.get()};
    // The prefix keeps the root as it was typed: "tree" gives "tree/a.mp3" and "./tree/" gives
    // "./tree/a.mp3", with no doubled slash.
    expectWalk(*tree, rootArg.ends_with('/') ? rootArg : rootArg + "/", walk, onPath, expected);

    const RunResult r = runBatch(args, options);
    std::string command = "id3sift-batch";
    for (const std::string& arg : args) command += " " + arg;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", tree " + std::to_string(trees) + ": " +
                 command + "\n" + describeTree(*tree));
    ASSERT_FALSE(r.hung);
    const std::string expectedOut = expectedReports(expected.files, options.workingDirectory);
    // Compared with == so that a failure prints the bytes around the first difference rather than
    // both outputs whole.
    ASSERT_TRUE(r.out == expectedOut) << firstDifference(r.out, expectedOut);
    ASSERT_TRUE(r.err == expected.err) << firstDifference(r.err, expected.err);
    ASSERT_EQ(r.status, expected.failed ? 1 : 0);
  }
  RecordProperty("trees", trees);
}

}  // namespace
}  // namespace id3sift::batch

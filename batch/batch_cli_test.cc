// Process tests of id3sift-batch: the walk's order and filters on a
// generated tree, checked against id3sift run on each file; JSON Lines
// against the report lines; the command line; errors and output streams.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>

#include "batch/batch_test_support.h"
#include "report/report_lines.h"
#include "scan/scan.h"
#include "scan/test_bytes.h"

namespace id3sift::batch {

using report::FrameLine;
using report::ReportLines;
using report::collectReportLines;
using report::frameLineId;
using report::kFrameLineCount;
using scanner::ScanState;
using scanner::kWindowSize;
using scanner::scanBytes;

namespace {

using namespace id3sift::testing;

// Ends each usage error below, after the line that names the mistake.
const std::string kTryHelp = "Try 'id3sift-batch --help' for more information.\n";

// A tree with every kind of entry the walk must order, take or leave.
class BatchTree : public ::testing::Test {
 protected:
  // The FIFO is checked here because a tree without it would let the -a case pass while proving
  // nothing about pipes. The asserts are fatal, so a test body does not run on a tree that is not
  // as expected.
  void SetUp() override {
    ASSERT_GE(fixtureFiles().size(), 4u);
    makeOddTree(root());
    ASSERT_TRUE(fs::is_fifo(root() / "pipe.mp3"));
  }
  fs::path root() const { return scratch_.path() / "tree"; }
  // Joined as plain strings, so names with a newline or bytes that are not UTF-8 stay exactly as
  // the tool has to print them.
  std::string under(const std::string& name) const { return root().string() + "/" + name; }
  std::vector<std::string> paths(const std::vector<std::string>& names) const {
    std::vector<std::string> all;
    for (const std::string& name : names) all.push_back(under(name));
    return all;
  }
  // The one error a walk of the whole tree gives. It is also why those runs end with status 1
  // although every other file is reported.
  std::string danglingError() const {
    return "id3sift-batch: " + under("dangling.mp3") + ": No such file or directory\n";
  }
  // googletest builds a new fixture object for each test, so each one has its own tree.
  ScratchDir scratch_;
};

// The walk's order worked out by hand: strcmp order (upper case before
// lower, '\n' and ' ' early, bytes above 0x7F last), a directory's contents
// at its place.
const std::vector<std::string> kTaken = {
    "A dir/a.mp3", "A dir/b.MP3", "Z.Mp3",  "a.mp3",      "b\nnew line.mp3",
    "c\xc3\xa9.mp3", /* dangling.mp3: an error */ "link-to-file.mp3",
    "sub/deeper/d.mp3", "sub/e.mp3", "zz\xff.mp3",
};

// One job and eight must give the same bytes: the order of the output may not depend on which file
// is finished first.
TEST_F(BatchTree, ReportsEqualIdToolOverTheWalkOrder) {
  const std::string expected = expectedReports(paths(kTaken));
  for (const char* jobs : {"-j1", "-j8"}) {
    const RunResult r = runBatch({jobs, root().string()});
    EXPECT_FALSE(r.hung) << jobs;
    EXPECT_EQ(r.out, expected) << jobs;
    EXPECT_EQ(r.err, danglingError()) << jobs;
    EXPECT_EQ(r.status, 1) << jobs;
  }
}

// Each option adds names to the plain walk at the place where strcmp order puts them, and the
// reports must follow that widened list exactly.
TEST_F(BatchTree, OptionsWidenTheWalk) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> names;
  };
  // Takes the list by value and returns the widened copy, so kTaken stays as it is and calls can
  // be nested.
  auto with = [](std::vector<std::string> names, std::size_t at,
                 const std::vector<std::string>& more) {
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
    return names;
  };
  // An index counts in the list as widened so far. For -a, a.mp3.bak goes in at 4 and moves
  // sub/deeper/d.mp3 from 7 to 8, which is where mp3 and notes.txt then go. The link-to-dir
  // entries go in at 6, ahead of link-to-file.mp3, as 'd' sorts before 'f'.
  const Case cases[] = {
      {{"--hidden"}, with(kTaken, 0, {".hidden.mp3", ".hiddendir/x.mp3"})},
      {{"-L"}, with(kTaken, 6, {"link-to-dir/a.mp3", "link-to-dir/b.MP3"})},
      {{"--follow", "-j3"}, with(kTaken, 6, {"link-to-dir/a.mp3", "link-to-dir/b.MP3"})},
      // Every regular file: the FIFO is still never opened.
      {{"-a"}, with(with(with(kTaken, 4, {"a.mp3.bak"}), 8, {"mp3", "notes.txt"}), 0, {})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(root().string() + "/");  // a trailing slash gets no second one
    const RunResult r = runBatch(args);
    std::string label;
    for (const std::string& a : c.options) label += a + " ";
    EXPECT_FALSE(r.hung) << label;
    EXPECT_EQ(r.out, expectedReports(paths(c.names))) << label;
    EXPECT_EQ(r.err, danglingError()) << label;
    EXPECT_EQ(r.status, 1) << label;
  }
}

// A plain walk leaves out notes.txt, .hidden.mp3 and mp3, but naming them is enough to have them
// scanned. The dangling link is not reached from these paths, so stderr is empty and the status 0.
TEST_F(BatchTree, NamedPathsAreScannedWhateverTheirName) {
  // Files named by the user are scanned as id3sift would, in argument
  // order; a directory among them is walked at its place.
  const std::vector<std::string> named = {under("notes.txt"), under(".hidden.mp3"),
                                          under("sub"), under("mp3")};
  const RunResult r = runBatch(named);
  EXPECT_EQ(r.out, expectedReports({named[0], named[1], under("sub/deeper/d.mp3"),
                                    under("sub/e.mp3"), named[3]}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Paths come out with "./" in front, as if "." had been given. The expected reports are made in
// the same directory, so that the printed paths agree.
TEST_F(BatchTree, WithNoPathTheWorkingDirectoryIsWalked) {
  RunOptions here;
  here.workingDirectory = (root() / "sub").string();
  const RunResult r = runBatch({}, here);
  EXPECT_EQ(r.out, expectedReports({"./deeper/d.mp3", "./e.mp3"}, here.workingDirectory));
  EXPECT_EQ(r.status, 0);
}

// ---------------------------------------------------------------- JSON

// A small JSON reader for the values the records hold: strings, numbers,
// arrays, objects. Throws on anything malformed.
struct Json {
  // String is the default, so the reader sets kind only for the other three.
  enum class Kind { String, Number, Array, Object } kind = Kind::String;
  std::string text;
  double number = 0;
  // A std::vector may be declared with an element type that is still incomplete, which lets a Json
  // hold others.
  std::vector<Json> items;    // of an array
  std::vector<std::string> keys;  // of an object, with its values in items
  // Pairs keys[k] with items[k], so the reader must add to both in step. Of a repeated key the
  // first value is kept. Each call builds a new map of copies, so callers keep the result in a
  // variable.
  std::map<std::string, Json> members() const {
    std::map<std::string, Json> byKey;
    for (std::size_t k = 0; k < keys.size(); ++k) byKey.emplace(keys[k], items[k]);
    return byKey;
  }
};

// A recursive descent over one text, with at_ as the only position. It does not skip whitespace
// between tokens, so records have to be written compactly. The text is only viewed and must
// outlive the reader; the values returned own their strings.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  // The value must use up the whole text, so a second record or a newline left on the same line is
  // an error.
  Json document() {
    Json value = read();
    if (at_ != text_.size()) throw std::runtime_error("trailing bytes");
    return value;
  }

 private:
  // Every look at the next byte goes through this bounds check, so a record cut short throws
  // instead of being read past its end.
  char peek() {
    if (at_ >= text_.size()) throw std::runtime_error("cut short");
    return text_[at_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++at_;
  }
  // Returns the string with its escapes resolved. Bytes from 0x80 up are copied unchanged; whether
  // they form valid UTF-8 is a separate question, which isUtf8 answers for the whole output.
  std::string readString() {
    expect('"');
    std::string out;
    for (;;) {
      const auto c = static_cast<unsigned char>(peek());
      ++at_;
      if (c == '"') return out;
      // JSON requires control bytes inside a string to be escaped, so a raw one means the writer
      // missed it.
      if (c < 0x20) throw std::runtime_error("raw control byte in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = peek();
      ++at_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Four hex digits follow: 001b gives 0x1B, which is a single byte of output. From 0x80
          // up a code would have to be encoded as UTF-8, so it is refused; such characters are
          // expected as raw bytes.
          const unsigned code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
          at_ += 4;
          if (code >= 0x80) throw std::runtime_error("only ASCII escapes are expected");
          out += static_cast<char>(code);
          break;
        }
        default: throw std::runtime_error("bad escape");
      }
    }
  }
  // The first byte decides the kind of value, and arrays and objects call this method again for
  // their parts. Each branch leaves at_ just after its value, which the caller relies on to find
  // the next ',' or closing bracket.
  Json read() {
    Json value;
    const char c = peek();
    if (c == '"') {
      value.text = readString();
    } else if (c == '[') {
      value.kind = Json::Kind::Array;
      ++at_;
      // The empty array needs its own test, because the loop below starts by reading a value.
      if (peek() == ']') {
        ++at_;
        return value;
      }
      for (;;) {
        value.items.push_back(read());
        if (peek() == ']') break;
        expect(',');
      }
      ++at_;
    } else if (c == '{') {
      value.kind = Json::Kind::Object;
      ++at_;
      // There is no such test for objects: a key is read at once, so {} throws. The records
      // checked here have at least a path.
      for (;;) {
        value.keys.push_back(readString());
        expect(':');
        value.items.push_back(read());
        if (peek() == '}') break;
        expect(',');
      }
      ++at_;
    } else {
      value.kind = Json::Kind::Number;
      std::size_t used = 0;
      // Anything else has to be a number. stod throws when no number starts here, and used tells
      // how many characters it took, so that at_ can step over them.
      value.number = std::stod(std::string(text_.substr(at_)), &used);
      at_ += used;
    }
    return value;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// Keeps the bits not yet written in the low end of bits and their number in count. Each character
// adds 6, and once 8 or more are there the top 8 go out. For "Zg==" the digits are 25 and 32,
// making 1632 in 12 bits; shifted right by 4 that is 102, the letter f, and the 4 bits left over
// are dropped at '='. The text is assumed to be base64.
std::string decodeBase64(std::string_view text) {
  const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      // Bits already written are not cleared from bits, so the mask is needed to keep them out of
      // the byte.
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// The bytes a JSON string stands for.
std::string bytesOf(const Json& value) {
  // 7 is the length of the "base64:" mark, which itself is not part of the encoded text.
  if (value.text.starts_with("base64:")) return decodeBase64(value.text.substr(7));
  return value.text;
}

bool isUtf8(std::string_view bytes) {
  // Enough for the check: the decoder rejects what is not well formed.
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The number of continuation bytes that the lead byte calls for, or -1 for a byte that cannot
    // start a sequence.
    const int more = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                                    : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    // For a longer sequence, i + more is the index of its last byte and must lie below the size.
    // E2 82 at the very end has i + 2 equal to the size and fails, so the loop below does not read
    // past the end.
    if (more < 0 || i + static_cast<std::size_t>(more) >= bytes.size() + (more == 0)) return false;
    for (int k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
        return false;
    }
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// Compares each JSON record with a scan of the same file made in this process, at one job and at
// eight. Records must come in walk order, one to a line.
TEST_F(BatchTree, JsonLinesMirrorTheReportLines) {
  std::vector<std::string> expectedPaths = paths(kTaken);
  // Unlike the report format, JSON Lines gives a file that cannot be opened a record at its place
  // in the order: index 6, between the accented name and link-to-file.mp3. The message on stderr
  // comes as well.
  expectedPaths.insert(expectedPaths.begin() + 6, under("dangling.mp3"));
  for (const char* jobs : {"-j1", "-j8"}) {
    const RunResult r = runBatch({jobs, "--format=jsonl", root().string()});
    EXPECT_EQ(r.err, danglingError());
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(isUtf8(r.out)) << "output is not valid UTF-8";
    std::vector<std::string> lines;
    // Splitting at each newline works only if newlines inside values are escaped. The file named
    // "b\nnew line.mp3" puts that to the test, as a raw newline would give one line too many.
    for (std::size_t at = 0; at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "an unended line";
      lines.push_back(r.out.substr(at, end - at));
      at = end + 1;
    }
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), expectedPaths.size()) << jobs;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Json record = JsonReader(lines[k]).document();
      ASSERT_EQ(record.kind, Json::Kind::Object);
      const std::map<std::string, Json> members = record.members();
      EXPECT_EQ(bytesOf(members.at("path")), expectedPaths[k]) << lines[k];
      // An error record has no frames to compare, so the rest of the loop is left out for it.
      if (expectedPaths[k] == under("dangling.mp3")) {
        EXPECT_EQ(members.at("error").text, "Dangling symbolic link");
        EXPECT_EQ(members.at("reason").text, "No such file or directory");
        continue;
      }
      // The same file scanned here: every printed line is a key, and no
      // other key is there.
      ScanState state;
      // The expected keys come from the first kWindowSize bytes alone, so a frame reported from
      // beyond them would fail the comparison.
      scanBytes(readFile(expectedPaths[k]).substr(0, kWindowSize), state);
      const ReportLines want = collectReportLines(state);
      // Starts at 1 for "path", then counts each key the record ought to have.
      std::size_t keys = 1;
      for (std::size_t f = 0; f < kFrameLineCount; ++f) {
        const std::string id(frameLineId(static_cast<FrameLine>(f)));
        if (!want.frames[f]) {
          EXPECT_EQ(members.count(id), 0u) << id;
          continue;
        }
        ++keys;
        ASSERT_EQ(members.count(id), 1u) << id;
        EXPECT_EQ(bytesOf(members.at(id)), *want.frames[f]) << id;
      }
      // User texts bring two keys, the count and the array. A file without them adds neither to
      // the expected number.
      if (want.userTextCount > 0) {
        keys += 2;
        EXPECT_EQ(members.at("TXXXCount").number, want.userTextCount);
        const Json& texts = members.at("TXXX");
        ASSERT_EQ(texts.items.size(), want.userTexts.size());
        for (std::size_t t = 0; t < texts.items.size(); ++t)
          EXPECT_EQ(bytesOf(texts.items[t]), want.userTexts[t].text);
      }
      // With each expected key already found, an equal total shows that there are no others. A
      // path, three frames and some user texts make 1 + 3 + 2 = 6.
      EXPECT_EQ(members.size(), keys) << lines[k];
    }
  }
}

TEST(BatchJson, ANonUtf8ValueAndPathRoundTripThroughBase64) {
  ScratchDir scratch;
  // A UTF-16 user text (raw bytes in the report) in a file whose name is
  // ISO-8859-1.
  const fs::path file = scratch / "caf\xe9.mp3";
  // FF FE is the byte order mark of little-endian UTF-16, and 41 00 E9 00 are two characters after
  // it. FF and FE do not occur in UTF-8, so the value has to go through base64. In the file name,
  // E9 followed by '.' is not well formed either.
  writeFile(file, bytes("'TXXX' 00 00 00 10 00 00 01 'purl' 00 FF FE 41 00 E9 00 'TIT2'"));
  const RunResult r = runBatch({"-f", "jsonl", file.string()});
  ASSERT_EQ(r.status, 0);
  // The last byte is cut off because document() refuses a trailing newline. The temporary string
  // lasts until the end of this statement, and the Json owns copies of what it read.
  const Json record = JsonReader(r.out.substr(0, r.out.size() - 1)).document();
  const std::map<std::string, Json> members = record.members();
  EXPECT_TRUE(members.at("path").text.starts_with("base64:"));
  EXPECT_EQ(bytesOf(members.at("path")), file.string());
  ScanState state;
  scanBytes(readFile(file), state);
  const ReportLines want = collectReportLines(state);
  // Both sizes are asserted before the first elements are used.
  ASSERT_EQ(want.userTexts.size(), 1u);
  ASSERT_EQ(members.at("TXXX").items.size(), 1u);
  EXPECT_TRUE(members.at("TXXX").items[0].text.starts_with("base64:"));
  EXPECT_EQ(bytesOf(members.at("TXXX").items[0]), want.userTexts[0].text);
}

// ---------------------------------------------------------------- command line

struct Expected {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // Has a default so that cases which give nothing on standard input can leave it out.
  std::string input = {};
};

// Runs one case and compares both streams and the status exactly, so an extra message fails as
// surely as a missing one. The label puts each argument in brackets, which keeps empty ones and
// those with spaces apart.
void expectRun(const Expected& e, const std::string& workingDirectory = {}) {
  RunOptions options;
  options.input = e.input;
  options.workingDirectory = workingDirectory;
  const RunResult r = runBatch(e.args, options);
  std::string label;
  for (const std::string& a : e.args) label += "[" + a + "]";
  EXPECT_FALSE(r.hung) << label;
  EXPECT_EQ(r.out, e.out) << label;
  EXPECT_EQ(r.err, e.err) << label;
  EXPECT_EQ(r.status, e.status) << label;
}

TEST(BatchCommandLine, OptionsAndTheirErrors) {
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  writeFile(scratch / "one.mp3", readFile(fixtureFiles()[0]));
  writeFile(scratch / "-dash.mp3", readFile(fixtureFiles()[1]));
  // The empty line must be skipped, and -dash.mp3 must be taken as a path, although on the command
  // line it would be read as options.
  writeFile(scratch / "list.txt", "one.mp3\n\n-dash.mp3\n");
  // The length is given because a string made from a plain literal would end at the first NUL: 9 +
  // 2 + 7 = 18. The doubled NUL makes an empty entry, and the last name has no NUL after it.
  writeFile(scratch / "list.nul", std::string("-dash.mp3\0\0one.mp3", 18));
  // Made in the same directory as the runs below, since the path is printed as it was given.
  const std::string one = expectedReports({"one.mp3"}, dir);
  const std::string dash = expectedReports({"-dash.mp3"}, dir);
  const std::string version = "id3sift-batch " ID3SIFT_VERSION_TEXT "\n";
  // The help text is taken from the tool itself and only its usage line is checked here. The -h
  // case then has to print the same text.
  const RunResult help = runBatch({"--help"});
  ASSERT_EQ(help.status, 0);
  ASSERT_NE(help.out.find("Usage: id3sift-batch [OPTION]... [PATH]..."), std::string::npos);
  auto usage = [](const std::string& message) {
    return "id3sift-batch: " + message + "\n" + kTryHelp;
  };
  // Where options repeat or contradict each other, the last one wins: -fjsonl followed by
  // --format=report prints a report. Every mistake in the command line, and a list that cannot be
  // read, leaves stdout empty and ends with status 2, even when a good file is named too.
  const Expected cases[] = {
      {{"-h"}, help.out, "", 0},
      {{"-v"}, version, "", 0},
      {{"--version", "one.mp3"}, version, "", 0},
      {{"one.mp3", "--version"}, version, "", 0},  // options anywhere, as GNU tools
      {{"one.mp3"}, one, "", 0},
      {{"-j", "3", "one.mp3"}, one, "", 0},
      {{"--jobs=1024", "one.mp3"}, one, "", 0},
      {{"-fjsonl", "--format=report", "one.mp3"}, one, "", 0},
      {{"--no-progress", "--progress", "--no-progress", "one.mp3"}, one, "", 0},
      {{"--", "-dash.mp3"}, dash, "", 0},
      {{"-T", "list.txt"}, one + dash, "", 0},
      {{"one.mp3", "--files-from=list.txt"}, one + one + dash, "", 0},
      {{"-0", "-T", "list.nul"}, dash + one, "", 0},
      {{"-T", "-"}, dash + one, "", 0, "-dash.mp3\none.mp3"},
      {{"-0T-"}, one, "", 0, std::string("one.mp3\0", 8)},
      {{"-j", "0", "one.mp3"}, "", usage("invalid number of jobs '0' (1 to 1024)"), 2},
      {{"-j1025", "one.mp3"}, "", usage("invalid number of jobs '1025' (1 to 1024)"), 2},
      {{"--jobs=2x"}, "", usage("invalid number of jobs '2x' (1 to 1024)"), 2},
      {{"-j"}, "", usage("option requires an argument -- 'j'"), 2},
      {{"--format"}, "", usage("option '--format' requires an argument"), 2},
      {{"--format=xml"}, "", usage("invalid format 'xml' (report or jsonl)"), 2},
      {{"-q"}, "", usage("invalid option -- 'q'"), 2},
      {{"--nope"}, "", usage("unrecognized option '--nope'"), 2},
      {{"-dash.mp3"}, "", usage("invalid option -- 'd'"), 2},
      {{"-T", "missing.txt"}, "", "id3sift-batch: cannot read missing.txt: No such file or directory\n", 2},
      {{"-T", "."}, "", "id3sift-batch: cannot read .: Is a directory\n", 2},
  };
  for (const Expected& e : cases) expectRun(e, dir);
}

// A file that cannot be opened costs only itself: the next path is still scanned and the status is
// 1, not the 2 of a usage error. In JSON the two kinds of failure have different "error" texts,
// while the line on stderr has the same form for both.
TEST(BatchCommandLine, ErrorsGoToStandardErrorAndTheRunGoesOn) {
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  writeFile(scratch / "one.mp3", readFile(fixtureFiles()[0]));
  // The target is never created, so the link dangles.
  fs::create_symlink("gone.mp3", scratch / "dangling.mp3");
  const std::string one = expectedReports({"one.mp3"}, dir);
  const Expected cases[] = {
      {{"missing.mp3", "one.mp3"}, one, "id3sift-batch: missing.mp3: No such file or directory\n", 1},
      {{"dangling.mp3", "one.mp3"}, one, "id3sift-batch: dangling.mp3: No such file or directory\n", 1},
      {{"-f", "jsonl", "missing.mp3"},
       R"({"path":"missing.mp3","error":"Unable to open file","reason":"No such file or directory"})"
       "\n",
       "id3sift-batch: missing.mp3: No such file or directory\n", 1},
      {{"-f", "jsonl", "dangling.mp3"},
       R"({"path":"dangling.mp3","error":"Dangling symbolic link","reason":"No such file or directory"})"
       "\n",
       "id3sift-batch: dangling.mp3: No such file or directory\n", 1},
  };
  for (const Expected& e : cases) expectRun(e, dir);
}

TEST(BatchOutput, WritesThatFailStopTheRun) {
  ScratchDir scratch;
  // Numbers from 1000 give all names the same width, so they sort in the order of k. k % 4 needs
  // at least four fixture files.
  for (int k = 0; k < 200; ++k) writeFile(scratch / ("f" + std::to_string(1000 + k) + ".mp3"), readFile(fixtureFiles()[k % 4]));
  for (const char* jobs : {"-j1", "-j4"}) {
    // Writes to /dev/full fail with ENOSPC. The message is compared exactly, so it must appear
    // once and not once per job or per file.
    RunOptions full;
    full.out = Stream::DevFull;
    const RunResult onFull = runBatch({jobs, scratch.path().string()}, full);
    EXPECT_EQ(onFull.err, "id3sift-batch: Unable to write output: No space left on device\n");
    EXPECT_EQ(onFull.status, 2);

    // With stdout closed from the start, the error is EBADF, reported in the same form.
    RunOptions closed;
    closed.out = Stream::Closed;
    const RunResult onClosed = runBatch({jobs, scratch.path().string()}, closed);
    EXPECT_EQ(onClosed.err, "id3sift-batch: Unable to write output: Bad file descriptor\n");
    EXPECT_EQ(onClosed.status, 2);

    // When nobody reads the pipe, the default action of SIGPIPE ends the process, as it does for
    // other filters, and nothing is printed.
    RunOptions gone;
    gone.out = Stream::NoReader;
    const RunResult onGone = runBatch({jobs, scratch.path().string()}, gone);
    EXPECT_EQ(onGone.signal, SIGPIPE);
    EXPECT_EQ(onGone.err, "");

    // With the signal ignored, the write itself fails. The reader's leaving is still not worth a
    // message, but the status shows that the output is incomplete.
    gone.ignoreSigpipe = true;
    const RunResult quiet = runBatch({jobs, scratch.path().string()}, gone);
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(quiet.err, "");
  }
}

TEST(BatchOutput, TerminalsSeeCaretsInPathsAndValues) {
  ScratchDir scratch;
  // ESC ] 0 ; x BEL is the sequence by which a terminal has its window title set, here placed in a
  // file name.
  const std::string name = "t\x1b]0;x\a.mp3";
  writeFile(scratch / name, bytes("'TXXX' 00 'comment' 00 'a' 1B 'b' 07 'TIT2'"));
  RunOptions tty;
  tty.out = Stream::Terminal;
  tty.workingDirectory = scratch.path().string();
  const RunResult r = runBatch({"."}, tty);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
  // Caret notation flips bit 0x40 of a control byte: ESC, 0x1B, becomes ^[ and BEL, 0x07, becomes
  // ^G.
  EXPECT_NE(r.out.find("ID3v2 (2.4) tag info for ./t^[]0;x^G.mp3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TXXX = Comment = a^[b^G\n"), std::string::npos) << r.out;
}

TEST(BatchProgress, AStatusLineOnlyWhereItBelongs) {
  ScratchDir scratch;
  for (int k = 0; k < 30; ++k)
    writeFile(scratch / ("d" + std::to_string(k % 3) + "/" + std::to_string(k) + ".mp3"),
              readFile(fixtureFiles()[static_cast<std::size_t>(k) % fixtureFiles().size()]));
  const std::string dir = scratch.path().string();
  // The reference for stdout: turning progress on must not change a byte of it.
  const std::string reports = runBatch({"--no-progress", dir}).out;
  // Only the start and end of the line are fixed, because the time and the rate between them
  // differ from run to run.
  auto isSummary = [](const std::string& line) {
    return line.starts_with("id3sift-batch: 30 files scanned, 0 errors, ") &&
           line.ends_with(" files/s\n");
  };
  // A pipe: only when asked for, one plain summary line (and status lines
  // at most once a second, none in so short a run); stdout as without.
  const RunResult piped = runBatch({"--progress", dir});
  EXPECT_EQ(piped.out, reports);
  EXPECT_TRUE(isSummary(piped.err)) << piped.err;
  // Without the option, a stderr that is not a terminal gets nothing.
  EXPECT_EQ(runBatch({dir}).err, "");
  // A terminal on stderr while stdout goes to a pipe: on by default; the
  // summary overprints the status line and ends it; --no-progress is quiet.
  RunOptions tty;
  tty.err = Stream::Terminal;
  for (const char* jobs : {"-j1", "-j4"}) {
    const RunResult shown = runBatch({jobs, dir}, tty);
    EXPECT_EQ(shown.out, reports);
    // Each redraw goes back to the start of the line with '\r', so what follows the last one is
    // the final summary.
    const std::size_t last = shown.err.rfind('\r');
    ASSERT_NE(last, std::string::npos) << shown.err;
    const std::string summary = shown.err.substr(last + 1);
    EXPECT_TRUE(summary.ends_with("\x1b[K\n")) << summary;
    // ESC [ K, which clears the rest of the line, and the newline make 4 bytes. They are cut off
    // and a plain newline put back, so that the same check serves for both kinds of output.
    EXPECT_TRUE(isSummary(summary.substr(0, summary.size() - 4) + "\n")) << summary;
    EXPECT_EQ(runBatch({jobs, "--no-progress", dir}, tty).err, "");
  }
}

// Covers the singular and plural wording for 0, 1 and 2, and shows that files with errors are not
// counted as scanned.
TEST(BatchProgress, TheSummarySaysOneFileAndOneError) {
  ScratchDir scratch;
  writeFile(scratch / "one.mp3", readFile(fixtureFiles()[0]));
  const std::string missing = (scratch / "missing").string();
  struct Case {
    std::vector<std::string> paths;
    std::string summary;
    int status;
  };
  const Case cases[] = {
      {{missing}, "0 files scanned, 1 error, ", 1},
      {{(scratch / "one.mp3").string()}, "1 file scanned, 0 errors, ", 0},
      {{(scratch / "one.mp3").string(), missing, missing + "2"}, "1 file scanned, 2 errors, ", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--progress"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const RunResult r = runBatch(args);
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(r.status, c.status);
    // Starting at size - 2 passes over the final newline, so this finds the one before the last
    // line. With "ab\ncd\n" it finds index 2, and the last line is "cd\n". Where the summary is
    // the only line there is none, and the line starts at 0.
    const std::size_t lineStart = r.err.rfind('\n', r.err.size() - 2);
    const std::string last = r.err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    EXPECT_TRUE(last.starts_with("id3sift-batch: " + c.summary)) << r.err;
    EXPECT_TRUE(last.ends_with(" files/s\n")) << r.err;
  }
}

// Splitting a list over several runs must give the same bytes as one run over the whole list.
TEST(BatchAcrossHosts, GnuParallelChunksEqualOneRun) {
  if (::system("command -v parallel >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  ScratchDir scratch;
  // 23 files in chunks of 5 leave a last chunk of 3. The names contain a space, so a list split at
  // blanks would break them.
  for (int k = 0; k < 23; ++k)
    writeFile(scratch / ("lib/d" + std::to_string(k % 5) + "/t " + std::to_string(k) + ".mp3"),
              readFile(fixtureFiles()[static_cast<std::size_t>(k) % fixtureFiles().size()]));
  const std::string dir = scratch.path().string();
  // find promises no order, so the list is sorted to give both runs the same one. Names end in NUL
  // throughout, to match -0.
  const std::string list = "find lib -name '*.mp3' -print0 | sort -z";
  RunOptions here;
  here.workingDirectory = dir;
  const std::string batch = kBatch;
  // --recend cuts the list only after a NUL, so no name is split between chunks, and -k prints the
  // results in the order of the chunks, not as they finish. The tool's path stands in single
  // quotes for the shell and must not contain one.
  const RunResult split = runProcess(
      "/bin/sh", {"sh", "-c", list + " | parallel --will-cite --pipe --recend '\\0' -k -N 5 '" + batch +
                                   "' -0 -T -"},
      here);
  const RunResult whole = runProcess("/bin/sh", {"sh", "-c", list + " | '" + batch + "' -0 -T -"}, here);
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(split.status, 0) << split.err;
  // Two empty outputs would also be equal, so this makes sure that something was compared.
  EXPECT_FALSE(whole.out.empty());
  EXPECT_EQ(split.out, whole.out);
}

}  // namespace
}  // namespace id3sift::batch

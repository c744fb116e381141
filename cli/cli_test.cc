// Process-level tests of the id3sift executable: options, usage and version
// texts, exit statuses, failures, hostile paths and streams, the real
// fixtures and terminal output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli/process_runner.h"
#include "scan/test_bytes.h"

namespace id3sift::cli {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::RunOptions;
using testing::runProcess;
using testing::RunResult;
using testing::Stream;

// The path of the executable under test, a string macro that the build must define.
const std::string kTool = ID3SIFT_BINARY;
// The name in this text is the element 0 that run() passes, not the path in kTool, so the two must
// change together.
const std::string kUsageOfTool =
    "Usage: id3sift <option(s)>\n"
    "Options:\n"
    "\t -h,--help\t\tShow this help message and exit\n"
    "\t -v,--version\t\tDisplay version information and exit\n"
    "\n"
    "\t For example:\n"
    "\t id3sift File.mp3\n"
    "\n";
// The cases below expect this line on standard output, with standard error empty and exit status
// 1.
const std::string kUnableToOpen = "Unable to open file\n";
const std::string kEmptyFileReport(testing::kNoFrameReportLines);

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator copies raw bytes, where istream_iterator would drop white space. A file
  // that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view contents) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before a child process opens it. Writing by length keeps NUL bytes in the contents.
  std::ofstream(path, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Runs the tool with element 0 fixed to "id3sift"; args begin at element 1, the one that decides
// the run.
RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> argv = {"id3sift"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(kTool, argv, options);
}

// A scratch directory removed at the end of each test.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/id3sift-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Also removes files whose mode is 0, because unlinking needs permission on the directory and
  // not on the file.
  void TearDown() override { fs::remove_all(dir_); }
  // Creates a file in the scratch directory and returns its absolute path, ready to use as an
  // argument. The name must be relative: joining an absolute one would discard dir_.
  std::string file(const std::string& name, std::string_view contents) {
    const fs::path path = dir_ / name;
    writeFile(path, contents);
    return path.string();
  }
  fs::path dir_;
};

// One run and everything it must produce. args leaves out element 0, which run() adds.
struct Expected {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

void expectRun(const Expected& e, const RunOptions& options = {}) {
  const RunResult r = run(e.args, options);
  // The brackets keep empty arguments and argument borders visible in a failure message: "-v" and
  // "" give [-v][].
  std::string label;
  for (const std::string& a : e.args) label += "[" + a + "]";
  EXPECT_FALSE(r.hung) << label;
  EXPECT_EQ(r.out, e.out) << label;
  EXPECT_EQ(r.err, e.err) << label;
  EXPECT_EQ(r.status, e.status) << label;
}

TEST_F(CliTest, OptionsAreExactAndOnlyTheFirstArgumentCounts) {
  const std::string version = "Version: 1.0.0.0\n";
  const std::string empty = file("empty.mp3", "");
  // Near misses such as "-H" or "---help" count as paths, and the run must fail to open them. This
  // relies on no file of that name in the directory the tests run from. {empty, "-h"} shows that
  // an option in second place is ignored.
  const Expected cases[] = {
      {{}, "", kUsageOfTool, 0},
      {{"-h"}, "", kUsageOfTool, 0},
      {{"--help"}, "", kUsageOfTool, 0},
      {{"-v"}, "", version, 0},
      {{"--version"}, "", version, 0},
      {{"-v", empty}, "", version, 0},
      {{"--help", "-v"}, "", kUsageOfTool, 0},
      {{empty, "-h"}, "ID3v2 (2.4) tag info for " + empty + "\n" + kEmptyFileReport, "", 0},
      {{"-H"}, kUnableToOpen, "", 1},
      {{"-help"}, kUnableToOpen, "", 1},
      {{"--Help"}, kUnableToOpen, "", 1},
      {{"---help"}, kUnableToOpen, "", 1},
      {{"-V"}, kUnableToOpen, "", 1},
      {{"-x"}, kUnableToOpen, "", 1},
      {{"--"}, kUnableToOpen, "", 1},
  };
  for (const Expected& e : cases) expectRun(e);
}

TEST_F(CliTest, UsageNamesTheProgramAsInvoked) {
  const RunResult named = runProcess(kTool, {"./my tool"});
  // 28 is the length of the line without its newline: 7 for "Usage: ", 9 for the name, 1 space and
  // 11 for "<option(s)>".
  EXPECT_EQ(named.err.substr(0, 28), "Usage: ./my tool <option(s)>");
  EXPECT_NE(named.err.find("\t ./my tool File.mp3\n\n"), std::string::npos);

  RunOptions noArgv;
  // The child is started with no argument strings at all. Whether the kernel passes that on as
  // argc 0 or supplies an empty element 0, the program name is empty, which leaves two spaces in a
  // row in the texts below.
  noArgv.emptyArgv = true;
  const RunResult anonymous = runProcess(kTool, {}, noArgv);
  EXPECT_EQ(anonymous.err.substr(0, 20), "Usage:  <option(s)>\n");
  EXPECT_NE(anonymous.err.find("\t  File.mp3\n\n"), std::string::npos);
  EXPECT_EQ(anonymous.out, "");
  EXPECT_EQ(anonymous.status, 0);
}

TEST_F(CliTest, FilesThatCannotBeScanned) {
  const std::string unreadable = file("locked.mp3", "TALB");
  ::chmod(unreadable.c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads it anyway
  // A directory can be opened read-only with open(2), yet it must be reported like a failed open.
  // The 4000-letter name fits PATH_MAX but, as a single component, exceeds the 255-byte limit for
  // a file name.
  const Expected cases[] = {
      {{(dir_ / "missing.mp3").string()}, kUnableToOpen, "", 1},
      {{dir_.string()}, kUnableToOpen, "", 1},
      {{"/"}, kUnableToOpen, "", 1},
      {{""}, kUnableToOpen, "", 1},
      {{std::string(4000, 'a')}, kUnableToOpen, "", 1},        // near PATH_MAX
      {{"/" + std::string(5000, 'a')}, kUnableToOpen, "", 1},  // beyond it
  };
  for (const Expected& e : cases) expectRun(e);
  // Checked apart from the table because mode 0 does not stop root from opening the file.
  if (!root) expectRun({{unreadable}, kUnableToOpen, "", 1});

  // A read error part-way (this file's first page is never mapped).
  expectRun({{"/proc/self/mem"}, "Unable to read file\n", "", 1});
}

TEST_F(CliTest, PathsAreWrittenByteForByte) {
  // The names cover a space, a newline, a byte that is not valid UTF-8, and leading dashes. The
  // heading must repeat each one unescaped, since output here goes to a pipe.
  for (const std::string name :
       {"my song.mp3", "new\nline.mp3", "caf\xC3\xA9 \xFF.mp3", "-x", "--Help"}) {
    const std::string path = file(name, "");
    // A name that starts with a dash is still a path, except the four options.
    const std::string arg = name[0] == '-' ? name : path;
    // The names with a dash are passed without a directory, so they resolve only when the child
    // runs inside dir_.
    RunOptions inDir;
    inDir.workingDirectory = dir_.string();
    expectRun({{arg}, "ID3v2 (2.4) tag info for " + arg + "\n" + kEmptyFileReport, "", 0}, inDir);
  }
}

TEST_F(CliTest, SpecialFiles) {
  expectRun({{"/dev/null"}, "ID3v2 (2.4) tag info for /dev/null\n" + kEmptyFileReport, "", 0});
  // Reads one window of NUL bytes and stops: no content byte, no value.
  expectRun({{"/dev/zero"}, "ID3v2 (2.4) tag info for /dev/zero\n\n", "", 0});

  // /dev/stdin opens the child's descriptor 0, which is the pipe that runProcess fills with this
  // input and then closes.
  RunOptions piped;
  piped.input = bytes("'TIT2' 00 00 00 05 00 00 03 'Song' 'Lavc'");
  expectRun(
      {{"/dev/stdin"},
       "ID3v2 (2.4) tag info for /dev/stdin\n(Date)   TYER = noDate\n(Album)  TALB = noAlbum\n"
       "(Title)  TIT2 = Song\n(Artist) TPE1 = noArtist\n(TSSE)   TSSE = noTSSE\n"
       "(APIC)   APIC = noAPIC\n\n",
       "",
       0},
      piped);
}

TEST_F(CliTest, AFifoWhoseWriterStaysOpenEndsAtTheStopMark) {
  const fs::path fifo = dir_ / "fifo.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until a reader opens it, so the thread needs no other
    // signal that the child has started.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    const std::string data = bytes("'TALB' 00 'Album' 'LAME3.100'");
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // keeps the FIFO open
    ::close(fd);
  });
  RunOptions options;
  // The writer holds the FIFO open for 3 seconds after writing. A tool that waited for end of file
  // would still be running at 2 seconds and be marked hung.
  options.deadline = 2;  // well before the writer lets go
  const RunResult r = run({fifo.string()}, options);
  // Joined before the checks, as destroying a std::thread that is still joinable would terminate
  // the test program.
  writer.join();
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.status, 0);
  // The final L is the first letter of LAME3.100: the expected value includes the first byte of
  // the stop mark.
  EXPECT_NE(r.out.find("(Album)  TALB = AlbumL\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, ALargeSparseFileIsReadOnlyAsFarAsTheWindow) {
  const std::string path = file("large.mp3", bytes("'TPE1' 00 00 00 05 00 00 03 'Band' 'TIT2'"));
  // truncate extends the file without writing data. The LL suffix is needed because 64 << 30 does
  // not fit in a 32-bit int. Reading it all would be expected to overrun the 5-second deadline.
  ASSERT_EQ(::truncate(path.c_str(), 64LL << 30), 0);  // 64 GiB, nearly all holes
  RunOptions options;
  options.deadline = 5;
  const RunResult r = run({path}, options);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("(Artist) TPE1 = Band\n"), std::string::npos);
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsAFailure) {
  const std::string empty = file("empty.mp3", "");
  // Only standard error and the exit status are compared. Where err is not Capture the runner
  // reads nothing from it, so expectedErr must be empty.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Stream out, err;
    std::string expectedErr;
    int status;
  };
  // Reports and open failures go to standard output, so losing that stream can still be told on
  // standard error. Usage and version texts go to standard error itself, so only exit status 1 is
  // left to show their loss. A report that succeeds never needs standard error, hence status 0
  // with it closed.
  const Case cases[] = {
      {"report to /dev/full",
       {empty},
       Stream::DevFull,
       Stream::Capture,
       "id3sift: Unable to write output: No space left on device\n",
       1},
      {"report to a closed stdout",
       {empty},
       Stream::Closed,
       Stream::Capture,
       "id3sift: Unable to write output: Bad file descriptor\n",
       1},
      {"open failure to /dev/full",
       {"/nonexistent"},
       Stream::DevFull,
       Stream::Capture,
       "id3sift: Unable to write output: No space left on device\n",
       1},
      {"report with stderr closed", {empty}, Stream::Capture, Stream::Closed, "", 0},
      {"usage to /dev/full", {"-h"}, Stream::Capture, Stream::DevFull, "", 1},
      {"usage to a closed stderr", {}, Stream::Capture, Stream::Closed, "", 1},
      {"version to a closed stderr", {"-v"}, Stream::Capture, Stream::Closed, "", 1},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.out = c.out;
    options.err = c.err;
    const RunResult r = run(c.args, options);
    EXPECT_EQ(r.err, c.expectedErr) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST_F(CliTest, AReaderThatWentAwayEndsTheRunQuietly) {
  const std::string empty = file("empty.mp3", "");
  RunOptions gone;
  gone.out = Stream::NoReader;
  // With the default action the first write to the pipe kills the process, so there is a signal to
  // check and no exit status.
  const RunResult bySignal = run({empty}, gone);
  EXPECT_EQ(bySignal.signal, SIGPIPE);
  EXPECT_EQ(bySignal.err, "");

  // An ignored signal stays ignored across exec, so the write now fails with EPIPE. finishReport
  // turns that into status 1 without a message.
  gone.ignoreSigpipe = true;
  const RunResult byError = run({empty}, gone);
  EXPECT_EQ(byError.status, 1);
  EXPECT_EQ(byError.err, "");
}

TEST_F(CliTest, ATerminalSeesControlBytesInCaretNotation) {
  const std::string hostile = bytes(
      "'TXXX' 00 00 00 20 00 00 03 'comment' 00 1B ']0;owned' 07 1B '[2J' 09 'x' 0D 0A 7F C3 A9 "
      "'TIT2'");
  const std::string path = file("evil\x1b[31m.mp3", hostile);
  // Anchors the TXXX line directly after the last fixed line of the report.
  const std::string tail = "(APIC)   APIC = noAPIC\n";

  RunOptions terminal;
  // Gives the child a pseudo-terminal as standard output, so its isatty test succeeds and the
  // escaping is turned on.
  terminal.out = Stream::Terminal;
  const RunResult shown = run({path}, terminal);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n') + 1),
            "ID3v2 (2.4) tag info for " + (dir_ / "evil^[[31m.mp3").string() + "\n");
  // Caret notation shows a control byte as ^ and the byte xor 0x40: 1B becomes ^[, 07 becomes ^G,
  // 0D becomes ^M and 7F becomes ^?. The tab and the UTF-8 bytes C3 A9 pass unchanged.
  EXPECT_NE(
      shown.out.find(tail + "(TXXX)1/1TXXX = Comment = ^[]0;owned^G^[[2J\tx^M^J^?\xC3\xA9\n\n"),
      std::string::npos)
      << shown.out;

  // The same file read through a pipe must keep its bytes as they are, in the heading and in the
  // value.
  const RunResult raw = run({path});
  EXPECT_EQ(raw.out.substr(0, raw.out.find('\n') + 1), "ID3v2 (2.4) tag info for " + path + "\n");
  EXPECT_NE(raw.out.find(
                tail + "(TXXX)1/1TXXX = Comment = \x1b]0;owned\x07\x1b[2J\tx\r\n\x7f\xC3\xA9\n\n"),
            std::string::npos);
}

// Every real fixture against its hand-worked report, run from the source
// directory so the heading names tests/fixtures/NAME.mp3.
TEST(Fixtures, ReportsMatchTheHandWorkedOnes) {
  const fs::path fixtures = fs::path(ID3SIFT_SOURCE_DIR) / "tests" / "fixtures";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    if (entry.path().extension() != ".mp3") continue;
    fs::path expected = entry.path();
    expected.replace_extension(".expected");
    // A fixture without its .expected file beside it ends the test as a failure instead of being
    // skipped.
    ASSERT_TRUE(fs::exists(expected)) << expected;
    const std::string arg = "tests/fixtures/" + entry.path().filename().string();
    RunOptions options;
    options.workingDirectory = ID3SIFT_SOURCE_DIR;
    const RunResult r = runProcess(kTool, {"id3sift", arg}, options);
    EXPECT_EQ(r.out, readFile(expected)) << arg;
    EXPECT_EQ(r.err, "") << arg;
    EXPECT_EQ(r.status, 0) << arg;
    ++checked;
  }
  // Without this, an empty fixture directory would pass with nothing checked.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace id3sift::cli

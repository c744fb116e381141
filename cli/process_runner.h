// Test helper: runs an executable as a child process with chosen standard
// streams and limits, and collects what it writes and how it ends.
//
// Streams: Capture (a pipe read by the runner), DevFull, Closed, NoReader
// (a pipe whose read end is already closed) and Terminal (a raw
// pseudo-terminal of its own, for stdout or stderr). A run that does not
// end within `deadline` seconds is killed and reported as hung.
//
// While the child runs, the runner samples its memory high-water mark
// (VmHWM) every few milliseconds. It can read stdout slowly, stop reading
// after some bytes (a reader that goes away), or only count and digest it
// (outputs too large to keep). The child can get its own RLIMIT_NOFILE,
// RLIMIT_NPROC and
// an unprivileged uid/gid (set after fork, before exec). Calls from one
// thread at a time per child; runs in other threads are independent.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace id3sift::testing {

enum class Stream { Capture, DevFull, Closed, NoReader, Terminal };

struct RunOptions {
  Stream out = Stream::Capture;
  Stream err = Stream::Capture;
  std::string input;  // fed through a pipe on stdin
  bool closeStdin = false;  // start the child with no stdin at all
  std::string workingDirectory;
  bool emptyArgv = false;      // exec with no argv[0] at all
  bool ignoreSigpipe = false;  // start the child with SIGPIPE ignored
  int deadline = 20;
  // The child's RLIMIT_NOFILE (soft and hard); -1 leaves it as it is.
  long rlimitNofile = -1;
  // The child's RLIMIT_NPROC (soft and hard, counted for its uid); -1 leaves
  // it as it is.
  long rlimitNproc = -1;
  // Run the child as this uid and gid (no supplementary groups); -1 keeps
  // the runner's. Needs root.
  int uid = -1;
  int gid = -1;
  // stdout Capture: the read end is closed once this many bytes came
  // (as `| head -c N` does); 0 reads to the end.
  std::size_t closeOutAfter = 0;
  // stdout Capture: each read takes at most readChunk bytes, with
  // readPauseMs between reads (a slow reader).
  std::size_t readChunk = 65536;
  int readPauseMs = 0;
  // False: stdout is only counted and digested (outBytes, outDigest).
  bool keepOut = true;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
  bool hung = false;
  std::size_t outBytes = 0;  // all of stdout read, kept or not
  std::uint64_t outDigest = 0xcbf29ce484222325u;  // digestOf(all of stdout)
  long peakKiB = 0;  // the highest VmHWM seen while the child ran
};

// The digest RunResult::outDigest uses (64-bit FNV-1a), continued from
// `digest` so that pieces can be fed one after another.
std::uint64_t digestOf(std::string_view bytes, std::uint64_t digest = 0xcbf29ce484222325u);

// argv[0] is the first element of `argv`.
RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

}  // namespace id3sift::testing

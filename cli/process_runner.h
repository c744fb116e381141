// Test helper: runs the id3sift executable as a child process with chosen
// standard streams and collects what it writes and how it ends.
//
// Streams: Capture (a pipe read by the runner), DevFull, Closed, NoReader
// (a pipe whose read end is already closed) and Terminal (a raw
// pseudo-terminal, stdout only). A run that does not end within `deadline`
// seconds is killed and reported as hung.
#pragma once

#include <string>
#include <vector>

namespace id3sift::testing {

enum class Stream { Capture, DevFull, Closed, NoReader, Terminal };

struct RunOptions {
  Stream out = Stream::Capture;
  Stream err = Stream::Capture;
  std::string input;  // fed through a pipe on stdin
  std::string workingDirectory;
  bool emptyArgv = false;      // exec with no argv[0] at all
  bool ignoreSigpipe = false;  // start the child with SIGPIPE ignored
  int deadline = 20;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
  bool hung = false;
};

// argv[0] is the first element of `argv`.
RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

}  // namespace id3sift::testing

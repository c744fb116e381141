/*
 * Runs a program as a child process with chosen standard streams, limits and identity, and
 * collects its output, peak memory and exit status or signal. runProcess opens the streams, forks,
 * waits on a pipe until the child has reached exec or ended, feeds standard input, lets drain read
 * both outputs, and then reaps the child, killing it if the deadline has passed. The parent must
 * close its copies of the child's ends before draining, or end of file would not arrive. A
 * descriptor of -1 means closed or absent throughout.
 */
#include "cli/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace id3sift::testing {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec keeps the pipe ends out of the new program. The copies that dup2 makes on 0, 1
  // and 2 do not inherit the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless and tells drain to skip the stream.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The parent's end and the child's end of one standard stream.
struct StreamEnds {
  int parent = -1;  // read by the runner (Capture, Terminal)
  int child = -1;   // becomes the child's descriptor; -1 means closed
};

// Where parent is -1 the runner reads nothing, so the text for that stream stays empty in the
// result.
StreamEnds openStream(Stream kind) {
  switch (kind) {
    case Stream::Capture: {
      Pipe p = makePipe();
      return {p.read, p.write};
    }
    case Stream::NoReader: {
      // The read end is closed before the child exists, so its first write already meets a broken
      // pipe.
      Pipe p = makePipe();
      ::close(p.read);
      return {-1, p.write};
    }
    case Stream::DevFull: return {-1, ::open("/dev/full", O_WRONLY | O_CLOEXEC)};
    case Stream::Closed: return {-1, -1};
    case Stream::Terminal: {
      int master = -1, slave = -1;
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
      termios raw{};
      ::tcgetattr(slave, &raw);
      ::cfmakeraw(&raw);  // bytes pass unchanged: no newline translation
      ::tcsetattr(slave, TCSANOW, &raw);
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      return {master, slave};
    }
  }
  return {};
}

// The child's memory high-water mark in KiB (VmHWM), 0 once it is gone.
long highWaterKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[8192];
  // Leaves room for the terminator that strstr needs.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  const char* line = std::strstr(text, "VmHWM:");
  // Skips the 6 characters of "VmHWM:"; strtol then passes the blanks and stops at the unit, so
  // "VmHWM:  1234 kB" gives 1234.
  return line == nullptr ? 0 : std::strtol(line + 6, nullptr, 10);
}

// Reads what the child writes to its stdout (fds[0]) and stderr (fds[1])
// until both are at their end or the deadline passes, sampling the child's
// memory as it goes.
bool drain(pid_t pid, int fds[2], const RunOptions& options, RunResult& result,
           std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSampleEvery = std::chrono::milliseconds(5);
  // At least 65536 bytes, because reads of standard error ask for that many however small
  // readChunk is.
  std::vector<char> buffer(std::max<std::size_t>(options.readChunk, 65536));
  auto nextSample = Clock::now();
  for (;;) {
    if (Clock::now() >= nextSample) {
      // The maximum keeps the last good figure when a later sample returns 0 because the child has
      // gone.
      result.peakKiB = std::max(result.peakKiB, highWaterKiB(pid));
      nextSample = Clock::now() + kSampleEvery;
    }
    pollfd polls[2];
    int count = 0;
    int which[2];
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0) continue;
      polls[count] = {fds[k], POLLIN, 0};
      // Maps a poll slot back to its stream. With standard output closed, standard error takes
      // slot 0 and which[0] is 1.
      which[count++] = k;
    }
    if (count == 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Capped at the sampling interval, so memory is still sampled while the child writes nothing.
    const auto wait = std::min<std::chrono::milliseconds>(left, kSampleEvery);
    const int ready = ::poll(polls, static_cast<nfds_t>(count), static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (int p = 0; p < count; ++p) {
      // Hang-up and error flags count too: the read below then returns 0 or fails, and the stream
      // is closed.
      if (polls[p].revents == 0) continue;
      const bool isOut = which[p] == 0;
      std::size_t want = 65536;
      if (isOut) {
        want = std::max<std::size_t>(options.readChunk, 1);
        // Never reads past the limit: with closeOutAfter 100 and 60 bytes read, at most 40 are
        // asked for. The subtraction cannot wrap, since the stream is closed once the limit is
        // reached.
        if (options.closeOutAfter > 0) want = std::min(want, options.closeOutAfter - result.outBytes);
      }
      const ssize_t got = ::read(polls[p].fd, buffer.data(), want);
      // A pseudo-terminal master reports EIO once the child has gone.
      if (got <= 0) {
        closeFd(fds[which[p]]);
        continue;
      }
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
      if (!isOut) {
        result.err.append(bytes);
        continue;
      }
      result.outBytes += bytes.size();
      // Digest and count cover all bytes read, even when keepOut is off and the text itself is
      // dropped.
      result.outDigest = digestOf(bytes, result.outDigest);
      if (options.keepOut) result.out.append(bytes);
      if (options.closeOutAfter > 0 && result.outBytes >= options.closeOutAfter) closeFd(fds[0]);
      if (options.readPauseMs > 0) ::usleep(static_cast<useconds_t>(options.readPauseMs) * 1000);
    }
  }
}

}  // namespace

// Passing the previous result back in gives the same digest as one call over the joined bytes, so
// the size of the reads does not matter.
std::uint64_t digestOf(std::string_view bytes, std::uint64_t digest) {
  for (const char c : bytes) {
    // The cast stops bytes from 0x80 up from being sign-extended where char is signed.
    digest ^= static_cast<unsigned char>(c);
    digest *= 0x100000001b3u;
  }
  return digest;
}

RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options) {
  StreamEnds out = openStream(options.out);
  StreamEnds err = openStream(options.err);
  Pipe in = makePipe();
  // Closed by a successful exec: until then the child's memory is a copy
  // of the runner's, which the samples must not count.
  Pipe exec = makePipe();

  // Built before the fork, because allocating memory in the child is not async-signal-safe. The
  // pointers refer to the strings in argv, which outlive the exec.
  std::vector<char*> args;
  if (!options.emptyArgv) {
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to exec.
    if (options.ignoreSigpipe) {
      ::signal(SIGPIPE, SIG_IGN);
    } else {
      ::signal(SIGPIPE, SIG_DFL);
    }
    if (options.closeStdin)
      ::close(0);
    else
      ::dup2(in.read, 0);
    if (out.child >= 0)
      ::dup2(out.child, 1);
    else
      ::close(1);
    if (err.child >= 0)
      ::dup2(err.child, 2);
    else
      ::close(2);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    if (options.rlimitNofile >= 0) {
      // Sets the soft and the hard limit together.
      const rlimit limit{static_cast<rlim_t>(options.rlimitNofile),
                         static_cast<rlim_t>(options.rlimitNofile)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.rlimitNproc >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.rlimitNproc),
                         static_cast<rlim_t>(options.rlimitNproc)};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
    }
    // Raw system calls: the C library's wrappers would signal the parent's
    // other threads, which the child does not have.
    if (options.gid >= 0 && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                             ::syscall(SYS_setgid, options.gid) != 0))
      _exit(126);
    // The user id changes last: without root's privileges the child could no longer set its groups
    // or group id.
    if (options.uid >= 0 && ::syscall(SYS_setuid, options.uid) != 0) _exit(126);
    ::execv(program.c_str(), args.data());
    // Saved at once, because the write may change errno.
    const int failure = errno;
    (void)!::write(exec.write, &failure, sizeof failure);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
    // and flush a second time.
    _exit(127);
  }

  closeFd(in.read);
  closeFd(out.child);
  closeFd(err.child);
  closeFd(exec.write);
  int execError = 0;
  // Returns 0 once exec, or an early _exit, has closed the child's write end. Only an interrupted
  // read is repeated.
  while (::read(exec.read, &execError, sizeof execError) < 0 && errno == EINTR) {
  }
  closeFd(exec.read);
  // Feed stdin (small inputs fit the pipe buffer) and close it.
  std::size_t sent = 0;
  while (sent < options.input.size()) {
    const ssize_t wrote =
        ::write(in.write, options.input.data() + sent, options.input.size() - sent);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  // Gives the child end of file on its standard input.
  closeFd(in.write);

  RunResult result;
  int fds[2] = {out.parent, err.parent};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.deadline);
  const bool drained = drain(pid, fds, options, result, deadline);
  // Closed before the wait, so a child still writing gets a broken pipe instead of blocking on a
  // full one.
  closeFd(fds[0]);
  closeFd(fds[1]);

  int status = 0;
  pid_t done = 0;
  // After a complete drain this blocks until the child exits. Otherwise it checks every
  // millisecond up to the deadline, and at least once.
  while ((done = ::waitpid(pid, &status, drained ? 0 : WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The status now comes from the kill, so a hung run normally reports SIGKILL as its signal as
    // well.
    result.hung = true;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace id3sift::testing

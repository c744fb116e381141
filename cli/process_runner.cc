#include "cli/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace id3sift::testing {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  return {fds[0], fds[1]};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The parent's end and the child's end of one standard stream.
struct StreamEnds {
  int parent = -1;  // read by the runner (Capture, Terminal)
  int child = -1;   // becomes the child's descriptor; -1 means closed
};

StreamEnds openStream(Stream kind) {
  switch (kind) {
    case Stream::Capture: {
      Pipe p = makePipe();
      return {p.read, p.write};
    }
    case Stream::NoReader: {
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

// Reads what the child writes to `fds` until every one of them is at its end
// or the deadline passes.
bool drain(int fds[2], std::string* into[2], std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd polls[2];
    int count = 0;
    int which[2];
    for (int k = 0; k < 2; ++k) {
      if (fds[k] < 0) continue;
      polls[count] = {fds[k], POLLIN, 0};
      which[count++] = k;
    }
    if (count == 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(polls, static_cast<nfds_t>(count), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (int p = 0; p < count; ++p) {
      if (polls[p].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(polls[p].fd, buffer, sizeof buffer);
      // A pseudo-terminal master reports EIO once the child has gone.
      if (got <= 0) {
        closeFd(fds[which[p]]);
      } else {
        into[which[p]]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

RunResult runProcess(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options) {
  StreamEnds out = openStream(options.out);
  StreamEnds err = openStream(options.err);
  Pipe in = makePipe();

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
    ::execv(program.c_str(), args.data());
    _exit(127);
  }

  closeFd(in.read);
  closeFd(out.child);
  closeFd(err.child);
  // Feed stdin (small inputs fit the pipe buffer) and close it.
  std::size_t sent = 0;
  while (sent < options.input.size()) {
    const ssize_t wrote =
        ::write(in.write, options.input.data() + sent, options.input.size() - sent);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  closeFd(in.write);

  RunResult result;
  int fds[2] = {out.parent, err.parent};
  std::string* into[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.deadline);
  const bool drained = drain(fds, into, deadline);
  closeFd(fds[0]);
  closeFd(fds[1]);

  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, drained ? 0 : WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    result.hung = true;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace id3sift::testing

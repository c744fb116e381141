// id3sift-batch: prints the report of every MP3 file under each PATH, in
// one process on all CPUs, in a fixed order.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "batch/options.h"
#include "batch/run.h"
#include "batch/usage.h"
#include "io/fd_output.h"

namespace {

// The CPUs this process may run on.

// A standard stream that was closed keeps its number: else the first list,
// directory or file opened would take it, and be read as standard input or
// written to as standard output (by the writer while a worker closes it).
// /dev/null opened the other way round fails every use with EBADF, as the
// closed stream did.
void holdClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) ::close(held);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace id3sift::batch;
  holdClosedStandardStreams();
  // Workers free what others allocated, file after file. Trimming the
  // arenas each time would cost a TLB shootdown on every core per trim, and
  // growing them a page at a time an mprotect that stalls every thread's
  // page faults; pages reserved this way but never touched cost no memory.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
  const BatchCommand command = parseBatchCommand(argc, argv, id3sift::tree::availableCpus());
  if (command.kind == CommandKind::Run) return runBatch(command.options);

  if (command.kind == CommandKind::UsageError) {
    id3sift::io::FdOutput err(STDERR_FILENO, false);
    err.write("id3sift-batch: ");
    err.write(command.error);
    err.write("\nTry 'id3sift-batch --help' for more information.\n");
    err.flush();
    return 2;
  }
  id3sift::io::FdOutput out(STDOUT_FILENO, false);
  if (command.kind == CommandKind::Help) {
    printBatchHelp(out);
  } else {
    printBatchVersion(out);
  }
  if (out.flush()) return 0;
  id3sift::io::FdOutput err(STDERR_FILENO, false);
  err.write("id3sift-batch: Unable to write output\n");
  err.flush();
  return 2;
}

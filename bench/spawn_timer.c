/* spawn_timer: whole-process wall time of a few commands, measured in turn.
 *
 *   spawn_timer [-n ROUNDS] [-w WARMUP] [-r RAWFILE] [-p I:J]... [-s SETUP] [-M]
 *               -- CMD [ARG...] [-- CMD [ARG...]]...
 *
 * Each round starts every command once, one after the other, and waits for
 * it: posix_spawn, then wait4, timed with CLOCK_MONOTONIC from just before
 * the spawn to just after the wait. Odd rounds run the commands in reverse
 * order (A B, B A, A B, ...), so a drift of the machine's speed hits all of
 * them alike. Standard input, output and error of the commands are
 * /dev/null. CMD is run as given (no PATH search): pass a path; a pipeline
 * is timed as /bin/sh -c 'A | B'.
 *
 * -s SETUP runs /bin/sh -c SETUP before every run of every command (the
 * warm-up, timed and traced ones), outside the timing: to delete a file
 * or drop the page cache first. A SETUP that exits non-zero is an error.
 * -M skips the traced run below: rss_kib is then wait4's ru_maxrss.
 *
 * Output, one tab-separated record per line:
 *   cmd   I  median_ns N  min_ns N  p90_ns N  rss_kib N  rss_source S
 *         minflt N  failures N  CMD...
 *   ratio I J  M     the median over rounds of time(I) / time(J), both
 *                    taken in the same round
 * minflt is the median number of minor page faults of a run (ru_minflt);
 * failures counts runs that did not exit 0.
 *
 * rss_kib is the command's own peak resident set size, VmHWM of its process
 * read when it exits, in one extra run after the timed ones: the run is
 * traced (ptrace, PTRACE_O_TRACEEXIT) so it can be stopped at its exit
 * while its memory still exists. wait4's ru_maxrss cannot give this figure:
 * posix_spawn starts the child in the parent's memory (vfork), and the
 * kernel counts that memory's peak into the child's ru_maxrss at exec, so
 * every command would show at least spawn_timer's own size. When tracing
 * is not allowed (or with -M), rss_kib is that ru_maxrss, and rss_source
 * says so. Only the command's first thread is traced; VmHWM is its whole
 * process's, all threads included.
 * With -r, every timed run is also written to RAWFILE as "round cmd ns".
 * Exit status: 0, or 1 when any run failed, 2 on a usage error. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 64, kMaxPairs = 64 };

struct command {
  char** argv;
  int64_t* ns;  /* per round */
  long* minflt; /* per round: minor page faults (ru_minflt) */
  long rss_kib; /* largest ru_maxrss of the timed runs */
  long failures;
};

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int usage(void) {
  fprintf(stderr,
          "usage: spawn_timer [-n ROUNDS] [-w WARMUP] [-r RAWFILE] [-p I:J]... [-s SETUP] [-M] "
          "-- CMD [ARG...] [-- CMD [ARG...]]...\n");
  return 2;
}

static int compare_i64(const void* a, const void* b) {
  int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return (x > y) - (x < y);
}

static int compare_long(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

static int compare_double(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* Runs /bin/sh -c setup with the timed commands' standard streams;
 * returns 0 when it exited 0. */
static int run_setup(const char* setup, const posix_spawn_file_actions_t* actions) {
  if (setup == NULL) return 0;
  char* argv[] = {"sh", "-c", (char*)setup, NULL};
  pid_t pid;
  int status = 0;
  int err = posix_spawn(&pid, "/bin/sh", actions, NULL, argv, environ);
  if (err != 0) {
    fprintf(stderr, "spawn_timer: /bin/sh: %s\n", strerror(err));
    return -1;
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_timer: setup failed: %s\n", setup);
    return -1;
  }
  return 0;
}

/* Runs argv once; returns its wall time in ns, or -1 when it could not be
 * started. */
static int64_t run_once(struct command* c, const posix_spawn_file_actions_t* actions,
                        long* minflt) {
  pid_t pid;
  struct rusage usage;
  int status = 0;
  int64_t start = now_ns();
  int err = posix_spawn(&pid, c->argv[0], actions, NULL, c->argv, environ);
  if (err != 0) {
    fprintf(stderr, "spawn_timer: %s: %s\n", c->argv[0], strerror(err));
    return -1;
  }
  pid_t got;
  do {
    got = wait4(pid, &status, 0, &usage);
  } while (got < 0 && errno == EINTR);
  int64_t elapsed = now_ns() - start;
  if (got < 0) {
    perror("spawn_timer: wait4");
    return -1;
  }
  if (usage.ru_maxrss > c->rss_kib) c->rss_kib = usage.ru_maxrss;
  *minflt = usage.ru_minflt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++c->failures;
  return elapsed;
}

/* VmHWM of a process, in KiB, or -1. */
static long read_peak_rss(pid_t pid) {
  char path[64];
  char line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  fclose(status);
  return kib;
}

/* Runs argv once under ptrace and returns its own peak RSS in KiB, read at
 * its exit, or -1 when tracing is not possible. */
static long traced_peak_rss(const struct command* c) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    int null_out = open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0) _exit(127);
    dup2(null_in, STDIN_FILENO);
    dup2(null_out, STDOUT_FILENO);
    dup2(null_out, STDERR_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execv(c->argv[0], c->argv);
    _exit(127);
  }
  long kib = -1;
  int status;
  /* First stop: the SIGTRAP after exec (or an exit when tracing failed). */
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  /* With TRACEEXEC, a later exec (a script that execs its program) stops
   * as an event rather than with a SIGTRAP that would kill the command. */
  const long options = PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)options) == 0) {
    int signal_to_pass = 0;
    for (;;) {
      if (ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal_to_pass) != 0) break;
      if (waitpid(pid, &status, 0) != pid) break;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        pid = -1;
        break;
      }
      if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        kib = read_peak_rss(pid);
        signal_to_pass = 0;
        continue;
      }
      if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
        signal_to_pass = 0;
        continue;
      }
      signal_to_pass = WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return kib;
}

int main(int argc, char** argv) {
  long rounds = 200;
  long warmup = 10;
  const char* raw_path = NULL;
  const char* setup = NULL;
  int trace = 1;
  int pairs[kMaxPairs][2];
  int pair_count = 0;

  int a = 1;
  for (; a < argc && strcmp(argv[a], "--") != 0; ++a) {
    if (strcmp(argv[a], "-n") == 0 && a + 1 < argc) {
      rounds = strtol(argv[++a], NULL, 10);
    } else if (strcmp(argv[a], "-w") == 0 && a + 1 < argc) {
      warmup = strtol(argv[++a], NULL, 10);
    } else if (strcmp(argv[a], "-r") == 0 && a + 1 < argc) {
      raw_path = argv[++a];
    } else if (strcmp(argv[a], "-s") == 0 && a + 1 < argc) {
      setup = argv[++a];
    } else if (strcmp(argv[a], "-M") == 0) {
      trace = 0;
    } else if (strcmp(argv[a], "-p") == 0 && a + 1 < argc && pair_count < kMaxPairs) {
      if (sscanf(argv[++a], "%d:%d", &pairs[pair_count][0], &pairs[pair_count][1]) != 2) {
        return usage();
      }
      ++pair_count;
    } else {
      return usage();
    }
  }
  if (a >= argc || rounds < 1 || warmup < 0) return usage();

  /* Split the rest at each "--" into commands. */
  static struct command commands[kMaxCommands];
  int count = 0;
  while (a < argc && strcmp(argv[a], "--") == 0) {
    argv[a++] = NULL; /* ends the previous command's argv */
    if (a >= argc || strcmp(argv[a], "--") == 0 || count == kMaxCommands) return usage();
    commands[count].argv = &argv[a];
    commands[count].ns = calloc((size_t)rounds, sizeof(int64_t));
    commands[count].minflt = calloc((size_t)rounds, sizeof(long));
    if (commands[count].ns == NULL || commands[count].minflt == NULL) return 1;
    ++count;
    while (a < argc && strcmp(argv[a], "--") != 0) ++a;
  }
  for (int p = 0; p < pair_count; ++p) {
    if (pairs[p][0] < 0 || pairs[p][0] >= count || pairs[p][1] < 0 || pairs[p][1] >= count) {
      return usage();
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  for (long r = -warmup; r < rounds; ++r) {
    for (int k = 0; k < count; ++k) {
      int c = (r & 1) ? count - 1 - k : k;
      long minflt = 0;
      if (run_setup(setup, &actions) != 0) return 1;
      int64_t ns = run_once(&commands[c], &actions, &minflt);
      if (ns < 0) return 1;
      if (r >= 0) {
        commands[c].ns[r] = ns;
        commands[c].minflt[r] = minflt;
      }
    }
  }

  if (raw_path != NULL) {
    FILE* raw = fopen(raw_path, "w");
    if (raw == NULL) {
      perror(raw_path);
      return 1;
    }
    for (long r = 0; r < rounds; ++r) {
      for (int c = 0; c < count; ++c) fprintf(raw, "%ld\t%d\t%lld\n", r, c, (long long)commands[c].ns[r]);
    }
    fclose(raw);
  }

  long traced_rss[kMaxCommands];
  for (int c = 0; c < count; ++c) {
    traced_rss[c] = -1;
    if (!trace) continue;
    if (run_setup(setup, &actions) != 0) return 1;
    traced_rss[c] = traced_peak_rss(&commands[c]);
  }
  posix_spawn_file_actions_destroy(&actions);

  int failed = 0;
  int64_t* sorted = calloc((size_t)rounds, sizeof(int64_t));
  double* ratios = calloc((size_t)rounds, sizeof(double));
  if (sorted == NULL || ratios == NULL) return 1;
  for (int c = 0; c < count; ++c) {
    memcpy(sorted, commands[c].ns, (size_t)rounds * sizeof(int64_t));
    qsort(sorted, (size_t)rounds, sizeof(int64_t), compare_i64);
    qsort(commands[c].minflt, (size_t)rounds, sizeof(long), compare_long);
    const int traced = traced_rss[c] >= 0;
    printf("cmd\t%d\tmedian_ns\t%lld\tmin_ns\t%lld\tp90_ns\t%lld\trss_kib\t%ld\trss_source\t%s\t"
           "minflt\t%ld\tfailures\t%ld\t",
           c, (long long)sorted[rounds / 2], (long long)sorted[0], (long long)sorted[rounds * 9 / 10],
           traced ? traced_rss[c] : commands[c].rss_kib, traced ? "VmHWM" : "ru_maxrss",
           commands[c].minflt[rounds / 2], commands[c].failures);
    for (char** arg = commands[c].argv; *arg != NULL; ++arg) {
      printf("%s%s", arg == commands[c].argv ? "" : " ", *arg);
    }
    printf("\n");
    if (commands[c].failures != 0) failed = 1;
  }
  for (int p = 0; p < pair_count; ++p) {
    const struct command* x = &commands[pairs[p][0]];
    const struct command* y = &commands[pairs[p][1]];
    for (long r = 0; r < rounds; ++r) ratios[r] = (double)x->ns[r] / (double)y->ns[r];
    qsort(ratios, (size_t)rounds, sizeof(double), compare_double);
    printf("ratio\t%d\t%d\t%.4f\n", pairs[p][0], pairs[p][1], ratios[rounds / 2]);
  }
  free(sorted);
  free(ratios);
  return failed;
}

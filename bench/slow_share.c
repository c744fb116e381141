/* slow_share [-o rtt_us=N] [-o seek_us=N] [FUSE options] SOURCE MOUNTPOINT:
 * a read-only view of the directory SOURCE at MOUNTPOINT that is as slow as
 * a network share of one disk.
 *
 * Every lookup, getattr, readdir, open and access waits a network round
 * trip (rtt_us, default 300 us) before it is answered; these run side by
 * side, as a share's requests do. Every read waits a seek (seek_us, default
 * 4000 us) and then reads, one read at a time: the disk has one spindle.
 * Entry, attribute and negative timeouts are 0, reads are direct_io and
 * readdirplus is off, so the kernel caches nothing and asks again each time.
 * Inode numbers are SOURCE's. Writes of any kind are refused (EROFS).
 *
 * The usual FUSE options apply: -f stays in the foreground, -s serves on
 * one thread, -o max_threads=N bounds the requests in flight (default 10).
 * Unmount with `umount MOUNTPOINT` or `fusermount3 -u MOUNTPOINT`.
 * Exit status: 0 after a clean unmount, 1 when SOURCE cannot be opened or
 * the mount fails, 2 on a usage error. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

struct options {
  unsigned rtt_us;
  unsigned seek_us;
  char* source;
  int help;
};

struct share {
  int source_fd;
  unsigned rtt_us;
  unsigned seek_us;
  pthread_mutex_t spindle; /* held for a seek and its read */
};

static struct share* share_of_request(void) { return fuse_get_context()->private_data; }

/* Sleeps `us` microseconds to an absolute deadline, so an interrupted sleep
 * still ends on time. */
static void wait_us(unsigned us) {
  if (us == 0) return;
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += us / 1000000u;
  until.tv_nsec += (long)(us % 1000000u) * 1000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
  }
}

static void round_trip(void) { wait_us(share_of_request()->rtt_us); }

/* FUSE paths start with '/'; the source is reached relative to its fd. */
static const char* relative(const char* path) { return path[1] != '\0' ? path + 1 : "."; }

static void* share_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  conn->want &= ~(unsigned)(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->use_ino = 1;
  return share_of_request();
}

/* The kernel's lookups come here too: the high-level library answers a
 * lookup with a getattr of the path. */
static int share_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  round_trip();
  return fstatat(share_of_request()->source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0
             ? 0
             : -errno;
}

static int share_access(const char* path, int mask) {
  if (mask & W_OK) return -EROFS;
  round_trip();
  return faccessat(share_of_request()->source_fd, relative(path), mask, 0) == 0 ? 0 : -errno;
}

static int share_readlink(const char* path, char* buf, size_t size) {
  if (size == 0) return -EINVAL;
  round_trip();
  const ssize_t n = readlinkat(share_of_request()->source_fd, relative(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int share_opendir(const char* path, struct fuse_file_info* fi) {
  const int fd = openat(share_of_request()->source_fd, relative(path),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == NULL) {
    const int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = (uint64_t)(uintptr_t)dir;
  return 0;
}

/* The whole listing in one answer (offsets 0): the library keeps it for
 * the kernel's further reads of the same open directory. */
static int share_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset,
                         struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)path;
  (void)offset;
  (void)flags;
  round_trip();
  DIR* dir = (DIR*)(uintptr_t)fi->fh;
  rewinddir(dir);
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(dir);
    if (entry == NULL) return errno == 0 ? 0 : -errno;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (filler(buf, entry->d_name, &st, 0, 0) != 0) return 0;
  }
}

static int share_releasedir(const char* path, struct fuse_file_info* fi) {
  (void)path;
  closedir((DIR*)(uintptr_t)fi->fh);
  return 0;
}

static int share_open(const char* path, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC)) return -EROFS;
  round_trip();
  const int fd = openat(share_of_request()->source_fd, relative(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

static int share_read(const char* path, char* buf, size_t size, off_t offset,
                      struct fuse_file_info* fi) {
  (void)path;
  struct share* share = share_of_request();
  pthread_mutex_lock(&share->spindle);
  wait_us(share->seek_us);
  const ssize_t n = pread((int)fi->fh, buf, size, offset);
  const int error = errno;
  pthread_mutex_unlock(&share->spindle);
  return n >= 0 ? (int)n : -error;
}

static int share_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int share_statfs(const char* path, struct statvfs* st) {
  (void)path;
  return fstatvfs(share_of_request()->source_fd, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations kOperations = {
    .init = share_init,
    .getattr = share_getattr,
    .access = share_access,
    .readlink = share_readlink,
    .opendir = share_opendir,
    .readdir = share_readdir,
    .releasedir = share_releasedir,
    .open = share_open,
    .read = share_read,
    .release = share_release,
    .statfs = share_statfs,
};

enum { kKeyHelp };

static const struct fuse_opt kOptions[] = {
    {"rtt_us=%u", offsetof(struct options, rtt_us), 0},
    {"seek_us=%u", offsetof(struct options, seek_us), 0},
    FUSE_OPT_KEY("-h", kKeyHelp),
    FUSE_OPT_KEY("--help", kKeyHelp),
    FUSE_OPT_END,
};

/* The first argument that is no option is SOURCE; the rest go to FUSE. */
static int take_option(void* data, const char* arg, int key, struct fuse_args* outargs) {
  (void)outargs;
  struct options* options = data;
  if (key == kKeyHelp) {
    options->help = 1;
    return 0;
  }
  if (key == FUSE_OPT_KEY_NONOPT && options->source == NULL) {
    options->source = strdup(arg);
    return options->source != NULL ? 0 : -1;
  }
  return 1;
}

int main(int argc, char** argv) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  struct options options = {300, 4000, NULL, 0};
  if (fuse_opt_parse(&args, &options, kOptions, take_option) != 0) return 2;
  if (options.help || options.source == NULL) {
    fprintf(options.help ? stdout : stderr,
            "usage: slow_share [-o rtt_us=N] [-o seek_us=N] [FUSE options] SOURCE MOUNTPOINT\n");
    fuse_opt_free_args(&args);
    free(options.source);
    return options.help ? 0 : 2;
  }
  struct share share = {-1, options.rtt_us, options.seek_us, PTHREAD_MUTEX_INITIALIZER};
  share.source_fd = open(options.source, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (share.source_fd < 0) {
    fprintf(stderr, "slow_share: %s: %s\n", options.source, strerror(errno));
    fuse_opt_free_args(&args);
    free(options.source);
    return 1;
  }
  /* A read-only mount, named after its source in the mount table (commas
   * and backslashes escaped, as FUSE options need). */
  const size_t length = strlen(options.source);
  char* fsname = malloc(2 * length + 64);
  if (fsname == NULL) return 1;
  size_t at = (size_t)sprintf(fsname, "-ofsname=");
  for (size_t k = 0; k < length; ++k) {
    if (options.source[k] == ',' || options.source[k] == '\\') fsname[at++] = '\\';
    fsname[at++] = options.source[k];
  }
  strcpy(fsname + at, ",subtype=slow_share,ro");
  fuse_opt_add_arg(&args, fsname);
  free(fsname);
  /* Sleeps end within a microsecond or so, not the default 50 us later. */
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const int status = fuse_main(args.argc, args.argv, &kOperations, &share);
  close(share.source_fd);
  fuse_opt_free_args(&args);
  free(options.source);
  return status == 0 ? 0 : 1;
}

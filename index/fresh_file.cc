#include "index/fresh_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace id3sift::index {

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// PATH, or a journal that SQLite would read into a file at PATH.
bool pathOrJournalExists(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (exists(path + suffix)) return true;
  }
  return false;
}

// Renames `from` to `to` only if `to` does not exist: renameat2 where the
// file system has it, else a hard link and an unlink, which fail the same
// way; where neither is had, a rename after a look (a run that makes `to`
// in between loses its file to this one). EEXIST when `to` exists.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
  if (exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Whether a connection of another process holds a lock on the file: a
// read or write lock within the bytes SQLite locks (from 2^30, 512 bytes).
bool lockedByAnother(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000000;
  lock.l_len = 512;
  return ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Whether the file at `fd` is what a killed run of ours left: empty, or a
// database of ours (without its journal yet, or switched to WAL just
// before it was to be put in place), and in use by no connection.
bool isLeftover(int fd, std::uint32_t applicationId) {
  unsigned char header[100];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  if (got != 0 && got != static_cast<ssize_t>(sizeof header)) return false;
  if (got != 0) {
    const std::uint32_t id = std::uint32_t{header[68]} << 24 | std::uint32_t{header[69]} << 16 |
                             std::uint32_t{header[70]} << 8 | header[71];
    if (std::memcmp(header, "SQLite format 3", 16) != 0 || id != applicationId ||
        header[18] != header[19] || (header[18] != 1 && header[18] != 2))
      return false;
  }
  return !lockedByAnother(fd);
}

// Whether `path` still names the file open at `fd` (`file`, its stat).
bool namesFile(const std::string& path, int fd, struct stat& file) {
  struct stat named;
  return ::fstat(fd, &file) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

// A plain file of this user's own, by one name only.
bool isOwnPlainFile(const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == ::geteuid();
}

// The journals of a killed build, which would be read into the next one.
void removeJournalsOf(const std::string& buildPath) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((buildPath + suffix).c_str());
}

}  // namespace

std::unique_ptr<FreshFile> FreshFile::claim(const std::string& path, std::uint32_t applicationId,
                                            bool& held) {
  held = false;
  if (pathOrJournalExists(path)) return nullptr;
  std::string buildPath = path + "-new";
  // Permissions as SQLite gives the files it makes.
  bool made = true;
  int fd = ::open(buildPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0 && errno == EEXIST) {
    // Not opened at all unless it is a plain file (a device may act on
    // being opened).
    made = false;
    struct stat found;
    if (::lstat(buildPath.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return nullptr;
    fd = ::open(buildPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  if (fd < 0) return nullptr;
  std::unique_ptr<FreshFile> fresh(new FreshFile(path, std::move(buildPath), fd));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;  // another run builds it
    return nullptr;
  }
  // From here the name is this run's to remove: one it made, or one it
  // found locked by nobody. It must still be this file (a run that
  // published it, or removed its claim, after it was opened here has made
  // the name some other file's), this user's own plain file, not where the
  // report goes, and, if found, what a killed run left.
  struct stat file, out;
  const bool same = namesFile(fresh->buildPath_, fd, file);
  if (made && same) fresh->claimed_ = true;
  const bool isStdout = ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev &&
                        out.st_ino == file.st_ino;
  if (!same || !isOwnPlainFile(file) || isStdout || (!made && !isLeftover(fd, applicationId)))
    return nullptr;
  fresh->claimed_ = true;
  // PATH made meanwhile: this build would only be dropped at the end.
  if (pathOrJournalExists(path) || ::ftruncate(fd, 0) != 0) return nullptr;
  removeJournalsOf(fresh->buildPath_);
  return fresh;
}

void FreshFile::removeLeftover(const std::string& path, std::uint32_t applicationId) {
  const std::string buildPath = path + "-new";
  struct stat found;
  if (::lstat(buildPath.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return;
  const int fd = ::open(buildPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  FreshFile leftover(path, buildPath, fd);
  struct stat file;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && namesFile(buildPath, fd, file) && isOwnPlainFile(file) &&
      isLeftover(fd, applicationId)) {
    leftover.claimed_ = true;  // removed as the object goes
    removeJournalsOf(buildPath);
  }
}

FreshFile::~FreshFile() { close(); }

void FreshFile::close() {
  stopSyncing();
  // Removed while still locked, so that no other run's claim is taken.
  if (claimed_) {
    struct stat file;
    if (namesFile(buildPath_, fd_, file)) ::unlink(buildPath_.c_str());
    claimed_ = false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FreshFile::startWriteback() {
  if (fd_ < 0) return;
  {
    base::MutexLock lock(syncMutex_);
    if (stopSync_) return;
    syncWanted_ = true;
  }
  if (syncer_.joinable()) {
    syncAsked_.notifyOne();
    return;
  }
  try {
    syncer_ = std::thread([this] { syncLoop(); });
  } catch (const std::exception&) {
    // No thread to be had: the writing back is only begun here, and the
    // sync at the end does the rest.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

void FreshFile::syncLoop() {
  ::pthread_setname_np(::pthread_self(), "id3sift-sync");
  for (;;) {
    {
      base::MutexLock lock(syncMutex_);
      while (!syncWanted_ && !stopSync_) syncAsked_.wait(syncMutex_);
      if (stopSync_) return;
      syncWanted_ = false;
    }
    const int synced = ::fdatasync(fd_);
    const int error = errno;
    if (synced != 0) {
      base::MutexLock lock(syncMutex_);
      if (syncError_ == 0) syncError_ = error;
    }
  }
}

int FreshFile::stopSyncing() {
  {
    base::MutexLock lock(syncMutex_);
    stopSync_ = true;
  }
  if (syncer_.joinable()) {
    syncAsked_.notifyOne();
    syncer_.join();
  }
  base::MutexLock lock(syncMutex_);
  return syncError_;
}

FreshFile::Published FreshFile::publish() {
  if (const int error = stopSyncing(); error != 0) {
    errno = error;
    return Published::Failed;
  }
  if (::fdatasync(fd_) != 0) return Published::Failed;
  // A journal beside the name would be read into this file.
  const int renamed = pathOrJournalExists(path_) ? EEXIST : renameNoReplace(buildPath_, path_);
  if (renamed == EEXIST) {
    close();  // and the claim removed, if the name is still this file's
    return Published::Exists;
  }
  if (renamed != 0) {
    errno = renamed;
    return Published::Failed;
  }
  claimed_ = false;
  // Closed at once: closing a descriptor of a file drops every lock this
  // process holds on it, those of the connection that goes on in it too.
  close();
  // The rename itself lasts once the directory is synced. A file system
  // that cannot sync a directory (EINVAL and the like) has nothing more
  // to do for it; only a failed write is a failure.
  const int directory = ::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    const int synced = ::fsync(directory);
    const int error = errno;
    ::close(directory);
    if (synced != 0 && (error == EIO || error == ENOSPC || error == EDQUOT)) {
      errno = error;
      return Published::Unsynced;
    }
  }
  return Published::Done;
}

}  // namespace id3sift::index

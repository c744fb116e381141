#include "walk/directory_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>

#include "walk/absolute_path.h"

namespace id3sift::batch {

void readDirectory(int parentFd, const char* name, bool followLink, std::string absolute,
                   FdBudget& budget, DirectoryRead& read, const dev_t* onlyDevice) {
  read.directory.reset();
  read.errorNumber = 0;
  read.otherDevice = false;
  const int fd =
      ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    read.errorNumber = errno;
    if (fd >= 0) ::close(fd);
    budget.releaseDirectory();
    return;
  }
  if (onlyDevice != nullptr && info.st_dev != *onlyDevice) {
    read.otherDevice = true;
    ::close(fd);
    budget.releaseDirectory();
    return;
  }
  auto directory =
      std::make_shared<const OpenDirectory>(fd, info.st_dev, info.st_ino, &budget, std::move(absolute));
  if (!listDirectory(fd, read.listing)) {
    read.errorNumber = errno;
    return;  // closed with `directory`
  }
  read.directory = std::move(directory);
}

void DirectoryPrefetch::run(FdBudget& budget, RowSource* reader, std::size_t children) {
  {
    MutexLock lock(mutex_);
    if (state_ != State::Pending) return;
    state_ = State::Running;
  }
  DirectoryRead read;
  const bool acquired = budget.tryAcquireDirectory();
  if (acquired) {
    // Only plain subdirectories are read ahead, never through a link.
    const dev_t device = parent_->device();
    readDirectory(parent_->fd(), name_.c_str(), false, absolute_, budget, read,
                  options_->oneFileSystem ? &device : nullptr);
    if (read.directory && reader != nullptr) read.hasRows = reader->rowsIn(absolute_, read.rows);
  }
  const bool withIndex = !absolute_.empty();
  for (std::size_t at = 0; read.directory && read.children.size() < children &&
                           at < read.listing.entries.size();
       ++at) {
    read.readAheadTo = at + 1;
    const DirectoryListing::Entry& entry = read.listing.entries[at];
    const char* name = read.listing.name(entry);
    if (entry.type != DT_DIR || !options_->entersDirectory(below_, name, depth_ + 1)) continue;
    auto child = std::make_shared<DirectoryPrefetch>(
        read.directory, name, options_,
        options_->names.looksAtPaths() ? below_ + name + "/" : std::string(), depth_ + 1,
        withIndex ? pathInDirectory(absolute_, name) : std::string());
    child->run(budget, reader, 0);
    read.children.emplace_back(at, std::move(child));
  }
  MutexLock lock(mutex_);
  if (state_ == State::Running) {
    state_ = acquired ? State::Done : State::Declined;
    read_ = std::move(read);
  }
  finished_.notifyAll();
}

bool DirectoryPrefetch::collect(DirectoryRead& read) {
  MutexLock lock(mutex_);
  while (state_ == State::Running) finished_.wait(mutex_);
  const bool done = state_ == State::Done;
  state_ = State::Claimed;
  if (done) read = std::move(read_);
  return done;
}

void DirectoryPrefetch::abandon() {
  MutexLock lock(mutex_);
  // A running read finishes and is dropped with the last holder.
  if (state_ != State::Running) {
    state_ = State::Claimed;
    read_ = {};
  } else {
    state_ = State::Claimed;
  }
}

}  // namespace id3sift::batch

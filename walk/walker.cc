#include "walk/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "walk/absolute_path.h"

namespace id3sift::batch {
namespace {

std::uint8_t typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_UNKNOWN;  // never opened: FIFOs, sockets, devices
}

// Subdirectories read ahead per directory on the path: enough to keep the
// workers ahead of the walker, few enough to hold few descriptors.
constexpr std::size_t kReadAhead = 8;

}  // namespace

bool Walker::emitError(std::string path, Failure failure, int errorNumber) {
  Task task;
  task.kind = TaskKind::Error;
  task.path = std::move(path);
  task.failure = failure;
  task.errorNumber = errorNumber;
  return sink_.accept(std::move(task));
}

bool Walker::emitFile(Frame& frame, std::size_t entry) {
  const char* name = frame.listing.name(frame.listing.entries[entry]);
  Task task;
  task.kind = TaskKind::WalkedFile;
  task.path.reserve(frame.prefix.size() + std::strlen(name));
  task.path = frame.prefix;
  task.path += name;
  task.nameOffset = frame.prefix.size();
  task.directory = frame.directory;
  if (!frame.rows.empty()) {
    if (auto found = frame.rows.find(name); found != frame.rows.end()) {
      task.cached = std::move(found->second);
      frame.rows.erase(found);
    }
  }
  return sink_.accept(std::move(task));
}

bool Walker::enter(int parentFd, std::string path, bool followLink, WalkEnd& end,
                   std::shared_ptr<DirectoryPrefetch> prefetch) {
  end = WalkEnd::Done;
  std::string absolute;
  if (index_ != nullptr) absolute = directoryName(absolutePathOf(path, cwd_));
  DirectoryRead read;
  // A read asked for ahead that no worker has begun is the walker's to do.
  if (!prefetch || !prefetch->collect(read)) {
    bool acquired = budget_.tryAcquireDirectory();
    if (!acquired) {
      // Reads asked for ahead hold descriptors that only the walker can give
      // back, and tasks held back may hold others: let both go, then wait.
      abandonPrefetches();
      acquired = sink_.flush() && budget_.acquireDirectory(static_cast<int>(stack_.size()));
    }
    if (!acquired) {
      if (!sink_.flush()) {
        end = WalkEnd::Stopped;
      } else {
        // No unit can come back: the path holds them all.
        end = WalkEnd::TooDeep;
        deepPath_ = path;
      }
      return false;
    }
    const char* name = stack_.empty() ? path.c_str() : path.c_str() + stack_.back().prefix.size();
    const dev_t device = stack_.empty() ? 0 : stack_.front().directory->device();
    readDirectory(parentFd, name, followLink, absolute, budget_, read,
                  options_->oneFileSystem && !stack_.empty() ? &device : nullptr);
  }
  if (read.otherDevice) return true;  // not entered, as if not met
  if (!read.directory) {
    if (index_ != nullptr) index_->unreadable(absolute);
    if (!emitError(std::move(path), Failure::ReadDirectory, read.errorNumber)) end = WalkEnd::Stopped;
    return end == WalkEnd::Done;
  }
  for (const Frame& frame : stack_) {
    if (frame.directory->device() == read.directory->device() &&
        frame.directory->inode() == read.directory->inode()) {
      if (!emitError(std::move(path), Failure::Loop, 0)) end = WalkEnd::Stopped;
      return end == WalkEnd::Done;
    }
  }
  Frame frame;
  frame.directory = std::move(read.directory);
  frame.listing = std::move(read.listing);
  frame.ahead = std::move(read.children);
  frame.scanned = read.readAheadTo;
  if (index_ != nullptr) {
    if (read.hasRows) {
      frame.rows = std::move(read.rows);
    } else {
      index_->rowsIn(absolute, frame.rows);
    }
  }
  frame.prefix = std::move(path);
  if (frame.prefix.empty() || frame.prefix.back() != '/') frame.prefix += '/';
  stack_.push_back(std::move(frame));
  return true;
}

bool Walker::prefetchAhead() {
  Frame& top = stack_.back();
  bool asked = false;
  while (top.ahead.size() < kReadAhead && top.scanned < top.listing.entries.size()) {
    const std::size_t at = top.scanned++;
    const DirectoryListing::Entry& entry = top.listing.entries[at];
    const char* name = top.listing.name(entry);
    // Only plain subdirectories: links and untyped entries are looked at
    // when the walk gets to them.
    if (entry.type != DT_DIR || !options_->entersDirectory(below(), name, stack_.size())) continue;
    auto prefetch = std::make_shared<DirectoryPrefetch>(
        top.directory, name, options_,
        options_->names.looksAtPaths() ? std::string(below()) + name + "/" : std::string(),
        stack_.size(),
        index_ != nullptr ? pathInDirectory(top.directory->absolutePath(), name) : std::string());
    top.ahead.emplace_back(at, prefetch);
    Task task;
    task.kind = TaskKind::Prefetch;
    task.prefetch = std::move(prefetch);
    if (!sink_.accept(std::move(task))) return false;
    asked = true;
  }
  // A read asked for ahead is of use only once a worker can see it.
  return !asked || sink_.flush();
}

void Walker::abandonPrefetches() {
  for (Frame& frame : stack_) {
    for (auto& [at, prefetch] : frame.ahead) prefetch->abandon();
    frame.ahead.clear();
    frame.scanned = frame.next;
  }
}

WalkEnd Walker::walk(const std::string& path) {
  const WalkEnd end = walkTree(path);
  abandonPrefetches();
  stack_.clear();
  if (!sink_.flush()) return WalkEnd::Stopped;
  return end;
}

// Pops the innermost directory, which the walk has read whole.
void Walker::leave() {
  Frame& top = stack_.back();
  if (index_ != nullptr) {
    index_->listed(top.directory->absolutePath());
    for (auto& [name, row] : top.rows)
      index_->notMet(pathInDirectory(top.directory->absolutePath(), name));
  }
  for (auto& [at, prefetch] : top.ahead) prefetch->abandon();
  stack_.pop_back();
}

WalkEnd Walker::walkTree(const std::string& path) {
  stack_.clear();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    const int failure = errno;
    struct stat link;
    const bool dangling = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    return emitError(path, dangling ? Failure::DanglingLink : Failure::OpenFile, failure)
               ? WalkEnd::Done
               : WalkEnd::Stopped;
  }
  if (!S_ISDIR(info.st_mode)) {
    Task task;
    task.kind = TaskKind::NamedFile;
    task.path = path;
    if (index_ != nullptr) task.cached = index_->rowOf(absolutePathOf(path, cwd_));
    return sink_.accept(std::move(task)) ? WalkEnd::Done : WalkEnd::Stopped;
  }
  if (index_ != nullptr) index_->walkRoot(directoryName(absolutePathOf(path, cwd_)));
  if (options_->maxDepth == 0) return WalkEnd::Done;  // nothing below it is taken
  WalkEnd end = WalkEnd::Done;
  if (!enter(AT_FDCWD, path, true, end)) return end;

  const bool readAhead = sink_.takesPrefetches();
  while (!stack_.empty()) {
    if (readAhead && !prefetchAhead()) return WalkEnd::Stopped;
    Frame& top = stack_.back();
    if (top.next == top.listing.entries.size()) {
      leave();
      continue;
    }
    const std::size_t at = top.next++;
    const DirectoryListing::Entry entry = top.listing.entries[at];
    const char* name = top.listing.name(entry);
    if (name[0] == '.' && !options_->hidden) continue;
    const int fd = top.directory->fd();
    std::uint8_t type = entry.type;
    if (type == DT_UNKNOWN) {
      // The file system gives no type: ask. An entry gone since the
      // listing was never met.
      if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = typeOfMode(info.st_mode);
    }
    bool goOn = true;
    bool viaLink = false;
    if (type == DT_LNK) {
      if (::fstatat(fd, name, &info, 0) != 0) {
        const int failure = errno;
        if (options_->takesFile(below(), name))
          goOn = emitError(top.prefix + name, Failure::DanglingLink, failure);
        if (!goOn) return WalkEnd::Stopped;
        continue;
      }
      type = typeOfMode(info.st_mode);
      viaLink = true;
      if (type == DT_DIR && !options_->follow) continue;
    }
    if (type == DT_REG) {
      if (options_->takesFile(below(), name)) goOn = emitFile(top, at);
    } else if (type == DT_DIR) {
      if (!options_->entersDirectory(below(), name, stack_.size())) continue;
      std::shared_ptr<DirectoryPrefetch> prefetch;
      if (!top.ahead.empty() && top.ahead.front().first == at) {
        prefetch = std::move(top.ahead.front().second);
        top.ahead.erase(top.ahead.begin());
      }
      // `top` may move when the new frame is pushed.
      goOn = enter(fd, top.prefix + name, viaLink, end, std::move(prefetch));
      if (!goOn) return end;
    }
    if (!goOn) return WalkEnd::Stopped;
  }
  return WalkEnd::Done;
}

}  // namespace id3sift::batch

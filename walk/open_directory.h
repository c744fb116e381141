// OpenDirectory: a directory descriptor shared by the walker and the
// queued files opened relative to it, closed (and its FdBudget unit given
// back) when the last holder lets go. Read-only once made: any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "walk/fd_budget.h"

namespace id3sift::walk {

class OpenDirectory {
 public:
  OpenDirectory(int fd, dev_t device, ino_t inode, FdBudget* budget,
                std::string absolutePath = {})
      : fd_(fd), device_(device), inode_(inode), budget_(budget),
        absolutePath_(std::move(absolutePath)) {}
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int fd() const { return fd_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // With an index: the directory's absolute path as the walk built it.
  const std::string& absolutePath() const { return absolutePath_; }

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
  FdBudget* budget_;  // nullptr for the working directory
  std::string absolutePath_;
};

}  // namespace id3sift::walk

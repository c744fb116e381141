// The rules of the walk that do not depend on who walks: what an entry of
// a listing is, and which directory is a loop.
//
// Which names are taken and which directories entered is the options'
// (walk_options.h); links to regular files are followed, links to
// directories only with `follow`. A directory already on the path from its
// root (same device and inode) is a loop. FIFOs, sockets and devices met
// in a walk are never opened. Pure functions but for the fstatat calls;
// any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "walk/walk_options.h"

namespace id3sift::walk {

// An entry of a listing as the walk sees it.
enum class EntryKind : std::uint8_t {
  Skip,           // hidden, gone, not taken, or neither file nor directory
  File,           // a file to open (maybe through a link)
  Directory,      // a subdirectory to enter
  LinkDirectory,  // a link to a directory, entered with `follow`
  Dangling,       // a dangling link whose name is taken: an error (errno set)
};

// What the entry `name` of the open directory `fd`, of type `type` (a
// DT_* value from the listing), is; `below` is the directory's path below
// its root as WalkOptions takes it, `depth` the entry's. Asks fstatat only
// for links and untyped entries. `errorNumber` is set for Dangling.
EntryKind classifyEntry(int fd, const char* name, std::uint8_t type, const WalkOptions& options,
                        std::string_view below, std::size_t depth, int& errorNumber);

// The directories on the path from a root to a directory, innermost first,
// shared by all the directories below it. Read-only once made.
struct Ancestry {
  dev_t device;
  ino_t inode;
  std::shared_ptr<const Ancestry> up;
};

// Whether the directory (device, inode) is one of `path`.
bool isLoop(const Ancestry* path, dev_t device, ino_t inode);

}  // namespace id3sift::walk

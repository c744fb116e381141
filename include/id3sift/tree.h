// Whole trees on all CPUs, as id3sift-batch walks them: scanTree, with
// TreeOptions for how it walks and a TreeEntry for each file it meets.
//
// scanTree may run on several threads at once, each walk on its own state.
// TreeOptions and TreeEntry are values: one object may be read from several
// threads, but not read and written at the same time.
//
// Growth: TreeOptions and TreeEntry are one pointer each, read and set
// through accessors, so options and fields that later versions add (new
// accessors) keep their size and layout.
#ifndef ID3SIFT_TREE_H_
#define ID3SIFT_TREE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3sift/error.h"
#include "id3sift/export.h"
#include "id3sift/scan.h"
#include "id3sift/tag.h"

namespace id3sift {

namespace lib {
struct TreeEntryAccess;
struct TreeEntryFields;     // the library's own
struct TreeOptionsAccess;
struct TreeOptionsSettings;  // the library's own
}

// How scanTree walks, as id3sift-batch's options do. Each setter returns
// the options, so that they chain:
//   scanTree(paths, TreeOptions().setJobs(4).addExclude("Podcasts/"), visit);
class ID3SIFT_EXPORT TreeOptions {
 public:
  TreeOptions();
  TreeOptions(const TreeOptions&);
  TreeOptions(TreeOptions&&) noexcept;
  TreeOptions& operator=(const TreeOptions&);
  TreeOptions& operator=(TreeOptions&&) noexcept;
  ~TreeOptions();

  // Threads that scan besides the caller's: 0 (the default) for as many as
  // the CPUs this process may run on; 1 for none, everything on the
  // calling thread (-j). At most 1024.
  unsigned jobs() const noexcept;
  TreeOptions& setJobs(unsigned jobs);
  // Every regular file, not only names ending in .mp3 (-a).
  bool allFiles() const noexcept;
  TreeOptions& setAllFiles(bool allFiles = true);
  // Names that begin with "." too (--hidden).
  bool hidden() const noexcept;
  TreeOptions& setHidden(bool hidden = true);
  // Symbolic links to directories too (-L).
  bool follow() const noexcept;
  TreeOptions& setFollow(bool follow = true);
  // No directory on another file system than its PATH (-x).
  bool oneFileSystem() const noexcept;
  TreeOptions& setOneFileSystem(bool oneFileSystem = true);
  // How many levels below each PATH the walk goes (--max-depth): 1 for the
  // entries of a directory PATH itself, 0 for none of them (a file PATH is
  // still read); -1 (the default) for no limit.
  int maxDepth() const noexcept;
  TreeOptions& setMaxDepth(int maxDepth);
  // The file name extensions to take ("flac" or ".flac", any case) instead
  // of mp3 (--ext); none for mp3. Cannot be combined with allFiles.
  const std::vector<std::string>& extensions() const noexcept;
  TreeOptions& addExtension(std::string extension);
  // Globs of names or paths to leave out, as --exclude takes them.
  const std::vector<std::string>& excludes() const noexcept;
  TreeOptions& addExclude(std::string glob);
  // Read each tag by its structure (--parse): TreeEntry::tag().
  bool parse() const noexcept;
  TreeOptions& setParse(bool parse = true);
  // The library index file (--index), made when it does not exist: files
  // unchanged since they were indexed are not read again. Empty (the
  // default) for none. A scan and a parse keep rows of their own in the
  // same file.
  const std::string& index() const noexcept;
  TreeOptions& setIndex(std::string index);

 private:
  friend struct lib::TreeOptionsAccess;
  const lib::TreeOptionsSettings& read() const noexcept;
  lib::TreeOptionsSettings& write();
  std::unique_ptr<lib::TreeOptionsSettings> settings_;
};

// One file met by scanTree, or one failure at its place.
class ID3SIFT_EXPORT TreeEntry {
 public:
  TreeEntry();
  TreeEntry(const TreeEntry&) noexcept;
  TreeEntry(TreeEntry&&) noexcept;
  TreeEntry& operator=(const TreeEntry&) noexcept;
  TreeEntry& operator=(TreeEntry&&) noexcept;
  ~TreeEntry();

  // As id3sift-batch names it: a PATH as given, and what the walk found
  // below it joined with "/".
  const std::string& path() const noexcept;
  // The scan, when the file was scanned (not with TreeOptions::parse).
  const std::optional<Tags>& tags() const noexcept;
  // The tag read by its structure, with TreeOptions::parse.
  const std::optional<Tag>& tag() const noexcept;

  // When the file or directory could not be read, neither is set, and
  // failure() says which failure it is: OpenFile, ReadFile, ReadDirectory,
  // FileSystemLoop or DanglingLink; Failure::None for a file read.
  Failure failure() const noexcept;
  bool ok() const noexcept { return failure() == Failure::None; }
  // The failure's text, as in the error record of id3sift-batch -f jsonl:
  // "Unable to open file", "Unable to read file", "Unable to read
  // directory", "File system loop detected" or "Dangling symbolic link";
  // empty for a file read.
  const std::string& error() const noexcept;
  // The system's text (strerror) or the loop's, as that record's "reason".
  const std::string& reason() const noexcept;
  // The errno of the failure, 0 when there was none (a loop).
  int errorNumber() const noexcept;

 private:
  friend struct lib::TreeEntryAccess;
  std::shared_ptr<const lib::TreeEntryFields> fields_;
};

// The entry's line of `id3sift-batch -f jsonl` (or `--parse -f jsonl`),
// newline included: the file's record or the error record
// {"path":P,"error":E,"reason":R}.
ID3SIFT_EXPORT std::string formatJsonLine(const TreeEntry& entry);

// id3sift-batch's walk, threads and index: every MP3 file under each of
// `paths` (a file named there is scanned whatever its name), in exactly
// id3sift-batch's order, each given to `visit`. The options' walk rules,
// order and errors are id3sift-batch's.
//
// `visit` runs on the calling thread, one entry after another, in walk
// order, while other threads scan ahead (TreeOptions::jobs). Returning
// false stops the walk promptly: scanTree returns once its threads are
// joined, with nothing left open; with an index, the rows of what was
// scanned are kept and no row of a file not met is deleted. An exception
// thrown by `visit` stops the walk the same way (the index then keeps only
// what it had committed) and propagates from scanTree.
//
// Throws Error for what makes id3sift-batch exit 2, what() being its
// message and failure() which:
//   Options      options it refuses as a usage error, checked before
//                anything is walked, in this order: each extension (empty,
//                ".", or holding a "/"), each exclude glob (empty, or one
//                that matches no name), a depth below -1, extensions with
//                allFiles (errno EINVAL); more than 1024 jobs are not
//                refused but capped;
//   Index        an index that cannot be used or written (with the errno
//                that caused it, ENOENT for a directory that does not
//                exist), or whose name holds a NUL byte (EINVAL);
//   Descriptors  too few file descriptors (EMFILE);
//   TooDeep      a tree deeper than the open-file limit allows (EMFILE);
//   Threads      the threads asked for cannot be started (EAGAIN).
// Files and directories that cannot be read are entries, not exceptions;
// so is a path that holds a NUL byte (Failure::OpenFile, EINVAL). Nothing
// is visited for an empty `paths`, but the options are checked all the
// same.
// Cost: id3sift-batch's; the memory of entries scanned ahead but not yet
// visited is bounded (some MiB), so a slow `visit` holds the threads back.
// Walks on several threads at once work, but share the process's open-file
// limit, which each sizes its use by as if it were alone.
ID3SIFT_EXPORT void scanTree(const std::vector<std::string>& paths, const TreeOptions& options,
                             const std::function<bool(const TreeEntry&)>& visit);

}  // namespace id3sift

#endif  // ID3SIFT_TREE_H_

// id3sift::Error, what the library throws, and id3sift::Failure, which
// failure it is.
//
// Every call that fails throws Error (or std::bad_alloc when memory runs
// out); nothing else is thrown, but for what a scanTree visitor throws,
// which scanTree lets through. A file of a tree that cannot be read is not
// thrown but given as a TreeEntry with the same Failure codes.
//
// Growth: Failure's values are fixed numbers and new ones are added at the
// end; Error keeps what it says behind one pointer, so new accessors can
// be added without changing its size.
#ifndef ID3SIFT_ERROR_H_
#define ID3SIFT_ERROR_H_

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "id3sift/export.h"

namespace id3sift {

// Which failure, apart from its text. A program that tells failures apart
// compares these, not what() or TreeEntry::error().
enum class Failure : int {
  None = 0,            // no failure (a TreeEntry of a file read)
  OpenFile = 1,        // "Unable to open file": cannot be opened, a directory, a NUL in the name
  ReadFile = 2,        // "Unable to read file": a read failed
  ReadDirectory = 3,   // "Unable to read directory"
  FileSystemLoop = 4,  // "File system loop detected" (with follow)
  DanglingLink = 5,    // "Dangling symbolic link" (with follow)
  Index = 6,           // the index cannot be used or written
  Descriptors = 7,     // too few file descriptors to work with
  TooDeep = 8,         // a tree deeper than the open-file limit allows (EMFILE)
  Options = 9,         // TreeOptions that id3sift-batch would refuse as a usage error
  Threads = 10,        // the threads asked for could not be started (EAGAIN)
};

// The name of a Failure's enumerator ("OpenFile", ...), "" for a value
// this version does not know. Any thread, no cost.
ID3SIFT_EXPORT std::string_view failureName(Failure failure) noexcept;

// The error of a file that cannot be scanned, or of a walk that cannot go
// on.
//
// what() is the reason id3sift gives: "Unable to open file" (the path
// cannot be opened, or names a directory) or "Unable to read file" (a read
// failed); for scanTree, the message id3sift-batch prints before it exits
// 2 (or, for Failure::Options, the usage error it prints). errorNumber()
// is the errno that caused it wherever one did (EISDIR for a directory,
// ENOENT for an index in a directory that does not exist), 0 otherwise;
// path() the path it concerns. Copying never throws.
class ID3SIFT_EXPORT Error : public std::runtime_error {
 public:
  Error(Failure failure, const std::string& reason, std::string path, int errorNumber);
  Error(const Error&) noexcept;
  Error& operator=(const Error&) noexcept;
  ~Error() override;

  Failure failure() const noexcept;
  // The path the failure concerns: the one given to scanFile or readTag;
  // for scanTree the index's, or empty.
  const std::string& path() const noexcept;
  // The errno of the failure, 0 when there was none.
  int errorNumber() const noexcept;

 private:
  struct Detail;
  std::shared_ptr<const Detail> detail_;
};

}  // namespace id3sift

#endif  // ID3SIFT_ERROR_H_

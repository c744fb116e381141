// A new index built beside its name and put in place whole. A first run
// has nothing to read and everything to write; building the file under a
// name of its own lets it go without a journal (written once, not once to
// the log and again into the file) and without a sync per checkpoint: one
// sync at the end, then an atomic rename that never replaces a file.
//
// claim(path) takes PATH-new for this run: created (or a leftover of a
// run that was killed, emptied), locked with flock(2) so that a second run
// that starts meanwhile leaves it alone and indexes PATH the usual way.
// publish() syncs the file, renames it to PATH unless PATH has come into
// being meanwhile (then the other run's index stays and this one goes),
// and syncs the directory. A claim not published is removed with the
// object. Cost: the calls named, and the one sync. One thread.
#pragma once

#include <memory>
#include <string>

namespace id3sift::index {

class FreshFile {
 public:
  // Null when PATH-new cannot be had (it is locked by another run, or not
  // a plain file of this user's own that this run can make or write): the
  // caller opens PATH as usual.
  static std::unique_ptr<FreshFile> claim(const std::string& path);
  ~FreshFile();
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  // PATH-new, the name to build under.
  const std::string& buildPath() const { return buildPath_; }
  // Starts writing back what is written so far, without waiting, so that
  // the sync at the end has little left to wait for.
  void startWriteback();

  enum class Published { Done, Exists, Failed };
  // Exists: PATH came into being while this run built; nothing replaced.
  // Failed: errno says why. Call with no other descriptor of the file
  // open in this process other than the claim's own.
  Published publish();

 private:
  FreshFile(std::string path, std::string buildPath, int fd)
      : path_(std::move(path)), buildPath_(std::move(buildPath)), fd_(fd) {}
  std::string path_, buildPath_;
  int fd_;
  bool claimed_ = false;  // only the run that holds the claim removes it
  bool published_ = false;
};

}  // namespace id3sift::index

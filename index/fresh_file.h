// A new index built beside its name and put in place whole. A first run
// has nothing to read and everything to write; building the file under a
// name of its own lets it go without a journal (written once, not once to
// the log and again into the file): each commit is synced as the build
// goes on, all of it once more at the end, then an atomic rename that
// never replaces a file.
//
// claim(path) takes PATH-new for this run: made anew, or taken over when it
// is what a killed run of this user left (empty or a database of ours, in
// use by no connection), and locked with flock(2) so that a second run
// that starts meanwhile waits for this one's index to be put in place.
// It is not taken while PATH or a journal of PATH's (-wal, -shm, -journal)
// exists: a log left beside the name would be read into the new file.
// publish() syncs the file, renames it to PATH unless PATH or such a
// journal has come into being meanwhile (then this build goes), and syncs
// the directory. The rename is renameat2(RENAME_NOREPLACE), else a hard
// link and an unlink, else (a file system with neither) a rename after a
// look, where a program that makes PATH in between loses its file. A
// claim not published is removed with the object.
// Cost: the calls named. What is committed is synced as the build goes on,
// on a thread of the object's own, so that the sync at the end waits only
// for the last commit's pages. One caller thread at a time (the index's
// writing thread, then, once it is joined, the run's).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace id3sift::index {

class FreshFile {
 public:
  // Null when PATH-new cannot be had: `held` when another run holds the
  // claim (the caller waits for its index), else the caller opens PATH as
  // usual. `applicationId` is the one an index of ours carries in its
  // header.
  static std::unique_ptr<FreshFile> claim(const std::string& path, std::uint32_t applicationId,
                                          bool& held);
  // Removes what a killed run left at PATH-new, when it can be claimed.
  static void removeLeftover(const std::string& path, std::uint32_t applicationId);
  ~FreshFile();
  FreshFile(const FreshFile&) = delete;
  FreshFile& operator=(const FreshFile&) = delete;

  // PATH-new, the name to build under.
  const std::string& buildPath() const { return buildPath_; }
  // Has what is written so far synced on the object's own thread, without
  // waiting; a sync already asked for and not yet begun counts for this
  // call too. Call after each commit.
  void startWriteback() EXCLUDES(syncMutex_);

  enum class Published { Done, Exists, Failed, Unsynced };
  // Exists: PATH or a journal of it came into being while this run built
  // (a program other than a run of ours: runs wait for the claim); nothing
  // replaced, the claim removed. Failed: errno says why. Unsynced: put in
  // place, but the directory could not be synced (errno). Call with no
  // other descriptor of the file open in this process but the claim's;
  // the claim is closed when it returns.
  // A sync that failed while the build went on fails it: a second sync of
  // the same pages may report no error.
  Published publish() EXCLUDES(syncMutex_);

 private:
  FreshFile(std::string path, std::string buildPath, int fd)
      : path_(std::move(path)), buildPath_(std::move(buildPath)), fd_(fd) {}
  void close() EXCLUDES(syncMutex_);
  void syncLoop() EXCLUDES(syncMutex_);
  // Waits for a sync under way; returns the first error a sync gave.
  int stopSyncing() EXCLUDES(syncMutex_);
  std::string path_, buildPath_;
  int fd_;  // set until close(), which first stops the syncing thread
  bool claimed_ = false;  // only the run that holds the claim removes it

  base::Mutex syncMutex_;
  base::CondVar syncAsked_;
  bool syncWanted_ GUARDED_BY(syncMutex_) = false;
  bool stopSync_ GUARDED_BY(syncMutex_) = false;
  int syncError_ GUARDED_BY(syncMutex_) = 0;
  std::thread syncer_;
};

}  // namespace id3sift::index

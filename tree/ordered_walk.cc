#include "tree/ordered_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "tree/chunk_pool.h"
#include "walk/absolute_path.h"
#include "walk/directory_read.h"

namespace id3sift::tree {

using base::CondVar;
using base::Mutex;
using base::MutexLock;
using walk::Ancestry;
using walk::DirectoryListing;
using walk::DirectoryRead;
using walk::EntryKind;
using walk::Failure;
using walk::FdBudget;
using walk::OpenDirectory;
using walk::WalkOptions;
using walk::classifyEntry;
using walk::indexPath;
using walk::isLoop;
using walk::pathInDirectory;
using walk::readDirectory;

namespace {

// PATHs read ahead of the one being written, so that many small PATHs (a
// --files-from list of files) keep the workers busy too.
constexpr std::size_t kPathsAhead = 64;
// How long the writer waits for a segment before it calls the sink's
// idle().
constexpr auto kIdleWait = std::chrono::milliseconds(100);

enum : std::uint8_t { kQueued, kTaken, kDone };

// A directory whose entries are worked on: shared by its runs of files.
struct OpenListing {
  std::shared_ptr<const OpenDirectory> directory;
  DirectoryListing listing;
  std::string prefix;  // the directory's path as printed, with its "/"
  std::size_t rootPrefix = 0;  // prefix.substr(rootPrefix): the path below the root
  std::size_t depth = 0;       // of its entries
  // --changes: the directories with rows under the PATH (IndexedDirs).
  std::shared_ptr<const std::vector<std::string>> indexed;

  std::string_view below() const { return std::string_view(prefix).substr(rootPrefix); }
};

struct Item {
  enum class Kind : std::uint8_t { Path, Directory, Files };
  explicit Item(Kind k) : kind(k) {}

  Kind kind;
  std::atomic<std::uint8_t> state{kQueued};
  // Its place in the walk: a PATH's number (8 bytes) and each child's
  // index below it (4 bytes a level), big-endian, so that bytewise order
  // is walk order.
  std::string order;
  // Path and Directory: as printed; a Directory's name in its parent
  // starts at nameOffset.
  std::string path;
  std::size_t nameOffset = 0;
  bool followLink = false;
  std::shared_ptr<const OpenDirectory> parent;  // Directory; none for a PATH
  std::shared_ptr<const Ancestry> ancestry;     // Directory: the ones above it
  std::string indexPath;                        // Directory, with an index
  std::size_t depth = 0;       // Directory: 0 for a PATH
  std::size_t rootPrefix = 0;  // Directory below a PATH: the PATH's prefix length
  dev_t rootDevice = 0;        // Directory below a PATH: the PATH's device
  // Files: entries [begin, end) of the listing.
  std::shared_ptr<const OpenListing> files;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // Files, with an index: the names whose rows the run's cursor reads,
  // from rowsFrom up to rowsBefore (empty: no bound). The runs of a
  // directory share out all names between them, so each row is met by
  // one run, and one that no run takes is forgotten.
  std::string rowsFrom, rowsBefore;
  // --changes. Directory: the directories with rows under its PATH, in
  // byte order. Files: the subdirectories gone from its names' range
  // (their files are removed), and the directories walked in the range
  // after its files, where the removed names after each one go (into
  // that one's trailer).
  std::shared_ptr<const std::vector<std::string>> indexed;
  std::vector<std::string> goneDirectories;
  std::vector<std::pair<std::string, Item*>> boundaries;

  // Made by whoever did the item; the writer's once the state is kDone.
  Segment segment;
  // --changes, Directory: what comes after its tree (removed files and
  // directories whose names follow its own), made by the run of files
  // before it, which the writer has written by then.
  Segment trailer;
  std::size_t heldBytes = 0;  // of segment, counted in the walk's held bytes
  std::vector<std::shared_ptr<Item>> children;
};

using ItemPtr = std::shared_ptr<Item>;

void appendBigEndian(std::string& key, std::uint64_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) key += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The queue's order: the item earliest in the walk comes out first, so
// the workers stay with the writer however far ahead one of them listed.
struct LaterInWalk {
  bool operator()(const ItemPtr& a, const ItemPtr& b) const { return a->order > b->order; }
};

// The path of `directory` as printed, with a "/" at its end.
std::string printedPrefix(const std::string& directory) {
  return directory.empty() || directory.back() != '/' ? directory + '/' : directory;
}

// The names of the directories just below `directory` with rows at or
// below them (`indexed`, in byte order), each once, in byte order.
std::vector<std::string> subdirectoryNames(const std::vector<std::string>& indexed,
                                           std::string_view directory) {
  const std::string below = directory == "/" ? std::string(directory) : std::string(directory) + "/";
  std::vector<std::string> names;
  for (auto it = std::lower_bound(indexed.begin(), indexed.end(), below);
       it != indexed.end() && it->starts_with(below); ++it) {
    std::string_view rest = std::string_view(*it).substr(below.size());
    rest = rest.substr(0, rest.find('/'));
    if (!rest.empty() && (names.empty() || names.back() != rest)) names.emplace_back(rest);
  }
  // "a-b" comes between "a" and "a/c" in byte order.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool take(Item& item) {
  std::uint8_t queued = kQueued;
  return item.state.compare_exchange_strong(queued, kTaken);
}

class Walk {
 public:
  Walk(const WalkSetup& setup, FdBudget& budget, SegmentSink& sink,
       std::atomic<std::uint64_t>& found)
      : setup_(setup),
        options_(setup.options),
        budget_(budget),
        sink_(sink),
        found_(found),
        withIndex_(setup.indexUse.enabled),
        changes_(setup.style.changes && setup.index != nullptr),
        reserve_(setup.workers > 0 ? budget.directoryUnits() / 2 : 0),
        heldBytes_(setup.heldBytes),
        resumeBytes_(heldBytes_ / 2),
        pool_(2 * heldBytes_ / Segment::kChunk + 2 * static_cast<std::size_t>(setup.workers + 1)) {}

  WalkEnd run(PathSource& paths, std::string& deepPath, int& threadError);
  // Tells the threads to stop unless the walk went to its end, and joins
  // them; once, whichever way run() ends.
  void endThreads(std::vector<std::thread>& workers, std::thread& feeder) noexcept;

 private:
  // The worker's state: its scanner and a path it reuses.
  struct Hand {
    Hand(const WalkSetup& setup, FdBudget& budget, bool isWriter)
        : scanner(setup.style, budget, setup.indexUse), writer(isWriter) {}
    FileScanner scanner;
    std::string path;
    const bool writer;  // the writer's thread, which never waits for memory
  };

  void work();
  // Does `item`, taken by the caller; `head` when the writer waits for it.
  // False when it could not be done now: a worker found no directory unit
  // (the item is queued again, for the writer), or the writer found the
  // tree too deep for the descriptors (end_ says so).
  bool process(Item& item, Hand& hand, bool head);
  void processPath(Item& item, Hand& hand);
  bool processDirectory(Item& item, Hand& hand, bool head);
  void processFiles(Item& item, Hand& hand, bool head);
  // Entries [begin, end) of `files` into the segment of `item`.
  // With an index, the run's rows are those from rowsFrom up to rowsBefore.
  void runFiles(const OpenListing& files, Item& run, Item& item, Hand& hand, bool head);
  // --changes: the files of the index's directory `directory` (printed as
  // `printed`, which ends in "/") and of those below it, all removed, in
  // walk order into `segment`.
  void removedTree(const std::string& directory, const std::string& printed,
                   const std::vector<std::string>& indexed, Segment& segment, Hand& hand);
  // --changes: the run of files with no files at the front of a directory
  // whose first entry is a directory or that has none, so that a run
  // reads every name before the first directory.
  void frontRun(const Item& item, const std::shared_ptr<const OpenListing>& listing,
                std::vector<ItemPtr>& children);
  // --changes, once the runs' ranges are set: which run places the files
  // of each subdirectory gone, and after which walked directories the
  // names that follow them go.
  void placeRemoved(const Item& item, std::vector<ItemPtr>& children);
  bool writeTrailer(Item& item);
  // Writer: does one item the workers have not taken yet, if there is one
  // and room for its output.
  bool help(Hand& hand);
  // Marks `item` done, or queued again for the writer, and wakes the
  // writer if it waits for it.
  void done(Item& item);
  void requeue(Item& item);
  // A unit for the directory of an item: a worker's only while more than
  // reserve_ are free; the writer's when one is free or comes back, doing
  // queued items meanwhile; false when none can (the tree is too deep).
  bool acquireDirectoryUnit(bool head, Hand& hand);
  // A worker stops running (done with an item, or held back).
  void pause();
  // Hands `items` to the workers, first one first.
  void share(const ItemPtr* items, std::size_t count);
  // Counts the bytes `item` added and, off the writer's thread and item,
  // waits while too much is held.
  void account(Item& item, const Hand& hand, bool head);
  // Writer: waits for `item`, doing it if nobody has; false to stop.
  bool await(Item& item, Hand& hand);
  bool emit(const ItemPtr& root, Hand& hand);
  // The next PATH as an item, null at the end; a TooLong one, or one with
  // a NUL, is done (an error).
  ItemPtr nextRoot(PathSource& paths, FileScanner& scanner);
  void feed(PathSource& paths);
  // Writer, with workers: the next PATH the feeder read, null at the end
  // or when the sink's idle() asks to stop.
  ItemPtr takeRoot();
  bool write(Item& item);
  void stop();

  const WalkSetup& setup_;
  const WalkOptions options_;
  FdBudget& budget_;
  SegmentSink& sink_;
  std::atomic<std::uint64_t>& found_;
  const bool withIndex_;
  const bool changes_;  // --changes
  const int reserve_;  // directory units a worker leaves to the writer
  const std::size_t heldBytes_;
  // Workers held back go on once the writer is below this, all at once,
  // rather than one by one with each segment written.
  const std::size_t resumeBytes_;
  ChunkPool pool_;

  std::atomic<bool> cancelled_{false};
  std::atomic<std::size_t> held_{0};
  std::atomic<Item*> head_{nullptr};     // the item the writer needs next
  std::atomic<Item*> waiting_{nullptr};  // the one it is blocked on

  Mutex mutex_;
  CondVar workCv_;  // idle workers, and workers held by memory
  CondVar unitCv_;  // the writer, waiting for a directory unit
  std::priority_queue<ItemPtr, std::vector<ItemPtr>, LaterInWalk> queue_ GUARDED_BY(mutex_);
  bool finished_ GUARDED_BY(mutex_) = false;
  int idle_ GUARDED_BY(mutex_) = 0;
  std::atomic<int> running_{0};          // workers at an item, not waiting
  std::atomic<bool> unitWaiting_{false};  // the writer waits for a unit
  std::atomic<int> heldBack_{0};          // workers waiting inside an item
  std::atomic<bool> starved_{false};      // a worker waits for memory

  Mutex doneMutex_;
  CondVar doneCv_;

  // With workers: the PATHs read ahead by the feeder, in order.
  Mutex rootsMutex_;
  CondVar rootsCv_;
  std::deque<ItemPtr> roots_ GUARDED_BY(rootsMutex_);
  bool rootsEnd_ GUARDED_BY(rootsMutex_) = false;

  std::uint64_t rootsMade_ = 0;  // the path source's caller's
  WalkEnd end_ = WalkEnd::Done;  // writer's
  bool threadsEnded_ = false;    // writer's
  std::string deepPath_;         // writer's
};

void Walk::done(Item& item) {
  item.state.store(kDone);
  if (waiting_.load() == &item) {
    MutexLock lock(doneMutex_);
    doneCv_.notifyAll();
  }
}

void Walk::requeue(Item& item) {
  item.state.store(kQueued);
  if (waiting_.load() == &item) {
    MutexLock lock(doneMutex_);
    doneCv_.notifyAll();
  }
}

void Walk::share(const ItemPtr* items, std::size_t count) {
  if (setup_.workers == 0 || count == 0) return;
  MutexLock lock(mutex_);
  for (std::size_t k = 0; k < count; ++k) queue_.push(items[k]);
  for (std::size_t k = 0; k < count && static_cast<int>(k) < idle_; ++k) workCv_.notifyOne();
}

bool Walk::acquireDirectoryUnit(bool head, Hand& hand) {
  if (!head) return budget_.tryAcquireDirectory(reserve_);
  bool acquired = false;
  for (;;) {
    if (budget_.tryAcquireDirectory()) {
      acquired = true;
      break;
    }
    unitWaiting_.store(true);
    if (setup_.afterUnitMissed) setup_.afterUnitMissed();
    // Units come back from the runs of files queued, from workers at an
    // item, and from workers held back inside one for memory, which go on
    // while the writer waits (see account()). Queued items the writer does
    // itself: it never waits for memory, and the workers may all be asleep
    // until it writes.
    ItemPtr other;
    {
      MutexLock lock(mutex_);
      if (cancelled_.load()) break;
      if (!queue_.empty()) {
        other = queue_.top();
        queue_.pop();
      } else if (running_.load() == 0 && heldBack_.load() == 0) {
        // A worker may have given its unit back after the look above, then
        // stopped; with none at an item none comes back later, so this
        // look is the last.
        acquired = budget_.tryAcquireDirectory();
        break;
      } else {
        workCv_.notifyAll();
        unitCv_.waitFor(mutex_, std::chrono::milliseconds(10));
      }
    }
    if (other && take(*other) && !process(*other, hand, false)) requeue(*other);
  }
  unitWaiting_.store(false);
  return acquired;
}

void Walk::pause() {
  running_.fetch_sub(1);
  if (unitWaiting_.load()) {
    MutexLock lock(mutex_);
    unitCv_.notifyAll();
  }
}

void Walk::account(Item& item, const Hand& hand, bool head) {
  std::size_t now = 128 * item.segment.messages.size() + 1024 * item.segment.entries.size();
  for (const index::Change& change : item.segment.changes) now += change.bytes();
  for (const std::string& chunk : item.segment.out) now += chunk.capacity();
  const std::size_t held = held_.fetch_add(now - item.heldBytes) + (now - item.heldBytes);
  item.heldBytes = now;
  if (setup_.peakHeld != nullptr) {
    std::size_t peak = setup_.peakHeld->load();
    while (held > peak && !setup_.peakHeld->compare_exchange_weak(peak, held)) {
    }
  }
  // Past heldBytes workers take no new item; inside one they stop only at
  // twice that, so that as a rule the items held back are whole and go on
  // together, not one by one as the writer gets to each. None stops while
  // the writer waits for a directory unit: this item's may be the one.
  if (head || hand.writer || held_.load() < 2 * heldBytes_ || head_.load() == &item ||
      unitWaiting_.load())
    return;
  // Counted in one or the other throughout, so that the writer waiting
  // for a unit (which reads running_, then heldBack_, under mutex_) never
  // sees this worker in neither.
  heldBack_.fetch_add(1);
  pause();
  MutexLock lock(mutex_);
  for (;;) {
    // Set before each look at the condition: the writer wakes us when it
    // has seen it (after writing, or when this item becomes its next).
    starved_.store(true);
    if (cancelled_.load() || held_.load() < resumeBytes_ || head_.load() == &item ||
        unitWaiting_.load())
      break;
    workCv_.wait(mutex_);
  }
  running_.fetch_add(1);
  heldBack_.fetch_sub(1);
}

void Walk::processPath(Item& item, Hand& hand) {
  struct stat info;
  if (::stat(item.path.c_str(), &info) != 0) {
    const int failure = errno;
    struct stat link;
    const bool dangling = ::lstat(item.path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    hand.scanner.failed(item.path, dangling ? Failure::DanglingLink : Failure::OpenFile, failure,
                        item.segment);
    return;
  }
  found_.fetch_add(1, std::memory_order_relaxed);
  std::unique_ptr<index::HeldEntry> cached;
  if (setup_.index != nullptr) cached = setup_.index->entryOf(indexPath(item.path, setup_.indexUse.cwd));
  hand.scanner.namedFile(item.path, cached ? &cached->entry : nullptr, item.segment);
}

bool Walk::processDirectory(Item& item, Hand& hand, bool head) {
  if (!acquireDirectoryUnit(head, hand)) {
    if (head && !cancelled_.load()) {
      end_ = WalkEnd::TooDeep;
      deepPath_ = item.path;
    }
    return false;
  }
  DirectoryRead read;
  const bool root = !item.parent;
  readDirectory(root ? AT_FDCWD : item.parent->fd(), item.path.c_str() + item.nameOffset,
                item.followLink, item.indexPath, budget_, read,
                options_.oneFileSystem && !root ? &item.rootDevice : nullptr);
  item.parent.reset();
  if (read.otherDevice) {  // not entered, as if not met
    if (changes_ && item.indexed)
      removedTree(item.indexPath, printedPrefix(item.path), *item.indexed, item.segment, hand);
    done(item);
    return true;
  }
  if (!read.directory) {
    hand.scanner.failed(item.path, Failure::ReadDirectory, read.errorNumber, item.segment);
    item.segment.unreadable = item.indexPath;
    done(item);
    return true;
  }
  const dev_t device = read.directory->device();
  const ino_t inode = read.directory->inode();
  if (isLoop(item.ancestry.get(), device, inode)) {
    hand.scanner.failed(item.path, Failure::Loop, 0, item.segment);
    if (changes_ && item.indexed)
      removedTree(item.indexPath, printedPrefix(item.path), *item.indexed, item.segment, hand);
    done(item);
    return true;
  }
  if (setup_.index != nullptr && read.listing.entries.empty()) {
    // An empty directory on another file system than its rows' files: a
    // mount point whose file system is not mounted, not a directory whose
    // files went. Its rows, and those below it, stay.
    std::int64_t rowsDevice = 0;
    if (setup_.index->deviceOfRows(item.indexPath, rowsDevice) &&
        rowsDevice != static_cast<std::int64_t>(device)) {
      hand.scanner.failed(item.path, Failure::ReadDirectory, ENODEV, item.segment,
                          "empty, and on another file system than when it was indexed "
                          "(not mounted?); its rows are kept");
      item.segment.unreadable = item.indexPath;
      done(item);
      return true;
    }
  }
  auto listing = std::make_shared<OpenListing>();
  listing->directory = std::move(read.directory);
  listing->listing = std::move(read.listing);
  listing->prefix = item.path;
  if (listing->prefix.empty() || listing->prefix.back() != '/') listing->prefix += '/';
  listing->rootPrefix = root ? listing->prefix.size() : item.rootPrefix;
  listing->depth = item.depth + 1;
  listing->indexed = item.indexed;
  const dev_t rootDevice = root ? device : item.rootDevice;
  const std::string_view below = listing->below();
  if (setup_.index != nullptr) item.segment.listed = item.indexPath;
  const DirectoryListing& entries = listing->listing;
  const int fd = listing->directory->fd();
  const auto ancestry = std::make_shared<const Ancestry>(Ancestry{device, inode, item.ancestry});

  // Runs of files between subdirectories, each at most runLength long.
  const auto count = static_cast<std::uint32_t>(entries.entries.size());
  const std::uint32_t runLength = std::max(kPieceFiles, count / kMostRuns);
  std::vector<ItemPtr> children;
  std::uint32_t runBegin = 0, candidates = 0;
  auto closeRun = [&](std::uint32_t end) {
    if (candidates > 0) {
      auto run = std::make_shared<Item>(Item::Kind::Files);
      run->segment.pool = &pool_;
      run->files = listing;
      run->begin = runBegin;
      run->end = end;
      run->order = item.order;
      appendBigEndian(run->order, children.size(), 4);
      children.push_back(std::move(run));
    }
    runBegin = end;
    candidates = 0;
  };
  for (std::uint32_t k = 0; k < count; ++k) {
    const DirectoryListing::Entry& entry = entries.entries[k];
    const char* name = entries.name(entry);
    if (name[0] == '.' && !options_.hidden) continue;
    bool candidate = false, directory = false, viaLink = false;
    if (entry.type == DT_REG) {
      candidate = options_.takesFile(below, name);
    } else if (entry.type == DT_LNK && !options_.follow) {
      // A link is a file or nothing; its run finds out which.
      candidate = options_.takesFile(below, name);
    } else if (entry.type == DT_DIR || entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      int errorNumber = 0;
      switch (classifyEntry(fd, name, entry.type, options_, below, listing->depth, errorNumber)) {
        case EntryKind::Skip: break;
        case EntryKind::File:
        case EntryKind::Dangling: candidate = true; break;
        case EntryKind::Directory: directory = true; break;
        case EntryKind::LinkDirectory: directory = viaLink = true; break;
      }
    }
    if (directory) {
      closeRun(k);
      runBegin = k + 1;
      auto child = std::make_shared<Item>(Item::Kind::Directory);
      child->segment.pool = &pool_;
      child->path.reserve(listing->prefix.size() + std::strlen(name));
      child->path = listing->prefix;
      child->path += name;
      child->nameOffset = listing->prefix.size();
      child->followLink = viaLink;
      child->parent = listing->directory;
      child->ancestry = ancestry;
      child->depth = listing->depth;
      child->rootPrefix = listing->rootPrefix;
      child->rootDevice = rootDevice;
      if (withIndex_) child->indexPath = pathInDirectory(item.indexPath, name);
      child->indexed = item.indexed;
      child->trailer.pool = &pool_;
      child->order = item.order;
      appendBigEndian(child->order, children.size(), 4);
      children.push_back(std::move(child));
    } else if (candidate) {
      if (candidates == runLength) closeRun(k);
      ++candidates;
    }
  }
  closeRun(count);
  if (changes_) frontRun(item, listing, children);
  if (setup_.index != nullptr) {
    // Each run reads the rows from its first entry's name up to the next
    // run's (the first from the start, the last to the end); with no run,
    // every row of the directory is of a file gone.
    Item* previous = nullptr;
    for (const ItemPtr& child : children) {
      if (child->kind != Item::Kind::Files) continue;
      if (previous != nullptr) {
        child->rowsFrom = entries.name(entries.entries[child->begin]);
        previous->rowsBefore = child->rowsFrom;
      }
      previous = child.get();
    }
    if (changes_) placeRemoved(item, children);
    if (previous == nullptr) {
      index::Change none;
      none.directory = item.indexPath;
      item.segment.changes.push_back(std::move(none));
    }
  }
  listing.reset();

  // The first run is this thread's, into the directory's own segment: a
  // directory of a few files is one item, written once. The rest go to
  // the workers first.
  ItemPtr first;
  if (!children.empty() && children.front()->kind == Item::Kind::Files) {
    first = std::move(children.front());
    children.erase(children.begin());
  }
  item.children = children;
  share(children.data(), children.size());
  if (first) {
    runFiles(*first->files, *first, item, hand, head);
  }
  first.reset();
  account(item, hand, true);
  done(item);
  return true;
}

void Walk::processFiles(Item& item, Hand& hand, bool head) {
  runFiles(*item.files, item, item, hand, head);
  item.files.reset();
  account(item, hand, true);
  done(item);
}

void Walk::frontRun(const Item& item, const std::shared_ptr<const OpenListing>& listing,
                    std::vector<ItemPtr>& children) {
  if (!children.empty() && children.front()->kind == Item::Kind::Files) return;
  auto run = std::make_shared<Item>(Item::Kind::Files);
  run->segment.pool = &pool_;
  run->files = listing;
  children.insert(children.begin(), std::move(run));
  for (std::size_t k = 0; k < children.size(); ++k) {
    children[k]->order = item.order;
    appendBigEndian(children[k]->order, k, 4);
  }
}

void Walk::placeRemoved(const Item& item, std::vector<ItemPtr>& children) {
  std::vector<std::string> gone;
  if (item.indexed) {
    std::vector<std::string_view> walked;
    for (const ItemPtr& child : children) {
      if (child->kind == Item::Kind::Directory)
        walked.push_back(std::string_view(child->path).substr(child->nameOffset));
    }
    for (std::string& name : subdirectoryNames(*item.indexed, item.indexPath)) {
      if (!std::binary_search(walked.begin(), walked.end(), std::string_view(name)))
        gone.push_back(std::move(name));
    }
  }
  // Each name is in the range of the last run whose first name is at or
  // before it; the first run's range begins before every name.
  Item* run = nullptr;
  std::size_t next = 0;
  for (const ItemPtr& child : children) {
    if (child->kind == Item::Kind::Files) {
      if (run != nullptr) {
        for (; next < gone.size() && gone[next] < child->rowsFrom; ++next)
          run->goneDirectories.push_back(std::move(gone[next]));
      }
      run = child.get();
    } else if (run != nullptr) {
      run->boundaries.emplace_back(std::string(std::string_view(child->path).substr(child->nameOffset)),
                                   child.get());
    }
  }
  for (; run != nullptr && next < gone.size(); ++next) run->goneDirectories.push_back(std::move(gone[next]));
}

void Walk::removedTree(const std::string& directory, const std::string& printed,
                       const std::vector<std::string>& indexed, Segment& segment, Hand& hand) {
  const std::vector<std::string> subdirectories = subdirectoryNames(indexed, directory);
  std::size_t next = 0;
  // A directory's files and directories in name order, as a walk meets
  // them; a file "a" before the files of a directory "a".
  const auto subdirectoriesBefore = [&](std::string_view name, bool all) {
    while (next < subdirectories.size() && (all || subdirectories[next] < name)) {
      const std::string& below = subdirectories[next++];
      removedTree(pathInDirectory(directory, below), printed + below + "/", indexed, segment, hand);
    }
  };
  index::RunRows rows(*setup_.index, directory, std::string(), std::string());
  std::string path;
  rows.onGone([&](const index::FileEntry& entry) {
    subdirectoriesBefore(entry.name, false);
    path.assign(printed);
    path += entry.name;
    hand.scanner.removedFile(path, entry, segment);
  });
  rows.drain();
  for (const std::string& line : rows.takeDamaged()) {
    hand.scanner.note(line, segment);
    ++segment.damaged;
  }
  subdirectoriesBefore({}, true);
}

void Walk::runFiles(const OpenListing& files, Item& run, Item& item, Hand& hand, bool head) {
  const DirectoryListing& listing = files.listing;
  const int fd = files.directory->fd();
  std::optional<index::RunRows> rows;
  if (setup_.index != nullptr)
    rows.emplace(*setup_.index, files.directory->absolutePath(), run.rowsFrom, run.rowsBefore);
  // --changes: a removed file or directory goes where its name is in the
  // walk: into this segment before the first directory walked after the
  // run's files, into the trailer of the last such directory before it
  // otherwise. Names come in order, so the place only moves on.
  Segment* removedTo = &item.segment;
  std::size_t boundary = 0, goneDirectory = 0;
  std::string removedPath;
  const auto placeOf = [&](std::string_view name) -> Segment& {
    while (boundary < run.boundaries.size() && run.boundaries[boundary].first < name)
      removedTo = &run.boundaries[boundary++].second->trailer;
    return *removedTo;
  };
  const auto goneDirectoriesBefore = [&](std::string_view name, bool all) {
    while (goneDirectory < run.goneDirectories.size() &&
           (all || run.goneDirectories[goneDirectory] < name)) {
      const std::string& gone = run.goneDirectories[goneDirectory++];
      if (!files.indexed) continue;
      removedTree(pathInDirectory(files.directory->absolutePath(), gone), files.prefix + gone + "/",
                  *files.indexed, placeOf(gone), hand);
    }
  };
  if (changes_ && rows) {
    rows->onGone([&](const index::FileEntry& entry) {
      goneDirectoriesBefore(entry.name, false);
      removedPath.assign(files.prefix);
      removedPath += entry.name;
      hand.scanner.removedFile(removedPath, entry, placeOf(entry.name));
    });
  }
  const auto findEntry = [&](const char* name) -> const index::FileEntry* {
    if (!rows) return nullptr;
    const index::FileEntry* cached = rows->find(name);
    for (const std::string& line : rows->takeDamaged()) {
      hand.scanner.note(line, item.segment);
      ++item.segment.damaged;
    }
    if (changes_) goneDirectoriesBefore(name, false);
    return cached;
  };
  for (std::uint32_t k = run.begin; k < run.end && !cancelled_.load(); ++k) {
    const DirectoryListing::Entry& entry = listing.entries[k];
    const char* name = listing.name(entry);
    EntryKind kind = EntryKind::Skip;
    int errorNumber = 0;
    if (entry.type == DT_REG) {
      if ((name[0] != '.' || options_.hidden) && options_.takesFile(files.below(), name))
        kind = EntryKind::File;
    } else {
      kind = classifyEntry(fd, name, entry.type, options_, files.below(), files.depth, errorNumber);
      // Directories have runs of their own.
      if (kind == EntryKind::Directory || kind == EntryKind::LinkDirectory) kind = EntryKind::Skip;
    }
    if (kind == EntryKind::File) {
      const index::FileEntry* cached = findEntry(name);
      found_.fetch_add(1, std::memory_order_relaxed);
      hand.path.assign(files.prefix);
      hand.path += name;
      hand.scanner.walkedFile(*files.directory, hand.path, name, cached, item.segment,
                              rows ? &*rows : nullptr);
      account(item, hand, head);
      continue;
    }
    if (kind == EntryKind::Dangling) {
      // --changes: a file that became a dangling link is removed, after
      // its error.
      const index::FileEntry* cached = changes_ ? findEntry(name) : nullptr;
      hand.path.assign(files.prefix);
      hand.path += name;
      hand.scanner.failed(hand.path, Failure::DanglingLink, errorNumber, item.segment);
      if (cached != nullptr) hand.scanner.removedFile(hand.path, *cached, item.segment);
    }
  }
  // The run's rows take the place of the old ones (whose names not taken,
  // gone or no longer files, go), once the segment is written.
  if (rows && !cancelled_.load()) {
    item.segment.changes.push_back(rows->finish());
    if (changes_) {
      for (const std::string& line : rows->takeDamaged()) {
        hand.scanner.note(line, item.segment);
        ++item.segment.damaged;
      }
      goneDirectoriesBefore({}, true);
    }
  }
}

bool Walk::process(Item& item, Hand& hand, bool head) {
  switch (item.kind) {
    case Item::Kind::Path: {
      struct stat info;
      const bool known = ::stat(item.path.c_str(), &info) == 0;
      if (known && S_ISDIR(info.st_mode)) {
        // A directory PATH: read as the root of its tree.
        if (withIndex_) {
          item.indexPath = indexPath(item.path, setup_.indexUse.cwd);
          item.segment.walkRoot = item.indexPath;
        }
        if (changes_) {
          auto indexed = std::make_shared<std::vector<std::string>>();
          setup_.index->directoriesBelow(item.indexPath, *indexed);
          item.indexed = std::move(indexed);
        }
        if (options_.maxDepth == 0) {  // nothing below it is taken
          if (changes_)
            removedTree(item.indexPath, printedPrefix(item.path), *item.indexed, item.segment, hand);
          done(item);
          return true;
        }
        item.followLink = true;
        item.kind = Item::Kind::Directory;
        return processDirectory(item, hand, head);
      }
      // A FIFO or device named as a PATH may block when opened: it is
      // opened in its turn only, as the writer gets to it.
      if (known && !S_ISREG(info.st_mode) && !head) return false;
      processPath(item, hand);
      account(item, hand, true);
      done(item);
      return true;
    }
    case Item::Kind::Directory: return processDirectory(item, hand, head);
    case Item::Kind::Files: processFiles(item, hand, head); return true;
  }
  return true;
}

void Walk::work() {
  ::pthread_setname_np(::pthread_self(), "id3sift-scan");
  Hand hand(setup_, budget_, false);
  for (;;) {
    ItemPtr item;
    {
      MutexLock lock(mutex_);
      for (;;) {
        if (cancelled_.load() || (finished_ && queue_.empty())) return;
        if (!queue_.empty() && held_.load() < heldBytes_) break;
        if (!queue_.empty()) {
          // Held back by memory: say so, then look again (the writer looks
          // at the flag after it has written).
          starved_.store(true);
          if (held_.load() < heldBytes_) break;
        }
        ++idle_;
        workCv_.wait(mutex_);
        --idle_;
      }
      item = queue_.top();
      queue_.pop();
      running_.fetch_add(1);
    }
    if (take(*item)) {
      if (setup_.beforeItem) setup_.beforeItem();
      // A directory with no unit to spare waits for the writer.
      if (!process(*item, hand, false)) requeue(*item);
    }
    // Its descriptors go back before the writer may look at running_.
    item.reset();
    pause();
  }
}

bool Walk::await(Item& item, Hand& hand) {
  if (head_.exchange(&item) != &item && heldBack_.load() > 0) {
    MutexLock lock(mutex_);
    workCv_.notifyAll();
  }
  for (;;) {
    const std::uint8_t state = item.state.load();
    if (state == kDone) return true;
    if (state == kQueued && take(item)) {
      if (!process(item, hand, true)) {
        if (end_ == WalkEnd::Done) end_ = WalkEnd::Stopped;
        return false;
      }
      continue;
    }
    if (state == kQueued) continue;
    // Taken by a worker: do other work meanwhile rather than sleep.
    if (help(hand)) continue;
    waiting_.store(&item);
    bool ready;
    {
      MutexLock lock(doneMutex_);
      ready = item.state.load() == kDone || doneCv_.waitFor(doneMutex_, kIdleWait) ||
              item.state.load() == kDone;
    }
    waiting_.store(nullptr);
    if (!ready && !sink_.idle()) {
      end_ = WalkEnd::Stopped;
      return false;
    }
  }
}

bool Walk::help(Hand& hand) {
  ItemPtr other;
  {
    MutexLock lock(mutex_);
    // Not while workers wait for the writer to catch up: it would keep
    // what it holds above where they go on, and do their work alone.
    if (queue_.empty() || held_.load() >= resumeBytes_) return false;
    other = queue_.top();
    queue_.pop();
  }
  if (take(*other) && !process(*other, hand, false)) requeue(*other);
  return true;
}

bool Walk::write(Item& item) {
  const bool ok = sink_.write(item.segment);
  pool_.give(item.segment.out, Segment::kChunk);
  item.segment = Segment{};
  if (item.heldBytes != 0) {
    const std::size_t before = held_.fetch_sub(item.heldBytes);
    item.heldBytes = 0;
    if (before >= resumeBytes_ && starved_.load() && held_.load() < resumeBytes_) {
      MutexLock lock(mutex_);
      starved_.store(false);
      workCv_.notifyAll();
    }
  }
  if (!ok) end_ = WalkEnd::Stopped;
  return ok;
}

bool Walk::writeTrailer(Item& item) {
  Segment& trailer = item.trailer;
  if (trailer.out.empty() && trailer.messages.empty()) return true;
  const bool ok = sink_.write(trailer);
  pool_.give(trailer.out, Segment::kChunk);
  trailer = Segment{};
  if (!ok) end_ = WalkEnd::Stopped;
  return ok;
}

bool Walk::emit(const ItemPtr& root, Hand& hand) {
  struct Frame {
    ItemPtr item;
    std::size_t next;
  };
  if (!await(*root, hand) || !write(*root)) return false;
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.item->children.size()) {
      if (changes_ && !writeTrailer(*top.item)) return false;
      stack.pop_back();
      continue;
    }
    ItemPtr child = std::move(top.item->children[top.next++]);
    if (!await(*child, hand) || !write(*child)) return false;
    if (!child->children.empty()) {
      stack.push_back({std::move(child), 0});
    } else if (changes_ && !writeTrailer(*child)) {
      return false;
    }
  }
  return true;
}

void Walk::stop() {
  cancelled_.store(true);
  MutexLock lock(mutex_);
  workCv_.notifyAll();
  unitCv_.notifyAll();
}

ItemPtr Walk::nextRoot(PathSource& paths, FileScanner& scanner) {
  auto root = std::make_shared<Item>(Item::Kind::Path);
  root->segment.pool = &pool_;
  appendBigEndian(root->order, rootsMade_++, 8);
  const PathSource::Next next = paths.next(root->path);
  if (next == PathSource::Next::End) return nullptr;
  if (next == PathSource::Next::TooLong) {
    // As a path the system would refuse, at its place in the order.
    scanner.failed(root->path, Failure::OpenFile, ENAMETOOLONG, root->segment);
    root->state.store(kDone);
  } else if (root->path.find('\0') != std::string::npos) {
    // A list entry with a NUL in it names no file: the system would read
    // the name up to the NUL, another file. Refused, as scanFile does.
    scanner.failed(root->path, Failure::OpenFile, EINVAL, root->segment);
    root->state.store(kDone);
  }
  return root;
}

void Walk::feed(PathSource& paths) {
  ::pthread_setname_np(::pthread_self(), "id3sift-paths");
  FileScanner scanner(setup_.style, budget_, setup_.indexUse);
  while (!cancelled_.load()) {
    ItemPtr root = nextRoot(paths, scanner);
    if (!root) break;
    {
      MutexLock lock(rootsMutex_);
      while (roots_.size() >= kPathsAhead && !cancelled_.load()) rootsCv_.wait(rootsMutex_);
      if (cancelled_.load()) break;
      roots_.push_back(root);
      rootsCv_.notifyAll();
    }
    if (root->state.load() == kQueued) share(&root, 1);
  }
  MutexLock lock(rootsMutex_);
  rootsEnd_ = true;
  rootsCv_.notifyAll();
}

ItemPtr Walk::takeRoot() {
  for (;;) {
    {
      MutexLock lock(rootsMutex_);
      if (roots_.empty() && !rootsEnd_) rootsCv_.waitFor(rootsMutex_, kIdleWait);
      if (!roots_.empty()) {
        ItemPtr root = std::move(roots_.front());
        roots_.pop_front();
        rootsCv_.notifyAll();
        return root;
      }
      if (rootsEnd_) return nullptr;
    }
    // A slow list: hand over what is buffered meanwhile.
    if (!sink_.idle()) {
      end_ = WalkEnd::Stopped;
      return nullptr;
    }
  }
}

WalkEnd Walk::run(PathSource& paths, std::string& deepPath, int& threadError) {
  std::vector<std::thread> workers;
  std::thread feeder;
  // However the walk ends, by its return or by an exception out of the
  // sink, the threads are told to stop and joined: a joinable std::thread
  // that is destroyed ends the process.
  struct Joiner {
    Walk& walk;
    std::vector<std::thread>& workers;
    std::thread& feeder;
    ~Joiner() { walk.endThreads(workers, feeder); }
  } joiner{*this, workers, feeder};
  try {
    workers.reserve(static_cast<std::size_t>(setup_.workers));
    for (int k = 0; k < setup_.workers; ++k) workers.emplace_back([this] { work(); });
    if (setup_.workers > 0) feeder = std::thread([this, &paths] { feed(paths); });
  } catch (const std::system_error& error) {
    // No thread to spare (a process limit): a run on fewer threads than
    // asked for would be a surprise, so the run ends before it writes.
    threadError = error.code().value();
    end_ = WalkEnd::NoThreads;
    return end_;
  }

  Hand hand(setup_, budget_, true);
  for (;;) {
    const ItemPtr root = setup_.workers > 0 ? takeRoot() : nextRoot(paths, hand.scanner);
    if (!root || !emit(root, hand)) break;
  }
  endThreads(workers, feeder);
  deepPath = deepPath_;
  return end_;
}

void Walk::endThreads(std::vector<std::thread>& workers, std::thread& feeder) noexcept {
  if (threadsEnded_) return;
  threadsEnded_ = true;
  head_.store(nullptr);
  if (setup_.stopping != nullptr) setup_.stopping->store(true);
  // Anything but a walk that went to its end (a stop, a failure, an
  // exception on its way out) leaves the rest undone.
  if (end_ != WalkEnd::Done || std::uncaught_exceptions() > 0) {
    stop();
    budget_.cancel();
  }
  {
    MutexLock lock(rootsMutex_);
    rootsCv_.notifyAll();
  }
  {
    MutexLock lock(mutex_);
    finished_ = true;
    workCv_.notifyAll();
  }
  if (feeder.joinable()) feeder.join();
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace

WalkEnd runOrderedWalk(const WalkSetup& setup, FdBudget& budget, PathSource& paths,
                       SegmentSink& sink, std::atomic<std::uint64_t>& found,
                       std::string& deepPath, int& threadError) {
  Walk walk(setup, budget, sink, found);
  return walk.run(paths, deepPath, threadError);
}

}  // namespace id3sift::tree

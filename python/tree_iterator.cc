#include "tree_iterator.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "records.h"
#include "unlocked.h"

namespace id3sift::python {
namespace {

// How long next() waits without looking at Python's pending signals.
constexpr std::chrono::milliseconds kSignalPoll{20};
// How long a stop waits for the walk's thread before leaving it to end.
constexpr std::chrono::milliseconds kStopPatience{1000};
constexpr std::chrono::milliseconds kInterruptPatience{50};

// Entries held between the walk and next(): enough that neither side
// waits for the other on every file, few enough to bound the memory.
constexpr std::size_t kCapacity = 1024;

// Marks the one next() that runs; cleared however it ends.
class Busy {
 public:
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  bool& flag_;
};

py::dict recordOf(const TreeEntry& entry) {
  const py::str path = text(entry.path());
  if (entry.tags()) return tagsRecord(path, *entry.tags());
  if (entry.tag()) return tagRecord(path, *entry.tag());
  return errorRecord(path, entry.error(), entry.reason());
}

// What scanTree threw, raised in Python: id3sift.Error for the library's
// Error, with its failure's name ("Index", "Options", ...), errno (None
// for none) and filename (None for none) as attributes; pybind11's usual
// translation (MemoryError, ...) for the rest.
[[noreturn]] void raise(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    const py::object type = py::module_::import("id3sift._id3sift").attr("Error");
    py::object raised = type(text(error.what()));
    raised.attr("failure") = py::str(std::string(failureName(error.failure())));
    raised.attr("errno") = error.errorNumber() != 0 ? py::object(py::int_(error.errorNumber()))
                                                    : py::object(py::none());
    raised.attr("filename") = error.path().empty() ? py::object(py::none())
                                                   : py::object(text(error.path()));
    PyErr_SetObject(type.ptr(), raised.ptr());
    throw py::error_already_set();
  }
}

}  // namespace

struct TreeIterator::Walk {
  Walk(std::vector<std::string> paths, TreeOptions options)
      : paths(std::move(paths)), options(std::move(options)) {}

  // visit, on the walk's thread: waits for room, or for a stop.
  bool hand(const TreeEntry& entry) {
    TreeEntry copy = entry;  // outside the lock
    std::unique_lock<std::mutex> lock(mutex);
    emptied.wait(lock, [this] { return stopping || queue.size() < kCapacity; });
    if (stopping) return false;
    queue.push_back(std::move(copy));
    // next() waits only on an empty queue.
    if (queue.size() == 1) filled.notify_all();
    return true;
  }

  // The walk's thread.
  void run() {
    std::exception_ptr thrown;
    try {
      scanTree(paths, options, [this](const TreeEntry& entry) { return hand(entry); });
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    failure = thrown;
    filled.notify_all();
  }

  const std::vector<std::string> paths;
  const TreeOptions options;

  std::mutex mutex;
  std::condition_variable filled;   // queue got entries, or done
  std::condition_variable emptied;  // queue has room, or stopping
  std::deque<TreeEntry> queue;      // guarded by mutex
  bool done = false;                // guarded by mutex: scanTree returned
  bool stopping = false;            // guarded by mutex
  std::exception_ptr failure;       // guarded by mutex: what scanTree threw
};

TreeIterator::TreeIterator(std::vector<std::string> paths, TreeOptions options)
    : walk_(std::make_shared<Walk>(std::move(paths), std::move(options))) {}

TreeIterator::~TreeIterator() {
  // No method runs: Python calls each with a reference to the iterator.
  if (forked()) {
    abandon();
  } else if (thread_.joinable()) {
    py::gil_scoped_release unlocked;
    stop(kStopPatience);
  }
}

void TreeIterator::start() {
  started_ = true;
  pid_ = getpid();
  // The walk's threads (this one and those scanTree starts, which inherit
  // its mask) take no signal: Python handles them on its main thread, and
  // no read of theirs is cut short by EINTR.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread_ = std::thread([walk = walk_] { walk->run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TreeIterator::stop(std::chrono::milliseconds patience) {
  Walk& walk = *walk_;
  bool done;
  {
    std::unique_lock<std::mutex> lock(walk.mutex);
    walk.stopping = true;
    walk.queue.clear();
    walk.emptied.notify_all();
    if (!thread_.joinable()) return;
    done = walk.filled.wait_for(lock, patience, [&walk] { return walk.done; });
  }
  if (done) {
    thread_.join();
  } else {
    // The thread holds its own shared_ptr to the Walk, and touches nothing
    // else of ours: dropping walk_ later cannot free what it still uses.
    thread_.detach();
  }
}

bool TreeIterator::forked() const { return started_ && pid_ != getpid(); }

void TreeIterator::abandon() {
  // The threads that shared the Walk are gone in this process, but not
  // their traces: its mutex may be held by one of them for ever, its
  // condition variables count waiters that never leave (destroying one
  // waits for them), its queue may be half-moved, and thread_ names a
  // thread that no longer exists (joining or detaching it is undefined;
  // destroying it joinable ends the process). Both are leaked on purpose,
  // once, in the child only.
  struct Orphan {
    std::shared_ptr<Walk> walk;
    std::thread thread;
  };
  if (!walk_) return;
  static_cast<void>(
      std::make_unique<Orphan>(Orphan{std::move(walk_), std::move(thread_)}).release());
}

void TreeIterator::close() {
  if (forked()) {
    // Before busy_: a next() that waited in the parent left it set here.
    abandon();
    closed_ = finished_ = true;
    taken_.clear();
    return;
  }
  if (closed_) return;  // a first close() still waiting owns the stop
  closed_ = true;       // before the GIL is released: a next() meanwhile ends at once
  if (busy_) {
    // Another Python thread waits in next() (or a signal handler runs in
    // it): wake it. It sees closed_ once it has the GIL back, then stops
    // the walk and owns thread_ for that; this thread must not touch it.
    std::lock_guard<std::mutex> lock(walk_->mutex);
    walk_->stopping = true;
    walk_->queue.clear();
    walk_->emptied.notify_all();
    walk_->filled.notify_all();
    return;
  }
  {
    const Unlocked unlocked;
    stop(kStopPatience);
  }
  taken_.clear();
  finished_ = true;
}

py::dict TreeIterator::next() {
  // A walk that had ended, or was closed, before the fork needs none of
  // its threads: what it left is served, then StopIteration.
  if (forked() && !finished_ && !closed_) {
    throw std::runtime_error(
        "scan_tree iterator cannot be used after fork(); create a new one in the child");
  }
  if (busy_) throw py::value_error("scan_tree() iterator already executing");
  if (closed_) {
    taken_.clear();
    throw py::stop_iteration();
  }
  if (taken_.empty() && !finished_) {
    const Busy busy(busy_);
    if (!started_) start();
    // walk_ stays set: only abandon() clears it, in a child, where this
    // point is never reached.
    Walk& walk = *walk_;
    while (taken_.empty() && !finished_) {
      // Entries move into `got` without the GIL, into taken_ with it.
      std::deque<TreeEntry> got;
      bool ended = false;
      std::exception_ptr failure;
      {
        const Unlocked unlocked;
        std::unique_lock<std::mutex> lock(walk.mutex);
        // stopping: only close() from another thread or a signal handler
        // sets it while this waits; closed_ tells below.
        walk.filled.wait_for(lock, kSignalPoll, [&walk] {
          return walk.stopping || !walk.queue.empty() || walk.done;
        });
        if (walk.stopping) {
          // Nothing to take: close() cleared the queue.
        } else if (!walk.queue.empty()) {
          got.swap(walk.queue);  // the queue starts afresh
          walk.emptied.notify_all();
        } else if (walk.done) {
          ended = true;
          failure = walk.failure;
        }
      }
      taken_.swap(got);  // taken_ was empty
      if (closed_) {
        // A close() ran while the GIL was released: this next() owns
        // thread_, so it stops the walk as close() would have.
        {
          const Unlocked unlocked;
          stop(kStopPatience);
        }
        finished_ = true;
        break;
      }
      if (ended) {
        {
          const Unlocked unlocked;
          thread_.join();
        }
        finished_ = true;
        if (failure && !closed_) raise(failure);
        break;
      }
      if (taken_.empty() && PyErr_CheckSignals() != 0) {
        // KeyboardInterrupt, or whatever a handler raised: the walk ends.
        {
          const Unlocked unlocked;
          stop(kInterruptPatience);
        }
        finished_ = true;
        throw py::error_already_set();
      }
    }
  }
  if (closed_) taken_.clear();
  if (taken_.empty()) throw py::stop_iteration();
  TreeEntry entry = std::move(taken_.front());
  taken_.pop_front();
  return recordOf(entry);
}

}  // namespace id3sift::python

// TreeIterator: id3sift::scanTree as a Python iterator of records.
//
// scanTree runs on a thread of the iterator's own (started by the first
// next()), whose visit hands each entry to a bounded queue; next() takes
// them in id3sift-batch's order. The walk and its threads never hold the
// GIL. next() waits without it, waking every 20 ms to let Python handle
// its signals, so Ctrl-C raises KeyboardInterrupt within about that long.
//
// close(), an exception out of next() (KeyboardInterrupt included) and
// the destructor stop the walk: visit returns false at its next entry,
// scanTree joins its threads, and the iterator joins its own. Entries not
// yet taken are dropped; the iterator is then exhausted. A walk that does
// not stop in time (one blocked in the open of a FIFO named as a path) is
// left to end by itself on state it shares with no one: 1 s after close()
// or the destructor, 50 ms after an interrupt, so that Ctrl-C is not held
// up by it.
//
// Python threads: every method needs the GIL. One next() at a time: a
// second thread calling next() while the first waits gets ValueError, as a
// running generator does. close() from another thread (or a signal
// handler) while next() waits returns at once and wakes that next(),
// which stops the walk as close() does and raises StopIteration. The
// thread object is joined or detached by one party only: the next() that
// runs, else close() (the first), else the destructor.
//
// fork(): the walk's threads do not exist in a child. An iterator whose
// walk began in another process raises RuntimeError from next(); close()
// and the destructor leave its threads and the state they share alone.
// The pid recorded when the walk starts tells (rather than pthread_atfork,
// whose handlers would need a process-wide list of live iterators and
// cannot be removed).
#ifndef ID3SIFT_PYTHON_TREE_ITERATOR_H_
#define ID3SIFT_PYTHON_TREE_ITERATOR_H_

#include <pybind11/pybind11.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "id3sift/id3sift.h"

namespace id3sift::python {

namespace py = pybind11;

class TreeIterator {
 public:
  TreeIterator(std::vector<std::string> paths, TreeOptions options);
  ~TreeIterator();
  TreeIterator(const TreeIterator&) = delete;
  TreeIterator& operator=(const TreeIterator&) = delete;

  // The next record: a scanned file's dict (a parsed tag's with
  // TreeOptions::parse), or {"path", "error", "reason"}. Raises
  // StopIteration at the end or once closed, id3sift.Error for what makes
  // id3sift-batch exit 2 (after the entries before it), whatever a signal
  // handler raises, and RuntimeError in a child of fork() of a started walk.
  py::dict next();

  // Stops the walk and waits for its threads (up to 1 s), or, while
  // another thread's next() waits, has that next() do so. Idempotent.
  void close();

 private:
  // What the walk's thread and next() share; the thread holds it too, so
  // it outlives an iterator that stopped waiting for the thread.
  struct Walk;

  void start();
  // Asks the walk to stop and waits for it up to `patience`; needs no GIL.
  // Called only by the party that owns thread_ (see the top).
  void stop(std::chrono::milliseconds patience);
  // True in a child of fork() of a process where the walk started.
  bool forked() const;
  // In such a child: drops walk_ and thread_ without touching them.
  void abandon();

  std::shared_ptr<Walk> walk_;  // null once abandoned
  std::thread thread_;

  // Python-side state, read and written only under the GIL (never in a
  // scope that released it, so a fork() from a Python thread, which holds
  // the GIL, never sees it half-written).
  std::deque<TreeEntry> taken_;  // entries moved out of the queue, not yet returned
  bool started_ = false;
  bool finished_ = false;  // no entry comes from the walk any more
  bool closed_ = false;    // close() was called
  bool busy_ = false;      // a next() runs (it may have released the GIL)
  pid_t pid_ = 0;          // the process that started the walk
};

}  // namespace id3sift::python

#endif  // ID3SIFT_PYTHON_TREE_ITERATOR_H_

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
// running generator does.
#ifndef ID3SIFT_PYTHON_TREE_ITERATOR_H_
#define ID3SIFT_PYTHON_TREE_ITERATOR_H_

#include <pybind11/pybind11.h>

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
  // StopIteration at the end, id3sift.Error for what makes id3sift-batch
  // exit 2 (after the entries before it), and whatever a signal handler
  // raises.
  py::dict next();

  // Stops the walk and waits for its threads. Idempotent.
  void close();

 private:
  // What the walk's thread and next() share; the thread holds it too, so
  // it outlives an iterator that stopped waiting for the thread.
  struct Walk;

  void start();
  // Asks the walk to stop and waits for it up to `patience`; needs no GIL.
  void stop(std::chrono::milliseconds patience);

  std::shared_ptr<Walk> walk_;
  std::thread thread_;

  // Owned by the Python side (under the GIL, or by the one next() running).
  std::deque<TreeEntry> taken_;  // entries moved out of the queue, not yet returned
  bool started_ = false;
  bool finished_ = false;
  bool busy_ = false;
};

}  // namespace id3sift::python

#endif  // ID3SIFT_PYTHON_TREE_ITERATOR_H_

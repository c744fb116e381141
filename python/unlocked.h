// Unlocked: the GIL released for a scope, as py::gil_scoped_release does,
// for calls that may block (a read, a wait for the walk).
//
// Its destructor lets an unwind pass. While the interpreter finalizes, a
// daemon thread that takes the GIL back is ended by pthread_exit, whose
// forced unwind must leave through this destructor; through a noexcept
// one it would end the whole process in std::terminate.
//
// Needs the GIL to begin with; the scope runs without it.
#ifndef ID3SIFT_PYTHON_UNLOCKED_H_
#define ID3SIFT_PYTHON_UNLOCKED_H_

#include <Python.h>

namespace id3sift::python {

class Unlocked {
 public:
  Unlocked() : state_(PyEval_SaveThread()) {}
  ~Unlocked() noexcept(false) { PyEval_RestoreThread(state_); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace id3sift::python

#endif  // ID3SIFT_PYTHON_UNLOCKED_H_

// scanTree and the JSON line of a TreeEntry: id3sift-batch's run
// (tree/run_walk.h) with a sink that turns each segment's entries into
// TreeEntry values for the visitor, on the calling thread.
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "id3sift/id3sift.h"
#include "lib/public_contents.h"
#include "lib/report_tags.h"
#include "lib/tag_records.h"
#include "report/json_report.h"
#include "report/tag_record_report.h"
#include "tree/run_options.h"
#include "tree/run_walk.h"

namespace id3sift {

using io::StringOutput;
using lib::reportLinesOf;
using lib::tagOf;
using lib::tagRecordOf;
using lib::tagsOf;
using lib::TreeEntryAccess;
using lib::TreeOptionsAccess;
using report::printJsonError;
using report::printJsonLine;
using report::printTagRecordJson;

namespace {

Failure failureOf(walk::Failure failure) {
  switch (failure) {
    case walk::Failure::None: return Failure::None;
    case walk::Failure::OpenFile: return Failure::OpenFile;
    case walk::Failure::ReadFile: return Failure::ReadFile;
    case walk::Failure::ReadDirectory: return Failure::ReadDirectory;
    case walk::Failure::Loop: return Failure::FileSystemLoop;
    case walk::Failure::DanglingLink: return Failure::DanglingLink;
  }
  return Failure::None;
}

class VectorPaths final : public tree::PathSource {
 public:
  explicit VectorPaths(const std::vector<std::string>& paths) : paths_(paths) {}
  Next next(std::string& path) override {
    if (next_ == paths_.size()) return Next::End;
    path = paths_[next_++];
    return Next::Path;
  }

 private:
  const std::vector<std::string>& paths_;
  std::size_t next_ = 0;
};

// Hands each entry to the visitor; false from it, or an exception, stops
// the walk.
class VisitingSink final : public tree::SegmentSink {
 public:
  explicit VisitingSink(const std::function<bool(const TreeEntry&)>& visit) : visit_(visit) {}

  bool write(tree::Segment& segment) override {
    // What fails here (the visitor, or memory for an entry) stops the walk
    // and is rethrown once its threads are joined.
    try {
      for (tree::Segment::Entry& from : segment.entries) {
        lib::TreeEntryFields fields;
        fields.path = std::move(from.path);
        if (from.lines) fields.tags = tagsOf(std::move(*from.lines));
        if (from.record) fields.tag = tagOf(std::move(*from.record));
        fields.failure = failureOf(from.failure);
        fields.errorNumber = from.errorNumber;
        fields.error = std::move(from.error);
        fields.reason = std::move(from.reason);
        if (!visit_(TreeEntryAccess::make(std::move(fields)))) return false;
      }
    } catch (...) {
      thrown_ = std::current_exception();
      return false;
    }
    return true;
  }

  std::exception_ptr thrown() const { return thrown_; }

 private:
  const std::function<bool(const TreeEntry&)>& visit_;
  std::exception_ptr thrown_;
};

}  // namespace

std::string formatJsonLine(const TreeEntry& entry) {
  StringOutput out;
  if (entry.tags()) {
    printJsonLine(entry.path(), reportLinesOf(*entry.tags()), out);
  } else if (entry.tag()) {
    printTagRecordJson(entry.path(), tagRecordOf(*entry.tag()), out);
  } else {
    printJsonError(entry.path(), entry.error(), entry.reason(), out);
  }
  return out.release();
}

void scanTree(const std::vector<std::string>& paths, const TreeOptions& given,
              const std::function<bool(const TreeEntry&)>& visit) {
  const lib::TreeOptionsSettings& options = TreeOptionsAccess::of(given);
  tree::RunOptions run = options.run;
  run.jobs = options.jobs == 0 ? tree::availableCpus()
                               : static_cast<int>(std::min<unsigned>(options.jobs, tree::kMaxJobs));
  // Refused as id3sift-batch refuses them, before anything is opened.
  if (std::string problem = tree::walkOptionsProblem(run); !problem.empty())
    throw Error(Failure::Options, problem, "", EINVAL);
  // open(2) would take the name only up to the NUL: another file.
  if (run.indexPath.find('\0') != std::string::npos)
    throw Error(Failure::Index, run.indexPath + ": cannot write the index: " + std::strerror(EINVAL),
                run.indexPath, EINVAL);
  if (paths.empty()) return;
  // A copy: the visitor may change the caller's vector during the walk.
  const std::vector<std::string> walked = paths;

  tree::OutputStyle style;
  style.mode = run.mode;
  style.entries = true;
  std::string problem;
  int errorNumber = 0;
  tree::RunWalk walk;
  // The standard streams and one more, as id3sift-batch keeps.
  if (!walk.open(run, 4, problem, errorNumber)) {
    if (walk.tooFewDescriptors()) throw Error(Failure::Descriptors, problem, "", errorNumber);
    throw Error(Failure::Index, problem, run.indexPath, errorNumber);
  }
  VectorPaths source(walked);
  VisitingSink sink(visit);
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> found{0};
  const tree::RunEnd end = walk.walk(style, source, sink, stopping, found, problem, errorNumber);
  if (sink.thrown()) std::rethrow_exception(sink.thrown());
  switch (end) {
    case tree::RunEnd::Done:
      if (!walk.finish(problem, errorNumber))
        throw Error(Failure::Index, problem, run.indexPath, errorNumber);
      return;
    case tree::RunEnd::Stopped:
      if (!walk.keepRecorded(problem, errorNumber))
        throw Error(Failure::Index, problem, run.indexPath, errorNumber);
      return;
    case tree::RunEnd::IndexFailed: throw Error(Failure::Index, problem, run.indexPath, errorNumber);
    case tree::RunEnd::Failed: throw Error(Failure::TooDeep, problem, "", errorNumber);
    case tree::RunEnd::NoThreads: throw Error(Failure::Threads, problem, "", errorNumber);
  }
}

}  // namespace id3sift

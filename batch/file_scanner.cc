/*
 * Turns one task into one Result. process() picks the path by the task's kind: an error becomes a
 * message, a prefetch only reads ahead, and a file is answered from its cached row or else goes to
 * scan(). scan() opens the file and leaves its stat data in info_, which process() reads
 * afterwards to build the index row. The file slot taken from budget_ in scan() is given back
 * after the file is closed, by scan() itself or by parse().
 */
#include "batch/file_scanner.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "batch/tag_file_input.h"
#include "report/json_report.h"
#include "report/tag_record_report.h"
#include "report/tag_report.h"
#include "scan/scan.h"
#include "tag/tag_reader.h"
#include "walk/absolute_path.h"

namespace id3sift::batch {
namespace {

// A directory read ahead brings its first subdirectories with it, so that
// the walk finds a directory's first children read when it enters it.
constexpr std::size_t kReadAheadChildren = 8;

}  // namespace

std::string errorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r: returns a static text or one it wrote in buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

Result FileScanner::failed(std::string_view path, Failure failure, int errorNumber) const {
  // A loop is worded by failureText(), so errorNumber is ignored for it.
  const std::string reason =
      failure == Failure::Loop ? std::string(failureText(failure)) : errorText(errorNumber);
  Result result;
  result.failed = true;
  StringOutput err(style_.errorCarets);
  err.write("id3sift-batch: ");
  err.writeValue(path);
  err.write(": ");
  err.write(reason);
  err.endLine();
  result.err = err.release();
  if (style_.format == Format::Jsonl) {
    StringOutput out;
    printJsonError(path, failureText(failure), reason, out);
    result.out = out.release();
  }
  return result;
}

Result FileScanner::reported(std::string_view path, const ReportLines& lines) const {
  Result result;
  result.scanned = true;
  StringOutput out(style_.carets);
  if (style_.format == Format::Jsonl) {
    printJsonLine(path, lines, out);
  } else {
    printReportLines(path, lines, out);
  }
  result.out = out.release();
  return result;
}

std::string FileScanner::absolutePath(const Task& task) const {
  if (task.kind == TaskKind::WalkedFile)
    return pathInDirectory(task.directory->absolutePath(), task.name());
  return absolutePathOf(task.path, index_.cwd);
}

bool FileScanner::reuseCachedRow(const Task& task, Result& result) {
  // A failed stat, a file that is no longer regular or a changed key gives false without a
  // message; process() then calls scan(), whose open reports an error if there is one. The flag 0
  // makes fstatat follow a symbolic link, so the key compared is the target's.
  struct stat info;
  const bool walked = task.kind == TaskKind::WalkedFile;
  if (::fstatat(walked ? task.directory->fd() : AT_FDCWD, walked ? task.name() : task.path.c_str(),
                &info, 0) != 0 ||
      !S_ISREG(info.st_mode) || keyOf(info) != task.cached->key) {
    return false;
  }
  // This result asks for no store and no forget, so the row in the index stays as it is.
  result = reported(task.path, task.cached->lines);
  return true;
}

Result FileScanner::process(Task& task, RowSource* reader) {
  if (task.kind == TaskKind::Error) return failed(task.path, task.failure, task.errorNumber);
  if (task.kind == TaskKind::Prefetch) {
    task.prefetch->run(budget_, reader, kReadAheadChildren);
    task.prefetch.reset();
    return {};
  }
  Result result;
  if (task.cached && reuseCachedRow(task, result)) {
    task.directory.reset();
    return result;
  }
  result = scan(task);
  if (!index_.enabled) {
    // nothing to keep
  } else if (result.scanned && S_ISREG(info_.st_mode)) {
    auto row = std::make_unique<IndexRow>();
    row->path = absolutePath(task);
    const std::size_t slash = row->path.rfind('/');
    // For "/music/a.mp3" the last slash is at 6 and the directory is "/music"; for "/a.mp3" it is
    // at 0, and one character is kept to give "/" rather than an empty string.
    row->directory = directoryName(row->path.substr(0, slash == 0 ? 1 : slash));
    row->key = keyOf(info_);
    // With a bound of 500, a change time of 499 is kept, while 500 becomes -1, which the file's
    // real change time will not match in reuseCachedRow().
    if (row->key.ctimeNs >= index_.trustedBeforeNs) row->key.ctimeNs = -1;
    row->lines = lines_;
    result.row = std::move(row);
  } else if (task.cached) {
    // The file had a row but gave nothing to store this time, so the old row must go.
    result.forget = absolutePath(task);
  }
  task.directory.reset();
  return result;
}

Result FileScanner::scan(Task& task) {
  if (!budget_.acquireFile()) return {};
  bool opened;
  if (task.kind == TaskKind::WalkedFile) {
    opened = file_.openAt(task.directory->fd(), task.name(), O_NONBLOCK, info_);
  } else {
    opened = file_.openAt(AT_FDCWD, task.path.c_str(), 0, info_);
    // Opening a directory read-only succeeds, so it is turned into a failure here. errno is set
    // after close(), which could overwrite it.
    if (opened && S_ISDIR(info_.st_mode)) {
      file_.close();
      errno = EISDIR;
      opened = false;
    }
  }
  // Saved at once, because releaseFile() may change errno before failed() words it.
  const int openError = errno;
  if (!opened) {
    budget_.releaseFile();
    return failed(task.path, Failure::OpenFile, openError);
  }
  // Checks the file that was opened, not its name, so a swap after the directory was listed is
  // still noticed.
  if (task.kind == TaskKind::WalkedFile && !S_ISREG(info_.st_mode)) {
    file_.close();
    budget_.releaseFile();
    return {};
  }
  if (style_.mode == Mode::Parse) return parse(task.path);
  // state_ still holds the previous file's findings.
  resetScanState(state_);
  const ScanOutcome outcome = scanFile(file_, state_);
  const int readError = file_.error();
  file_.close();
  budget_.releaseFile();
  if (outcome == ScanOutcome::ReadError) return failed(task.path, Failure::ReadFile, readError);
  collectReportLines(state_, lines_);
  return reported(task.path, lines_);
}

// Expects file_ open and its budget slot held, and gives up both before returning, whether or not
// the read succeeds.
Result FileScanner::parse(std::string_view path) {
  FileTagInput input(file_, info_);
  const bool read = tag::readTag(input, record_);
  const int readError = file_.error();
  file_.close();
  budget_.releaseFile();
  if (!read) return failed(path, Failure::ReadFile, readError);
  Result result;
  result.scanned = true;
  StringOutput out(style_.carets);
  if (style_.format == Format::Jsonl) {
    printTagRecordJson(path, record_, out);
  } else {
    printTagRecordReport(path, record_, out);
  }
  result.out = out.release();
  return result;
}

}  // namespace id3sift::batch

#include "tree/file_scanner.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tree/tag_file_input.h"
#include "report/json_report.h"
#include "report/tag_record_report.h"
#include "report/tag_report.h"
#include "scan/scan.h"
#include "tag/record_codec.h"
#include "tag/tag_reader.h"
#include "walk/absolute_path.h"

namespace id3sift::tree {

using index::IndexMode;
using index::IndexRow;
using io::StringOutput;
using report::ReportLines;
using report::collectReportLines;
using report::printJsonError;
using report::printJsonLine;
using report::printReportLines;
using report::printTagRecordJson;
using report::printTagRecordReport;
using scanner::ScanOutcome;
using scanner::resetScanState;
using walk::Failure;
using walk::OpenDirectory;
using walk::RowView;
using walk::assignLines;
using walk::failureText;
using walk::indexPath;
using walk::kUntrustedTime;
using walk::keyOf;

std::string errorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r: returns a static text or one it wrote in buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

void FileScanner::failed(std::string_view path, Failure failure, int errorNumber,
                         Segment& segment) const {
  const std::string reason =
      failure == Failure::Loop ? std::string(failureText(failure)) : errorText(errorNumber);
  ++segment.failed;
  if (style_.entries) {
    segment.entries.push_back(
        {std::string(path), {}, {}, failure, errorNumber, std::string(failureText(failure)), reason});
    return;
  }
  if (style_.format == Format::Jsonl) {
    jsonErrors_.target = &segment.tail();
    printJsonError(path, failureText(failure), reason, jsonErrors_);
    jsonErrors_.flush();
  }
  StringOutput err(style_.errorCarets);
  err.write("id3sift-batch: ");
  err.writeValue(path);
  err.write(": ");
  err.write(reason);
  err.endLine();
  segment.messages.push_back({segment.outBytes(), err.release()});
}

void FileScanner::listed(std::string_view path, Segment& segment) const {
  ++segment.scanned;
  out_.target = &segment.tail();
  out_.writeValue(path);
  out_.write(std::string_view(&style_.listEnd, 1));
  out_.flush();
}

void FileScanner::reported(std::string_view path, const ReportLines& lines, Segment& segment) const {
  ++segment.scanned;
  if (style_.entries) {
    segment.entries.push_back({std::string(path), lines, {}, {}, 0, {}, {}});
    return;
  }
  out_.target = &segment.tail();
  if (style_.format == Format::Jsonl) {
    printJsonLine(path, lines, out_);
  } else {
    printReportLines(path, lines, out_);
  }
  out_.flush();
}

bool FileScanner::unchanged(int fd, const char* name, const RowView& cached) {
  struct stat info;
  return ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode) && keyOf(info) == cached.key;
}

std::unique_ptr<IndexRow> FileScanner::rowNamed(std::string directory, std::string_view name) const {
  auto row = std::make_unique<IndexRow>();
  row->mode = style_.mode == Mode::Parse ? IndexMode::Parse : IndexMode::Report;
  row->directory = std::move(directory);
  row->name = name;
  return row;
}

std::unique_ptr<IndexRow> FileScanner::rowAt(const std::string& path) const {
  const std::size_t slash = path.rfind('/');
  return rowNamed(path.substr(0, slash == 0 ? 1 : slash), std::string_view(path).substr(slash + 1));
}

bool FileScanner::reuse(std::string_view path, const RowView& cached, Segment& segment) {
  if (style_.mode == Mode::Parse) {
    if (!tag::decodeRecord(cached.record, record_)) return false;
    ++segment.scanned;
    reportedRecord(path, segment);
    return true;
  }
  // The report from the row, into a record whose storage is reused.
  assignLines(cached, cachedLines_);
  reported(path, cachedLines_, segment);
  return true;
}

void FileScanner::keep(std::unique_ptr<IndexRow> row) const {
  row->key = keyOf(info_);
  if (row->key.ctime >= index_.trustedBefore) row->key.ctime = kUntrustedTime;
  if (row->mode == IndexMode::Parse) {
    row->record = tag::encodeRecord(record_);
  } else {
    row->lines = lines_;
  }
  index_.session->record(std::move(row), false);
}

void FileScanner::walkedFile(const OpenDirectory& directory, std::string_view path,
                             const char* name, const RowView* cached, Segment& segment) {
  if (style_.mode == Mode::List) {
    listed(path, segment);
    return;
  }
  if (cached != nullptr && unchanged(directory.fd(), name, *cached) &&
      reuse(path, *cached, segment)) {
    return;
  }
  if (scan(directory.fd(), name, path, true, segment)) {
    if (index_.enabled) keep(rowNamed(directory.absolutePath(), name));
  } else if (cached != nullptr) {
    index_.session->record(rowNamed(directory.absolutePath(), name), true);
  }
}

void FileScanner::namedFile(const std::string& path, const RowView* cached, Segment& segment) {
  if (style_.mode == Mode::List) {
    // Not opened; a PATH that is not there is the error its open would be.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      failed(path, Failure::OpenFile, errno, segment);
    } else {
      listed(path, segment);
    }
    return;
  }
  if (cached != nullptr && unchanged(AT_FDCWD, path.c_str(), *cached) &&
      reuse(path, *cached, segment)) {
    return;
  }
  const bool scanned = scan(AT_FDCWD, path.c_str(), path, false, segment);
  if (!index_.enabled) return;
  // A device or FIFO named as a PATH is scanned but never kept.
  if (scanned && S_ISREG(info_.st_mode)) {
    keep(rowAt(indexPath(path, index_.cwd)));
  } else if (cached != nullptr) {
    index_.session->record(rowAt(indexPath(path, index_.cwd)), true);
  }
}

bool FileScanner::scan(int fd, const char* name, std::string_view path, bool walked,
                       Segment& segment) {
  if (!budget_.acquireFile()) return false;
  bool opened = file_.openAt(fd, name, walked ? O_NONBLOCK : 0, info_);
  if (opened && !walked && S_ISDIR(info_.st_mode)) {
    file_.close();
    errno = EISDIR;
    opened = false;
  }
  const int openError = errno;
  if (!opened) {
    budget_.releaseFile();
    failed(path, Failure::OpenFile, openError, segment);
    return false;
  }
  if (walked && !S_ISREG(info_.st_mode)) {
    file_.close();
    budget_.releaseFile();
    return false;
  }
  if (style_.mode == Mode::Parse) return parse(path, segment);
  resetScanState(state_);
  const ScanOutcome outcome = scanFile(file_, state_);
  const int readError = file_.error();
  file_.close();
  budget_.releaseFile();
  if (outcome == ScanOutcome::ReadError) {
    failed(path, Failure::ReadFile, readError, segment);
    return false;
  }
  collectReportLines(state_, lines_);
  reported(path, lines_, segment);
  return true;
}

bool FileScanner::parse(std::string_view path, Segment& segment) {
  FileTagInput input(file_, info_);
  const bool read = tag::readTag(input, record_);
  const int readError = file_.error();
  file_.close();
  budget_.releaseFile();
  if (!read) {
    failed(path, Failure::ReadFile, readError, segment);
    return false;
  }
  ++segment.scanned;
  reportedRecord(path, segment);
  return true;
}

void FileScanner::reportedRecord(std::string_view path, Segment& segment) {
  if (style_.entries) {
    segment.entries.push_back({std::string(path), {}, record_, {}, 0, {}, {}});
    return;
  }
  out_.target = &segment.tail();
  if (style_.format == Format::Jsonl) {
    printTagRecordJson(path, record_, out_);
  } else {
    printTagRecordReport(path, record_, out_);
  }
  out_.flush();
}

}  // namespace id3sift::tree

#include "tree/file_scanner.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "tree/change_mark.h"
#include "tree/tag_file_input.h"
#include "report/json_report.h"
#include "report/tag_record_report.h"
#include "report/tag_report.h"
#include "scan/scan.h"
#include "tag/record_codec.h"
#include "tag/tag_reader.h"
#include "walk/absolute_path.h"

namespace id3sift::tree {

using index::FileEntry;
using index::NewEntry;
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
using walk::failureText;
using walk::indexPath;
using walk::keyOf;

std::string errorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r: returns a static text or one it wrote in buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

void FileScanner::failed(std::string_view path, Failure failure, int errorNumber,
                         Segment& segment, std::string_view given) const {
  const std::string reason = !given.empty()               ? std::string(given)
                             : failure == Failure::Loop ? std::string(failureText(failure))
                                                        : errorText(errorNumber);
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

namespace {

OutputAt outputAt(const Segment& segment) {
  return {segment.out.size(), segment.out.empty() ? 0 : segment.out.back().size()};
}

// The chunk that holds the output added since `at`, and where it begins.
std::pair<std::string*, std::size_t> addedSince(Segment& segment, OutputAt at) {
  if (segment.out.empty()) return {nullptr, 0};
  if (segment.out.size() > at.chunks) return {&segment.out.back(), 0};
  return {&segment.out.back(), at.size};
}

// Takes back the output added since `at` (a file read again that is no
// change: nothing of it is printed).
void dropSince(Segment& segment, OutputAt at) {
  if (const auto [chunk, from] = addedSince(segment, at); chunk != nullptr) chunk->resize(from);
}

// Whether a file read again is the one its entry was made from: an entry
// stored with an untrusted change time (its file changed within the
// settle window of the run that stored it) is when the time it stands for
// and the rest of its key are the file's `now`; when it stands for none
// (an older row), when the rest of the key and its record are the same.
bool sameFile(const FileEntry& cached, const walk::FileKey& now, const FileEntry& fresh) {
  walk::FileKey was = cached.key;
  if (!walk::isUntrusted(was.ctime)) return false;
  // Its key may not show a change made in the same tick as the row:
  // the same key with another record is a change.
  if (!walk::timeOfUntrusted(was.ctime, was.ctime)) was.ctime = now.ctime;
  return was == now && cached.record() == fresh.record();
}

}  // namespace

bool FileScanner::unchanged(int fd, const char* name, const FileEntry& cached) {
  struct stat info;
  return ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode) && keyOf(info) == cached.key;
}

void FileScanner::note(std::string_view text, Segment& segment) const {
  StringOutput err(style_.errorCarets);
  err.write("id3sift-batch: ");
  err.writeValue(text);
  err.endLine();
  segment.messages.push_back({segment.outBytes(), err.release()});
}

bool FileScanner::recordPrinted() const {
  return style_.format == Format::Jsonl && !style_.entries && !style_.carets;
}

bool FileScanner::printRecord(std::string_view path, std::string_view record, Segment& segment) {
  if (record.size() < 2 || record.front() != '{') return false;
  out_.target = &segment.tail();
  out_.write("{\"path\":");
  report::writeJsonString(path, out_);
  if (record.size() > 2) {
    out_.write(",");
    out_.write(record.substr(1));
  } else {
    out_.write("}");
  }
  out_.endLine();
  out_.flush();
  return true;
}

void FileScanner::printMade(std::string_view path, Segment& segment) {
  if (printRecord(path, entry_.record(), segment)) return;
  // Not a record (a line printed for the path "" always gives one): the
  // scan's own output.
  if (style_.mode == Mode::Parse) {
    reportedRecord(path, segment);
  } else {
    --segment.scanned;  // counted when it was scanned, and again by reported
    reported(path, lines_, segment);
  }
}

bool FileScanner::reuse(std::string_view path, const FileEntry& cached, Segment& segment) {
  if (recordPrinted() && printRecord(path, cached.record(), segment)) {
    ++segment.scanned;
    return true;
  }
  if (style_.mode == Mode::Parse) {
    if (!tag::decodeRecord(cached.data, record_)) return false;
    ++segment.scanned;
    reportedRecord(path, segment);
    return true;
  }
  if (!index::decodeEntryLines(cached, cachedLines_)) return false;
  reported(path, cachedLines_, segment);
  return true;
}

void FileScanner::makeEntry(std::string_view name) {
  NewEntry& entry = entry_;
  entry.name.assign(name);
  entry.key = keyOf(info_);
  if (entry.key.ctime >= index_.trustedBefore) entry.key.ctime = walk::untrustedTime(entry.key.ctime);
  entry.data.clear();
  index::beginElement(entry);
  // The record is printed once, into the element; JSON Lines output is
  // copied from it.
  recordOut_.entry = &entry;
  if (style_.mode == Mode::Parse) {
    entry.data = tag::encodeRecord(record_);
    printTagRecordJson("", record_, recordOut_);
    recordOut_.flush();
    index::endElement(entry);
  } else {
    index::encodeLines(lines_, entry.data);
    printJsonLine("", lines_, recordOut_);
    recordOut_.flush();
    index::endElement(entry, lines_.userTexts);
  }
}

void FileScanner::changeNamed(const std::string& path, bool store, Segment& segment,
                              std::string_view printed) {
  const std::size_t slash = path.rfind('/');
  index::Change change;
  change.kind = store ? index::Change::Kind::Store : index::Change::Kind::Forget;
  change.directory = path.substr(0, slash == 0 ? 1 : slash);
  if (store) {
    makeEntry(std::string_view(path).substr(slash + 1));
    if (printLater_) printMade(printed, segment);
    change.entry = entry_;
  } else {
    change.entry.name = path.substr(slash + 1);
  }
  segment.changes.push_back(std::move(change));
}

void FileScanner::removedFile(std::string_view path, const FileEntry& entry, Segment& segment) {
  const OutputAt at = outputAt(segment);
  if (reuse(path, entry, segment)) {
    --segment.scanned;  // nothing was read
  } else {
    // An entry whose data does not decode: its path alone.
    out_.target = &segment.tail();
    if (style_.format == Format::Jsonl) {
      out_.write("{\"path\":");
      report::writeJsonString(path, out_);
      out_.write("}");
    }
    out_.endLine();
    out_.flush();
  }
  mark(segment, at, ChangeKind::Removed, path);
}

void FileScanner::mark(Segment& segment, OutputAt at, ChangeKind kind,
                       std::string_view path) const {
  const auto [chunk, from] = addedSince(segment, at);
  if (chunk == nullptr) return;
  std::string printed;
  if (style_.format == Format::Report) {
    StringOutput value(style_.carets);
    value.writeValue(path);
    printed = value.release();
  }
  markChange(*chunk, from, kind, style_.format, printed);
}

void FileScanner::walkedChange(const OpenDirectory& directory, std::string_view path,
                               const char* name, const FileEntry* cached, Segment& segment,
                               index::RunRows& rows) {
  if (cached != nullptr && unchanged(directory.fd(), name, *cached)) {
    rows.keep(*cached);
    return;
  }
  const OutputAt at = outputAt(segment);
  if (!scan(directory.fd(), name, path, true, true, segment)) {
    // Gone from the index (unreadable, or no longer a regular file).
    if (cached != nullptr) removedFile(path, *cached, segment);
    return;
  }
  makeEntry(name);
  if (printLater_) printMade(path, segment);
  rows.add(entry_.view());
  if (cached != nullptr && sameFile(*cached, keyOf(info_), entry_.view())) {
    dropSince(segment, at);
    return;
  }
  mark(segment, at, cached != nullptr ? ChangeKind::Changed : ChangeKind::Added,
       path);
}

void FileScanner::namedChange(const std::string& path, const FileEntry* cached, Segment& segment) {
  if (cached != nullptr && unchanged(AT_FDCWD, path.c_str(), *cached)) return;
  const OutputAt at = outputAt(segment);
  const bool scanned = scan(AT_FDCWD, path.c_str(), path, false, true, segment);
  const std::string where = indexPath(path, index_.cwd);
  if (scanned && S_ISREG(info_.st_mode)) {
    changeNamed(where, true, segment, path);
    if (cached != nullptr && sameFile(*cached, keyOf(info_), entry_.view())) {
      dropSince(segment, at);
      return;
    }
    mark(segment, at, cached != nullptr ? ChangeKind::Changed : ChangeKind::Added,
         path);
    return;
  }
  // A device or FIFO is never kept, so it is no change of the index.
  if (scanned) {
    dropSince(segment, at);
  }
  if (cached != nullptr) {
    changeNamed(where, false, segment);
    removedFile(path, *cached, segment);
  }
}

void FileScanner::walkedFile(const OpenDirectory& directory, std::string_view path,
                             const char* name, const FileEntry* cached, Segment& segment,
                             index::RunRows* rows) {
  if (style_.mode == Mode::List) {
    listed(path, segment);
    return;
  }
  if (style_.changes && rows != nullptr) {
    walkedChange(directory, path, name, cached, segment, *rows);
    return;
  }
  if (cached != nullptr && unchanged(directory.fd(), name, *cached) &&
      reuse(path, *cached, segment)) {
    if (rows != nullptr) rows->keep(*cached);
    return;
  }
  if (scan(directory.fd(), name, path, true, rows != nullptr, segment) && rows != nullptr) {
    makeEntry(name);
    if (printLater_) printMade(path, segment);
    rows->add(entry_.view());
  }
}

void FileScanner::namedFile(const std::string& path, const FileEntry* cached, Segment& segment) {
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
  if (style_.changes && index_.enabled) {
    namedChange(path, cached, segment);
    return;
  }
  if (cached != nullptr && unchanged(AT_FDCWD, path.c_str(), *cached) &&
      reuse(path, *cached, segment)) {
    return;
  }
  const bool scanned = scan(AT_FDCWD, path.c_str(), path, false, index_.enabled, segment);
  if (!index_.enabled) return;
  // A device or FIFO named as a PATH is scanned but never kept.
  if (scanned && S_ISREG(info_.st_mode)) {
    changeNamed(indexPath(path, index_.cwd), true, segment, path);
  } else if (cached != nullptr) {
    changeNamed(indexPath(path, index_.cwd), false, segment);
  }
}

bool FileScanner::scan(int fd, const char* name, std::string_view path, bool walked, bool keep,
                       Segment& segment) {
  printLater_ = false;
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
  // A regular file whose entry is made prints its record from the entry.
  printLater_ = keep && S_ISREG(info_.st_mode) && recordPrinted();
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
  if (printLater_) {
    ++segment.scanned;
  } else {
    reported(path, lines_, segment);
  }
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
  if (!printLater_) reportedRecord(path, segment);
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

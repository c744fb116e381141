#include "index/index_session.h"

#include <algorithm>

#include "index/user_text_json.h"
#include "walk/absolute_path.h"

namespace id3sift::index {

using base::MutexLock;
using walk::CachedRow;
using walk::RowCursor;
using walk::RowView;
using walk::isWithin;

// A RowCursor over a DirectoryCursor that reads through the session's
// readers and hands the rows it passes to the sink.
class SessionCursor final : public RowCursor {
 public:
  SessionCursor(IndexSession& session, DirectoryCursor cursor)
      : session_(session), cursor_(std::move(cursor)) {}
  const RowView* find(std::string_view name) override {
    return cursor_.find(session_, name, [&](std::string_view gone) { forget(gone); });
  }
  std::shared_ptr<const void> pin() override { return cursor_.pin(); }
  void finish() override {
    cursor_.finish(session_, [&](std::string_view gone) { forget(gone); });
  }

 private:
  void forget(std::string_view name) {
    session_.sink_->forget(cursor_.mode(), cursor_.directory(), name);
  }
  IndexSession& session_;
  DirectoryCursor cursor_;
};

IndexSession::IndexSession(LibraryIndex index, std::string indexPath, IndexMode mode)
    : index_(std::move(index)), indexPath_(std::move(indexPath)), mode_(mode) {
  sink_.emplace(index_.writer);
  MutexLock lock(mutex_);
  freeReaders_.push_back(&index_.walkReader);
  for (IndexReader& reader : index_.workerReaders) freeReaders_.push_back(&reader);
}

// The sink's thread ends (writing what is queued) before the writer goes.
IndexSession::~IndexSession() { sink_.reset(); }

IndexReader* IndexSession::borrow() {
  MutexLock lock(mutex_);
  while (freeReaders_.empty()) readerFreed_.wait(mutex_);
  IndexReader* reader = freeReaders_.back();
  freeReaders_.pop_back();
  return reader;
}

void IndexSession::giveBack(IndexReader* reader) {
  MutexLock lock(mutex_);
  freeReaders_.push_back(reader);
  readerFreed_.notifyOne();
}

bool IndexSession::readChunk(IndexMode mode, std::string_view directory, std::string_view from,
                             std::string_view before, RowChunk& chunk, bool& more) {
  IndexReader* reader = borrow();
  const bool read = reader->readChunk(mode, directory, from, before, chunk, more);
  giveBack(reader);
  return read;
}

std::unique_ptr<RowCursor> IndexSession::cursorFor(const std::string& directory,
                                                   std::string_view from, std::string_view before) {
  return std::make_unique<SessionCursor>(
      *this, DirectoryCursor(directory, mode_, std::string(from), std::string(before)));
}

std::unique_ptr<CachedRow> IndexSession::rowOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const std::string directory = path.substr(0, slash == 0 ? 1 : slash);
  RowChunk chunk;
  IndexReader* reader = borrow();
  const bool read = reader->readRow(mode_, directory, std::string_view(path).substr(slash + 1), chunk);
  giveBack(reader);
  if (!read || chunk.size() == 0) return nullptr;
  return std::make_unique<CachedRow>(CachedRow{chunk.view(0), chunk.pin()});
}

bool IndexSession::record(std::unique_ptr<IndexRow> row, bool forget) {
  if (!row) return true;
  if (forget) return sink_->forget(row->mode, row->directory, row->name);
  // Encoded here, on the caller's thread, rather than on the sink's.
  if (row->mode == IndexMode::Report && !row->lines.userTexts.empty() && row->userTextsJson.empty()) {
    encodeUserTexts(row->lines.userTexts, row->userTextsJson);
    row->lines.userTexts.clear();  // not kept twice in the queue
    row->lines.userTexts.shrink_to_fit();
  }
  return sink_->store(std::move(row));
}

bool IndexSession::belowUnreadable(std::string_view directory) const {
  if (unreadable_.empty()) return false;
  for (;;) {
    if (unreadable_.contains(directory)) return true;
    const std::size_t slash = directory.rfind('/');
    if (slash == std::string_view::npos || directory.size() == 1) return false;
    directory = directory.substr(0, slash == 0 ? 1 : slash);
  }
}

bool IndexSession::forgetUnlisted(const std::string& root, Position& at) {
  IndexWriter& writer = index_.writer;
  // The root itself, then the directories below it: those that begin with
  // "root/", which sort together (after names such as "root-2").
  const std::string below = root == "/" ? root : root + "/";
  // Where the last root's directories ended is where this one's begin,
  // unless that lies before it.
  if (!at.known || (at.found && at.directory < root)) {
    if (!writer.nextDirectory(mode_, root, true, at.directory, at.found)) return false;
  }
  at.known = true;
  for (;;) {
    if (!at.found) return true;
    if (at.directory != root && !at.directory.starts_with(below)) {
      if (at.directory > below) return true;
      // Between the root and its first subdirectory ("root-2"): skipped
      // here, so the next root looks for its own start.
      if (!writer.nextDirectory(mode_, below, true, at.directory, at.found)) return false;
      at.known = false;
      continue;
    }
    if (!listed_.contains(at.directory) && !belowUnreadable(at.directory) &&
        !writer.forgetDirectory(mode_, at.directory)) {
      return false;
    }
    const std::string done = at.directory;
    if (!writer.nextDirectory(mode_, done, false, at.directory, at.found)) return false;
  }
}

bool IndexSession::finish() {
  if (!sink_->close()) return false;
  // In order, each root once, a root within another one walked with it.
  std::sort(roots_.begin(), roots_.end());
  std::vector<std::string> outer;
  Position at;
  for (const std::string& root : roots_) {
    if (!outer.empty() && isWithin(root, outer.back())) continue;
    if (!forgetUnlisted(root, at)) return false;
    outer.push_back(root);
  }
  return index_.writer.commit();
}

std::string IndexSession::problem() const {
  std::string why = index_.writer.problem();
  if (why.empty()) why = index_.walkReader.problem();
  for (const IndexReader& reader : index_.workerReaders) {
    if (why.empty()) why = reader.problem();
  }
  return why.empty() ? std::string() : indexPath_ + ": " + why;
}

}  // namespace id3sift::index

// readTag, parseTag and the --parse JSON line of the public API: the tag
// reader (tag/) over a file opened as scanFile opens it.
#include <fcntl.h>

#include <cerrno>

#include "id3sift/id3sift.h"
#include "io/file_source.h"
#include "lib/tag_records.h"
#include "report/tag_record_report.h"
#include "scan/scan_path.h"
#include "tag/tag_reader.h"
#include "tree/tag_file_input.h"

namespace id3sift {

using io::FileSource;
using io::StringOutput;
using lib::tagOf;
using lib::tagRecordOf;
using report::printTagRecordJson;

Tag readTag(const std::string& path) {
  // open(2) would take the name only up to the NUL: another file.
  if (path.find('\0') != std::string::npos)
    throw Error(Failure::OpenFile, scanner::kUnableToOpen, path, EINVAL);
  FileSource file;
  struct stat info;
  if (!file.openAt(AT_FDCWD, path.c_str(), 0, info))
    throw Error(Failure::OpenFile, scanner::kUnableToOpen, path, errno);
  if (S_ISDIR(info.st_mode)) throw Error(Failure::OpenFile, scanner::kUnableToOpen, path, EISDIR);
  tree::FileTagInput input(file, info);
  tag::TagRecord record;
  if (!tag::readTag(input, record))
    throw Error(Failure::ReadFile, scanner::kUnableToRead, path, file.error());
  return tagOf(std::move(record));
}

Tag parseTag(std::string_view bytes) { return tagOf(tag::readTagBytes(bytes)); }

std::string formatJsonLine(std::string_view path, const Tag& tag) {
  StringOutput out;
  printTagRecordJson(path, tagRecordOf(tag), out);
  return out.release();
}

}  // namespace id3sift

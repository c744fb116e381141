#include <utility>

#include "id3sift/id3sift.h"

namespace id3sift {

struct Error::Detail {
  Failure failure;
  std::string path;
  int errorNumber;
};

std::string_view failureName(Failure failure) noexcept {
  switch (failure) {
    case Failure::None: return "None";
    case Failure::OpenFile: return "OpenFile";
    case Failure::ReadFile: return "ReadFile";
    case Failure::ReadDirectory: return "ReadDirectory";
    case Failure::FileSystemLoop: return "FileSystemLoop";
    case Failure::DanglingLink: return "DanglingLink";
    case Failure::Index: return "Index";
    case Failure::Descriptors: return "Descriptors";
    case Failure::TooDeep: return "TooDeep";
    case Failure::Options: return "Options";
    case Failure::Threads: return "Threads";
  }
  return "";
}

// The details are shared, not copied, so that copying an Error cannot throw.
Error::Error(Failure failure, const std::string& reason, std::string path, int errorNumber)
    : std::runtime_error(reason),
      detail_(std::make_shared<const Detail>(Detail{failure, std::move(path), errorNumber})) {}

Error::Error(const Error&) noexcept = default;
Error& Error::operator=(const Error&) noexcept = default;
// Defined here, so that the vtable and type info live in the library.
Error::~Error() = default;

Failure Error::failure() const noexcept { return detail_->failure; }
const std::string& Error::path() const noexcept { return detail_->path; }
int Error::errorNumber() const noexcept { return detail_->errorNumber; }

}  // namespace id3sift

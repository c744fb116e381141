#include <utility>

#include "id3sift/id3sift.h"

namespace id3sift {

// The path is shared, not copied, so that copying an Error cannot throw.
Error::Error(const std::string& reason, std::string path, int errorNumber)
    : std::runtime_error(reason),
      path_(std::make_shared<const std::string>(std::move(path))),
      errorNumber_(errorNumber) {}

Error::Error(const Error&) noexcept = default;
Error& Error::operator=(const Error&) noexcept = default;
// Defined here, so that the vtable and type info live in the library.
Error::~Error() = default;

const std::string& Error::path() const noexcept { return *path_; }
int Error::errorNumber() const noexcept { return errorNumber_; }

}  // namespace id3sift

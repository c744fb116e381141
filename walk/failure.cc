#include "walk/failure.h"

namespace id3sift::walk {

std::string_view failureText(Failure failure) {
  switch (failure) {
    case Failure::None: break;
    case Failure::OpenFile: return "Unable to open file";
    case Failure::ReadFile: return "Unable to read file";
    case Failure::ReadDirectory: return "Unable to read directory";
    case Failure::Loop: return "File system loop detected";
    case Failure::DanglingLink: return "Dangling symbolic link";
  }
  return "";
}

}  // namespace id3sift::walk

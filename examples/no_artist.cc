// no_artist: lists the MP3 files under each DIRECTORY whose tags name no
// artist (no TPE1 line, or only its placeholder), using libid3sift.
//
//   no_artist DIRECTORY...
//
// Files that cannot be scanned are named on standard error; the exit
// status is then 1.
#include <id3sift/id3sift.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int status = 0;
  for (int k = 1; k < argc; ++k) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(argv[k], error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().extension() == ".mp3" && it->is_regular_file()) files.push_back(it->path());
    }
    if (error) {
      std::cerr << "no_artist: " << argv[k] << ": " << error.message() << '\n';
      status = 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      try {
        const id3sift::Tags tags = id3sift::scanFile(file);
        if (!tags.TPE1 || tags.TPE1->rfind("noArtist", 0) == 0) std::cout << file.string() << '\n';
      } catch (const id3sift::Error& failure) {
        std::cerr << "no_artist: " << failure.path() << ": " << failure.what() << '\n';
        status = 1;
      }
    }
  }
  return status;
}

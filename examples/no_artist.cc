// no_artist: lists the MP3 files under each PATH whose tags name no artist
// (no TPE1 line, or only its placeholder), using libid3sift.
//
//   no_artist [-j JOBS] PATH...
//
// The tree is walked on JOBS threads (default: all CPUs) in id3sift-batch's
// order. Files that cannot be read are named on standard error; the exit
// status is then 1, and 2 when the walk cannot go on.
#include <id3sift/id3sift.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  id3sift::TreeOptions options;
  std::vector<std::string> paths;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-j") == 0 && k + 1 < argc) {
      options.jobs = static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
    } else {
      paths.emplace_back(argv[k]);
    }
  }
  int status = 0;
  try {
    id3sift::scanTree(paths, options, [&](const id3sift::TreeEntry& entry) {
      if (!entry.error.empty()) {
        std::cerr << "no_artist: " << entry.path << ": " << entry.reason << '\n';
        status = 1;
      } else if (!entry.tags->TPE1 || entry.tags->TPE1->rfind("noArtist", 0) == 0) {
        std::cout << entry.path << '\n';
      }
      return true;  // false would stop the walk here
    });
  } catch (const id3sift::Error& error) {
    std::cerr << "no_artist: " << error.what() << '\n';
    return 2;
  }
  return status;
}

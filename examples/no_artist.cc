// no_artist: lists the MP3 files under each PATH whose tags name no
// artist: no ID3v2 TPE1 frame with a value that is not empty, and no
// ID3v1 artist. Tags are read by their structure (TreeOptions::setParse),
// using libid3sift.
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

namespace {

bool namesAnArtist(const id3sift::Tag& tag) {
  if (const id3sift::Tag::Frame* artist = tag.frame("TPE1")) {
    for (const id3sift::Tag::Value& value : artist->values) {
      if (!value.text.empty()) return true;
    }
  }
  return tag.v1() && !tag.v1()->artist.empty();
}

}  // namespace

int main(int argc, char** argv) {
  id3sift::TreeOptions options;
  options.setParse();
  std::vector<std::string> paths;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-j") == 0 && k + 1 < argc) {
      options.setJobs(static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10)));
    } else {
      paths.emplace_back(argv[k]);
    }
  }
  int status = 0;
  try {
    id3sift::scanTree(paths, options, [&](const id3sift::TreeEntry& entry) {
      if (!entry.ok()) {
        std::cerr << "no_artist: " << entry.path() << ": " << entry.reason() << '\n';
        status = 1;
      } else if (!namesAnArtist(*entry.tag())) {
        std::cout << entry.path() << '\n';
      }
      return true;  // false would stop the walk here
    });
  } catch (const id3sift::Error& error) {
    std::cerr << "no_artist: " << error.what() << '\n';
    return 2;
  }
  return status;
}

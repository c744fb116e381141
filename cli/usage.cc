#include "cli/usage.h"

#include "version.h"

namespace id3sift::cli {

using io::Output;

void printUsage(std::string_view program, Output& err) {
  err.write("Usage: ");
  err.write(program);
  err.write(
      " <option(s)>\n"
      "Options:\n"
      "\t -h,--help\t\tShow this help message and exit\n"
      "\t -v,--version\t\tDisplay version information and exit\n\n"
      "\t For example:\n"
      "\t ");
  err.write(program);
  err.write(" File.mp3\n\n");
}

void printVersion(Output& err) { err.write("Version: " ID3SIFT_VERSION "\n"); }

}  // namespace id3sift::cli
